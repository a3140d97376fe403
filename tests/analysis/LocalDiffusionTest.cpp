#include "TrackFixtures.h"

#include "analysis/CurveData.h"
#include "analysis/LocalDiffusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// D of the least-squares line value = 4 D x + E through the points.
double LineD(const std::vector<double>& x, const std::vector<double>& y)
{
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx) / 4.0;
}

// Mean squared displacement at lag L of the 10 positions from `start`, over pairs whose two
// x values are not negative; false when no pair counts.
bool WindowMsd(const std::vector<double>& x, const std::vector<double>& y, int start, int L,
               double& msd)
{
    double sum = 0;
    int n = 0;
    for (int j = start; j < start + 10 - L; ++j)
        if (x[j] >= 0 && x[j + L] >= 0) {
            sum += (x[j + L] - x[j]) * (x[j + L] - x[j]) + (y[j + L] - y[j]) * (y[j + L] - y[j]);
            ++n;
        }
    if (n)
        msd = sum / n;
    return n > 0;
}

} // namespace

TEST(LocalDiffusion, LineFitsThroughTheFirstMsdPoints)
{
    // The two line fits read entry k at the abscissa the caller gives it: entries 1..3, or
    // the origin and entries 1..3. Here entry k holds MSD(k + 1) = 4 D (k + 1) at x = k, so
    // the origin is put one lag late and the second fit reads 1.3 D (the local diffusion
    // therefore fits its "D1-4" at the lags themselves).
    const double D = 0.25;
    const double x[4] = {0, 1, 2, 3};
    const double y[4] = {4 * D * 1, 4 * D * 2, 4 * D * 3, 4 * D * 4};
    analysis::CurveData c(0);
    EXPECT_NEAR(c.FitPoints2to4(x, y), D, 1e-12);
    EXPECT_NEAR(c.m_dChi2, 0.0, 1e-20);
    EXPECT_NEAR(c.FitPoints1to4(x, y), 1.3 * D, 1e-12);
    EXPECT_GT(c.m_dChi2, 0.0);
}

TEST(LocalDiffusion, SlidingWindowsAndTheirLength)
{
    // x = k^2 / 4 (accelerating), so every window has its own MSD curve.
    std::vector<double> x(40), y(40, 3.0);
    for (int k = 0; k < 40; ++k)
        x[k] = k * k / 4.0;
    analysis::CurveData c(100);
    c.m_bD24 = 1;
    c.m_nPoints = 77;
    LocalDiffusionAlongTrack(c, 11, x.data(), y.data());
    EXPECT_EQ(c.m_nPoints, 77); // 11 positions: nothing

    LocalDiffusionAlongTrack(c, 12, x.data(), y.data());
    ASSERT_EQ(c.m_nPoints, 2);
    for (int w = 0; w < 2; ++w) {
        std::vector<double> lx, ly;
        for (int L = 2; L <= 4; ++L) {
            double m;
            ASSERT_TRUE(WindowMsd(x, y, w, L, m));
            lx.push_back(L - 1);
            ly.push_back(m);
        }
        EXPECT_EQ(c.m_pX[w], static_cast<float>(w));
        EXPECT_EQ(c.m_pValid[w], 1);
        EXPECT_NEAR(c.m_pY[w], LineD(lx, ly), 1e-4 * std::fabs(LineD(lx, ly)));
    }

    // With both boxes "D1-4" is the one shown: the origin and MSD(1..4) at their own lags.
    c.m_bD14 = 1;
    LocalDiffusionAlongTrack(c, 30, x.data(), y.data());
    ASSERT_EQ(c.m_nPoints, 20);
    std::vector<double> lx = {0}, ly = {0};
    for (int L = 1; L <= 4; ++L) {
        double m;
        WindowMsd(x, y, 7, L, m);
        lx.push_back(L);
        ly.push_back(m);
    }
    EXPECT_NEAR(c.m_pY[7], LineD(lx, ly), 1e-4 * std::fabs(LineD(lx, ly)));
}

