// Data for the PSF window: the fit-window surface of the selected particle (the window
// cut around a known spot, its normalisation, the model on the finer grid, the border
// rule) and the trajectory point lists with their separators and capacity; then the
// frame loop feeding it on a synthetic stack.
#include "tracking/TrackStore.h"
#include "tests/tracking/TrackingFixture.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"
#include "tracking/PsfData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Adds a trajectory whose points at `frames` are present at (x, y) + frame offset.
int AddTrajectory(tracking::TrackStore& store, int first, int last, float x, float y, std::vector<int> absent = {})
{
    const int t = store.AppendParticle();
    tracking::TrackRecord& r = store.ParticleList[t];
    r.firstFrame = first;
    r.lastFrame = last;
    for (int f = first; f <= last; ++f) {
        tracking::TrackPoint& p = r.points[f];
        p.x = x + f;
        p.y = y + 2 * f;
        p.ix = int(p.x);
        p.iy = int(p.y);
        p.frame = f;
        p.present = std::find(absent.begin(), absent.end(), f) == absent.end() ? 1 : 0;
    }
    return t;
}

struct Lists {
    std::vector<int32_t> x, y, f;
    int count = 0;
    explicit Lists(int capacity) : x(capacity, 99), y(capacity, 99), f(capacity, 99) {}
    int Collect(const tracking::TrackStore& s, int current)
    {
        count = tracking::CollectTrackPointLists(s, current, x.data(), y.data(), f.data(), int(x.size()));
        return count;
    }
    std::vector<int> Frames() const { return std::vector<int>(f.begin(), f.begin() + count); }
};

TEST(PsfPointLists, SeparatorsAndShownPoints)
{
    std::unique_ptr<tracking::TrackStore> store(new tracking::TrackStore);
    struct Case {
        const char* name;
        int trajectories;   // built from the table below in order
        int current;
        std::vector<int> frames;   // expected frame list (-1 separators, -2 end)
    };
    // Trajectory 0: frames 1..4 (frame 3 lost); 1: frames 6..8 (nothing before 6);
    // 2: frames 0..2.
    AddTrajectory(*store, 1, 4, 10.f, 20.f, {3});
    AddTrajectory(*store, 6, 8, 30.f, 40.f);
    AddTrajectory(*store, 0, 2, 50.f, 60.f);
    const Case cases[] = {
        {"no trajectory", 0, 5, {-2}},
        // The last point (frame 4) and lost points are left out; the middle trajectory
        // has no point before frame 5 and leaves two separators in a row.
        {"three, middle empty", 3, 5, {-1, 1, 2, -1, -1, 0, 1, -1, -2}},
        // Points at or after the current frame are left out.
        {"current frame 2", 3, 2, {-1, 1, -1, -1, 0, 1, -1, -2}},
        {"current frame 0", 1, 0, {-1, -2}},
    };
    for (const Case& c : cases) {
        store->nParticleCount = c.trajectories;
        Lists l(64);
        l.Collect(*store, c.current);
        EXPECT_EQ(l.Frames(), c.frames) << c.name;
        for (int k = 0; k < l.count; ++k) {
            if (l.f[k] < 0) {   // separators alike in all three lists
                EXPECT_EQ(l.x[k], l.f[k]) << c.name << " entry " << k;
                EXPECT_EQ(l.y[k], l.f[k]) << c.name << " entry " << k;
            }
        }
    }
    // Points carry the truncated positions of their frame.
    store->nParticleCount = 1;
    Lists l(64);
    l.Collect(*store, 5);
    EXPECT_EQ(l.x[1], 11);
    EXPECT_EQ(l.y[1], 22);
    EXPECT_EQ(l.x[2], 12);
    EXPECT_EQ(l.y[2], 24);
}

TEST(PsfPointLists, FullStoreIsCutAndStillEndsWithTheEndMark)
{
    std::unique_ptr<tracking::TrackStore> store(new tracking::TrackStore);
    for (int t = 0; t < tracking::kMaxTracks; ++t)
        AddTrajectory(*store, 0, tracking::kMaxFrames - 1, 0.f, 0.f);
    // Each trajectory shows frames 0..1022: 210 x 1023 points, 211 separators and the end
    // mark need two entries more than the program's lists hold.
    const int capacity = 210 * 1024;
    Lists l(capacity);
    EXPECT_EQ(l.Collect(*store, tracking::kMaxFrames), capacity);
    EXPECT_EQ(l.f[capacity - 1], -2);
    EXPECT_EQ(l.x[capacity - 1], -2);
    EXPECT_GE(l.f[capacity - 2], 0);

    // A tiny list still holds its end mark.
    Lists tiny(3);
    EXPECT_EQ(tiny.Collect(*store, tracking::kMaxFrames), 3);
    EXPECT_EQ(tiny.Frames(), (std::vector<int>{-1, 0, -2}));
}

