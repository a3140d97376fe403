// Device context: device-independent bitmaps and transfers between contexts.
#include "platform/DeviceContextImpl.h"

#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Maps a ternary raster code to the painter mode with the same effect. Codes without a case,
// SRCCOPY among them, become a plain copy. BLACKNESS, WHITENESS and DSTINVERT need no source, so
// StretchBlt deals with them before it asks here.
QPainter::CompositionMode BlitMode(uint32_t rop)
{
    switch (rop) {
    case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
    case SRCAND: return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
    case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
    default: return QPainter::CompositionMode_Source;
    }
}

// Copies the bytes out instead of casting the pointer, because a header field may lie at an
// address not aligned for its type. The value is taken in the byte order of the host.
int32_t ReadI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Converts the rows present in bits into a top-down 32-bit image of the whole DIB; rows
// outside [startScan, startScan + numScans) stay transparent. Null image when refused.
QImage DibToImage(const void* bitmapInfo, const void* bits, int startScan, int numScans)
{
    if (!bitmapInfo || !bits)
        return QImage();
    const uint8_t* h = static_cast<const uint8_t*>(bitmapInfo);
    int32_t headerSize = ReadI32(h);
    int32_t w = ReadI32(h + 4);
    int32_t hh = ReadI32(h + 8);
    int bpp = ReadU16(h + 14);
    int32_t compression = ReadI32(h + 16);
    int32_t clrUsed = ReadI32(h + 32);
    bool topDown = hh < 0;
    // Widened to 64 bits before the sign is dropped, since the lowest 32-bit value has no positive
    // counterpart. The size check below then refuses it.
    int64_t height = std::llabs(int64_t(hh));
    if (headerSize < 40 || w <= 0 || height <= 0 || w > 65535 || height > 65535)
        return QImage();
    if (compression != 0 && !(compression == 3 && (bpp == 32 || bpp == 16)))
        return QImage();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return QImage();
    // The number of palette entries that may be read. A clrUsed of zero or beyond the depth's
    // maximum means the full table: 8 bits with clrUsed 0 gives 256, with clrUsed 16 gives 16.
    // Depths above 8 bits have no palette here.
    int colours = bpp <= 8 ? (clrUsed > 0 && clrUsed <= (1 << bpp) ? clrUsed : (1 << bpp)) : 0;
    const uint8_t* palette = h + headerSize;
    // Rows are padded to whole 32-bit words. Five pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes for 15 bytes of colour.
    int64_t stride = ((int64_t(w) * bpp + 31) / 32) * 4;
    QImage img(w, int(height), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const uint8_t* src = static_cast<const uint8_t*>(bits);
    int first = std::max(0, startScan);
    // Summed in 64 bits because StretchDIBits passes the largest int as numScans to mean every
    // row; the height then sets the limit.
    int last = std::min<int64_t>(height, int64_t(startScan) + numScans);
    for (int dibRow = first; dibRow < last; ++dibRow) {
        // The first row in bits is row startScan, not row 0, hence the subtraction. With startScan
        // 10, row 12 is read two strides in.
        const uint8_t* row = src + int64_t(dibRow - startScan) * stride;
        int y = topDown ? dibRow : int(height - 1 - dibRow);
        QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int index = 0;
            switch (bpp) {
            case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
            case 8: index = row[x]; break;
            // Pixels are stored blue, green, red. The continue goes on with the x loop, past the
            // palette lookup below.
            case 24: out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); continue;
            case 32: out[x] = qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]); continue;
            }
            // An index beyond the palette turns black instead of reading past the table.
            if (index < colours) {
                const uint8_t* q = palette + 4 * index;
                out[x] = qRgb(q[2], q[1], q[0]);
            } else {
                out[x] = qRgb(0, 0, 0);
            }
        }
    }
    return img;
}

} // namespace

// Draws a w by h part of the bitmap without scaling. The bits may hold just a band of rows, so a
// large picture can be sent in several calls with different startScan values. Returns numScans as
// given, or 0 when nothing was drawn.
int pl::Dc::SetDIBitsToDevice(int x, int y, int w, int h, int srcX, int srcY, int startScan,
                                     int numScans, const void* bits, const void* bitmapInfo)
{
    if (!d->painter || w <= 0 || h <= 0)
        return 0;
    QImage img = DibToImage(bitmapInfo, bits, startScan, numScans);
    if (img.isNull())
        return 0;
    // srcY counts from the bottom of the bitmap.
    QRect src(srcX, img.height() - srcY - h, w, h);
    // Blending, not copying, matters here: rows missing from this band are transparent in the
    // image and must leave the target as it was.
    d->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    d->painter->drawImage(QPoint(x, y), img, src);
    return numScans;
}

