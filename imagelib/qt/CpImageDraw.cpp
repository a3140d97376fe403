// Painting an image on a device context: Draw (same size, scaled, blended), Draw2 (colour
// key), Stretch, Tile, and DrawTextA (text rendered into the image's own pixels).
#include "imagelib/CpImage.h"
#include "platform/DeviceContext.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A bottom-up 24-bit DIB (header + rows) of w x h pixels, cleared to black.
struct WorkBitmap
{
    BITMAPINFOHEADER head{};
    std::vector<BYTE> bits;
    size_t rowBytes = 0;
    WorkBitmap(long w, long h)
    {
        head.biSize = 40;
        head.biWidth = LONG(w);
        head.biHeight = LONG(h);
        head.biPlanes = 1;
        head.biBitCount = 24;
        // Rows are padded to whole 32-bit words: w = 5 gives 120 bits, (120 + 31) / 32 = 4 words,
        // so 16 bytes hold 15 bytes of colour.
        rowBytes = size_t(((w * 24 + 31) / 32) * 4);
        bits.assign(rowBytes * size_t(h), 0);
    }
    // The height is positive, so row 0 is the lowest row on screen. Nothing is checked here: c and
    // r must lie inside the size given to the constructor.
    BYTE* Pixel(long c, long r) { return bits.data() + size_t(r) * rowBytes + 3 * size_t(c); }
};

struct PaintBox
{
    // Right and bottom are exclusive, so a box whose edges coincide is empty.
    long left, top, right, bottom;
    long Width() const { return right - left; }
    long Height() const { return bottom - top; }
};

// The part of the destination rectangle inside the clip box.
PaintBox VisiblePart(const DcRect& clip, long x, long y, long cx, long cy)
{
    PaintBox p;
    // Clamping each edge to both ends of the clip box keeps the result from turning negative. With
    // a clip of 0..100, x = 150 and cx = 20, both left and right come out as 100, and the callers
    // skip the zero width.
    p.left = std::min<long>(clip.right, std::max<long>(clip.left, x));
    p.right = std::max<long>(clip.left, std::min<long>(clip.right, x + cx));
    p.top = std::min<long>(clip.bottom, std::max<long>(clip.top, y));
    p.bottom = std::max<long>(clip.top, std::min<long>(clip.bottom, y + cy));
    return p;
}

// The refusals of Draw and Draw2; negative sizes become the image's own (never a mirror).
bool AcceptDestination(const CpImage& img, const pl::Dc* hdc, long& cx, long& cy)
{
    // Zero is refused before negatives are replaced. The sizes are references, so the callers go
    // on with the resolved values, and width and height are replaced independently.
    if (!img.IsValid() || !hdc || !cx || !cy || !img.IsEnabled())
        return false;
    if (cx < 0)
        cx = long(img.GetWidth());
    if (cy < 0)
        cy = long(img.GetHeight());
    return true;
}

} // namespace

long CpImage::Draw(pl::Dc* hdc, const RECT& rect, RECT* pClipRect)
{
    return Draw(hdc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, pClipRect);
}

