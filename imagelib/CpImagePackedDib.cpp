// Conversions between an image and the window system's plain forms: packed DIBs (header,
// colour table, pixels) and 32-bit pixel buffers. The conversions to and from Qt images,
// icons and resources are in imagelib/qt.
#include "imagelib/CpImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Dots per inch of a header's pixels per metre; 0 means the default 96.
long DpiOf(int32_t ppm) { return ppm ? long(std::floor(double(ppm) * 254.0 / 10000.0 + 0.5)) : 96; }

uint32_t Le32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

} // namespace

std::vector<BYTE> CpImage::CopyToHandle() const
{
    if (!pDib)
        return std::vector<BYTE>();
    const BYTE* block = static_cast<const BYTE*>(pDib);
    return std::vector<BYTE>(block, block + GetSize());
}

bool CpImage::CreateFromHANDLE(const BYTE* packedDib, size_t size)
{
    Destroy();
    if (!packedDib || size < 40)
        return false;
    BITMAPINFOHEADER bmi;
    std::memcpy(&bmi, packedDib, 40);
    const uint64_t headerSize = bmi.biSize;
    const unsigned bpp = bmi.biBitCount;
    if (headerSize < 40 || headerSize > size || bmi.biWidth < 0 || bmi.biHeight <= 0)
        return false;
    const uint64_t width = uint64_t(bmi.biWidth), height = uint64_t(bmi.biHeight);
    const uint64_t srcRow = ((width * bpp + 31) / 32) * 4;

    if (bmi.biCompression == BI_RGB && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24)) {
        const uint64_t maxColors = bpp == 24 ? 0 : (uint64_t(1) << bpp);
        const uint64_t colors = bmi.biClrUsed ? bmi.biClrUsed : maxColors;
        if (colors > std::max<uint64_t>(maxColors, 256))
            return false;
        const uint64_t pixels = headerSize + 4 * colors;
        if (pixels + srcRow * height > size)
            return false;
        if (!Create(DWORD(width), DWORD(height), bpp, 0))
            return false;
        if (bpp < 24)
            SetPalette(reinterpret_cast<const RGBQUAD*>(packedDib + headerSize), DWORD(std::min(colors, maxColors)));
        std::memcpy(GetBits(), packedDib + pixels, size_t(srcRow * height));
    } else if ((bmi.biCompression == BI_RGB || bmi.biCompression == BI_BITFIELDS) && (bpp == 16 || bpp == 32)) {
        // 16 bits default to 5-5-5; 32 bits without masks (0) to blue, green, red bytes.
        DWORD red = bpp == 16 ? 0x7C00 : 0, green = bpp == 16 ? 0x03E0 : 0, blue = bpp == 16 ? 0x001F : 0;
        uint64_t pixels = headerSize + 4 * uint64_t(bmi.biClrUsed);
        if (bmi.biCompression == BI_BITFIELDS) {
            // Headers of 52 bytes and more carry the masks themselves; a 40-byte header is
            // followed by them.
            const uint64_t masks = headerSize >= 52 ? 40 : headerSize;
            if (masks + 12 > size)
                return false;
            red = Le32(packedDib + masks);
            green = Le32(packedDib + masks + 4);
            blue = Le32(packedDib + masks + 8);
            if (headerSize < 52)
                pixels = headerSize + 12;
        }
        if (pixels + srcRow * height > size)
            return false;
        if (!Create(DWORD(width), DWORD(height), 24, 0))
            return false;
        Bitfield2RGB(const_cast<BYTE*>(packedDib + pixels), red, green, blue, BYTE(bpp));
    } else {
        return false; // run-length and other compressions are not imported
    }
    SetXDPI(DpiOf(bmi.biXPelsPerMeter));
    SetYDPI(DpiOf(bmi.biYPelsPerMeter));
    std::memcpy(pDib, &head, sizeof(head));
    return true;
}

bool CpImage::CreateFromARGB(DWORD dwWidth, DWORD dwHeight, BYTE* pArgb)
{
    if (!pArgb || !Create(dwWidth, dwHeight, 24, 0))
        return false;
    if (!AlphaIsValid())
        AlphaCreate();
    const long w = long(dwWidth), h = long(dwHeight);
    for (long r = 0; r < h; r++) {
        const BYTE* src = pArgb + size_t(r) * size_t(w) * 4;
        const long y = h - 1 - r;
        BYTE* dst = GetBits() + size_t(y) * GetEffWidth();
        for (long x = 0; x < w; x++) {
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
            AlphaSet(x, y, src[4 * x + 3]);
        }
    }
    return true;
}
