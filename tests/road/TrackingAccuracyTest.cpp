// The whole road on generated stacks with the real fitter: detect, fit the positions,
// play; once through the document's view and dialogs, once without a window. Links, identity, localisation against the truth (a particle centred on pixel c
// is reported at c - 0.5), blinking and death, collisions, determinism.
#include "tracking/Fitter.h"
#include "tests/road/RoadFixture.h"
#include "tests/tracking/TrackingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::string TempPath(const std::string& name) { return UniqueTempPath("accuracy_" + name); }

// Each ground truth is checked on both roads to the tracking session.
class TrackingAccuracy : public testing::TestWithParam<Road> {};

struct Tracked {
    TrackingRun session;
    Tracked(Road road, const synth::Stack& s, const std::string& name, float fraction = 0.2f) : session(road)
    {
        const std::string path = TempPath(name);
        EXPECT_TRUE(synth::WriteSpeFloat(path, s));
        std::string error;
        EXPECT_TRUE(session.Open(path, &error)) << error;
        session.Detect(fraction);
        session.FitPositions();
        session.PlayAll();
    }
    const tracking::TrackStore& store() { return session.Store(); }
};

const synth::TruthRow* Truth(const synth::Stack& s, int frame, int id)
{
    for (const synth::TruthRow& t : s.truth)
        if (t.frame == frame && t.id == id)
            return &t;
    return nullptr;
}

double Distance(const tracking::TrackPoint& p, const synth::TruthRow& t)
{
    return std::hypot(p.x - (t.x - 0.5), p.y - (t.y - 0.5));
}

// The truth particle (visible in that frame) nearest to point p of frame f, and how far it is.
struct Nearest {
    int id = -1;
    double distance = 1e9;
};
Nearest NearestTruth(const synth::Stack& s, const tracking::TrackPoint& p, int f)
{
    Nearest n;
    for (const synth::TruthRow& row : s.truth)
        if (row.frame == f && row.visible && Distance(p, row) < n.distance) {
            n.distance = Distance(p, row);
            n.id = row.id;
        }
    return n;
}

TEST_P(TrackingAccuracy, BrownianParticlesAreFollowedWithoutSwaps)
{
    // Well apart: neighbours closer than about 7 px disturb the 7 x 7 fit window.
    synth::StackConfig c = QuietStack(160, 100, 20, 11);
    c.diffusion = 0.05;
    c.pixelSize = 0.16;
    c.frameTime = 0.1;
    c.amplitude = 1000;
    c.minSeparation = 28;
    const synth::Stack s = synth::Generate(c);
    Tracked t(GetParam(), s, "brownian.spe");
    const tracking::TrackStore& st = t.store();
    ASSERT_EQ(st.nParticleCount, 20);

    // Each trajectory belongs to the truth particle nearest its first point.
    std::map<int, int> owner; // trajectory -> truth id
    for (int i = 0; i < st.nParticleCount; ++i) {
        const Nearest nearest = NearestTruth(s, st.ParticleList[i].points[0], 0);
        if (nearest.id >= 0)
            owner[i] = nearest.id;
        EXPECT_LT(nearest.distance, 1.0);
    }
    ASSERT_EQ(owner.size(), 20u);

    double sumSq = 0;
    int points = 0, swaps = 0;
    for (int i = 0; i < st.nParticleCount; ++i) {
        const tracking::TrackRecord& r = st.ParticleList[i];
        int correct = 0;
        for (int f = 1; f < 100; ++f) {
            if (f > r.lastFrame || !r.points[f].present)
                continue;
            const synth::TruthRow* mine = Truth(s, f, owner[i]);
            ASSERT_NE(mine, nullptr);
            const double d = Distance(r.points[f], *mine);
            for (const synth::TruthRow& row : s.truth)
                if (row.frame == f && row.id != owner[i] && Distance(r.points[f], row) < d)
                    ++swaps;
            if (d < 1.0) {
                ++correct;
                sumSq += d * d;
                ++points;
            }
        }
        EXPECT_GE(correct, 95) << "trajectory " << i << " links";
        EXPECT_EQ(r.lastFrame, 99) << "trajectory " << i;
    }
    EXPECT_EQ(swaps, 0);
    ASSERT_GT(points, 0);
    EXPECT_LT(std::sqrt(sumSq / points), 0.1) << "localisation RMSE in pixels";
}

// One still particle, switched off for `dark` frames from frame 10 (no noise, so the
// dark frames are flat).
synth::Stack Blinking(int dark)
{
    synth::StackConfig c = QuietStack(40, 20, 1, 5);
    c.diffusion = 0;
    c.noise = false;
    synth::Stack s = synth::Generate(c);
    for (int f = 10; f < 10 + dark; ++f)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.data[(size_t(f) * s.height + y) * s.width + x] = float(c.background);
    return s;
}

TEST_P(TrackingAccuracy, BlinkShorterThanDeathKeepsTheTrajectoryLongerEndsIt)
{
    struct Case {
        int dark;
        bool dead;
        int lastFrame;
    } cases[] = {
        {2, false, 19}, // two misses with "Death (frames)" 3: found again at frame 12
        {4, true, 8},   // third miss in frame 12: ends at 12 - 3 - 1
    };
    for (const Case& c : cases) {
        Tracked t(GetParam(), Blinking(c.dark), "blink.spe");
        const tracking::TrackStore& st = t.store();
        ASSERT_EQ(st.nParticleCount, 1) << c.dark;
        const tracking::TrackRecord& r = st.ParticleList[0];
        EXPECT_EQ(r.dead, c.dead ? 1 : 0) << c.dark;
        EXPECT_EQ(r.lastFrame, c.lastFrame) << c.dark;
        EXPECT_EQ(r.firstFrame, 0);
        if (!c.dead) {
            EXPECT_EQ(r.points[10].present, 0);
            EXPECT_EQ(r.points[11].missed, 2);
            EXPECT_EQ(r.points[12].present, 1);
        }
    }
}

