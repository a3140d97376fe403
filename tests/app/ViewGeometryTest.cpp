#include "app/ColourScale.h"
#include "app/ViewGeometry.h"

#include "imagelib/CpImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(ViewGeometry, ConversionsAtZoomsAndScrolls)
{
    struct Case {
        float zoom;
        int sx, sy;
        int wx, wy;          // window point
        int px, py;          // ClientToImagePixel
        float fx, fy;        // ClientToImagePosition
    };
    const Case cases[] = {
        {1.0f, 0, 0, 10, 20, 10, 20, 9.0f, 19.0f},
        {1.0f, 30, 5, 10, 20, 40, 25, 39.0f, 24.0f},
        {1.5f, 0, 0, 10, 20, 6, 13, 10 / 1.5f - 1, 20 / 1.5f - 1},
        {1.5f, 15, 30, 0, 0, 10, 20, 9.0f, 19.0f},
        {4.0f, 100, 8, 3, 7, 25, 3, 24.75f, 2.75f},
        {0.0625f, 0, 0, 5, 31, 80, 496, 79.0f, 495.0f},
        {0.0625f, 2, 1, 0, 0, 32, 16, 31.0f, 15.0f},
    };
    for (const Case& c : cases) {
        ViewMapping m{c.zoom, c.zoom, c.sx, c.sy};
        int x = c.wx, y = c.wy;
        ClientToImagePixel(m, &x, &y);
        EXPECT_EQ(x, c.px) << c.zoom << " " << c.sx;
        EXPECT_EQ(y, c.py) << c.zoom << " " << c.sx;
        float fx = float(c.wx), fy = float(c.wy);
        ClientToImagePosition(m, &fx, &fy);
        EXPECT_NEAR(fx, c.fx, 1e-4) << c.zoom;
        EXPECT_NEAR(fy, c.fy, 1e-4) << c.zoom;
        // The midpoint of ImageToClient(p) and ImageToClient(p + 1) inverts the float conversion.
        float ax = fx, ay = fy, bx = fx + 1, by = fy + 1;
        ImageToClientPosition(m, &ax, &ay);
        ImageToClientPosition(m, &bx, &by);
        EXPECT_NEAR((ax + bx) / 2, float(c.wx), 1e-3) << c.zoom;
        EXPECT_NEAR((ay + by) / 2, float(c.wy), 1e-3) << c.zoom;
    }
}

TEST(ViewGeometry, ImageToClientUsesEachAxisFactorAndThePixelCentre)
{
    ViewMapping m{2.0f, 3.0f, 4, 6};
    float x = 10, y = 10;
    ImageToClientPosition(m, &x, &y);
    EXPECT_FLOAT_EQ(x, 17.0f);
    EXPECT_FLOAT_EQ(y, 25.5f);
    // The integer conversion uses the x factor for both axes.
    int px = 0, py = 30;
    ClientToImagePixel(m, &px, &py);
    EXPECT_EQ(px, 2);
    EXPECT_EQ(py, 18);
}

TEST(ViewGeometry, ZoomOntoSelectionAndZoomSteps)
{
    EXPECT_FLOAT_EQ(SelectionZoom(512, 1.0f, 100), 5.12f);
    EXPECT_FLOAT_EQ(SelectionZoom(512, 2.0f, 256), 4.0f);
    EXPECT_FLOAT_EQ(SelectionZoom(512, 2.0f, 0), 2.0f);
    EXPECT_EQ(ZoomedSize(512, 1.5f), 768);
    EXPECT_EQ(ZoomedSize(100, 0.0625f), 6);
    EXPECT_EQ(ZoomedSize(1024, 400.0f), 409600);

    // Window 200 x 100 scrolled to (50, 20) at zoom 1 -> 2: the middle point
    // (50 + 108, 20 + 58) stays in the middle, now at (316, 156).
    const float prev[2] = {1.0f, 1.0f};
    int cx, cy;
    ZoomStepCentre(50, 20, 200, 100, prev, 2.0f, &cx, &cy);
    EXPECT_EQ(cx, 316);
    EXPECT_EQ(cy, 156);
    const float prev15[2] = {1.5f, 1.5f};
    ZoomStepCentre(0, 0, 100, 100, prev15, 1.0f, &cx, &cy);
    EXPECT_EQ(cx, 38);  // 58 / 1.5 = 38.67
    EXPECT_EQ(cy, 38);
}

