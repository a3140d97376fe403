// The image view's painting, first layout and zoom, coordinate conversions, the
// rectangle copy of the display image, the region outline and the Gaussian table.
#include "app/CzefoView3.h"

#include "app/CzefoDoc.h"
#include "app/DisplayImage.h"
#include "app/FrameRender.h"
#include "imagelib/CpImage.h"
#include "platform/Frames.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

// Paints the document's picture and overlays, sets scroll sizes and zoom, and converts between
// client and image pixels. The conversions go through a ViewMapping that is built anew from the
// document's zoom and the current scroll position, so a result holds only until either of them
// changes. OnUpdate settles layout and zoom first; OnDraw then serves pending dialog requests,
// draws the picture under the display lock, fills what the picture leaves bare, and reads the
// overlays under the tracking lock.
ViewMapping CzefoView3::Mapping(CzefoDoc* doc) const
{
    const DcPoint s = GetScrollPosition();
    return ViewMapping{doc->m_fZoom[0], doc->m_fZoom[1], s.x, s.y};
}

// Without an image both sizes become 0 instead of failing; the document itself must not be null.
tracking::ChannelState CzefoView3::Channels(CzefoDoc* doc) const
{
    CpImage* image = doc->GetImage();
    return tracking::ChannelState{doc->m_bAlignOn != 0, doc->m_bTwoChannels != 0,
                                  image ? int(image->GetWidth()) : 0, image ? int(image->GetHeight()) : 0};
}

void CzefoView3::OnDraw(DeviceContext& dc)
{
    CzefoDoc* doc = GetDocument();
    if (!doc)
        return;
    // Dialog requests of the toolbar while the colour-scale pane was active.
    for (int i = 0; i < kDialogRequestCount; ++i) {
        if (!doc->m_bRequestDialog[i])
            continue;
        switch (i) {
        case kRequestPlayback: OpenPlaybackDialog(); break;
        case kRequestDetect: OpenDetectDialog(); break;
        case kRequestCurve: OpenCurveDialog(); break;
        case kRequestSquaredDisplacement: OpenSquaredDisplacementDialog(); break;
        case kRequestTwoComponent: OpenTwoComponentDialog(); break;
        case kRequestAlignment: OnAlignment(); break;
        case kRequestDrift: OnDriftCorrection(); break;
        }
        // Cleared once the dialog has been opened, otherwise every later paint would raise it
        // again.
        doc->m_bRequestDialog[i] = 0;
    }
    // Without a valid image the empty rectangle makes FillOutsideImage cover the whole painted
    // area; when printing, the page is left as it is.
    if (!doc->m_pImage || !doc->m_pImage->IsValid()) {
        if (!m_bPrinting)
            FillOutsideImage(dc, DcRect{});
        return;
    }
    if (m_bPrinting)
        PrintDraw(dc, doc);
    else
        OnDrawImage(dc, doc);
}

void CzefoView3::FillOutsideImage(DeviceContext& dc, const DcRect& image)
{
    // The background is never erased, so everything of the painted area that the image does
    // not cover is filled here: no earlier zoom level or window content stays visible.
    const DcRect box = dc.GetClipBox();
    if (box.IsEmpty())
        return;
    const COLORREF c = GetBackgroundColor();
    if (image.IsEmpty()) {
        dc.FillSolidRect(box.left, box.top, box.Width(), box.Height(), c);
        return;
    }
    // Cuts a band to the painted area and drops it when nothing remains. With a clip box of 800 x
    // 600 and an image of 512 x 512 at the origin, the bands above and left vanish, the one below
    // is 800 x 88 and the one on the right 288 x 512. The side bands span only the image's height,
    // so no band overlaps another.
    auto fill = [&](int l, int t, int r, int b) {
        l = std::max(l, box.left);
        t = std::max(t, box.top);
        r = std::min(r, box.right);
        b = std::min(b, box.bottom);
        if (l < r && t < b)
            dc.FillSolidRect(l, t, r - l, b - t, c);
    };
    fill(box.left, box.top, box.right, image.top);                  // above
    fill(box.left, image.bottom, box.right, box.bottom);            // below
    fill(box.left, image.top, image.left, image.bottom);            // left
    fill(image.right, image.top, box.right, image.bottom);          // right
}

