#include "tracking/Alignment.h"

#include "tracking/Fitter.h"
#include "tracking/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Sets the global transform for one test and clears it afterwards.
struct GlobalTransform : ::testing::Test {
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        std::fill(tracking::TransformParams, tracking::TransformParams + 20, 0.0);
        std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    }
    static void Shift(double dx, double dy)
    {
        tracking::TransformFreeFlags[0] = tracking::TransformFreeFlags[1] = 1;
        tracking::TransformParams[0] = dx;
        tracking::TransformParams[1] = dy;
    }
};

TEST_F(GlobalTransform, NoTermLeavesThePointAndTermsApplyInTheirOrder)
{
    double x = 12.5, y = 300;
    tracking::ApplyTransformTerms(tracking::TransformParams, tracking::TransformFreeFlags, 256, 512, &x, &y);
    EXPECT_NEAR(x, 12.5, 1e-9);
    EXPECT_NEAR(y, 300, 1e-9);
    // Rotation by 90 degrees about (128, 256) (packed first), after a shift of 10 in x.
    const double a[20] = {M_PI / 2, 128, 256, 10, 0};
    const int f[20] = {1, 1, 1};
    x = 138;  // 148 after the shift, 20 right of the centre
    y = 256;
    tracking::ApplyTransformTerms(a, f, 256, 512, &x, &y);
    EXPECT_NEAR(x, 128, 1e-9);
    EXPECT_NEAR(y, 276, 1e-9);
    // Stretch alone.
    const double b[20] = {2.0, 0.5};
    const int g[20] = {0, 0, 0, 1, 1};
    x = 10;
    y = 100;
    tracking::ApplyTransformTerms(b, g, 256, 512, &x, &y);
    EXPECT_NEAR(x, 20, 1e-9);
    EXPECT_NEAR(y, 50, 1e-9);
}

TEST_F(GlobalTransform, HalfWidthMappingOnlyRightOfTheMiddleWhileAligned)
{
    Shift(3, -2);
    tracking::ChannelState s{true, true, 512, 256};
    struct Case {
        float x, y, wantX, wantY;
    };
    const Case cases[] = {
        {300, 40, 303, 38},  // right half, mapped relative to (256, 0)
        {256, 40, 256, 40},  // exactly at the middle: not mapped
        {100, 40, 100, 40},  // left half
        {300, 0, 300, 0},    // top row
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        tracking::MapChannel2PointHalfWidth(s, &x, &y);
        EXPECT_FLOAT_EQ(x, c.wantX) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(y, c.wantY) << c.x << "," << c.y;
    }
    // Mirrored: moved the other way round.
    float x = 300, y = 40;
    tracking::MapChannel2PointMirrored(s, &x, &y);
    EXPECT_FLOAT_EQ(x, 297);
    EXPECT_FLOAT_EQ(y, 42);
    // Whole-frame mapping maps left points too.
    x = 100;
    y = 40;
    tracking::MapChannel2Point(s, &x, &y);
    EXPECT_FLOAT_EQ(x, 103);
    // Either switch off: nothing moves.
    for (tracking::ChannelState off :
         {tracking::ChannelState{false, true, 512, 256}, tracking::ChannelState{true, false, 512, 256}}) {
        x = 300;
        y = 40;
        tracking::MapChannel2PointHalfWidth(off, &x, &y);
        tracking::MapChannel2Point(off, &x, &y);
        EXPECT_FLOAT_EQ(x, 300);
        EXPECT_FLOAT_EQ(y, 40);
    }
}

} // namespace
