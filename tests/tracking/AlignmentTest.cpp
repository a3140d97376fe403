// Two-channel alignment: point mapping, resampling of the right half, pairing,
// the transform fit (on a synthetic two-channel stack) and the grid.
#include "tracking/TrackStore.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/Alignment.h"
#include "tracking/Fitter.h"
#include "tracking/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Saves and restores the global transform around a test.
struct GlobalTransform {
    // Each snapshot holds the full 20-slot array, so the restore does not depend on which terms a
    // test switched on.
    double params[20];
    int flags[20];
    // Clears the globals after saving them, so a test starts with no term switched on and sets
    // just the flags and parameters it needs.
    GlobalTransform()
    {
        std::copy(tracking::TransformParams, tracking::TransformParams + 20, params);
        std::copy(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, flags);
        std::fill(tracking::TransformParams, tracking::TransformParams + 20, 0.0);
        std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    }
    // Being a destructor, this also runs when a failed ASSERT returns early from the test body, so
    // the next test still finds the old globals.
    ~GlobalTransform()
    {
        std::copy(params, params + 20, tracking::TransformParams);
        std::copy(flags, flags + 20, tracking::TransformFreeFlags);
    }
};

// Both switches on, for a 512 x 256 frame. The right half therefore begins at x = 256, the number
// behind the expected values below.
const tracking::ChannelState kOn{true, true, 512, 256};

// Parameters are packed: a term that is off takes no slot. With the two shift flags on and the
// others cleared, the shift sits in slots 0 and 1. Had the rotation flag stayed set, slot 0 would
// be read as the angle, which is why the flags are cleared first.
void SetShift(double sx, double sy)
{
    std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    tracking::TransformFreeFlags[0] = tracking::TransformFreeFlags[1] = 1;
    tracking::TransformParams[0] = sx;
    tracking::TransformParams[1] = sy;
}

// Builds a track of a single point. The points array is indexed by frame number, so the point goes
// to the slot that firstFrame and lastFrame name. The ASSERT leaves this helper but not the test
// that called it.
void AddTrack(tracking::TrackStore& s, float x, float y, int first = 0)
{
    const int i = s.AppendParticle();
    ASSERT_GE(i, 0);
    s.ParticleList[i].firstFrame = first;
    s.ParticleList[i].lastFrame = first;
    s.ParticleList[i].points[first].x = x;
    s.ParticleList[i].points[first].y = y;
}

} // namespace

// The mapped case works in coordinates of the right half: 300 - 256 = 44, plus the shift 2 gives
// 46, and adding 256 back gives 302. The points at x = 256 and y = 0 pin the strict comparisons;
// an inclusive test would move them.
TEST(AlignmentMapping, IdentityUnlessBothSwitchesAndStrictlyInsideTheHalf)
{
    GlobalTransform g;
    SetShift(2.0, -1.0);
    struct Case {
        tracking::ChannelState s;
        float x, y;
        float ex, ey;
    } cases[] = {
        {{false, true, 512, 256}, 300.f, 40.f, 300.f, 40.f},   // alignment off
        {{true, false, 512, 256}, 300.f, 40.f, 300.f, 40.f},   // not applied
        {kOn, 256.f, 40.f, 256.f, 40.f},                       // x = W / 2 is not mapped
        {kOn, 300.f, 0.f, 300.f, 0.f},                         // y = 0 is not mapped
        {kOn, 300.f, 40.f, 302.f, 39.f},
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        tracking::MapChannel2PointHalfWidth(c.s, &x, &y);
        EXPECT_NEAR(x, c.ex, 1e-4) << c.x;
        EXPECT_NEAR(y, c.ey, 1e-4) << c.x;
    }
    // The 9s prove that the displacement is written as zero when alignment is off, not merely left
    // alone. The same x goes into the second call, so 102 at the end also shows that the first
    // call did not move it.
    float dx = 9, dy = 9, x = 100, y = 40;
    tracking::ApplyAlignmentTransform(tracking::ChannelState{false, true, 512, 256}, &dx, &dy, &x, &y, 0, 0);
    EXPECT_EQ(dx, 0.f);
    EXPECT_EQ(dy, 0.f);
    // Here x = 100 lies in the left half and is still moved. This function does not test which
    // half a point is in; the point mapping above does.
    tracking::ApplyAlignmentTransform(kOn, &dx, &dy, &x, &y, 0, 0);
    EXPECT_NEAR(dx, 2.f, 1e-5);
    EXPECT_NEAR(dy, -1.f, 1e-5);
    EXPECT_NEAR(x, 102.f, 1e-5);
}