long CpImage::Draw(pl::Dc* hdc, long x, long y, long cx, long cy, RECT* pClipRect)
{
    if (!AcceptDestination(*this, hdc, cx, cy))
        return 0;
    const long width = long(GetWidth()), height = long(GetHeight());
    const bool transparent = info.transIndex != -1;
    const bool alpha = pAlpha != nullptr;

    DcRect mainbox{};
    if (pClipRect) {
        // The box must be read before the intersection below, because the end of the method puts
        // back exactly this value.
        mainbox = hdc->GetClipBox();
        hdc->IntersectClipRect(DcRect{int(pClipRect->left), int(pClipRect->top), int(pClipRect->right),
                                      int(pClipRect->bottom)});
    }

    // Nearest-neighbour source of working pixel (c, r), r counted from the bottom.
    const float fx = float(width) / float(cx);
    const float fy = float(height) / float(cy);
    // The ceiling counts destination rows from the top, starting at 1. An image 10 rows high drawn
    // 20 high at y = 0 has fy = 0.5: r = 0 gives 10 - ceil(10) = 0, the bottom source row, and r =
    // 19 gives 10 - ceil(0.5) = 9. The clamp catches a float product that rounds up past the
    // height.
    auto sourceRow = [&](const PaintBox& pb, long r) {
        const long sy = height - long(std::ceil(float(pb.bottom - r - y) * fy));
        return sy < 0 ? 0 : sy;
    };
    // Adding pb.left - x skips the columns cut off at the left: with x = -5, pb.left = 0 and fx =
    // 0.5, the first visible column reads source column floor(2.5) = 2.
    auto sourceColumn = [&](const PaintBox& pb, long c) {
        return long(std::floor(float(c + pb.left - x) * fx));
    };

    // Opaque images need no look at the device's present pixels, so they are sent as a block,
    // either directly or after resampling.
    if (!transparent && !alpha && !info.paletteAlpha) {
        if (cx == width && cy == height) {
            hdc->SetDIBitsToDevice(int(x), int(y), int(cx), int(cy), 0, 0, 0, int(cy), GetBits(), pDib);
        } else {
            // Resampling covers the visible part only, so a huge magnification costs memory and
            // time for the clip box, not for cx times cy.
            const PaintBox pb = VisiblePart(hdc->GetClipBox(), x, y, cx, cy);
            const long w = pb.Width(), h = pb.Height();
            if (w > 0 && h > 0) {
                WorkBitmap work(w, h);
                for (long r = 0; r < h; r++) {
                    const long sy = sourceRow(pb, r);
                    for (long c = 0; c < w; c++) {
                        const long sx = sourceColumn(pb, c);
                        // Images with a palette store indexes, which are resolved here because the
                        // working bitmap has 24-bit pixels and no colour table.
                        const RGBQUAD q = GetNumColors() ? GetPaletteColor(GetPixelIndex(sx, sy)) : GetPixelColor(sx, sy);
                        BYTE* p = work.Pixel(c, r);
                        p[0] = q.rgbBlue;
                        p[1] = q.rgbGreen;
                        p[2] = q.rgbRed;
                    }
                }
                hdc->SetDIBitsToDevice(int(pb.left), int(pb.top), int(w), int(h), 0, 0, 0, int(h), work.bits.data(),
                                       &work.head);
            }
        }
    } else {
        const PaintBox pb = VisiblePart(hdc->GetClipBox(), x, y, cx, cy);
        const long w = pb.Width(), h = pb.Height();
        if (w > 0 && h > 0) {
            const RGBQUAD ct = GetTransColor();
            // This picks the route for the whole draw: either blend here and send finished pixels
            // through work, or fill cover and leave the blending to the painter.
            const bool readable = hdc->Image() != nullptr;
            WorkBitmap work(w, h);
            // Where the device cannot be read back (a window being painted) the blended pixels
            // go out with their coverage and the painter composes them.
            QImage cover(int(w), int(h), QImage::Format_ARGB32);
            for (long r = 0; r < h; r++) {
                const bool sameSize = cx == width && cy == height;
                // At equal size plain integer offsets replace the float mapping. With height 10, y
                // = 5 and the clip ending at 12, r = 0 reads row 10 - 12 + 5 = 3, since rows 0 to
                // 2 lie below the clip.
                const long sy = sameSize ? height - pb.bottom + y + r : sourceRow(pb, r);
                for (long c = 0; c < w; c++) {
                    const long sx = sameSize ? pb.left - x + c : sourceColumn(pb, c);
                    long a = alpha ? AlphaGet(sx, sy) : 255;
                    // The global opacity scales the pixel's own alpha. Adding 1 makes 255 neutral:
                    // 200 * 256 >> 8 is still 200, while alphaMax 127 turns 255 into 127.
                    a = (a * (long(info.alphaMax) + 1)) >> 8;
                    RGBQUAD src;
                    if (GetNumColors()) {
                        src = GetPaletteColor(GetPixelIndex(sx, sy));
                        // The palette entry's reserved byte acts as a further opacity factor,
                        // multiplied in the same way on top of the two before it.
                        if (info.paletteAlpha)
                            a = (a * (long(src.rgbReserved) + 1)) >> 8;
                    } else {
                        src = GetPixelColor(sx, sy);
                        // Clearing the byte keeps whatever it held out of the comparison with the
                        // transparent colour.
                        src.rgbReserved = 0;
                    }
                    // A kept pixel leaves the device as it was, either because nothing of the
                    // source remains or because it has the key colour.
                    const bool keep = a == 0 || (transparent && src == ct);
                    BYTE* p = work.Pixel(c, r);
                    // Working rows count upwards and device rows downwards: with pb.top = 5 and h
                    // = 10, r = 0 is device row 14.
                    const long deviceY = pb.top + (h - 1 - r);
                    if (!readable) {
                        // Rows are flipped because QImage starts at the top. Kept pixels must be
                        // written too, with alpha 0, since the image starts with undefined
                        // contents.
                        cover.setPixel(int(c), int(h - 1 - r),
                                       qRgba(src.rgbRed, src.rgbGreen, src.rgbBlue, keep ? 0 : int(a)));
                        continue;
                    }
                    // The whole block is sent back later, so even a kept pixel needs the device's
                    // colour copied into it.
                    const COLORREF dev = hdc->GetPixel(int(pb.left + c), int(deviceY));
                    BYTE out[3] = {BYTE(GetBValue(dev)), BYTE(GetGValue(dev)), BYTE(GetRValue(dev))};
                    if (!keep) {
                        const BYTE in[3] = {src.rgbBlue, src.rgbGreen, src.rgbRed};
                        // Full opacity is copied directly because the shift would darken it: 255 *
                        // 255 >> 8 is 254. At a = 128, 100 under 200 gives (100 * 127 + 200 * 128)
                        // >> 8 = 149.
                        for (int k = 0; k < 3; k++)
                            out[k] = a == 255 ? in[k] : BYTE((out[k] * (255 - a) + in[k] * a) >> 8);
                    }
                    std::memcpy(p, out, 3);
                }
            }
            if (readable)
                hdc->SetDIBitsToDevice(int(pb.left), int(pb.top), int(w), int(h), 0, 0, 0, int(h), work.bits.data(),
                                       &work.head);
            else if (QPainter* painter = hdc->Painter())
                painter->drawImage(QPoint(int(pb.left), int(pb.top)), cover);
        }
    }

    // No return lies between the narrowing of the clip and this point, and none may be added
    // without restoring it first.
    if (pClipRect)
        hdc->SelectClipRect(&mainbox);
    return 1;
}

