#include "TrackFixtures.h"

#include "analysis/CurveData.h"
#include "analysis/LocalDiffusion.h"
#include "analysis/MotionClassifier.h"
#include "analysis/NeuralNet.h"
#include "analysis/TrajectoryCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kDt = 0.1, kPx = 0.2;

// Trajectory present in frames 10, 11 and 13 (12 lost).
int AddGappedTrack(tracking::TrackStore& s)
{
    return AddTrack(s, 10, 13, [](int f) {
        switch (f) {
        case 10: return FixturePoint{1.0, 1.0, 1};
        case 11: return FixturePoint{2.0, 1.0, 1};
        case 12: return FixturePoint{9.0, 9.0, 0};
        default: return FixturePoint{4.0, 2.0, 2};
        }
    });
}

double Sq(double dx, double dy) { return (dx * dx + dy * dy) * kPx * kPx; }

} // namespace

TEST(TrajectoryCurves, MsdOfATrajectoryWithALostFrame)
{
    auto s = NewStore();
    AddGappedTrack(*s);
    analysis::CurveData c(100);
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 13), &c, fit));
    ASSERT_EQ(c.m_nPoints, 4);
    const double expect[4] = {0.0, Sq(1, 0), Sq(2, 1), Sq(3, 1)};
    for (int L = 0; L < 4; ++L) {
        EXPECT_NEAR(c.m_pX[L], L * kDt, 1e-6) << L;
        EXPECT_NEAR(c.m_pY[L], expect[L], 1e-6) << L;
        EXPECT_EQ(c.m_pValid[L], 1) << L;
    }
    EXPECT_EQ(c.m_nExportParticle, 0);
    EXPECT_NEAR(fit.fitMaxY, Sq(3, 1), 1e-6);

    // Separate mode: the last frame of the range never ends a pair, so only lag 1 remains.
    c.m_bAllPeaks = 1;
    c.m_bSeparate = 1;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 13), &c, fit));
    ASSERT_EQ(c.m_nPoints, 3);
    EXPECT_EQ(c.m_pX[0], 0.0f);
    EXPECT_EQ(c.m_pValid[0], 1);
    EXPECT_NEAR(c.m_pX[1], kDt, 1e-6);
    EXPECT_NEAR(c.m_pY[1], Sq(1, 0), 1e-6);
    EXPECT_EQ(c.m_pX[2], -1.0f);
    EXPECT_EQ(c.m_pY[2], -1.0f);
    EXPECT_EQ(c.m_pValid[2], 0);
    EXPECT_EQ(c.m_nExportParticle, -1);
}

TEST(TrajectoryCurves, BrownianMsdGrowsAsFourDt)
{
    // 100 walks of 200 frames, per-axis step 0.5 px: D = sd^2 px^2 / (2 dt). With this many
    // steps the MSD of the first lags lies within a few per cent of 4 D t.
    auto s = NewStore();
    const double sd = 0.5;
    const int walks = 100;
    for (int t = 0; t < walks; ++t)
        AddBrownianTrack(*s, 0, 199, sd, 5000 + 7 * t);
    const double D = sd * sd * kPx * kPx / (2 * kDt);

    analysis::CurveData c(200 * 200);
    c.m_bAllPeaks = 1;
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 199), &c, fit));
    for (int L = 1; L <= 10; ++L)
        EXPECT_NEAR(c.m_pY[L], 4 * D * L * kDt, 0.04 * 4 * D * L * kDt) << "lag " << L;
    EXPECT_EQ(c.m_pZ[5], static_cast<float>(walks)); // every walk contributes

    // Separate: one series per walk; their mean at each lag follows 4 D t too.
    c.m_bSeparate = 1;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 199), &c, fit));
    std::vector<double> sum(11, 0.0);
    int series = 0;
    for (int i = 0, L = 0; i < c.m_nPoints; ++i) {
        if (c.m_pX[i] == -1.0f) {
            ++series;
            L = 0;
            continue;
        }
        if (L <= 10)
            sum[L] += c.m_pY[i];
        ++L;
    }
    EXPECT_EQ(series, walks);
    for (int L = 1; L <= 10; ++L)
        EXPECT_NEAR(sum[L] / walks, 4 * D * L * kDt, 0.04 * 4 * D * L * kDt) << "lag " << L;

    // The straight-line fit of the first points gives D back.
    c.m_bSeparate = 0;
    c.m_bFit = 1;
    c.m_nFitModel = 1;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 199), &c, fit));
    EXPECT_NEAR(c.m_dParam[0], D, 0.05 * D);
    EXPECT_NEAR(c.m_pZ[3], 4 * c.m_dParam[0] * c.m_pX[3] + c.m_dParam[1], 1e-6);
}