// The displacement is taken off where the forward mapping adds it: (300, 40) goes forward to (302,
// 39), so its mirror image about the starting point is (298, 41).
TEST(AlignmentMapping, MirroredIsTheReflectedForwardMapping)
{
    GlobalTransform g;
    SetShift(2.0, -1.0);
    float x = 300.f, y = 40.f;
    tracking::MapChannel2PointMirrored(kOn, &x, &y);
    EXPECT_NEAR(x, 298.f, 1e-4);
    EXPECT_NEAR(y, 41.f, 1e-4);
}

TEST(AlignmentMapping, PackedOrderPutsTheRotationFirst)
{
    GlobalTransform g;
    // Rotation by 90 degrees about (10, 10), then shift x and stretch y.
    tracking::TransformFreeFlags[2] = 1;
    tracking::TransformFreeFlags[0] = 1;
    tracking::TransformFreeFlags[4] = 1;
    // The rotation takes three slots, angle and centre. Shift y and stretch x are off and take
    // none, so shift x is in slot 3 and stretch y follows directly in slot 4.
    const double packed[] = {M_PI / 2, 10.0, 10.0, 1.0, 2.0};
    std::copy(packed, packed + 5, tracking::TransformParams);
    float dx, dy, x = 20.f, y = 10.f;
    tracking::ApplyAlignmentTransform(kOn, &dx, &dy, &x, &y, 0, 0);
    // (20, 10) + shift (1, 0) = (21, 10); rotated about (10, 10): (10, 21); stretch y 2: (10, 42).
    EXPECT_NEAR(x, 10.f, 1e-4);
    // The stretch acts about y = 0, not about the rotation centre: 2 * 21 = 42, whereas stretching
    // about y = 10 would give 32. Another order of the terms would also miss these numbers.
    EXPECT_NEAR(y, 42.f, 1e-4);
}

TEST(AlignmentWarp, RightHalfMovesByTheTransformAndLeftHalfIsCopied)
{
    GlobalTransform g;
    const int W = 16, H = 8;
    std::vector<float> working(W * H), raw(W * H), aligned(W * H, -7.f), alignedRaw(W * H, -7.f);
    // A different value in each pixel tells which source reached a destination, and the fractions
    // .75 and .25 tell a copied value from a truncated one. The fill of -7 in the outputs marks
    // pixels that were not written.
    for (int k = 0; k < W * H; ++k) {
        working[size_t(k)] = k + 0.75f;
        raw[size_t(k)] = 1000.f + k + 0.25f;
    }
    // A shift of one column right and two rows down. The source at (9, 1) holds 25.75, so the
    // output at (10, 3) must hold 25.
    int flags[20] = {1, 1};
    const double params[20] = {1.0, 2.0};
    tracking::WarpChannel2Image(false, params, flags, W, H, working.data(), raw.data(), aligned.data(),
                                alignedRaw.data());
    EXPECT_EQ(aligned[0], -7.f) << "nothing happens while alignment is off";

    tracking::WarpChannel2Image(true, params, flags, W, H, working.data(), raw.data(), aligned.data(),
                                alignedRaw.data());
    EXPECT_EQ(aligned[3 * W + 2], working[3 * W + 2]) << "left half: unchanged float";
    EXPECT_EQ(alignedRaw[3 * W + 2], raw[3 * W + 2]);
    // Source (9, 1) lands on (10, 3), truncated toward zero.
    EXPECT_EQ(aligned[3 * W + 10], std::trunc(working[1 * W + 9]));
    EXPECT_EQ(alignedRaw[3 * W + 10], std::trunc(raw[1 * W + 9]));
    // Destinations that no source reaches keep their value: rows 0 and 1 and column 8.
    EXPECT_EQ(aligned[0 * W + 12], -7.f);
    // Column 8 is the first of the right half. Its source would be column 7, which belongs to the
    // left half and is copied in place, not warped.
    EXPECT_EQ(aligned[4 * W + 8], -7.f);
    // Sources mapped outside the frame write nothing (the last column moves to x = 16).
    EXPECT_EQ(aligned[7 * W + 15], std::trunc(working[5 * W + 14]));
}

