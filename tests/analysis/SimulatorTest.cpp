#include "analysis/Simulator.h"
#include "tracking/TrackStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The minimal standard sequence computed directly in 64 bits: s(k+1) = 16807 s(k) mod 2^31-1.
int32_t Minstd(int32_t s)
{
    return static_cast<int32_t>((static_cast<int64_t>(s) * 16807) % 2147483647);
}

} // namespace

TEST(Simulator, UniformGeneratorFollowsTheShuffledMinimalStandardSequence)
{
    analysis::ResetSimGenerator();
    // From seed 0 the generator starts at 1: 40 warm-up steps fill the table with steps
    // 9..40 (entry j from step 40 - j), the last output is entry 0.
    std::vector<int32_t> s(1, 1);
    for (int k = 1; k <= 60; ++k)
        s.push_back(Minstd(s.back()));
    int32_t table[32];
    for (int j = 0; j < 32; ++j)
        table[j] = s[40 - j];
    int32_t last = table[0];
    int32_t seed = 0;
    for (int call = 0; call < 20; ++call) {
        const int32_t next = s[41 + call];
        const int j = last / 67108864;
        last = table[j];
        table[j] = next;
        float expect = 4.656613e-10f * static_cast<float>(last);
        if (expect > 0.99999988f)
            expect = 0.99999988f;
        EXPECT_EQ(analysis::NextUniformSim(&seed), expect) << "call " << call;
        EXPECT_EQ(seed, next);
    }
    analysis::ResetSimGenerator();
}

TEST(Simulator, UniformGeneratorKnownValuesAndRestart)
{
    struct Case {
        int32_t seed;
        int at;
        float value;
    } cases[] = {
        {-1, 1, 0.415999353f},
        {-1, 10000, 0.694331765f},
        {-12345, 1000, 0.9055323f},
        // The negation of this seed is the modulus itself, whose next state is 0: the
        // generator starts from 1 instead of giving 0 first.
        {-2147483647, 1, 0.415999353f},
    };
    for (const Case& c : cases) {
        analysis::ResetSimGenerator();
        int32_t seed = c.seed;
        float v = 0;
        for (int i = 0; i < c.at; ++i)
            v = analysis::NextUniformSim(&seed);
        EXPECT_EQ(v, c.value) << c.seed << " call " << c.at;
    }
    analysis::ResetSimGenerator();
}

TEST(Simulator, GaussianDeviateHasItsMeanAndSpread)
{
    analysis::ResetSimGenerator();
    const int n = 20000;
    double sum = 0.0, sum2 = 0.0;
    for (int k = 0; k < n; ++k) {
        const double v = analysis::GaussianDeviate(2.0, 0.5);
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / n, var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, 2.0, 0.02);
    EXPECT_NEAR(var, 0.25, 0.01);
    analysis::ResetSimGenerator();
}

