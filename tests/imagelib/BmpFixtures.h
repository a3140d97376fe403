// Byte-level builders of BMP files for the codec and dispatch tests.
#pragma once

#include "imagelib/CpImage.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bmpfix {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

struct Info
{
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bpp = 8;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xppm = 3780, yppm = 3780;
    uint32_t clrUsed = 0;
};

// A 40-byte information header.
inline Bytes InfoHeader(const Info& i)
{
    Bytes b;
    Put32(b, 40);
    Put32(b, uint32_t(i.width));
    Put32(b, uint32_t(i.height));
    Put16(b, 1);
    Put16(b, i.bpp);
    Put32(b, i.compression);
    Put32(b, i.sizeImage);
    Put32(b, uint32_t(i.xppm));
    Put32(b, uint32_t(i.yppm));
    Put32(b, i.clrUsed);
    Put32(b, 0);
    return b;
}

// File header + information header (+ palette, masks ...) + pixel data, with the pixel
// offset pointing just behind `beforePixels`.
inline Bytes File(const Bytes& infoAndPalette, const Bytes& pixels)
{
    Bytes b;
    Put16(b, 0x4D42);
    Put32(b, uint32_t(14 + infoAndPalette.size() + pixels.size()));
    Put32(b, 0);
    Put32(b, uint32_t(14 + infoAndPalette.size()));
    b.insert(b.end(), infoAndPalette.begin(), infoAndPalette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A palette of n entries where entry i is (blue, green, red) = (i, 2i, 3i) (mod 256).
inline Bytes RampPalette(int n, int bytesPerEntry = 4)
{
    Bytes b;
    for (int i = 0; i < n; i++) {
        b.push_back(uint8_t(i));
        b.push_back(uint8_t(2 * i));
        b.push_back(uint8_t(3 * i));
        if (bytesPerEntry == 4)
            b.push_back(0);
    }
    return b;
}

// Same size and the same red, green and blue at every pixel.
inline bool SameColours(const CpImage& a, const CpImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (long y = 0; y < long(a.GetHeight()); y++)
        for (long x = 0; x < long(a.GetWidth()); x++) {
            const RGBQUAD p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
            if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue)
                return false;
        }
    return true;
}

} // namespace bmpfix
