// The device context on small images: pixel-exact checks of lines, shapes, mix modes,
// device-independent bitmaps, transfers with raster operations, clipping and the origin.
#include "platform/DeviceContext.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

QImage White(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

COLORREF At(const QImage& img, int x, int y)
{
    QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// A packed 8-bit DIB: header, 256-entry palette, bottom-up rows padded to 4 bytes.
struct Dib8
{
    std::vector<uint8_t> info = std::vector<uint8_t>(40 + 1024, 0);
    std::vector<uint8_t> bits;
    Dib8(int w, int h, const std::vector<std::vector<uint8_t>>& rowsBottomUp)
    {
        int32_t v;
        v = 40; std::memcpy(&info[0], &v, 4);
        v = w; std::memcpy(&info[4], &v, 4);
        v = h; std::memcpy(&info[8], &v, 4);
        uint16_t planes = 1, bpp = 8;
        std::memcpy(&info[12], &planes, 2);
        std::memcpy(&info[14], &bpp, 2);
        for (int i = 0; i < 256; ++i) {   // index i: blue i, green 0, red 255 - i
            info[40 + 4 * i] = uint8_t(i);
            info[40 + 4 * i + 2] = uint8_t(255 - i);
        }
        int stride = (w + 3) / 4 * 4;
        bits.assign(size_t(stride * h), 0);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                bits[size_t(r * stride + x)] = rowsBottomUp[size_t(r)][size_t(x)];
    }
};

COLORREF Palette(int i) { return RGB(255 - i, 0, i); }

} // namespace

TEST(DeviceContext, LineLeavesOutItsEndPoint)
{
    QImage img = White(10, 10);
    {
        DeviceContext dc(&img);
        dc.SelectPen(DcPen{PS_SOLID, 1, kBlack});
        dc.MoveTo(1, 1);
        dc.LineTo(5, 1);
        dc.LineTo(5, 4);
        EXPECT_EQ(dc.GetCurrentPosition().x, 5);
        EXPECT_EQ(dc.GetCurrentPosition().y, 4);
    }
    for (int x = 1; x <= 5; ++x)
        EXPECT_EQ(At(img, x, 1), kBlack) << x;
    EXPECT_EQ(At(img, 0, 1), kWhite);
    EXPECT_EQ(At(img, 5, 3), kBlack);
    EXPECT_EQ(At(img, 5, 4), kWhite);   // the last end point
}

// A one-pixel line to or from a point far off the device sets the same pixels as the
// part of it that crosses the device, without walking the steps it cannot show.
TEST(DeviceContext, FarOffLineDrawsItsVisiblePart)
{
    struct Case {
        const char* what;
        DcPoint from, to;      // the far-off line
        DcPoint nearFrom, nearTo;   // the same pixels from a line just outside the image
    };
    const Case cases[] = {
        {"from far left", {-1000000000, 5}, {12, 5}, {-3, 5}, {12, 5}},
        {"to far right, end point off the image", {3, 2}, {1000000000, 2}, {3, 2}, {40, 2}},
        {"diagonal through the image", {-100000000, -100000000}, {100000000, 100000000}, {-5, -5}, {30, 30}},
        {"from the int limit", {-2147483647 - 1, 7}, {2147483647, 7}, {-9, 7}, {40, 7}},
        {"wholly outside", {-1000000000, -50}, {1000000000, -50}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        QImage far = White(20, 10), near = White(20, 10);
        for (auto [img, a, b] : {std::tuple{&far, c.from, c.to}, std::tuple{&near, c.nearFrom, c.nearTo}}) {
            DeviceContext dc(img);
            dc.SelectPen(DcPen{PS_SOLID, 1, kBlack});
            dc.MoveTo(a.x, a.y);
            dc.LineTo(b.x, b.y);
        }
        EXPECT_EQ(far, near) << c.what;
    }
}

// The same through a shifted viewport origin, at 2^28 pixels away.
TEST(DeviceContext, LinesToFarPointsDrawTheirVisiblePartAtOnce)
{
    QImage img = White(20, 20);
    {
        DeviceContext dc(&img);
        dc.SelectPen(DcPen{PS_SOLID, 1, kBlack});
        dc.MoveTo(0, 0);
        dc.LineTo(1 << 28, 1 << 28);               // the diagonal
        dc.MoveTo(-(1 << 28), 10);
        dc.LineTo(1 << 28, 10);                    // a row, from far left to far right
        dc.SetViewportOrg(-5, 0);                  // logical (5, 0) is device (0, 0)
        dc.MoveTo(5, -(1 << 28));
        dc.LineTo(5, 1 << 28);                     // device column 0
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(At(img, i, i), kBlack) << i;
        EXPECT_EQ(At(img, i, 10), kBlack) << i;
        EXPECT_EQ(At(img, 0, i), kBlack) << i;
    }
    EXPECT_EQ(At(img, 3, 2), kWhite);
    EXPECT_EQ(At(img, 1, 9), kWhite);
}

TEST(DeviceContext, InvertingPenDrawnTwiceRestoresTheImage)
{
    QImage img = White(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            img.setPixel(x, y, qRgb(x * 20, y * 20, 77));
    const QImage before = img.copy();
    const DcPoint pts[] = {{1, 1}, {10, 1}, {10, 9}, {2, 6}, {1, 1}};
    for (int pass = 0; pass < 2; ++pass) {
        DeviceContext dc(&img);
        dc.SetROP2(R2_NOTXORPEN);
        dc.SelectPen(DcPen{PS_SOLID, 1, kBlack});
        dc.Polyline(pts, 5);
        if (pass == 0) {
            EXPECT_NE(img, before);
        }
    }
    EXPECT_EQ(img, before);
}

TEST(DeviceContext, RectangleOutlineAndFill)
{
    QImage img = White(10, 10);
    {
        DeviceContext dc(&img);
        dc.SelectPen(DcPen{PS_SOLID, 1, RGB(255, 0, 0)});
        dc.SelectBrush(DcBrush{false, RGB(0, 0, 255)});
        dc.Rectangle(2, 2, 7, 6);
        dc.SelectBrush(DcBrush{true, 0});
        dc.Rectangle(0, 8, 3, 10);   // hollow: outline only
    }
    EXPECT_EQ(At(img, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(At(img, 6, 5), RGB(255, 0, 0));   // right and bottom edges are right - 1, bottom - 1
    EXPECT_EQ(At(img, 7, 5), kWhite);
    EXPECT_EQ(At(img, 6, 6), kWhite);
    EXPECT_EQ(At(img, 4, 4), RGB(0, 0, 255));
    EXPECT_EQ(At(img, 1, 8), RGB(255, 0, 0));
    EXPECT_EQ(At(img, 1, 9), RGB(255, 0, 0));   // 2 rows high: no interior
}

TEST(DeviceContext, PixelsOriginAndClipping)
{
    QImage img = White(8, 8);
    DeviceContext dc(&img);
    dc.SetViewportOrg(-2, -3);            // logical (2, 3) is device (0, 0)
    EXPECT_EQ(dc.SetPixel(2, 3, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(2, 3), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(100, 3), CLR_INVALID);
    DcRect box = dc.GetClipBox();
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 11);
    dc.IntersectClipRect(DcRect{4, 5, 6, 7});
    box = dc.GetClipBox();
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.right, 6);
    EXPECT_TRUE(dc.RectVisible(DcRect{5, 6, 20, 20}));
    EXPECT_FALSE(dc.RectVisible(DcRect{6, 5, 9, 9}));
    dc.FillSolidRect(2, 3, 8, 8, kBlack);
    EXPECT_EQ(dc.SetPixel(2, 4, kBlack), CLR_INVALID);   // outside the clip
    dc.SelectClipRect(nullptr);
    EXPECT_EQ(dc.GetClipBox().left, 2);
    dc.SetPixel(9, 10, RGB(9, 9, 9));
    EXPECT_EQ(At(img, 7, 7), RGB(9, 9, 9));
    EXPECT_EQ(At(img, 2, 2), kBlack);         // inside the clip
    EXPECT_EQ(At(img, 1, 2), kWhite);
    EXPECT_EQ(At(img, 2, 1), kWhite);
}

TEST(DeviceContext, DibRowsAreBottomUpAndStretchReplicatesPixels)
{
    // 3 x 2 DIB: bottom row 10 20 30, top row 40 50 60.
    Dib8 dib(3, 2, {{10, 20, 30}, {40, 50, 60}});
    QImage img = White(8, 8);
    {
        DeviceContext dc(&img);
        EXPECT_EQ(dc.SetDIBitsToDevice(1, 1, 3, 2, 0, 0, 0, 2, dib.bits.data(), dib.info.data()), 2);
        EXPECT_EQ(dc.StretchDIBits(0, 4, 6, 4, 0, 0, 3, 2, dib.bits.data(), dib.info.data()), 2);
    }
    EXPECT_EQ(At(img, 1, 1), Palette(40));
    EXPECT_EQ(At(img, 3, 1), Palette(60));
    EXPECT_EQ(At(img, 1, 2), Palette(10));
    EXPECT_EQ(At(img, 4, 2), kWhite);
    // Doubled: every source pixel becomes a 2 x 2 block.
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 6; ++x) {
            int src = (y < 6 ? 40 : 10) + 10 * (x / 2);
            EXPECT_EQ(At(img, x, y), Palette(src)) << x << "," << y;
        }
}

TEST(DeviceContext, RefusedBitmapsDrawNothing)
{
    Dib8 dib(3, 2, {{1, 2, 3}, {4, 5, 6}});
    int32_t badWidth = -3;
    std::memcpy(&dib.info[4], &badWidth, 4);
    QImage img = White(4, 4);
    const QImage before = img.copy();
    {
        DeviceContext dc(&img);
        EXPECT_EQ(dc.SetDIBitsToDevice(0, 0, 3, 2, 0, 0, 0, 2, dib.bits.data(), dib.info.data()), 0);
        EXPECT_EQ(dc.StretchDIBits(0, 0, 3, 2, 0, 0, 3, 2, nullptr, dib.info.data()), 0);
    }
    EXPECT_EQ(img, before);
}

TEST(DeviceContext, TransfersWithRasterOps)
{
    DeviceContext src(4, 4);
    src.FillSolidRect(0, 0, 4, 4, RGB(0x0F, 0xF0, 0x55));
    QImage img = White(4, 4);
    img.setPixel(0, 0, qRgb(0x33, 0x33, 0x33));
    const QImage before = img.copy();
    {
        DeviceContext dc(&img);
        EXPECT_TRUE(dc.BitBlt(0, 0, 4, 4, src, 0, 0, SRCINVERT));
    }
    EXPECT_EQ(At(img, 0, 0), RGB(0x33 ^ 0x0F, 0x33 ^ 0xF0, 0x33 ^ 0x55));
    {
        DeviceContext dc(&img);
        EXPECT_TRUE(dc.BitBlt(0, 0, 4, 4, src, 0, 0, SRCINVERT));
    }
    EXPECT_EQ(img, before);
    {
        DeviceContext dc(&img);
        EXPECT_TRUE(dc.BitBlt(0, 0, 2, 2, src, 0, 0, SRCAND));
    }
    EXPECT_EQ(At(img, 1, 1), RGB(0x0F, 0xF0, 0x55));
    EXPECT_EQ(At(img, 0, 0), RGB(0x33 & 0x0F, 0x33 & 0xF0, 0x33 & 0x55));
    EXPECT_EQ(At(img, 2, 2), kWhite);
}

TEST(DeviceContext, OpaqueTextFillsOnlyBehindTheText)
{
    // A one-character label in a 30 x 20 box, as the selected trajectory's number: the
    // background colour goes behind the character's cell, the rest of the box is untouched.
    const COLORREF blue = RGB(0, 0, 255), red = RGB(255, 0, 0);
    struct Case { unsigned flags; bool opaque; };
    for (const Case c : {Case{DT_SINGLELINE, true}, Case{DT_SINGLELINE, false}, Case{0u, true}}) {
        QImage img = White(40, 30);
        {
            DeviceContext dc(&img);
            dc.SetBkMode(c.opaque ? OPAQUE : TRANSPARENT);
            dc.SetBkColor(blue);
            dc.SetTextColor(red);
            DcRect box{2, 2, 32, 22};
            dc.DrawText("7", box, c.flags);
            const DcSize cell = dc.GetTextExtent("7");
            ASSERT_LT(cell.cx, 20);
            ASSERT_LT(cell.cy, 20);
            // Right of and below the character's cell the box keeps what it showed.
            EXPECT_EQ(At(img, 31, 3), kWhite) << c.flags;
            EXPECT_EQ(At(img, 3, 21), kWhite) << c.flags;
            EXPECT_EQ(At(img, 2 + cell.cx + 1, 2 + cell.cy / 2), kWhite) << c.flags;
            // The cell's top left corner lies behind no stroke of the glyph.
            EXPECT_EQ(At(img, 2, 2), c.opaque ? blue : kWhite) << c.flags;
            EXPECT_EQ(At(img, 1, 1), kWhite);
        }
        // Some ink of the text colour was drawn.
        bool ink = false;
        for (int y = 0; y < 30 && !ink; ++y)
            for (int x = 0; x < 40 && !ink; ++x)
                ink = qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 80 && qBlue(img.pixel(x, y)) < 80;
        EXPECT_TRUE(ink) << c.flags;
    }
}

// Text is measured for the device it is drawn on: on a picture of four times the screen's
// resolution (as a printed page) a font given in points is four times as many dots high, and
// an opaque background covers the whole glyph there, not a screen-sized corner of it.
TEST(DeviceContext, TextIsMeasuredForItsDevice)
{
    const COLORREF blue = RGB(0, 0, 255), red = RGB(255, 0, 0);
    QImage screen = White(40, 30);
    QImage page = White(160, 120);
    page.setDotsPerMeterX(screen.dotsPerMeterX() * 4);
    page.setDotsPerMeterY(screen.dotsPerMeterY() * 4);
    DcSize small, large;
    {
        DeviceContext dc(&screen);
        small = dc.GetTextExtent("7");
    }
    {
        DeviceContext dc(&page);
        large = dc.GetTextExtent("7");
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(blue);
        dc.SetTextColor(red);
        DcRect box{0, 0, 160, 120};
        dc.DrawText("7", box, DT_SINGLELINE);
    }
    ASSERT_GT(small.cy, 4);
    EXPECT_NEAR(large.cy, 4 * small.cy, 6);
    EXPECT_NEAR(large.cx, 4 * small.cx, 6);
    // The background reaches the bottom of the character's cell.
    EXPECT_EQ(At(page, 1, large.cy - 2), blue);
    EXPECT_EQ(At(page, 1, large.cy + 2), kWhite);
}
