// Detection on frames with known spots: recall and precision, the candidate cap and
// its replacement rule, the append pass, the refusal message and candidate filtering.
#include "tracking/Detection.h"
#include "tests/tracking/TrackingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <utility>

namespace {

struct Match {
    int detected = 0, matched = 0, truths = 0;
    double worst = 0, sumSq = 0;
    double Rmse() const { return matched ? std::sqrt(sumSq / matched) : 1e9; }
};

// Each truth (expected at truth - 0.5) matched to the nearest detection within 1.5 px.
Match MatchFrame(const tracking::TrackStore& st, const synth::Stack& s, int f)
{
    Match m;
    m.detected = st.nParticleCount;
    for (const synth::TruthRow& t : s.truth) {
        if (t.frame != f || !t.visible)
            continue;
        ++m.truths;
        double best = 1e9;
        for (int i = 0; i < st.nParticleCount; ++i) {
            const tracking::TrackPoint& p = st.ParticleList[i].points[f];
            best = std::min(best, std::hypot(p.x - (t.x - 0.5), p.y - (t.y - 0.5)));
        }
        if (best < 1.5) {
            ++m.matched;
            m.worst = std::max(m.worst, best);
            m.sumSq += best * best;
        }
    }
    return m;
}

TEST(Detection, FindsWellSeparatedSpotsAtSeveralSignalLevels)
{
    for (double amplitude : {250.0, 600.0, 2000.0}) {
        synth::StackConfig c = QuietStack(96, 1, 12);
        c.amplitude = amplitude;
        const synth::Stack s = synth::Generate(c);
        TrackingScene sc(96, 96);
        sc.LoadFrame(s, 0);
        tracking::DetectionState st;
        tracking::DetectParticles(sc.ctx, st, 0, {}, 0.2f, true, true);
        const Match m = MatchFrame(*sc.store, s, 0);
        EXPECT_EQ(m.truths, 12);
        EXPECT_GE(m.matched, 12) << "recall at amplitude " << amplitude;
        EXPECT_EQ(m.detected, m.matched) << "precision at amplitude " << amplitude;
        // The detected position is a disc centroid: good to a fraction of a pixel only
        // (the fit of the frame loop refines it).
        EXPECT_LT(m.Rmse(), 0.5) << amplitude;
        EXPECT_LT(m.worst, 0.8) << amplitude;
        EXPECT_EQ(sc.store->nCandidateCount, sc.store->nParticleCount);
        EXPECT_EQ(sc.shownCount, sc.store->nParticleCount);
        for (int i = 0; i < sc.store->nParticleCount; ++i) {
            const tracking::TrackRecord& r = sc.store->ParticleList[i];
            EXPECT_EQ(r.firstFrame, 0);
            EXPECT_EQ(r.lastFrame, 0);
            EXPECT_EQ(r.points[0].present, 1);
            EXPECT_EQ(r.points[0].chi2, tracking::kNoFitChi2);
            EXPECT_EQ(sc.store->ParticleScores[i].score[0], r.points[0].intensity[2]);
        }
    }
}

// Neighbouring pixels of one particle with the same score, each the maximum of its own
// block (blocks of 5 pixels from column and row 0), must give one particle. The working
// frame is set by hand: equal pixels on a zero background score exactly alike.
TEST(Detection, EqualMaximaOfOneParticleGiveOneParticle)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> pixels; // equal bright pixels
        int particles;
    } cases[] = {
        {"pair across a column boundary", {{19, 32}, {20, 32}}, 1},
        {"pair across a row boundary", {{32, 24}, {32, 25}}, 1},
        {"four pixels in four blocks", {{44, 44}, {45, 44}, {44, 45}, {45, 45}}, 1},
        {"diagonal pair", {{29, 39}, {30, 40}}, 1},
        // Beyond the suppression distance (2r = 4 px) equal maxima are two particles.
        {"two particles 5 px apart", {{20, 10}, {25, 10}}, 2},
    };
    for (float value : {40.f, 1000.f}) {
        for (const Case& c : cases) {
            TrackingScene sc(64, 64);
            for (const auto& px : c.pixels)
                sc.working[size_t(px.second) * 64 + px.first] = sc.raw[size_t(px.second) * 64 + px.first] = value;
            // A weaker lone pixel gives the score range and stays below the threshold.
            sc.working[55 * 64 + 55] = value / 2;
            const int s0 = tracking::PeakScore(sc.ctx, float(c.pixels[0].first), float(c.pixels[0].second));
            for (const auto& px : c.pixels)
                ASSERT_EQ(tracking::PeakScore(sc.ctx, float(px.first), float(px.second)), s0) << c.what;
            tracking::DetectionState st;
            tracking::DetectParticles(sc.ctx, st, 0, {}, 0.2f, true, true);
            EXPECT_EQ(sc.store->nParticleCount, c.particles) << c.what << " at " << value;
            EXPECT_EQ(sc.store->nCandidateCount, c.particles) << c.what << " at " << value;
        }
    }
}