void CzefoView3::OnDrawImage(DeviceContext& dc, CzefoDoc* doc)
{
    // The background copy is used only when it is asked for and exists; otherwise the normal image
    // is drawn.
    CpImage* source = doc->m_bViewBackground && doc->GetImageCopy3() ? doc->GetImageCopy3() : doc->m_pImage;
    const float z = doc->m_fZoom[0];
    std::unique_lock<std::mutex> hold(doc->m_displayLock);
    const int W = int(doc->m_pImage->GetWidth()), H = int(doc->m_pImage->GetHeight());
    DcRect shown;
    // At zoom 1 no target size is given (-1, -1), and the covered area is the source's own size.
    // At other zooms it is computed from m_pImage, with the first zoom factor for both axes. In
    // both cases `shown` has to match what was drawn, because FillOutsideImage paints over
    // everything beyond it.
    if (z == 1.0f) {
        DrawDisplayImage(dc, *source, 0, 0, -1, -1);
        shown = DcRect{0, 0, int(source->GetWidth()), int(source->GetHeight())};
    } else {
        DrawDisplayImage(dc, *source, 0, 0, ZoomedSize(W, z), ZoomedSize(H, z));
        shown = DcRect{0, 0, ZoomedSize(W, z), ZoomedSize(H, z)};
    }
    // Released before the tracking lock is requested below, so this method never holds both locks
    // at once.
    hold.unlock();
    FillOutsideImage(dc, shown);
    if (m_nRegionPoints != 0) {
        // While the mouse draws the region its polyline stays open, as it is drawn;
        // otherwise the outline is closed back to its first vertex.
        if (m_bDefineRegion && m_bButtonDown)
            DrawRegionPolygon(dc);
        else
            DrawRegionOutline(dc);
    }
    // The playback worker tracks each frame under the tracking lock: the frame number
    // and the overlays are read between two frames (the worker lets a waiting paint in).
    ++m_nLockWaiters;
    auto between = LockTrackingForReading();
    // The count covers only the time spent waiting: raised before the lock is requested, lowered
    // as soon as it is held. The lock itself stays until the method returns, so the frame number
    // and the overlays passed to DrawOverlays belong together.
    --m_nLockWaiters;
    DrawOverlays(doc->m_nCurrentFrame, dc, RECT{0, 0, 0, 0});
}

void CzefoView3::OnUpdate(View* sender, long hint, void* hintObject)
{
    CzefoDoc* doc = GetDocument();
    if (doc) {
        // The first update fits scrolling and window size to the image; later ones apply a pending
        // zoom and renew the scroll sizes. The flag is cleared below even when FirstLayout returns
        // early, so the layout is not tried again unless the flag is set anew.
        if (doc->m_bFirstLayout == 1) {
            FirstLayout(doc);
        } else if (doc->GetImageCopy() && doc->GetImageCopy()->IsValid()) {
            if (doc->m_bRedrawZoom)
                ApplyZoom(doc);
            CpImage* first = doc->GetImageCopy();
            SetScrollSizes(ZoomedSize(int(first->GetWidth()), doc->m_fZoom[0]),
                           ZoomedSize(int(first->GetHeight()), doc->m_fZoom[0]));
        }
        doc->m_bFirstLayout = 0;
        // A dropped file takes this way too: OpenPlaybackDialog then reads it as a project and
        // returns without showing the dialog.
        if (doc->m_bOpenPlayback || doc->m_bDropped)
            OpenPlaybackDialog();
    }
    View::OnUpdate(sender, hint, hintObject);
}