TEST_P(TrackingAccuracy, ParticlesThatMeetFollowTheCollisionRules)
{
    // A still particle at x = 20 and one coming from x = 34 at one pixel per frame.
    synth::StackConfig c = QuietStack(48, 20, 0, 3);
    c.noise = false;
    synth::Stack s = synth::Generate(c);
    for (int f = 0; f < 20; ++f)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const double mx = 34.0 - f;
                const double a = std::exp(-((x - 20.0) * (x - 20.0) + (y - 24.0) * (y - 24.0)) / 4.5);
                const double b = std::exp(-((x - mx) * (x - mx) + (y - 24.0) * (y - 24.0)) / 4.5);
                s.data[(size_t(f) * 48 + y) * 48 + x] = float(100 + 1000 * (a + b));
            }
    Tracked t(GetParam(), s, "meet.spe");
    const tracking::TrackStore& st = t.store();
    ASSERT_EQ(st.nParticleCount, 2);
    const tracking::TrackRecord& still = st.ParticleList[0].points[0].x < 25 ? st.ParticleList[0] : st.ParticleList[1];
    const tracking::TrackRecord& mover = &still == &st.ParticleList[0] ? st.ParticleList[1] : st.ParticleList[0];
    // The still one keeps going; the mover (it moved farther) is held once it comes within
    // one particle size (4 px), and dies after more than "Death (frames)" such holds.
    EXPECT_EQ(still.dead, 0);
    EXPECT_EQ(still.lastFrame, 19);
    EXPECT_EQ(mover.dead, 1);
    EXPECT_LE(mover.lastFrame, 10); // at frame 10 it is 4 px from the still one
    for (int f = mover.firstFrame; f <= mover.lastFrame; ++f)
        EXPECT_GT(std::hypot(mover.points[f].x - still.points[f].x, mover.points[f].y - still.points[f].y), 4.0) << f;
}

// Fast diffusion (D 0.4 um2/s at 0.16 um/px and 0.1 s: about 1.8 px per axis and
// frame). The fit windows are centred on the pixel that holds the last position, so a
// particle that stepped 2 to 3 px toward +x is located as well as one that stepped
// toward -x (and likewise along y): the error along the step is the same either way
// (a fit 2 to 3 px off the centre of the small window lags a little behind the step,
// whichever way it goes), and the links hold.
TEST_P(TrackingAccuracy, FastParticlesAreLocatedAlikeWhicheverWayTheyStep)
{
    synth::StackConfig c; // 256 x 256, 100 frames, 20 particles
    c.seed = 2026;
    c.diffusion = 0.4;
    c.pixelSize = 0.16;
    c.frameTime = 0.1;
    const synth::Stack s = synth::Generate(c);
    Tracked t(GetParam(), s, "fast.spe");
    const tracking::TrackStore& st = t.store();
    ASSERT_GE(st.nParticleCount, 18);
    // Per axis and direction of the step: sums of the error along the step.
    double sum[2][2] = {};
    int n[2][2] = {};
    int linked = 0, truthPoints = 0;
    for (int i = 0; i < st.nParticleCount; ++i) {
        const tracking::TrackRecord& r = st.ParticleList[i];
        const Nearest nearest = NearestTruth(s, r.points[r.firstFrame], r.firstFrame);
        const int id = nearest.id;
        ASSERT_LT(nearest.distance, 1.0) << i;
        truthPoints += c.frames - 1 - r.firstFrame;
        for (int f = r.firstFrame + 1; f <= std::min(r.lastFrame, c.frames - 1); ++f) {
            const synth::TruthRow* now = Truth(s, f, id);
            const synth::TruthRow* before = Truth(s, f - 1, id);
            ASSERT_TRUE(now && before);
            const tracking::TrackPoint& p = r.points[f];
            if (!p.present || Distance(p, *now) > 1.5)
                continue;
            ++linked;
            const double step[2] = {now->x - before->x, now->y - before->y};
            const double error[2] = {p.x - (now->x - 0.5), p.y - (now->y - 0.5)};
            for (int axis = 0; axis < 2; ++axis) {
                const double a = std::fabs(step[axis]);
                if (a < 2 || a > 3)
                    continue;
                const int dir = step[axis] > 0;
                sum[axis][dir] += dir ? error[axis] : -error[axis];
                ++n[axis][dir];
            }
        }
    }
    for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis ? "y" : "x");
        ASSERT_GT(n[axis][0], 50);
        ASSERT_GT(n[axis][1], 50);
        const double minus = sum[axis][0] / n[axis][0], plus = sum[axis][1] / n[axis][1];
        EXPECT_NEAR(plus, minus, 0.1) << "mean error along +2..3 px steps against -2..3 px steps";
        EXPECT_LT(std::fabs(plus), 0.15);
        EXPECT_LT(std::fabs(minus), 0.15);
    }
    EXPECT_GE(linked, 0.8 * truthPoints) << "points found within 1.5 px of their particle";
}

