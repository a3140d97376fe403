#include "app/FrameRender.h"

#include "imagelib/CpImage.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};
bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A table whose entry k is (k, 255 - k, k / 2), so the index shows in every pixel,
// and a two-channel table whose green byte is 255 - k.
struct Tables {
    std::array<RGBQUAD, 256> lut{}, two{};
    Tables()
    {
        for (int k = 0; k < 256; ++k) {
            lut[k] = RGBQUAD{BYTE(k / 2), BYTE(255 - k), BYTE(k), 0};
            two[k] = RGBQUAD{7, BYTE(255 - k), 9, 0};
        }
    }
};
Rgb Entry(int k) { return {k, 255 - k, k / 2}; }

// A frame of width x height with the display images it is rendered into.
struct Frame {
    int w, h;
    std::vector<float> plane;
    Tables tables;
    RenderInput in;
    CpImage image, copy3;

    Frame(int width, int height, std::vector<float> samples)
        : w(width), h(height), plane(std::move(samples)), image(width, height, 24), copy3(width, height, 24)
    {
        in.width = w;
        in.height = h;
        in.source = plane.data();
        in.lut = tables.lut.data();
        in.lutTwoChannel = tables.two.data();
        in.displayMin = 0;
        in.displayMax = 255;
    }
    void Render(RenderTwin twin = RenderTwin::Document) { RenderDisplayPixels(in, twin, &image, &copy3); }
    // Colour at column x, frame row y (0 the top of the frame).
    Rgb At(int x, int y, const CpImage* im = nullptr) const
    {
        const RGBQUAD c = (im ? *im : image).GetPixelColor(x, h - 1 - y);
        return {c.rgbRed, c.rgbGreen, c.rgbBlue};
    }
};

TEST(Render, ContrastTransferExamples)
{
    struct Case {
        int v;
        float c, b;
        int want;
    };
    const Case cases[] = {
        {100, 0.0f, 0.25f, 75}, {200, 0.5f, 1.0f, 636}, {50, 0.0f, 1.0f, 150},
        {127, 0.9f, 0.5f, 190}, {127, -0.7f, 2.0f, 762}, {0, 1.0f, 1.0f, -126},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ContrastTransfer(k.v, k.c, k.b), k.want) << k.v << " " << k.c << " " << k.b;
    // Far beyond the int range the gain saturates instead of overflowing.
    EXPECT_EQ(ContrastTransfer(INT_MAX, 1.0f, 10.0f), INT_MAX);
    EXPECT_EQ(ContrastTransfer(INT_MIN, 1.0f, 10.0f), INT_MIN);
}

TEST(Render, GreyLevelRangesThatCannotDivide)
{
    EXPECT_FLOAT_EQ(GreyLevel(150, 100, 200), 127.5f);
    // Empty range: above the minimum is the top, at or below it the bottom.
    EXPECT_EQ(GreyLevel(101, 100, 100), 255.0f);
    EXPECT_EQ(GreyLevel(100, 100, 100), 0.0f);
    EXPECT_EQ(GreyLevel(3, 100, 100), 0.0f);
    // A range still at the start values of a measurement shows entry 0.
    EXPECT_EQ(GreyLevel(0, 1874919424, -1874919424), 0.0f);
    EXPECT_EQ(GreyLevel(1e6, 1874919424, -1874919424), 0.0f);
    // A sample that is no number, or far out, stays a number that truncates.
    EXPECT_EQ(GreyLevel(std::nan(""), 0, 10), 0.0f);
    EXPECT_TRUE(std::isfinite(GreyLevel(1e30, 0, 1)));
    EXPECT_EQ(TruncToInt(GreyLevel(1e30, 0, 1)), 1000000000);
    EXPECT_EQ(TruncToInt(-1e300), INT_MIN);
    EXPECT_EQ(TruncToInt(-2.9), -2);
}

TEST(Render, GreyFrameThroughTheTableTopRowFirst)
{
    // Range 100..200: min -> entry 0, max -> 255, outside clamped, 150 -> 127.
    Frame f(3, 2, {100, 200, 150, 50, 400, 101});
    f.in.displayMin = 100;
    f.in.displayMax = 200;
    f.Render();
    EXPECT_EQ(f.At(0, 0), Entry(0));
    EXPECT_EQ(f.At(1, 0), Entry(255));
    EXPECT_EQ(f.At(2, 0), Entry(127));
    EXPECT_EQ(f.At(0, 1), Entry(0));
    EXPECT_EQ(f.At(1, 1), Entry(255));
    EXPECT_EQ(f.At(2, 1), Entry(2));
    // The third copy gets the same pixels.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(f.At(x, y, &f.copy3), f.At(x, y));
}