void CzefoView3::FirstLayout(CzefoDoc* doc)
{
    CpImage* first = doc->GetImageCopy();
    if (!first || !first->IsValid())
        return;
    const DcPoint pos = GetScrollPosition();
    // Position and total size are taken before SetScrollSizes replaces them; the old size is the
    // divisor when the position is rescaled.
    const DcSize old = GetTotalSize();
    const int W = int(first->GetWidth()), H = int(first->GetHeight());
    SetScrollSizes(W, H);
    const DcSize now = GetTotalSize();

    ChildFrame* frame = GetParentFrame();
    QMdiSubWindow* sub = frame ? frame->SubWindow() : nullptr;
    if (!frame)
        return;
    // Keeps the same relative position: with a total width going from 1000 to 500, position 200
    // becomes 100. An axis on which the image fits the frame goes to 0. The zero test protects the
    // divisions, and the 64-bit product cannot overflow.
    if (old.cx && old.cy) {
        const int x = W > frame->width() ? int(int64_t(now.cx) * pos.x / old.cx) : 0;
        const int y = H > frame->height() ? int(int64_t(now.cy) * pos.y / old.cy) : 0;
        ScrollToPosition(DcPoint{x, y});
    }
    MainFrame* main = frame->GetMainFrame();
    // A minimized or maximized window keeps its size; only a normal one is fitted to the image.
    if (!sub || !main || sub->isMinimized() || sub->isMaximized())
        return;
    // The main window's client area is its MDI area; positions in screen pixels.
    QWidget* area = main->MdiArea() ? main->MdiArea()->viewport() : main;
    const QPoint areaTop = area->mapToGlobal(QPoint(0, 0));
    const QRect subRect(sub->mapToGlobal(QPoint(0, 0)), sub->size());
    LayoutInput in;
    in.mainClient = RECT{0, 0, area->width(), area->height()};
    // The same area as mainClient, but in screen pixels, as the child rectangle below is.
    in.mainWindow = RECT{areaTop.x(), areaTop.y(), areaTop.x() + area->width(), areaTop.y() + area->height()};
    in.child = RECT{subRect.left(), subRect.top(), subRect.left() + subRect.width(), subRect.top() + subRect.height()};
    in.childClientWidth = frame->width();
    in.childClientHeight = frame->height();
    in.imageWidth = W;
    in.imageHeight = H;
    int width, height;
    FirstLayoutSize(in, &width, &height);
    sub->resize(std::max(width, 1), std::max(height, 1));
}

// Expects a valid image copy, which OnUpdate has checked. Either zooms to the selected rectangle
// or takes a zoom step around a centre derived from the old view.
void CzefoView3::ApplyZoom(CzefoDoc* doc)
{
    CpImage* first = doc->GetImageCopy();
    const int W = int(first->GetWidth()), H = int(first->GetHeight());
    const DcRect client = GetClientRect();
    auto centreOn = [&](int cx, int cy) {
        ScrollToPosition(DcPoint{cx - client.Width() / 2, cy - client.Height() / 2});
    };
    if (doc->m_bSelectionMade) {
        const RECT r = doc->m_rcSelection;
        int x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
        // The corners must be converted before m_fZoom changes, since the mapping reads the zoom
        // under which the rectangle was drawn.
        ClientToImagePlain(doc, first, &x0, &y0);
        ClientToImagePlain(doc, first, &x1, &y1);
        const float z = SelectionZoom(W, doc->m_fZoom[0], r.right - r.left);
        doc->m_fZoom[0] = doc->m_fZoom[1] = z;
        // The centre is in zoomed pixels: image x from 100 to 200 at zoom 2 gives 150 * 2 = 300.
        // In a client 400 wide, centreOn then scrolls to 300 - 200 = 100.
        doc->m_nCentreX = TruncToInt((x0 + x1) * 0.5 * z);
        doc->m_nCentreY = TruncToInt((y0 + y1) * 0.5 * z);
        SetScrollSizes(ZoomedSize(W, z), ZoomedSize(H, z));
        centreOn(doc->m_nCentreX, doc->m_nCentreY);
        doc->m_bSelectionMade = 0;
    } else {
        const DcPoint s = GetScrollPosition();
        int cx, cy;
        // Needs the scroll position from before SetScrollSizes, together with the previous and the
        // new zoom.
        ZoomStepCentre(s.x, s.y, client.Width(), client.Height(), doc->m_fPrevZoom, doc->m_fZoom[0], &cx, &cy);
        SetScrollSizes(ZoomedSize(W, doc->m_fZoom[0]), ZoomedSize(H, doc->m_fZoom[0]));
        centreOn(cx, cy);
    }
    doc->m_bRedrawZoom = 0;
}

// Converts by zoom and scroll alone, without moving second-channel points. As in the other
// conversions, a null document or image leaves the coordinates unchanged.
void CzefoView3::ClientToImagePlain(CzefoDoc* doc, CpImage* image, int* x, int* y) const
{
    if (!doc || !image)
        return;
    ClientToImagePixel(Mapping(doc), x, y);
}

