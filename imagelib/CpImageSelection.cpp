// CpImage: the selection mask (one byte per pixel, DIB row order; nonzero is
// selected, the marking operations write 255) and its bounding box, which
// only grows. All coordinates are DIB coordinates.
#include "imagelib/CpImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Limits v to lo..hi, both included; should hi be below lo, the result is lo.
long Clamp(long v, long lo, long hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

// Writes an inside-out box, so that the first bounds merged can replace each side. For 100 x 50
// pixels it is left 100, right 0, bottom 50, top 0.
void CpImage::SetEmptySelectionBox()
{
    info.selectionBox.left = LONG(GetWidth());
    info.selectionBox.top = 0;
    info.selectionBox.right = 0;
    info.selectionBox.bottom = LONG(GetHeight());
}

// Merges bounds into the box: left and bottom take the smaller value, right
// and top the larger; each bound is clamped to the image first.
void CpImage::MergeSelectionBox(long left, long top, long right, long bottom)
{
    const long w = long(GetWidth()), h = long(GetHeight());
    RECT& box = info.selectionBox;
    // The larger y is top, as rows are counted in DIB order. A top or right beyond the image is
    // stored as the height or width: right = 130 in a width of 100 becomes 100.
    if (box.top < top)
        box.top = LONG(Clamp(top, 0, h));
    if (box.left > left)
        box.left = LONG(Clamp(left, 0, w));
    if (box.right < right)
        box.right = LONG(Clamp(right, 0, w));
    if (box.bottom > bottom)
        box.bottom = LONG(Clamp(bottom, 0, h));
}

// Starts over with a zeroed mask, so nothing is selected. The old mask is gone even when this
// returns false.
bool CpImage::SelectionCreate()
{
    SelectionDelete();
    if (!pDib)
        return false;
    const size_t n = size_t(GetWidth()) * GetHeight();
    // At least one byte is requested, because a null pSelection means that there is no mask. The
    // memory must come from the malloc family, since SelectionDelete releases it with free.
    pSelection = static_cast<BYTE*>(std::calloc(std::max<size_t>(n, 1), 1));
    return pSelection != nullptr;
}

// Without a mask SelectionIsInside accepts each pixel of the image, so deleting the selection
// lifts the restriction rather than selecting nothing.
bool CpImage::SelectionDelete()
{
    std::free(pSelection);
    pSelection = nullptr;
    SetEmptySelectionBox();
    return true;
}

// Unlike SelectionDelete this keeps the mask, so afterwards no pixel counts as selected.
bool CpImage::SelectionClear()
{
    if (!pSelection)
        return false;
    std::memset(pSelection, 0, size_t(GetWidth()) * GetHeight());
    SetEmptySelectionBox();
    return true;
}

// Flips all bits of each byte, which swaps 0 and 255. A value between them stays selected: 1
// becomes 254.
bool CpImage::SelectionInvert()
{
    if (!pSelection)
        return false;
    const size_t n = size_t(GetWidth()) * GetHeight();
    for (size_t i = 0; i < n; ++i)
        pSelection[i] = BYTE(~pSelection[i]);
    return true;
}

// Replaces the mask and the box instead of merging them. Equal dimensions are required because a
// mask index depends on the width, and they also guarantee that an existing buffer is large
// enough. On failure the present selection stays.
bool CpImage::SelectionCopy(CpImage& from)
{
    if (!from.pSelection || from.GetWidth() != GetWidth() || from.GetHeight() != GetHeight())
        return false;
    const size_t n = size_t(GetWidth()) * GetHeight();
    if (!pSelection) {
        pSelection = static_cast<BYTE*>(std::malloc(std::max<size_t>(n, 1)));
        if (!pSelection)
            return false;
    }
    std::memcpy(pSelection, from.pSelection, n);
    info.selectionBox = from.info.selectionBox;
    return true;
}

bool CpImage::SelectionIsValid() const { return pSelection != nullptr; }

void CpImage::SelectionGetBox(RECT& r) const { r = info.selectionBox; }

bool CpImage::SelectionIsInside(long x, long y) const
{
    if (!IsInside(x, y))
        return false;
    if (!pSelection)
        return true;
    return pSelection[size_t(x) + size_t(y) * GetWidth()] != 0;
}

// Accepts the corners in either order. The larger x and y are exclusive: left 2 and right 5 select
// columns 2, 3 and 4.
bool CpImage::SelectionAddRect(RECT r)
{
    if (!pSelection && !SelectionCreate())
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    const long l = std::min<long>(r.left, r.right), rr = std::max<long>(r.left, r.right);
    const long b = std::min<long>(r.top, r.bottom), t = std::max<long>(r.top, r.bottom);
    MergeSelectionBox(l, t, rr, b);
    // Clamping keeps the order of the bounds, so x1 - x0 is never negative; a rectangle outside
    // the image has zero width or no rows.
    const long x0 = Clamp(l, 0, w), x1 = Clamp(rr, 0, w);
    const long y0 = Clamp(b, 0, h), y1 = Clamp(t, 0, h);
    for (long y = y0; y < y1; ++y)
        std::memset(pSelection + size_t(y) * w + x0, 255, size_t(x1 - x0));
    return true;
}

// Marks the ellipse column by column, from the half height at each x. Radii are halves rounded
// down, so a rectangle less than 2 wide or high is refused, before any mask is created.
bool CpImage::SelectionAddEllipse(RECT r)
{
    const long xr = std::labs(long(r.right) - r.left) / 2;
    const long yr = std::labs(long(r.top) - r.bottom) / 2;
    if (xr == 0 || yr == 0)
        return false;
    if (!pSelection && !SelectionCreate())
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    const long xc = (long(r.right) + r.left) / 2;
    const long yc = (long(r.top) + r.bottom) / 2;
    MergeSelectionBox(xc - xr, yc + yr, xc + xr, yc - yr);

    const long xmin = Clamp(xc - xr, 0, w), xmax = Clamp(xc + xr, 0, w);
    const long ymin = Clamp(yc - yr, 0, h), ymax = Clamp(yc + yr, 0, h);
    for (long x = xmin; x < xmax; ++x) {
        const double t = double(x - xc) / double(xr);
        // For the rectangle 0..10 both ways, centre and radii are 5. At x = 2, t is -0.6 and hx is
        // 4, so below is 1, above is 9 and rows 2 to 8 are marked. The max keeps the square root
        // away from negative values.
        const double hx = double(yr) * std::sqrt(std::max(0.0, 1.0 - t * t));
        const long below = long(double(yc) - hx);
        const long above = long(double(yc) + hx);
        // The halves are limited separately because the centre row may itself lie outside the
        // image.
        for (long y = ymin; y < std::min(yc, h); ++y) {
            if (below < y)
                pSelection[size_t(x) + size_t(y) * w] = 255;
        }
        for (long y = std::max(yc, 0L); y < ymax; ++y) {
            if (above > y)
                pSelection[size_t(x) + size_t(y) * w] = 255;
        }
    }
    return true;
}

// Polygons: every edge is drawn into a work plane, the plane is flood-filled
// from the border of the polygons' bounding box, and everything the fill did
// not reach (the outlines and what they enclose) is selected, whatever the
// order or winding of the points. A point with x = -1 separates polygons.
bool CpImage::SelectionAddPolygon(POINT* points, long npoints)
{
    if (!points || npoints < 3)
        return false;
    if (!pSelection && !SelectionCreate())
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    if (w == 0 || h == 0)
        return true;
    std::vector<BYTE> plane(size_t(w) * size_t(h), 0);
    // Drops cells outside the image, which edges reach when their points lie beyond it.
    auto mark = [&](long x, long y) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            plane[size_t(x) + size_t(y) * w] = 255;
    };

    // Bounds of the work area, inside out at first. Unlike the selection box, its right and top
    // are inclusive.
    RECT lb{LONG(w), 0, 0, LONG(h)};
    long start = 0;
    for (long i = 0; i < npoints; ++i) {
        const POINT p = points[i];
        if (p.x == -1) {
            start = i + 1;
            continue;
        }
        // The last point before a separator or the end connects back to the first point of its
        // polygon, so callers need not repeat that point.
        const bool closes = i + 1 >= npoints || points[i + 1].x == -1;
        const POINT n = closes ? points[start] : points[i + 1];

        // Each edge is drawn once per column and once per row, since one pass alone leaves gaps.
        // From (0,0) to (2,10) the columns give just three cells; the row pass marks a cell in
        // each row between.
        if (p.x != n.x) {
            const float slope = float((double(n.y) - p.y) / (double(n.x) - p.x));
            const long lo = std::max<long>(std::min(p.x, n.x), 0);
            const long hi = std::min<long>(std::max(p.x, n.x), w - 1);
            for (long x = lo; x <= hi; ++x)
                mark(x, long(float(p.y) + float(x - long(p.x)) * slope));
        }
        if (p.y != n.y) {
            const float slope = float((double(n.x) - p.x) / (double(n.y) - p.y));
            const long lo = std::max<long>(std::min(p.y, n.y), 0);
            const long hi = std::min<long>(std::max(p.y, n.y), h - 1);
            for (long y = lo; y <= hi; ++y)
                mark(long(float(p.x) + float(y - long(p.y)) * slope), y);
        }
        const long minx = std::min<long>(p.x, n.x), maxx = std::max<long>(p.x, n.x);
        const long miny = std::min<long>(p.y, n.y), maxy = std::max<long>(p.y, n.y);
        // An edge that extends past the box moves that side one cell beyond it, within the image:
        // a first edge from x = 3 to 7 gives left 2 and right 8. The extra cell gives the fill
        // room to pass around the outline.
        if (lb.top < maxy)
            lb.top = LONG(Clamp(maxy + 1, 0, h - 1));
        if (lb.left > minx)
            lb.left = LONG(Clamp(minx - 1, 0, w - 1));
        if (lb.right < maxx)
            lb.right = LONG(Clamp(maxx + 1, 0, w - 1));
        if (lb.bottom > miny)
            lb.bottom = LONG(Clamp(miny - 1, 0, h - 1));
    }

    // Polygons wholly beyond the right or upper end leave left at w or bottom at h, and the block
    // is skipped; inside it, the bounds are valid plane indices.
    if (lb.left <= lb.right && lb.bottom <= lb.top) {
        // Outside fill: 4-connected zero cells reachable from the box's border
        // become 1 (scan lines, with a growable queue of seeds).
        std::vector<POINT> queue;
        // In the plane 0 is unvisited, 255 outline and 1 outside. Moving only sideways and up or
        // down, the fill cannot slip through an outline whose cells touch at corners.
        auto fillFrom = [&](long sx, long sy) {
            if (plane[size_t(sx) + size_t(sy) * w] != 0)
                return;
            queue.clear();
            queue.push_back(POINT{LONG(sx), LONG(sy)});
            while (!queue.empty()) {
                const POINT q = queue.back();
                queue.pop_back();
                const long y = q.y;
                BYTE* row = &plane[size_t(y) * w];
                // A cell can be queued from several neighbours or be covered by a run after it was
                // queued, so it is tested again here.
                if (row[q.x] != 0)
                    continue;
                long x0 = q.x, x1 = q.x;
                while (x0 - 1 >= lb.left && row[x0 - 1] == 0)
                    --x0;
                while (x1 + 1 <= lb.right && row[x1 + 1] == 0)
                    ++x1;
                for (long x = x0; x <= x1; ++x) {
                    row[x] = 1;
                    if (y - 1 >= lb.bottom && plane[size_t(x) + size_t(y - 1) * w] == 0)
                        queue.push_back(POINT{LONG(x), LONG(y - 1)});
                    if (y + 1 <= lb.top && plane[size_t(x) + size_t(y + 1) * w] == 0)
                        queue.push_back(POINT{LONG(x), LONG(y + 1)});
                }
            }
        };
        // Each border cell is tried as a seed, because an outline touching the box border can cut
        // the outside into separate parts.
        for (long x = lb.left; x <= lb.right; ++x)
            fillFrom(x, lb.bottom);
        for (long y = lb.bottom; y <= lb.top; ++y)
            fillFrom(lb.right, y);
        for (long x = lb.left; x <= lb.right; ++x)
            fillFrom(x, lb.top);
        for (long y = lb.bottom; y <= lb.top; ++y)
            fillFrom(lb.left, y);

        // Cells are only added, so an earlier selection stays. A polygon drawn inside another
        // leaves no hole, as the fill cannot reach it.
        for (long y = lb.bottom; y <= lb.top; ++y)
            for (long x = lb.left; x <= lb.right; ++x)
                if (plane[size_t(x) + size_t(y) * w] != 1)
                    pSelection[size_t(x) + size_t(y) * w] = 255;
    }

    // The selection box counts right and top as exclusive, hence the added 1.
    RECT& box = info.selectionBox;
    if (box.top < lb.top)
        box.top = lb.top + 1;
    if (box.left > lb.left)
        box.left = lb.left;
    if (box.right < lb.right)
        box.right = lb.right + 1;
    if (box.bottom > lb.bottom)
        box.bottom = lb.bottom;
    return true;
}