TEST(TrajectoryCurves, ConstantVelocityGivesExactMsdAndVelocity)
{
    auto s = NewStore();
    const double a = 1.5; // pixels per frame along x
    AddTrack(*s, 5, 60, [&](int f) { return FixturePoint{10 + a * (f - 5), 20.0, 1}; });
    analysis::CurveData c(100 * 200);
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 60), &c, fit));
    ASSERT_EQ(c.m_nPoints, 56);
    for (int L = 1; L < 56; ++L)
        ASSERT_NEAR(c.m_pY[L], (a * L * kPx) * (a * L * kPx), 1e-4 * (a * L * kPx) * (a * L * kPx)) << L;
    // The extent handed to the fit covers the frames within the fit fraction of the current
    // frame (60 x 0.1 = 6 frames after the first): x from frame 6 to 11, 7.5 px.
    EXPECT_NEAR(fit.fitMaxExtent2, (7.5 * kPx) * (7.5 * kPx), 1e-5);
    EXPECT_NEAR(fit.fitMaxY, (a * 55 * kPx) * (a * 55 * kPx), 1e-3);

    // A From..to range: pairs only inside frames 20..40.
    analysis::CurveBuildInput range = Input(*s, 60);
    range.curveAllFrames = false;
    range.curveFromFrame = 20;
    range.curveToFrame = 40;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(range, &c, fit));
    ASSERT_EQ(c.m_nPoints, 21);
    EXPECT_NEAR(c.m_pY[20], (a * 20 * kPx) * (a * 20 * kPx), 1e-4);
    EXPECT_NEAR(c.m_pX[20], 20 * kDt, 1e-6);

    c.m_nAnalysisType = analysis::kCurveVelocity;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 60), &c, fit));
    // The first frame has no step: the curve starts at frame 6 and ends with frame 60.
    ASSERT_EQ(c.m_nPoints, 55);
    EXPECT_NEAR(c.m_pX[0], 6 * kDt, 1e-6);
    EXPECT_NEAR(c.m_pX[54], 60 * kDt, 1e-5);
    for (int i = 0; i < 55; ++i)
        ASSERT_NEAR(c.m_pY[i], a * kPx / kDt, 1e-4) << i;
}

TEST(TrajectoryCurves, VelocityAroundALostFrame)
{
    auto s = NewStore();
    AddGappedTrack(*s);
    analysis::CurveData c(100);
    c.m_nAnalysisType = analysis::kCurveVelocity;
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 13), &c, fit));
    // Combined: both steps around frame 12 are measured from its stored position.
    ASSERT_EQ(c.m_nPoints, 3);
    EXPECT_NEAR(c.m_pY[0], std::sqrt(Sq(1, 0)) / kDt, 1e-5);
    EXPECT_NEAR(c.m_pY[1], std::sqrt(Sq(7, 8)) / kDt, 1e-5);
    EXPECT_NEAR(c.m_pY[2], std::sqrt(Sq(5, 7)) / kDt, 1e-5);

    // Separate: the step over the gap counts once, over twice the frame time.
    c.m_bAllPeaks = 1;
    c.m_bSeparate = 1;
    c.m_nAnalysisType = analysis::kCurveSumVelocity;
    s->ParticleList[0].points[13].intensity[0] = 77.0f;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 13), &c, fit));
    ASSERT_EQ(c.m_nPoints, 3);
    EXPECT_NEAR(c.m_pX[0], 11 * kDt, 1e-6);
    EXPECT_NEAR(c.m_pY[0], std::sqrt(Sq(1, 0)) / kDt, 1e-5);
    EXPECT_NEAR(c.m_pX[1], 13 * kDt, 1e-6);
    EXPECT_NEAR(c.m_pY[1], std::sqrt(Sq(2, 1)) / (2 * kDt), 1e-5);
    EXPECT_EQ(c.m_pZ[1], 77.0f);
    EXPECT_EQ(c.m_pX[2], -1.0f);
}

