// Resampling: nearest neighbour, B-spline, bilinear and area averaging.
#include "tests/imagelib/ImageTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Resizes small images whose pixels follow a known formula and checks the result against values
// worked out by hand or recomputed in loops. The third argument of Resample picks the method: 0 is
// bilinear, or area averaging when a 24-bit image shrinks, 1 is nearest neighbour and 2 is the
// B-spline. With a destination the result goes there and the source stays as it was; without one
// the image itself is replaced, so the checks then read the same object.
TEST(ImageResample, SameSizeZeroSizeAndDestination)
{
    CpImage img(4, 3, 24);
    FillPattern24(img);
    CpImage orig(img);
    // The kernel of mode 2 gives weight to neighbours as well, so a byte-for-byte match requires
    // an unchanged size to leave the pixels unfiltered.
    EXPECT_TRUE(img.Resample(4, 3, 2, nullptr));
    EXPECT_EQ(std::memcmp(img.GetDIB(), orig.GetDIB(), size_t(img.GetSize())), 0);
    CpImage dst;
    EXPECT_TRUE(img.Resample(4, 3, 1, &dst));
    EXPECT_EQ(std::memcmp(dst.GetDIB(), orig.GetDIB(), size_t(img.GetSize())), 0);
    EXPECT_FALSE(img.Resample(0, 10, 1));
    EXPECT_FALSE(img.Resample(10, 0, 1));
    EXPECT_FALSE(CpImage().Resample(2, 2, 1));
}

TEST(ImageResample, NearestNeighbourHalving)
{
    for (DWORD bpp : {8u, 24u}) {
        CpImage img(4, 4, bpp);
        // GetPixelColor compares colours, not indices. The grey palette gives different indices
        // different colours, so a wrong index shows up.
        if (bpp == 8) {
            img.SetGrayPalette();
            FillPattern8(img);
        } else {
            FillPattern24(img);
        }
        CpImage half;
        ASSERT_TRUE(img.Resample(2, 2, 1, &half));
        EXPECT_EQ(half.GetBpp(), bpp);
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < 2; ++x)
                EXPECT_EQ(half.GetPixelColor(x, y), img.GetPixelColor(2 * x, 2 * y));
        EXPECT_EQ(img.GetWidth(), 4u); // the source stays
    }
}

TEST(ImageResample, BSplineOfUniformGrey)
{
    for (BYTE level : {BYTE(0), BYTE(100), BYTE(255)}) {
        CpImage img(5, 5, 24);
        img.Clear(level);
        ASSERT_TRUE(img.Resample(8, 3, 2));
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 8; ++x) {
                const BYTE r = img.GetPixelColor(x, y).rgbRed;
                // The weighted sum may land just below the level and lose one when cut to a byte,
                // so 100 may come back as 99. Level 0 has no such slack: r + 1 is never 0.
                EXPECT_TRUE(r == level || r + 1 == level) << int(level) << " got " << int(r);
            }
    }
    TestImage t;
    // At whole steps the weights add up to one: 2/3 + 1/6 + 1/6. From distance 2 outwards they are
    // zero on both sides.
    EXPECT_NEAR(t.b3spline(0), 2.0f / 3.0f, 1e-6);
    EXPECT_NEAR(t.b3spline(1), 1.0f / 6.0f, 1e-6);
    EXPECT_NEAR(t.b3spline(-1), 1.0f / 6.0f, 1e-6);
    EXPECT_NEAR(t.b3spline(2), 0.0f, 1e-6);
    EXPECT_NEAR(t.b3spline(-2), 0.0f, 1e-6);
    EXPECT_NEAR(t.b3spline(-3), 0.0f, 1e-6);
}

TEST(ImageResample, BilinearDoubling)
{
    CpImage img(2, 2, 24);
    img.SetPixelColor(0, 0, Rgb(10, 100, 0));
    img.SetPixelColor(1, 0, Rgb(21, 200, 255));
    img.SetPixelColor(0, 1, Rgb(50, 50, 50));
    img.SetPixelColor(1, 1, Rgb(50, 50, 50));
    ASSERT_TRUE(img.Resample(4, 4, 0));
    EXPECT_EQ(img.GetPixelColor(0, 0), Rgb(10, 100, 0));
    // Column 1 maps to 1 * 2 / 4 = 0.5. The means are cut, not rounded: 15.5 gives 15 and 127.5
    // gives 127.
    EXPECT_EQ(img.GetPixelColor(1, 0), Rgb(15, 150, 127)); // mean of the bottom pair
    EXPECT_EQ(img.GetPixelColor(3, 0), Rgb(21, 200, 255)); // clamped at the edge
}

