/*
 * Runs the application and opens its documents through templates. Run calls InitInstance, then the
 * Qt event loop, then ExitInstance, which closes the documents before deleting the templates and
 * the main window. The New, Open and recent-file commands go to the first template, whose
 * OpenDocumentFile builds the document and its frame, then loads or initialises the content and
 * updates the views. Templates reach the main window through g_app, so an App must exist for new
 * frames to be added to it.
 */
#include "platform/App.h"

#include "platform/DocView.h"
#include "platform/Frames.h"
#include "platform/PrintService.h"
#include "platform/Services.h"
#include "platform/CommandIds.h"
#include "platform/ResourceProvider.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMdiSubWindow>
#include <QSettings>

#include <algorithm>

namespace {
App* g_app = nullptr;
}

// ---- DocTemplate -------------------------------------------------------------------------

DocTemplate::DocTemplate(int resourceId, DocFactory doc, FrameFactory frame, ViewFactory view)
    : m_resourceId(resourceId), m_doc(std::move(doc)), m_frame(std::move(frame)), m_view(std::move(view))
{
}

DocTemplate::~DocTemplate() { CloseAllDocuments(); }

// A null or empty path makes a new document; any other path is loaded. Returns null if a step
// fails.
Document* DocTemplate::OpenDocumentFile(const char* path)
{
    Document* doc = m_doc ? m_doc() : nullptr;
    if (!doc)
        return nullptr;
    doc->SetDocTemplate(this);
    m_docs.push_back(doc);

    MainFrame* main = App::Get() ? App::Get()->GetMainWnd() : nullptr;
    ChildFrame* frame = m_frame ? m_frame() : new ChildFrame;
    frame->SetDocument(doc);
    CreateContext context{doc, this};
    // On failure the document leaves m_docs before it is deleted, or CloseAllDocuments would later
    // call through a dangling pointer.
    if (!frame->OnCreateClient(context)) {
        delete frame;
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    if (main)
        main->AddChildFrame(frame, 400, 300);

    bool ok;
    if (path && *path) {
        // The path is set only after a successful load, so a failed one never names the document.
        ok = doc->OnOpenDocument(path);
        if (ok)
            doc->SetPathName(path, true);
    } else {
        // New documents are named after the second field of the type string: Name1, ...
        std::string type = pl::Resources().LoadResString(m_resourceId);
        // A type string "App\nSheet\nFiles" gives the base "Sheet" and the title "Sheet1". Without
        // a second newline the rest of the string is used, and without any the base is "Untitled".
        size_t a = type.find('\n');
        size_t b = a == std::string::npos ? a : type.find('\n', a + 1);
        std::string base = a == std::string::npos ? "Untitled" : type.substr(a + 1, b - a - 1);
        doc->SetTitle(base + std::to_string(++m_untitledCount));
        ok = doc->OnNewDocument();
    }
    if (!ok) {
        doc->OnCloseDocument();
        return nullptr;
    }
    // Initial update: the first pane becomes the active view, then every view updates.
    std::vector<View*> views = doc->GetViews();
    if (!frame->GetActiveView()) {
        View* first = frame->GetFirstPane();
        if (!first && !views.empty())
            first = views.front();
        frame->SetActiveView(first);
    }
    // Views get their first update only after the document has loaded or initialised its content.
    for (View* v : views)
        v->OnInitialUpdate();
    frame->UpdateTitle();
    if (main)
        main->UpdateCommandUI();
    return doc;
}

void DocTemplate::RemoveDocument(Document* doc)
{
    m_docs.erase(std::remove(m_docs.begin(), m_docs.end(), doc), m_docs.end());
}

// Stops at the first document that refuses; those handled before it are not undone. The list is
// copied so that a change to m_docs during a save cannot upset the loop.
bool DocTemplate::SaveAllModified()
{
    const std::vector<Document*> docs = m_docs;
    for (Document* doc : docs)
        if (!doc->SaveModified())
            return false;
    return true;
}

// Closing a document must lead to RemoveDocument, since the loop ends only when m_docs is empty.
void DocTemplate::CloseAllDocuments()
{
    while (!m_docs.empty())
        m_docs.back()->OnCloseDocument();
}

// ---- App ---------------------------------------------------------------------------------

App::App()
{
    g_app = this;
    OnCommand(CMD_FILE_NEW, [this] { OnFileNew(); });
    OnCommand(CMD_FILE_OPEN, [this] { OnFileOpen(); });
    OnCommandRange(CMD_FILE_MRU_FIRST, CMD_FILE_MRU_LAST, [this](int id) {
        size_t i = size_t(id - CMD_FILE_MRU_FIRST);
        if (i < m_recent.size()) {
            // Copied because AddToRecentFileList reorders m_recent, and a reference into it could
            // change while the file is being opened.
            std::string path = m_recent[i];
            OpenDocumentFile(path);
        }
    });
    OnUpdateRange(CMD_FILE_MRU_FIRST, CMD_FILE_MRU_LAST,
                  [this](CmdUI& ui) { ui.Enable(size_t(ui.id - CMD_FILE_MRU_FIRST) < m_recent.size()); });
    OnCommand(CMD_FILE_PRINT_SETUP, [] { PrintService::RunPageSetup(nullptr); });
    OnCommand(CMD_APP_EXIT, [this] {
        if (m_mainWnd)
            m_mainWnd->close();
    });
}

App::~App()
{
    if (g_app == this)
        g_app = nullptr;
}

App* App::Get() { return g_app; }

bool App::InitInstance() { return true; }

// All documents close while every template and the main window still exist. The event loop has
// ended by now, so objects waiting for deferred deletion are flushed by hand at the end.
void App::ExitInstance()
{
    for (DocTemplate* t : m_templates)
        t->CloseAllDocuments();
    for (DocTemplate* t : m_templates)
        delete t;
    m_templates.clear();
    delete m_mainWnd;
    m_mainWnd = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int App::Run()
{
    // ExitInstance also runs when startup fails, to release what InitInstance had already created.
    if (!InitInstance()) {
        ExitInstance();
        return 0;
    }
    int rc = QApplication::exec();
    ExitInstance();
    return rc;
}

// Set this before loading or saving the recent files, as both open their settings under this key.
void App::SetRegistryKey(const std::string& key) { m_registryKey = key; }

// The caller owns the returned object.
static QSettings* Profile(const std::string& key, const std::string& app)
{
    return new QSettings(QString::fromStdString(key), QString::fromStdString(app));
}

std::string App::AppTitle() const { return pl::Resources().LoadResString(IDS_APP_TITLE); }

void App::LoadStdProfileSettings(int maxRecentFiles)
{
    // A negative limit becomes 0, which turns saving and adding off.
    m_maxRecent = std::max(0, maxRecentFiles);
    m_recent.clear();
    std::unique_ptr<QSettings> s(Profile(m_registryKey, AppTitle()));
    s->beginGroup("Recent File List");
    for (int i = 1; i <= m_maxRecent; ++i) {
        QString v = s->value(QString("File%1").arg(i)).toString();
        // Blank entries are skipped, so File1 and File3 alone load as positions 0 and 1.
        if (!v.isEmpty())
            m_recent.push_back(v.toStdString());
    }
    s->endGroup();
}

void App::SaveStdProfileSettings()
{
    if (m_maxRecent == 0)
        return;
    std::unique_ptr<QSettings> s(Profile(m_registryKey, AppTitle()));
    s->beginGroup("Recent File List");
    s->remove("");
    for (size_t i = 0; i < m_recent.size(); ++i)
        s->setValue(QString("File%1").arg(i + 1), QString::fromStdString(m_recent[i]));
    s->endGroup();
    s->sync();
}

void App::AddToRecentFileList(const std::string& path)
{
    if (m_maxRecent == 0 || path.empty())
        return;
    // Removing the path first keeps it from appearing twice. With a limit of 4, adding C to A, B,
    // C, D gives C, A, B, D; adding E then drops D. The path must not refer to an element of
    // m_recent, which erase would change before the insert.
    m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), path), m_recent.end());
    m_recent.insert(m_recent.begin(), path);
    if (m_recent.size() > size_t(m_maxRecent))
        m_recent.resize(size_t(m_maxRecent));
    SaveStdProfileSettings();
    if (m_mainWnd)
        m_mainWnd->RebuildRecentFileMenu();
}