TEST_P(TrackingAccuracy, TwoRunsGiveIdenticalStores)
{
    synth::StackConfig c = QuietStack(64, 30, 6, 21);
    c.blinkOff = 0.05;
    const synth::Stack s = synth::Generate(c);
    tracking::FitSetSeedOverride(-4242);
    Tracked a(GetParam(), s, "det_a.spe");
    Tracked b(GetParam(), s, "det_b.spe");
    tracking::FitSetSeedOverride(0);
    ASSERT_EQ(a.store().nParticleCount, b.store().nParticleCount);
    ASSERT_GT(a.store().nParticleCount, 0);
    const size_t n = size_t(a.store().nParticleCount);
    EXPECT_EQ(std::memcmp(a.store().ParticleList, b.store().ParticleList, n * sizeof(tracking::TrackRecord)), 0);
    EXPECT_EQ(std::memcmp(a.store().ParticleScores, b.store().ParticleScores, n * sizeof(tracking::TrackFrameScores)),
              0);
}

// The same particles stored as 16-bit SPE, FITS and TIFF stacks: each reader hands the
// loop the same samples, so the three runs give the same store, and every particle is
// followed to the last frame close to the truth.
TEST_P(TrackingAccuracy, SpeFitsAndTiffStacksAreTrackedAlike)
{
    synth::StackConfig c = QuietStack(512, 8, 8, 31); // FITS frames are 512 x 512
    c.margin = 40;
    c.minSeparation = 60;
    const synth::Stack s = synth::Generate(c);
    struct Format {
        const char* name;
        bool (*write)(const std::string&, const synth::Stack&);
    } formats[] = {{"spe", &synth::WriteSpe16}, {"fits", &synth::WriteFits}, {"tif", &synth::WriteTiff16}};
    std::vector<std::unique_ptr<TrackingRun>> runs;
    for (const Format& fmt : formats) {
        SCOPED_TRACE(fmt.name);
        const std::string path = TempPath(std::string("formats.") + fmt.name);
        ASSERT_TRUE(fmt.write(path, s));
        runs.emplace_back(new TrackingRun(GetParam()));
        TrackingRun& session = *runs.back();
        std::string error;
        ASSERT_TRUE(session.Open(path, &error)) << error;
        EXPECT_EQ(session.FrameCount(), 8);
        session.Detect(0.2f);
        session.FitPositions();
        session.PlayAll();
        const tracking::TrackStore& st = session.Store();
        ASSERT_EQ(st.nParticleCount, 8);
        double sumSq = 0;
        int points = 0;
        for (int i = 0; i < st.nParticleCount; ++i) {
            const tracking::TrackRecord& r = st.ParticleList[i];
            EXPECT_EQ(r.dead, 0) << i;
            EXPECT_EQ(r.lastFrame, 7) << i;
            const int id = NearestTruth(s, r.points[0], 0).id;
            for (int f = 1; f <= r.lastFrame; ++f) {
                const synth::TruthRow* t = Truth(s, f, id);
                ASSERT_NE(t, nullptr);
                const double d = Distance(r.points[f], *t);
                sumSq += d * d;
                ++points;
            }
        }
        ASSERT_GT(points, 0);
        EXPECT_LT(std::sqrt(sumSq / points), 0.1) << "localisation RMSE in pixels";
    }
    ASSERT_EQ(runs.size(), 3u);
    const tracking::TrackStore& spe = runs[0]->Store();
    for (size_t k = 1; k < runs.size(); ++k) {
        const tracking::TrackStore& other = runs[k]->Store();
        ASSERT_EQ(other.nParticleCount, spe.nParticleCount) << formats[k].name;
        const size_t n = size_t(spe.nParticleCount);
        EXPECT_EQ(std::memcmp(spe.ParticleList, other.ParticleList, n * sizeof(tracking::TrackRecord)), 0)
            << formats[k].name;
        EXPECT_EQ(std::memcmp(spe.ParticleScores, other.ParticleScores, n * sizeof(tracking::TrackFrameScores)), 0)
            << formats[k].name;
    }
}

} // namespace

namespace {

TEST_P(TrackingAccuracy, SearchNewParticlesPicksUpAParticleThatAppears)
{
    // A still particle throughout, a second one from frame 4 on, moving one pixel per
    // frame along x (no noise).
    synth::StackConfig c = QuietStack(48, 10, 0, 6);
    c.noise = false;
    synth::Stack s = synth::Generate(c);
    auto moverX = [](int f) { return 28.0 + f; };
    for (int f = 0; f < 10; ++f)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                double v = 100 + 1000 * std::exp(-((x - 14.0) * (x - 14.0) + (y - 20.0) * (y - 20.0)) / 4.5);
                if (f >= 4)
                    v += 1000 * std::exp(-((x - moverX(f)) * (x - moverX(f)) + (y - 30.0) * (y - 30.0)) / 4.5);
                s.data[(size_t(f) * 48 + y) * 48 + x] = float(v);
            }
    for (bool searchNew : {false, true}) {
        TrackingRun session(GetParam());
        const std::string path = TempPath("appear.spe");
        ASSERT_TRUE(synth::WriteSpeFloat(path, s));
        std::string error;
        ASSERT_TRUE(session.Open(path, &error)) << error;
        session.Detect(0.2f);
        session.FitPositions();
        ASSERT_EQ(session.Store().nParticleCount, 1);
        session.params().m_bSearchNew = searchNew;
        session.PlayAll();
        const tracking::TrackStore& st = session.Store();
        ASSERT_EQ(st.nParticleCount, searchNew ? 2 : 1);
        EXPECT_EQ(st.ParticleList[0].lastFrame, 9);
        if (searchNew) {
            // Found in frame 4's image: the record starts at frame 4 and every point,
            // the first included, sits on the particle of its own frame.
            const tracking::TrackRecord& b = st.ParticleList[1];
            EXPECT_EQ(b.firstFrame, 4);
            EXPECT_EQ(b.lastFrame, 9);
            for (int f = 4; f <= 9; ++f) {
                EXPECT_EQ(b.points[f].present, 1) << f;
                EXPECT_NEAR(b.points[f].x, moverX(f) - 0.5, 0.1) << f;
                EXPECT_NEAR(b.points[f].y, 29.5, 0.1) << f;
            }
        }
    }
}

} // namespace

