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
    if (rc.searchNew) { // live detection took part
        EXPECT_GT(sc.store().nParticleCount, fitted);
    }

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

namespace {

// New sizes typed in the Playback dialog after the frame was shown (typing only repaints),
// then the same sequence: the window road detects on the frame filtered with the sizes now
// set, as the window-less road does, and both give the same store, byte for byte. On the
// first two stacks a detection on the frame filtered with the old sizes finds hundreds of
// noise peaks (and says the list is full) where 20 particles are.
struct SizesCase {
    int size, particles;
    double sigma, amplitude;  // spot width in pixels, peak counts
    const char* pixelSize;    // typed in "Resolution (um/px)"
    const char* particleSize; // typed in "Dim part.(um)"; null: left at 0.7
};

class TrackingRoadAtNewSizes : public testing::TestWithParam<SizesCase> {};

TEST_P(TrackingRoadAtNewSizes, DialogsAndHeadlessSessionGiveTheSameStore)
{
    const SizesCase sz = GetParam();
    synth::StackConfig c = SpotStack(sz.size, 4, sz.particles, 17);
    c.sigma = sz.sigma;
    c.amplitude = sz.amplitude;
    c.margin = 20;
    c.minSeparation = 28;
    PlaybackScene sc(c, "road_sizes_" + std::to_string(sz.size));

    // The first frame shown with the sizes of a new view, the sizes typed, detection and fit
    // in the Detect dialog, then "Play" to the end.
    sc.view.ProcessFrames(-1, 0, 1, 0, -2);
    sc.play().SetDlgItemText(play::kPixelSize, sz.pixelSize);
    if (sz.particleSize)
        sc.play().SetDlgItemText(play::kParticleSize, sz.particleSize);
    ASSERT_FLOAT_EQ(sc.view.m_fPixelSize, std::stof(sz.pixelSize));
    sc.DetectAndFit(20);
    EXPECT_EQ(sc.store().nCandidateCount, sz.particles);
    EXPECT_TRUE(MsgBox::Shown().empty()) << MsgBox::Shown().front().text;
    sc.Click(sc.play(), play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return !sc.play().IsPlaying(); }));
    ASSERT_EQ(sc.doc.m_nCurrentFrame, c.frames - 1);

    tracking::HeadlessSession headless(&tracking::FitModel);
    std::string error;
    ASSERT_TRUE(headless.Open(sc.path, &error)) << error;
    headless.params = static_cast<const tracking::TrackingParameters&>(sc.view);
    headless.Detect(sc.view.m_fDetectionFraction);
    headless.FitPositionsButton(sc.detect().IsDlgButtonChecked(detect::kDeleteInconsistent) != 0);
    headless.PlayAll();
    ASSERT_EQ(headless.state.doc.currentFrame, c.frames - 1);

    ExpectSameStore(sc.store(), headless.Store());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TrackingRoadAtNewSizes,
                         testing::Values(SizesCase{256, 20, 3.0, 70, "0.08", nullptr},
                                         SizesCase{256, 20, 3.0, 100, "0.08", "1.0"},
                                         SizesCase{96, 4, 2.5, 300, "0.1", nullptr},
                                         SizesCase{96, 4, 1.5, 300, "0.16", "0.5"}),
                         [](const testing::TestParamInfo<SizesCase>& i) {
                             std::string name = std::to_string(i.param.size) + "px_at_" + i.param.pixelSize;
                             if (i.param.particleSize)
                                 name += std::string("_particle_") + i.param.particleSize;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

} // namespace