TEST(LocalDiffusion, LostFramesTakeNoPartAndEmptyLagsKeepTheirValue)
{
    // Lost at 3, 4, 7, 8: in window 1 (positions 1..10) every lag-2 pair touches one of them,
    // so its lag-2 value is the one of window 0.
    std::vector<double> x(12), y(12, 0.0);
    for (int k = 0; k < 12; ++k)
        x[k] = k * k / 4.0;
    for (int k : {3, 4, 7, 8})
        x[k] = y[k] = -10.0;
    analysis::CurveData c(100);
    c.m_bD24 = 1;
    LocalDiffusionAlongTrack(c, 12, x.data(), y.data());
    ASSERT_EQ(c.m_nPoints, 2);
    double kept, m3, m4, dummy;
    ASSERT_TRUE(WindowMsd(x, y, 0, 2, kept));
    ASSERT_FALSE(WindowMsd(x, y, 1, 2, dummy));
    ASSERT_TRUE(WindowMsd(x, y, 1, 3, m3));
    ASSERT_TRUE(WindowMsd(x, y, 1, 4, m4));
    const double expect = LineD({1, 2, 3}, {kept, m3, m4});
    EXPECT_NEAR(c.m_pY[1], expect, 1e-4 * std::fabs(expect));
}

TEST(LocalDiffusion, DpatWindows)
{
    const float px = 0.2f, dt = 0.1f;
    const double v = 1.5; // pixels per frame along x
    analysis::CurveData c(100);
    for (int frames : {21, 22, 40}) {
        auto s = NewStore();
        AddTrack(*s, 0, 4, [](int) { return FixturePoint{1, 1, 1}; });
        AddTrack(*s, 5, 5 + frames - 1, [&](int f) { return FixturePoint{2 + v * f, 7, 1}; });
        analysis::DpatValues[0][20][0] = 9.0; // cleared by every call
        ComputeMSD(*s, 1, px, dt, c);
        EXPECT_EQ(analysis::DpatValues[0][20][0], 0.0);
        int windows = 0;
        for (int f = 0; f < 1024; ++f)
            if (analysis::DpatValues[1][f][1] != 0.0) {
                ++windows;
                EXPECT_GE(f, 15);
                EXPECT_NEAR(analysis::DpatValues[1][f][1], v * px / dt, 1e-4) << f;
                EXPECT_NEAR(analysis::DpatValues[1][f][2], 0.0, 1e-9) << f;
                // "D1-4" of MSD = (v px L)^2: the origin and lags 1..4 at their own lags.
                const double a = v * px;
                const double expect = LineD({0, 1, 2, 3, 4}, {0, a * a, 4 * a * a, 9 * a * a, 16 * a * a});
                EXPECT_NEAR(analysis::DpatValues[1][f][0], expect, 1e-5) << f;
            }
        EXPECT_EQ(windows, frames <= 21 ? 0 : frames - 21) << frames;
        if (frames == 22) {
            EXPECT_NE(analysis::DpatValues[1][15][1], 0.0); // first frame + 10
        }
    }
}