// The same on generated stacks: 20 well separated spots on 256 x 256, each detected
// once (these seeds each gave one particle twice, at a low or a good signal).
TEST(Detection, GeneratedSpotsAreEachDetectedOnce)
{
    for (uint32_t seed : {9u, 10u, 21u}) {
        for (double amplitude : {120.0, 400.0}) {
            synth::StackConfig c = QuietStack(256, 1, 20, seed);
            c.amplitude = amplitude;
            c.minSeparation = 20;
            const synth::Stack s = synth::Generate(c);
            TrackingScene sc(256, 256);
            sc.LoadFrame(s, 0);
            tracking::DetectionState st;
            tracking::DetectParticles(sc.ctx, st, 0, {}, 0.2f, true, true);
            const Match m = MatchFrame(*sc.store, s, 0);
            EXPECT_EQ(m.matched, 20) << "seed " << seed << " amplitude " << amplitude;
            EXPECT_EQ(m.detected, m.matched) << "seed " << seed << " amplitude " << amplitude;
            for (int i = 0; i < sc.store->nParticleCount; ++i)
                for (int j = i + 1; j < sc.store->nParticleCount; ++j) {
                    const tracking::TrackPoint& a = sc.store->ParticleList[i].points[0];
                    const tracking::TrackPoint& b = sc.store->ParticleList[j].points[0];
                    EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 4.0) << "seed " << seed << " amplitude " << amplitude;
                }
        }
    }
}

TEST(Detection, DisplacementAboveFiveParticleSizesIsRefused)
{
    struct Case {
        float disp;
        bool refused;
    } cases[] = {{3.6f, true}, {3.4f, false}};
    for (const Case& c : cases) {
        TrackingScene sc(48, 48);
        sc.Fill(100);
        sc.AddSpot(24, 24, 1000);
        sc.Filter();
        sc.store->nParticleCount = sc.store->nCandidateCount = 5; // must survive a refusal
        sc.params.m_fMaxDisplacement = c.disp;
        tracking::DetectionState st;
        tracking::DetectParticles(sc.ctx, st, 0, {}, 0.1f, true, true);
        if (c.refused) {
            ASSERT_EQ(sc.messages.size(), 1u);
            EXPECT_EQ(sc.messages[0], "Maximum particle displacement too large ( > 5x particle size )");
            EXPECT_EQ(sc.store->nParticleCount, 5);
        } else {
            EXPECT_TRUE(sc.messages.empty());
            EXPECT_EQ(sc.store->nParticleCount, 1);
        }
    }
}

TEST(Detection, ZeroPixelSizeIsRefusedWithAMessage)
{
    TrackingScene sc(32, 32);
    sc.params.m_fPixelSize = 0.f;
    tracking::DetectionState st;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.1f, true, true);
    EXPECT_EQ(sc.messages.size(), 1u);
}

// A grid of perSide x perSide equal-ish spots, brightness rising (or falling) with the
// scan order.
TrackingScene GridOfSpots(int perSide, int step, bool rising = true)
{
    const int size = perSide * step + step;
    TrackingScene sc(size, size);
    sc.Fill(100);
    int k = 0;
    for (int gx = 0; gx < perSide; ++gx)
        for (int gy = 0; gy < perSide; ++gy, ++k)
            sc.AddSpot(step + gx * step, step + gy * step,
                       800 + 5 * (rising ? k : perSide * perSide - 1 - k), 1.2);
    sc.Filter();
    return sc;
}

