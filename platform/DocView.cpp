/*
 * Ties documents to the scrolling windows that show them. Views enter a document's list through
 * SetDocument and leave it in their destructor, and a dying document clears their pointers, so
 * either side may go first. Changes travel from UpdateAllViews to the other views' OnUpdate, which
 * by default asks for a repaint; painting ends in OnDraw with the origin moved by the scroll
 * position. Focus on a view tells its frame which pane is active. Closing runs from the document
 * to its frames and ends with the document deleting itself.
 */
#include "platform/DocView.h"

#include "platform/App.h"
#include "platform/Frames.h"
#include "platform/Services.h"
#include "platform/CommandIds.h"

#include <QFocusEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

// ---- Document ----------------------------------------------------------------------------

Document::Document()
{
    OnCommand(CMD_FILE_CLOSE, [this] {
        if (SaveModified())
            OnCloseDocument();
    });
}

Document::~Document()
{
    // SetDocument(nullptr) changes only the view's pointer, not m_views, so the list can be walked
    // here. Without it a view that outlives the document would call RemoveView on freed memory.
    for (View* v : m_views)
        v->SetDocument(nullptr);
}

bool Document::OnNewDocument() { return true; }

bool Document::OnOpenDocument(const std::string& path) { return true; }

// Ends in delete this: the document must live on the heap, and a caller must not touch it
// afterwards. m_closing makes a nested call return, so the deletion happens once.
void Document::OnCloseDocument()
{
    if (m_closing)
        return;
    m_closing = true;
    // Close the frames first: they take their views with them.
    std::vector<ChildFrame*> frames;
    for (View* v : m_views) {
        ChildFrame* f = v->GetParentFrame();
        if (f && std::find(frames.begin(), frames.end(), f) == frames.end())
            frames.push_back(f);
    }
    for (ChildFrame* f : frames) {
        f->DestroyFrame();
        f->SetDocument(nullptr);   // the window goes later; the document now
    }
    if (m_template)
        m_template->RemoveDocument(this);
    delete this;
}

void Document::UpdateAllViews(View* sender, long hint, void* hintObject)
{
    std::vector<View*> views = m_views;   // a view may open windows while it updates
    for (View* v : views)
        if (v != sender)
            v->OnUpdate(sender, hint, hintObject);
}

