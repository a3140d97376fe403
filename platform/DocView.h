// Documents and views. A Document holds data and the list of its views; a View is a
// window that shows it (painting through OnDraw with a DeviceContext) and is told of
// changes through OnUpdate. Views are scrollable: SetScrollSizes gives them scroll bars.
#pragma once

#include "platform/CmdTarget.h"
#include "platform/DeviceContext.h"

#include <QAbstractScrollArea>

#include <string>
#include <vector>

class ChildFrame;
class DocTemplate;
class View;

class Document : public CmdTarget
{
public:
    Document();
    ~Document() override;

    // Called by the template after the views exist: a new untitled document, or a file.
    // False abandons the document.
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::string& path);
    // Closes every frame showing the document, then deletes it.
    virtual void OnCloseDocument();

    // Changes not yet saved. File Close, closing the document's last frame and closing the
    // main window ask SaveModified first; false keeps the document (and the program) open.
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    virtual bool IsModified() { return m_modified; }
    virtual bool SaveModified() { return true; }

    void UpdateAllViews(View* sender, long hint = 0, void* hintObject = nullptr);
    const std::vector<View*>& GetViews() const { return m_views; }
    void AddView(View* view);
    void RemoveView(View* view);

    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return m_pathName; }
    // Sets the path and the title (the file name); adds it to the recent files if asked.
    void SetPathName(const std::string& path, bool addToRecent = true);
    DocTemplate* GetDocTemplate() const { return m_template; }
    void SetDocTemplate(DocTemplate* t) { m_template = t; }

private:
    std::vector<View*> m_views;
    std::string m_title;
    std::string m_pathName;
    DocTemplate* m_template = nullptr;
    bool m_closing = false;
    bool m_modified = false;
};

class View : public QAbstractScrollArea, public CmdTarget
{
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);
    ~View() override;

    Document* GetDocument() const { return m_document; }
    void SetDocument(Document* doc);     // used by the template when it creates the view
    ChildFrame* GetParentFrame() const;

    virtual void OnDraw(DeviceContext& dc);
    virtual void OnUpdate(View* sender, long hint, void* hintObject);   // default: repaint
    virtual void OnInitialUpdate();                                     // default: OnUpdate
    virtual void OnActivateView(bool active) {}

    void Invalidate();
    void UpdateWindow();                 // paint now what is pending
    DcRect GetClientRect() const;        // the visible area, (0, 0) at its top left
    // The colour of the window's empty area (the system's window background).
    COLORREF GetBackgroundColor() const;

    // Scrolling: the total size of the scrollable content, in pixels.
    void SetScrollSizes(int cx, int cy);
    DcSize GetTotalSize() const { return m_total; }
    DcPoint GetScrollPosition() const;
    void ScrollToPosition(DcPoint p);

    // Renders the view into an image of its visible size (exports, movie frames).
    QImage RenderToImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    Document* m_document = nullptr;
    DcSize m_total;
};