TEST(Detection, ResetPassKeepsTheLastPeakAndThe99Strongest)
{
    TrackingScene sc = GridOfSpots(11, 9); // 121 peaks
    tracking::DetectionState st;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.05f, true, true);
    ASSERT_EQ(sc.store->nParticleCount, tracking::kMaxDetectedCandidates);
    ASSERT_EQ(sc.store->nCandidateCount, tracking::kMaxDetectedCandidates);
    // The last peak of the scan (largest column, then row) is among the records.
    const double lastX = 9 + 10 * 9 - 0.5, lastY = 9 + 10 * 9 - 0.5;
    bool lastKept = false;
    float weakest = 1e30f;
    for (int i = 0; i < sc.store->nParticleCount; ++i) {
        const tracking::TrackPoint& p = sc.store->ParticleList[i].points[0];
        if (std::hypot(p.x - lastX, p.y - lastY) < 0.5)
            lastKept = true;
        weakest = std::min(weakest, p.intensity[2]);
        EXPECT_EQ(sc.store->CandidateList[i].points[0].x, p.x);
    }
    EXPECT_TRUE(lastKept);
    // The brightness rises along the scan, so the 21 dropped are the first (weakest) ones:
    // the first column of the grid (scan indexes 0..10) is gone.
    for (int i = 0; i < sc.store->nParticleCount; ++i)
        EXPECT_GT(sc.store->ParticleList[i].points[0].x, 9.5);
    EXPECT_GT(weakest, 0.f);
}

// Brightness falling along the scan: every peak after the hundredth is weaker than all
// the records, yet each one replaces the weakest record (the one written just before),
// so the lists end with the first 99 peaks and the very last one.
TEST(Detection, ResetPassReplacesTheWeakestEvenWithAWeakerPeak)
{
    TrackingScene sc = GridOfSpots(11, 9, false);
    tracking::DetectionState st;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.05f, true, true);
    ASSERT_EQ(sc.store->nParticleCount, tracking::kMaxDetectedCandidates);
    auto scanIndex = [](const tracking::TrackPoint& p) {
        const int gx = int(std::lround((p.x + 0.5) / 9.0)) - 1, gy = int(std::lround((p.y + 0.5) / 9.0)) - 1;
        return gx * 11 + gy;
    };
    std::vector<int> kept;
    for (int i = 0; i < sc.store->nParticleCount; ++i)
        kept.push_back(scanIndex(sc.store->ParticleList[i].points[0]));
    std::sort(kept.begin(), kept.end());
    std::vector<int> want;
    for (int k = 0; k < 99; ++k)
        want.push_back(k);
    want.push_back(120);
    EXPECT_EQ(kept, want);
    EXPECT_EQ(scanIndex(sc.store->ParticleList[99].points[0]), 120); // in the last slot written
}

TEST(Detection, AppendPassAddsOnlyNewPeaksAndNothingToAFullOrEmptyList)
{
    TrackingScene sc(64, 64);
    sc.Fill(100);
    sc.AddSpot(16, 16, 1500);
    sc.Filter();
    tracking::DetectionState st;
    // Empty list: an append pass adds nothing.
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.1f, false, false);
    EXPECT_EQ(sc.store->nParticleCount, 0);
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.1f, true, true);
    ASSERT_EQ(sc.store->nParticleCount, 1);

    // Two new spots: one appears, the other sits within 4r of the live trajectory.
    sc.AddSpot(48, 40, 1500);
    sc.AddSpot(20, 19, 3000);
    sc.Filter();
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.1f, false, false);
    ASSERT_EQ(sc.store->nParticleCount, 2);
    EXPECT_NEAR(sc.store->ParticleList[1].points[0].x, 47.5, 0.3);

    // A dead trajectory does not block: kill record 0 and detect again.
    sc.store->ParticleList[0].dead = 1;
    sc.store->ParticleList[0].points[0].x = 19.5f;
    sc.store->ParticleList[0].points[0].y = 18.5f;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.1f, false, false);
    EXPECT_EQ(sc.store->nParticleCount, 3);

    // A full list takes nothing more in an append pass.
    TrackingScene full = GridOfSpots(11, 9);
    tracking::DetectionState fst;
    tracking::DetectParticles(full.ctx, fst, 0, {}, 0.05f, true, true);
    const tracking::TrackPoint before = full.store->ParticleList[0].points[0];
    full.store->ParticleList[0].dead = 1;
    tracking::DetectParticles(full.ctx, fst, 0, {}, 0.05f, false, false);
    EXPECT_EQ(full.store->nParticleCount, tracking::kMaxDetectedCandidates);
    EXPECT_EQ(full.store->ParticleList[0].points[0].x, before.x);
}

