// The image view's mouse: position and value in the status bar, the measuring line,
// the zoom rectangle, the region drawing with its pixel list, placing a moved
// trajectory point, and the context menu of trajectory editing (menu 139).
//
// Windows are painted only in their paint event here: the handlers keep the rubber
// lines and the selection rectangle as state and ask for a repaint; paintEvent draws
// them over the picture in NOT-XOR mode.
#include "app/CzefoView3.h"

#include "app/CzefoDoc.h"
#include "app/FrameRender.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "platform/App.h"
#include "platform/Frames.h"
#include "platform/ResourceProvider.h"
#include "platform/Services.h"
#include "res/ContextMenu.h"
#include "res/ResourceIds.h"
#include "tracking/Editing.h"
#include "tracking/Region.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

// Turns mouse input into measuring, zoom selection, region drawing and the placing of a trajectory
// point. Press, move and release handlers store points and flags and ask for a repaint; paintEvent
// then draws the rubber figures from that state. A selection is handed over through the document,
// where ApplyZoom picks it up. Region vertices are collected during the drag, and the release
// closes them and builds the pixel list, both under the tracking lock. The rubber end points are
// static and thus shared by all views; an x of 0 means that no line is shown.
DcPoint CzefoView3::s_ptMeasureEnd{0, 0};
DcPoint CzefoView3::s_ptMoveRubber{0, 0};

namespace {

// Window point of a float image position: the middle of the pixel's square.
DcPoint WindowPoint(const CzefoView3& v, CzefoDoc* doc, CpImage* image, float x, float y)
{
    // Both corners of the pixel go through ImageToClient, so their middle follows zoom and scroll;
    // truncation comes only after averaging.
    float x1 = x, y1 = y, x2 = x + 1, y2 = y + 1;
    v.ImageToClient(doc, image, &x1, &y1);
    v.ImageToClient(doc, image, &x2, &y2);
    return DcPoint{int((x1 + x2) / 2), int((y1 + y2) / 2)};
}

} // namespace

// Accepts a drag in any direction and returns a square around its centre, with the shorter side as
// edge length. Dragging from (10, 20) to (110, 60) gives centre (60, 40) and edge 40, so the
// result is (40, 20, 80, 60).
RECT SquareSelection(int x0, int y0, int x1, int y1)
{
    const int left = std::min(x0, x1), right = std::max(x0, x1);
    const int top = std::min(y0, y1), bottom = std::max(y0, y1);
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int s = std::min(right - left, bottom - top);
    return RECT{int(cx - 0.5 * s), int(cy - 0.5 * s), int(cx + 0.5 * s), int(cy + 0.5 * s)};
}