TEST(AlignmentWarp, NonFiniteTransformWritesNothing)
{
    const int W = 8, H = 4;
    std::vector<float> plane(W * H, 5.f), aligned(W * H, -1.f), alignedRaw(W * H, -1.f);
    int flags[20] = {1, 1};
    // NAN is the x shift and 1e300 the y shift. Converting either result to int is undefined in
    // C++, so the range has to be tested on the floating-point value before any index is made from
    // it.
    const double params[20] = {NAN, 1e300};
    tracking::WarpChannel2Image(true, params, flags, W, H, plane.data(), plane.data(), aligned.data(),
                                alignedRaw.data());
    for (int x = W / 2; x < W; ++x)
        EXPECT_EQ(aligned[size_t(x)], -1.f);
}

TEST(AlignmentPairs, PairsByOrderOnlyWhenBothHalvesMatch)
{
    std::unique_ptr<tracking::TrackStore> s(new tracking::TrackStore);
    AddTrack(*s, 10.f, 20.f);
    AddTrack(*s, 300.f, 21.f);
    AddTrack(*s, 30.f, 40.f);
    AddTrack(*s, 320.f, 41.f);
    std::vector<double> x, y;
    // The return value counts points, two per pair. The lists alternate left, right, left, right,
    // and the right x has half the width taken off: 300 - 256 = 44 and 320 - 256 = 64. The y
    // values stay as they are.
    ASSERT_EQ(tracking::BuildChannelPairs(*s, 512, 2, x, y), 4);
    EXPECT_EQ(x, (std::vector<double>{10, 44, 30, 64}));
    EXPECT_EQ(y, (std::vector<double>{20, 21, 40, 41}));

    AddTrack(*s, 50.f, 60.f); // three on the left, two on the right
    // The lists still hold the four points of the first call, so the empty check shows that a
    // mismatch clears them and leaves no stale pairs behind.
    EXPECT_EQ(tracking::BuildChannelPairs(*s, 512, 2, x, y), 0);
    EXPECT_TRUE(x.empty());
}

TEST(AlignmentPairs, MoreThanFiftyPairsKeepsTheFirstFifty)
{
    std::unique_ptr<tracking::TrackStore> s(new tracking::TrackStore);
    for (int k = 0; k < 60; ++k) {
        AddTrack(*s, 10.f + k, 20.f);
        AddTrack(*s, 300.f + k, 20.f);
    }
    std::vector<double> x, y;
    EXPECT_EQ(tracking::BuildChannelPairs(*s, 512, 2, x, y), 2 * tracking::kMaxChannelPairs);
    // Left members sit at even indices, so index 2 * 49 = 98 is the left x of the fiftieth pair,
    // 10 + 49 = 59. The cut keeps the pairs in track order.
    EXPECT_EQ(x[98], 10.0 + 49);
}

TEST(AlignmentFit, TooFewPairsLeavesTheTransformAlone)
{
    GlobalTransform g;
    SetShift(3.0, 4.0);
    tracking::TransformTerms t;
    // Rotation counts three parameters and shift two. The fit wants at least one pair more than it
    // has parameters, so the five pairs below, passed as 10 points, are just one short.
    t.rotate = t.shift = true; // five parameters: six pairs needed
    std::vector<double> x, y;
    for (int k = 0; k < 5; ++k) {
        x.insert(x.end(), {10.0 + 20 * k, 12.0 + 20 * k});
        y.insert(y.end(), {30.0 + 7 * k, 31.0 + 7 * k});
    }
    // The -1 shows that a refused fit does not write chi2. The global checks below show that the
    // refusal comes before the requested terms are installed: the rotation flag stays 0 although
    // rotation was asked for.
    double params[20] = {}, chi2 = -1;
    EXPECT_EQ(tracking::FitChannelTransform(x.data(), y.data(), 10, t, 512, 256, params, &chi2),
              tracking::TransformFitResult::TooFewPairs);
    EXPECT_EQ(tracking::TransformFreeFlags[2], 0);
    EXPECT_EQ(tracking::TransformParams[0], 3.0);
    EXPECT_EQ(chi2, -1);
    EXPECT_EQ(tracking::TransformParamCount(t) + 1, 6);
}

