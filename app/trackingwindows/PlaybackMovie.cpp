/*
 * Turns a rendered image into the bytes of one movie frame, writing the header fields byte by byte
 * in little-endian order and then copying the pixels row by row.
 */
#include "app/trackingwindows/PlaybackMovie.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {
void Put32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(v >> (8 * k));
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
} // namespace

std::vector<uint8_t> PackDib24(const QImage& image, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // Rounds each row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    const size_t bits = stride * size_t(height);
    std::vector<uint8_t> dib(40 + bits, 0);
    uint8_t* h = dib.data();
    Put32(h, 40);
    Put32(h + 4, uint32_t(width));
    Put32(h + 8, uint32_t(height));
    Put16(h + 12, 1);
    Put16(h + 14, 24);
    Put32(h + 16, 0);                 // uncompressed
    Put32(h + 20, uint32_t(bits));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(width, rgb.width()), hh = std::min(height, rgb.height());
    for (int y = 0; y < hh; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // Rows are stored bottom-up, so with a height of 10, image row 0 goes to stored row 9.
        uint8_t* dst = h + 40 + size_t(height - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = uint8_t(qBlue(src[x]));
            dst[3 * x + 1] = uint8_t(qGreen(src[x]));
            dst[3 * x + 2] = uint8_t(qRed(src[x]));
        }
    }
    return dib;
}