void CzefoView3::OnMouseMove(unsigned, DcPoint p)
{
    CzefoDoc* doc = GetDocument();
    CpImage* image = doc ? doc->GetImage() : nullptr;
    if (!image)
        return;
    int ix = p.x, iy = p.y;
    ClientToImage(doc, image, &ix, &iy);
    float fx = float(p.x), fy = float(p.y);
    ClientToImageFloat(doc, image, &fx, &fy);
    // The start of the measuring line is converted anew at each move, so the length is taken in
    // image pixels under the current zoom and scroll.
    float ax = float(m_ptLeftClick.x), ay = float(m_ptLeftClick.y);
    ClientToImageFloat(doc, image, &ax, &ay);
    if (!m_bMoveConnection)
        s_ptMoveRubber = DcPoint{0, 0};
    std::string text;
    // Outside measuring mode the start is forgotten, so a line cannot continue from an old click
    // when the mode is switched on.
    if (!doc->m_bMeasureMode) {
        m_ptLeftClick.x = 0;
        s_ptMeasureEnd.x = 0;
    }
    m_fMouseX = float(p.x);
    m_fMouseY = float(p.y);
    const int W = int(image->GetWidth()), H = int(image->GetHeight());
    bool repaint = false;
    if (ix >= 0 && iy >= 0 && ix < W && iy < H) {
        const double d = std::sqrt(double(fx - ax) * (fx - ax) + double(fy - ay) * (fy - ay));
        const int64_t index = int64_t(double(W) * fy + int(fx));
        const int64_t at = int64_t(int(fy)) * W + int(fx);
        // Only `at`, built from the whole row number, addresses the frame; `index` keeps the
        // fraction of the row. With W = 100 and the position (10, 2.5) they are 210 and 260, and
        // both must lie inside the frame before a value is shown.
        if (index >= 0 && index < int64_t(W) * H && at >= 0 && at < int64_t(W) * H && doc->m_pWorkFrame) {
            // The playback worker writes the frame: its value is read between two frames.
            ++m_nLockWaiters;
            auto reading = LockTrackingForReading();
            // Waiting is over once the lock is held. The lock ends with this block, before the
            // region code below requests the tracking lock itself.
            --m_nLockWaiters;
            text = Format("  x: %1.3f  y: %1.3f  val = %d    ", fx, fy, TruncToInt(doc->m_pWorkFrame[at]));
        }
        if (doc->m_bMeasureMode && m_bButtonDown && m_ptLeftClick.x > 0) {
            // The distance is in image pixels and is scaled by the pixel size: 20 pixels at 0.1
            // give 2.000 um.
            text += Format("Length : %1.3f um", d * m_fPixelSize);
            s_ptMeasureEnd = p;
            repaint = true;
        }
        // The first move after the button is released removes the measuring line; the extra
        // repaint wipes it from the screen.
        if (!m_bButtonDown && s_ptMeasureEnd.x != 0) {
            s_ptMeasureEnd.x = 0;
            repaint = true;
        }
        if (m_bMoveConnection) {
            s_ptMoveRubber = p;
            repaint = true;
        } else {
            s_ptMoveRubber = DcPoint{0, 0};
        }
        if (m_bButtonDown && m_bDefineRegion) {
            viewport()->setCursor(Qt::CrossCursor);
            // The region is shared with the playback worker (detection, contrast).
            auto g = LockTracking();
            // Once the count has reached the limit, further moves overwrite the same last vertex
            // instead of adding new ones.
            const int n = std::clamp<int>(m_nRegionPoints, 0, tracking::kRegionVertexLimit);
            const DcPoint s = GetScrollPosition();
            const float z = doc->m_fZoom[0];
            // Vertices are kept in image pixels, so the outline follows later zooming and
            // scrolling: window x 150 with scroll 50 at zoom 2 gives 100. No channel mapping is
            // applied to this copy, because it is the one that is drawn.
            const POINT v{int32_t((p.x + s.x) / z), int32_t((p.y + s.y) / z)};
            m_ptRegion[size_t(n)] = v;
            m_ptRegionMapped[size_t(n)] = v;
            if (n < tracking::kRegionVertexLimit)
                m_nRegionPoints = n + 1;
            DrawRegionPolygon();
            if (doc->m_bAlignOn && doc->m_bTwoChannels) {
                float mx = float(v.x), my = float(v.y);
                tracking::MapChannel2PointMirrored(Channels(doc), &mx, &my);
                // The second list holds the channel-mapped vertices, from which OnLButtonUp builds
                // the pixel list. Without alignment and two channels it equals the drawn one.
                m_ptRegionMapped[size_t(n)] = POINT{TruncToInt(mx), TruncToInt(my)};
            }
        }
    } else {
        // A blank rather than an empty text: ClearMouseStatus ignores an empty one and would not
        // bring back the idle message.
        text = " ";
    }
    if (repaint)
        viewport()->update();
    // Remembered so that ClearMouseStatus can tell whether the status bar still shows this view's
    // text.
    m_strMouseStatus = text;
    ChildFrame* frame = GetParentFrame();
    if (MainFrame* main = frame ? frame->GetMainFrame() : nullptr)
        main->SetMessageText(text);
}

void CzefoView3::ClearMouseStatus()
{
    ChildFrame* frame = GetParentFrame();
    MainFrame* main = frame ? frame->GetMainFrame() : nullptr;
    // The idle message returns only if the bar still holds what this view wrote; a message set by
    // someone else in the meantime stays.
    if (main && !m_strMouseStatus.empty() && main->GetMessageText() == m_strMouseStatus)
        main->SetMessageText(pl::Resources().LoadResString(IDS_IDLE_MESSAGE));
    m_strMouseStatus.clear();
}

