// Drawing images onto a device context over a Qt image: exact pixels at 1:1, scaled and
// blended, with clipping, tiling, the colour key and text rendered into an image.
#include "imagelib/CpImage.h"
#include "platform/DeviceContext.h"

#include <QImage>
#include <QPainter>

#include <memory>

#include <gtest/gtest.h>

namespace {

// A 4 x 2 24-bit image: pixel (x, y) of the picture (y from the top) is (10 x + 1, 100 + y, 7).
CpImage Picture()
{
    CpImage img(4, 2, 24, 0);
    for (long y = 0; y < 2; y++)
        for (long x = 0; x < 4; x++)
            img.SetPixelColor(x, 1 - y, RGBQUAD{7, BYTE(100 + y), BYTE(10 * x + 1), 0});
    return img;
}

QRgb PictureAt(int x, int y) { return qRgb(10 * x + 1, 100 + y, 7); }

QImage Canvas(int w, int h, QRgb fill = qRgb(0, 0, 0))
{
    QImage q(w, h, QImage::Format_RGB32);
    q.fill(fill);
    return q;
}

} // namespace

TEST(DrawImage, SameSizeAndScaled)
{
    struct Case
    {
        const char* name;
        long x, y, cx, cy;
        int sx[8]; // source column of destination column i, -1: untouched
        int sy[4]; // source row (from the top) of destination row j, -1: untouched
    };
    const Case cases[] = {
        {"1:1 with -1 sizes", 1, 1, -1, -1, {-1, 0, 1, 2, 3, -1, -1, -1}, {-1, 0, 1, -1}},
        {"doubled", 0, 0, 8, 4, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1}},
        {"halved", 0, 0, 2, 1, {0, 2, -1, -1, -1, -1, -1, -1}, {1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpImage img = Picture();
        QImage target = Canvas(8, 4);
        {
            pl::Dc dc(&target);
            EXPECT_EQ(img.Draw(&dc, c.x, c.y, c.cx, c.cy), 1);
        }
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 8; i++) {
                const QRgb want = (c.sx[i] < 0 || c.sy[j] < 0) ? qRgb(0, 0, 0) : PictureAt(c.sx[i], c.sy[j]);
                EXPECT_EQ(target.pixel(i, j), want) << i << "," << j;
            }
    }
}

TEST(DrawImage, RefusalsAndClipping)
{
    CpImage img = Picture();
    QImage target = Canvas(8, 4);
    pl::Dc dc(&target);
    const DcRect before = dc.GetClipBox();
    CpImage empty;
    CpImage disabled = Picture();
    disabled.Enable(false);
    EXPECT_EQ(img.Draw(&dc, 0, 0, 0, 2), 0);
    EXPECT_EQ(empty.Draw(&dc, 0, 0), 0);
    EXPECT_EQ(disabled.Draw(&dc, 0, 0), 0);
    EXPECT_EQ(img.Draw(nullptr, 0, 0), 0);

    // Scaled into a rectangle wholly outside the clip: nothing painted, result 1.
    RECT clip{0, 0, 2, 2};
    EXPECT_EQ(img.Draw(&dc, 4, 2, 8, 4, &clip), 1);
    // 1:1 limited by a clip rectangle: only columns 0 and 1 of rows 0 and 1.
    EXPECT_EQ(img.Draw(&dc, 0, 0, -1, -1, &clip), 1);
    const DcRect after = dc.GetClipBox();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(target.pixel(i, j), (i < 2 && j < 2) ? PictureAt(i, j) : qRgb(0, 0, 0)) << i << "," << j;
}