TEST(TrajectoryCurves, IntensityFieldsAndUncoveredFrames)
{
    auto s = NewStore();
    auto fill = [&](int t, float base) {
        tracking::TrackRecord& r = s->ParticleList[t];
        for (int f = r.firstFrame; f <= r.lastFrame; ++f) {
            tracking::TrackPoint& p = r.points[f];
            for (int k = 0; k < 4; ++k) {
                p.peakValues[k] = base + 10 * k + f;
                p.intensity[k] = base + 100 + 10 * k + f;
            }
        }
    };
    fill(AddTrack(*s, 0, 4, [](int) { return FixturePoint{5, 5, 1}; }), 0.0f);
    fill(AddTrack(*s, 8, 9, [](int) { return FixturePoint{6, 6, 0}; }), 1000.0f);

    struct Case { int type; float y0, z0; };
    // Frame 0 of trajectory 0: peakValues k -> 10 k, intensity k -> 100 + 10 k.
    const Case cases[] = {{analysis::kCurveIntensity, 0, 0},        {analysis::kCurveIntensityRaw, 10, 0},
                          {analysis::kCurveIntensitySum, 100, 0},   {analysis::kCurveIntensitySumRaw, 120, 0},
                          {analysis::kCurveSumW1W2, 100, 110},      {analysis::kCurveSumW1W2Raw, 120, 130},
                          {analysis::kCurveIntW1W2, 0, 20},         {analysis::kCurveIntW1W2Raw, 10, 30}};
    for (const Case& k : cases) {
        analysis::CurveData c(100);
        c.m_bAllPeaks = 1;
        c.m_nAnalysisType = k.type;
        analysis::CurveFitArguments fit;
        ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 9), &c, fit)) << k.type;
        ASSERT_EQ(c.m_nPoints, 10) << k.type;
        EXPECT_EQ(c.m_pY[0], k.y0) << k.type;
        EXPECT_EQ(c.m_pZ[0], k.z0) << k.type;
        // Frames 5..7 repeat the averages of frame 4; frame 8 averages the second trajectory
        // only (presence is not tested).
        for (int f = 5; f <= 7; ++f) {
            EXPECT_EQ(c.m_pY[f], c.m_pY[4]) << k.type;
            EXPECT_EQ(c.m_pZ[f], c.m_pZ[4]) << k.type;
        }
        EXPECT_EQ(c.m_pY[8], k.y0 + 1000 + 8) << k.type;
        EXPECT_NEAR(c.m_pX[8], 8 * kDt, 1e-6);
    }

    // Separate: one series per trajectory over its own frames.
    analysis::CurveData c(100);
    c.m_bAllPeaks = 1;
    c.m_bSeparate = 1;
    c.m_nAnalysisType = analysis::kCurveIntensity;
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 9), &c, fit));
    ASSERT_EQ(c.m_nPoints, 5 + 1 + 2 + 1);
    EXPECT_EQ(c.m_pX[5], -1.0f);
    EXPECT_EQ(c.m_pY[6], 1008.0f);
}