void CzefoView3::OnLButtonDown(unsigned, DcPoint p)
{
    m_ptLeftClick = POINT{p.x, p.y};
    CzefoDoc* doc = GetDocument();
    CpImage* image = doc ? doc->GetImage() : nullptr;
    if (m_bMoveConnection && m_nMovePoint >= 0 && image && doc->m_pTrackStore) {
        // Takes the position stored by the last mouse move, not the point of this click.
        float x = m_fMouseX, y = m_fMouseY;
        ClientToImageFloat(doc, image, &x, &y);
        {
            // The lock covers only the change to the store. It is released before curves and views
            // are refreshed, since painting requests the tracking lock itself.
            auto g = LockTracking();
            tracking::PlaceMovedPoint(*doc->m_pTrackStore, m_nSelectedTrack, m_nMovePoint, x, y);
        }
        if (m_frameLoopHooks.refreshCurves)
            m_frameLoopHooks.refreshCurves();
        doc->UpdateAllViews(nullptr);
        m_fMouseX = m_fMouseY = m_fPrevX = m_fPrevY = m_fNextX = m_fNextY = 0;
    }
    // Any left press ends the moving of a point, even if none could be placed.
    m_bMoveConnection = 0;
    m_nMovePoint = 0;
    m_bButtonDown = 1;
    if (m_bDefineRegion) {
        // A new polygon starts on a clean picture.
        Invalidate();
        UpdateWindow();
        return;
    }
    // Reached only when no region is being drawn, so region drawing takes precedence over the zoom
    // rectangle. Start and end begin at the same point, and mouseMoveEvent moves the end.
    if (doc && doc->m_bRectangleMode) {
        m_bTrackingSelection = true;
        m_ptSelectionStart = p;
        m_ptSelectionEnd = p;
    }
}

void CzefoView3::OnLButtonUp(unsigned, DcPoint p)
{
    m_bButtonDown = 0;
    CzefoDoc* doc = GetDocument();
    if (m_bTrackingSelection) {
        m_bTrackingSelection = false;
        viewport()->update();
        if (doc) {
            const RECT r = SquareSelection(m_ptSelectionStart.x, m_ptSelectionStart.y, p.x, p.y);
            doc->m_rcSelection = r;
            // Both sides must exceed 10 window pixels: a square of 10 is ignored, one of 11
            // counts. The rectangle is stored either way, but ApplyZoom uses it only when
            // m_bSelectionMade is set.
            if (r.left < r.right && r.top < r.bottom && r.right - r.left > 10 && r.bottom - r.top > 10)
                doc->m_bSelectionMade = 1;
        }
    }
    if (!m_bDefineRegion)
        return;
    // Held to the end of the method, so the playback worker cannot see a region whose outline is
    // closed but whose pixel list is still the old one.
    auto g = LockTracking();
    const int n = std::clamp<int>(m_nRegionPoints, 0, tracking::kRegionVertexLimit);
    // Closes the polygon with a copy of its first vertex: three drawn points become four. At the
    // limit the copy replaces the last vertex and the count stays.
    m_ptRegion[size_t(n)] = m_ptRegion[0];
    m_ptRegionMapped[size_t(n)] = m_ptRegionMapped[0];
    if (n < tracking::kRegionVertexLimit)
        m_nRegionPoints = n + 1;
    DrawRegionPolygon();
    m_bDefineRegion = 0;
    // Without an image the list stays empty, rather than keeping the pixels of the previous
    // region.
    m_nRegionPixels = 0;
    CpImage* image = doc ? doc->GetImage() : nullptr;
    if (image)
        m_nRegionPixels = tracking::FillRegionPixels(m_ptRegionMapped.data(), m_nRegionPoints, int(image->GetWidth()),
                                                     int(image->GetHeight()), m_ptRegionPixels.data(),
                                                     int(m_ptRegionPixels.size()));
    viewport()->unsetCursor();
}

void CzefoView3::OnRButtonDown(unsigned, DcPoint p) { m_ptRightClick = POINT{p.x, p.y}; }

void CzefoView3::OnContextMenu(QWidget*, DcPoint screen)
{
    // The position (-1, -1) is what contextMenuEvent passes for the keyboard; the menu then opens
    // 5 pixels inside the view's top left corner.
    if (screen.x == -1 && screen.y == -1) {
        const QPoint corner = viewport()->mapToGlobal(QPoint(0, 0));
        screen = DcPoint{corner.x() + 5, corner.y() + 5};
    }
    const int chosen = PopupMenu::Track(IDR_TRACK_CONTEXT_MENU, screen.x, screen.y);
    // Without a main frame (a view on its own) the command comes straight to the view.
    const bool routed = App::Get() && App::Get()->GetMainWnd();
    // 0 means that nothing was chosen. With a main window the command is not sent from here, as
    // that would run it twice.
    if (chosen != 0 && !routed)
        OnCmdMsg(chosen);
}

