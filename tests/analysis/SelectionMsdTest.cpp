// The bound of the population fits kept per trajectory as frames come, against the curve
// builder's combined MSD of the same selection computed afresh.
#include "analysis/CurveData.h"
#include "analysis/SelectionMsd.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The bound as the curve builder computes it: the combined MSD of the selection over all its
// frames up to the current one, every lag of every trajectory.
analysis::CurveFitArguments FromTheCurveBuilder(const analysis::DisplacementInput& sel, float frameTime)
{
    analysis::CurveFitArguments fit;
    analysis::CurveData msd(tracking::kMaxFrames + 1);
    msd.m_nAnalysisType = analysis::kCurveMsd;
    msd.m_nSubType = analysis::kSubPlain;
    msd.m_fFitFraction = 1.0f;
    msd.m_bAllPeaks = sel.end - sel.first == 1 ? 0 : 1;
    analysis::CurveBuildInput build;
    build.store = sel.store;
    build.currentFrame = sel.currentFrame;
    build.frameTime = frameTime;
    build.pixelSize = sel.pixelSize;
    build.selectedParticle = sel.first;
    analysis::BuildTrajectoryCurve(build, &msd, fit);
    return fit;
}

} // namespace

// Frames 0-150 played one by one, the kept sums asked at each frame for the whole list and for
// single trajectories (as "All Peaks" is switched), while the store changes as tracking and
// editing change it: trajectories that grow with the current frame, start late, lose frames,
// end; points moved and frames lost behind the current frame; a trajectory cut back; one
// removed (the others move up the list); the pixel size changed; the store re-tracked at the
// current frame, and played again from frame 10. The numbers are those of the curve builder
// to the last bit.
TEST(SelectionMsdTest, KeptSumsGiveTheCurveBuildersBoundAtEveryFrame)
{
    auto store = NewStore();
    tracking::TrackStore& s = *store;
    // Full length in advance: a walk, one starting at frame 40, one with lost runs, one of a
    // single frame, one starting after the frames played, one ending at frame 70.
    AddBrownianTrack(s, 0, 150, 1.0, 1);
    AddBrownianTrack(s, 40, 150, 0.5, 2);
    const int lossy = AddBrownianTrack(s, 5, 150, 2.0, 3);
    for (int f = 5; f <= 150; ++f)
        s.ParticleList[lossy].points[f].present = (f % 7 != 0 && f % 11 != 3) ? 1 : 0;
    AddBrownianTrack(s, 20, 20, 1.0, 4);
    AddBrownianTrack(s, 200, 220, 1.0, 5);
    AddBrownianTrack(s, 10, 70, 0.8, 6);
    // Grown with the current frame, as tracking writes them.
    const int grown[2] = {AddBrownianTrack(s, 0, 150, 1.5, 7), AddBrownianTrack(s, 30, 150, 0.3, 8)};
    const int grownEnd[2] = {150, 150};

    analysis::SelectionMsdCache kept;
    float pixel = 0.16f;
    const float frameTime = 0.1f;
    // Re-tracked in place: every position moved, the current frame kept.
    auto retrack = [&] {
        for (int t = 0; t < s.nParticleCount; ++t)
            for (int f = 0; f < tracking::kMaxFrames; ++f)
                s.ParticleList[t].points[f].y += 0.5f * static_cast<float>(f % 3);
    };
    // Points moved and lost behind the current frame: the first frames, which every lag's
    // first pair holds, and one inside.
    std::vector<std::pair<int, std::function<void()>>> events = {
        {60, [&] { s.ParticleList[0].points[0].x += 3.0f; }},
        {65, [&] { s.ParticleList[lossy].points[5].present = 0; }},
        {70, [&] { s.ParticleList[1].points[50].present = 0; }},
        {80, [&] { s.ParticleList[2].lastFrame = 75; }},     // cut back
        {90, [&] { s.RemoveParticle(0); }},                   // the others move up
        {100, [&] { pixel = 0.2f; }},
        {110, retrack},
    };
    size_t next = 0;
    bool playedAgain = false;
    for (int current = 0; current <= 150; ++current) {
        if (next < events.size() && events[next].first == current)
            events[next++].second();
        for (int k = 0; k < 2; ++k) {
            const int t = grown[k] - (current >= 90 || playedAgain ? 1 : 0);   // after the removal, one up
            tracking::TrackRecord& r = s.ParticleList[t];
            r.lastFrame = std::max(static_cast<int>(r.firstFrame), std::min(current, grownEnd[k]));
        }
        analysis::DisplacementInput sel;
        sel.store = &s;
        sel.currentFrame = current;
        sel.pixelSize = pixel;
        // The whole list, then each trajectory alone, through the same kept sums.
        std::vector<std::pair<int, int>> selections = {{0, s.nParticleCount}};
        for (int t = 0; t < s.nParticleCount; ++t)
            selections.push_back({t, t + 1});
        for (const auto& range : selections) {
            sel.first = range.first;
            sel.end = range.second;
            SCOPED_TRACE(::testing::Message() << "frame " << current << ", trajectories " << range.first << "-"
                                              << range.second - 1 << (playedAgain ? ", played again" : ""));
            const analysis::CurveFitArguments got = kept.Arguments(sel, frameTime);
            const analysis::CurveFitArguments want = FromTheCurveBuilder(sel, frameTime);
            EXPECT_EQ(got.fitMaxY, want.fitMaxY);
            EXPECT_EQ(got.fitMaxExtent2, want.fitMaxExtent2);
            EXPECT_EQ(analysis::SelectionFitArguments(sel, frameTime).fitMaxY, want.fitMaxY);
        }
        if (current == 120 && !playedAgain) {
            // "<<" and play again from frame 10: the trajectories re-tracked with other steps.
            playedAgain = true;
            current = 9;
            next = events.size();
            retrack();
        }
    }
}

// Nothing to bound: an empty list, a selection whose trajectories start after the current
// frame, a frame range of one frame, an index past the list, a frame time of 0.
TEST(SelectionMsdTest, SelectionsWithoutAFrameRangeGiveNoBound)
{
    auto store = NewStore();
    analysis::SelectionMsdCache kept;
    analysis::DisplacementInput sel;
    sel.store = store.get();
    sel.currentFrame = 50;
    EXPECT_EQ(kept.Arguments(sel, 0.1f).fitMaxY, 0.0f);
    AddBrownianTrack(*store, 60, 90, 1.0, 1);
    AddBrownianTrack(*store, 10, 10, 1.0, 2);
    AddBrownianTrack(*store, 0, 40, 1.0, 3);
    struct Case { int first, end, current; float frameTime; } cases[] = {
        {0, 1, 50, 0.1f},   // starts after the current frame
        {1, 2, 50, 0.1f},   // one frame
        {5, 6, 50, 0.1f},   // past the list
        {0, 3, 50, 0.0f},   // no frame time
        {2, 3, 0, 0.1f},    // the current frame at the first
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.first << "-" << k.end << " at " << k.current);
        sel.first = k.first;
        sel.end = k.end;
        sel.currentFrame = k.current;
        const analysis::CurveFitArguments got = kept.Arguments(sel, k.frameTime);
        EXPECT_EQ(got.fitMaxY, 0.0f);
        EXPECT_EQ(got.fitMaxExtent2, 0.0f);
        const analysis::CurveFitArguments want = FromTheCurveBuilder(sel, k.frameTime);
        EXPECT_EQ(want.fitMaxY, 0.0f);
    }
}
