// CpImage: colour depth changes (DecreaseBpp, IncreaseBpp, Dither) and colour
// operations (GrayScale, Negative, SwapIndex, BlendPalette, Clear).
#include "imagelib/CpImage.h"

#include <algorithm>
#include <cstring>

namespace {

// The weights add up to 1024, so the shift by 10 divides by their sum and the result stays in 0 to
// 255: white gives 255 * 1024 >> 10 = 255, and pure red gives 255 * 306 >> 10 = 76.
inline BYTE Grey(const RGBQUAD& c)
{
    return BYTE((c.rgbBlue * 117 + c.rgbGreen * 601 + c.rgbRed * 306) >> 10);
}

inline BYTE ClampByte(long v) { return BYTE(std::max(0L, std::min(255L, v))); }

// Thresholds for the ordered method of Dither. Each value from 0 to 15 occurs once, so a level t
// lights exactly t of the 16 cells.
const BYTE DitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

} // namespace

// Builds a shallower copy pixel by pixel and takes it over at the end. The target depth must be a
// palette depth no deeper than the present one; an equal depth succeeds without any work, and then
// ppal is not applied. With error diffusion the source's own pixels are altered on the way, which
// is acceptable only because the copy replaces them.
bool CpImage::DecreaseBpp(DWORD nbit, bool errordiffusion, RGBQUAD* ppal)
{
    if (!pDib)
        return false;
    const DWORD bpp = NormalisedBpp(nbit);
    if (bpp == 24 || GetBpp() < bpp)
        return false;
    if (GetBpp() == bpp)
        return true;

    const long w = long(GetWidth()), h = long(GetHeight());
    CpImage tmp(info.formatId);
    tmp.CopyInfo(*this);
    if (!tmp.Create(DWORD(w), DWORD(h), bpp, info.formatId))
        return false;
    tmp.SelectionCopy(*this);
    tmp.AlphaCopy(*this);

    if (bpp == 1) {
        if (ppal) {
            tmp.SetPalette(ppal, 16);
        } else {
            tmp.SetPaletteColor(0, 0, 0, 0, 0);
            tmp.SetPaletteColor(1, 255, 255, 255, 0);
        }
    } else if (ppal) {
        tmp.SetPalette(ppal, bpp == 4 ? 16 : 256);
    } else {
        tmp.SetStdPalette();
    }

    // Error shares pushed into the source's pixels not yet visited:
    // sixteenths 7 (right), 2, 4 and 1 (next row, left to right).
    auto push = [this](long x, long y, long er, long eg, long eb, long k) {
        // Shares that would fall outside the picture are dropped, so the border pixels need no
        // special case.
        if (!IsInside(x, y))
            return;
        RGBQUAD n = GetPixelColor(x, y);
        // The division rounds towards zero and the sum is clamped, so a channel cannot wrap. A red
        // of 100 shown as 128 has an error of -28, and its right neighbour gets -28 * 7 / 16 =
        // -12.
        n.rgbRed = ClampByte(n.rgbRed + er * k / 16);
        n.rgbGreen = ClampByte(n.rgbGreen + eg * k / 16);
        n.rgbBlue = ClampByte(n.rgbBlue + eb * k / 16);
        SetPixelColor(x, y, n, false);
    };

    for (long y = 0; y < h; ++y) {
        // A set escape flag ends the loop but not the conversion: the rows done so far are still
        // transferred and the result is true.
        if (info.escape)
            break;
        info.progress = int32_t(y * 100 / h);
        for (long x = 0; x < w; ++x) {
            const RGBQUAD c = GetPixelColor(x, y);
            tmp.SetPixelColor(x, y, c, false);
            if (!errordiffusion)
                continue;
            // The colour really stored is read back through the pixel's index, because the error
            // is the distance between the wanted colour and the palette entry that stands in for
            // it.
            const RGBQUAD ce = tmp.GetPaletteColor(tmp.GetPixelIndex(x, y));
            const long er = long(c.rgbRed) - ce.rgbRed;
            const long eg = long(c.rgbGreen) - ce.rgbGreen;
            const long eb = long(c.rgbBlue) - ce.rgbBlue;
            // Shares go only to pixels that come later in this scan. Reversing either loop would
            // push errors into pixels already written to the copy, where they are lost.
            push(x + 1, y, er, eg, eb, 7);
            push(x - 1, y + 1, er, eg, eb, 2);
            push(x, y + 1, er, eg, eb, 4);
            push(x + 1, y + 1, er, eg, eb, 1);
        }
    }
    Transfer(tmp);
    return true;
}