TEST(ImageResample, AreaAveragingHalving)
{
    CpImage img(4, 4, 24);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x)
            img.SetPixelColor(x, y, Rgb(BYTE(40 * x + 4 * y), BYTE(200 - 10 * x), BYTE(60 * y)));
    CpImage half;
    ASSERT_TRUE(img.Resample(2, 2, 0, &half));
    for (long v = 0; v < 2; ++v)
        for (long u = 0; u < 2; ++u) {
            int r = 0, g = 0, b = 0;
            for (long y = 2 * v; y < 2 * v + 2; ++y)
                for (long x = 2 * u; x < 2 * u + 2; ++x) {
                    const RGBQUAD c = img.GetPixelColor(x, y);
                    r += c.rgbRed;
                    g += c.rgbGreen;
                    b += c.rgbBlue;
                }
            // For (0, 0) the red sum is 0 + 40 + 4 + 44 = 88, giving 22. The pattern makes each
            // block's mean a whole number, so rounding plays no part.
            EXPECT_EQ(half.GetPixelColor(u, v), Rgb(BYTE(r / 4), BYTE(g / 4), BYTE(b / 4)))
                << u << "," << v;
        }
}

TEST(ImageResample, PaletteImageHalvingIsBilinearToNearestIndices)
{
    CpImage img(4, 4, 8);
    img.SetGrayPalette();
    FillPattern8(img);
    ASSERT_TRUE(img.Resample(2, 2, 0));
    // The result stays a palette image. Index 34 is expected at (1, 1), whereas averaging the
    // block 34, 50, 35, 51 would give about 42.
    EXPECT_EQ(img.GetBpp(), 8);
    // Source (2, 2) and (3, 2)... : at scale 2 the bilinear weights are 0, so
    // each pixel is the source pixel at twice its position.
    EXPECT_EQ(img.GetPixelIndex(1, 1), (2 * 16 + 2) & 255);
}

// Averaging 16,384 white source pixels into each destination pixel: the
// sums pass 2^31 in 32-bit arithmetic.
TEST(ImageResample, AreaAveraging1024To8DoesNotOverflow)
{
    CpImage img(1024, 1024, 24);
    img.Clear(255);
    CpImage small;
    ASSERT_TRUE(img.Resample(8, 8, 0, &small));
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 8; ++x)
            ASSERT_EQ(small.GetPixelColor(x, y), Rgb(255, 255, 255)) << x << "," << y;
}

TEST(ImageResample, KeepsInformationAndAlphaInEveryMode)
{
    for (int mode : {0, 1, 2}) {
        CpImage img(6);
        img.Create(6, 4, 24, 6);
        FillPattern24(img);
        img.info.bBuf1Valid = 1;
        img.SetFrame(2);
        img.AlphaCreate();
        // Halving maps (4, 2) exactly onto (2, 1), so the value has to arrive unchanged in all
        // three modes.
        img.AlphaSet(4, 2, 99);
        img.SelectionCreate();
        // Taken before the call, because the check below compares the pointer itself: the buffer
        // must be carried over, not copied into a new one.
        uint16_t* buf = img.info.pBuf1;
        ASSERT_TRUE(img.Resample(3, 2, mode));
        EXPECT_EQ(img.GetWidth(), 3u);
        EXPECT_TRUE(img.AlphaIsValid()) << mode;
        EXPECT_EQ(img.AlphaGet(2, 1), 99) << mode;
        EXPECT_FALSE(img.SelectionIsValid());
        EXPECT_EQ(img.info.pBuf1, buf);
        EXPECT_EQ(img.GetFrame(), 2);
        EXPECT_EQ(img.GetType(), 6u);
    }
}

} // namespace
