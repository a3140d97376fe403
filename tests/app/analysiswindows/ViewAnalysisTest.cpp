// The image view's analysis members on a document that tracked a synthetic stack: the curve
// built from the tracked trajectories against the one built from the stack's ground truth.
#include "tests/analysis/TrackFixtures.h"

#include "analysis/CurveData.h"
#include "analysis/Simulator.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "tests/playback/PlaybackFixture.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/TrackingSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

synth::StackConfig BrownianStack()
{
    synth::StackConfig c;
    c.width = c.height = 96;
    c.frames = 60;
    c.particles = 6;
    c.margin = 20;
    c.minSeparation = 20;
    c.diffusion = 0.02;
    c.seed = 21;
    return c;
}

} // namespace

TEST(ViewAnalysis, TrackedMsdMatchesTheGroundTruth)
{
    PlaybackScene sc(BrownianStack(), "analysis_stack");
    sc.view.m_fFrameTime = 0.1f;
    sc.view.m_fPixelSize = 0.16f;
    tracking::TrackStore& store = *sc.doc.m_pTrackStore;
    sc.view.ProcessFrames(-1, 0, 1, 0, -2);
    sc.view.DetectParticles(0, 0.2f, true, true);
    ASSERT_EQ(store.nParticleCount, 6);
    sc.view.ProcessFrames(-1, 0, 1, 1, store.nParticleCount);
    sc.view.ProcessFrames(1, 60, 1, sc.view.m_bTrackingMode, -1);
    ASSERT_EQ(sc.doc.m_nCurrentFrame, 59);

    // The same trajectories from the ground truth (a particle centred on pixel c is tracked
    // at c - 0.5).
    auto truth = NewStore();
    std::map<int, std::vector<synth::TruthRow>> byId;
    for (const synth::TruthRow& r : sc.stack.truth)
        byId[r.id].push_back(r);
    for (auto& [id, rows] : byId)
        AddTrack(*truth, 0, 59, [&](int f) { return FixturePoint{rows[f].x - 0.5, rows[f].y - 0.5, 1}; });

    analysis::CurveData tracked(60 * 200), expected(60 * 200);
    int draws = 0;
    sc.view.m_pCurveDlgCurve = &tracked;
    sc.view.m_fnDrawCurveDlg = [&] { ++draws; };
    tracked.m_bAllPeaks = 1;
    // The curves only read the trajectories: a stack playing meanwhile keeps what its frame
    // loop holds of the store (no taking of the lock is counted).
    ASSERT_NE(sc.view.Session(), nullptr);
    const uint64_t takes = sc.view.Session()->state.lockTakes->load();
    sc.view.ComputeTrajectoryCurves(1);
    EXPECT_EQ(draws, 1);
    sc.view.ComputeTrajectoryCurves(0);
    EXPECT_EQ(draws, 1);
    sc.view.ComputeMSD();
    sc.view.ComputeTrajectoryBounds();
    EXPECT_EQ(sc.view.Session()->state.lockTakes->load(), takes);

    expected.m_bAllPeaks = 1;
    analysis::CurveFitArguments fit;
    analysis::CurveBuildInput in = Input(*truth, 59);
    in.frameTime = sc.view.m_fFrameTime;
    in.pixelSize = sc.view.m_fPixelSize;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &expected, fit));
    ASSERT_EQ(tracked.m_nPoints, expected.m_nPoints);
    // Localisation adds about 4 sigma^2 (sigma a few hundredths of a pixel) to every lag.
    const double D = 0.02;
    for (int L = 1; L <= 10; ++L) {
        EXPECT_NEAR(tracked.m_pY[L], expected.m_pY[L], 0.05 * expected.m_pY[L] + 1e-3) << L;
        EXPECT_NEAR(expected.m_pY[L], 4 * D * L * 0.1, 0.3 * 4 * D * L * 0.1) << L;
    }
    EXPECT_NEAR(sc.view.m_fFitMaxY, fit.fitMaxY, 0.1 * fit.fitMaxY);
    EXPECT_GT(sc.view.m_fFitMaxExtent2, 0.0f);

    // The lifetimes: every particle was followed through all 60 frames.
    tracked.m_nAnalysisType = analysis::kCurveLifetime;
    sc.view.ComputeTrajectoryCurves(0);
    ASSERT_EQ(tracked.m_nPoints, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(tracked.m_pY[i], 60 * 0.1, 1e-5);
}