// Channel 2 of a synthetic stack is channel 1 shifted, rotated and stretched;
// the fit on the particle pairs maps every channel-2 particle onto the place
// of its channel-1 partner.
TEST(AlignmentFit, RecoversTheTransformOfASyntheticTwoChannelStack)
{
    struct Case {
        double shiftX, shiftY, rotation, stretch;
        bool rotate, stretchTerm;
        double tolerance;
    } cases[] = {
        {4.0, -3.0, 0.0, 1.0, false, false, 0.01},
        {2.0, 1.5, 0.03, 1.0, true, false, 0.05},
        {-1.0, 2.0, 0.0, 1.02, false, true, 0.05},
    };
    // A fixed seed makes the fit repeatable, so the tolerances are judged on the same run each
    // time. Setting 0 at the end takes the override off again.
    tracking::FitSetSeedOverride(-17);
    for (const Case& c : cases) {
        // Declared inside the loop, so each case starts from cleared globals and the result of one
        // fit cannot serve as the start of the next.
        GlobalTransform g;
        synth::StackConfig cfg;
        cfg.width = 128;
        cfg.height = 128;
        cfg.frames = 1;
        cfg.particles = 12;
        cfg.margin = 20;
        cfg.noise = false;
        cfg.twoChannels = true;
        cfg.shiftX = c.shiftX;
        cfg.shiftY = c.shiftY;
        cfg.rotation = c.rotation;
        cfg.stretch = c.stretch;
        cfg.seed = 5;
        const synth::Stack stack = synth::Generate(cfg);
        std::unique_ptr<tracking::TrackStore> s(new tracking::TrackStore);
        // Channel 1 goes in first, then channel 2, each in the order of the truth rows. Pairing
        // goes by order within each half, so the k-th left track meets its own partner. Mixing up
        // either order would pair strangers.
        for (int channel : {1, 2})
            for (const synth::TruthRow& r : stack.truth)
                if (r.frame == 0 && r.channel == channel)
                    AddTrack(*s, float(r.x), float(r.y));
        std::vector<double> x, y;
        const int n = tracking::BuildChannelPairs(*s, stack.width, 2, x, y);
        ASSERT_EQ(n, 24);
        tracking::TransformTerms t;
        t.shift = true;
        t.rotate = c.rotate;
        t.stretch = c.stretchTerm;
        double params[20] = {}, chi2 = 0;
        ASSERT_EQ(tracking::FitChannelTransform(x.data(), y.data(), n, t, stack.width, stack.height, params,
                                                &chi2),
                  tracking::TransformFitResult::Fitted);
        EXPECT_EQ(tracking::TransformFreeFlags[0], 1);
        EXPECT_EQ(tracking::TransformFreeFlags[2], c.rotate ? 1 : 0);
        // The fit maps channel 2 back onto channel 1, so it finds the negative of the generated
        // shift: (4, -3) becomes (-4, 3). With rotation on, slot 0 holds the angle, and with
        // stretch on the shift also absorbs the stretch about the origin, so this check is for the
        // pure shift.
        if (!c.rotate && !c.stretchTerm) {
            EXPECT_NEAR(tracking::TransformParams[0], -c.shiftX, 1e-3);
            EXPECT_NEAR(tracking::TransformParams[1], -c.shiftY, 1e-3);
        }
        const tracking::ChannelState on{true, true, stack.width, stack.height};
        for (int k = 0; k < n / 2; ++k) {
            // The pair list holds right points relative to their half. The mapping expects
            // full-frame coordinates and leaves points at or left of the middle alone, so half the
            // width is added back first.
            float px = float(x[size_t(2 * k + 1)] + stack.width / 2), py = float(y[size_t(2 * k + 1)]);
            tracking::MapChannel2PointHalfWidth(on, &px, &py);
            // The mapped point stays in the right half, over its partner's place.
            EXPECT_NEAR(px, x[size_t(2 * k)] + stack.width / 2, c.tolerance) << "pair " << k;
            EXPECT_NEAR(py, y[size_t(2 * k)], c.tolerance) << "pair " << k;
        }
    }
    tracking::FitSetSeedOverride(0);
}

