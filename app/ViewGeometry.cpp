// Image view arithmetic.
#include "app/ViewGeometry.h"

#include "app/FrameRender.h"
#include "imagelib/CpImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// 2^30, inside the range of int, so a value clamped to it can be cast without overflow.
constexpr double kMaxScroll = 1 << 30;
}

void ClientToImagePixel(const ViewMapping& m, int* x, int* y)
{
    // At zoom 2 and scroll 50, window x = 101 gives 151 / 2 = 75.5 and so pixel 75.
    const float fx = float(*x + m.scrollX) / m.zoomX;
    const float fy = float(*y + m.scrollY) / m.zoomX;
    *x = TruncToInt(fx);
    *y = TruncToInt(fy);
}

void ClientToImagePosition(const ViewMapping& m, float* x, float* y)
{
    *x = float(double(float(m.scrollX) + *x) / m.zoomX - 1.0);
    *y = float(double(float(m.scrollY) + *y) / m.zoomX - 1.0);
}

// The added 0.5 aims at the middle of the pixel: at zoom 2 without scroll, position 4.0 lands on
// window point 9, halfway across the pixel that covers 8 to 10.
void ImageToClientPosition(const ViewMapping& m, float* x, float* y)
{
    *x = float((*x + 0.5) * m.zoomX - m.scrollX);
    *y = float((*y + 0.5) * m.zoomY - m.scrollY);
}

float SelectionZoom(int imageWidth, float oldZoom, int rectWidth)
{
    if (rectWidth == 0)
        return oldZoom;
    // A 512 pixel image at zoom 2 with a selection 256 wide gives zoom 4. The sign of rectWidth
    // carries over to the result.
    return float(double(imageWidth) * oldZoom / rectWidth);
}

int ZoomedSize(int size, float zoom)
{
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined. A negative product becomes 0.
    const double v = std::trunc(double(size) * zoom);
    return int(std::clamp(v, 0.0, kMaxScroll));
}

void ZoomStepCentre(int scrollX, int scrollY, int wc, int hc, const float prevZoom[2], float zoomX,
                    int* cx, int* cy)
{
    const int mx = scrollX + (wc + 16) / 2;
    const int my = scrollY + (hc + 16) / 2;
    // The pixel is cut to a whole number before the new zoom is applied, so the centre falls on a
    // pixel boundary: mx = 301 at zoom 2 gives pixel 150, and at zoom 4 the result is 600, not
    // 602. Both previous zooms must be non-zero.
    const int ix = TruncToInt(mx / prevZoom[0]);
    const int iy = TruncToInt(my / prevZoom[1]);
    *cx = TruncToInt(ix * double(zoomX));
    *cy = TruncToInt(iy * double(zoomX));
}

void FirstLayoutSize(const LayoutInput& in, int* width, int* height)
{
    // The difference of the two screen tops is the child's offset inside the main window. With
    // client bottom 800 and an offset of 50, 738 pixels remain, so an image 512 high gets its full
    // 512.
    const int wantH = std::min(in.mainClient.bottom - (in.child.top - in.mainWindow.top + 12), in.imageHeight);
    const int wantW =
        std::min(in.mainClient.right - (in.child.left - in.mainWindow.left + 12), in.imageWidth + 82);
    // Outer size minus client size is the thickness of the child's frame, added back so that the
    // wanted size applies to the client area.
    const int childW = in.child.right - in.child.left, childH = in.child.bottom - in.child.top;
    *width = (childW - in.childClientWidth) + wantW + 4;
    *height = (childH - in.childClientHeight) + wantH + 4;
}

