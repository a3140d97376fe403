// Particles that dim for good, each at a frame of its own (as bleaching steps come) or all at
// one frame, tracked beside the same particles at their dimmed brightness from the first
// frame; and particles that go dark; on a camera's frames at count scales 0.1 to 10, held in
// whole counts and as floats.
#include "tests/tracking/StillParticles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A camera: spots of width sigma integrated over the pixels, on `background` photons a
// pixel, `offset` added to its counts.
struct Camera {
    double sigma, background, offset;
};
constexpr Camera kTight{1.3, 10, 100}, kWide{1.6, 20, 0};
constexpr int kFrames = 30, kParticles = 8;

// Drop frames drawn per particle between frames 5 and 20.
std::vector<int> DrawnDropFrames(uint32_t seed)
{
    std::mt19937 g(seed);
    std::vector<int> drops;
    for (int i = 0; i < kParticles; ++i)
        drops.push_back(5 + int(g() % 16));
    return drops;
}

// A frame of 64 x 64 on 20 counts: a bright spot at (14, 14) and one of `amplitude` and width
// `sigma` at (40.3, 40.6), filtered.
void SpotBesideABrightOne(StepScene& sc, double amplitude, double sigma)
{
    sc.Fill(20.f);
    sc.AddSpot(14, 14, 400, 1.6);
    sc.AddSpot(40.3, 40.6, amplitude, sigma);
    sc.Filter();
}

// Trajectory 0: a particle found at (40, 40) in frames 0 .. 5 with fits of 10 counts.
tracking::TrackRecord& FoundInFramesToFive(StepScene& sc)
{
    sc.Newborn(0, 0, 40, 40);
    tracking::TrackRecord& r = sc.store->ParticleList[0];
    r.points[0].chi2 = 1;
    r.points[0].fit[1] = 10;
    for (int f = 1; f <= 5; ++f)
        r.points[f] = r.points[0];
    r.lastFrame = 5;
    return r;
}

StillParticles CameraParticles(const Camera& cam, double K, double photons, bool wholeCounts)
{
    StillParticles p;
    p.photons = photons;
    p.K = K;
    p.brightness.assign(kFrames, 1.0);
    p.camera = true;
    p.wholeCounts = wholeCounts;
    p.sigma = cam.sigma;
    p.background = cam.background;
    p.offset = cam.offset;
    p.seed = 2;
    return p;
}