TEST(TrajectoryCurves, LifetimesAndTrajectoryMarks)
{
    auto s = NewStore();
    AddTrack(*s, 0, 1, [](int f) { return FixturePoint{1.0 * f, 0, 1}; });
    const int t = AddTrack(*s, 3, 12, [](int f) { return FixturePoint{2.0 * f, 0, 1}; });
    s->ParticleList[t].missed = 2;
    analysis::CurveData c(100);
    c.m_bAllPeaks = 1;
    c.m_nAnalysisType = analysis::kCurveLifetime;
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 12), &c, fit));
    ASSERT_EQ(c.m_nPoints, 2);
    EXPECT_EQ(c.m_pX[1], 2.0f);
    EXPECT_NEAR(c.m_pY[1], 8 * kDt, 1e-6);
    EXPECT_NEAR(c.m_pY[0], 2 * kDt, 1e-6);

    // Trajectory with a step pattern: steps of 1 px then 3 px along x.
    auto s2 = NewStore();
    AddTrack(*s2, 0, 6, [](int f) { return FixturePoint{f < 3 ? f : 2 + 3.0 * (f - 2), 4, 1}; });
    c.m_nAnalysisType = analysis::kCurveTrajectory;
    c.m_bAllPeaks = 0;
    analysis::CurveBuildInput in = Input(*s2, 6);
    in.velocityThreshold = 0.5f; // um2/s; a 1 px step: 0.04 / 0.1 = 0.4, a 3 px step: 3.6
    in.velocityBelow = 1;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    ASSERT_EQ(c.m_nPoints, 8);
    const unsigned char marks[8] = {0, 1, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c.m_pMarked[i], marks[i]) << i;
    EXPECT_NEAR(c.m_pX[3], (2 + 3) * kPx, 1e-6);
    EXPECT_NEAR(c.m_pT[3], 3 * kDt, 1e-6);
    EXPECT_EQ(c.m_pFrame[3], 3);
    EXPECT_EQ(c.m_pZ[3], 1.0f);
    EXPECT_EQ(c.m_pX[7], -1.0f);

    in.velocityBelow = 0;
    in.velocityAtLeast = 1;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    const unsigned char marks2[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c.m_pMarked[i], marks2[i]) << i;
}

TEST(TrajectoryCurves, VelocityFilterLimitsMsdPairs)
{
    // Steps of 1 px in frames 0..10, 3 px after: with ">=" 1.0 um2/s only the fast part
    // forms pairs, with "<" only the slow part.
    auto s = NewStore();
    AddTrack(*s, 0, 20, [](int f) { return FixturePoint{f <= 10 ? f : 10 + 3.0 * (f - 10), 0, 1}; });
    analysis::CurveData c(100);
    analysis::CurveFitArguments fit;
    analysis::CurveBuildInput in = Input(*s, 20);
    in.velocityThreshold = 1.0f;
    in.velocityAtLeast = 1;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    EXPECT_NEAR(c.m_pY[1], Sq(3, 0), 1e-6);
    EXPECT_NEAR(c.m_pY[2], Sq(6, 0), 1e-6);
    EXPECT_EQ(c.m_nPoints, 11); // lags 1..10 inside frames 10..20
    in.velocityAtLeast = 0;
    in.velocityBelow = 1;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    EXPECT_NEAR(c.m_pY[1], Sq(1, 0), 1e-6);
    EXPECT_EQ(c.m_nPoints, 11);
}