// A 40 x 30 frame with a spot at a known place and a trajectory on it.
struct SpotScene {
    int W = 40, H = 30;
    std::vector<float> frame;
    std::unique_ptr<tracking::TrackStore> store{new tracking::TrackStore};
    SpotScene() : frame(size_t(W) * H, 100.f) {}
    void Spot(int x, int y, float peak)
    {
        frame[size_t(y) * W + x] = peak;
        frame[size_t(y) * W + x + 1] = (peak + 100.f) / 2;
    }
    int Track(float x, float y, int f = 3)
    {
        const int t = store->AppendParticle();
        tracking::TrackPoint& p = store->ParticleList[t].points[f];
        p.x = x;
        p.y = y;
        p.frame = f;
        p.chi2 = 2.5;
        const float fit[7] = {0.1f, 5.f, 4.f, 1.5f, 4.f, 0.75f, 0.3f};
        std::copy(fit, fit + 7, p.fit);
        store->ParticleList[t].firstFrame = f;
        store->ParticleList[t].lastFrame = f;
        return t;
    }
};

TEST(PsfSurface, DataWindowAroundTheSpotAndUnitModel)
{
    SpotScene s;
    s.Spot(20, 12, 300.f);
    // A particle centred on pixel 20 has the coordinate 19.5; the window centre is
    // trunc(x + 1) = 20.
    const int t = s.Track(19.5f, 11.7f);
    tracking::PsfSurface out;
    ASSERT_TRUE(tracking::CollectPsfSurface(*s.store, t, 3, 8, 100, 300, 0.3f, s.frame.data(), s.W, s.H, 0.16f, out));
    ASSERT_EQ(out.dataSide, 9);
    ASSERT_EQ(out.modelSide, 90);
    ASSERT_EQ(out.data.size(), 81u);
    ASSERT_EQ(out.model.size(), 8100u);
    // (v - min) / (max - min): the spot's pixel is 1, the background 0, its neighbour 0.5.
    EXPECT_DOUBLE_EQ(out.data[4 * 9 + 4], 1.0);
    EXPECT_DOUBLE_EQ(out.data[4 * 9 + 5], 0.5);
    EXPECT_DOUBLE_EQ(out.data[0], 0.0);
    EXPECT_DOUBLE_EQ(*std::max_element(out.data.begin(), out.data.end()), 1.0);
    // Unit height at the centre of the finer grid, lower everywhere else; the wider x
    // width makes the surface fall slower along x than along y (angle small).
    const int m = out.modelSide, c = m / 2;
    EXPECT_NEAR(out.model[size_t(c) * m + c], 1.0, 1e-12);
    EXPECT_LT(*std::max_element(out.model.begin(), out.model.begin() + c * m), 1.0);
    EXPECT_GT(out.model[size_t(c) * m + c + 10], out.model[size_t(c + 10) * m + c]);
    // The fit values, chi-square, frame and micrometres come from the point.
    EXPECT_DOUBLE_EQ(out.chi2, 2.5);
    EXPECT_FLOAT_EQ(out.fit[3], 1.5f);
    EXPECT_EQ(out.frame, 3);
    EXPECT_FLOAT_EQ(out.cxUm, 19.5f * 0.16f);
    EXPECT_FLOAT_EQ(out.cyUm, 11.7f * 0.16f);
    EXPECT_FLOAT_EQ(out.angle, 0.3f);
}

TEST(PsfSurface, WindowMustLieInsideTheFrame)
{
    SpotScene s;
    struct Case {
        float x, y;
        bool shown;
    } cases[] = {
        {3.0f, 10.f, true},    // cx = 4 = h: the window starts at column 0
        {2.5f, 10.f, false},   // cx = 3 < h
        {34.0f, 10.f, true},   // cx = 35: the window ends at column 39
        {35.0f, 10.f, false},  // cx = 36 = W - h would read column 40
        {20.f, 3.0f, true},
        {20.f, 25.0f, false},  // cy = 26: the window would reach row 30
        {20.f, 24.0f, true},   // cy = 25: last row 29
        {-0.5f, 10.f, false},
    };
    for (const Case& c : cases) {
        s.store->nParticleCount = 0;
        const int t = s.Track(c.x, c.y);
        tracking::PsfSurface out;
        out.dataSide = -7;   // untouched when nothing is shown
        const bool shown =
            tracking::CollectPsfSurface(*s.store, t, 3, 8, 0, 255, 0.f, s.frame.data(), s.W, s.H, 0.16f, out);
        EXPECT_EQ(shown, c.shown) << c.x << "," << c.y;
        if (!shown) {
            EXPECT_EQ(out.dataSide, -7);
        }
    }
    // Neither an unknown trajectory nor a frame outside the store.
    tracking::PsfSurface out;
    EXPECT_FALSE(tracking::CollectPsfSurface(*s.store, 5, 3, 8, 0, 255, 0.f, s.frame.data(), s.W, s.H, 0.16f, out));
    EXPECT_FALSE(tracking::CollectPsfSurface(*s.store, 0, tracking::kMaxFrames, 8, 0, 255, 0.f, s.frame.data(), s.W,
                                             s.H, 0.16f, out));
}