TEST(Render, FrameWithoutPositiveSamplesShowsEntryZero)
{
    Frame f(2, 2, {0, -5, 0, 0});
    f.in.displayMin = 1874919424;
    f.in.displayMax = -1874919424;
    f.Render();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(f.At(x, y), Entry(0));
}

TEST(Render, ViewTwinTruncatesSamplesFirst)
{
    Frame f(2, 1, {10.9f, 19.99f});
    f.in.displayMin = 10;
    f.in.displayMax = 20;
    f.Render(RenderTwin::Document);
    EXPECT_EQ(f.At(0, 0), Entry(22));   // 0.9 / 10 x 255 = 22.95
    EXPECT_EQ(f.At(1, 0), Entry(254));
    f.Render(RenderTwin::View);
    EXPECT_EQ(f.At(0, 0), Entry(0));
    EXPECT_EQ(f.At(1, 0), Entry(229));  // 9 / 10 x 255 = 229.5
}

// Two channels side by side: a 5-wide frame, left half columns 0..1, right 2..4;
// the partner of column x is x + 2.
struct TwoColour : ::testing::Test {
    Frame f{5, 1, {0, 255, 51, 102, 204}};
    void SetUp() override
    {
        f.in.channelMode = 2;
        f.in.multiColor = true;
        f.in.contrast = 0.0f;
        f.in.brightness = 1.0f / 3.0f;  // the transfer is then the identity
    }
    int G(int grey) const { return 255 - grey; }  // green byte of the two-channel table
};

TEST_F(TwoColour, LeftRedRightGreen)
{
    f.Render();
    EXPECT_EQ(f.At(0, 0), (Rgb{G(0), 0, 0}));
    EXPECT_EQ(f.At(1, 0), (Rgb{G(255), 0, 0}));
    EXPECT_EQ(f.At(2, 0), (Rgb{0, G(51), 0}));
    EXPECT_EQ(f.At(4, 0), (Rgb{0, G(204), 0}));
}

TEST_F(TwoColour, MergeInverseAndRedBlue)
{
    struct Case {
        bool merge, inverse, redBlue;
        Rgb left0, right3;
    };
    // Left pixel 0 (grey 0) with partner column 2 (grey 51); right pixel 3 (grey 102).
    const Case cases[] = {
        {true, false, false, {G(0), G(51), 0}, {0, G(102), 0}},
        {false, true, false, {0, G(0), 0}, {G(102), 0, 0}},
        {true, true, false, {G(51), G(0), 0}, {G(102), 0, 0}},
        {false, false, true, {G(0), 0, 0}, {0, 0, G(102)}},
        {true, false, true, {G(0), 0, G(51)}, {0, 0, G(102)}},
    };
    for (const Case& k : cases) {
        f.in.mergeColors = k.merge;
        f.in.inverseColor = k.inverse;
        f.in.redBlue = k.redBlue;
        f.Render();
        EXPECT_EQ(f.At(0, 0), k.left0) << k.merge << k.inverse << k.redBlue;
        EXPECT_EQ(f.At(3, 0), k.right3) << k.merge << k.inverse << k.redBlue;
    }
}

TEST_F(TwoColour, OtherChannelModesUseTheDisplayTable)
{
    f.in.channelMode = 3;
    f.Render();
    EXPECT_EQ(f.At(1, 0), Entry(255));
    EXPECT_EQ(f.At(3, 0), Entry(102));
}

TEST(Render, HalvesUseTheirOwnRangesAndTheRightHalfTheTransfer)
{
    // Left range 0..100, right range 100..200; brightness 1: the right half is tripled.
    Frame f(4, 1, {50, 100, 120, 150});
    f.in.alex = true;
    f.in.adaptContrast = true;
    f.in.leftMin = 0;
    f.in.leftMax = 100;
    f.in.rightMin = 100;
    f.in.rightMax = 200;
    f.Render();
    EXPECT_EQ(f.At(0, 0), Entry(127));
    EXPECT_EQ(f.At(1, 0), Entry(255));
    EXPECT_EQ(f.At(2, 0), Entry(153));  // trunc(51) x 3
    EXPECT_EQ(f.At(3, 0), Entry(255));  // 127 x 3 clamped
}