// Peaks beyond the capacity are reported: once per reset pass, once per run of
// append passes (the frame loop clears the mark), never when everything fits.
TEST(Detection, AFullListIsReportedOnce)
{
    TrackingScene few = GridOfSpots(5, 9);
    tracking::DetectionState fst;
    tracking::DetectParticles(few.ctx, fst, 0, {}, 0.05f, true, true);
    EXPECT_EQ(few.store->nParticleCount, 25);
    EXPECT_TRUE(few.messages.empty());

    TrackingScene sc = GridOfSpots(11, 9); // 121 peaks
    tracking::DetectionState st;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.05f, true, true);
    ASSERT_EQ(sc.messages.size(), 1u);
    EXPECT_EQ(sc.messages[0], "Detection limit reached: 121 peaks were found but only 100 particles can be "
                              "kept. 21 peaks were left out and will not be tracked.");
    // Append passes: the list is full (dead records do not block a peak, they still
    // hold their place).
    sc.store->ParticleList[0].dead = 1;
    sc.store->ParticleList[1].dead = 1;
    sc.ctx.currentFrame = 0;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.05f, false, false);
    ASSERT_EQ(sc.messages.size(), 2u);
    EXPECT_EQ(sc.messages[1], "Particle limit reached: the list already holds 100 trajectories. New "
                              "particles found from frame 0 on are left out and will not be tracked.");
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.05f, false, false);
    EXPECT_EQ(sc.messages.size(), 2u) << "once per run";
    st.appendLimitReported = false;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.05f, false, false);
    EXPECT_EQ(sc.messages.size(), 3u);
    EXPECT_EQ(sc.store->nParticleCount, tracking::kMaxDetectedCandidates);
}

TEST(Detection, SpotsAtTheBorderReadNothingOutsideTheFrame)
{
    // Large particle size: score windows, blocks and suppression squares reach past the
    // edges; ASan watches every read.
    TrackingScene sc(40, 30);
    sc.params.m_fParticleSize = 1.6f;
    sc.Fill(50);
    sc.AddSpot(0, 0, 2000);
    sc.AddSpot(39, 29, 2000);
    sc.AddSpot(20, 15, 2000);
    sc.Filter(false);
    tracking::DetectionState st;
    st.morePeaks = 1;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.01f, true, true);
    // A maximum closer than r to the border is never recorded.
    for (int i = 0; i < sc.store->nParticleCount; ++i) {
        const tracking::TrackPoint& p = sc.store->ParticleList[i].points[0];
        EXPECT_GT(p.x, 2);
        EXPECT_GT(p.y, 2);
    }
    // The score of a corner pixel only sums what lies inside.
    EXPECT_GE(tracking::PeakScore(sc.ctx, 0.f, 0.f), 0);
    // Region pixels outside the frame are skipped.
    const tracking::RegionPixel region[] = {{-5, -5}, {20, 15}, {400, 2}, {21, 15}};
    tracking::DetectParticles(sc.ctx, st, 1, {region, 4}, 0.01f, true, true);
    EXPECT_EQ(sc.store->nParticleCount, 1);
}

TEST(Detection, TwoColourModeRecordsPartnerSumsForTheRightHalfOnly)
{
    TrackingScene sc(64, 32);
    sc.ctx.displayMode = 2;
    sc.Fill(100);
    sc.AddSpot(12, 16, 1500);      // channel 1
    sc.AddSpot(12 + 32, 16, 700);  // its partner
    sc.AddSpot(52, 16, 1500);      // channel 2 only
    sc.Filter();
    tracking::DetectionState st;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.1f, true, true);
    ASSERT_EQ(sc.store->nParticleCount, 3);
    for (int i = 0; i < 3; ++i) {
        const tracking::TrackPoint& p = sc.store->ParticleList[i].points[0];
        if (p.x < 32) {
            EXPECT_EQ(p.intensity[1], 0.f);
            EXPECT_EQ(p.intensity[3], 0.f);
        }
    }
    // The partner sums of a right-half peak come from the same place in the left half:
    // the one above a left spot sees it, the other one only background.
    const tracking::TrackPoint& a = sc.store->ParticleList[1].points[0];
    const tracking::TrackPoint& b = sc.store->ParticleList[2].points[0];
    ASSERT_NEAR(a.x, 43.5, 0.5);
    ASSERT_NEAR(b.x, 51.5, 0.5);
    EXPECT_GT(a.intensity[1], 3 * b.intensity[1]);
    EXPECT_GT(a.intensity[3], b.intensity[3] + 1000);
}