bool CopyImageRect(CpImage& source, int left, int top, int right, int bottom, CpImage* dest)
{
    if (!source.IsValid() || !source.GetBits())
        return false;
    const int64_t W = source.GetWidth(), H = source.GetHeight();
    // Right and bottom are exclusive. With H = 100, top 10 and bottom 30 become rows 70 up to, but
    // not including, 90.
    int64_t x0 = std::min(left, right), x1 = std::max(left, right);
    // Bitmap rows counted from the bottom.
    int64_t r0 = H - std::max(top, bottom), r1 = H - std::min(top, bottom);
    x0 = std::clamp<int64_t>(x0, 0, W);
    x1 = std::clamp<int64_t>(x1, 0, W);
    r0 = std::clamp<int64_t>(r0, 0, H);
    r1 = std::clamp<int64_t>(r1, 0, H);
    // A rectangle wholly outside the image collapses to zero width or height in the clamps and
    // ends here.
    if (x0 >= x1 || r0 >= r1)
        return false;

    const int bpp = source.GetBpp();
    // The copy is built apart from the source, so an in-place crop reads original pixels until the
    // final Transfer.
    CpImage part(DWORD(x1 - x0), DWORD(r1 - r0), bpp, source.GetType());
    if (!part.IsValid())
        return false;
    // The palette size is in bytes, four per entry, while SetPalette takes a count of entries.
    if (source.GetPaletteSize() && part.GetPaletteSize())
        part.SetPalette(source.GetPalette(), source.GetPaletteSize() / 4);
    part.SetTransIndex(source.GetTransIndex());
    part.SetTransColor(source.GetTransColor());

    for (int64_t r = r0; r < r1; ++r) {
        if (bpp == 8 || bpp == 24) {
            // Source and part have different row lengths, so each row start is computed from its
            // own image's effective width.
            const BYTE* from = source.GetBits() + r * source.GetEffWidth() + x0 * bpp / 8;
            BYTE* to = part.GetBits() + (r - r0) * part.GetEffWidth();
            std::memcpy(to, from, size_t((x1 - x0) * bpp / 8));
        } else if (bpp == 1 || bpp == 4) {
            // Pixels of 1 and 4 bits share bytes and x0 may fall inside one, so they are moved one
            // by one.
            for (int64_t x = x0; x < x1; ++x)
                part.SetPixelIndex(long(x - x0), long(r - r0), source.GetPixelIndex(long(x), long(r)));
        }
        source.SetProgress(long(r * 100 / r1));
    }
    if (source.AlphaIsValid()) {
        part.AlphaCreate();
        for (int64_t r = r0; r < r1; ++r)
            for (int64_t x = x0; x < x1; ++x)
                part.AlphaSet(long(x - x0), long(r - r0), source.AlphaGet(long(x), long(r)));
    }
    (dest ? *dest : source).Transfer(part);
    return true;
}

bool PrintedPart(int left, int top, int right, int bottom, int imageWidth, int imageHeight, int pageW,
                 int pageH, RECT* clipped, RECT* target)
{
    const int x0 = std::min(left, right), x1 = std::max(left, right);
    const int y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    const int cx0 = std::max(x0, 0), cx1 = std::min(x1, imageWidth);
    const int cy0 = std::max(y0, 0), cy1 = std::min(y1, imageHeight);
    if (cx0 >= cx1 || cy0 >= cy1)
        return false;
    *clipped = RECT{cx0, cy0, cx1, cy1};
    // The scale comes from the unclipped rectangle, so parts beyond the image stay blank on the
    // page. Left -100, right 100 on a 1000 wide page gives scale 5, and the image part from 0 to
    // 100 is drawn at 500 to 1000.
    const double sx = double(pageW) / (x1 - x0), sy = double(pageH) / (y1 - y0);
    *target = RECT{LONG(std::lround((cx0 - x0) * sx)), LONG(std::lround((cy0 - y0) * sy)),
                   LONG(std::lround((cx1 - x0) * sx)), LONG(std::lround((cy1 - y0) * sy))};
    return true;
}

float BuildGaussianTable(int n, float* table, int capacity)
{
    const int64_t side = 2 * int64_t(n) + 1;
    if (n < 1 || side * side > capacity)
        return 0.0f;
    float sum = 0;
    for (int64_t i = 0; i < side; ++i)
        for (int64_t j = 0; j < side; ++j) {
            // Offsets are divided by n, so n acts as the standard deviation: the centre weighs 1,
            // the middle of an edge exp(-0.5) = 0.607 and a corner exp(-1) = 0.368. The weights
            // are not normalised; for n = 1 they add up to about 4.9.
            const double di = double(i - n) / n, dj = double(j - n) / n;
            const float w = float(std::exp(-0.5 * (di * di + dj * dj)));
            table[i * side + j] = w;
            sum += w;
        }
    return sum;
}

int MulDivRound(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is formed in 64 bits, and halves round away from zero: 5 x 1 / 2 gives 3 and -5
    // x 1 / 2 gives -3. A result of -1 can also be a true quotient.
    return int(std::llround(double(int64_t(a) * b) / c));
}