TEST(TrajectoryCurves, SmoothingUsesHalfWidthByCountAndSkipsZeros)
{
    analysis::CurveData c(100);
    c.m_nPoints = 35;
    for (int i = 0; i < 35; ++i)
        c.m_pY[i] = static_cast<float>(i % 2 ? 10 : 20);
    c.m_pY[10] = 0.0f;
    analysis::SmoothCurve(c, false);
    // w = 3 (35 > 30): point 5 averages 2..8 -> (20 + 10 + 20 + 10 + 20 + 10 + 20) / 7.
    EXPECT_NEAR(c.m_pY[5], 110.0 / 7, 1e-5);
    EXPECT_EQ(c.m_pY[10], 0.0f);
    // Point 9 averages 6..12 without the zero at 10: (20 10 20 10 _ 10 20) / 6.
    EXPECT_NEAR(c.m_pY[9], 90.0 / 6, 1e-5);
    // The first point only has neighbours on one side.
    EXPECT_NEAR(c.m_pY[0], (20 + 10 + 20 + 10) / 4.0, 1e-5);

    // Two series of 20 points with separators: w = 1 (40 < 30 x 2), runs smoothed apart.
    analysis::CurveData d(100);
    d.m_nPoints = 42;
    for (int i = 0; i < 42; ++i) {
        d.m_pY[i] = i < 20 ? 1.0f : 5.0f;
        d.m_pZ[i] = 2.0f;
    }
    d.m_pY[20] = d.m_pY[41] = -1.0f;
    d.m_pZ[3] = 8.0f;
    analysis::SmoothCurve(d, true);
    EXPECT_EQ(d.m_pY[19], 1.0f); // not mixed with the second series
    EXPECT_EQ(d.m_pY[21], 5.0f);
    EXPECT_EQ(d.m_pY[20], -1.0f);
    EXPECT_NEAR(d.m_pZ[2], 4.0f, 1e-6); // (2 + 2 + 8) / 3 with w = 1
}

TEST(TrajectoryCurves, NothingToBuild)
{
    auto s = NewStore();
    analysis::CurveData c(100);
    analysis::CurveFitArguments fit;
    c.m_nPoints = 5;
    EXPECT_FALSE(analysis::BuildTrajectoryCurve(Input(*s, 10), &c, fit)); // empty list
    EXPECT_EQ(c.m_nPoints, 0);
    EXPECT_FALSE(analysis::BuildTrajectoryCurve(Input(*s, 10), nullptr, fit));

    AddTrack(*s, 4, 4, [](int) { return FixturePoint{1, 1, 1}; }); // a single frame
    EXPECT_FALSE(analysis::BuildTrajectoryCurve(Input(*s, 10), &c, fit));
    AddTrack(*s, 4, 9, [](int f) { return FixturePoint{1.0 * f, 1, 1}; });
    analysis::CurveBuildInput in = Input(*s, 4); // current frame at the range's start
    in.selectedParticle = 1;
    EXPECT_FALSE(analysis::BuildTrajectoryCurve(in, &c, fit));
    in.currentFrame = 9;
    in.selectedParticle = 5; // not a trajectory of the list
    EXPECT_FALSE(analysis::BuildTrajectoryCurve(in, &c, fit));

    // A frame time of 0 (an edit on its way) gives no curve, not infinite velocities.
    in.selectedParticle = 1;
    in.frameTime = 0.0f;
    c.m_nAnalysisType = analysis::kCurveVelocity;
    EXPECT_FALSE(analysis::BuildTrajectoryCurve(in, &c, fit));
    EXPECT_EQ(c.m_nPoints, 0);
    in.frameTime = 0.1f;

    // A type without a branch yields an empty curve that is still to be drawn.
    in.selectedParticle = 1;
    c.m_nAnalysisType = analysis::kCurveDiffCoeff;
    EXPECT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    EXPECT_EQ(c.m_nPoints, 0);
    // A From..to range inside the trajectory.
    c.m_nAnalysisType = analysis::kCurveIntensity;
    in.curveAllFrames = false;
    in.curveFromFrame = 6;
    in.curveToFrame = 8;
    EXPECT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    EXPECT_EQ(c.m_nPoints, 3);
    EXPECT_NEAR(c.m_pX[0], 6 * kDt, 1e-6);
}

TEST(TrajectoryCurves, FitRunsOnlyForMsd)
{
    auto s = NewStore();
    AddBrownianTrack(*s, 0, 40, 0.5, 7);
    analysis::CurveData c(100);
    analysis::CurveFitArguments fit;
    c.m_bFit = 1;
    c.m_nAnalysisType = analysis::kCurveInstantDiffusion;
    c.m_dParam[0] = 123.0;
    analysis::BuildTrajectoryCurve(Input(*s, 40), &c, fit);
    EXPECT_EQ(c.m_dParam[0], 123.0);
    c.m_nAnalysisType = analysis::kCurveMsd;
    analysis::BuildTrajectoryCurve(Input(*s, 40), &c, fit);
    EXPECT_NE(c.m_dParam[0], 123.0);
}