namespace {

// Particles that go dark for single frames (5 % of the frames, each back the next
// frame): a dark frame counts as a miss, the trajectory goes on with its particle, and
// no frame where the particle is visible is missed.
TEST_P(TrackingAccuracy, OneFrameBlinksAreMissedAndTheTrajectoryGoesOn)
{
    for (double amplitude : {120.0, 300.0, 1000.0}) {
        SCOPED_TRACE(amplitude);
        synth::StackConfig c = QuietStack(160, 100, 16, 17);
        c.amplitude = amplitude;
        c.minSeparation = 28;
        c.blinkOff = 0.05;
        c.blinkOn = 1.0;
        const synth::Stack s = synth::Generate(c);
        Tracked t(GetParam(), s, "blink5.spe");
        const tracking::TrackStore& st = t.store();
        ASSERT_EQ(st.nParticleCount, 16);
        int dark = 0, darkFound = 0, lost = 0, offTrack = 0, visibleMissed = 0;
        for (int i = 0; i < st.nParticleCount; ++i) {
            const tracking::TrackRecord& r = st.ParticleList[i];
            const Nearest nearest = NearestTruth(s, r.points[r.firstFrame], r.firstFrame);
            const int id = nearest.id;
            ASSERT_LT(nearest.distance, 1.0) << i;
            if (r.lastFrame < 99 || r.dead)
                ++lost;
            for (int f = r.firstFrame + 1; f <= std::min(r.lastFrame, 99); ++f) {
                const synth::TruthRow* truth = Truth(s, f, id);
                ASSERT_NE(truth, nullptr);
                const tracking::TrackPoint& p = r.points[f];
                if (!truth->visible) {
                    ++dark;
                    darkFound += p.present != 0;
                } else if (!p.present) {
                    ++visibleMissed;
                } else if (Distance(p, *truth) > 1.0) {
                    ++offTrack;
                }
            }
        }
        EXPECT_GT(dark, 50);
        EXPECT_EQ(darkFound, 0) << "dark frames marked found";
        // At amplitude 120 one particle moves 3.2 px from its held position over a dark
        // frame and the next one; the large window finds it, but the confidence gate
        // refuses so far a jump (0.45 < 0.5) and the trajectory ends there.
        EXPECT_EQ(lost, amplitude < 200 ? 1 : 0) << "trajectories that did not reach the last frame";
        EXPECT_EQ(offTrack, 0) << "found points away from their particle";
        EXPECT_EQ(visibleMissed, 0) << "visible frames missed";
    }
}

} // namespace