// Compares the blue, green and red bytes exactly and ignores the fourth.
bool CpImage::SelectionAddColor(RGBQUAD c)
{
    if (!pSelection && !SelectionCreate())
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    // Starting values that the first match replaces; maxx = -1 afterwards means that nothing
    // matched. The box is then left alone and the result is still true.
    long minx = w, maxx = -1, miny = h, maxy = -1;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const RGBQUAD p = GetPixelColor(x, y);
            if (p.rgbBlue != c.rgbBlue || p.rgbGreen != c.rgbGreen || p.rgbRed != c.rgbRed)
                continue;
            pSelection[size_t(x) + size_t(y) * w] = 255;
            minx = std::min(minx, x);
            maxx = std::max(maxx, x);
            miny = std::min(miny, y);
            maxy = std::max(maxy, y);
        }
    if (maxx >= 0) {
        RECT& box = info.selectionBox;
        if (box.top < maxy)
            box.top = LONG(maxy);
        if (box.left > minx)
            box.left = LONG(minx);
        if (box.right < maxx)
            box.right = LONG(maxx);
        if (box.bottom > miny)
            box.bottom = LONG(miny);
    }
    return true;
}

// Appends one rectangle, one row high, for each unbroken run of selected pixels; rectangles
// already in the region stay. Right and bottom are exclusive: the bytes 0, 255, 255, 0 in row 3
// give left 1, top 3, right 3, bottom 4.
bool CpImage::SelectionToHRGN(CpRegion* region) const
{
    if (!pSelection || !region)
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    for (long y = 0; y < h; ++y) {
        const BYTE* row = pSelection + size_t(y) * w;
        for (long x = 0; x < w;) {
            // Only the value 255 counts here, while SelectionIsInside accepts any nonzero byte.
            if (row[x] != 255) {
                ++x;
                continue;
            }
            const long x0 = x;
            while (x < w && row[x] == 255)
                ++x;
            region->rects.push_back(RECT{LONG(x0), LONG(y), LONG(x), LONG(y + 1)});
        }
    }
    return true;
}
