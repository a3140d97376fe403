// The road a user takes — a document and its image view, the Detect dialog's "Detect
// particles" and "Fit Positions", the Playback dialog's "Play" on the worker thread — and
// the window-less session over the same file give the same particle store, byte for byte.
#include "tests/playback/PlaybackFixture.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"
#include "tracking/TrackingSession.h"

#include <cstring>

namespace {

// The store's lists, scores and counts as one block of bytes (the records past the counts
// included: both roads start from an empty store).
void ExpectSameStore(const tracking::TrackStore& gui, const tracking::TrackStore& headless)
{
    ASSERT_EQ(gui.nParticleCount, headless.nParticleCount);
    ASSERT_EQ(gui.nCandidateCount, headless.nCandidateCount);
    for (int i = 0; i < tracking::kMaxTracks; ++i) {
        ASSERT_EQ(0, std::memcmp(&gui.ParticleList[i], &headless.ParticleList[i], sizeof(tracking::TrackRecord)))
            << "trajectory " << i;
        ASSERT_EQ(0, std::memcmp(&gui.CandidateList[i], &headless.CandidateList[i], sizeof(tracking::TrackRecord)))
            << "candidate " << i;
        ASSERT_EQ(0,
                  std::memcmp(&gui.ParticleScores[i], &headless.ParticleScores[i], sizeof(tracking::TrackFrameScores)))
            << "scores " << i;
        ASSERT_EQ(
            0, std::memcmp(&gui.CandidateScores[i], &headless.CandidateScores[i], sizeof(tracking::TrackFrameScores)))
            << "candidate scores " << i;
    }
}

struct RoadCase {
    int size;
    uint32_t seed;
    bool searchNew;
};

class TrackingRoad : public testing::TestWithParam<RoadCase> {};

TEST_P(TrackingRoad, DialogsAndHeadlessSessionGiveTheSameStore)
{
    const RoadCase rc = GetParam();
    synth::StackConfig c = SpotStack(rc.size, 10, rc.size / 12, rc.seed);
    c.diffusion = 0.03;
    c.birthRate = rc.searchNew ? 0.8 : 0; // particles that only live detection finds
    PlaybackScene sc(c, "road_" + std::to_string(rc.size) + "_" + std::to_string(rc.seed));

    // The user's sequence: the first frame shown, detection and fit in the Detect dialog,
    // "Search new particles", then "Play" to the end.
    sc.view.ProcessFrames(-1, 0, 1, 0, -2);
    sc.DetectAndFit(20);
    const int fitted = sc.store().nParticleCount;
    ASSERT_GT(fitted, 0);
    sc.Tick(sc.play(), play::kSearchNew, rc.searchNew);
    ASSERT_EQ(sc.view.m_bSearchNew != 0, rc.searchNew);
    sc.Click(sc.play(), play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return !sc.play().IsPlaying(); }));
    ASSERT_EQ(sc.doc.m_nCurrentFrame, c.frames - 1);
    if (rc.searchNew) // live detection took part
        EXPECT_GT(sc.store().nParticleCount, fitted);

    tracking::HeadlessSession headless(&tracking::FitModel);
    std::string error;
    ASSERT_TRUE(headless.Open(sc.path, &error)) << error;
    headless.params = static_cast<const tracking::TrackingParameters&>(sc.view);
    headless.params.m_bSearchNew = 0; // as it was while detecting and fitting
    headless.Detect(sc.view.m_fDetectionFraction);
    headless.FitPositionsButton(sc.detect().IsDlgButtonChecked(detect::kDeleteInconsistent) != 0);
    headless.params.m_bSearchNew = rc.searchNew;
    headless.PlayAll();
    ASSERT_EQ(headless.state.doc.currentFrame, c.frames - 1);

    ExpectSameStore(sc.store(), headless.Store());
}

INSTANTIATE_TEST_SUITE_P(Stacks, TrackingRoad,
                         testing::Values(RoadCase{48, 3, false}, RoadCase{48, 11, true},
                                         RoadCase{96, 5, false}, RoadCase{96, 5, true},
                                         RoadCase{96, 23, true}),
                         [](const testing::TestParamInfo<RoadCase>& i) {
                             return std::to_string(i.param.size) + "_seed" + std::to_string(i.param.seed) +
                                    (i.param.searchNew ? "_searchNew" : "");
                         });

} // namespace
