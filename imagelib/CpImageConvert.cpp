// Conversions between an image and the window system's forms: window bitmaps (Qt images),
// packed DIBs, icons, 32-bit pixel buffers and resources.
#include "imagelib/CpImage.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Dots per inch of a header's pixels per metre; 0 means the default 96.
long DpiOf(int32_t ppm) { return ppm ? long(std::floor(double(ppm) * 254.0 / 10000.0 + 0.5)) : 96; }

// Reads byte by byte, so p needs no alignment and the host's byte order does not matter. The casts
// before the shifts keep a high top byte out of the sign bit of an int.
uint32_t Le32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

} // namespace

// Takes over a Qt image: monochrome as 1 bit, indexed as 8 bits, everything else as 24 bits
// without its alpha. The old image is gone even when the input is null.
void CpImage::CreateFromHBITMAP(const QImage* hbitmap)
{
    Destroy();
    if (!hbitmap || hbitmap->isNull())
        return;
    const QImage& src = *hbitmap;
    DWORD depth = 24;
    if (src.format() == QImage::Format_Mono || src.format() == QImage::Format_MonoLSB)
        depth = 1;
    else if (src.format() == QImage::Format_Indexed8)
        depth = 8;
    if (!Create(DWORD(src.width()), DWORD(src.height()), depth, 0))
        return;
    const long w = src.width(), h = src.height();
    if (depth < 24) {
        const QVector<QRgb> table = src.colorTable();
        for (int i = 0; i < table.size() && DWORD(i) < GetNumColors(); i++)
            SetPaletteColor(BYTE(i), BYTE(qRed(table[i])), BYTE(qGreen(table[i])), BYTE(qBlue(table[i])), 0);
        // A DIB keeps the leftmost pixel in the highest bit of a byte. Format_Mono does the same,
        // while Format_MonoLSB has the bits reversed and must be converted first.
        const QImage rows = depth == 1 ? src.convertToFormat(QImage::Format_Mono) : src;
        // Qt stores the top row first and the DIB the bottom row first, so with three rows row 0
        // goes to row 2. Only the bytes that hold pixels are copied: 10 monochrome pixels take (10
        // + 7) / 8 = 2.
        for (long y = 0; y < h; y++)
            std::memcpy(GetBits() + size_t(h - 1 - y) * GetEffWidth(), rows.constScanLine(int(y)),
                        size_t(depth == 1 ? (w + 7) / 8 : w));
        return;
    }
    // This format has the DIB's byte order of blue, green, red, so whole rows can be copied.
    const QImage rows = src.convertToFormat(QImage::Format_BGR888);
    if (rows.isNull()) {
        std::strcpy(GetLastError(), "GetDIBits failed");
        return;
    }
    for (long y = 0; y < h; y++)
        std::memcpy(GetBits() + size_t(h - 1 - y) * GetEffWidth(), rows.constScanLine(int(y)), size_t(3 * w));
}