TEST(PsfSurface, EmptyRangeNoWidthAndLargeWindows)
{
    SpotScene s;
    s.Spot(20, 15, 300.f);
    const int t = s.Track(19.5f, 14.5f);
    tracking::PsfSurface out;
    // Display minimum equal to the maximum: a flat window instead of a division by zero.
    ASSERT_TRUE(tracking::CollectPsfSurface(*s.store, t, 3, 8, 100, 100, 0.f, s.frame.data(), s.W, s.H, 0.16f, out));
    for (double v : out.data)
        EXPECT_EQ(v, 0.0);

    // A point without fitted widths gives a flat model, not NaNs.
    s.store->ParticleList[t].points[3].fit[3] = 0.f;
    ASSERT_TRUE(tracking::CollectPsfSurface(*s.store, t, 3, 8, 0, 300, 0.f, s.frame.data(), s.W, s.H, 0.16f, out));
    for (double v : out.model)
        ASSERT_EQ(v, 0.0);

    // Windows up to side 49 keep the tenfold grid; larger ones are sampled more coarsely
    // so that the model stays within 250,000 values.
    struct Case {
        int n, factor;
    } cases[] = {{5, 10}, {49, 10}, {50, 10}, {51, 9}, {99, 5}, {500, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(tracking::PsfModelUpsampling(c.n), c.factor) << c.n;
        EXPECT_LE(size_t(c.n * c.factor) * size_t(c.n * c.factor), size_t(tracking::kPsfSurfaceCapacity)) << c.n;
    }
    SpotScene big;
    big.W = big.H = 120;
    big.frame.assign(size_t(120) * 120, 1.f);
    const int tb = big.Track(59.5f, 59.5f);
    ASSERT_TRUE(tracking::CollectPsfSurface(*big.store, tb, 3, 100, 0, 2, 0.f, big.frame.data(), 120, 120, 0.16f, out));
    EXPECT_EQ(out.dataSide, 101);
    EXPECT_EQ(out.modelSide, 404);
    EXPECT_NEAR(out.model[size_t(202) * 404 + 202], 1.0, 1e-12);
}

TEST(PsfSurface, FrameLoopFeedsTheSelectedParticlesWindow)
{
    synth::StackConfig c = QuietStack(64, 4, 1, 5);
    c.amplitude = 1000;
    c.diffusion = 0.0;
    const synth::Stack stack = synth::Generate(c);
    const std::string path = UniqueTempPath("psf_loop.spe");
    ASSERT_TRUE(synth::WriteSpeFloat(path, stack));
    tracking::HeadlessSession session(&tracking::FitModel);
    std::string error;
    ASSERT_TRUE(session.Open(path, &error)) << error;
    session.Detect(0.2f);
    session.FitPositions();
    ASSERT_EQ(session.Store().nParticleCount, 1);

    struct Call {
        int trajectory, frame, side, lo, hi;
        float angle;
    };
    std::vector<Call> calls;
    session.state.hooks.collectTrackPoints = [&](int t, int f, int side, int lo, int hi, float angle) {
        calls.push_back({t, f, side, lo, hi, angle});
    };
    session.Play(1, 4);
    ASSERT_EQ(calls.size(), 3u);
    const Call& last = calls.back();
    EXPECT_EQ(last.trajectory, 0);
    EXPECT_EQ(last.frame, 3);
    EXPECT_LT(last.lo, last.hi);

    const tracking::FrameLoopDocument& d = session.state.doc;
    tracking::PsfSurface out;
    ASSERT_TRUE(tracking::CollectPsfSurface(session.Store(), last.trajectory, last.frame, last.side, last.lo, last.hi,
                                            last.angle, d.workingFrame, d.width, d.height, session.params.m_fPixelSize,
                                            out));
    EXPECT_EQ(out.dataSide, 2 * (last.side / 2) + 1);
    // The spot's brightest sample sits at the window's centre (within a pixel).
    const int n = out.dataSide;
    const auto peak = std::max_element(out.data.begin(), out.data.end()) - out.data.begin();
    EXPECT_LE(std::abs(int(peak % n) - n / 2), 1);
    EXPECT_LE(std::abs(int(peak / n) - n / 2), 1);
    // The truth position in micrometres (a particle centred on pixel c is at c - 0.5).
    const synth::TruthRow* truth = nullptr;
    for (const synth::TruthRow& r : stack.truth)
        if (r.frame == 3)
            truth = &r;
    ASSERT_NE(truth, nullptr);
    EXPECT_NEAR(out.cxUm, (truth->x - 0.5) * 0.16, 0.16 * 0.5);
    EXPECT_NEAR(out.cyUm, (truth->y - 0.5) * 0.16, 0.16 * 0.5);
    EXPECT_NEAR(out.model[size_t(out.modelSide / 2) * out.modelSide + out.modelSide / 2], 1.0, 1e-9);
}

} // namespace
