// Trajectory list maintenance on hand-built stores.
#include "tracking/TrackLists.h"
#include "tests/tracking/TrackingFixture.h"

#include <gtest/gtest.h>

namespace {

// Record i of ParticleList: frames first..last, with a marker in its score block.
void Make(tracking::TrackStore& s, int i, int first, int last, int missed, bool dead, int firstPresent = 1)
{
    tracking::TrackRecord& r = s.ParticleList[i];
    r.firstFrame = first;
    r.lastFrame = last;
    r.missed = missed;
    r.dead = dead;
    r.points[first].present = firstPresent;
    r.points[first].x = float(100 + i);
    s.ParticleScores[i].score[first] = float(100 + i);
    s.ParticleScores[i].angle[first] = float(-i);
    if (i >= s.nParticleCount)
        s.nParticleCount = i + 1;
}

TEST(TrackLists, RemoveTrajectoriesByMode)
{
    struct Case {
        int mode;
        std::vector<int> survivors; // by marker
    } cases[] = {
        {-2, {0, 1, 2, 4}},  // record 3 lost its first point
        {-1, {0, 1, 2, 4}},  // record 3 starts at the current frame 5
        {0, {1, 2, 3, 4}},   // record 0 is dead and short
        {1, {2, 4}},         // every short one, dead or alive
    };
    for (const Case& c : cases) {
        TrackingScene sc(8, 8);
        sc.ctx.currentFrame = 5;
        tracking::TrackStore& s = *sc.store;
        Make(s, 0, 0, 9, 0, true);    // length 10
        Make(s, 1, 0, 30, 0, false);  // length 31, alive
        Make(s, 2, 0, 40, 0, false);  // length 41
        Make(s, 3, 5, 5, 0, false, 0);
        Make(s, 4, 0, 41, 1, true);   // length 41 with one miss
        s.nCandidateCount = 7;
        tracking::RemoveTrajectories(sc.ctx, c.mode, 41);
        ASSERT_EQ(s.nParticleCount, int(c.survivors.size())) << c.mode;
        for (size_t k = 0; k < c.survivors.size(); ++k) {
            const int marker = c.survivors[k];
            const tracking::TrackRecord& r = s.ParticleList[k];
            EXPECT_EQ(r.points[r.firstFrame].x, float(100 + marker)) << c.mode;
            // The score block moved with its record.
            EXPECT_EQ(s.ParticleScores[k].score[r.firstFrame], float(100 + marker)) << c.mode;
            EXPECT_EQ(s.ParticleScores[k].angle[r.firstFrame], float(-marker)) << c.mode;
        }
        EXPECT_EQ(s.nCandidateCount, 7);
        EXPECT_EQ(sc.shownCount, s.nParticleCount);
    }
}

TEST(TrackLists, LengthCountsTheMissedFrames)
{
    TrackingScene sc(8, 8);
    Make(*sc.store, 0, 10, 50, 0, false); // 41 frames, no miss: survives 41
    Make(*sc.store, 1, 10, 50, 1, false); // last frame was a miss: 40
    tracking::RemoveTrajectories(sc.ctx, 1, 41);
    ASSERT_EQ(sc.store->nParticleCount, 1);
    EXPECT_EQ(sc.store->ParticleList[0].missed, 0);
}

TEST(TrackLists, RemoveLaterTrajectoriesTakesBothLists)
{
    TrackingScene sc(8, 8);
    tracking::TrackStore& s = *sc.store;
    sc.ctx.currentFrame = 4;
    Make(s, 0, 2, 4, 0, false);
    Make(s, 1, 5, 5, 0, false);
    Make(s, 2, 3, 4, 0, false);
    for (int i = 0; i < 3; ++i)
        s.CandidateList[i].firstFrame = 50 + i;
    s.nCandidateCount = 3;
    tracking::RemoveLaterTrajectories(sc.ctx, false);
    EXPECT_EQ(s.nParticleCount, 3);
    tracking::RemoveLaterTrajectories(sc.ctx, true);
    ASSERT_EQ(s.nParticleCount, 2);
    EXPECT_EQ(s.ParticleList[1].firstFrame, 3);
    ASSERT_EQ(s.nCandidateCount, 2);
    EXPECT_EQ(s.CandidateList[1].firstFrame, 52);
}

TEST(TrackLists, UpdateTrajectoryTailsReadsThePointBeforeTheLast)
{
    TrackingScene sc(8, 8);
    tracking::TrackStore& s = *sc.store;
    Make(s, 0, 3, 7, 9, true);
    s.ParticleList[0].points[6].missed = 2;
    s.ParticleList[0].points[6].dead = 0;
    Make(s, 1, 4, 4, 5, true); // one frame: unchanged
    tracking::UpdateTrajectoryTails(s);
    EXPECT_EQ(s.ParticleList[0].missed, 2);
    EXPECT_EQ(s.ParticleList[0].dead, 0);
    EXPECT_EQ(s.ParticleList[1].missed, 5);
    EXPECT_EQ(s.ParticleList[1].dead, 1);
}

} // namespace