TEST(ViewGeometry, FirstLayoutFitsTheImageOrTheMainWindow)
{
    LayoutInput in;
    in.mainClient = RECT{0, 0, 1200, 900};
    in.mainWindow = RECT{100, 50, 1300, 1000};
    in.child = RECT{110, 130, 510, 430};  // 400 x 300 outside
    in.childClientWidth = 392;
    in.childClientHeight = 270;
    in.imageWidth = 256;
    in.imageHeight = 200;
    int w, h;
    FirstLayoutSize(in, &w, &h);
    EXPECT_EQ(w, 8 + 256 + 82 + 4);
    EXPECT_EQ(h, 30 + 200 + 4);
    // A large image is limited by the main window's client area.
    in.imageWidth = in.imageHeight = 4000;
    FirstLayoutSize(in, &w, &h);
    EXPECT_EQ(w, 8 + (1200 - (10 + 12)) + 4);
    EXPECT_EQ(h, 30 + (900 - (80 + 12)) + 4);
}

// A 24-bit image whose pixel at column x, top-down row y has red x, green y.
CpImage Ramp(int w, int h)
{
    CpImage im(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.SetPixelColor(x, h - 1 - y, RGBQUAD{0, BYTE(y), BYTE(x), 0});
    return im;
}

TEST(ViewGeometry, CopyRectTakesTheTopDownRectangle)
{
    CpImage src = Ramp(10, 8), part;
    ASSERT_TRUE(CopyImageRect(src, 2, 1, 6, 4, &part));
    ASSERT_EQ(part.GetWidth(), 4u);
    ASSERT_EQ(part.GetHeight(), 3u);
    // Top-left of the part is image pixel (2, 1).
    EXPECT_EQ(part.GetPixelColor(0, 2).rgbRed, 2);
    EXPECT_EQ(part.GetPixelColor(0, 2).rgbGreen, 1);
    EXPECT_EQ(part.GetPixelColor(3, 0).rgbRed, 5);
    EXPECT_EQ(part.GetPixelColor(3, 0).rgbGreen, 3);
    // Corners in either order give the same part.
    CpImage other;
    ASSERT_TRUE(CopyImageRect(src, 6, 4, 2, 1, &other));
    EXPECT_EQ(other.GetPixelColor(0, 2).rgbRed, 2);
    EXPECT_EQ(src.GetWidth(), 10u);
}

TEST(ViewGeometry, CopyRectIsLimitedToTheImage)
{
    CpImage src = Ramp(10, 8), part;
    ASSERT_TRUE(CopyImageRect(src, -5, -3, 40, 30, &part));
    EXPECT_EQ(part.GetWidth(), 10u);
    EXPECT_EQ(part.GetHeight(), 8u);
    EXPECT_FALSE(CopyImageRect(src, 3, 3, 3, 7, &part));    // no width
    EXPECT_FALSE(CopyImageRect(src, 20, 0, 30, 5, &part));  // all outside
    CpImage none;
    EXPECT_FALSE(CopyImageRect(none, 0, 0, 4, 4, &part));
    // A null destination crops the source itself.
    ASSERT_TRUE(CopyImageRect(src, 4, 4, 8, 8, nullptr));
    EXPECT_EQ(src.GetWidth(), 4u);
    EXPECT_EQ(src.GetPixelColor(0, 3).rgbRed, 4);
    EXPECT_EQ(src.GetPixelColor(0, 3).rgbGreen, 4);
}

TEST(ViewGeometry, PrintedPartIsClippedToTheImage)
{
    RECT clip, target;
    // Window shows image columns 0..200 and rows 0..100 of a 100 x 100 image on a 2000 x 1000 page.
    ASSERT_TRUE(PrintedPart(0, 0, 200, 100, 100, 100, 2000, 1000, &clip, &target));
    EXPECT_EQ(clip.right, 100);
    EXPECT_EQ(clip.bottom, 100);
    EXPECT_EQ(target.left, 0);
    EXPECT_EQ(target.right, 1000);
    EXPECT_EQ(target.bottom, 1000);
    ASSERT_TRUE(PrintedPart(-50, 10, 50, 60, 100, 100, 1000, 500, &clip, &target));
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(target.left, 500);
    EXPECT_FALSE(PrintedPart(150, 0, 250, 10, 100, 100, 100, 100, &clip, &target));
}

TEST(ViewGeometry, GaussianTable)
{
    std::vector<float> table(10000, -1.0f);
    const float sum = BuildGaussianTable(3, table.data(), int(table.size()));
    EXPECT_FLOAT_EQ(table[3 * 7 + 3], 1.0f);
    EXPECT_FLOAT_EQ(table[0], float(std::exp(-1.0)));
    EXPECT_FLOAT_EQ(table[3 * 7 + 6], float(std::exp(-0.5)));
    EXPECT_EQ(table[49], -1.0f);
    double expect = 0;
    for (int i = 0; i < 49; ++i)
        expect += table[i];
    EXPECT_NEAR(sum, expect, 1e-4);
    EXPECT_GT(BuildGaussianTable(49, table.data(), 10000), 0.0f);
    EXPECT_EQ(BuildGaussianTable(50, table.data(), 10000), 0.0f);
    EXPECT_EQ(BuildGaussianTable(0, table.data(), 10000), 0.0f);
    EXPECT_EQ(MulDivRound(300, 600, 96), 1875);
    EXPECT_EQ(MulDivRound(5, 3, 2), 8);
}

TEST(ColourScale, LevelsAndMousePositions)
{
    // A pane 250 high: usable height 200.
    EXPECT_EQ(LevelToY(0, 250), 25);
    EXPECT_EQ(LevelToY(256, 250), 125);
    EXPECT_EQ(LevelToY(512, 250), 225);
    EXPECT_EQ(YToLevel(125, 250), 256);
    EXPECT_EQ(YToLevel(26, 250), 2);    // 512 / 200 truncated
    EXPECT_EQ(YToLevel(20, 250), -12);  // above the bar: negative, clamped by the caller
    EXPECT_EQ(GradientEntry(0, 250), 255);
    EXPECT_EQ(GradientEntry(199, 250), 2);
    // No usable bar: no division.
    EXPECT_FALSE(ScaleUsable(50));
    EXPECT_EQ(YToLevel(30, 50), 0);
    EXPECT_EQ(GradientEntry(3, 40), 0);
}

TEST(ColourScale, PickingBySideAndTolerance)
{
    const int32_t levels[4] = {256, 256, 512, 0};
    struct Case {
        int x, y;
        int want[4];  // first, second, fourth, third
    };
    // Pane 75 x 250; level L at y = 200 L / 512 + 25; tolerance 15 levels = about 5.9 px.
    const Case cases[] = {
        {5, 125, {1, 0, 0, 0}},   // left at mid-height: the first level
        {70, 125, {0, 1, 0, 0}},  // right at mid-height: the second
        {5, 224, {0, 0, 0, 1}},   // left bottom: the third
        {70, 26, {0, 0, 1, 0}},   // right top: the fourth
        {37, 125, {0, 0, 0, 0}},  // on the bar itself: nothing
        {5, 175, {0, 0, 0, 0}},   // left between the markers
        {5, 131, {0, 0, 0, 0}},   // 15 levels off: outside (strict)
        {5, 130, {1, 0, 0, 0}},   // 12 levels off
    };
    for (const Case& c : cases) {
        int picked[4];
        PickLevels(c.x, c.y, 75, 250, levels, picked);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(picked[k], c.want[k]) << c.x << "," << c.y << " flag " << k;
    }
    // Markers at the same level move together.
    const int32_t same[4] = {300, 256, 300, 0};
    int picked[4];
    PickLevels(3, LevelToY(300, 250), 75, 250, same, picked);
    EXPECT_EQ(picked[0], 1);
    EXPECT_EQ(picked[3], 1);
    EXPECT_EQ(SelectedLevelIndex(2), 3);
    EXPECT_EQ(SelectedLevelIndex(3), 2);
}

} // namespace
