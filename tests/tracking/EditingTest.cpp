// Hand edits of the particle store and the drift reference set, on stores built here.
#include "tracking/TrackStore.h"
#include "tracking/DriftSelection.h"
#include "tracking/Editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A store with straight trajectories: trajectory i runs from frame first to last at
// (x0 + step * (f - first), y0), the same in both lists, score f + 100 i per frame.
struct Track { int first, last; float x0, y0, step; };

std::unique_ptr<tracking::TrackStore> MakeStore(const std::vector<Track>& tracks)
{
    std::unique_ptr<tracking::TrackStore> s(new tracking::TrackStore);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        for (tracking::TrackRecord* list : {s->ParticleList, s->CandidateList}) {
            tracking::TrackRecord& r = list[i];
            r.firstFrame = t.first;
            r.lastFrame = t.last;
            r.dead = 0;
            r.missed = 0;
            for (int f = t.first; f <= t.last; ++f) {
                tracking::TrackPoint& p = r.points[f];
                p.x = t.x0 + t.step * (f - t.first);
                p.y = t.y0;
                p.savedX = -1.f;
                p.frame = f;
                p.present = 1;
            }
        }
        for (int f = 0; f < tracking::kMaxFrames; ++f)
            s->ParticleScores[i].score[f] = s->CandidateScores[i].score[f] = float(f + 100 * i);
    }
    s->nParticleCount = s->nCandidateCount = int(tracks.size());
    return s;
}

} // namespace