long CpImage::Draw2(pl::Dc* hdc, const RECT& rect)
{
    return Draw2(hdc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

long CpImage::Draw2(pl::Dc* hdc, long x, long y, long cx, long cy)
{
    if (!AcceptDestination(*this, hdc, cx, cy))
        return 0;
    const long width = long(GetWidth()), height = long(GetHeight());
    // Without a key colour a plain stretch does, and no masked copy has to be built.
    if (info.transIndex == -1) {
        hdc->StretchDIBits(int(x), int(y), int(cx), int(cy), 0, 0, int(width), int(height), GetBits(), pDib, SRCCOPY);
        return 1;
    }
    // Nothing visible counts as success, unlike the refusals above, which return 0.
    if (!hdc->RectVisible(DcRect{int(x), int(y), int(x + cx), int(y + cy)}) || !width || !height)
        return 1;
    // Pixels of the background colour are masked out: the device keeps its own there.
    const RGBQUAD bg = GetBpp() < 24 ? GetPaletteColor(BYTE(info.transIndex)) : info.transColor;
    QImage keyed(int(width), int(height), QImage::Format_ARGB32);
    for (long r = 0; r < height; r++)
        for (long c = 0; c < width; c++) {
            // GetPixelColor counts rows from the bottom and QImage from the top, so r = 0 of a
            // 10-row image reads row 9.
            const RGBQUAD q = GetPixelColor(c, height - 1 - r);
            const bool masked = q.rgbRed == bg.rgbRed && q.rgbGreen == bg.rgbGreen && q.rgbBlue == bg.rgbBlue;
            keyed.setPixel(int(c), int(r), qRgba(q.rgbRed, q.rgbGreen, q.rgbBlue, masked ? 0 : 255));
        }
    // The painter belongs to the device context, so its hint and composition mode are put back
    // after the draw.
    if (QPainter* painter = hdc->Painter()) {
        painter->save();
        // Smoothing would mix opaque and masked neighbours into half-transparent edges; without it
        // a pixel is either drawn or left out.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->drawImage(QRect(int(x), int(y), int(cx), int(cy)), keyed);
        painter->restore();
    }
    return 1;
}

long CpImage::Stretch(pl::Dc* hdc, const RECT& rect)
{
    return Stretch(hdc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

long CpImage::Stretch(pl::Dc* hdc, long xoffset, long yoffset, long xsize, long ysize)
{
    // Sizes are not resolved through AcceptDestination here: negative or zero extents go to the
    // device context as given.
    if (!pDib || !hdc)
        return 0;
    hdc->StretchDIBits(int(xoffset), int(yoffset), int(xsize), int(ysize), 0, 0, int(GetWidth()), int(GetHeight()),
                       GetBits(), pDib, SRCCOPY);
    return 1;
}

long CpImage::Tile(pl::Dc* hdc, RECT* rc)
{
    if (!pDib || !hdc || !rc)
        return 0;
    const long w = rc->right - rc->left, h = rc->bottom - rc->top;
    const long width = long(GetWidth()), height = long(GetHeight());
    if (!width || !height) // no tile could ever advance
        return 1;
    long tileHeight = height;
    // The last row of tiles is shortened to the space left: h = 250 with a 100-pixel image gives
    // rows at 0, 100 and 200, the last one 50 high, after which y reaches 250 and the loop ends.
    for (long y = 0; y < h; y += tileHeight) {
        if (y + tileHeight > h)
            tileHeight = h - y;
        // The width starts afresh for each row, since the last tile of the row above may have
        // shortened it.
        long tileWidth = width;
        for (long x = 0; x < w; x += tileWidth) {
            if (x + tileWidth > w)
                tileWidth = w - x;
            RECT clip{LONG(rc->left + x), LONG(rc->top + y), LONG(rc->left + x + tileWidth),
                      LONG(rc->top + y + tileHeight)};
            // The size -1 stands for the image's own size, so an edge tile is cut by the clip
            // rectangle instead of being squeezed into it.
            Draw(hdc, rc->left + x, rc->top + y, -1, -1, &clip);
        }
    }
    return 1;
}

// The text is measured, drawn white on black into a context of its own, and its inked pixels are
// then set in this image. The result is 1 on all paths, also when nothing was drawn.
long CpImage::DrawTextA(pl::Dc* hdc, long x, long y, const char* text, RGBQUAD color, const char* font, long lSize,
                        long lWeight, BYTE bItalic, BYTE bUnderline)
{
    if (!pDib || !text)
        return 1;
    DcFont f;
    f.face = font ? std::string(font).substr(0, 31) : std::string();
    f.height = int(lSize);
    f.weight = lWeight ? int(lWeight) : 400;
    f.italic = bItalic != 0;
    f.underline = bUnderline != 0;
    const std::string s(text);

    DcRect pos{};
    {
        pl::Dc measure(1, 1);
        measure.SelectFont(f);
        measure.DrawText(s, pos, DT_CALCRECT);
    }
    // The measured height is added to the width as spare room at the right: text of 80 x 20 gets a
    // context of 100 x 20.
    const int bw = pos.right + pos.bottom, bh = pos.bottom;
    if (bw <= 0 || bh <= 0)
        return 1;
    CpImage itext;
    {
        pl::Dc mem(bw, bh);
        mem.FillSolidRect(0, 0, bw, bh, RGB(0, 0, 0));
        mem.SelectFont(f);
        mem.SetTextColor(RGB(255, 255, 255));
        mem.SetBkColor(RGB(0, 0, 0));
        mem.SetBkMode(OPAQUE);
        mem.DrawText(s, pos, 0);
        // The copy is taken inside the block because mem and its image end with it.
        itext.CreateFromHBITMAP(mem.Image());
    }
    // The given y counts from the top, the pixel rows from the bottom: height 100 and y = 10 give
    // row 89, and the text's rows climb from there.
    const long yd = long(GetHeight()) - y - 1;
    for (long iy = 0; iy < long(itext.GetHeight()); iy++)
        for (long ix = 0; ix < long(itext.GetWidth()); ix++)
            if (itext.GetPixelColor(ix, iy).rgbBlue != 0) // any ink at all, no blending
                SetPixelColor(x + ix, yd + iy, color, false);
    return 1;
}