TEST(Detection, FilterCandidatesRebuildsTheParticleList)
{
    TrackingScene sc(96, 48);
    sc.Fill(100);
    const double amps[] = {400, 900, 1600, 2500};
    for (int i = 0; i < 4; ++i)
        sc.AddSpot(12 + 22 * i, 24, amps[i]);
    sc.Filter();
    tracking::DetectionState st;
    tracking::DetectParticles(sc.ctx, st, 0, {}, 0.01f, true, true);
    ASSERT_EQ(sc.store->nParticleCount, 4);
    EXPECT_TRUE(tracking::FilterCandidates(sc.ctx, st, 0.5f));
    const int kept = sc.store->nParticleCount;
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 4);
    EXPECT_EQ(sc.store->nCandidateCount, 4);
    for (int i = 0; i < kept; ++i)
        EXPECT_EQ(sc.store->ParticleScores[i].score[0], sc.store->ParticleList[i].points[0].intensity[2]);
    // The same fraction again does nothing; a lower one brings all back.
    EXPECT_FALSE(tracking::FilterCandidates(sc.ctx, st, 0.5f));
    EXPECT_TRUE(tracking::FilterCandidates(sc.ctx, st, 0.0f));
    EXPECT_EQ(sc.store->nParticleCount, 4);
}

} // namespace

namespace {

TEST(Detection, SuggestThresholdPlacesTheWeakestScoreInTheDiscSumRange)
{
    TrackingScene sc(40, 40);
    sc.Fill(100);
    sc.AddSpot(20, 20, 1000);
    tracking::DetectionState st;
    EXPECT_EQ(tracking::SuggestThreshold(sc.ctx, st), 0.f); // empty list
    sc.store->nParticleCount = 1;
    sc.store->ParticleList[0].firstFrame = 0;
    sc.store->ParticleList[0].points[0].intensity[2] = 5000.f;
    const float t = tracking::SuggestThreshold(sc.ctx, st);
    EXPECT_EQ(st.scoreMin, 1300.f); // 13 disc pixels of 100
    EXPECT_GT(st.scoreMax, 5000.f);
    EXPECT_NEAR(t, (5000.f - st.scoreMin) / (st.scoreMax - st.scoreMin), 1e-6);
}

} // namespace

namespace {

TEST(Detection, LiveDetectRefreshRunsOnlyWithAFractionAndWhereAsked)
{
    struct Case {
        float fraction;
        bool region, defined;
        int count;   // records after the pass
        bool reread; // the slider was read again
    } cases[] = {
        {-0.1f, false, false, 1, false}, // before the first detection: nothing
        {0.2f, false, false, 2, true},   // whole frame
        {0.2f, true, false, 1, true},    // region asked but none defined
        {0.2f, true, true, 1, true},     // region without the new spot
    };
    for (const Case& c : cases) {
        TrackingScene sc(64, 64);
        sc.Fill(100);
        sc.AddSpot(16, 16, 1500);
        sc.Filter();
        tracking::DetectionState st;
        tracking::DetectParticles(sc.ctx, st, 0, {}, 0.2f, true, true);
        ASSERT_EQ(sc.store->nParticleCount, 1);
        sc.AddSpot(44, 40, 1500);
        sc.Filter();
        const tracking::RegionPixel region[] = {{10, 10}, {11, 10}};
        bool reread = false;
        float fraction = c.fraction;
        tracking::LiveDetectRefresh(sc.ctx, st, fraction, c.region, c.defined, true, {region, 2},
                                    [&](float&) { reread = true; });
        EXPECT_EQ(sc.store->nParticleCount, c.count) << c.fraction << c.region << c.defined;
        EXPECT_EQ(reread, c.reread);
    }
}

} // namespace