TEST(Render, FixedHalvesComeFromTheSecondCopyOrTheFrozenCopy)
{
    Frame f(2, 1, {0, 0});
    const std::vector<float> second = {10, 20}, frozen = {1000, 3000};
    f.in.secondCopy = second.data();
    f.in.frameCopy = frozen.data();
    f.in.channelMode = 2;
    f.in.fixRight = true;
    f.in.fixedMin = 10;
    f.in.fixedMax = 20;
    f.in.copyMin = 1000;
    f.in.copyMax = 2000;
    f.Render(RenderTwin::Document);
    EXPECT_EQ(f.At(0, 0), Entry(0));    // left half plays on
    EXPECT_EQ(f.At(1, 0), Entry(255));  // second copy 20 in 10..20
    f.in.fixRight = false;
    f.in.fixLeft = true;
    f.Render(RenderTwin::View);
    EXPECT_EQ(f.At(0, 0), Entry(0));    // frozen copy 1000 in 1000..2000
    EXPECT_EQ(f.At(1, 0), Entry(0));
    // Without the two-halves mode the fix boxes do nothing.
    f.in.channelMode = 0;
    f.in.displayMin = -10;
    f.in.displayMax = 10;
    f.Render(RenderTwin::View);
    EXPECT_EQ(f.At(0, 0), Entry(127));
}

TEST(Render, BackgroundReplacesTheFrame)
{
    Frame f(2, 2, {0, 0, 0, 0});
    const std::vector<float> bg = {7, 77, 200, 40};
    f.in.background = bg.data();
    f.in.viewBackground = true;
    f.Render();
    EXPECT_EQ(f.At(0, 0), Entry(7));
    EXPECT_EQ(f.At(1, 0), Entry(77));
    EXPECT_EQ(f.At(0, 1), Entry(200));
    // With brightness boost the right half goes through the transfer (x3, clamped).
    f.in.channelMode = 2;
    f.in.adaptBrightness = true;
    f.Render();
    EXPECT_EQ(f.At(0, 1), Entry(200));
    EXPECT_EQ(f.At(1, 1), Entry(120));
    EXPECT_EQ(f.At(1, 0), Entry(231));
}

TEST(Render, MissingInputsAndSmallImagesAreSafe)
{
    Frame f(4, 3, std::vector<float>(12, 255.0f));
    CpImage small(2, 2, 24), indexed(4, 3, 8);
    RenderDisplayPixels(f.in, RenderTwin::Document, &small, &indexed);
    EXPECT_EQ((Rgb{small.GetPixelColor(1, 1).rgbRed, 0, 0}), (Rgb{255, 0, 0}));
    RenderInput none = f.in;
    none.source = nullptr;
    RenderDisplayPixels(none, RenderTwin::View, &f.image, nullptr);
    none = f.in;
    none.lut = nullptr;
    RenderDisplayPixels(none, RenderTwin::View, &f.image, nullptr);
    // Switches whose planes are missing read zeros.
    f.in.viewBackground = true;
    f.in.channelMode = 2;
    f.in.fixLeft = true;
    f.Render(RenderTwin::View);
    EXPECT_EQ(f.At(3, 2), Entry(0));
}

TEST(Render, FixedRangeCountsEverySampleOfTheFixedHalves)
{
    const std::vector<float> plane = {-3, 5, 40, 9, 0, 7, 12.7f, 8};  // 4 x 2
    int32_t lo, hi;
    MeasureFixedRange(plane.data(), 4, 2, false, false, lo, hi);
    EXPECT_EQ(lo, 32000);
    EXPECT_EQ(hi, -32000);
    MeasureFixedRange(plane.data(), 4, 2, false, true, lo, hi);
    EXPECT_EQ(lo, 8);
    EXPECT_EQ(hi, 40);
    MeasureFixedRange(plane.data(), 4, 2, true, false, lo, hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 7);
    MeasureFixedRange(plane.data(), 4, 2, true, true, lo, hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 40);
}

} // namespace