TEST(TrajectoryCurves, MotionTypePlotAndDirectedOnlyMsd)
{
    // A network whose directed score is constant and high: frames 15 .. n - 17 of the
    // trajectory are classed directed.
    const int k29[3] = {29, 5, 3};
    analysis::CNeuralNet net(3, k29, 0.005, 0.0);
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i)
                net.Weight(l, j, i) = 0.0;
    net.Weight(2, 0, 5) = -5.0;
    net.Weight(2, 1, 5) = 5.0;
    net.Weight(2, 2, 5) = -5.0;
    net.SetTrained(true);
    analysis::CNeuralNet* saved = analysis::g_pNet100ms;
    analysis::g_pNet100ms = &net;

    // 100 frames from 20; steps of 1 px between the directed frames (35..103), 3 px outside.
    auto s = NewStore();
    double x = 0.0;
    AddTrack(*s, 20, 119, [&](int f) {
        if (f > 20)
            x += (f > 35 && f <= 103) ? 1.0 : 3.0;
        return FixturePoint{x, 0, 1};
    });
    analysis::CurveData c(200 * 100);
    analysis::CurveFitArguments fit;
    c.m_nAnalysisType = analysis::kCurveMotionType;
    c.m_nSubType = analysis::kSubMotionType;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 119), &c, fit));
    ASSERT_EQ(c.m_nPoints, 3 * 101);
    EXPECT_EQ(c.m_pX[0], 20.0f);
    EXPECT_EQ(c.m_pZ[100 + 1 + 50], 1.0f);           // series code of series 1
    EXPECT_EQ(c.m_pFrame[101 + 15], 1);               // frame 35 flagged directed
    EXPECT_EQ(c.m_pFrame[101 + 14], 0);
    EXPECT_EQ(c.m_pFrame[101 + 83], 1);               // frame 103 = position 83
    EXPECT_EQ(c.m_pFrame[101 + 84], 0);
    EXPECT_EQ(c.m_pX[100], -1.0f);                    // separator after each series
    EXPECT_NEAR(c.m_pY[101 + 50], analysis::CNeuralNet::Sigmoid(5.0), 1e-7);
    EXPECT_EQ(c.m_nClassCount, 101);
    // 69 frames with a directed output, 69 marked: (69 - 1) x 100 / (69 - 1).
    EXPECT_NEAR(c.m_dDirectedPercent, 100.0, 1e-9);
    EXPECT_NEAR(c.m_dConfinedPercent, 0.0, 1e-9);
    EXPECT_NEAR(c.m_dDirectedTime, 68 * kDt, 1e-6);

    // MSD over the directed frames only: every pair lies in the 1 px part.
    c.m_nAnalysisType = analysis::kCurveMsd;
    c.m_nSubType = analysis::kSubDirectedOnly;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 119), &c, fit));
    for (int L = 1; L <= 5; ++L)
        EXPECT_NEAR(c.m_pY[L], Sq(L, 0), 1e-5) << L;
    EXPECT_EQ(c.m_nPoints, 69); // lags up to 68 inside positions 15..83
    // Other analyses store zero motion statistics.
    EXPECT_EQ(c.m_dDirectedPercent, 0.0);
    analysis::g_pNet100ms = saved;
}