void CzefoView3::OnDropFiles(const std::vector<std::string>& paths)
{
    // Only the first non-empty path is shown; the others are ignored.
    const auto first = std::find_if(paths.begin(), paths.end(), [](const std::string& p) { return !p.empty(); });
    if (first != paths.end())
        MsgBox::Show(*first, MB_OK);
}

void CzefoView3::mousePressEvent(QMouseEvent* event)
{
    const DcPoint p{int(event->position().x()), int(event->position().y())};
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(0, p);
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(0, p);
    View::mousePressEvent(event);
}

void CzefoView3::mouseMoveEvent(QMouseEvent* event)
{
    const DcPoint p{int(event->position().x()), int(event->position().y())};
    if (m_bTrackingSelection) {
        // Updated before OnMouseMove runs, and also when the pointer is outside the image, where
        // OnMouseMove only blanks the status text.
        m_ptSelectionEnd = p;
        viewport()->update();
    }
    OnMouseMove(0, p);
}

void CzefoView3::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(0, DcPoint{int(event->position().x()), int(event->position().y())});
    View::mouseReleaseEvent(event);
}

void CzefoView3::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard)
        OnContextMenu(this, DcPoint{-1, -1});
    else
        OnContextMenu(this, DcPoint{event->globalPos().x(), event->globalPos().y()});
}

void CzefoView3::paintEvent(QPaintEvent* event)
{
    // The picture has to be on screen first, because the figures below are combined with the
    // pixels already there.
    View::paintEvent(event);
    CzefoDoc* doc = GetDocument();
    CpImage* image = doc ? doc->GetImage() : nullptr;
    const bool measuring = s_ptMeasureEnd.x != 0 && m_ptLeftClick.x > 0;
    const bool moving = m_bMoveConnection && s_ptMoveRubber.x != 0 && image;
    if (!measuring && !moving && !m_bTrackingSelection)
        return;
    QPainter painter(viewport());
    DeviceContext dc(&painter, viewport()->width(), viewport()->height());
    // With a black pen NOT-XOR inverts what lies beneath: 0 becomes 255 and 200 becomes 55.
    dc.SetROP2(R2_NOTXORPEN);
    dc.SelectPen(DcPen{PS_SOLID, 1, RGB(0, 0, 0)});
    if (measuring) {
        dc.MoveTo(m_ptLeftClick.x, m_ptLeftClick.y);
        dc.LineTo(s_ptMeasureEnd.x, s_ptMeasureEnd.y);
    }
    if (moving) {
        const DcPoint P = WindowPoint(*this, doc, image, m_fPrevX, m_fPrevY);
        const DcPoint N = WindowPoint(*this, doc, image, m_fNextX, m_fNextY);
        const DcPoint m = s_ptMoveRubber;
        // A neighbour whose window x is 0 or less gets no line, so a point at the end of a
        // trajectory can be joined on one side only.
        if (N.x > 0) {
            dc.MoveTo(N.x, N.y);
            dc.LineTo(m.x, m.y);
        }
        if (P.x > 0) {
            dc.MoveTo(m.x, m.y);
            dc.LineTo(P.x, P.y);
        }
    }
    if (m_bTrackingSelection) {
        dc.SelectBrush(DcBrush{true});
        // Shows the rectangle as dragged; SquareSelection reduces it to a square only on release.
        const int l = std::min(m_ptSelectionStart.x, m_ptSelectionEnd.x);
        const int r = std::max(m_ptSelectionStart.x, m_ptSelectionEnd.x);
        const int t = std::min(m_ptSelectionStart.y, m_ptSelectionEnd.y);
        const int b = std::max(m_ptSelectionStart.y, m_ptSelectionEnd.y);
        // Rectangle leaves out its right and bottom limits, as in GDI: for a drag from 10 to 50 it
        // gets 51, so that the edge runs through 50.
        dc.Rectangle(l, t, r + 1, b + 1);
    }
}