// Accepts 4, 8 and 24 as target depths. Going to a palette depth copies indices, going to 24 bits
// resolves each index to its colour.
bool CpImage::IncreaseBpp(DWORD nbit)
{
    if (!pDib || (nbit != 4 && nbit != 8 && nbit != 24))
        return false;
    if (GetBpp() == nbit)
        return true;
    if (GetBpp() > nbit)
        return false;

    const long w = long(GetWidth()), h = long(GetHeight());
    CpImage tmp(info.formatId);
    tmp.CopyInfo(*this);
    if (!tmp.Create(DWORD(w), DWORD(h), nbit, info.formatId))
        return false;
    tmp.SelectionCopy(*this);
    tmp.AlphaCopy(*this);

    if (nbit == 24) {
        // A 24-bit image has no palette to hold alpha values, so they need a plane of their own.
        // An existing plane has already been copied above and is kept.
        if (AlphaPaletteIsValid() && !pAlpha)
            tmp.AlphaCreate();
        for (long y = 0; y < h && !info.escape; ++y)
            for (long x = 0; x < w; ++x)
                tmp.SetPixelColor(x, y, GetPixelColor(x, y), true);
    } else {
        // The old palette goes to the start of the new one, so every index keeps its colour and
        // can be copied without a colour search.
        tmp.SetPalette(GetPalette(), GetNumColors());
        for (long y = 0; y < h && !info.escape; ++y)
            for (long x = 0; x < w; ++x)
                tmp.SetPixelIndex(x, y, GetPixelIndex(x, y));
    }
    Transfer(tmp);
    return true;
}

// Reduces the image to black and white, by a threshold matrix for method 1 and by error diffusion
// for any other value. An image that already has 1 bit is left as it is.
bool CpImage::Dither(long method)
{
    if (!pDib)
        return false;
    if (GetBpp() == 1)
        return true;
    // After this a pixel's index is its grey level, which both methods below rely on. It changes
    // the image itself, so the image stays grey if the 1-bit copy cannot be made.
    GrayScale();

    const long w = long(GetWidth()), h = long(GetHeight());
    CpImage tmp(DWORD(w), DWORD(h), 1, info.formatId);
    if (!tmp.IsValid())
        return false;
    tmp.SelectionCopy(*this);
    tmp.AlphaCopy(*this);

    for (long y = 0; y < h; ++y) {
        if (info.escape)
            break;
        info.progress = int32_t(y * 100 / h);
        for (long x = 0; x < w; ++x) {
            const long g = GetPixelIndex(x, y);
            if (method == 1) {
                // Scales grey to 0..16. Level 128 gives v = 8, so t = 8 and q = 0, and the eight
                // cells with thresholds below 8 turn white. Level 255 gives v = 16, so t = 0 and q
                // = 1: no threshold lies below 0, and the index stays at 1.
                const long v = g * 16 / 255;
                const long t = v % 16, q = v / 16;
                tmp.SetPixelIndex(x, y, BYTE(DitherMatrix[y % 4][x % 4] < t ? q + 1 : q));
                continue;
            }
            long e = 0;
            if (g > 128) {
                tmp.SetPixelIndex(x, y, 1);
                // The error is negative after rounding up to white. For g = 200 it is -55, and the
                // four neighbours get -24, -10, -17 and -3; the last unit is lost in the integer
                // divisions.
                e = g - 255;
            } else {
                tmp.SetPixelIndex(x, y, 0);
                e = g;
            }
            // Sixteenths 7 (right), 3, 5 and 1 (next row, left to right).
            const long nx[4] = {x + 1, x - 1, x, x + 1};
            const long ny[4] = {y, y + 1, y + 1, y + 1};
            const long k[4] = {7, 3, 5, 1};
            for (int i = 0; i < 4; ++i) {
                if (IsInside(nx[i], ny[i]))
                    SetPixelIndex(nx[i], ny[i], ClampByte(GetPixelIndex(nx[i], ny[i]) + e * k[i] / 16));
            }
        }
    }
    tmp.SetPaletteColor(0, 0, 0, 0, 0);
    tmp.SetPaletteColor(1, 255, 255, 255, 0);
    Transfer(tmp);
    return true;
}

