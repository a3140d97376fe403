// Bitmaps inside metafiles: device-independent bitmaps turned into images, and the blits
// that draw them.
#include "imagelib/qt/MetafileCanvas.h"

#include <cstring>

namespace {

// Reading byte by byte works at any alignment and on any host byte order. The caller must have
// checked that the bytes exist.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Larger bitmaps than this are not drawn (a metafile picture is at most 4000 x 4000).
const uint64_t kMaxBitmapPixels = uint64_t(1) << 24;

// Entries of the colour table: the header's count, or the depth's full table.
uint32_t ColourCount(const uint8_t* info)
{
    const uint16_t bpp = Le16(info + 14);
    const uint32_t used = Le32(info + 32);
    if (bpp > 8)
        return 0;
    // A count of 0, or one above what the depth can address, means the full table: 16 entries for
    // 4 bits, 256 for 8.
    return used == 0 || used > (1u << bpp) ? 1u << bpp : used;
}

enum : uint32_t { RopBlackness = 0x00000042, RopWhiteness = 0x00FF0062, RopPatCopy = 0x00F00021 };

}  // namespace

QImage DibToImage(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize)
{
    // The 40-byte minimum covers the header fields read below, including those ColourCount reads.
    if (!info || infoSize < 40)
        return QImage();
    const uint32_t headerSize = Le32(info);
    const int32_t width = int32_t(Le32(info + 4));
    const int32_t rawHeight = int32_t(Le32(info + 8));
    const uint16_t bpp = Le16(info + 14);
    const uint32_t compression = Le32(info + 16);
    const uint32_t colours = ColourCount(info);
    if (headerSize < 40 || headerSize > infoSize || width <= 0 || rawHeight == 0 ||
        rawHeight == INT32_MIN || compression != 0)
        return QImage();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return QImage();
    // A negative height marks rows stored from the top down; otherwise the first stored row is the
    // lowest.
    const bool topDown = rawHeight < 0;
    const uint64_t height = topDown ? uint64_t(-int64_t(rawHeight)) : uint64_t(rawHeight);
    // The limit is applied before any allocation and keeps the byte counts below small enough for
    // 64-bit arithmetic.
    if (uint64_t(width) * height > kMaxBitmapPixels)
        return QImage();
    if (uint64_t(headerSize) + 4ull * colours > infoSize)
        return QImage();
    const uint8_t* table = info + headerSize;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which take 3 words or 12 bytes.
    const uint64_t rowBytes = ((uint64_t(width) * bpp + 31) / 32) * 4;
    if (!bits || rowBytes * height > bitsSize)
        return QImage();

    QImage image(width, int(height), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + (topDown ? y : height - 1 - y) * rowBytes;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (int32_t x = 0; x < width; ++x) {
            if (bpp <= 8) {
                // The leftmost pixel sits in the highest bits. At 4 bits x = 0 shifts by 4 and x =
                // 1 by 0; at 1 bit x = 3 shifts by 4.
                const unsigned shift = 8 - bpp - (unsigned(x) * bpp) % 8;
                const unsigned index = (row[size_t(x) * bpp / 8] >> shift) & ((1u << bpp) - 1);
                // An index beyond a shortened table falls back to entry 0, which keeps the read
                // inside the range checked above. Entries are stored blue, green, red, spare.
                const uint8_t* c = table + 4 * (index < colours ? index : 0);
                out[x] = qRgb(c[2], c[1], c[0]);
            } else {
                const uint8_t* c = row + size_t(x) * (bpp / 8);
                out[x] = qRgb(c[2], c[1], c[0]);
            }
        }
    }
    return image;
}

QImage PackedDibToImage(const uint8_t* dib, size_t size)
{
    if (!dib || size < 40)
        return QImage();
    // The rows follow the header and colour table directly: 40 bytes plus 16 entries of 4 put them
    // at 104.
    const uint64_t bitsAt = uint64_t(Le32(dib)) + 4ull * ColourCount(dib);
    // This must come before the call below, where size - bitsAt would otherwise wrap.
    if (bitsAt > size)
        return QImage();
    return DibToImage(dib, size_t(bitsAt), dib + bitsAt, size_t(size - bitsAt));
}

void MetafileCanvas::StretchBitmap(const QRectF& dest, const QImage& image, const QRectF& source,
                                   uint32_t rop)
{
    // While a path is being collected, blits draw nothing and add nothing to it.
    if (inPath)
        return;
    ApplyTransform();
    // A null image stands for a blit without a source. The three operations that need none fill
    // the rectangle; others draw nothing.
    if (image.isNull()) {
        QBrush fill;
        if (rop == RopPatCopy)
            fill = s.brush;
        else if (rop == RopBlackness)
            fill = QBrush(Qt::black);
        else if (rop == RopWhiteness)
            fill = QBrush(Qt::white);
        else
            return;
        painter.fillRect(dest.normalized(), fill);
        return;
    }
    // A source rectangle with no positive size selects the whole image; otherwise it is cut to the
    // part that exists.
    const QRectF src = source.isValid() ? source.intersected(QRectF(image.rect())) : QRectF(image.rect());
    if (src.isEmpty())
        return;
    painter.drawImage(dest.normalized(), image, src);
}