TEST(TrajectoryCurves, InstantaneousDiffusionTakesLastMinusFirstPositions)
{
    // 1 px per frame along x, frame 5 lost (its stored position is junk): every window's MSD
    // is L^2 px^2, so the line through lags 2..4 (x = 1, 2, 3; y = 4, 9, 16) has slope 6,
    // D = 1.5 px^2 per frame, whatever pairs the lost frame removes: 1.5 x 0.2^2 / 0.1 =
    // 0.6 um2/s at 0.2 um per pixel and 0.1 s per frame.
    auto s = NewStore();
    auto along = [](int f) { return f == 5 ? FixturePoint{50.0, 30.0, 0} : FixturePoint{1.0 * f, 0.0, 1}; };
    AddTrack(*s, 0, 12, along); // 13 frames: 12 positions, two windows
    AddTrack(*s, 0, 11, along); // 12 frames: 11 positions, too few
    analysis::CurveData c(100);
    c.m_nAnalysisType = analysis::kCurveInstantDiffusion;
    c.m_bD24 = 1;
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 12), &c, fit));
    ASSERT_EQ(c.m_nPoints, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(c.m_pX[k], k * kDt, 1e-6) << k; // the window's first frame, in seconds
        EXPECT_NEAR(c.m_pY[k], 0.6, 1e-5) << k;     // um2/s
        EXPECT_EQ(c.m_pValid[k], 1);
    }

    // The shorter trajectory has no local D: the plot is drawn empty, without the MSD (um2)
    // that the combined branch built before.
    analysis::CurveBuildInput in = Input(*s, 12);
    in.selectedParticle = 1;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    EXPECT_EQ(c.m_nPoints, 0);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(c.m_pValid[k], 0) << k;
    EXPECT_GT(fit.fitMaxY, 0.0f);   // the MSD's bound is still left for the other dialogs
}

TEST(TrajectoryCurves, InstantaneousDiffusionIsADOrNothing)
{
    // Walks of known D: the local D along a trajectory, averaged over the windows of many
    // walks, is that D in um2/s; a trajectory of 12 frames or fewer, or no choice of the MSD
    // points to fit, gives no point at all.
    enum Fit { kNone, kD24, kD14 };
    struct Case
    {
        int frames;
        Fit fit;
        double D;
        float px, dt;
        int walks;
        bool shown;
    } cases[] = {
        {6, kD24, 0.05, 0.16f, 0.1f, 1, false},
        {12, kD24, 0.05, 0.16f, 0.1f, 1, false},
        {12, kD14, 0.5, 0.1f, 0.03f, 1, false},
        {13, kD24, 0.05, 0.16f, 0.1f, 2000, true},   // two windows a walk
        {13, kD14, 0.5, 0.1f, 0.03f, 2000, true},
        {40, kD24, 0.01, 0.2f, 0.10175f, 200, true},
        {200, kD14, 0.05, 0.16f, 0.1f, 25, true},
        {200, kNone, 0.05, 0.16f, 0.1f, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.frames << " frames, fit " << k.fit << ", D " << k.D);
        const double sd = std::sqrt(2.0 * k.D * k.dt) / k.px;   // pixels per axis and frame
        double sum = 0.0;
        int points = 0;
        std::unique_ptr<tracking::TrackStore> s;
        analysis::CurveData c(k.frames * 200);
        c.m_nAnalysisType = analysis::kCurveInstantDiffusion;
        c.m_bD24 = k.fit == kD24;
        c.m_bD14 = k.fit == kD14;
        for (int w = 0; w < k.walks; ++w) {
            if (w % 200 == 0)
                s = NewStore();
            const int t = AddBrownianTrack(*s, 5, 5 + k.frames - 1, sd, 5900 + w);
            analysis::CurveBuildInput in = Input(*s, 1000);
            in.selectedParticle = t;
            in.pixelSize = k.px;
            in.frameTime = k.dt;
            analysis::CurveFitArguments fit;
            ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
            if (!k.shown) {
                ASSERT_EQ(c.m_nPoints, 0);
                break;
            }
            ASSERT_EQ(c.m_nPoints, k.frames - 11);
            for (int i = 0; i < c.m_nPoints; ++i) {
                EXPECT_NEAR(c.m_pX[i], (5 + i) * k.dt, 1e-5) << i;   // the window's first frame, s
                sum += c.m_pY[i];
                ++points;
            }
        }
        if (k.shown) {
            EXPECT_NEAR(sum / points, k.D, 0.05 * k.D);
        }
    }
}