TEST(LocalDiffusion, BrownianWalksGiveDInBothModes)
{
    // Free walks of known D: the local D along them, averaged over their windows, is D in
    // "D 2-4" and in "D1-4" mode alike, and so is the fitted diffusion value of the DPAT
    // windows. Several D, pixel sizes and frame times; 20 walks of 1000 frames a case.
    struct Case { double D; float px, dt; } cases[] = {
        {0.05, 0.16f, 0.1f}, {0.5, 0.1f, 0.03f}, {0.01, 0.2f, 0.10175f},
    };
    constexpr int kFrames = 1000, kWalks = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "D " << k.D << " px " << k.px << " dt " << k.dt);
        const double sd = std::sqrt(2.0 * k.D * k.dt) / k.px; // pixels per axis and frame
        auto s = NewStore();
        double local[2] = {0, 0}, dpat = 0.0;
        int windows = 0, dpatWindows = 0;
        for (int w = 0; w < kWalks; ++w) {
            AddBrownianTrack(*s, 0, kFrames - 1, sd, 100 + w);
            const tracking::TrackRecord& r = s->ParticleList[w];
            std::vector<double> x(kFrames), y(kFrames);
            for (int f = 0; f < kFrames; ++f) {
                x[f] = r.points[f].x;
                y[f] = r.points[f].y;
            }
            for (int mode = 0; mode < 2; ++mode) {
                analysis::CurveData c(kFrames);
                c.m_bD24 = 1;
                c.m_bD14 = mode == 1 ? 1 : 0;
                LocalDiffusionAlongTrack(c, kFrames, x.data(), y.data());
                analysis::LocalDiffusionToUnits(c, 0, k.px, k.dt);
                ASSERT_EQ(c.m_nPoints, kFrames - 10);
                for (int i = 0; i < c.m_nPoints; ++i)
                    local[mode] += c.m_pY[i];
            }
            windows += kFrames - 10;

            analysis::CurveData c(100);
            ComputeMSD(*s, w, k.px, k.dt, c);
            for (int f = 0; f < analysis::kDpatFrames; ++f)
                if (analysis::DpatValues[w][f][2] != 0.0) {
                    dpat += analysis::DpatValues[w][f][0] / k.dt; // um2 per frame -> um2/s
                    ++dpatWindows;
                }
        }
        ASSERT_EQ(dpatWindows, kWalks * (kFrames - 1 - 20));
        EXPECT_NEAR(local[0] / windows, k.D, 0.04 * k.D) << "D 2-4";
        EXPECT_NEAR(local[1] / windows, k.D, 0.04 * k.D) << "D1-4";
        EXPECT_NEAR(dpat / dpatWindows, k.D, 0.04 * k.D) << "DPAT";
    }
}

TEST(LocalDiffusion, TrajectoryBoundsAreASquareWithAMargin)
{
    auto s = NewStore();
    for (int t = 0; t < 4; ++t)
        analysis::TrajectoryBounds[t] = 5.0;
    analysis::ComputeTrajectoryBounds(*s, 100, 0.5f);
    EXPECT_EQ(analysis::TrajectoryBounds[0], 1e32);
    EXPECT_EQ(analysis::TrajectoryBounds[2], -1e32);

    // Points spanning 0..10 um in x and 0..4 um in y (pixel size 0.5), and a later point
    // beyond the current frame that must not count.
    AddTrack(*s, 0, 2, [](int f) { return FixturePoint{10.0 * f, 4.0 * f, f == 1 ? 0 : 1}; });
    AddTrack(*s, 3, 5, [](int f) { return FixturePoint{f == 5 ? 100.0 : 20.0, 8.0, 1}; });
    analysis::ComputeTrajectoryBounds(*s, 4, 0.5f);
    EXPECT_NEAR(analysis::TrajectoryBounds[0], -0.5, 1e-6);
    EXPECT_NEAR(analysis::TrajectoryBounds[1], -3.5, 1e-6);
    EXPECT_NEAR(analysis::TrajectoryBounds[2], 10.5, 1e-6);
    EXPECT_NEAR(analysis::TrajectoryBounds[3], 7.5, 1e-6);

    // One standing particle: a one-pixel box (0.5 um) plus the margin, never an empty range.
    auto one = NewStore();
    AddTrack(*one, 0, 3, [](int) { return FixturePoint{4.0, 6.0, 1}; });
    analysis::ComputeTrajectoryBounds(*one, 3, 0.5f);
    EXPECT_NEAR(analysis::TrajectoryBounds[0], 2.0 - 0.25 - 0.025, 1e-6);
    EXPECT_NEAR(analysis::TrajectoryBounds[2], 2.0 + 0.25 + 0.025, 1e-6);
    EXPECT_NEAR(analysis::TrajectoryBounds[1], 3.0 - 0.25 - 0.025, 1e-6);
    EXPECT_NEAR(analysis::TrajectoryBounds[3], 3.0 + 0.25 + 0.025, 1e-6);
}