void CzefoView3::ClientToImage(CzefoDoc* doc, CpImage* image, int* x, int* y) const
{
    if (!doc || !image)
        return;
    ClientToImagePixel(Mapping(doc), x, y);
    // Only points beyond the middle column are mapped, and only with alignment and two channels
    // on. In an image 512 wide, x = 256 stays and x = 257 is mapped.
    if (doc->m_bAlignOn && doc->m_bTwoChannels && *x > int(image->GetWidth()) / 2) {
        float fx = float(*x), fy = float(*y);
        tracking::MapChannel2PointMirrored(Channels(doc), &fx, &fy);
        *x = TruncToInt(fx);
        *y = TruncToInt(fy);
    }
}

void CzefoView3::ClientToImageHalfWidth(CzefoDoc* doc, CpImage* image, int* x, int* y) const
{
    if (!doc || !image)
        return;
    ClientToImagePixel(Mapping(doc), x, y);
    // The same condition as in ClientToImage, but with the half-width mapping in place of the
    // mirrored one.
    if (doc->m_bAlignOn && doc->m_bTwoChannels && *x > int(image->GetWidth()) / 2) {
        float fx = float(*x), fy = float(*y);
        tracking::MapChannel2PointHalfWidth(Channels(doc), &fx, &fy);
        *x = TruncToInt(fx);
        *y = TruncToInt(fy);
    }
}

void CzefoView3::ClientToImageFloat(CzefoDoc* doc, CpImage* image, float* x, float* y) const
{
    if (!doc || !image)
        return;
    ClientToImagePosition(Mapping(doc), x, y);
    // The middle is an integer division here too, but x keeps its fraction: at width 512, x =
    // 256.5 is already mapped, while ClientToImage truncates before comparing.
    if (doc->m_bAlignOn && doc->m_bTwoChannels && *x > float(int(image->GetWidth()) / 2))
        tracking::MapChannel2PointMirrored(Channels(doc), x, y);
}

// Does not undo the channel mapping: a point that ClientToImageFloat moved comes back at its
// mapped place, not under the mouse.
void CzefoView3::ImageToClient(CzefoDoc* doc, CpImage* image, float* x, float* y) const
{
    if (!doc || !image)
        return;
    ImageToClientPosition(Mapping(doc), x, y);
}

bool CzefoView3::CopySubImage(int* left, int* top, int* right, int* bottom, CpImage* dest)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pImage)
        return false;
    return CopyImageRect(*doc->m_pImage, *left, *top, *right, *bottom, dest);
}

void CzefoView3::DrawRegionOutline(DeviceContext& dc)
{
    CzefoDoc* doc = GetDocument();
    const int n = std::clamp<int>(m_nRegionPoints, 0, int(m_ptRegion.size()));
    if (!doc || n <= 2)
        return;
    // Window coordinates: the outline ignores the scroll origin of the painting.
    const DcPoint org = dc.GetViewportOrg();
    dc.SetViewportOrg(0, 0);
    const ViewMapping m = Mapping(doc);
    auto at = [&](int i) {
        // A vertex at 100 with zoom 2 and scroll 50 lands on 150. The scroll is subtracted here,
        // which is why the viewport origin must be 0 while drawing.
        return DcPoint{TruncToInt(m_ptRegion[size_t(i)].x * double(m.zoomX) - m.scrollX),
                       TruncToInt(m_ptRegion[size_t(i)].y * double(m.zoomX) - m.scrollY)};
    };
    const DcPen old = dc.SelectPen(DcPen{PS_SOLID, 1, RGB(255, 255, 255)});
    const DcPoint first = at(0);
    dc.MoveTo(first.x, first.y);
    for (int i = 1; i < n; ++i) {
        const DcPoint p = at(i);
        dc.LineTo(p.x, p.y);
    }
    dc.LineTo(first.x, first.y);
    // Pen and origin go back to their old values, because the overlays are drawn next on the same
    // device context.
    dc.SelectPen(old);
    dc.SetViewportOrg(org.x, org.y);
}

void CzefoView3::BuildGaussianKernel(int n)
{
    // The table needs (2n + 1) squared entries, 49 for n = 3. The 64-bit product keeps a huge n
    // from overflowing past the capacity test; a rejected n leaves the previous kernel and its
    // sizes untouched.
    if (!m_pKernel || n < 1 || (2 * int64_t(n) + 1) * (2 * int64_t(n) + 1) > kKernelCapacity)
        return;
    m_nKernelSize = 2 * n + 1;
    m_nKernelHalf = n;
    m_fKernelSum = BuildGaussianTable(n, m_pKernel, kKernelCapacity);
}

void CzefoView3::RefreshView()
{
    Invalidate();
    UpdateWindow();
}