// Turns the image into 8-bit grey whose index equals the grey level. Palette images are converted
// through a lookup table, 24-bit images pixel by pixel.
bool CpImage::GrayScale()
{
    if (!pDib)
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    RGBQUAD* pal = GetPalette();
    if (pal) {
        const DWORD n = GetNumColors();
        for (DWORD i = 0; i < n; ++i)
            pal[i].rgbBlue = Grey(pal[i]);
        // The palette has just been changed in place: the blue field of each entry now holds its
        // grey level and serves as the lookup table below, so a remembered nearest colour no
        // longer holds.
        info.nearestValid = 0;
        // Indices become grey levels, so the transparent index must be translated by the same
        // table or it would point at another colour.
        if (info.transIndex >= 0 && DWORD(info.transIndex) < n)
            info.transIndex = pal[info.transIndex].rgbBlue;
        if (GetBpp() == 8) {
            BYTE* bits = GetBits();
            // Every byte is one index, so the pixel block can be mapped in place. If entry 3 was
            // pure red, each 3 becomes 76. The grey palette may be set only afterwards, since it
            // overwrites the table.
            for (DWORD i = 0; i < head.biSizeImage; ++i)
                bits[i] = pal[bits[i]].rgbBlue;
            SetGrayPalette();
            return true;
        }
        // Fewer than 8 bits cannot hold a grey level as an index, so these images need a new pixel
        // block.
        CpImage tmp(DWORD(w), DWORD(h), 8, info.formatId);
        if (!tmp.IsValid())
            return false;
        tmp.SetGrayPalette();
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                tmp.SetPixelIndex(x, y, pal[GetPixelIndex(x, y)].rgbBlue);
        Transfer(tmp);
        return true;
    }

    CpImage tmp(DWORD(w), DWORD(h), 8, info.formatId);
    if (!tmp.IsValid())
        return false;
    tmp.SetGrayPalette();
    tmp.AlphaCopy(*this);
    for (long y = 0; y < h; ++y) {
        // Row starts come from the row width in bytes, which includes padding; advancing one
        // pointer through the whole block would drift. The bytes of a pixel lie in the order blue,
        // green, red.
        const BYTE* src = GetBits() + size_t(y) * GetEffWidth();
        BYTE* dst = tmp.GetBits() + size_t(y) * tmp.GetEffWidth();
        for (long x = 0; x < w; ++x, src += 3)
            dst[x] = BYTE((src[0] * 117 + src[1] * 601 + src[2] * 306) >> 10);
    }
    Transfer(tmp);
    return true;
}