TEST(AlignmentText, OneLinePerFittedParameterInTermOrder)
{
    // The slots follow the term order with each term on: rotation 0 to 2, shift 3 and 4, stretch 5
    // and 6, shear 7 and 8, optic 9 and 10. Rotation and shift alone use the first five, so one
    // array serves both checks.
    const double p[20] = {0.5, 128.0, 256.0, 1.25, -2.0, 1.0, 1.0, 0.0, 0.0, 0.01, 0.02};
    tracking::TransformTerms t;
    t.rotate = t.shift = true;
    EXPECT_EQ(tracking::TransformParamsText(t, p),
              "ROTX : 0.500000\nROTY : 128.000000\nROTZ : 256.000000\n"
              "SHIFTX : 1.250000\nSHIFTY : -2.000000\n");
    tracking::TransformTerms all;
    all.rotate = all.shift = all.stretch = all.shear = all.optic = true;
    EXPECT_EQ(tracking::TransformParamsText(all, p),
              "ROTX : 0.500000\nROTY : 128.000000\nROTZ : 256.000000\n"
              "SHIFTX : 1.250000\nSHIFTY : -2.000000\nSTRECHX : 1.000000\nSTRECHY : 1.000000\n"
              "SHEARX : 0.000000\nSHEARY : 0.000000\nOPTIC1 : 0.010000\nOPTIC2 : 0.020000\n");
}

TEST(AlignmentGrid, StepIsATwentiethOfTheWidth)
{
    // 512 / 20 gives a step of 25 in whole numbers. Ten steps from x = 1 reach 251, and an
    // eleventh would reach 276, past the left half's 256 columns.
    const tracking::GridSegments g = tracking::MakeGridSegments(512, 512);
    // Left verticals at x = 1, 26, ..., 251; the first goes from (1, 1) to (1, 26).
    EXPECT_EQ(g.left[0][0], 1.f);
    EXPECT_EQ(g.left[1][0], 1.f);
    EXPECT_EQ(g.left[3][0], 26.f);
    const float lastX = *std::max_element(g.left[0].begin(), g.left[0].end());
    EXPECT_EQ(lastX, 251.f);
    // Right verticals start at x = W / 2 + 1.
    EXPECT_EQ(g.right[0][0], 257.f);
    // A narrow image still advances (step at least 1) and the lists stay bounded.
    const tracking::GridSegments narrow = tracking::MakeGridSegments(10, 1000);
    // Here 10 / 20 is 0 in whole numbers; without the lower limit of 1 the grid loops would not
    // advance. The height of 1000 presses on the capacity limit.
    EXPECT_FALSE(narrow.left[0].empty());
    EXPECT_LE(narrow.left[0].size(), size_t(tracking::kGridCapacity));
}

// The warp maps every right-half pixel exactly as the point mapping does.
TEST(AlignmentWarp, EveryTermLandsWhereThePointMappingPutsIt)
{
    const int W = 64, H = 48;
    const int flags[20] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Nine flags but eleven values, because the rotation flag covers an angle and a centre. The
    // centre (16, 24) is the middle of the 32 x 48 half.
    const double params[20] = {0.05, 16.0, 24.0, 1.5, -2.0, 1.02, 0.98, 0.01, -0.02, 0.02, -0.03};
    std::vector<float> working(W * H), raw(W * H), aligned(W * H, -1.f), alignedRaw(W * H, -1.f);
    // The values are whole numbers up to 3071, which float holds exactly. Truncation in the warp
    // changes nothing, and each output value names the source pixel it came from.
    for (int k = 0; k < W * H; ++k) {
        working[size_t(k)] = float(k);
        raw[size_t(k)] = float(2 * k);
    }
    tracking::WarpChannel2Image(true, params, flags, W, H, working.data(), raw.data(), aligned.data(),
                                alignedRaw.data());
    std::vector<float> expected(W * H, -1.f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (x < W / 2) {
                expected[size_t(y * W + x)] = working[size_t(y * W + x)];
                continue;
            }
            // The terms act in coordinates of the right half, so W / 2 comes off before the call,
            // is passed as the width, and is added back before rounding.
            double X = x - W / 2.0, Y = y;
            tracking::ApplyTransformTerms(params, flags, W / 2, H, &X, &Y);
            // An exact half rounds down: 10.5 gives 10 and 10.51 gives 11. Values between -1 and 0
            // go to 0, so a point slightly above the frame still lands in row 0.
            auto round = [](double v) {
                double t = std::trunc(v);
                return v - t > 0.5 ? t + 1 : t;
            };
            // The range is tested on the doubles, before the cast to an index. When two sources
            // round to the same pixel the later one wins, so the row by row, left to right order
            // of these loops is part of the expected result.
            const double xd = round(W / 2.0 + X), yd = round(Y);
            if (xd >= 0 && xd < W && yd >= 0 && yd < H)
                expected[size_t(yd) * W + size_t(xd)] = working[size_t(y * W + x)];
        }
    EXPECT_EQ(aligned, expected);
}
