// CpImage: the alpha plane (one byte per pixel, DIB row order, rows packed)
// and the alpha bytes of palette entries.
#include "imagelib/CpImage.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

// Keeps per-pixel opacity in a plane of width x height bytes without row padding, and a second
// opacity in the rgbReserved byte of palette entries. The plane carries no size of its own, so
// each routine takes its extent from the image's current width and height. AlphaStrip burns both
// kinds, scaled by info.alphaMax, into the colours, while the two split methods turn one kind into
// an 8-bit gray picture. Routines that replace a plane or picture build the new one first and swap
// it in last.
bool CpImage::AlphaIsValid() const { return pAlpha != nullptr; }

bool CpImage::AlphaCreate()
{
    // The old plane goes first, so it is lost even when the call then returns false. The new one
    // starts at 0, which AlphaStrip treats as fully transparent.
    AlphaDelete();
    if (!pDib)
        return false;
    const size_t n = size_t(GetWidth()) * GetHeight();
    pAlpha = static_cast<BYTE*>(std::calloc(n ? n : 1, 1));
    return pAlpha != nullptr;
}

void CpImage::AlphaDelete()
{
    std::free(pAlpha);
    pAlpha = nullptr;
}

void CpImage::AlphaClear() { AlphaSet(BYTE(0)); }

void CpImage::AlphaSet(BYTE level)
{
    if (pAlpha)
        std::memset(pAlpha, level, size_t(GetWidth()) * GetHeight());
}

void CpImage::AlphaInvert()
{
    if (!pAlpha)
        return;
    const size_t n = size_t(GetWidth()) * GetHeight();
    // The complement equals 255 - level, so 200 becomes 55; info.alphaMax stays as it is.
    for (size_t i = 0; i < n; ++i)
        pAlpha[i] = BYTE(~pAlpha[i]);
}

BYTE CpImage::AlphaGet(long x, long y) const
{
    // A result of 0 can also mean no plane or a point outside, so callers that must tell these
    // apart test AlphaIsValid first.
    if (!pAlpha || !IsInside(x, y))
        return 0;
    return pAlpha[size_t(x) + size_t(y) * GetWidth()];
}

void CpImage::AlphaSet(long x, long y, BYTE level)
{
    if (pAlpha && IsInside(x, y))
        pAlpha[size_t(x) + size_t(y) * GetWidth()] = level;
}

BYTE CpImage::AlphaGetMax() const { return info.alphaMax; }
void CpImage::AlphaSetMax(BYTE nAlphaMax) { info.alphaMax = nAlphaMax; }
void CpImage::AlphaPaletteEnable(bool enable) { info.paletteAlpha = enable ? 1 : 0; }
bool CpImage::AlphaPaletteIsEnabled() const { return info.paletteAlpha != 0; }

// One nonzero rgbReserved among the biClrUsed entries is enough; a palette with all of them 0
// counts as having no alpha, not as fully transparent.
bool CpImage::AlphaPaletteIsValid() const
{
    const RGBQUAD* pal = GetPalette();
    if (!pal)
        return false;
    for (DWORD i = 0; i < head.biClrUsed; ++i) {
        if (pal[i].rgbReserved != 0)
            return true;
    }
    return false;
}

void CpImage::AlphaPaletteClear()
{
    const DWORD n = GetPalette() ? head.biClrUsed : 0;
    for (DWORD i = 0; i < n; ++i) {
        RGBQUAD c = GetPaletteColor(BYTE(i));
        c.rgbReserved = 0;
        SetPaletteColor(BYTE(i), c);
    }
}

bool CpImage::AlphaFlip()
{
    if (!pAlpha)
        return false;
    const size_t w = GetWidth(), h = GetHeight();
    BYTE* plane = static_cast<BYTE*>(std::malloc(std::max<size_t>(w * h, 1)));
    if (!plane)
        return false;
    // Reads the rows from the opposite end: with h = 3, new row 0 comes from old row 2.
    for (size_t y = 0; y < h; ++y)
        std::memcpy(plane + y * w, pAlpha + (h - 1 - y) * w, w);
    std::free(pAlpha);
    pAlpha = plane;
    return true;
}

bool CpImage::AlphaMirror()
{
    if (!pAlpha)
        return false;
    const size_t w = GetWidth(), h = GetHeight();
    BYTE* plane = static_cast<BYTE*>(std::malloc(std::max<size_t>(w * h, 1)));
    if (!plane)
        return false;
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x)
            plane[y * w + x] = pAlpha[y * w + (w - 1 - x)];
    }
    std::free(pAlpha);
    pAlpha = plane;
    return true;
}

