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

long Clamp(long v, long lo, long hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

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
    if (box.top < top)
        box.top = LONG(Clamp(top, 0, h));
    if (box.left > left)
        box.left = LONG(Clamp(left, 0, w));
    if (box.right < right)
        box.right = LONG(Clamp(right, 0, w));
    if (box.bottom > bottom)
        box.bottom = LONG(Clamp(bottom, 0, h));
}

bool CpImage::SelectionCreate()
{
    SelectionDelete();
    if (!pDib)
        return false;
    const size_t n = size_t(GetWidth()) * GetHeight();
    pSelection = static_cast<BYTE*>(std::calloc(std::max<size_t>(n, 1), 1));
    return pSelection != nullptr;
}

bool CpImage::SelectionDelete()
{
    std::free(pSelection);
    pSelection = nullptr;
    SetEmptySelectionBox();
    return true;
}

bool CpImage::SelectionClear()
{
    if (!pSelection)
        return false;
    std::memset(pSelection, 0, size_t(GetWidth()) * GetHeight());
    SetEmptySelectionBox();
    return true;
}

bool CpImage::SelectionInvert()
{
    if (!pSelection)
        return false;
    const size_t n = size_t(GetWidth()) * GetHeight();
    for (size_t i = 0; i < n; ++i)
        pSelection[i] = BYTE(~pSelection[i]);
    return true;
}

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

bool CpImage::SelectionAddRect(RECT r)
{
    if (!pSelection && !SelectionCreate())
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    const long l = std::min<long>(r.left, r.right), rr = std::max<long>(r.left, r.right);
    const long b = std::min<long>(r.top, r.bottom), t = std::max<long>(r.top, r.bottom);
    MergeSelectionBox(l, t, rr, b);
    const long x0 = Clamp(l, 0, w), x1 = Clamp(rr, 0, w);
    const long y0 = Clamp(b, 0, h), y1 = Clamp(t, 0, h);
    for (long y = y0; y < y1; ++y)
        std::memset(pSelection + size_t(y) * w + x0, 255, size_t(x1 - x0));
    return true;
}