TEST(ViewAnalysis, MembersWithoutACurveOrDocument)
{
    CzefoDoc doc;
    CzefoView3 view;
    view.SetDocument(&doc);
    int draws = 0;
    view.m_fnDrawCurveDlg = [&] { ++draws; };
    view.ComputeTrajectoryCurves(1); // no Curve dialog: nothing happens
    EXPECT_EQ(draws, 0);

    // The simulator writes the selected record with the display image's size.
    doc.m_pImage = new CpImage(512, 256, 24);
    analysis::ResetSimGenerator();
    analysis::MotionStatsAveraging = 0;
    view.m_nSelectedTrack = 0;
    view.m_fPixelSize = 0.16f;
    view.SimulateTrajectory();
    EXPECT_EQ(analysis::MotionStatsAveraging, 1);
    const tracking::TrackRecord& r = doc.m_pTrackStore->ParticleList[0];
    EXPECT_EQ(r.lastFrame, 499);
    EXPECT_NEAR(r.points[0].x, 128.0f, 1.0f);
    EXPECT_NEAR(r.points[0].y, 64.0f, 1.0f);
    analysis::ResetSimGenerator();

    // With the trajectory in the list, the curve shows it.
    doc.m_pTrackStore->nParticleCount = 1;
    doc.m_nCurrentFrame = 499;
    analysis::CurveData curve(1000);
    view.m_pCurveDlgCurve = &curve;
    curve.m_nAnalysisType = analysis::kCurveTrajectory;
    view.ComputeTrajectoryCurves(1);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(curve.m_nPoints, 501);
}

// A curve too short for every trajectory keeps what fits and says so once, not at every
// rebuild (a play rebuilds it at every frame); a curve that fits again is quiet.
TEST(ViewAnalysis, ACurveTooShortForEveryTrajectorySaysSoOnce)
{
    CzefoDoc doc;
    CzefoView3 view;
    view.SetDocument(&doc);
    tracking::TrackStore& store = *doc.m_pTrackStore;
    for (int k = 0; k < 5; ++k)
        AddTrack(store, 0, 499, [&](int f) { return FixturePoint{10.0 + k, 10.0 + f * 0.01, 1}; });
    doc.m_nCurrentFrame = 499;
    view.m_fPixelSize = 0.16f;
    analysis::CurveData curve(1000);   // 2000 points: two trajectories and a half
    curve.m_nAnalysisType = analysis::kCurveTrajectory;
    curve.m_bAllPeaks = 1;
    view.m_pCurveDlgCurve = &curve;
    MsgBox::SetScripted(true);
    view.ComputeTrajectoryCurves(0);
    EXPECT_EQ(curve.m_nPoints, curve.GetCapacity());
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_NE(MsgBox::Shown()[0].text.find("The curve holds 2000 points"), std::string::npos);
    view.ComputeTrajectoryCurves(0);
    EXPECT_EQ(MsgBox::Shown().size(), 1u);

    store.nParticleCount = 2;   // fits again
    view.ComputeTrajectoryCurves(0);
    EXPECT_LT(curve.m_nPoints, curve.GetCapacity());
    store.nParticleCount = 5;   // too long again: said again
    view.ComputeTrajectoryCurves(0);
    EXPECT_EQ(MsgBox::Shown().size(), 2u);
    MsgBox::SetScripted(false);
}