// The filter lifts each frame by its most negative value, which the rings of the particles
// still bright set, and holds it in whole counts, so where the background lies between two
// counts changes from frame to frame: under one count a photon a particle ten times dimmer
// stands only a count or two high, and with the background a little above a count its fits
// read a background of nearly a count (the window's minimum a whole count under it) or are
// squeezed onto one step of a count. Neither the lift nor those steps may decide whether
// the particle is kept: from its drop on it is found within 0.05 of the same particle
// tracked at its new brightness from the first frame, whether the particles drop at frames
// of their own or all at one, on whole counts and on floats holding multiples of the scale.
TEST(TrackingStep, ParticlesDimmedForGoodAreKeptAsAtTheirNewBrightnessFromTheFirstFrame)
{
    struct Case {
        const char* name;
        Camera camera;
        double K, photons;
        bool wholeCounts;
        bool oneFrame; // all drop at frame 12
    } cases[] = {
        {"scale 0.3, whole counts", kTight, 0.3, 3000, true, false},
        {"scale 0.3, floats", kTight, 0.3, 3000, false, false},
        {"scale 0.4, wide spots on 20 photons, whole counts", kWide, 0.4, 3000, true, false},
        {"scale 0.4, wide spots on 20 photons, floats", kWide, 0.4, 3000, false, false},
        {"scale 0.1, 10000 photons, whole counts", kTight, 0.1, 10000, true, false},
        {"scale 0.1, 10000 photons, floats", kTight, 0.1, 10000, false, false},
        {"scale 0.5, whole counts", kTight, 0.5, 3000, true, false},
        {"scale 0.5, wide spots on 20 photons, floats", kWide, 0.5, 3000, false, false},
        {"scale 0.7, whole counts", kTight, 0.7, 3000, true, false},
        {"scale 0.7, floats", kTight, 0.7, 3000, false, false},
        {"scale 1, whole counts", kTight, 1, 3000, true, false},
        {"scale 10, whole counts", kTight, 10, 3000, true, false},
        {"scale 10, floats", kTight, 10, 3000, false, false},
        {"scale 0.3, all at one frame, whole counts", kTight, 0.3, 3000, true, true},
        {"scale 0.4, all at one frame, wide spots on 20 photons, floats", kWide, 0.4, 3000, false, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        StillParticles p = CameraParticles(cs.camera, cs.K, cs.photons, cs.wholeCounts);
        const std::vector<int> drops = cs.oneFrame ? std::vector<int>(kParticles, 12) : DrawnDropFrames(7);
        p.dropFrame = drops;
        p.dropFactor = 0.1;
        StillParticles fromFirst = p;
        fromFirst.dropFrame.assign(kParticles, 0);
        const std::vector<std::vector<bool>> dropped = TrackStill(p), dim = TrackStill(fromFirst);
        int frames = 0, foundDropped = 0, foundDim = 0;
        for (int f = 0; f < kFrames; ++f)
            for (int i = 0; i < kParticles; ++i)
                if (f >= drops[size_t(i)]) {
                    ++frames;
                    foundDropped += dropped[size_t(f)][size_t(i)];
                    foundDim += dim[size_t(f)][size_t(i)];
                }
        EXPECT_GE(foundDropped, foundDim - 0.05 * frames)
            << "of " << frames << " frames from the drops on; at the new brightness from the first frame "
            << foundDim;
    }
}

// A fit refused on whole counts is made again on the frame before rounding only for a spot
// that the counts show. On a frame without noise, lifted by a bright particle's rings (the
// background about a fifth of a count above a whole count), a bump of under a count where a
// bright particle was leaves the counts flat: its fit before rounding would clear every bar
// that stands on the noise (there is none), but it is not the particle's. A dimmed particle
// of two counts is.
TEST(TrackingStep, ABumpTheWholeCountsDoNotShowIsNotTakenFromTheFrameBeforeRounding)
{
    struct Case {
        double amplitude, sigma; // of the spot added to the raw frame
        bool shown;              // the counts show it
    } cases[] = {
        {4, 1.6, false}, {5, 1.6, false}, {5, 1.0, false}, {8, 1.0, false}, {14, 1.6, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "spot of " << cs.amplitude << ", sigma " << cs.sigma);
        StepScene sc(64, 64);
        sc.set.fit = &tracking::FitModel;
        SpotBesideABrightOne(sc, cs.amplitude, cs.sigma);
        // Before rounding the spot stands out of the flat background; the counts show it as a
        // spot of a count or more, or not at all.
        const float* before = sc.ctx.unrounded;
        ASSERT_NE(before, nullptr);
        const size_t background = size_t(30) * 64 + 30, peak = size_t(41) * 64 + 40;
        EXPECT_GT(before[peak] - before[background], 0.25f);
        float highest = 0;
        for (int y = 36; y <= 45; ++y)
            for (int x = 36; x <= 45; ++x)
                highest = std::max(highest, sc.working[size_t(y) * 64 + x] - sc.working[background]);
        ASSERT_EQ(highest >= 1, cs.shown) << highest;
        tracking::TrackRecord& r = FoundInFramesToFive(sc);
        sc.Step(0, 6);
        EXPECT_EQ(r.lastFrame == 6 && r.points[6].present != 0, cs.shown);
    }
}

// A fitter that runs away on windows of whole counts, as the real one does on a few of them
// (widths of thousands of pixels and the centre far outside, or zeros), and fits every other
// window for real.
enum class RunAway { Zeros, Wide };
RunAway g_runAway = RunAway::Zeros;
int RunsAwayOnWholeCounts(int code, int n, double* params, const double* values, const double* x, char* text,
                          int window, double* chi2, double a, double b, int width, int height, const int* flags)
{
    bool whole = true;
    for (int k = 0; k < n; ++k)
        whole = whole && values[k] == std::floor(values[k]);
    if (!whole)
        return tracking::FitModel(code, n, params, values, x, text, window, chi2, a, b, width, height, flags);
    std::fill(params, params + 20, 0.0);
    if (g_runAway == RunAway::Zeros)
        return 0;
    params[1] = 3;
    params[2] = params[4] = -40;
    params[3] = params[5] = 5000;
    *chi2 = 1;
    return 1;
}

// A fit on whole counts that runs away says nothing of where the spot is: where the counts
// show one, the window is fitted again on the frame before rounding all the same; where they
// show none (a bump of under a count), it is not.
TEST(TrackingStep, AFitThatRunsAwayOnTheWholeCountsDoesNotKeepTheFrameBeforeRoundingUnfitted)
{
    struct Case {
        RunAway runAway;
        double amplitude; // of the spot added to the raw frame
        bool shown;       // the counts show it
    } cases[] = {
        {RunAway::Zeros, 14, true},
        {RunAway::Wide, 14, true},
        {RunAway::Zeros, 5, false},
        {RunAway::Wide, 5, false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << (cs.runAway == RunAway::Zeros ? "zeros" : "wide") << ", spot of "
                                        << cs.amplitude);
        g_runAway = cs.runAway;
        StepScene sc(64, 64);
        sc.set.fit = &RunsAwayOnWholeCounts;
        SpotBesideABrightOne(sc, cs.amplitude, 1.6);
        ASSERT_NE(sc.ctx.unrounded, nullptr);
        tracking::TrackRecord& r = FoundInFramesToFive(sc);
        sc.Step(0, 6);
        EXPECT_EQ(r.lastFrame == 6 && r.points[6].present != 0, cs.shown);
        if (cs.shown) {
            EXPECT_LT(std::hypot(r.points[6].x - 39.8, r.points[6].y - 40.1), 0.5);
        }
    }
}

// A fitter with a fit of its own for each kind of window: the small and the large window of
// whole counts, and any window of the frame before rounding (centre offsets from the window's
// middle sample in pixels, widths as a fraction of the particle size; width 0: a squeezed fit;
// amplitudes: of the fits before rounding and on whole counts).
struct ScriptedFit {
    double smallWidth, largeWidth, beforeDx;
    double beforeAmplitude = 10, wholeAmplitude = 10;
};
ScriptedFit g_script;
int g_particlePixels = 2;
int ScriptedFits(int, int n, double* params, const double* values, const double*, char*, int, double* chi2, double,
                 double, int, int, const int*)
{
    bool whole = true;
    for (int k = 0; k < n; ++k)
        whole = whole && values[k] == std::floor(values[k]);
    const int side = int(std::lround(std::sqrt(double(n))));
    const bool small = side == 7;
    std::fill(params, params + 20, 0.0);
    params[1] = whole ? g_script.wholeAmplitude : g_script.beforeAmplitude;
    params[2] = params[4] = (side - 1) / 2.0 + (whole ? 0.0 : g_script.beforeDx);
    const double width = whole ? (small ? g_script.smallWidth : g_script.largeWidth) : 0.5;
    params[3] = params[5] = (width > 0 ? width : 0.1) * g_particlePixels;
    *chi2 = 1;
    return 1;
}

// A fit before rounding takes the place only of a point that would be lost, or of the large
// window's fit on the counts where it agrees with it: where the counts refuse the small
// window's fit but the large window's fit on the counts is accepted, that fit gives the point,
// not a fit before rounding placed elsewhere (a squeezed spot of whole counts fitted again
// before rounding may lie a pixel off); the small window's fit before rounding within half a
// pixel of it gives the point as the small window's. Where both windows are refused on the
// counts, the fit before rounding is taken.
TEST(TrackingStep, AFitBeforeRoundingOnlyTakesThePlaceOfAPointThatWouldBeLost)
{
    struct Case {
        const char* name;
        ScriptedFit script;
        double dx; // of the point from the window's centre pixel
        int present;
    } cases[] = {
        {"small window squeezed, large accepted", {0, 0.5, 1.0}, 0.0, 2},
        {"small window squeezed, large accepted, small before rounding 0.57 px off", {0, 0.5, 0.4}, 0.0, 2},
        {"small window squeezed, large accepted, small before rounding 0.42 px off", {0, 0.5, 0.3}, 0.3, 1},
        {"both squeezed", {0, 0, 1.0}, 1.0, 1},
        {"small accepted", {0.5, 0.5, 1.0}, 0.0, 1},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        g_script = cs.script;
        StepScene sc(64, 64);
        g_particlePixels = sc.sizes.particlePixels;
        ASSERT_EQ(sc.sizes.smallHalf, 3);
        sc.set.fit = &ScriptedFits;
        SpotBesideABrightOne(sc, 14, 1.6);
        ASSERT_NE(sc.ctx.unrounded, nullptr);
        tracking::TrackRecord& r = FoundInFramesToFive(sc);
        sc.Step(0, 6);
        ASSERT_EQ(r.lastFrame, 6);
        EXPECT_EQ(r.points[6].present, cs.present);
        EXPECT_NEAR(r.points[6].x, r.points[5].x + cs.dx, 1e-4);
    }
}

// A particle far dimmer than its recent fits is told from the noise by the amplitude of its fit
// before rounding against that frame's noise. The filter's row pass holds its sums in whole
// counts, which adds to that frame a spread of its own (about 0.07 of a count, whatever the
// count scale) that a particle's amplitude does not share: on a camera's noise of two counts
// it is a good part of what the frame spreads, and a particle standing as far above the
// noise without it as the bar asks was refused. Fits before rounding of amplitudes about the
// bar of a faint fit whose bump stands out (four times the noise), on a filtered frame of
// that noise with a dim spot where the particle is, both windows refused on the counts
// (squeezed).
// A camera's frame on `level` counts with a noise of `spread` counts, filtered; a spot of
// `amplitude` counts and width 1.6 at (40.3, 40.6) where the particle is.
void NoisyFrame(StepScene& sc, double amplitude, double spread = 2, float level = 20.f)
{
    std::mt19937 g(3);
    std::normal_distribution<double> noise(0.0, spread);
    sc.Fill(level);
    if (amplitude > 0)
        sc.AddSpot(40.3, 40.6, amplitude, 1.6);
    for (float& v : sc.raw)
        v = float(std::round(v + noise(g)));
    sc.Filter();
}

TEST(TrackingStep, ADimmedParticleStandsOnTheNoiseBeforeRoundingWithoutTheRowSumsTruncation)
{
    StepScene sc(64, 64);
    NoisyFrame(sc, 8);
    ASSERT_NE(sc.ctx.unrounded, nullptr);
    double background;
    const double spread = tracking::NoiseBeforeRounding(sc.ctx, 40, 40, &background); // the windows' centre
    const double truncation = sc.ctx.truncationSpread;
    ASSERT_GT(truncation, 0.3 * spread);
    ASSERT_LT(truncation, spread);
    const double free = std::sqrt(spread * spread - truncation * truncation);
    constexpr double kBar = 4; // times the noise, for a fit far fainter than the particle
    struct Case {
        double amplitude;
        bool found;
    } cases[] = {
        {0.95 * kBar * free, false},
        {kBar * (free + spread) / 2, true},
        {1.05 * kBar * spread, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "amplitude " << cs.amplitude << " on a noise of " << free
                                        << " (" << spread << " with the truncation)");
        g_script = {0, 0, 0, cs.amplitude};
        g_particlePixels = sc.sizes.particlePixels;
        sc.set.fit = &ScriptedFits;
        sc.store->nParticleCount = 0;
        tracking::TrackRecord& r = FoundInFramesToFive(sc);
        sc.Step(0, 6);
        EXPECT_EQ(r.lastFrame == 6 && r.points[6].present != 0, cs.found);
    }
}

// The frame before rounding where the particle is (the windows' centre, (40, 40)): its noise,
// that noise without the spread the row sums' truncation adds (taken out only down to that
// spread's own size, as the bars take it), its level, and the 3 x 3 mean around the particle
// above that level, in spreads of the noise.
struct BeforeRounding {
    double spread, free, background, bump;
};
BeforeRounding ReadBeforeRounding(const StepScene& sc)
{
    BeforeRounding b;
    b.spread = tracking::NoiseBeforeRounding(sc.ctx, 40, 40, &b.background);
    const double truncation = sc.ctx.truncationSpread;
    const double b2 = b.spread * b.spread, t2 = truncation * truncation;
    b.free = std::sqrt(std::max(b2 - t2, std::min(b2, t2)));
    double mean = 0;
    for (int y = 39; y <= 41; ++y)
        for (int x = 39; x <= 41; ++x)
            mean += sc.ctx.unrounded[size_t(y) * 64 + x] / 9.0;
    b.bump = (mean - b.background) / b.spread;
    return b;
}

// Steps the trajectory found in frames 0 to 5 on sc into frame 6 with the fits of `script`,
// its particle's recent amplitude `reference` (0: as found); whether frame 6 is found.
bool FoundWithScript(StepScene& sc, const ScriptedFit& script, double reference)
{
    g_particlePixels = sc.sizes.particlePixels;
    sc.set.fit = &ScriptedFits;
    tracking::TrackRecord& r = FoundInFramesToFive(sc);
    g_script = script;
    if (reference > 0)
        for (int f = 0; f <= 5; ++f)
            r.points[f].fit[1] = float(reference);
    sc.Step(0, 6);
    return r.lastFrame == 6 && r.points[6].present != 0;
}

// A fit to the noise stands about three times above it in amplitude, but the 3 x 3 mean of
// the frame before rounding around its centre (its bump) under two spreads nearly always; a
// particle's bump stands at about 0.85 of its amplitude. So a fit before rounding far fainter
// than its particle that stands four times above the noise counts as the particle where its
// bump stands three spreads out (and not under four times the noise); and where the noise
// before rounding reaches under a count, a fit on the counts taken for reaching a fraction of
// its particle's amplitude must show a bump of two spreads (a faint particle's dark frames
// fit at that fraction); where it reaches a count or more, the counts show the noise as it
// is and such a fit is taken as before. On a camera's frame with or without a dim spot where
// the particle is.
TEST(TrackingStep, AFaintFitCountsAsTheParticleWhereItsBumpStandsOutOfTheNoiseBeforeRounding)
{
    struct Case {
        const char* name;
        bool beforeRounding; // the fit made before rounding (the counts squeezed), or on the counts
        double overNoise;    // its amplitude, in spreads of the noise before rounding
        bool spot;
        bool found;
        double noise = 2; // of the raw frame, counts
    } cases[] = {
        {"before rounding, 5 spreads, a spot", true, 5, true, true},
        {"before rounding, 5 spreads, no spot", true, 5, false, false},
        {"before rounding, 3.5 spreads, a spot", true, 3.5, true, false},
        {"on the counts, 5 spreads, a spot", false, 5, true, true},
        {"on the counts, 5 spreads, no spot", false, 5, false, false},
        {"on the counts, 5 spreads, no spot, the noise reaching a count", false, 5, false, true, 6.4},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        StepScene sc(64, 64);
        NoisyFrame(sc, cs.spot ? 8 : 0, cs.noise);
        ASSERT_NE(sc.ctx.unrounded, nullptr);
        const auto [spread, free, background, bump] = ReadBeforeRounding(sc);
        if (cs.spot)
            ASSERT_GE(bump, 3.5);
        else
            ASSERT_LT(bump, 1.5);
        ASSERT_EQ(2.5 * spread < 1, cs.noise < 3) << spread;
        ASSERT_LT(spread, 0.5);
        const double amplitude = cs.overNoise * free;
        // On the counts the fit stands above the noise they show, and far under the particle's
        // recent fits only where it is made before rounding.
        ASSERT_GT(amplitude, 2.5 * tracking::LocalNoise(sc.ctx, 40, 40));
        const bool found = cs.beforeRounding ? FoundWithScript(sc, {0, 0, 0, amplitude}, 0)
                                             : FoundWithScript(sc, {0.5, 0.5, 0, amplitude, amplitude}, 2 * amplitude);
        EXPECT_EQ(found, cs.found) << "bump " << bump;
    }
}

// Near a level, a fit on the counts far fainter than its particle that clears the amplitude
// bar must show its bump four spreads out: rounding makes the noise's bumps there into steps
// of a count. A fit made before rounding has no such steps, and one that clears the bar is
// held to no more than one under it (its bump three spreads out): a dimmed particle standing
// clear of the noise was refused where a fainter fit of the same bump was taken. On a camera
// frame whose background after the filter lies near a level, with a dim spot where the
// particle is whose bump stands between three and four spreads, or under three.
TEST(TrackingStep, AFitBeforeRoundingClearOfTheNoiseIsHeldToNoMoreBumpThanAFainterOne)
{
    struct Case {
        const char* name;
        bool beforeRounding;
        double overNoise; // amplitude, in spreads of the noise before rounding
        double spot;      // counts
        double bumpFrom, bumpTo;
        bool found;
    } cases[] = {
        {"before rounding, 7 spreads, bump over 3", true, 7, 6.5, 3.2, 3.8, true},
        {"before rounding, 5 spreads, bump over 3", true, 5, 6.5, 3.2, 3.8, true},
        {"before rounding, 7 spreads, bump under 3", true, 7, 6.0, 2.5, 3.0, false},
        {"on the counts, 7 spreads, bump over 3", false, 7, 6.5, 3.2, 3.8, false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        StepScene sc(64, 64);
        NoisyFrame(sc, cs.spot, 2, 20.2f);
        ASSERT_NE(sc.ctx.unrounded, nullptr);
        const auto [spread, free, background, bump] = ReadBeforeRounding(sc);
        const double above = background - std::floor(background);
        ASSERT_LE(std::min(above, 1 - above), 2.5 * spread) << "the background near a level";
        ASSERT_GE(bump, cs.bumpFrom);
        ASSERT_LT(bump, cs.bumpTo);
        const double amplitude = cs.overNoise * free;
        ASSERT_GT(amplitude, 2.5 * tracking::LocalNoise(sc.ctx, 40, 40));
        // Its particle far brighter than the fit; on the counts, its fits before rounding off
        // the windows.
        const bool found = cs.beforeRounding ? FoundWithScript(sc, {0, 0, 0, amplitude}, 10 * amplitude)
                                             : FoundWithScript(sc, {0.5, 0.5, 10, amplitude, amplitude}, 10 * amplitude);
        EXPECT_EQ(found, cs.found) << "bump " << bump;
    }
}

// Particles that go dark on the same cameras: no fit to the dark frames is kept, for two dark
// frames as for 25 (longer than the frames a trajectory looks back for its particle's
// brightness), whatever the lift and however the frame is held.
TEST(TrackingStep, FitsToTheDarkFramesOfACameraAreNotKeptAtAnyLift)
{
    struct Case {
        const char* name;
        Camera camera;
        double K;
        bool wholeCounts;
        int dark, death;
    } cases[] = {
        {"scale 0.3, whole counts", kTight, 0.3, true, 2, 3},
        {"scale 0.3, floats", kTight, 0.3, false, 2, 3},
        {"scale 0.4, wide spots on 20 photons, whole counts", kWide, 0.4, true, 2, 3},
        {"scale 0.5, floats", kTight, 0.5, false, 2, 3},
        {"25 dark frames, scale 0.3, whole counts", kTight, 0.3, true, 25, 30},
        {"25 dark frames, scale 0.4, wide spots on 20 photons, floats", kWide, 0.4, false, 25, 30},
        {"25 dark frames, scale 0.7, whole counts", kTight, 0.7, true, 25, 30},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        StillParticles p = CameraParticles(cs.camera, cs.K, 3000, cs.wholeCounts);
        p.brightness.assign(6, 1.0);
        p.brightness.insert(p.brightness.end(), size_t(cs.dark), 0.0);
        p.brightness.insert(p.brightness.end(), 3, 1.0);
        p.death = cs.death;
        const std::vector<std::vector<bool>> found = TrackStill(p);
        for (size_t f = 0; f < found.size(); ++f) {
            const int n = int(std::count(found[f].begin(), found[f].end(), true));
            if (p.brightness[f] == 0)
                EXPECT_EQ(n, 0) << "dark frame " << f;
            else
                EXPECT_EQ(n, kParticles) << "frame " << f;
        }
    }
}

} // namespace