namespace {

// Every particle turns dimmer at frame 25, from one frame to the next, and stays so;
// or is dim for three frames only; or bleaches slowly over the whole stack. A dimmer
// particle whose fit is that of a particle stays found, and the trajectories go on with
// their particles.
TEST_P(TrackingAccuracy, ADimmerParticleStaysFound)
{
    constexpr int kFrames = 50, kDrop = 25;
    struct Case {
        const char* name;
        double factor; // brightness in the dim frames
        int first, count; // dim frames
        bool bleach;    // instead: brightness falling 4x over the stack
    } cases[] = {
        {"4x dimmer", 0.25, kDrop, kFrames, false},
        {"6x dimmer", 1 / 6.0, kDrop, kFrames, false},
        {"8x dimmer", 0.125, kDrop, kFrames, false},
        {"three frames at 0.2", 0.2, kDrop, 3, false},
        {"bleaching 4x", 0, 0, 0, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        synth::StackConfig c = synth::DemoConfig();
        c.frames = kFrames;
        c.brightness.assign(kFrames, 1.0);
        for (int f = 0; f < kFrames; ++f)
            if (cs.bleach)
                c.brightness[size_t(f)] = std::pow(0.25, f / double(kFrames - 1));
            else if (f >= cs.first && f < cs.first + cs.count)
                c.brightness[size_t(f)] = cs.factor;
        const synth::Stack s = synth::Generate(c);
        Tracked t(GetParam(), s, "dim.spe");
        const tracking::TrackStore& st = t.store();
        ASSERT_EQ(st.nParticleCount, c.particles);
        int truthPoints = 0, found = 0, lost = 0;
        for (int i = 0; i < st.nParticleCount; ++i) {
            const tracking::TrackRecord& r = st.ParticleList[i];
            const Nearest nearest = NearestTruth(s, r.points[r.firstFrame], r.firstFrame);
            const int id = nearest.id;
            ASSERT_LT(nearest.distance, 1.0) << i;
            lost += r.lastFrame < kFrames - 1 || r.dead;
            for (int f = kDrop; f < kFrames; ++f) {
                ++truthPoints;
                const synth::TruthRow* truth = Truth(s, f, id);
                ASSERT_NE(truth, nullptr);
                found += f <= r.lastFrame && r.points[f].present && Distance(r.points[f], *truth) <= 1.5;
            }
        }
        EXPECT_GE(found, 0.95 * truthPoints) << "frames from the drop on found within 1.5 px";
    }
}

} // namespace

namespace {

// Whether a fit far fainter than the particle is the particle turned dimmer or the noise
// of a frame where it is dark is judged against the noise of the band-passed frame, so
// the answer follows the particle and not the camera's count scale K (counts scaled about
// the background). 20 particles of 3000 photons (10000 at scale 0.1, where a 3000-photon
// particle is near the detection limit):
// - drops for good at frame 25: kept about as well as particles of the new brightness
//   tracked from the first frame (there: 500 photons 0.97, 375 photons 0.82, 300 photons
//   0.44 to 0.54 of the frames);
// - dark frames (single-frame blinks, two runs of six dark frames at "Death (frames)" 7, a
//   drop to zero; and 25 dark frames at "Death (frames)" 30, longer than the 20 frames the
//   rule looks back for the particle's amplitude): no point kept there.
// Particles of 500 photons, whose fits stand only a few times above the noise of the
// filtered frame, as fits to that noise do: tracked from the first frame they are kept
// (0.98 of the frames); on their dark frames fewer points are kept than when only fits
// far fainter than the particle were held to the noise (5 % against 6 %; 7 % against
// 14 to 16 % of 25 dark frames).
// At a background of 20 counts the filtered frame's noise is under one count at scale 1
// (about a third of a count; most samples of a window stand on one or two levels): read
// as it is, the fits to the dark frames of 3000-photon particles are not kept there
// either, but for a rare one in a long dark run (2 of 500 frames), and a 10x drop is kept.
// On a camera's stacks at 20 photons a pixel the same holds at every scale from 0.1 to 1: a
// 10x drop at 0.5 and 0.7 (fits of one or two counts on frames whose counts show the noise
// only in steps of one count) is kept as well as the new brightness from the first frame,
// and no more than a rare fit to the dark frames is kept where rounding alone could have
// made a bump of a count (the background a little above or below a whole count). Where the
// camera's background lies at a half count, the frame before rounding shows no spread at 0.1
// count a photon: the fits to its dark frames are not kept, and an 8x drop still is.
TEST_P(TrackingAccuracy, DimmerParticlesAreKeptAndDarkFramesMissedAtEveryCountScale)
{
    enum Kind { Drop, OwnDrops, Dark, LongDark };
    struct Case {
        const char* name;
        Kind kind;
        double photons, K;
        double factor;   // Drop: the brightness from frame 25 on; OwnDrops: each particle's from
                         // a frame of its own, drawn between frames 10 and 40
        double minFound; // Drop, OwnDrops: of the frames from the drop on, found within 1.5 px
                         // (negative: that many below the share found at the new brightness
                         // from frame 0); Dark: of the lit frames, found within 1.5 px
        double maxKept = 0; // Dark, LongDark: of the dark frames, kept
        double background = 100;
        bool camera = false; // a camera stack, as below
        double offset = 0;   // camera: added to the counts before they are held in whole counts
        bool floats = false; // camera: the counts kept as floats (multiples of K) instead
        uint32_t seed = 0;   // 0: the kind's own
        double sigma = 0;    // spot width in pixels; 0: the demo's
    } cases[] = {
        {"6x dimmer, scale 1", Drop, 3000, 1, 1 / 6.0, 0.9},
        {"8x dimmer, scale 1", Drop, 3000, 1, 1 / 8.0, 0.6},
        {"10x dimmer, scale 1", Drop, 3000, 1, 1 / 10.0, 0.12},
        {"6x dimmer, scale 10", Drop, 3000, 10, 1 / 6.0, 0.9},
        {"8x dimmer, scale 10", Drop, 3000, 10, 1 / 8.0, 0.6},
        {"10x dimmer, scale 10", Drop, 3000, 10, 1 / 10.0, 0.12},
        {"8x dimmer, scale 0.1", Drop, 10000, 0.1, 1 / 8.0, 0.9},
        {"dark frames, scale 1", Dark, 3000, 1, 0, 0},
        {"dark frames, scale 10", Dark, 3000, 10, 0, 0},
        {"dark frames, scale 0.1", Dark, 10000, 0.1, 0, 0},
        {"25 dark frames, scale 1", LongDark, 3000, 1, 0, 0},
        {"25 dark frames, scale 10", LongDark, 3000, 10, 0, 0},
        {"500 photons throughout, scale 1", Drop, 500, 1, 1, 0.9},
        {"500 photons throughout, scale 10", Drop, 500, 10, 1, 0.9},
        {"dark frames of 500 photons, scale 1", Dark, 500, 1, 0, 0, 0.055},
        {"dark frames of 500 photons, scale 10", Dark, 500, 10, 0, 0, 0.055},
        {"25 dark frames of 500 photons, scale 1", LongDark, 500, 1, 0, 0, 0.1},
        {"25 dark frames of 500 photons, scale 10", LongDark, 500, 10, 0, 0, 0.1},
        {"10x dimmer, scale 1, background 20", Drop, 3000, 1, 1 / 10.0, 0.9, 0, 20},
        {"dark frames, scale 1, background 20", Dark, 3000, 1, 0, 0, 0, 20},
        {"25 dark frames, scale 1, background 20", LongDark, 3000, 1, 0, 0, 0.005, 20},
        // Camera stacks (below): spots integrated over the pixels, Poisson photons stored as
        // 16-bit whole counts scaled about the background by K, on 20 photons a pixel (10
        // where marked). The filtered frame's noise stands well under half a count. A drop
        // is also tracked at the dimmed brightness from the first frame (the same seed and
        // places) and keeps within 0.05 of that. The tracking step is the same on both
        // roads: these rows run on one.
        {"8x dimmer, scale 0.1, camera", Drop, 10000, 0.1, 1 / 8.0, -0.05, 0, 20, true},
        {"8x dimmer, scale 0.3, camera", Drop, 3000, 0.3, 1 / 8.0, -0.05, 0, 20, true},
        {"10x dimmer, scale 0.5, camera", Drop, 3000, 0.5, 1 / 10.0, -0.05, 0, 20, true},
        {"10x dimmer, scale 0.7, camera", Drop, 3000, 0.7, 1 / 10.0, -0.05, 0, 20, true},
        {"dark frames, scale 0.1, camera", Dark, 10000, 0.1, 0, 0, 0.005, 20, true},
        {"dark frames, scale 0.3, camera", Dark, 3000, 0.3, 0, 0, 0.005, 20, true},
        {"dark frames, scale 0.5, camera", Dark, 3000, 0.5, 0, 0, 0.005, 20, true},
        {"dark frames, scale 1, background 10, camera", Dark, 3000, 1, 0, 0, 0.005, 10, true},
        {"25 dark frames, scale 0.5, camera", LongDark, 3000, 0.5, 0, 0, 0.005, 20, true},
        // The background at a half count (a camera's offset of half a count): at 0.1 count a
        // photon the filter's row pass truncates nearly every sum to the same count, and the
        // frame before rounding shows no spread.
        {"8x dimmer, scale 0.1, camera, background at a half count", Drop, 10000, 0.1, 1 / 8.0, -0.05, 0, 20, true, 0.5},
        {"dark frames, scale 0.1, camera, background at a half count", Dark, 10000, 0.1, 0, 0, 0, 20, true, 0.5},
        // Each particle drops for good at a frame of its own, as bleaching steps come, so the
        // particles still bright lift the filtered frame (by their rings) while the others are
        // dim, and where its background lies between two counts changes from frame to frame:
        // a dimmed particle of a count or two is kept as at its new brightness from frame 0
        // whatever that lift, held in whole counts or as floats.
        {"10x dimmer at frames of their own, scale 0.4, camera", OwnDrops, 3000, 0.4, 1 / 10.0, -0.05, 0, 20, true, 0, false, 8},
        {"10x dimmer at frames of their own, scale 0.5, camera, floats", OwnDrops, 3000, 0.5, 1 / 10.0, -0.05, 0, 20, true, 0, true, 8},
        {"10x dimmer at frames of their own, scale 0.7, camera, floats", OwnDrops, 3000, 0.7, 1 / 10.0, -0.05, 0, 20, true, 0, true, 8},
        // Fits refused on the counts are made again before rounding only where the counts show
        // a spot (not for wide swells of the noise there), and taken only where they stand out
        // of the noise before rounding on their own (not for the dark frames of a particle of
        // 500 photons, which fit well within a fraction of its amplitude): no more dark frames
        // are kept than where fits are never made again.
        {"dark frames, scale 0.4, camera, floats", Dark, 3000, 0.4, 0, 0, 0, 20, true, 0, true, 5},
        {"dark frames of 500 photons, scale 1, camera", Dark, 500, 1, 0, 0, 0.005, 20, true, 0, false, 1},
        // Wide spots on 5 photons a pixel: where the filter's lift puts the background near a
        // level, the whole counts show a noise of a third of a count or more while the frame
        // before rounding holds under a tenth. A dimmed particle of about a count, refused on
        // the counts (by the acceptance or by the bar against the noise they show), is fitted
        // again before rounding and judged against that frame's noise.
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 5 photons", OwnDrops, 3000, 0.25, 1 / 6.0, -0.05, 0, 5, true, 100, false, 1, 2.0},
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 5 photons, floats", OwnDrops, 3000, 0.25, 1 / 6.0, -0.05, 0, 5, true, 100, true, 1, 2.0},
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 5 photons, other drops", OwnDrops, 3000, 0.25, 1 / 6.0, -0.05, 0, 5, true, 100, false, 3, 2.0},
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 5 photons, other drops, floats", OwnDrops, 3000, 0.25, 1 / 6.0, -0.05, 0, 5, true, 100, true, 3, 2.0},
        // Faint wide spots that blink, on 50 photons a pixel: where only the small window is
        // refused on the counts (a spot of a count or two, shaped by where the background lies
        // between two counts) and the large one accepted, a point found by the large window
        // alone is trimmed from the trajectory's end when it dies in a dark run. The small
        // window's fit before rounding, where it agrees with the large one, keeps those lit
        // frames, and keeps no more dark ones.
        {"lit and dark frames of 500 photons, wide spots on 50 photons, scale 0.35, camera", Dark, 500, 0.35, 0, 0.55, 0.067, 50, true, 100, false, 0, 2.0},
        {"lit and dark frames of 500 photons, wide spots on 50 photons, scale 0.35, camera, other places", Dark, 500, 0.35, 0, 0.54, 0.046, 50, true, 100, false, 212, 2.0},
        // The same spots stand about 6.5 times above the noise of the filtered frame at every
        // scale, at the bar a fit far fainter than its particle must pass, so half of their
        // fits fall under it; their bump before rounding (the 3 x 3 mean around the fitted
        // centre) stands out where fits to the noise do not. Where the counts refuse them, a fit
        // before rounding four times above the noise whose bump stands out is kept, which
        // keeps their lit frames at 0.4 count a photon as at 0.3 and 0.5; and a fit on the
        // counts that only reaches a fraction of its particle's amplitude (as fits to a faint
        // particle's dark frames do) must show its bump where the noise reaches under a count,
        // which keeps fewer dark frames.
        {"lit and dark frames of 500 photons, wide spots on 50 photons, scale 0.4, camera, floats", Dark, 500, 0.4, 0, 0.62, 0.068, 50, true, 100, true, 0, 2.0},
        {"lit and dark frames of 500 photons, wide spots on 50 photons, scale 0.4, camera, other places", Dark, 500, 0.4, 0, 0.58, 0.07, 50, true, 100, false, 213, 2.0},
        {"lit and dark frames of 500 photons, wide spots on 50 photons, scale 0.5, camera, other places", Dark, 500, 0.5, 0, 0.5, 0.01, 50, true, 100, false, 212, 2.0},
        // Wide spots on 50 photons a pixel dimmed 6x (to 500 photons) at 0.25 count a photon: the
        // dimmed particle's fits before rounding stand about 6.5 times above that frame's noise,
        // as at every scale, once the spread the filter's whole-count row sums add (a seventh of
        // that noise here) is left out of it. Not yet as at the new brightness from frame 0
        // (about 0.7 of the frames): where the bright particles' lift puts the background near
        // a level the counts refuse the dimmed spot, and the fit before rounding must then
        // stand out of the noise on its own.
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 50 photons, camera", OwnDrops, 3000, 0.25, 1 / 6.0, 0.45, 0, 50, true, 100, false, 2, 2.0},
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 50 photons, camera, floats", OwnDrops, 3000, 0.25, 1 / 6.0, 0.4, 0, 50, true, 100, true, 2, 2.0},
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 50 photons, camera, other drops", OwnDrops, 3000, 0.25, 1 / 6.0, 0.42, 0, 50, true, 100, false, 4, 2.0},
        // Where the background lies near a level, a dimmed particle's fit before rounding that
        // clears the amplitude bar is held to the bump of one under it, not to the bar set for
        // the steps rounding makes on the counts.
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 50 photons, camera, drops of seed 8", OwnDrops, 3000, 0.25, 1 / 6.0, 0.65, 0, 50, true, 100, false, 8, 2.0},
        {"6x dimmer at frames of their own, scale 0.25, wide spots on 50 photons, camera, floats, drops of seed 7", OwnDrops, 3000, 0.25, 1 / 6.0, 0.75, 0, 50, true, 100, true, 7, 2.0},
    };
    for (const Case& cs : cases) {
        if (cs.camera && GetParam() != Road::Headless)
            continue;
        SCOPED_TRACE(cs.name);
        synth::StackConfig c = synth::DemoConfig();
        c.pixelIntegrated = cs.camera;
        if (cs.sigma > 0)
            c.sigma = cs.sigma;
        c.amplitude = cs.photons / (2 * M_PI * c.sigma * c.sigma);
        c.countScale = cs.K;
        c.background = cs.background;
        int death = 3;
        std::vector<int> from(size_t(c.particles), 1); // per particle
        if (cs.kind == Drop) {
            c.frames = 50;
            c.brightness.assign(50, 1.0);
            std::fill(c.brightness.begin() + 25, c.brightness.end(), cs.factor);
            from.assign(from.size(), 25);
        } else if (cs.kind == OwnDrops) {
            c.frames = 50;
            std::mt19937 draw(cs.seed);
            for (int& f : from)
                f = 10 + int(draw() % 31);
            c.dropFrame = from;
            c.dropFactor = cs.factor;
        } else if (cs.kind == Dark) {
            c.frames = 60;
            c.seed = 17;
            c.blinkOff = 0.05;
            c.blinkOn = 1.0;
            c.brightness.assign(60, 1.0);
            std::fill(c.brightness.begin() + 15, c.brightness.begin() + 21, 0.0);
            std::fill(c.brightness.begin() + 30, c.brightness.begin() + 36, 0.0);
            std::fill(c.brightness.begin() + 50, c.brightness.end(), 0.0);
            death = 7;
        } else {
            c.frames = 60;
            c.brightness.assign(60, 1.0);
            std::fill(c.brightness.begin() + 20, c.brightness.begin() + 45, 0.0);
            death = 30;
        }
        if (cs.seed)
            c.seed = cs.seed;
        // Of the frames from each particle's `from` on: visible ones found within 1.5 px, dark ones kept.
        struct Counts {
            int truthPoints = 0, found = 0, dark = 0, darkKept = 0, followed = 0;
        };
        auto track = [&](const synth::StackConfig& cfg, Counts& n) {
            synth::Stack s = synth::Generate(cfg);
            for (float& v : s.data)
                v += float(cs.offset);
            TrackingRun session(GetParam());
            const std::string path = TempPath("scale.spe");
            ASSERT_TRUE(cs.camera && !cs.floats ? synth::WriteSpe16(path, s) : synth::WriteSpeFloat(path, s));
            std::string error;
            ASSERT_TRUE(session.Open(path, &error)) << error;
            session.params().m_nDeathFrames = death;
            session.Detect(0.2f);
            session.FitPositions();
            session.PlayAll();
            const tracking::TrackStore& st = session.Store();
            // Detection on frames of faint particles (or of a background of a few photons,
            // whose filtered noise is a fraction of a count) also starts trajectories on the
            // noise: there, each particle's first trajectory counts.
            const bool faint = cs.photons < 1000 || (!cfg.brightness.empty() && cfg.brightness[0] < 1) ||
                               std::count(cfg.dropFrame.begin(), cfg.dropFrame.end(), 0) > 0 ||
                               cfg.background < 10;
            if (!faint) {
                ASSERT_EQ(st.nParticleCount, cfg.particles);
            }
            std::set<int> followed;
            for (int i = 0; i < st.nParticleCount; ++i) {
                const tracking::TrackRecord& r = st.ParticleList[i];
                const Nearest nearest = NearestTruth(s, r.points[r.firstFrame], r.firstFrame);
                if (faint && (nearest.distance >= 1.0 || followed.count(nearest.id)))
                    continue;
                followed.insert(nearest.id);
                ASSERT_LT(nearest.distance, 1.0) << i;
                for (int f = std::max(from[size_t(nearest.id)], r.firstFrame + 1); f < cfg.frames; ++f) {
                    const synth::TruthRow* truth = Truth(s, f, nearest.id);
                    ASSERT_NE(truth, nullptr);
                    const bool kept = f <= r.lastFrame && r.points[f].present;
                    if (!truth->visible || truth->amplitude == 0) {
                        ++n.dark;
                        n.darkKept += kept;
                    } else {
                        ++n.truthPoints;
                        n.found += kept && Distance(r.points[f], *truth) <= 1.5;
                    }
                }
            }
            n.followed = int(followed.size());
        };
        Counts n;
        track(c, n);
        if (HasFatalFailure())
            return;
        int truthPoints = n.truthPoints, found = n.found, dark = n.dark, darkKept = n.darkKept;
        double minFound = cs.minFound;
        std::string fromFirst;
        if (minFound < 0) {
            // The same stack at the new brightness throughout.
            synth::StackConfig dim = c;
            std::fill(dim.brightness.begin(), dim.brightness.end(), cs.factor);
            std::fill(dim.dropFrame.begin(), dim.dropFrame.end(), 0);
            Counts d;
            track(dim, d);
            if (HasFatalFailure())
                return;
            ASSERT_GT(d.truthPoints, 0);
            // Of the particles followed from frame 0 at that brightness: the share of all
            // particles' frames, as the drop's share is of all of them.
            minFound += double(d.found) / (double(d.truthPoints) * c.particles / d.followed);
            fromFirst = "; at the new brightness from frame 0: " + std::to_string(d.found) + " of " +
                        std::to_string(d.truthPoints) + ", " + std::to_string(d.followed) + " particles followed";
        }
        EXPECT_GE(n.followed, c.particles - 3);
        if (cs.kind == Drop || cs.kind == OwnDrops) {
            EXPECT_GE(found, minFound * truthPoints) << "frames from the drop on found within 1.5 px" << fromFirst;
        } else {
            EXPECT_GT(dark, 100);
            EXPECT_LE(darkKept, cs.maxKept * dark) << "points kept on dark frames";
            if (cs.minFound > 0) {
                EXPECT_GE(found, cs.minFound * truthPoints) << "lit frames found within 1.5 px";
            }
        }
    }
}

} // namespace

namespace {

// More particles than detection keeps: the detection says so once, and playing with
// "Search new particles" says once per run that new particles are left out.
TEST_P(TrackingAccuracy, FullListsAreReportedOncePerDetectionAndPerRun)
{
    synth::StackConfig c = QuietStack(256, 4, 120, 23);
    c.minSeparation = 16;
    c.diffusion = 0.01;
    const synth::Stack s = synth::Generate(c);
    TrackingRun session(GetParam());
    const std::string path = TempPath("crowd.spe");
    ASSERT_TRUE(synth::WriteSpeFloat(path, s));
    std::string error;
    ASSERT_TRUE(session.Open(path, &error)) << error;
    session.Detect(0.2f);
    ASSERT_EQ(session.Store().nParticleCount, tracking::kMaxDetectedCandidates);
    auto count = [&session](const char* start) {
        int n = 0;
        for (const std::string& m : session.Messages())
            n += m.rfind(start, 0) == 0;
        return n;
    };
    EXPECT_EQ(count("Detection limit reached: 120 peaks were found but only 100 particles can be kept. "
                    "20 peaks were left out"),
              1);
    session.FitPositions();
    session.params().m_bSearchNew = 1;
    session.PlayAll();
    EXPECT_EQ(count("Particle limit reached: the list already holds 100 trajectories. New particles found "
                    "from frame 1 on"),
              1);
    EXPECT_EQ(session.Store().nParticleCount, tracking::kMaxDetectedCandidates);
    EXPECT_EQ(session.Messages().size(), 2u);
    // Another run tells again.
    session.Play(1, 3);
    EXPECT_EQ(count("Particle limit reached"), 2);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Roads, TrackingAccuracy, testing::Values(Road::Dialogs, Road::Headless), RoadName);
