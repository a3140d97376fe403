// Helpers shared by the image-library core tests.
#pragma once

#include "imagelib/CpImage.h"

#include <cstring>

// Opens the protected members that the library's own operations use.
class TestImage : public CpImage {
public:
    using CpImage::CpImage;
    using CpImage::CopyInfo;
    using CpImage::Ghost;
    using CpImage::RGBtoBGR;
    using CpImage::b3spline;
    const BITMAPINFOHEADER& Header() const { return head; }
};

inline RGBQUAD Rgb(BYTE r, BYTE g, BYTE b, BYTE a = 0) { return RGBQUAD{b, g, r, a}; }

// An 8-bit grey-ramp image whose pixel (x, y) holds (x * 16 + y) & 255.
inline void FillPattern8(CpImage& img)
{
    for (long y = 0; y < long(img.GetHeight()); ++y)
        for (long x = 0; x < long(img.GetWidth()); ++x)
            img.SetPixelIndex(x, y, BYTE((x * 16 + y) & 255));
}

// A 24-bit image whose pixel (x, y) is (r = x * 10, g = y * 10, b = x + y).
inline void FillPattern24(CpImage& img)
{
    for (long y = 0; y < long(img.GetHeight()); ++y)
        for (long x = 0; x < long(img.GetWidth()); ++x)
            img.SetPixelColor(x, y, Rgb(BYTE(x * 10), BYTE(y * 10), BYTE(x + y)));
}