int pl::Dc::StretchDIBits(int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                                 const void* bits, const void* bitmapInfo, uint32_t rop)
{
    if (!d->painter || w == 0 || h == 0 || srcW <= 0 || srcH <= 0)
        return 0;
    QImage img = DibToImage(bitmapInfo, bits, 0, 0x7FFFFFFF);
    if (img.isNull())
        return 0;
    QImage part = img.copy(QRect(srcX, img.height() - srcY - srcH, srcW, srcH));
    if (w < 0 || h < 0)
        part = part.mirrored(w < 0, h < 0);
    // A negative extent mirrors the picture and runs back from x or y: x 100 with w -40 covers 60
    // up to 100. The target must have a positive size, as the mirroring was already done on the
    // pixels.
    QRect target(w < 0 ? x + w : x, h < 0 ? y + h : y, std::abs(w), std::abs(h));
    d->painter->setCompositionMode(BlitMode(rop));
    // RGB32 makes each pixel opaque, so parts of the source rectangle outside the bitmap come out
    // black and not transparent.
    d->painter->drawImage(target, part.convertToFormat(QImage::Format_RGB32));
    d->Restore();
    return srcH;
}

bool pl::Dc::BitBlt(int x, int y, int w, int h, pl::Dc& src, int srcX, int srcY, uint32_t rop)
{
    return StretchBlt(x, y, w, h, src, srcX, srcY, w, h, rop);
}

bool pl::Dc::StretchBlt(int x, int y, int w, int h, pl::Dc& src, int srcX, int srcY, int srcW,
                               int srcH, uint32_t rop)
{
    if (!d->painter || w <= 0 || h <= 0)
        return false;
    if (rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT) {
        if (rop == DSTINVERT)
            d->painter->setCompositionMode(QPainter::RasterOp_NotDestination);
        // The black and white fills set no mode of their own and count on the source-over that
        // earlier operations put back with Restore. Under DSTINVERT the colour plays no part.
        d->painter->fillRect(QRect(x, y, w, h), rop == BLACKNESS ? Qt::black : Qt::white);
        d->Restore();
        return true;
    }
    if (!src.d->image || srcW <= 0 || srcH <= 0)
        return false;
    // Flush what the source painter has drawn so far: it paints straight into the image.
    QRect from(srcX + src.d->origin.x, srcY + src.d->origin.y, srcW, srcH);
    // The pixels are copied out before drawing starts, so a transfer within one context reads the
    // old contents even where the rectangles overlap.
    QImage part = src.d->image->copy(from).convertToFormat(QImage::Format_RGB32);
    d->painter->setCompositionMode(BlitMode(rop));
    d->painter->drawImage(QRect(x, y, w, h), part);
    d->Restore();
    return true;
}

// Makes an offscreen context that owns both its image and its painter. Returns null for an empty
// size or when the image cannot be allocated.
std::unique_ptr<pl::Dc> pl::Dc::CreateLayer(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    std::unique_ptr<Dc> layer(new Dc(nullptr, 0, 0));
    layer->d->ownImage.reset(new QImage(width, height, QImage::Format_ARGB32_Premultiplied));
    if (layer->d->ownImage->isNull())
        return nullptr;
    layer->d->ownImage->fill(Qt::transparent);
    layer->d->image = layer->d->ownImage.get();
    // The size must be set before Begin, which takes the device bounds and the first clip from it;
    // at 0 by 0 everything would be clipped away.
    layer->d->width = width;
    layer->d->height = height;
    layer->d->ownPainter.reset(new QPainter(layer->d->image));
    layer->d->Begin(layer->d->ownPainter.get(), nullptr);
    return layer;
}

// Blends the layer over the target, so pixels never drawn in the layer leave the target visible.
bool pl::Dc::DrawLayer(int x, int y, pl::Dc& layer)
{
    if (!d->painter || !layer.d->image)
        return false;
    d->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    d->painter->drawImage(QPoint(x, y), *layer.d->image);
    return true;
}

// Replaces the target's pixels with the layer's, transparent ones included, where DrawLayer would
// blend them.
bool pl::Dc::CopyLayer(int x, int y, pl::Dc& layer)
{
    if (!d->painter || !layer.d->image)
        return false;
    d->painter->setCompositionMode(QPainter::CompositionMode_Source);
    d->painter->drawImage(QPoint(x, y), *layer.d->image);
    d->Restore();
    return true;
}

// Tells whether a layer's pixels would land one to one on the device. That takes the plain pen
// mode, a pixel ratio of 1 and at most a shift by whole pixels; a shift of 10.5 gives false, since
// it would need resampling.
bool pl::Dc::LayersExact() const
{
    if (!d->painter || d->rop2 != R2_COPYPEN)
        return false;
    const QPaintDevice* device = d->painter->device();
    if (!device || device->devicePixelRatioF() != 1.0)
        return false;
    const QTransform t = d->painter->deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}