TEST(TrajectoryCurves, InstantaneousDiffusionTimeAxisOfAHundredFrames)
{
    // 100 frames from frame 20 at 0.1 s per frame: 99 positions, 89 windows whose first
    // frames are 20 .. 108, so the axis runs from 2.0 s to 10.8 s, not over window indices
    // 0 .. 88. D 1-4 wins over D 2-4 and is converted the same way.
    auto s = NewStore();
    AddBrownianTrack(*s, 20, 119, 0.7, 11);
    analysis::CurveData raw(200 * 100), c(200 * 100);
    for (analysis::CurveData* k : {&raw, &c}) {
        k->m_nAnalysisType = analysis::kCurveInstantDiffusion;
        k->m_bD24 = k->m_bD14 = 1;
    }
    const tracking::TrackRecord& r = s->ParticleList[0];
    for (int f = 20; f < 119; ++f) {
        analysis::g_trackX[f - 20] = r.points[f].x;
        analysis::g_trackY[f - 20] = r.points[f].y;
    }
    LocalDiffusionAlongTrack(raw, 99, analysis::g_trackX, analysis::g_trackY);
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 119), &c, fit));
    ASSERT_EQ(c.m_nPoints, 89);
    EXPECT_NEAR(c.m_pX[0], 2.0, 1e-5);
    EXPECT_NEAR(c.m_pX[88], 10.8, 1e-5);
    for (int k = 0; k < 89; k += 11)
        EXPECT_NEAR(c.m_pY[k], raw.m_pY[k] * 0.2 * 0.2 / 0.1, 1e-4 * std::fabs(raw.m_pY[k]) + 1e-7) << k;
}

TEST(TrajectoryCurves, DpatSeriesOfTheSelectedTrajectory)
{
    // 30 frames at 1 px per frame: windows start at frames 0..8 and are stored at 10..18.
    // Fitted value ("D1-4": the origin and lags 1..4 at their own lags) of MSD = 0.04 L^2 um2:
    // slope 0.16, so 0.04; drift 0.2 um per 0.1 s; no step variance, so the third series
    // stays empty.
    auto s = NewStore();
    AddTrack(*s, 0, 29, [](int f) { return FixturePoint{1.0 * f, 3.0, 1}; });
    analysis::CurveData c(100);
    c.m_nAnalysisType = analysis::kCurveDpat;
    c.m_nSubType = analysis::kSubDpat;
    analysis::CurveFitArguments fit;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 29), &c, fit));
    ASSERT_EQ(c.m_nPoints, 9 + 1 + 9 + 1 + 1);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(c.m_pX[k], static_cast<float>(10 + k));
        EXPECT_NEAR(c.m_pY[k], 0.04, 1e-6) << k;
        EXPECT_EQ(c.m_pZ[k], 1.0f);
        EXPECT_EQ(c.m_pX[10 + k], static_cast<float>(10 + k));
        EXPECT_NEAR(c.m_pY[10 + k], 2.0, 1e-5) << k;
        EXPECT_EQ(c.m_pZ[10 + k], 2.0f);
    }
    for (int sep : {9, 19, 20}) {
        EXPECT_EQ(c.m_pX[sep], -1.0f) << sep;
        EXPECT_EQ(c.m_pValid[sep], 0) << sep;
    }

    // The list holds 210 trajectories: one past the 200th has its DPAT row too.
    for (int t = 1; t < 205; ++t)
        AddTrack(*s, 0, 1, [](int f) { return FixturePoint{1.0 * f, 3.0, 1}; });
    const int late = AddTrack(*s, 0, 29, [](int f) { return FixturePoint{1.0 * f, 3.0, 1}; });
    ASSERT_EQ(late, 205);
    analysis::CurveBuildInput in = Input(*s, 29);
    in.selectedParticle = late;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    EXPECT_EQ(c.m_nPoints, 21);
    EXPECT_NEAR(analysis::DpatValues[late][18][1], 2.0, 1e-5);
    EXPECT_EQ(analysis::DpatValues[0][18][1], 0.0); // the other rows are cleared
}