TEST(Simulator, SimulatedTrajectoryFillsTheSelectedRecord)
{
    analysis::ResetSimGenerator();
    analysis::MotionStatsAveraging = 0;
    auto store = std::make_unique<tracking::TrackStore>();
    store->nParticleCount = 3;
    analysis::SimulateTrajectory(*store, 2, 512, 256, 0.16f);

    EXPECT_EQ(analysis::MotionStatsAveraging, 1);
    EXPECT_EQ(store->nParticleCount, 3);
    const tracking::TrackRecord& r = store->ParticleList[2];
    EXPECT_EQ(r.firstFrame, 0);
    EXPECT_EQ(r.lastFrame, 499);
    EXPECT_EQ(r.dead, 0);
    const double sd = std::sqrt(0.002 * 0.03);
    // Starts near (20.48, 10.24) um, that is pixel (128, 64); the first point already moved.
    const tracking::TrackPoint& p0 = r.points[0];
    EXPECT_NEAR(p0.x, 128.0, 6 * sd / 0.16);
    EXPECT_NEAR(p0.y, 64.0, 6 * sd / 0.16);
    EXPECT_NE(p0.x, 128.0f);
    for (int k = 0; k < 500; ++k) {
        const tracking::TrackPoint& p = r.points[k];
        ASSERT_EQ(p.present, 1);
        ASSERT_EQ(p.frame, k);
        ASSERT_EQ(p.missed, 0);
        ASSERT_EQ(p.peakValues[0], 1000.0f);
        ASSERT_EQ(p.ix, static_cast<int32_t>(p.x));
        ASSERT_EQ(p.iy, static_cast<int32_t>(p.y));
    }
    // Frames 100..150 stay within the disc around the position of frame 99.
    const double cx = r.points[99].x * 0.16, cy = r.points[99].y * 0.16;
    for (int k = 100; k <= 150; ++k)
        EXPECT_LE(std::hypot(r.points[k].x * 0.16 - cx, r.points[k].y * 0.16 - cy), 0.015 + 1e-5) << k;
    // Outside the disc the walk moves on: the free steps keep their spread.
    double sum2 = 0.0;
    for (int k = 152; k < 500; ++k) {
        const double dx = (r.points[k].x - r.points[k - 1].x) * 0.16;
        sum2 += dx * dx;
    }
    EXPECT_NEAR(std::sqrt(sum2 / 348), sd, 0.15 * sd);

    // The next simulation continues the sequence; other records and bad indexes are untouched.
    const float first = r.points[0].x;
    analysis::SimulateTrajectory(*store, 2, 512, 256, 0.16f);
    EXPECT_NE(r.points[0].x, first);
    analysis::SimulateTrajectory(*store, 210, 512, 256, 0.16f);
    analysis::SimulateTrajectory(*store, -1, 512, 256, 0.16f);
    analysis::SimulateTrajectory(*store, 1, 512, 256, 0.0f);
    EXPECT_EQ(store->ParticleList[1].points[0].present, 0);
    analysis::ResetSimGenerator();
}

TEST(Simulator, FftTransformsAndInverts)
{
    const int m = 4, n = 16;
    std::vector<double> re(n), im(n, 0.0);
    for (int k = 0; k < n; ++k)
        re[k] = std::cos(2 * M_PI * 3 * k / n) + 0.5;
    std::vector<double> re0 = re;
    EXPECT_EQ(analysis::Fft(1, m, re.data(), im.data()), 1);
    for (int k = 0; k < n; ++k) {
        const double expect = k == 0 ? 0.5 : (k == 3 || k == 13) ? 0.5 : 0.0;
        EXPECT_NEAR(re[k], expect, 1e-12) << k;
        EXPECT_NEAR(im[k], 0.0, 1e-12) << k;
    }
    // The other direction (no scaling) restores the signal.
    analysis::Fft(0, m, re.data(), im.data());
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(re[k], re0[k], 1e-12);
        EXPECT_NEAR(im[k], 0.0, 1e-12);
    }
    // A sine: the negative exponent puts -i/2 at bin 1.
    for (int k = 0; k < n; ++k) {
        re[k] = std::sin(2 * M_PI * k / n);
        im[k] = 0.0;
    }
    analysis::Fft(1, m, re.data(), im.data());
    EXPECT_NEAR(im[1], -0.5, 1e-12);
    EXPECT_NEAR(im[15], 0.5, 1e-12);
}

TEST(Simulator, PrincipalAxisRatio)
{
    std::vector<double> x, y;
    for (int k = 0; k < 10; ++k) {
        x.push_back(k);
        y.push_back(2.0 * k + 1.0);
    }
    EXPECT_NEAR(analysis::PrincipalAxisRatio(x.data(), y.data(), 10), 0.0, 1e-6);
    x.clear();
    y.clear();
    for (int k = 0; k < 12; ++k) {
        x.push_back(3.0 + std::cos(2 * M_PI * k / 12));
        y.push_back(-1.0 + std::sin(2 * M_PI * k / 12));
    }
    EXPECT_NEAR(analysis::PrincipalAxisRatio(x.data(), y.data(), 12), 1.0, 1e-9);
    // An ellipse with axes 2 and 1.
    for (int k = 0; k < 12; ++k)
        y[k] = 0.5 * std::sin(2 * M_PI * k / 12);
    EXPECT_NEAR(analysis::PrincipalAxisRatio(x.data(), y.data(), 12), 0.5, 1e-9);
    // A single point: no extent, equal axes.
    EXPECT_EQ(analysis::PrincipalAxisRatio(x.data(), y.data(), 1), 1.0);
}