bool CpImage::AlphaCopy(CpImage& from)
{
    if (!from.pAlpha || from.GetWidth() != GetWidth() || from.GetHeight() != GetHeight())
        return false;
    const size_t n = size_t(GetWidth()) * GetHeight();
    if (!pAlpha) {
        pAlpha = static_cast<BYTE*>(std::malloc(n ? n : 1));
        if (!pAlpha)
            return false;
    }
    std::memcpy(pAlpha, from.pAlpha, n);
    info.alphaMax = from.info.alphaMax;
    return true;
}

// Takes the pixel indexes of an 8-bit gray image as levels. Unlike AlphaCopy it leaves
// info.alphaMax unchanged.
bool CpImage::AlphaSet(CpImage& from)
{
    if (!from.IsValid() || from.GetBpp() != 8 || !from.IsGrayScale() ||
        from.GetWidth() != GetWidth() || from.GetHeight() != GetHeight())
        return false;
    const size_t w = GetWidth(), h = GetHeight();
    if (!pAlpha) {
        pAlpha = static_cast<BYTE*>(std::malloc(std::max<size_t>(w * h, 1)));
        if (!pAlpha)
            return false;
    }
    const BYTE* src = from.GetBits();
    // Copied row by row because DIB rows are padded and the plane is not: at width 5 the source
    // advances 8 bytes and the plane 5.
    for (size_t y = 0; y < h; ++y)
        std::memcpy(pAlpha + y * w, src + y * from.GetEffWidth(), w);
    return true;
}

// Blends towards info.transColor and does not consult the info.paletteAlpha flag.
void CpImage::AlphaStrip()
{
    const bool pv = AlphaPaletteIsValid();
    const bool av = AlphaIsValid();
    if (!pDib || (!pv && !av))
        return;
    const long w = long(GetWidth()), h = long(GetHeight());
    const RGBQUAD t = info.transColor;
    // Weighted mean per channel, truncated: colour 200 over 0 with a = 128 gives 25600 / 255 =
    // 100.
    auto blend = [&t](RGBQUAD c, long a) {
        c.rgbBlue = BYTE((c.rgbBlue * a + (255 - a) * t.rgbBlue) / 255);
        c.rgbGreen = BYTE((c.rgbGreen * a + (255 - a) * t.rgbGreen) / 255);
        c.rgbRed = BYTE((c.rgbRed * a + (255 - a) * t.rgbRed) / 255);
        return c;
    };
    auto opacity = [&](long x, long y) {
        // Without a plane AlphaGet would give 0 and wipe the picture, hence the test of av. Level
        // 128 with alphaMax 128 gives 64.
        return av ? long(AlphaGet(x, y)) * info.alphaMax / 255 : long(info.alphaMax);
    };

    if (GetBpp() == 24) {
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x)
                SetPixelColor(x, y, blend(GetPixelColor(x, y), opacity(x, y)), false);
        }
        AlphaDelete();
        return;
    }

    // Blended colours need not exist in the palette, so an indexed image is rebuilt with 24 bits;
    // if that fails, the image stays unchanged.
    CpImage tmp(GetWidth(), GetHeight(), 24, 0);
    if (!tmp.IsValid())
        return;
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            const RGBQUAD c = GetPixelColor(x, y);
            long a = opacity(x, y);
            // Palette and plane opacity multiply: 128 and 128 give 64.
            if (pv)
                a = long(c.rgbReserved) * a / 255;
            tmp.SetPixelColor(x, y, blend(c, a), false);
        }
    }
    Transfer(tmp);
}

bool CpImage::AlphaSplit(CpImage* dest)
{
    if (!pAlpha || !dest)
        return false;
    CpImage tmp(GetWidth(), GetHeight(), 8, 0);
    if (!tmp.IsValid())
        return false;
    const size_t w = GetWidth();
    for (size_t y = 0; y < GetHeight(); ++y)
        std::memcpy(tmp.GetBits() + y * tmp.GetEffWidth(), pAlpha + y * w, w);
    tmp.SetGrayPalette();
    // Transferred only after the plane has been read, so dest may be this image itself.
    dest->Transfer(tmp);
    return true;
}

bool CpImage::AlphaPaletteSplit(CpImage* dest)
{
    if (!AlphaPaletteIsValid() || !dest)
        return false;
    CpImage tmp(GetWidth(), GetHeight(), 8, 0);
    if (!tmp.IsValid())
        return false;
    for (long y = 0; y < long(GetHeight()); ++y) {
        for (long x = 0; x < long(GetWidth()); ++x)
            tmp.SetPixelIndex(x, y, GetPixelColor(x, y).rgbReserved);
    }
    tmp.SetGrayPalette();
    dest->Transfer(tmp);
    return true;
}
