// The squared displacements over one lag and their cumulative distribution.
#include "analysis/CurveData.h"
#include "analysis/SquaredDisplacement.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

analysis::DisplacementInput Selection(const tracking::TrackStore& store, int first, int end, int current,
                            float pixel = 0.1f)
{
    analysis::DisplacementInput in;
    in.store = &store;
    in.first = first;
    in.end = end;
    in.currentFrame = current;
    in.pixelSize = pixel;
    return in;
}

// x = f * f: the step from frame i to i + 1 is 2i + 1 pixels, so each pair is recognisable.
int AddSquareTrack(tracking::TrackStore& store, int first, int last)
{
    return AddTrack(store, first, last, [](int f) { return FixturePoint{double(f) * f, 5.0, 1}; });
}

} // namespace

TEST(SquaredDisplacementTest, LagInFramesIsTheNearestFrameAndAtLeastOne)
{
    struct Case { float tlag, frameTime; int lag; } cases[] = {
        {1.0f, 0.10175f, 10},  // 9.83 frames
        {1.3f, 0.1f, 13},      // 12.999999 in single precision
        {2.1f, 0.05f, 42},     // 41.999996
        {0.3f, 0.10175f, 3},   // 2.95
        {1.04f, 0.1f, 10},     // 10.4
        {0.05f, 0.1f, 1},      // half a frame time
        {0.02f, 0.1f, 1},      // below it
        {0.0f, 0.1f, 1},       // a lag of 0 counts as one frame
        {2.0f, 0.5f, 4},
        {1.0f, 0.0f, tracking::kMaxFrames},  // no frame time: a lag no trajectory holds
    };
    for (const Case& c : cases)
        EXPECT_EQ(analysis::LagFrames(c.tlag, c.frameTime), c.lag) << c.tlag << " / " << c.frameTime;
}

TEST(SquaredDisplacementTest, PairsStopBeforeTheLastFrameAndTheCurrentFrame)
{
    auto store = NewStore();
    AddSquareTrack(*store, 0, 10);
    // Current frame 10, lag 1: pairs (0,1) .. (8,9); the pair (9,10) is not used.
    std::vector<double> v = analysis::SortedSquaredDisplacements(Selection(*store, 0, 1, 10), 1, 1000);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_NEAR(v.front(), 1.0 * 0.01, 1e-6);
    EXPECT_NEAR(v.back(), 17.0 * 17.0 * 0.01, 1e-6);

    // A last frame after the current frame: only pairs whose later frame lies before it.
    v = analysis::SortedSquaredDisplacements(Selection(*store, 0, 1, 6), 1, 1000);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_NEAR(v.back(), 9.0 * 9.0 * 0.01, 1e-6);

    // Lag 3 and a missing point at frame 4: pairs (1,4) and (4,7) drop out.
    store->ParticleList[0].points[4].present = 0;
    v = analysis::SortedSquaredDisplacements(Selection(*store, 0, 1, 10), 3, 1000);
    EXPECT_EQ(v.size(), 5u);   // (0,3) (2,5) (3,6) (5,8) (6,9)

    // The capacity bounds the number of values.
    EXPECT_EQ(analysis::SortedSquaredDisplacements(Selection(*store, 0, 1, 10), 1, 4).size(), 4u);
}

TEST(SquaredDisplacementTest, DistributionSamplesAboutFiveHundredPoints)
{
    std::vector<double> sorted(1200);
    for (int i = 0; i < 1200; ++i)
        sorted[i] = i + 1.0;   // the j-th smallest value is j
    std::vector<double> x, y;
    analysis::DistributionPoints(sorted, x, y);
    // Step 3: the origin, ranks 1, 4, ..., 1198, then the closing point at rank 1200.
    ASSERT_EQ(x.size(), 1u + 400u + 1u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_DOUBLE_EQ(y[1], 1.0 / 1200);
    EXPECT_EQ(x[400], 1198.0);
    EXPECT_DOUBLE_EQ(y[400], 1198.0 / 1200);
    EXPECT_EQ(x[401], 1200.0);
    EXPECT_EQ(y[401], 1.0);

    analysis::DistributionPoints({7.0}, x, y);   // one value: origin and closing point only
    EXPECT_EQ(x, (std::vector<double>{0.0, 7.0}));
    EXPECT_EQ(y, (std::vector<double>{0.0, 1.0}));
    analysis::DistributionPoints({}, x, y);      // none: the origin alone
    EXPECT_EQ(x.size(), 1u);
}

TEST(SquaredDisplacementTest, BrownianStepsFollowTheExponentialDistribution)
{
    // Per-axis step sd s pixels: r2 over a lag of L frames is exponential with mean
    // 2 s^2 L p^2 = 4 D t, so P(r2) = 1 - exp(-r2 / 4Dt).
    auto store = NewStore();
    const double sd = 1.5;
    const float pixel = 0.1f;
    for (int k = 0; k < 30; ++k)
        AddBrownianTrack(*store, 0, 300, sd, 1000 + k);
    for (int lag : {1, 4}) {
        analysis::CurveData curve(300 * 200);
        ASSERT_TRUE(analysis::BuildSquaredDisplacementCdf(Selection(*store, 0, 30, 300, pixel), lag, curve));
        ASSERT_GT(curve.m_nPoints, 400);
        EXPECT_EQ(curve.m_pX[0], 0.0f);
        EXPECT_EQ(curve.m_pY[curve.m_nPoints - 1], 1.0f);
        const double fourDt = 2.0 * sd * sd * lag * pixel * pixel;
        double worst = 0.0;
        for (int i = 0; i < curve.m_nPoints; ++i) {
            const double expected = 1.0 - std::exp(-curve.m_pX[i] / fourDt);
            worst = std::max(worst, std::fabs(curve.m_pY[i] - expected));
            ASSERT_TRUE(curve.m_pValid[i]);
            if (i > 0) {
                ASSERT_GE(curve.m_pX[i], curve.m_pX[i - 1]);
            }
        }
        EXPECT_LT(worst, 0.03) << "lag " << lag;
    }
}

TEST(SquaredDisplacementTest, CurveIsEmptyWithoutTrajectoriesAndFollowsTheSelection)
{
    auto store = NewStore();
    analysis::CurveData curve(100);
    curve.m_nPoints = 5;
    EXPECT_FALSE(analysis::BuildSquaredDisplacementCdf(Selection(*store, 0, 0, 10), 1, curve));
    EXPECT_EQ(curve.m_nPoints, 0);

    AddSquareTrack(*store, 0, 10);
    AddSquareTrack(*store, 20, 40);
    // All trajectories start after the current frame: empty.
    EXPECT_FALSE(analysis::BuildSquaredDisplacementCdf(Selection(*store, 1, 2, 15), 1, curve));
    EXPECT_EQ(curve.m_nPoints, 0);

    // Only the selected trajectory: 9 values, so the origin, 8 sampled points and the closing.
    ASSERT_TRUE(analysis::BuildSquaredDisplacementCdf(Selection(*store, 0, 1, 100), 1, curve));
    EXPECT_EQ(curve.m_nPoints, 10);
    // Both: 9 + 19 values.
    ASSERT_TRUE(analysis::BuildSquaredDisplacementCdf(Selection(*store, 0, 2, 100), 1, curve));
    EXPECT_EQ(curve.m_nPoints, 1 + 27 + 1);

    // A selected trajectory without two present points a lag apart: only the origin.
    ASSERT_TRUE(analysis::BuildSquaredDisplacementCdf(Selection(*store, 0, 1, 100), 20, curve));
    EXPECT_EQ(curve.m_nPoints, 1);
}
