// Tracking step logic with a stand-in fitter that puts the centre on the brightest
// sample: acceptance texts, fit windows, found and lost points, death and its trimming,
// the confidence gate and both collision rules; the rule for fits far fainter than the
// particle with the real fitter on generated frames band-passed by the program.
#include "tracking/Fitter.h"
#include "tracking/TrackLists.h"
#include "tracking/TrackingStep.h"
#include "tests/tracking/StillParticles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <cstring>
#include <vector>

namespace {

TEST(TrackingStep, AcceptanceFlagsAndVerdict)
{
    struct Case {
        double p[6];
        int fitOk;
        int cx;
        const char* text;
    } cases[] = {
        {{1, 10, 3.5, 1.5, 3.5, 1.5}, 1, 20, "111111  1"},
        {{6, 10, 3.5, 1.5, 3.5, 1.5}, 1, 20, "011111  0"},  // A <= 2 z0
        {{1, 10, -0.1, 1.5, 3.5, 1.5}, 1, 20, "101111  0"}, // centre left of the window
        {{1, 10, 3.5, 1.5, 7.0, 1.5}, 1, 20, "110111  0"},  // centre at the far edge
        {{1, 10, 3.5, 3.3, 3.5, 2.2}, 1, 20, "111011  0"},  // too wide (>= 0.8 e0)
        {{1, 10, 3.5, 0.7, 3.5, 0.7}, 1, 20, "111101  0"},  // too narrow (<= 0.2 e0)
        {{1, 10, 3.5, 1.0, 3.5, 1.8}, 1, 20, "111110  0"},  // eccentricity 1.8 > 1.7
        {{1, 10, 3.5, 1.5, 3.5, 1.5}, 0, 20, "111111  0"},  // the fitter failed
        {{1, 10, 2.5, 1.5, 3.5, 1.5}, 1, 3, "111111  0"},   // X = 2 = R: border test is strict
        {{1, 10, 2.6, 1.5, 3.5, 1.5}, 1, 3, "111111  1"},
    };
    for (const Case& c : cases) {
        double p[20] = {};
        std::copy(c.p, c.p + 6, p);
        char text[32];
        const int v = tracking::FitAcceptance(p, 7, 64, 64, 2, c.fitOk, c.cx, 20, 1.0, 4, 1.7, text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(v, text[8] - '0');
    }
    double p[20] = {1, 10, 3.5, 1.5, 3.5, 1.5};
    char text[32];
    EXPECT_EQ(tracking::FitAcceptance(p, 7, 64, 64, 2, 1, 20, 20, 1e21, 4, 1.7, text), 0); // chi2 too big
}

TEST(TrackingStep, FitWindowsAreClippedToTheFrameAndLiftedByTheirMinimum)
{
    StepScene sc(16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            sc.working[size_t(y) * 16 + x] = float(10 * y + x + 7);
    tracking::ExtractFitWindow(sc.ctx, 1, 10, 5, 3, sc.buf);
    ASSERT_EQ(sc.buf.small.size(), 49u);
    ASSERT_EQ(sc.buf.large.size(), 121u);
    const int side = 7;
    auto at = [&](int dx, int dy) { return sc.buf.small[size_t(dy + 3) * side + dx + 3]; };
    // Columns left of 0 and rows below 11 are outside: no wrap into the previous row.
    EXPECT_EQ(at(-2, 0), -1.1234);
    EXPECT_EQ(at(0, 2), -1.1234);
    // Inside: value minus the window's minimum (pixel (0, 7) = 77).
    EXPECT_EQ(at(-1, -3), 0.0);
    EXPECT_EQ(at(2, 1), double((10 * 11 + 3 + 7) - 77));
    // The large window has its own minimum: pixel (0, 5) = 57.
    EXPECT_EQ(sc.buf.large[size_t(0) * 11 + 4], 0.0);
}

TEST(TrackingStep, FoundPointsFollowTheSpotAndLostOnesHoldTheirPlace)
{
    StepScene sc(48, 48);
    sc.SpotAt(20, 20);
    sc.Newborn(0, 0, 20, 20);
    sc.Step(0, 0);
    const tracking::TrackRecord& r = sc.store->ParticleList[0];
    EXPECT_EQ(r.points[0].present, 1);
    EXPECT_FLOAT_EQ(r.points[0].x, 19.5f);
    // One pixel to the right: still in the small window.
    sc.SpotAt(21, 20);
    sc.Step(0, 1);
    EXPECT_EQ(r.points[1].present, 1);
    EXPECT_FLOAT_EQ(r.points[1].x, 20.5f);
    EXPECT_EQ(r.points[1].ix, 20);
    EXPECT_EQ(r.lastFrame, 1);
    EXPECT_EQ(sc.store->ParticleScores[0].angle[1], -0.25f);
    EXPECT_EQ(r.points[1].peakValues[1], 0.f); // raw at (20, 19): off the spot pixel
    // Four pixels away: outside the small window (h = 3), inside the large one (h2 = 5).
    sc.SpotAt(25, 20);
    sc.Step(0, 2);
    EXPECT_EQ(r.points[2].present, 2);
    EXPECT_FLOAT_EQ(r.points[2].x, 24.5f);
    // Gone: held at the previous position, one miss counted.
    sc.SpotAt(2, 2);
    sc.Step(0, 3);
    EXPECT_EQ(r.points[3].present, 0);
    EXPECT_FLOAT_EQ(r.points[3].x, 24.5f);
    EXPECT_EQ(r.points[3].missed, 1);
    EXPECT_EQ(r.missed, 1);
    EXPECT_EQ(r.lastFrame, 3);
    EXPECT_EQ(r.points[3].chi2, tracking::kNoFitChi2);
    EXPECT_EQ(r.dead, 0);
}

TEST(TrackingStep, BlinkShorterThanDeathKeepsTheTrajectoryLongerEndsIt)
{
    struct Case {
        int dark;       // frames without the spot, from frame 10
        bool dies;
        int lastFrame;  // after the dark run and 3 more frames with the spot
    } cases[] = {
        {2, false, 14},
        {3, true, 8},   // dies in frame 12: last frame 12 - 3 - 1
    };
    for (const Case& c : cases) {
        StepScene sc(48, 48);
        sc.SpotAt(20, 20);
        sc.Newborn(0, 0, 20, 20);
        for (int f = 0; f < 10 + c.dark + 3; ++f) {
            const bool dark = f >= 10 && f < 10 + c.dark;
            if (dark)
                sc.SpotAt(2, 40);
            else
                sc.SpotAt(20, 20);
            sc.Step(0, f);
        }
        const tracking::TrackRecord& r = sc.store->ParticleList[0];
        EXPECT_EQ(r.dead, c.dies ? 1 : 0) << c.dark;
        EXPECT_EQ(r.lastFrame, c.lastFrame) << c.dark;
        if (c.dies) {
            EXPECT_EQ(r.points[12].dead, 1);
            EXPECT_EQ(r.points[8].dead, 1);
        } else {
            EXPECT_EQ(r.points[14].present, 1);
            EXPECT_EQ(r.missed, 0);
        }
    }
}

// A fit far fainter than the particle's recent fits (below a quarter of them) may have
// found the noise of a frame where the particle is dark. It is kept when its amplitude
// stands well above the spread of the band-passed frame around it, whatever the camera's
// count scale: a particle six times dimmer is kept at scales 1 and 10 (about 9 counts of
// a flat 1-count-noise frame at scale 1), a bright one eight times dimmer at scale 0.1
// (a bump of under 2 counts on a frame the filter left flat); fits to a dark frame are
// not kept at any of them. A fit at a quarter of the particle or brighter is kept
// without a look at the noise. A trajectory missed through the whole look-back (20
// frames) has no recent fit: its fits must stand out of the noise on their own, so a
// long dark run keeps no fit to noise, and the particle coming back is found. On a
// camera's whole counts under half a count of noise the same holds against the noise
// before rounding, and a fit where rounding alone could have made the bump must show
// the bump before rounding too.
TEST(TrackingStep, FitsFarFainterThanTheParticleAreKeptWhenTheyStandOutOfTheFramesNoiseAtAnyCountScale)
{
    const std::vector<double> dim6(4, 1 / 6.0), dim8(4, 1 / 8.0), dim10(4, 1 / 10.0), dark(2, 0.0),
        third(4, 1 / 3.0);
    std::vector<double> longDark(25, 0.0);
    longDark.insert(longDark.end(), 3, 1.0);
    struct Case {
        const char* name;
        double photons, K;
        const std::vector<double>& after;
        int death;
        int minFound, maxFound; // per frame after frame 5 (the particles: 8)
        double background = 0;  // 0: the scene's own
        bool camera = false;
    } cases[] = {
        {"6x dimmer, scale 1", 3000, 1, dim6, 3, 7, 8},
        {"6x dimmer, scale 10", 3000, 10, dim6, 3, 7, 8},
        {"8x dimmer, scale 0.1", 10000, 0.1, dim8, 3, 7, 8},
        {"3x dimmer (no look at the noise), scale 1", 3000, 1, third, 3, 8, 8},
        {"dark, scale 1", 3000, 1, dark, 3, 0, 0},
        {"dark, scale 10", 3000, 10, dark, 3, 0, 0},
        {"dark, scale 0.1", 10000, 0.1, dark, 3, 0, 0},
        {"25 dark frames, death 30, scale 1", 3000, 1, longDark, 30, 0, 0},
        {"25 dark frames, death 30, scale 10", 3000, 10, longDark, 30, 0, 0},
        // A camera's frames (spots integrated over the pixels, whole counts) on 20 photons a
        // pixel: under one count a photon the filtered frame's noise is well under half a
        // count, and the counts show it only in steps of one count. A particle ten times
        // dimmer fits at one or two counts; fits to the long dark run come from bumps of the
        // noise that rounding made into a step of one count.
        {"10x dimmer, scale 0.7, camera", 3000, 0.7, dim10, 3, 7, 8, 20, true},
        {"25 dark frames, death 30, scale 0.5, camera", 3000, 0.5, longDark, 30, 0, 0, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> found = FoundPerFrame(c.photons, c.K, c.after, c.death, c.background, c.camera);
        for (int f = 0; f < 6; ++f)
            ASSERT_EQ(found[size_t(f)], 8) << "frame " << f;
        for (size_t k = 0; k < c.after.size(); ++k) {
            const int f = 6 + int(k);
            if (c.after[k] == 1.0) {
                EXPECT_EQ(found[size_t(f)], 8) << "frame " << f << ": the particles are back";
                continue;
            }
            EXPECT_GE(found[size_t(f)], c.minFound) << "frame " << f;
            EXPECT_LE(found[size_t(f)], c.maxFound) << "frame " << f;
        }
    }
}

// The frame's noise around each particle of generated frames band-passed by the program
// (one frame with the particles, one where they are dark), read at count scale K, also
// from the whole counts alone (a frame the filter did not make), and from the same frames
// at scale 10, there in counts of scale K.
struct NoiseReadings {
    std::vector<double> atK, wholeCountsOnly, beforeRounding, atTen;
};
NoiseReadings ReadNoise(double background, double K)
{
    NoiseReadings r;
    for (double scale : {K, 10.0}) {
        synth::StackConfig c = QuietStack(128, 2, 8, 5);
        c.sigma = 1.6;
        c.amplitude = 3000 / (2 * M_PI * c.sigma * c.sigma);
        c.background = background;
        c.countScale = scale;
        c.minSeparation = 24;
        c.margin = 16;
        c.brightness = {1.0, 0.0};
        const synth::Stack s = synth::Generate(c);
        StepScene sc(128, 128);
        for (int f = 0; f < c.frames; ++f) {
            sc.LoadFrame(s, f);
            for (int i = 0; i < c.particles; ++i) {
                const synth::TruthRow& t = s.truth[size_t(i)];
                const int cx = int(std::floor(t.x - 0.5)) + 1, cy = int(std::floor(t.y - 0.5)) + 1;
                if (scale != K) {
                    r.atTen.push_back(tracking::LocalNoise(sc.ctx, cx, cy) * K / scale);
                    continue;
                }
                r.atK.push_back(tracking::LocalNoise(sc.ctx, cx, cy));
                double background;
                r.beforeRounding.push_back(tracking::NoiseBeforeRounding(sc.ctx, cx, cy, &background));
                const float* unrounded = sc.ctx.unrounded;
                sc.ctx.unrounded = nullptr;
                r.wholeCountsOnly.push_back(tracking::LocalNoise(sc.ctx, cx, cy));
                sc.ctx.unrounded = unrounded;
            }
        }
    }
    return r;
}

// Every fit's bar stands on this noise, so it must not read below what the frame shows.
// At count scale 1 and a background of 24 counts the filtered frame's noise is about a
// third of a count: where most samples of a window stand on one level and a tenth on the
// next, a clip of three spreads left that level out, and taking the rounding variance 1/12
// from what was left read 0. It reads a little lower than the same frames at scale 10 at
// most, never 0, and the same whether or not the frame before rounding is at hand. At a
// background of 100 (about 0.7 count) as at scale 10. At scale 0.1 (about 0.035 count)
// the whole counts show the noise only where it crosses a level, and the reading stays
// under the rounding spread. The frame before rounding reads the noise itself at scale 1:
// as the same frames at scale 10.
TEST(TrackingStep, TheFramesNoiseUnderOneCountReadsNoLowerThanAtTenTimesTheCounts)
{
    struct Case {
        double background, K;
        double minRatio, maxRatio; // of the reading to that at scale 10
        double maxReading;
    } cases[] = {
        {24, 1, 0.75, 1.8, 1},
        {100, 1, 0.95, 1.25, 2},
        {24, 0.1, 0, 1e9, 0.29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "background " << c.background << ", scale " << c.K);
        const NoiseReadings r = ReadNoise(c.background, c.K);
        ASSERT_EQ(r.atK.size(), 16u);
        ASSERT_EQ(r.atTen.size(), r.atK.size());
        for (size_t i = 0; i < r.atK.size(); ++i) {
            SCOPED_TRACE(testing::Message() << (i < 8 ? "particle " : "dark frame, particle ") << i % 8);
            EXPECT_GE(r.atK[i], c.minRatio * r.atTen[i]);
            EXPECT_LE(r.atK[i], c.maxRatio * r.atTen[i]);
            EXPECT_LE(r.atK[i], c.maxReading);
            EXPECT_EQ(r.wholeCountsOnly[i], r.atK[i]);
            if (c.K == 1) {
                EXPECT_GT(r.atK[i], 0.0);
            }
            if (c.K == 1) {
                EXPECT_GE(r.beforeRounding[i], 0.9 * r.atTen[i]);
                EXPECT_LE(r.beforeRounding[i], 1.1 * r.atTen[i]);
            } else {
                EXPECT_GT(r.beforeRounding[i], 0.0);
            }
        }
    }
}

// The noise of a window as its rule reads it, sample by sample: the clipped spread of
// the samples (whole counts: the clip at least one count from the mean); for whole counts
// the rounding variance 1/12 taken out, but not below what the samples show up to 1/12.
double PlainNoise(const std::vector<float>& frame, int w, int h, int cx, int cy)
{
    std::vector<double> v;
    bool whole = true;
    for (int y = std::max(cy - 16, 0); y <= std::min(cy + 16, h - 1); ++y)
        for (int x = std::max(cx - 16, 0); x <= std::min(cx + 16, w - 1); ++x) {
            const double a = frame[size_t(y) * w + x];
            if (std::isfinite(a)) {
                v.push_back(a);
                whole = whole && a == std::floor(a);
            }
        }
    if (!whole)
        return tracking::ClippedSpread(v, 0);
    const double shownSq = std::pow(tracking::ClippedSpread(v, 1), 2);
    return std::sqrt(std::max(shownSq - 1.0 / 12, std::min(shownSq, 1.0 / 12)));
}

// Whole counts are clipped level by level, with exact sums: the same noise as sample by
// sample, to the last bits, on band-passed frames of several count scales and
// backgrounds, whole counts below zero, windows spanning more levels than are counted
// one by one (up to 1e30), samples that are not finite numbers, flat windows and the
// frame's corners.
TEST(TrackingStep, TheNoiseOfWholeCountsIsTheirClippedSpreadLevelByLevel)
{
    const std::vector<std::function<void(std::vector<float>&)>> edits = {
        [](std::vector<float>&) {},
        [](std::vector<float>& f) {
            for (float& a : f)
                a -= 40;
        },
        [](std::vector<float>& f) { f[size_t(40) * 128 + 40] = 20000; },
        [](std::vector<float>& f) { f[size_t(100) * 128 + 20] = 1e30f; },
        [](std::vector<float>& f) {
            for (size_t i = 0; i < f.size(); i += 97)
                f[i] = i % 2 ? NAN : INFINITY;
        },
        [](std::vector<float>& f) { std::fill(f.begin(), f.end(), 3.f); },
        [](std::vector<float>& f) {
            for (float& a : f)
                a += 0.25f; // not whole: the samples as they are
        },
    };
    for (double K : {1.0, 10.0})
        for (double background : {24.0, 100.0}) {
            synth::StackConfig c = QuietStack(128, 1, 8, 5);
            c.background = background;
            c.countScale = K;
            const synth::Stack s = synth::Generate(c);
            StepScene sc(128, 128);
            for (size_t e = 0; e < edits.size(); ++e) {
                SCOPED_TRACE(testing::Message() << "scale " << K << ", background " << background << ", edit " << e);
                sc.LoadFrame(s, 0);
                sc.ctx.unrounded = nullptr; // the working frame alone
                edits[e](sc.working);
                std::vector<std::pair<int, int>> centres = {{0, 0}, {127, 127}, {3, 120}, {40, 40}};
                for (const synth::TruthRow& t : s.truth)
                    centres.push_back({int(t.x), int(t.y)});
                for (const auto& [cx, cy] : centres) {
                    const double plain = PlainNoise(sc.working, 128, 128, cx, cy);
                    const double noise = tracking::LocalNoise(sc.ctx, cx, cy);
                    EXPECT_NEAR(noise, plain, 1e-12 * plain) << cx << ", " << cy;
                }
            }
        }
    // Windows whose clip takes a level back once the outlying levels are left out (the
    // bounds widen): 1066 samples at 0, 20 at -2 and 3 at 1; 1078 at 0, 10 at 2, 1 at -1.
    const std::vector<std::vector<std::pair<float, int>>> windows = {{{0.f, 1066}, {-2.f, 20}, {1.f, 3}},
                                                                     {{0.f, 1078}, {2.f, 10}, {-1.f, 1}}};
    for (const auto& levels : windows) {
        std::vector<float> frame;
        for (const auto& [value, n] : levels)
            frame.insert(frame.end(), size_t(n), value);
        ASSERT_EQ(frame.size(), 33u * 33u);
        tracking::TrackingContext ctx;
        ctx.width = ctx.height = 33;
        ctx.working = frame.data();
        const double plain = PlainNoise(frame, 33, 33, 16, 16);
        EXPECT_GT(plain, 0.0);
        EXPECT_NEAR(tracking::LocalNoise(ctx, 16, 16), plain, 1e-12 * plain) << levels[1].first;
    }
}

// Without any fitted frame (only detected so far) there is nothing to compare with: only
// the bar every fit meets against the frame's noise holds, and on a frame without noise
// nothing is refused, however faint the fit.
TEST(TrackingStep, AFaintFitOfATrajectoryWithoutFitsIsKept)
{
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large window" : "small window");
        StepScene sc(48, 48);
        g_fakeThreshold = 10;
        sc.Newborn(0, 0, 20, 20);
        tracking::TrackRecord& r = sc.store->ParticleList[0];
        for (int f = 1; f < 3; ++f)
            r.points[f] = r.points[0];
        r.lastFrame = 2;
        std::fill(sc.working.begin(), sc.working.end(), 0.f);
        const int dx = large ? 4 : 1; // 4 px: only in the large window
        sc.working[size_t(20) * 48 + 20 + dx] = 30;
        sc.Step(0, 3);
        EXPECT_EQ(r.points[3].present, large ? 2 : 1);
        EXPECT_FLOAT_EQ(r.points[3].x, 19.5f + dx);
        g_fakeThreshold = 50;
    }
}

TEST(TrackingStep, DeathTrimsATailOfSecondFitFindsAndNeverGoesBeforeTheFirstFrame)
{
    StepScene sc(48, 48);
    tracking::TrackRecord& r = sc.store->ParticleList[0];
    sc.Newborn(0, 0, 20, 20);
    for (int f = 0; f <= 12; ++f)
        r.points[f].present = 1;
    r.points[8].present = 2; // found by the large window only
    r.firstFrame = 0;
    r.lastFrame = 11;
    tracking::ApplyDeath(r, 12, 3, 2);
    EXPECT_EQ(r.lastFrame, 7); // 8, then back while the last two are not both first-fit finds
    EXPECT_EQ(r.points[7].dead, 1);

    // A trajectory born at 10 and missed at 11, 12, 13: 13 - 3 - 1 = 9 lies before its
    // first frame; it ends at its first frame.
    tracking::TrackRecord& q = sc.store->ParticleList[1];
    q.firstFrame = 10;
    q.lastFrame = 12;
    q.points[10].present = 1;
    q.points[11].present = q.points[12].present = q.points[13].present = 0;
    tracking::ApplyDeath(q, 13, 3, 2);
    EXPECT_EQ(q.lastFrame, 10);
    EXPECT_GE(q.lastFrame, q.firstFrame);
}

// A stored position that no fit or detection gave (not a number, infinite, far outside,
// as a damaged file could hold) leaves an empty fit window: the point is lost and held,
// and neither the window nor the intensity measure reads or computes outside the frame.
TEST(TrackingStep, PositionsFarOutsideTheFrameAreLostSafely)
{
    for (float bad : {std::nanf(""), INFINITY, -INFINITY, 1e30f, -3e9f}) {
        StepScene sc(48, 48);
        sc.SpotAt(20, 20);
        sc.Newborn(0, 0, 20, 20);
        tracking::TrackRecord& r = sc.store->ParticleList[0];
        r.lastFrame = 1;
        r.points[1] = r.points[0];
        r.points[1].x = bad;
        r.points[1].present = 1;
        sc.Step(0, 2);
        EXPECT_EQ(r.points[2].present, 0) << bad;
        EXPECT_EQ(r.missed, 1) << bad;
        EXPECT_EQ(r.lastFrame, 2) << bad;
    }
}

TEST(TrackingStep, NewbornWhoseFirstFitFailsIsRemovedAfterTheFrame)
{
    StepScene sc(48, 48);
    sc.SpotAt(20, 20);
    sc.Newborn(0, 0, 20, 20);
    sc.Newborn(1, 0, 40, 6); // nothing there
    sc.Step(0, 0);
    sc.Step(1, 0);
    EXPECT_EQ(sc.store->ParticleList[1].points[0].present, 0);
    EXPECT_EQ(sc.store->CandidateList[1].points[0].present, 1);
    tracking::RemoveTrajectories(sc.ctx, -2, 41);
    EXPECT_EQ(sc.store->nParticleCount, 1);
}

TEST(TrackingStep, ConfidenceGateRefusesFarSecondFitsOfLongTrajectoriesOnly)
{
    for (int history : {5, 8}) {
        StepScene sc(64, 64);
        tracking::TrackRecord& r = sc.store->ParticleList[0];
        sc.Newborn(0, 0, 30, 30);
        for (int f = 1; f < history; ++f) {
            r.points[f] = r.points[0];
            r.points[f].x = 29.5f + 0.1f * f; // tiny steps: mean step about 0.1 px
        }
        r.lastFrame = history - 1;
        // The spot jumps 4 px from the window centre (the pixel that holds the last
        // position), only in the large window: confidence about 0.4.
        sc.SpotAt(int(std::floor(r.points[history - 1].x)) + 1 + 4, 30);
        sc.Step(0, history);
        const bool gated = history - 1 > 6; // span before this frame
        EXPECT_EQ(r.points[history].present, gated ? 0 : 2) << history;
    }
}

// The confidence gate on its boundaries. History: steps of exactly s px (alternating
// along x), so the mean step is s; the spot then sits 4 px from the window centre, only
// in the large window. Confidence = (exp(-0.2 x 4 / s) + exp(-2 x 4 / 5) + 1) / 3:
// 0.468 for s = 0.5 (refused), 0.523 for s = 0.8 (kept); the gate needs a span of
// more than 6 frames.
TEST(TrackingStep, ConfidenceGateBoundaries)
{
    struct Case {
        double step;
        int span;     // last frame - first frame before the gated frame
        int present;
    } cases[] = {
        {0.5, 7, 0}, // 0.468 < 0.5
        {0.8, 7, 2}, // 0.523 >= 0.5
        {0.5, 6, 2}, // a span of 6 is never gated
        {0.3, 6, 2},
        {0.3, 7, 0}, // 0.404
    };
    for (const Case& c : cases) {
        StepScene sc(64, 64);
        sc.Newborn(0, 0, 30, 30);
        tracking::TrackRecord& r = sc.store->ParticleList[0];
        for (int f = 0; f <= c.span; ++f) {
            r.points[f] = r.points[0];
            r.points[f].x = float(29.1 + (f % 2) * c.step);
        }
        r.lastFrame = c.span;
        sc.SpotAt(34, 30); // the window centre is (30, 30), the pixel that holds (29.1 .. 29.9, 29.5)
        sc.Step(0, c.span + 1);
        EXPECT_EQ(r.points[c.span + 1].present, c.present) << "step " << c.step << " span " << c.span;
    }
}

TEST(TrackingStep, ImmobilizedAndStaticKeepThePosition)
{
    StepScene sc(48, 48);
    sc.params.m_bImmobilized = 1;
    sc.SpotAt(20, 20);
    sc.Newborn(0, 0, 20, 20);
    sc.Step(0, 0);
    sc.SpotAt(22, 21);
    g_fakeCalls = 0;
    sc.Step(0, 1);
    const tracking::TrackRecord& r = sc.store->ParticleList[0];
    EXPECT_EQ(g_fakeCalls.load(), 0);
    EXPECT_EQ(r.points[1].present, 1);
    EXPECT_FLOAT_EQ(r.points[1].x, 19.5f);
    EXPECT_EQ(r.lastFrame, 1);

    sc.params.m_bImmobilized = 0;
    sc.set.staticMode = true;
    sc.Step(0, 2);
    EXPECT_EQ(r.points[2].present, 0);
    EXPECT_FLOAT_EQ(r.points[2].x, 19.5f);
}

// Two trajectories of a hand-built store, both covering frames first..f.
void Pair(tracking::TrackStore& s, int first, int f, float xi0, float xi, float xj0, float xj)
{
    for (int k = 0; k < 2; ++k) {
        tracking::TrackRecord& r = s.ParticleList[k];
        r.firstFrame = first;
        r.lastFrame = f;
        r.dead = 0;
        r.missed = 0;
        for (int g = first; g <= f; ++g) {
            r.points[g].present = 1;
            r.points[g].y = 10.f;
            r.points[g].x = k == 0 ? xi0 : xj0;
        }
        r.points[f].x = k == 0 ? xi : xj;
        r.points[f].ix = int(r.points[f].x);
    }
    s.nParticleCount = s.nCandidateCount = 2;
}

TEST(TrackingStep, FirstCollisionRule)
{
    struct Case {
        int first;          // first frame of both trajectories
        int current;        // document's current frame while the rule runs
        float xi0, xi, xj0, xj;
        int count;          // records left
        float keptX;        // x at frame 5 of record 0 afterwards
        int heldMissed[2];  // missed counts afterwards
        int present[2];     // present at frame 5 afterwards: a held point was not found
    } cases[] = {
        // Established pair, j moved farther: j is held at its previous place.
        {0, 5, 20.f, 20.5f, 24.f, 21.f, 2, 20.5f, {0, 1}, {1, 0}},
        // i moved farther: i is held, the scan of the frame ends.
        {0, 5, 17.f, 21.f, 21.5f, 21.5f, 2, 17.f, {1, 0}, {0, 1}},
        // Both born at the current frame (frame processed again): the earlier one goes.
        {5, 5, 20.f, 20.f, 21.f, 21.f, 1, 21.f, {0, 0}, {1, 1}},
        // Too far apart (half a particle size is 2.19 px): nothing happens.
        {0, 5, 20.f, 20.f, 23.f, 23.f, 2, 20.f, {0, 0}, {1, 1}},
        // During playback the current frame is f - 1: a newborn of f takes no part.
        {5, 4, 20.f, 20.f, 21.f, 21.f, 2, 20.f, {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        StepScene sc(48, 48);
        Pair(*sc.store, c.first, 5, c.xi0, c.xi, c.xj0, c.xj);
        tracking::ApplyFirstCollisionRule(sc.ctx, sc.sizes, 5, c.current);
        ASSERT_EQ(sc.store->nParticleCount, c.count) << c.xi;
        EXPECT_EQ(sc.store->ParticleList[0].points[5].x, c.keptX) << c.xi;
        if (c.count == 2) {
            EXPECT_EQ(sc.store->ParticleList[0].missed, c.heldMissed[0]) << c.xi;
            EXPECT_EQ(sc.store->ParticleList[1].missed, c.heldMissed[1]) << c.xi;
            for (int k = 0; k < 2; ++k) {
                const tracking::TrackPoint& pt = sc.store->ParticleList[k].points[5];
                EXPECT_EQ(pt.present, c.present[k]) << c.xi << " record " << k;
                if (!c.present[k]) {
                    EXPECT_EQ(pt.chi2, tracking::kNoFitChi2) << c.xi << " record " << k;
                }
            }
        }
    }
}

// A held loser at its third miss dies: its last frame goes back to f - 3 - 1 and then
// past the points that were not found, three in a row being needed at the end.
TEST(TrackingStep, FirstCollisionRuleKillsALoserAtTheDeathCount)
{
    StepScene sc(48, 48);
    Pair(*sc.store, 0, 9, 20.f, 20.5f, 24.f, 21.f); // j moved farther: j is held
    tracking::TrackRecord& j = sc.store->ParticleList[1];
    j.missed = 2;
    j.points[4].present = 0;
    tracking::ApplyFirstCollisionRule(sc.ctx, sc.sizes, 9, 9);
    EXPECT_EQ(j.dead, 1);
    EXPECT_EQ(j.missed, 3);
    EXPECT_EQ(j.points[9].missed, 3);
    EXPECT_EQ(j.points[9].x, 24.f); // held at frame 8's place
    EXPECT_EQ(j.lastFrame, 3);      // 5, then past the miss at 4: frames 1..3 all found
    EXPECT_EQ(j.points[4].dead, 1);
    EXPECT_EQ(sc.store->ParticleList[0].dead, 0);
    EXPECT_EQ(sc.store->ParticleList[0].lastFrame, 9);
}

TEST(TrackingStep, FirstCollisionRuleRemovesANewbornNextToAnEstablishedTrajectory)
{
    StepScene sc(48, 48);
    Pair(*sc.store, 0, 5, 20.f, 20.f, 21.f, 21.f);
    sc.store->ParticleList[0].firstFrame = 5; // record 0 is the newborn
    tracking::ApplyFirstCollisionRule(sc.ctx, sc.sizes, 5, 5);
    ASSERT_EQ(sc.store->nParticleCount, 1);
    EXPECT_EQ(sc.store->ParticleList[0].firstFrame, 0);
}

TEST(TrackingStep, SecondCollisionRuleHoldsTheFasterOneAndKillsAfterTooManyMisses)
{
    StepScene sc(48, 48);
    Pair(*sc.store, 0, 5, 20.f, 21.f, 26.f, 24.f); // distance 3 <= e0 = 4; j moved 2
    tracking::ApplySecondCollisionRule(sc.ctx, sc.sizes, 5);
    const tracking::TrackRecord& j = sc.store->ParticleList[1];
    EXPECT_EQ(j.points[5].x, 26.f);
    EXPECT_EQ(j.points[5].present, 0);
    EXPECT_EQ(j.missed, 1);
    EXPECT_EQ(j.dead, 0);
    EXPECT_EQ(sc.store->ParticleList[0].missed, 0);

    // A record already at the death count dies once the count is exceeded.
    StepScene dying(48, 48);
    Pair(*dying.store, 0, 9, 20.f, 21.f, 26.f, 24.f);
    dying.store->ParticleList[1].missed = 3;
    tracking::ApplySecondCollisionRule(dying.ctx, dying.sizes, 9);
    const tracking::TrackRecord& d = dying.store->ParticleList[1];
    EXPECT_EQ(d.dead, 1);
    EXPECT_EQ(d.lastFrame, 5); // 9 - 3 - 1, and its last three points are found
    EXPECT_GE(d.lastFrame, d.firstFrame);
}

} // namespace

namespace {

TEST(TrackingStep, RefitLostParticleLooksBackThreeFrames)
{
    StepScene sc(64, 64);
    tracking::TrackRecord& r = sc.store->ParticleList[0];
    sc.Newborn(0, 0, 30, 30);
    r.lastFrame = 10;
    for (int f = 0; f <= 10; ++f) {
        r.points[f].x = 29.5f;
        r.points[f].y = 29.5f;
    }
    r.points[8].x = 12.5f; // two frames back, far from frame 10
    sc.SpotAt(13, 30);
    EXPECT_EQ(tracking::RefitLostParticle(sc.ctx, sc.set, sc.buf, 10, 2, 4, 0, 10), 8);
    sc.SpotAt(50, 50); // nothing to fit near any earlier point
    EXPECT_EQ(tracking::RefitLostParticle(sc.ctx, sc.set, sc.buf, 10, 2, 4, 0, 10), -1);
}

} // namespace

namespace {

// The running sum of a trajectory's steps gives MeanStep's value to the last bit, frame
// after frame, and starts again when the record no longer fits what it kept: a last
// frame cut back, another first frame, a frame processed again, a point rewritten.
TEST(TrackingStep, RunningStepSumsGiveMeanStepExactly)
{
    auto store = std::make_unique<tracking::TrackStore>();
    tracking::TrackRecord& r = store->ParticleList[0];
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int k = 0; k < 300; ++k) {
        r.points[k].x = 50.f + float(next() % 1000) * 0.0137f;
        r.points[k].y = 40.f + float(next() % 1000) * 0.0071f;
        r.points[k].present = next() % 7 ? 1 : 0;
    }
    r.firstFrame = 3;
    tracking::StepSum kept;
    tracking::TrajectoryFitWork work;
    // Frame after frame, as the loop plays: the record reaches f - 1 when frame f is fitted.
    for (int f = 4; f < 200; ++f) {
        r.lastFrame = f - 1;
        const double expected = tracking::MeanStep(r);
        EXPECT_EQ(tracking::MeanStepFrom(r, f, &kept), expected) << f;
        EXPECT_EQ(kept.through, f >= 5 ? f - 1 : -1) << f;
    }
    struct Edit {
        const char* what;
        std::function<void()> apply;
        int f;
    } edits[] = {
        {"last frame cut back", [&] { r.lastFrame = 120; }, 121},
        {"frame processed again: the record reaches past f", [&] { r.lastFrame = 250; }, 130},
        {"another first frame", [&] { r.firstFrame = 1; r.lastFrame = 180; }, 181},
        {"nothing changed", [] {}, 181},
    };
    for (const Edit& e : edits) {
        e.apply();
        EXPECT_EQ(tracking::MeanStepFrom(r, e.f, &kept), tracking::MeanStep(r)) << e.what;
        EXPECT_LE(kept.through, e.f - 1) << e.what;
    }
    // A point before the kept frame rewritten: the loop forgets the sums that reach it.
    work.steps.assign(1, kept);
    r.points[150].x += 3.f;
    work.ForgetStepsFrom(150);
    EXPECT_EQ(tracking::MeanStepFrom(r, 181, &work.steps[0]), tracking::MeanStep(r));
    r.points[170].present = 0;
    work.ForgetSteps();
    work.steps.resize(1);
    EXPECT_EQ(tracking::MeanStepFrom(r, 181, &work.steps[0]), tracking::MeanStep(r));
    EXPECT_EQ(tracking::MeanStepFrom(r, 181, nullptr), tracking::MeanStep(r));
}

} // namespace