void Document::AddView(View* view)
{
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void Document::RemoveView(View* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void Document::SetTitle(const std::string& title)
{
    m_title = title;
    for (View* v : m_views)
        if (ChildFrame* f = v->GetParentFrame())
            f->UpdateTitle();
}

void Document::SetPathName(const std::string& path, bool addToRecent)
{
    m_pathName = path;
    // Either slash separates: "/data/run1.tif" gives the title "run1.tif", and a path without a
    // slash is its own title.
    size_t cut = path.find_last_of("/\\");
    SetTitle(cut == std::string::npos ? path : path.substr(cut + 1));
    if (addToRecent && App::Get())
        App::Get()->AddToRecentFileList(path);
}

// ---- View --------------------------------------------------------------------------------

View::View(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt no longer erases the background before a paint, which avoids flicker but leaves the
    // painting code to cover the whole exposed area.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
}

View::~View()
{
    if (m_document)
        m_document->RemoveView(this);
    if (ChildFrame* f = GetParentFrame())
        f->ViewDestroyed(this);
}

void View::SetDocument(Document* doc)
{
    m_document = doc;
    if (doc)
        doc->AddView(this);
}

ChildFrame* View::GetParentFrame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (ChildFrame* f = dynamic_cast<ChildFrame*>(w))
            return f;
    return nullptr;
}

void View::OnDraw(DeviceContext& dc) {}

void View::OnUpdate(View* sender, long hint, void* hintObject) { Invalidate(); }

void View::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void View::Invalidate()
{
    if (IsGuiThread()) {
        viewport()->update();
        return;
    }
    // The viewport may be destroyed before the posted call runs; the QPointer is then null and the
    // call does nothing.
    QPointer<QWidget> vp = viewport();
    PostToGuiThread([vp] {
        if (vp)
            vp->update();
    });
}

void View::UpdateWindow()
{
    if (IsGuiThread()) {
        viewport()->repaint();
        return;
    }
    // Widgets can't be painted off the user-interface thread, so there the repaint is only
    // requested.
    Invalidate();
}

DcRect View::GetClientRect() const
{
    return DcRect{0, 0, viewport()->width(), viewport()->height()};
}

COLORREF View::GetBackgroundColor() const
{
    const QColor c = viewport()->palette().color(QPalette::Window);
    return RGB(c.red(), c.green(), c.blue());
}

void View::SetScrollSizes(int cx, int cy)
{
    m_total = DcSize{std::max(0, cx), std::max(0, cy)};
    UpdateScrollBars();
    Invalidate();
}

DcPoint View::GetScrollPosition() const
{
    return DcPoint{horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void View::ScrollToPosition(DcPoint p)
{
    // Qt clamps the values to the bars' ranges, so set the scroll sizes first: with a range of 0
    // to 36, asking for 50 gives 36.
    horizontalScrollBar()->setValue(p.x);
    verticalScrollBar()->setValue(p.y);
}

void View::UpdateScrollBars()
{
    // Whether the content fits is judged on the whole client area, as if no bar were shown:
    // measured on the area left beside bars shown for an earlier, larger content, a content
    // that fits again would keep its bars, and its scroll position, for good. A content that
    // needs one bar needs the other too when it no longer fits beside it.
    const QSize whole = maximumViewportSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool needH = m_total.cx > whole.width();
    bool needV = m_total.cy > whole.height();
    if (needH && !needV)
        needV = m_total.cy > whole.height() - barHeight;
    if (needV && !needH)
        needH = m_total.cx > whole.width() - barWidth;
    // Example: a 100 x 100 area, bars 16 thick and content 90 x 120. The height needs a vertical
    // bar, which leaves 84 across, so 90 needs a horizontal one too. The view is 84 x 84 and the
    // ranges end at 6 and 36.
    const QSize vp(std::max(0, whole.width() - (needV ? barWidth : 0)),
                   std::max(0, whole.height() - (needH ? barHeight : 0)));
    horizontalScrollBar()->setRange(0, std::max(0, m_total.cx - vp.width()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
    horizontalScrollBar()->setSingleStep(std::max(1, vp.width() / 10));
    verticalScrollBar()->setRange(0, std::max(0, m_total.cy - vp.height()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height()));
    verticalScrollBar()->setSingleStep(std::max(1, vp.height() / 10));
}

QImage View::RenderToImage()
{
    QImage img(viewport()->size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so whatever OnDraw leaves alone comes out white. Only
    // the part scrolled into view is rendered.
    img.fill(Qt::white);
    DeviceContext dc(&img);
    DcPoint s = GetScrollPosition();
    dc.SetViewportOrg(-s.x, -s.y);
    OnDraw(dc);
    return img;
}

void View::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    QRect r = event->rect();
    // QRect's right() and bottom() are the last pixels inside, hence the + 1: left 10 and width 5
    // give right() 14 and a clip from 10 to 15.
    DcRect clip{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    DeviceContext dc(&painter, viewport()->width(), viewport()->height(), &clip);
    DcPoint s = GetScrollPosition();
    dc.SetViewportOrg(-s.x, -s.y);
    OnDraw(dc);
}

void View::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void View::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (ChildFrame* f = GetParentFrame())
        f->SetActiveView(this);
}

bool View::viewportEvent(QEvent* event)
{
    // A click makes the view the active pane, whatever its own mouse handlers do.
    if (event->type() == QEvent::MouseButtonPress)
        setFocus(Qt::MouseFocusReason);
    return QAbstractScrollArea::viewportEvent(event);
}

// The bars already hold the new position, which paintEvent reads, so the deltas aren't needed and
// the whole viewport is redrawn.
void View::scrollContentsBy(int dx, int dy) { viewport()->update(); }