// The reverse of CreateFromHBITMAP, with rows flipped again. An empty image yields a null QImage.
QImage CpImage::MakeBitmap(pl::Dc* hdc)
{
    if (!pDib)
        return QImage();
    const int w = int(GetWidth()), h = int(GetHeight());
    QImage out;
    const WORD bpp = GetBpp();
    if (bpp == 24) {
        out = QImage(w, h, QImage::Format_BGR888);
        for (int y = 0; y < h; y++)
            std::memcpy(out.scanLine(y), GetBits() + size_t(h - 1 - y) * GetEffWidth(), size_t(3 * w));
    } else {
        // Qt has no 4-bit format, so 4-bit images become indexed ones with a byte per pixel and
        // are unpacked index by index below.
        out = QImage(w, h, bpp == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
        QVector<QRgb> table;
        for (DWORD i = 0; i < GetNumColors(); i++) {
            const RGBQUAD q = GetPaletteColor(BYTE(i));
            table.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
        }
        out.setColorTable(table);
        for (int y = 0; y < h; y++) {
            uchar* line = out.scanLine(y);
            if (bpp == 1)
                std::memcpy(line, GetBits() + size_t(h - 1 - y) * GetEffWidth(), size_t((w + 7) / 8));
            else
                for (int x = 0; x < w; x++)
                    line[x] = GetPixelIndex(x, h - 1 - y);
        }
    }
    out.setDotsPerMeterX(int(head.biXPelsPerMeter));
    out.setDotsPerMeterY(int(head.biYPelsPerMeter));
    // A bitmap for a device takes the device's own pixel format.
    return hdc ? out.convertToFormat(QImage::Format_RGB32) : out;
}

// Returns a copy of the whole block, which starts with the header, so the caller owns it
// independently of the image. It is empty when there is no image.
std::vector<BYTE> CpImage::CopyToHandle() const
{
    if (!pDib)
        return std::vector<BYTE>();
    const BYTE* block = static_cast<const BYTE*>(pDib);
    return std::vector<BYTE>(block, block + GetSize());
}

// Imports a packed DIB after checking its sizes against size. The old image is destroyed first, so
// a refused block leaves the object empty. Palette depths and 24 bits keep their depth; 16 and 32
// bits become 24.
bool CpImage::CreateFromHANDLE(const BYTE* packedDib, size_t size)
{
    Destroy();
    if (!packedDib || size < 40)
        return false;
    BITMAPINFOHEADER bmi;
    std::memcpy(&bmi, packedDib, 40);
    const uint64_t headerSize = bmi.biSize;
    const unsigned bpp = bmi.biBitCount;
    // Negative heights, which mark DIBs stored top row first, are refused, so the rows below can
    // be taken in the order they come.
    if (headerSize < 40 || headerSize > size || bmi.biWidth < 0 || bmi.biHeight <= 0)
        return false;
    const uint64_t width = uint64_t(bmi.biWidth), height = uint64_t(bmi.biHeight);
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4 gives
    // 32 bytes. The sum uses 64 bits because width times depth can exceed 32.
    const uint64_t srcRow = ((width * bpp + 31) / 32) * 4;

    if (bmi.biCompression == BI_RGB && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24)) {
        const uint64_t maxColors = bpp == 24 ? 0 : (uint64_t(1) << bpp);
        // A count of 0 stands for a full palette. A 24-bit DIB may still carry a colour table,
        // which is skipped.
        const uint64_t colors = bmi.biClrUsed ? bmi.biClrUsed : maxColors;
        if (colors > std::max<uint64_t>(maxColors, 256))
            return false;
        // The pixels follow all stored entries, even those beyond what the depth can use. A 4-bit
        // DIB with a 40-byte header and 20 entries has its pixels at 120, and SetPalette takes 16
        // entries.
        const uint64_t pixels = headerSize + 4 * colors;
        // This must come before the palette and the pixels are read, as it proves that both lie
        // within the block.
        if (pixels + srcRow * height > size)
            return false;
        if (!Create(DWORD(width), DWORD(height), bpp, 0))
            return false;
        if (bpp < 24)
            SetPalette(reinterpret_cast<const RGBQUAD*>(packedDib + headerSize), DWORD(std::min(colors, maxColors)));
        std::memcpy(GetBits(), packedDib + pixels, size_t(srcRow * height));
    } else if ((bmi.biCompression == BI_RGB || bmi.biCompression == BI_BITFIELDS) && (bpp == 16 || bpp == 32)) {
        // These masks describe pixels with 5 bits per channel, the layout of 16-bit BI_RGB data;
        // bit-field data replace them below.
        WORD red = 0x7C00, green = 0x03E0, blue = 0x001F;
        uint64_t pixels = headerSize + 4 * uint64_t(bmi.biClrUsed);
        if (bmi.biCompression == BI_BITFIELDS) {
            // Headers of 52 bytes and more carry the masks themselves; a 40-byte header is
            // followed by them.
            const uint64_t masks = headerSize >= 52 ? 40 : headerSize;
            if (masks + 12 > size)
                return false;
            red = WORD(Le32(packedDib + masks));
            green = WORD(Le32(packedDib + masks + 4));
            blue = WORD(Le32(packedDib + masks + 8));
            // Here the masks stand between header and pixels, so a 40-byte header puts the pixels
            // at 52. Longer headers include the masks, and the offset computed above stands.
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
    // The block begins with its own copy of the header. Bringing it up to date lets CopyToHandle
    // hand out the same values that head holds.
    std::memcpy(pDib, &head, sizeof(head));
    return true;
}

// Takes the colours through CreateFromHBITMAP, then adds an alpha plane from the same picture,
// since that import drops transparency. Partial alpha values are kept as they are.
void CpImage::CreateFromHICON(const QImage* hicon)
{
    Destroy();
    if (!hicon || hicon->isNull())
        return;
    CreateFromHBITMAP(hicon);
    if (!pDib)
        return;
    // The icon's mask: opaque pixels get alpha 255, transparent ones 0.
    const QImage argb = hicon->convertToFormat(QImage::Format_ARGB32);
    AlphaCreate();
    const long h = argb.height();
    for (long y = 0; y < h; y++)
        for (long x = 0; x < argb.width(); x++)
            AlphaSet(x, h - 1 - y, BYTE(qAlpha(argb.pixel(int(x), int(y)))));
}

// Expects dwWidth * dwHeight pixels of 4 bytes without row padding, top row first, each as blue,
// green, red, alpha. A null buffer is refused before the current image is touched.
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
            // The colour bytes already have the DIB's order; the fourth byte goes to the alpha
            // plane at the same flipped row.
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
            AlphaSet(x, y, src[4 * x + 3]);
        }
    }
    return true;
}

// Reads a Qt resource or file, named in UTF-8, completely into memory and decodes it from there. A
// null name and a failed open give the same error text.
bool CpImage::LoadResource(const char* resourceName, DWORD imagetype)
{
    QFile file(QString::fromUtf8(resourceName ? resourceName : ""));
    if (!resourceName || !file.open(QIODevice::ReadOnly)) {
        std::strcpy(GetLastError(), "Unable to load resource!");
        return false;
    }
    QByteArray bytes = file.readAll();
    // The stream works on the buffer of bytes, which is declared first and so stays alive until
    // Decode has returned.
    CpMemFile stream(reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
    return Decode(&stream, imagetype);
}