TEST(EditingPick, NearestTrajectoryWithinRadius)
{
    auto s = MakeStore({{0, 3, 10, 10, 1}, {0, 3, 40, 10, 0}, {2, 5, 40, 10, 0}});
    struct Case { int cx, cy, expected; const char* what; };
    const Case cases[] = {
        {12, 11, 0, "nearest point of trajectory 0"},
        {41, 10, 1, "tie between 1 and 2: the first in list order"},
        {40, 24, 1, "14 pixels away: still a hit"},
        {40, 25, -1, "15 pixels away: nothing"},
        {200, 200, -1, "far from all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tracking::NearestTrajectory(*s, c.cx, c.cy), c.expected) << c.what;
    s->nParticleCount = 0;
    EXPECT_EQ(tracking::NearestTrajectory(*s, 12, 11), -1);
}

TEST(EditingPick, FindNearestPointStopsAtCurrentFrame)
{
    auto s = MakeStore({{3, 9, 10, 10, 2}});
    EXPECT_EQ(tracking::FindNearestPoint(*s, 0, 20, 15.f, 10.f), 5) << "x = 14 at frame 5, 16 at 6: earliest on ties";
    EXPECT_EQ(tracking::FindNearestPoint(*s, 0, 4, 30.f, 10.f), 4) << "later frames are not considered";
    EXPECT_EQ(tracking::FindNearestPoint(*s, 0, 2, 10.f, 10.f), 0) << "no frame up to the current one";
    EXPECT_EQ(tracking::FindNearestPoint(*s, 1, 20, 10.f, 10.f), 0) << "no such trajectory";
    EXPECT_EQ(tracking::FindNearestPoint(*s, -1, 20, 10.f, 10.f), 0);
}

TEST(EditingAddParticle, LocalMaximumCentroidWithoutOffset)
{
    const int W = 40, H = 30;
    std::vector<float> work(W * H, 0.f), raw(W * H, 5.f);
    // An existing particle at (10, 10); a new spot peaking at (13, 12) with a plus-shaped
    // profile whose weighted centre leans to the right by a known amount.
    work[12 * W + 13] = 100.f;
    work[12 * W + 14] = 50.f;
    work[12 * W + 12] = 30.f;
    raw[12 * W + 13] = 900.f;
    auto s = MakeStore({{0, 5, 10, 10, 0}});
    s->ParticleScores[1].score[4] = 55.f;
    tracking::AddParticleFrame fr{work.data(), raw.data(), W, H, 4, false};
    // Particle radius 2 pixels (0.7 um at 0.16 um per pixel); the click is 1 pixel off the peak.
    const int n = tracking::AddParticleAt(*s, fr, 2, 12, 11);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(s->nParticleCount, 2);
    EXPECT_EQ(s->nCandidateCount, 2);
    for (const tracking::TrackRecord* list : {s->ParticleList, s->CandidateList}) {
        const tracking::TrackRecord& r = list[1];
        const tracking::TrackPoint& p = r.points[4];
        const float cx = (13 * 100.f + 14 * 50.f + 12 * 30.f) / 180.f;
        EXPECT_FLOAT_EQ(p.x, cx);
        EXPECT_FLOAT_EQ(p.y, 12.f) << "no -0.5 offset";
        EXPECT_EQ(p.ix, 13);
        EXPECT_EQ(p.iy, 12);
        EXPECT_FLOAT_EQ(p.savedX, cx);
        EXPECT_FLOAT_EQ(p.peakValues[0], 100.f);
        EXPECT_FLOAT_EQ(p.peakValues[1], 900.f);
        EXPECT_FLOAT_EQ(p.intensity[0], 180.f);
        EXPECT_FLOAT_EQ(p.intensity[2], 900.f + 12 * 5.f) << "raw sum over the 13-pixel disc";
        EXPECT_EQ(p.frame, 4);
        EXPECT_EQ(p.present, 1);
        EXPECT_EQ(p.chi2, tracking::kNoFitChi2);
        EXPECT_FLOAT_EQ(p.fit[5], 1.f);
        EXPECT_TRUE(r.firstFrame == 4 && r.lastFrame == 4 && r.dead == 0 && r.missed == 0);
    }
    EXPECT_EQ(s->ParticleScores[1].angle[4], 0.f);
    EXPECT_EQ(s->ParticleScores[1].score[4], 55.f) << "the score is not written";
    EXPECT_FLOAT_EQ(s->ParticleList[0].points[0].x, 10.f) << "the old particle stays";
}

TEST(EditingAddParticle, RefusedWhenFullOrOutside)
{
    const int W = 20, H = 20;
    std::vector<float> work(W * H, 1.f), raw(W * H, 1.f);
    tracking::AddParticleFrame fr{work.data(), raw.data(), W, H, 0, false};
    auto s = MakeStore({});
    s->nCandidateCount = tracking::kMaxHandCandidates;
    s->CandidateList[0].firstFrame = 77;
    EXPECT_EQ(tracking::AddParticleAt(*s, fr, 2, 5, 5), -1);
    EXPECT_EQ(s->nParticleCount, 0);
    EXPECT_EQ(s->nCandidateCount, tracking::kMaxHandCandidates);
    EXPECT_EQ(s->CandidateList[0].firstFrame, 77) << "no record changes";
    s->nCandidateCount = 0;
    EXPECT_EQ(tracking::AddParticleAt(*s, fr, 2, -50, -50), -1) << "a click far outside the image";
    fr.frame = tracking::kMaxFrames;
    EXPECT_EQ(tracking::AddParticleAt(*s, fr, 2, 5, 5), -1) << "a frame beyond the record";
    // At the image corner only the pixels of the image are read (ASan checks the rest).
    fr.frame = 0;
    EXPECT_EQ(tracking::AddParticleAt(*s, fr, 2, 0, 0), 0);
    EXPECT_FLOAT_EQ(s->ParticleList[0].points[0].x, 2.f / 3.f) << "mean of the disc of radius 2 at (0, 0)";
}

// The band-pass filter leaves a flat zero background and values of both signs: a disc
// whose values sum to 0 (or nearly) has no centroid, and the particle stays on its
// brightest pixel instead of getting a position that is not a number or far away.
TEST(EditingAddParticle, DiscWithoutSignalKeepsTheBrightestPixel)
{
    const int W = 20, H = 20;
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> values;   // pixel index y * W + x, working value
        float x, y;
    };
    const Case cases[] = {
        {"flat zero frame: the first pixel of the square", {}, 8.f, 5.f},
        {"values that cancel", {{6 * W + 10, 4.f}, {6 * W + 11, -4.f}}, 10.f, 6.f},
        {"a nearly cancelling pair throws the centroid far off", {{6 * W + 10, 4.f}, {7 * W + 10, -3.9999f}}, 10.f, 6.f},
    };
    for (const Case& c : cases) {
        std::vector<float> work(W * H, 0.f), raw(W * H, 1.f);
        for (const auto& [at, v] : c.values)
            work[size_t(at)] = v;
        tracking::AddParticleFrame fr{work.data(), raw.data(), W, H, 2, false};
        auto s = MakeStore({});
        ASSERT_EQ(tracking::AddParticleAt(*s, fr, 2, 10, 7), 0) << c.what;
        const tracking::TrackPoint& p = s->ParticleList[0].points[2];
        EXPECT_FLOAT_EQ(p.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.what;
        EXPECT_EQ(p.ix, int(c.x)) << c.what;
        EXPECT_EQ(p.iy, int(c.y)) << c.what;
    }
}

TEST(EditingRemove, RecordsMoveWithTheirScores)
{
    auto s = MakeStore({{0, 2, 10, 10, 0}, {0, 2, 20, 10, 0}, {0, 2, 30, 10, 0}});
    ASSERT_TRUE(tracking::RemoveTrajectory(*s, 1));
    EXPECT_EQ(s->nParticleCount, 2);
    EXPECT_EQ(s->nCandidateCount, 2);
    EXPECT_FLOAT_EQ(s->ParticleList[1].points[0].x, 30.f);
    EXPECT_FLOAT_EQ(s->CandidateList[1].points[0].x, 30.f);
    EXPECT_FLOAT_EQ(s->ParticleScores[1].score[2], 202.f);
    // The last one: nothing moves, only the count drops.
    ASSERT_TRUE(tracking::RemoveTrajectory(*s, 1));
    EXPECT_EQ(s->nParticleCount, 1);
    EXPECT_FLOAT_EQ(s->ParticleList[1].points[0].x, 30.f);
    EXPECT_FALSE(tracking::RemoveTrajectory(*s, 1));
    EXPECT_FALSE(tracking::RemoveTrajectory(*s, -1));
    EXPECT_EQ(s->nParticleCount, 1);
}

TEST(EditingConnections, DeleteConnection)
{
    // At the last point: the trajectory ends one frame earlier.
    auto s = MakeStore({{2, 8, 0, 5, 1}});
    ASSERT_TRUE(tracking::DeleteConnection(*s, 0, 8));
    EXPECT_EQ(s->ParticleList[0].lastFrame, 7);

    // At an inner point after a gap (frames 5, 6 missing): frames 5..7 become copies of
    // frame 4, marked not present, with frame 4's scores; the saved position stays.
    s = MakeStore({{2, 9, 0, 5, 1}});
    s->ParticleList[0].points[5].present = s->ParticleList[0].points[6].present = 0;
    s->ParticleList[0].points[6].savedX = 42.f;
    ASSERT_TRUE(tracking::DeleteConnection(*s, 0, 7));
    for (int j = 5; j <= 7; ++j) {
        const tracking::TrackPoint& p = s->ParticleList[0].points[j];
        EXPECT_FLOAT_EQ(p.x, 2.f) << j;
        EXPECT_EQ(p.frame, 4) << "the frame field is copied too";
        EXPECT_EQ(p.present, 0);
        EXPECT_FLOAT_EQ(s->CandidateList[0].points[j].x, 2.f);
        EXPECT_FLOAT_EQ(s->ParticleScores[0].score[j], 4.f);
    }
    EXPECT_FLOAT_EQ(s->ParticleList[0].points[6].savedX, 42.f);
    EXPECT_EQ(s->ParticleList[0].points[8].present, 1);
    EXPECT_EQ(s->ParticleList[0].lastFrame, 9);

    // A cut at the first point of a trajectory starting at frame 0, or behind a gap that
    // reaches back to it: there is no point before it to copy.
    s = MakeStore({{0, 6, 0, 5, 1}});
    EXPECT_FALSE(tracking::DeleteConnection(*s, 0, 0));
    EXPECT_EQ(s->ParticleList[0].points[0].present, 1);
    s->ParticleList[0].points[0].present = s->ParticleList[0].points[1].present = 0;
    EXPECT_FALSE(tracking::DeleteConnection(*s, 0, 2));
    EXPECT_EQ(s->ParticleList[0].points[2].present, 1);
    // A one-point trajectory keeps its point.
    s = MakeStore({{3, 3, 0, 5, 1}});
    EXPECT_FALSE(tracking::DeleteConnection(*s, 0, 3));
    EXPECT_EQ(s->ParticleList[0].lastFrame, 3);
}

TEST(EditingConnections, AddFixAndMove)
{
    auto s = MakeStore({{2, 6, 10, 10, 1}});
    s->ParticleList[0].missed = 2;
    s->ParticleList[0].points[5].present = 0;
    s->ParticleList[0].points[5].dead = 1;
    EXPECT_FALSE(tracking::AddConnectionWithoutFit(*s, 0, 7, 3.5f, 4.5f)) << "current frame after the end";
    EXPECT_EQ(s->ParticleList[0].points[7].present, 0);
    ASSERT_TRUE(tracking::AddConnectionWithoutFit(*s, 0, 5, 3.5f, 4.5f));
    const tracking::TrackPoint& p = s->ParticleList[0].points[5];
    EXPECT_TRUE(p.x == 3.5f && p.y == 4.5f && p.ix == 3 && p.iy == 4 && p.present == 1 && p.dead == 0);
    EXPECT_EQ(s->ParticleList[0].missed, 0);

    tracking::FixEndTrace(*s, 0, 4);
    for (const tracking::TrackRecord* list : {s->ParticleList, s->CandidateList}) {
        EXPECT_EQ(list[0].lastFrame, 4);
        EXPECT_EQ(list[0].dead, 1);
        EXPECT_EQ(list[0].points[4].dead, 1);
    }

    // Moving the point nearest to (13, 10): frame 5 of a trajectory 2..8.
    s = MakeStore({{2, 8, 10, 10, 1}});
    tracking::MoveConnectionStart m = tracking::StartMoveConnection(*s, 0, 8, 13.f, 10.f);
    EXPECT_EQ(m.frame, 5);
    EXPECT_TRUE(m.prevX == 12.f && m.prevY == 10.f && m.nextX == 14.f && m.nextY == 10.f);
    m = tracking::StartMoveConnection(*s, 0, 8, 10.f, 10.f);
    EXPECT_TRUE(m.frame == 2 && m.prevX == 0.f && m.prevY == 0.f) << "no point before the first";
    m = tracking::StartMoveConnection(*s, 0, 8, 15.f, 10.f);
    EXPECT_TRUE(m.frame == 7 && m.nextX == 0.f) << "the next point must lie before the last frame";
    tracking::PlaceMovedPoint(*s, 0, 5, 20.25f, 1.75f);
    const tracking::TrackPoint& q = s->ParticleList[0].points[5];
    EXPECT_TRUE(q.x == 20.25f && q.y == 1.75f && q.ix == 20 && q.iy == 1 && q.present == 1);
    tracking::PlaceMovedPoint(*s, 3, 5, 1.f, 1.f); // no such trajectory: ignored
}

TEST(DriftSelectionSet, UniqueOrderedRemovalClosesGap)
{
    while (tracking::DriftSelectionCount > 0)
        tracking::RemoveDriftSelection(tracking::DriftSelection[0]);
    tracking::AddDriftSelection(4);
    tracking::AddDriftSelection(2);
    tracking::AddDriftSelection(4);
    tracking::AddDriftSelection(7);
    ASSERT_EQ(tracking::DriftSelectionCount, 3) << "selecting twice keeps one entry";
    EXPECT_TRUE(tracking::DriftSelection[0] == 4 && tracking::DriftSelection[1] == 2 &&
                tracking::DriftSelection[2] == 7);
    EXPECT_TRUE(tracking::IsDriftSelected(2));
    EXPECT_FALSE(tracking::IsDriftSelected(3));
    tracking::RemoveDriftSelection(4);
    EXPECT_TRUE(tracking::DriftSelectionCount == 2 && tracking::DriftSelection[0] == 2 &&
                tracking::DriftSelection[1] == 7);
    tracking::RemoveDriftSelection(9);
    EXPECT_EQ(tracking::DriftSelectionCount, 2) << "removing an absent index changes nothing";
    // The set is full at its capacity; further indices are not added.
    for (int i = 0; i < tracking::kDriftSelectionCapacity + 5; ++i)
        tracking::AddDriftSelection(1000 + i);
    EXPECT_EQ(tracking::DriftSelectionCount, tracking::kDriftSelectionCapacity);
    while (tracking::DriftSelectionCount > 0)
        tracking::RemoveDriftSelection(tracking::DriftSelection[0]);
    EXPECT_FALSE(tracking::IsDriftSelected(2));
}
