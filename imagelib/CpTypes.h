// Plain types shared by the image library, its codecs and its callers.
// Fixed-width stand-ins for the window system's colour, header and geometry
// records; every layout that a file depends on is checked below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
// Colour value 0x00BBGGRR: red in the low byte.
using COLORREF = uint32_t;

inline constexpr COLORREF CpRGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

// Palette entry and 24/32-bit colour: blue, green, red, reserved (alpha).
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");

inline bool operator==(const RGBQUAD& a, const RGBQUAD& b)
{
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed &&
           a.rgbReserved == b.rgbReserved;
}
inline bool operator!=(const RGBQUAD& a, const RGBQUAD& b) { return !(a == b); }

// Three-byte palette triple: red, green, blue.
struct rgb_color {
    BYTE r;
    BYTE g;
    BYTE b;
};
static_assert(sizeof(rgb_color) == 3, "rgb_color is 3 bytes");

// The 40-byte bitmap information header that starts every DIB block.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

// A DIB block seen as header + colour table.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO is 44 bytes");

// Compression values of BITMAPINFOHEADER::biCompression.
enum : DWORD { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(RECT) == 16, "RECT is 16 bytes");

struct POINT {
    LONG x;
    LONG y;
};
static_assert(sizeof(POINT) == 8, "POINT is 8 bytes");

// A region as a list of rectangles (right and bottom exclusive), in the
// coordinates of whoever filled it. The platform layer turns it into its own
// region type.
struct CpRegion {
    std::vector<RECT> rects;
};

// Image format ids of the format dispatch.
enum ImageFormatId : DWORD {
    CPIMAGE_FORMAT_UNKNOWN = 0, // decode: try every decoder; encode: none
    CPIMAGE_FORMAT_BMP = 1,
    CPIMAGE_FORMAT_GIF = 2,
    CPIMAGE_FORMAT_JPG = 3,
    CPIMAGE_FORMAT_PNG = 4,
    CPIMAGE_FORMAT_ICO = 5,
    CPIMAGE_FORMAT_TIF = 6,
    CPIMAGE_FORMAT_TGA = 7,
    CPIMAGE_FORMAT_PCX = 8,
    CPIMAGE_FORMAT_WBMP = 9,
    CPIMAGE_FORMAT_WMF = 10,
    CPIMAGE_FORMAT_JP2 = 11,
    CPIMAGE_FORMAT_JPC = 12,
    CPIMAGE_FORMAT_PGX = 13,
    CPIMAGE_FORMAT_PNM = 14,
    CPIMAGE_FORMAT_RAS = 15,
    CPIMAGE_MAX_FORMATS = 16
};