TEST(DrawImage, Blending)
{
    struct Case
    {
        const char* name;
        BYTE alphaMax;
        int alphaValue;    // -1: no alpha plane
        bool transColour;  // 24-bit image with a transparent colour of reserved byte 9
        int wantRed;       // over a device of red 0 with an image red of 200
    };
    const Case cases[] = {
        {"alpha 128", 255, 128, false, 100},
        {"alpha 255", 255, 255, false, 200},
        {"alpha maximum 0", 0, 255, false, 0},
        {"alpha maximum 127", 127, 255, false, 99},
        {"transparent colour with reserved byte", 255, -1, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpImage img(2, 2, 24, 0);
        for (long y = 0; y < 2; y++)
            for (long x = 0; x < 2; x++)
                img.SetPixelColor(x, y, RGBQUAD{0, 0, 200, 0});
        if (c.alphaValue >= 0) {
            img.AlphaCreate();
            img.AlphaSet(BYTE(c.alphaValue));
        }
        img.AlphaSetMax(c.alphaMax);
        if (c.transColour) {
            img.SetTransIndex(0);
            img.SetTransColor(RGBQUAD{0, 0, 200, 9});
        }
        for (long scale : {2L, 4L}) { // same size and scaled
            QImage target = Canvas(4, 4);
            {
                pl::Dc dc(&target);
                EXPECT_EQ(img.Draw(&dc, 0, 0, scale, scale), 1);
            }
            EXPECT_EQ(qRed(target.pixel(1, 1)), c.wantRed) << scale;
            EXPECT_EQ(qRed(target.pixel(3, 3)), scale == 4 ? c.wantRed : 0) << scale;
        }
    }
}

// An 8-bit image with a transparent index keeps the device's pixels where it holds that index.
TEST(DrawImage, TransparentIndexAndColourKey)
{
    CpImage img(2, 1, 8, 0);
    img.SetPaletteColor(0, 50, 60, 70);
    img.SetPaletteColor(1, 200, 0, 0);
    img.SetPixelIndex(0, 0, 0);
    img.SetPixelIndex(1, 0, 1);
    img.SetTransIndex(0);
    struct Case
    {
        const char* name;
        bool key;      // Draw2 instead of Draw
        bool painter;  // a painted surface that cannot be read back (a window)
    };
    for (const Case& c : {Case{"Draw", false, false}, Case{"Draw2", true, false}, Case{"Draw on a window", false, true}}) {
        SCOPED_TRACE(c.name);
        QImage target = Canvas(4, 2, qRgb(9, 9, 9));
        {
            QPainter painter(&target);
            std::unique_ptr<pl::Dc> dc(c.painter ? new pl::Dc(&painter, 4, 2) : nullptr);
            if (!c.painter) {
                painter.end();
                dc.reset(new pl::Dc(&target));
            }
            EXPECT_EQ(c.key ? img.Draw2(dc.get(), 0, 0, 4, 2) : img.Draw(dc.get(), 0, 0, 4, 2), 1);
        }
        EXPECT_EQ(target.pixel(0, 0), qRgb(9, 9, 9));
        EXPECT_EQ(target.pixel(1, 1), qRgb(9, 9, 9));
        EXPECT_EQ(target.pixel(2, 0), qRgb(200, 0, 0));
        EXPECT_EQ(target.pixel(3, 1), qRgb(200, 0, 0));
    }
}

TEST(DrawImage, StretchAndTile)
{
    CpImage img = Picture();
    {
        QImage target = Canvas(8, 4);
        pl::Dc dc(&target);
        EXPECT_EQ(img.Stretch(&dc, 0, 0, 8, 4), 1);
        EXPECT_EQ(target.pixel(7, 3), PictureAt(3, 1));
        EXPECT_EQ(target.pixel(2, 0), PictureAt(1, 0));
    }
    {
        QImage target = Canvas(12, 3);
        pl::Dc dc(&target);
        RECT rc{0, 0, 10, 3}; // two and a half images wide, one and a half high
        EXPECT_EQ(img.Tile(&dc, &rc), 1);
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 12; i++)
                EXPECT_EQ(target.pixel(i, j), i < 10 ? PictureAt(i % 4, j % 2) : qRgb(0, 0, 0)) << i << "," << j;
    }
    CpImage flat(0, 5, 24, 0); // a zero-wide image must not tile for ever
    QImage target = Canvas(4, 4);
    pl::Dc dc(&target);
    RECT rc{0, 0, 4, 4};
    EXPECT_EQ(flat.Tile(&dc, &rc), 1);
}

TEST(DrawImage, TextIntoImagePixels)
{
    const RGBQUAD ink{0, 0, 255, 0};
    for (long y : {0L, 20L}) {
        SCOPED_TRACE(y);
        CpImage img(80, 40, 24, 0);
        EXPECT_EQ(img.DrawTextA(nullptr, 2, y, "Hg", ink, "DejaVu Sans", 16, 700, 0, 0), 1);
        long inked = 0, lowest = 40;
        for (long yy = 0; yy < 40; yy++)
            for (long xx = 0; xx < 80; xx++) {
                const RGBQUAD c = img.GetPixelColor(xx, yy);
                if (c.rgbRed || c.rgbGreen || c.rgbBlue) {
                    EXPECT_EQ(c.rgbRed, 255);
                    EXPECT_EQ(c.rgbBlue, 0);
                    inked++;
                    lowest = std::min(lowest, yy);
                }
            }
        // The text bitmap's bottom row lands on row y counted from the top and the text goes
        // up from there: at y = 0 only that one row can show.
        if (y > 0) {
            EXPECT_GT(inked, 0);
        }
        EXPECT_GE(lowest, 40 - y - 1);
    }
    CpImage empty;
    EXPECT_EQ(empty.DrawTextA(nullptr, 0, 0, "x", ink, "", 10, 400, 0, 0), 1);
}
