// Conversions between an image and Qt's forms of the window system's bitmaps: window
// bitmaps and icons (QImage) and resources (Qt resource paths).
#include "imagelib/CpImage.h"

#include <QFile>
#include <QImage>

#include <cstring>

// Carries pictures between CpImage and QImage, and decodes images held in Qt resources. CpImage
// keeps its rows bottom-up and QImage top-down, so row y on one side is row h - 1 - y on the
// other. Rows are copied singly because each side has its own row length with padding.
// CreateFromHICON builds on CreateFromHBITMAP and then adds alpha, while MakeBitmap goes the other
// way. Both Create functions destroy the current picture first, even when the source is null.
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
        // The table may be longer or shorter than the palette, so both counts bound the loop.
        for (int i = 0; i < table.size() && DWORD(i) < GetNumColors(); i++)
            SetPaletteColor(BYTE(i), BYTE(qRed(table[i])), BYTE(qGreen(table[i])), BYTE(qBlue(table[i])), 0);
        // Format_MonoLSB has its leftmost pixel in the lowest bit; Format_Mono has it in the
        // highest, as the DIB rows do.
        const QImage rows = depth == 1 ? src.convertToFormat(QImage::Format_Mono) : src;
        for (long y = 0; y < h; y++)
            std::memcpy(GetBits() + size_t(h - 1 - y) * GetEffWidth(), rows.constScanLine(int(y)),
                        size_t(depth == 1 ? (w + 7) / 8 : w));
        return;
    }
    // Format_BGR888 has the byte order of a 24-bit DIB, so rows can be copied without swapping
    // channels.
    const QImage rows = src.convertToFormat(QImage::Format_BGR888);
    if (rows.isNull()) {
        std::strcpy(GetLastError(), "GetDIBits failed");
        return;
    }
    for (long y = 0; y < h; y++)
        std::memcpy(GetBits() + size_t(h - 1 - y) * GetEffWidth(), rows.constScanLine(int(y)), size_t(3 * w));
}

// Returns a null QImage when there is no picture. The device context is only tested for null; it
// is not drawn on.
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
        // Depths other than 1 and 24 become one byte per pixel, so their indices are fetched
        // singly through GetPixelIndex instead of copying the row.
        out = QImage(w, h, bpp == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
        QVector<QRgb> table;
        // The counter is wider than BYTE because with 256 colours a BYTE would wrap and the loop
        // would not end.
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

void CpImage::CreateFromHICON(const QImage* hicon)
{
    Destroy();
    if (!hicon || hicon->isNull())
        return;
    // Has to come before the alpha step, since it destroys the picture and creates a new one. A
    // missing pDib afterwards means that creation failed.
    CreateFromHBITMAP(hicon);
    if (!pDib)
        return;
    // The icon's mask: opaque pixels get alpha 255, transparent ones 0.
    const QImage argb = hicon->convertToFormat(QImage::Format_ARGB32);
    AlphaCreate();
    const long h = argb.height();
    // Alpha rows are flipped like the colour rows. A source without an alpha channel yields 255
    // throughout, that is, fully opaque.
    for (long y = 0; y < h; y++)
        for (long x = 0; x < argb.width(); x++)
            AlphaSet(x, h - 1 - y, BYTE(qAlpha(argb.pixel(int(x), int(y)))));
}

bool CpImage::LoadResource(const char* resourceName, DWORD imagetype)
{
    QFile file(QString::fromUtf8(resourceName ? resourceName : ""));
    // A null name is caught before any attempt to open the file.
    if (!resourceName || !file.open(QIODevice::ReadOnly)) {
        std::strcpy(GetLastError(), "Unable to load resource!");
        return false;
    }
    // The stream is built on this array's memory, so bytes must outlive it; declaring bytes first
    // ensures that it is destroyed last.
    QByteArray bytes = file.readAll();
    CpMemFile stream(reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
    return Decode(&stream, imagetype);
}