// Takes ownership: ExitInstance deletes the template. The first one added serves the file
// commands.
void App::AddDocTemplate(DocTemplate* t) { m_templates.push_back(t); }

// Takes the first argument that does not start with a dash: "-x a.txt b.txt" gives a.txt. Index 0,
// the program name, is skipped.
CommandLineInfo App::ParseCommandLine(int argc, char** argv)
{
    CommandLineInfo info;
    for (int i = 1; i < argc && argv; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (a.empty() || a[0] == '-')
            continue;
        if (info.fileName.empty())
            info.fileName = a;
    }
    return info;
}

// False means only that creating the new document failed; a named file or an empty template list
// gives true.
bool App::ProcessShellCommand(const CommandLineInfo& info)
{
    // A new document of the first template, if there is one yet; a named file is opened
    // by the program itself once it can.
    if (info.fileName.empty() && !m_templates.empty())
        return m_templates.front()->OpenDocumentFile(nullptr) != nullptr;
    return true;
}

void App::OnFileNew()
{
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile(nullptr);
}

void App::OnFileOpen()
{
    std::string path;
    if (!FileDialog::GetOpenPath(path, "All Files (*.*)|*.*||"))
        return;
    OpenDocumentFile(path);
}

// Returns null when there is no template. An empty path makes a new document, as the template
// treats it like null.
Document* App::OpenDocumentFile(const std::string& path)
{
    if (m_templates.empty())
        return nullptr;
    return m_templates.front()->OpenDocumentFile(path.c_str());
}
