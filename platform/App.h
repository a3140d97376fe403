// The application object and the document template.
//
// App is a plain object (it may be built by static initialisation before the Qt
// application exists); Run() calls InitInstance and then the event loop. One App exists
// at a time: App::Get().
#pragma once

#include "platform/CmdTarget.h"

#include <functional>
#include <string>
#include <vector>

class ChildFrame;
class Document;
class MainFrame;
class View;

// Creates documents with their child frame and views, for one menu resource.
class DocTemplate
{
public:
    using DocFactory = std::function<Document*()>;
    using FrameFactory = std::function<ChildFrame*()>;
    using ViewFactory = std::function<View*()>;

    // typeString: "\nName\n..." (the second field names new documents: Name1, Name2, ...).
    DocTemplate(int resourceId, DocFactory doc, FrameFactory frame, ViewFactory view);
    ~DocTemplate();

    // path null or empty: a new untitled document. Returns the document, or null when the
    // document could not be made or opened (then nothing of it remains).
    Document* OpenDocumentFile(const char* path);

    int ResourceId() const { return m_resourceId; }
    View* CreateView() const { return m_view ? m_view() : nullptr; }
    const std::vector<Document*>& Documents() const { return m_docs; }
    void RemoveDocument(Document* doc);
    void CloseAllDocuments();
    // Asks every document whether to save its changes; false when one is to stay open.
    bool SaveAllModified();

private:
    int m_resourceId;
    DocFactory m_doc;
    FrameFactory m_frame;
    ViewFactory m_view;
    std::vector<Document*> m_docs;
    int m_untitledCount = 0;
};

struct CommandLineInfo
{
    std::string fileName;   // first argument that is not an option
};

class App : public CmdTarget
{
public:
    App();
    ~App() override;
    static App* Get();

    // Start-up hook; false ends the program.
    virtual bool InitInstance();
    // Closes every document and the main frame; the object can start again.
    virtual void ExitInstance();
    // InitInstance, then the event loop; returns the exit code.
    int Run();

    // Framework services for InitInstance.
    void SetRegistryKey(const std::string& key);
    const std::string& RegistryKey() const { return m_registryKey; }
    void LoadStdProfileSettings(int maxRecentFiles);
    void AddDocTemplate(DocTemplate* t);          // the application owns it
    const std::vector<DocTemplate*>& DocTemplates() const { return m_templates; }
    MainFrame* GetMainWnd() const { return m_mainWnd; }
    void SetMainWnd(MainFrame* frame) { m_mainWnd = frame; }
    static CommandLineInfo ParseCommandLine(int argc, char** argv);
    bool ProcessShellCommand(const CommandLineInfo& info);
    std::string AppTitle() const;

    // Standard commands (File New, File Open, recent files, Exit) for the message map.
    void OnFileNew();
    void OnFileOpen();
    Document* OpenDocumentFile(const std::string& path);

    // The recent-file list, kept in the profile under the registry key.
    void AddToRecentFileList(const std::string& path);
    const std::vector<std::string>& RecentFiles() const { return m_recent; }
    void SaveStdProfileSettings();

    // Steps of the start-up, in the order they ran (for the program's own checks).
    std::vector<std::string>& StartupLog() { return m_startupLog; }

    int argc = 0;
    char** argv = nullptr;

private:
    std::string m_registryKey;
    int m_maxRecent = 0;
    std::vector<std::string> m_recent;
    std::vector<DocTemplate*> m_templates;
    MainFrame* m_mainWnd = nullptr;
    std::vector<std::string> m_startupLog;
};
