// The colour-scale pane's painting and its level markers: the colour table as a
// vertical gradient, four triangles at the levels, picked and dragged with the
// mouse; every move rebuilds the table and re-renders the frame.
#include "app/zefoView2.h"

#include "app/ColourScale.h"
#include "app/CzefoDoc.h"
#include "imagelib/CpImage.h"

#include <QMouseEvent>

#include <algorithm>

namespace {

constexpr COLORREF kMarkerFill = RGB(0, 200, 255);

// A triangle with its tip at (tipX, y) and its base 10 pixels outside at baseX.
void Marker(DeviceContext& dc, int tipX, int baseX, int y, bool filled)
{
    const DcPoint points[3] = {{tipX, y}, {baseX, y - 5}, {baseX, y + 5}};
    // The hollow brush leaves only the outline, drawn with whatever pen is selected; OnDraw
    // selects black before it calls this.
    const DcBrush old = dc.SelectBrush(filled ? DcBrush{false, kMarkerFill} : DcBrush{true, 0});
    dc.Polygon(points, 3);
    dc.SelectBrush(old);
}

DcPoint PointOf(const QMouseEvent* e)
{
    // Qt gives the position in fractions of a pixel, and toPoint rounds to the nearest whole one.
    const QPoint p = e->position().toPoint();
    return DcPoint{p.x(), p.y()};
}

} // namespace

// Paints in layers: white ground, gradient, black frame, then markers. Without a document, a
// colour table or enough height, the pane stays white.
void zefoView2::OnDraw(DeviceContext& dc)
{
    CzefoDoc* doc = GetDocument();
    const DcRect client = GetClientRect();
    const int W = client.Width(), H = client.Height();
    // The pane's background is erased to the window colour before it paints.
    dc.FillSolidRect(0, 0, W, H, RGB(255, 255, 255));
    if (!doc || !doc->m_pLut || !ScaleUsable(H))
        return;
    // Held until the painting ends, so it covers the reading of both the tables and the levels.
    std::lock_guard<std::mutex> hold(doc->m_displayLock);
    const DcPen oldPen = dc.GetPen();
    // The two-channel table is used only when a channel mode is on, multicolour is set and that
    // table exists; otherwise the plain table is shown.
    const bool twoColour = doc->m_nChannelMode != 0 && doc->m_bMultiColor && doc->m_pLutTwoChannel;
    // One horizontal line for each pixel row between the margins, with GradientEntry choosing the
    // table entry for the row.
    for (int i = 0; i < H - 2 * kScaleMargin; ++i) {
        const int k = GradientEntry(i, H);
        COLORREF c;
        if (twoColour) {
            // The green component serves as the brightness for both colours, so with m_bRedBlue
            // set it is moved into the blue one.
            const int g = doc->m_pLutTwoChannel[k].rgbGreen;
            c = doc->m_bRedBlue ? RGB(0, 0, g) : RGB(0, g, 0);
        } else {
            const RGBQUAD& e = doc->m_pLut[k];
            c = RGB(e.rgbRed, e.rgbGreen, e.rgbBlue);
        }
        dc.SelectPen(DcPen{PS_SOLID, 1, c});
        dc.MoveTo(kScaleInset, i + kScaleMargin);
        dc.LineTo(W - kScaleInset, i + kScaleMargin);
    }

    dc.SelectPen(DcPen{PS_SOLID, 1, RGB(0, 0, 0)});
    const int left = kScaleInset, right = W - kScaleInset, top = kScaleMargin, bottom = H - kScaleMargin;
    dc.MoveTo(left, top);
    dc.LineTo(right, top);
    dc.LineTo(right, bottom);
    dc.LineTo(left, bottom);
    dc.LineTo(left, top);

    const int* L = doc->m_nLevel;
    // Levels 0 and 2 sit on the left edge, 1 and 3 on the right. The first pair is hollow and the
    // second filled, which tells apart two markers at the same height.
    Marker(dc, left, left - 10, LevelToY(L[0], H), false);
    Marker(dc, right, right + 10, LevelToY(L[1], H), false);
    Marker(dc, right, right + 10, LevelToY(L[3], H), true);
    Marker(dc, left, left - 10, LevelToY(L[2], H), true);
    dc.SelectPen(oldPen);
}

void zefoView2::OnLButtonDown(unsigned, DcPoint point)
{
    CzefoDoc* doc = GetDocument();
    if (!doc)
        return;
    const DcRect client = GetClientRect();
    int picked[4];
    PickLevels(point.x, point.y, client.Width(), client.Height(), doc->m_nLevel, picked);
    // Several markers can be picked by one press and then move together. Flags already set are
    // kept; only the button release clears them.
    for (int k = 0; k < 4; ++k)
        if (picked[k])
            doc->m_bLevelSelected[k] = 1;
}

void zefoView2::OnMouseMove(unsigned, DcPoint point)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pImage)
        return;
    // The clamp keeps a drag beyond either end of the scale at the end level, 0 or 512.
    const int L = std::clamp(YToLevel(point.y, GetClientRect().Height()), 0, 512);
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        if (!doc->m_bLevelSelected[k])
            continue;
        any = true;
        // Selection slot k and level index are different numberings, so the slot must go through
        // SelectedLevelIndex before a level is written.
        doc->m_nLevel[SelectedLevelIndex(k)] = L;
        // The level must be stored before the table is rebuilt from it. The new table then goes to
        // the image and, if present, to the third copy.
        RGBQUAD* table = doc->BuildPalette(doc->m_nColorMap);
        doc->m_pImage->SetPalette(table, 256);
        if (CpImage* third = doc->GetImageCopy3())
            third->SetPalette(table, 256);
    }
    // Runs whether or not a marker is selected; the views and this pane are refreshed only after a
    // level was set.
    doc->RenderFrame();
    if (any) {
        doc->UpdateAllViews(nullptr);
        Invalidate();
        UpdateWindow();
    }
}

void zefoView2::OnLButtonUp(unsigned, DcPoint)
{
    CzefoDoc* doc = GetDocument();
    if (!doc)
        return;
    // All four flags are cleared wherever the button is released, which ends the drag.
    std::fill(doc->m_bLevelSelected, doc->m_bLevelSelected + 4, 0);
    if (doc->m_bSelectionMade == 1)
        doc->UpdateAllViews(nullptr);
}

void zefoView2::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(0, PointOf(event));
    View::mousePressEvent(event);
}

void zefoView2::mouseMoveEvent(QMouseEvent* event)
{
    // Passed on whatever the buttons are: the selection flags decide whether a move drags
    // anything.
    OnMouseMove(0, PointOf(event));
    View::mouseMoveEvent(event);
}

void zefoView2::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(0, PointOf(event));
    View::mouseReleaseEvent(event);
}