bool CpImage::Negative()
{
    if (!pDib)
        return false;
    const long w = long(GetWidth()), h = long(GetHeight());
    const RECT& box = info.selectionBox;
    // The selection box is cut to the image. Rows count upwards from the bottom, so bottom is the
    // lower bound and top the upper one; right and top are exclusive.
    const long x0 = std::max<long>(0, box.left), x1 = std::min<long>(w, box.right);
    const long y0 = std::max<long>(0, box.bottom), y1 = std::min<long>(h, box.top);

    if (GetBpp() == 24) {
        if (pSelection) {
            for (long y = y0; y < y1; ++y)
                for (long x = x0; x < x1; ++x) {
                    if (!SelectionIsInside(x, y))
                        continue;
                    RGBQUAD c = GetPixelColor(x, y);
                    c.rgbBlue = BYTE(255 - c.rgbBlue);
                    c.rgbGreen = BYTE(255 - c.rgbGreen);
                    c.rgbRed = BYTE(255 - c.rgbRed);
                    SetPixelColor(x, y, c, false);
                }
        } else {
            BYTE* bits = GetBits();
            for (DWORD i = 0; i < head.biSizeImage; ++i)
                bits[i] = BYTE(~bits[i]);
        }
        info.transColor.rgbBlue = BYTE(255 - info.transColor.rgbBlue);
        info.transColor.rgbGreen = BYTE(255 - info.transColor.rgbGreen);
        info.transColor.rgbRed = BYTE(255 - info.transColor.rgbRed);
        return true;
    }

    RGBQUAD* pal = GetPalette();
    if (!pal)
        return true;
    // A colour palette is inverted instead of the pixels. Its entries are shared by the whole
    // image, so a selection has no effect on this path.
    if (!IsGrayScale()) {
        for (DWORD i = 0; i < GetNumColors(); ++i) {
            pal[i].rgbBlue = BYTE(255 - pal[i].rgbBlue);
            pal[i].rgbGreen = BYTE(255 - pal[i].rgbGreen);
            pal[i].rgbRed = BYTE(255 - pal[i].rgbRed);
        }
        info.nearestValid = 0;
        return true;
    }
    // A grey image keeps its palette and has its indices mirrored, so index and grey level still
    // agree and a selection can be honoured.
    if (pSelection) {
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x)
                if (SelectionIsInside(x, y))
                    SetPixelIndex(x, y, BYTE(255 - GetPixelIndex(x, y)));
    } else {
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                SetPixelIndex(x, y, BYTE(255 - GetPixelIndex(x, y)));
    }
    return true;
}

// Exchanges two palette entries and the pixels that use them, so the picture looks the same while
// the two colours trade index numbers. Equal or out-of-range indices change nothing.
void CpImage::SwapIndex(BYTE idx1, BYTE idx2)
{
    if (!GetPalette() || idx1 >= GetNumColors() || idx2 >= GetNumColors() || idx1 == idx2)
        return;
    const RGBQUAD c1 = GetPaletteColor(idx1), c2 = GetPaletteColor(idx2);
    SetPaletteColor(idx1, c2);
    SetPaletteColor(idx2, c1);
    const long w = long(GetWidth()), h = long(GetHeight());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const BYTE i = GetPixelIndex(x, y);
            if (i == idx1)
                SetPixelIndex(x, y, idx2);
            else if (i == idx2)
                SetPixelIndex(x, y, idx1);
        }
}

// Mixes each palette entry with cr, where perc is the share of cr: 0 keeps the palette and 100
// replaces every entry. Blue 200 mixed with blue 100 at 25 gives (200 * 75 + 100 * 25) / 100 =
// 175. Images without a palette are unchanged.
void CpImage::BlendPalette(COLORREF cr, long perc)
{
    RGBQUAD* pal = GetPalette();
    if (!pal)
        return;
    // Shares outside 0..100 would make one weight negative and let the result leave the byte
    // range.
    const long p = std::max(0L, std::min(100L, perc));
    const long b = (cr >> 16) & 255, g = (cr >> 8) & 255, r = cr & 255;
    for (DWORD i = 0; i < GetNumColors(); ++i) {
        pal[i].rgbBlue = BYTE((pal[i].rgbBlue * (100 - p) + b * p) / 100);
        pal[i].rgbGreen = BYTE((pal[i].rgbGreen * (100 - p) + g * p) / 100);
        pal[i].rgbRed = BYTE((pal[i].rgbRed * (100 - p) + r * p) / 100);
    }
    info.nearestValid = 0;
}

// bval fills raw bytes, not pixels: it is an index at 8 bits and an equal value for all three
// channels at 24 bits, while at 4 bits it covers two pixels, so index 1 needs 0x11.
void CpImage::Clear(BYTE bval)
{
    if (pDib)
        std::memset(GetBits(), bval, head.biSizeImage);
}
