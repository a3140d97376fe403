// CpImage: geometric transformations. Each operation builds its result in a
// working image and hands it over with Transfer, to the destination when one
// is given, else to the image itself.
#include "imagelib/CpImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Truncation toward zero that stays defined for any value.
long TruncToLong(double v)
{
    if (!(v == v))
        return 0;
    const double lim = double(std::numeric_limits<LONG>::max());
    return long(std::max(-lim, std::min(lim, v)));
}

long Clamp(long v, long lo, long hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

bool CpImage::Flip()
{
    if (!pDib)
        return false;
    CpImage tmp(*this, false, false, true);
    if (!tmp.IsValid())
        return false;
    const DWORD h = GetHeight(), row = GetEffWidth();
    for (DWORD r = 0; r < h; ++r)
        std::memcpy(tmp.GetBits() + size_t(r) * row, GetBits() + size_t(h - 1 - r) * row, row);
    tmp.AlphaFlip();
    Transfer(tmp);
    return true;
}

bool CpImage::Mirror()
{
    if (!pDib)
        return false;
    CpImage tmp(*this, false, false, true);
    if (!tmp.IsValid())
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    const DWORD row = GetEffWidth();
    for (long y = 0; y < h; ++y) {
        const BYTE* src = GetBits() + size_t(y) * row;
        BYTE* dst = tmp.GetBits() + size_t(y) * row;
        if (GetBpp() == 8) {
            for (long i = 0; i < w; ++i)
                dst[i] = src[w - 1 - i];
        } else if (GetBpp() == 24) {
            for (long x = 0; x < w; ++x)
                std::memcpy(dst + 3 * x, src + 3 * (w - 1 - x), 3);
        } else {
            for (long x = 0; x < w; ++x)
                tmp.SetPixelIndex(x, y, GetPixelIndex(w - 1 - x, y));
        }
    }
    tmp.AlphaMirror();
    Transfer(tmp);
    return true;
}

namespace {

// Moves one pixel (index or colour, and alpha) from src (sx, sy) to dst (dx, dy).
inline void MovePixel(const CpImage& src, long sx, long sy, CpImage& dst, long dx, long dy)
{
    if (src.IsIndexed())
        dst.SetPixelIndex(dx, dy, src.GetPixelIndex(sx, sy));
    else
        dst.SetPixelColor(dx, dy, src.GetPixelColor(sx, sy), false);
    if (src.AlphaIsValid())
        dst.AlphaSet(dx, dy, src.AlphaGet(sx, sy));
}

// The working image of a turn or rotation (already carrying the source's
// information block): the source's depth and full palette at the new size, with
// an alpha plane when the source has one.
bool MakeTurnedImage(const CpImage& src, CpImage& tmp, long w, long h)
{
    if (!tmp.Create(DWORD(w), DWORD(h), src.GetBpp(), src.GetType()))
        return false;
    tmp.SetPalette(src.GetPalette(), 256);
    if (src.AlphaIsValid())
        tmp.AlphaCreate();
    return true;
}

// Quarter and half turns: the working image tmp (newW x newH, already carrying the source's
// information block) takes the palette; the alpha plane travels with the pixels; no
// selection. Pixel (x, y) of the turned image comes from pixel from(x, y) of the source. The
// outer loop runs along the turned image's columns (byColumns) or rows and, when
// `showProgress`, sets the progress.
template <class From>
bool TurnImage(CpImage& image, CpImage& tmp, CpImage* iDst, long newW, long newH, bool byColumns,
               bool showProgress, From from)
{
    if (!MakeTurnedImage(image, tmp, newW, newH))
        return false;
    const long outer = byColumns ? newW : newH, inner = byColumns ? newH : newW;
    for (long o = 0; o < outer; ++o) {
        if (showProgress)
            image.info.progress = int32_t(o * 100 / outer);
        for (long i = 0; i < inner; ++i) {
            const long x = byColumns ? o : i, y = byColumns ? i : o;
            const auto [sx, sy] = from(x, y);
            MovePixel(image, sx, sy, tmp, x, y);
        }
    }
    (iDst ? iDst : &image)->Transfer(tmp);
    return true;
}

} // namespace

bool CpImage::RotateLeft(CpImage* iDst)
{
    if (!pDib)
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    CpImage tmp;
    tmp.CopyInfo(*this);
    return TurnImage(*this, tmp, iDst, h, w, true, GetBpp() != 1,
                     [h](long x, long y) { return std::pair<long, long>(y, h - 1 - x); });
}

bool CpImage::RotateRight(CpImage* iDst)
{
    if (!pDib)
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    CpImage tmp;
    tmp.CopyInfo(*this);
    return TurnImage(*this, tmp, iDst, h, w, false, GetBpp() != 1,
                     [w](long x, long y) { return std::pair<long, long>(w - 1 - y, x); });
}

bool CpImage::Rotate180(CpImage* iDst)
{
    if (!pDib)
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    CpImage tmp;
    tmp.CopyInfo(*this);
    return TurnImage(*this, tmp, iDst, w, h, false, true,
                     [w, h](long x, long y) { return std::pair<long, long>(w - 1 - x, h - 1 - y); });
}

bool CpImage::Rotate(float angle, CpImage* iDst)
{
    if (!pDib)
        return false;
    const double pi = 2.0 * std::acos(0.0);
    const double ang = -double(angle) * pi / 180.0;
    const double c = std::cos(ang), s = std::sin(ang);
    const long w = long(GetWidth()), h = long(GetHeight());

    // Corners (the last one at W - 1, as the source's own arithmetic has it).
    const double px[4] = {0.0, double(w), 0.0, double(w - 1)};
    const double py[4] = {0.0, 0.0, double(h), double(h)};
    long nx[4], ny[4];
    for (int i = 0; i < 4; ++i) {
        nx[i] = TruncToLong(px[i] * c - py[i] * s);
        ny[i] = TruncToLong(px[i] * s + py[i] * c);
    }
    const long startx = *std::min_element(nx, nx + 4), endx = *std::max_element(nx, nx + 4);
    const long starty = *std::min_element(ny, ny + 4), endy = *std::max_element(ny, ny + 4);
    const long newW = endx - startx, newH = endy - starty;

    CpImage tmp;
    tmp.CopyInfo(*this);
    if (!MakeTurnedImage(*this, tmp, newW, newH))
        return false;

    // Loops run one past the new size; those writes fall outside and are
    // ignored by the pixel accessors.
    for (long dy = 0; dy <= newH; ++dy) {
        const long y = starty + dy;
        info.progress = int32_t(newH ? dy * 100 / newH : 100);
        if (info.escape)
            break;
        for (long dx = 0; dx <= newW; ++dx) {
            const long x = startx + dx;
            const long ox = TruncToLong(double(x) * c + double(y) * s - 0.5);
            const long oy = TruncToLong(double(y) * c - double(x) * s - 0.5);
            if (IsIndexed())
                tmp.SetPixelIndex(dx, dy, GetPixelIndex(ox, oy));
            else
                tmp.SetPixelColor(dx, dy, GetPixelColor(ox, oy), false);
            tmp.AlphaSet(dx, dy, AlphaGet(ox, oy));
        }
    }
    (iDst ? iDst : this)->Transfer(tmp);
    return true;
}

bool CpImage::Skew(float xgain, float ygain, long xpivot, long ypivot)
{
    if (!pDib)
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    CpImage tmp(*this, pSelection != nullptr, true, true);
    if (!tmp.IsValid())
        return false;

    long x0 = 0, x1 = w, y0 = 0, y1 = h;
    if (pSelection) {
        x0 = Clamp(info.selectionBox.left, 0, w);
        x1 = Clamp(info.selectionBox.right, 0, w);
        y0 = Clamp(info.selectionBox.bottom, 0, h);
        y1 = Clamp(info.selectionBox.top, 0, h);
    }
    for (long y = y0; y < y1; ++y) {
        info.progress = int32_t(y * 100 / h);
        if (info.escape)
            break;
        for (long x = x0; x < x1; ++x) {
            if (!SelectionIsInside(x, y))
                continue;
            const long nx = x + TruncToLong(double(float(y - ypivot) * xgain));
            const long ny = y + TruncToLong(double(float(x - xpivot) * ygain));
            if (IsIndexed())
                tmp.SetPixelIndex(x, y, GetPixelIndex(nx, ny));
            else
                tmp.SetPixelColor(x, y, GetPixelColor(nx, ny), false);
            tmp.AlphaSet(x, y, AlphaGet(nx, ny));
        }
    }
    Transfer(tmp);
    return true;
}

bool CpImage::Crop(long left, long top, long right, long bottom, CpImage* iDst)
{
    if (!pDib)
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    long startx = Clamp(left, 0, w), endx = Clamp(right, 0, w);
    long starty = h - Clamp(top, 0, h), endy = h - Clamp(bottom, 0, h);
    if (startx == endx || starty == endy)
        return false;
    if (startx > endx)
        std::swap(startx, endx);
    if (starty > endy)
        std::swap(starty, endy);

    CpImage tmp(DWORD(endx - startx), DWORD(endy - starty), GetBpp(), GetType());
    if (!tmp.IsValid())
        return false;
    tmp.SetPalette(GetPalette(), GetNumColors());
    tmp.info.transIndex = info.transIndex;
    tmp.info.transColor = info.transColor;

    if (GetBpp() == 1 || GetBpp() == 4) {
        for (long y = starty; y < endy; ++y) {
            info.progress = int32_t(y * 100 / endy);
            for (long x = startx; x < endx; ++x)
                tmp.SetPixelIndex(x - startx, y - starty, GetPixelIndex(x, y));
        }
    } else {
        const size_t bytesPerPixel = GetBpp() / 8;
        for (long y = starty; y < endy; ++y) {
            info.progress = int32_t(y * 100 / endy);
            std::memcpy(tmp.GetBits() + size_t(y - starty) * tmp.GetEffWidth(),
                        GetBits() + size_t(y) * GetEffWidth() + size_t(startx) * bytesPerPixel,
                        size_t(endx - startx) * bytesPerPixel);
        }
    }
    (iDst ? iDst : this)->Transfer(tmp);
    return true;
}

bool CpImage::Crop(const RECT& rect, CpImage* iDst)
{
    return Crop(rect.left, rect.top, rect.right, rect.bottom, iDst);
}
