/*
 * Holds a document's views in one window and handles pane switching, titles, dropped files and
 * closing. A view comes in through OnCreateClient, or column by column through StaticSplitter,
 * where CreateStatic has to succeed before CreateView; either way it is placed first and then
 * given the document. A close begun by the user and one begun by DestroyFrame both end in
 * closeEvent, and the shared m_destroying flag tells them apart, so that the document is not asked
 * or closed twice.
 */
#include "platform/Frames.h"

#include "platform/App.h"
#include "platform/DocView.h"
#include "platform/CommandIds.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// ---- ChildFrame --------------------------------------------------------------------------

ChildFrame::ChildFrame()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    OnCommand(CMD_NEXT_PANE, [this] { ActivateNextPane(1); });
    OnCommand(CMD_PREV_PANE, [this] { ActivateNextPane(-1); });
}

void ChildFrame::ActivateNextPane(int step)
{
    // The frame's views in their left-to-right order.
    QList<View*> views = findChildren<View*>();
    // Views may sit at different depths, for instance inside a splitter, so their positions are
    // compared in this frame's coordinates.
    std::sort(views.begin(), views.end(), [this](View* a, View* b) {
        return a->mapTo(this, QPoint()).x() < b->mapTo(this, QPoint()).x();
    });
    if (views.isEmpty())
        return;
    int i = int(views.indexOf(m_activeView));
    int n = int(views.size());
    // Wraps at both ends; the added n is needed because % keeps the sign in C++. With three views,
    // index 0 and step -1: -1 % 3 is -1, plus 3 is 2, the last view. Without an active view among
    // them the leftmost is taken, whatever the step.
    View* next = views[((i < 0 ? 0 : i + step) % n + n) % n];
    next->setFocus(Qt::OtherFocusReason);
    SetActiveView(next);
}

ChildFrame::~ChildFrame() = default;

bool ChildFrame::OnCreateClient(CreateContext& context)
{
    if (!context.docTemplate)
        return false;
    View* view = context.docTemplate->CreateView();
    if (!view)
        return false;
    // The layout makes the view a child of this frame, so the view already has its parent when
    // SetDocument runs.
    layout()->addWidget(view);
    view->SetDocument(context.document);
    return true;
}

void ChildFrame::SetActiveView(View* view)
{
    if (view == m_activeView)
        return;
    View* old = m_activeView;
    // Changed before either view is told, so that code run from OnActivateView already sees the
    // new active view. The old view is told first, then the new one; null leaves no view active.
    m_activeView = view;
    if (old)
        old->OnActivateView(false);
    if (view)
        view->OnActivateView(true);
}

QMdiSubWindow* ChildFrame::SubWindow() const
{
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

MainFrame* ChildFrame::GetMainFrame() const
{
    // Climbs the parents because the MDI area and the sub-window lie between this frame and the
    // main frame. Null when the frame is not placed inside one.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* f = dynamic_cast<MainFrame*>(w))
            return f;
    return nullptr;
}

void ChildFrame::DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

void ChildFrame::UpdateTitle()
{
    QString t = m_document ? QString::fromStdString(m_document->GetTitle()) : QString();
    setWindowTitle(t);
    if (QMdiSubWindow* s = SubWindow())
        s->setWindowTitle(t);
    if (MainFrame* f = GetMainFrame())
        f->OnActiveFrameChanged();
}

void ChildFrame::DestroyFrame()
{
    if (m_destroying)
        return;
    // Set before closing, so closeEvent skips the question about unsaved changes, and a nested
    // call of this method returns at once.
    m_destroying = true;
    if (QMdiSubWindow* s = SubWindow())
        s->close();
    else
        close();
}

void ChildFrame::ViewDestroyed(View* view)
{
    // Clears the pointer directly instead of through SetActiveView, which would call
    // OnActivateView on a view that is going away.
    if (m_activeView == view)
        m_activeView = nullptr;
}

void ChildFrame::closeEvent(QCloseEvent* event)
{
    if (!m_destroying) {
        // Closing a document's last frame closes the document, unless it is to stay open.
        if (Document* doc = m_document) {
            bool other = false;
            // A view of the same document in another frame keeps the document open, so then this
            // frame closes without asking.
            for (View* v : doc->GetViews())
                if (v->GetParentFrame() != this)
                    other = true;
            if (!other) {
                if (!doc->SaveModified()) {
                    event->ignore();
                    return;
                }
                // Set before OnCloseDocument, so that a DestroyFrame call reaching this frame
                // while the document closes does nothing.
                m_destroying = true;
                doc->OnCloseDocument();
            }
        }
        m_destroying = true;
    }
    // Set here, after the possible refusal above, so a close that the user cancels leaves the
    // sub-window as it was.
    if (QMdiSubWindow* s = SubWindow())
        s->setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

void ChildFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ChildFrame::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    // URLs that are not local files are skipped, so OnDropFiles may receive an empty list.
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile())
            paths.push_back(u.toLocalFile().toStdString());
    event->acceptProposedAction();
    OnDropFiles(paths);
}

// ---- StaticSplitter ----------------------------------------------------------------------

bool StaticSplitter::CreateStatic(QWidget* parent, int rows, int cols, int id)
{
    // A single row is supported, and a second call fails until DestroyWindow has removed the first
    // splitter.
    if (m_splitter || rows != 1 || cols < 1)
        return false;
    m_splitter = new QSplitter(Qt::Horizontal, parent);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(4);
    m_rows = rows;
    m_cols = cols;
    m_id = id;
    m_panes.assign(size_t(cols), nullptr);
    m_widths.assign(size_t(cols), 0);
    if (parent && parent->layout())
        parent->layout()->addWidget(m_splitter);
    return true;
}

bool StaticSplitter::CreateView(int row, int col, View* view, DcSize size, CreateContext& context)
{
    if (!m_splitter || !view || row != 0 || col < 0 || col >= m_cols || m_panes[size_t(col)])
        return false;
    // Panes may be created in any order, so the splitter position is the number of filled columns
    // to the left. With columns 0 and 2 filled, column 1 goes in at index 1.
    int index = 0;
    for (int c = 0; c < col; ++c)
        if (m_panes[size_t(c)])
            ++index;
    m_splitter->insertWidget(index, view);
    m_panes[size_t(col)] = view;
    m_widths[size_t(col)] = size.cx;
    view->SetDocument(context.document);
    // The last column takes what the frame gains; the others keep their width.
    QList<int> sizes;
    int i = 0;
    for (int c = 0; c < m_cols; ++c) {
        if (!m_panes[size_t(c)])
            continue;
        // Here i counts the widgets in the splitter while c counts columns; they differ as long as
        // a column is empty.
        m_splitter->setStretchFactor(i++, c == m_cols - 1 ? 1 : 0);
        sizes << m_widths[size_t(c)];
    }
    m_splitter->setSizes(sizes);
    return true;
}

View* StaticSplitter::GetPane(int row, int col) const
{
    if (row != 0 || col < 0 || col >= m_cols)
        return nullptr;
    return m_panes[size_t(col)];
}

void StaticSplitter::DestroyWindow()
{
    // Deletes the views too, as they are the splitter's children; the pane pointers are then
    // cleared so that GetPane returns null for them.
    delete m_splitter;
    m_splitter = nullptr;
    m_panes.assign(m_panes.size(), nullptr);
}
