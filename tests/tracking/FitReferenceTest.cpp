// The 2-D Gaussian fit against the frozen per-point fit of FitReference.cpp:
// the same return code and step count, and every fitted parameter and the
// chi-square within 1e-9 relative, on the benchmark's spots and on noisy,
// off-centre, elliptic, rotated, clipped and failing windows.
#include "tests/tracking/FitReference.h"
#include "tests/tracking/FitTestWindows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace fittest;

struct Window {
    std::string what;
    std::vector<double> w;
    int window = 4;
};

// Fixed noise in [-1, 1].
struct Noise {
    uint32_t state = 2463534242u;
    double operator()()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state % 2001) / 1000.0 - 1.0;
    }
};

std::vector<Window> Windows()
{
    std::vector<Window> out;
    for (int side : {7, 11}) {
        const std::vector<std::vector<double>> spots = BenchSpots(side, side == 7 ? 256 : 48);
        for (size_t k = 0; k < spots.size(); ++k)
            out.push_back({"bench " + std::to_string(side) + " #" + std::to_string(k), spots[k]});
    }
    Noise noise;
    for (int k = 0; k < 60; ++k) {
        const int side = k % 3 ? 7 : 11;
        const double c = (side - 1) / 2.0;
        // Off-centre by up to 1.5 px, widths 0.8 to 2.4, any angle.
        const Spot s{2.0 + 3.0 * (k % 4), 20.0 + 4.0 * k, c + 1.5 * noise(), 0.8 + 0.4 * (k % 5),
                     c + 1.5 * noise(), 0.8 + 0.3 * (k % 6), 0.37 * k - 6.0};
        std::vector<double> w = GaussWindow(side, s);
        for (double& v : w)
            v += (1.0 + k % 4) * noise();
        std::string what = "noisy #" + std::to_string(k);
        if (k % 5 == 0) { // near the left edge of the frame
            for (int j = 0; j < side; ++j)
                for (int i = 0; i < 1 + k % 3; ++i)
                    w[j * side + i] = kFitOutsideImage;
            what += " clipped left";
        }
        if (k % 7 == 3) { // near the bottom edge
            for (int i = 0; i < side; ++i)
                w[(side - 1) * side + i] = kFitOutsideImage;
            what += " clipped bottom";
        }
        out.push_back({what, w, k % 11 == 0 ? 2 : 4});
    }
    out.push_back({"noiseless circular", GaussWindow(7, {1.0, 40.0, 3.2, 1.3, 2.9, 1.3, 0.0})});
    out.push_back({"noiseless elliptic rotated", GaussWindow(11, {0.0, 40.0, 6.1, 1.5, 5.2, 2.2, -2.5})});
    out.push_back({"noiseless rotated beyond a turn", GaussWindow(7, {5.0, 50.0, 3.4, 1.0, 2.7, 1.6, 7.0})});
    out.push_back({"spot in the corner", GaussWindow(7, {3.0, 30.0, 0.4, 1.1, 5.8, 1.4, 0.3})});
    out.push_back({"window 0: point-like start", GaussWindow(7, {1.0, 30.0, 3.0, 1.2, 3.0, 1.0, 0.0}), 0});
    out.push_back({"flat window", std::vector<double>(49, 7.0)});
    {
        std::vector<double> w(49);
        for (double& v : w)
            v = 5.0 + 2.0 * noise();
        out.push_back({"noise only", w});
    }
    out.push_back({"every sample outside", std::vector<double>(49, kFitOutsideImage)});
    {
        std::vector<double> w(49, kFitOutsideImage);
        for (int k : {3, 10, 17, 24, 31, 38, 45})
            w[k] = 4.0;
        out.push_back({"seven samples: too few", w});
    }
    {
        std::vector<double> w = GaussWindow(7, {1.0, 40.0, 3.2, 1.3, 2.9, 1.5, 0.2});
        w[20] = std::numeric_limits<double>::quiet_NaN();
        out.push_back({"a sample that is no number", w});
    }
    {
        std::vector<double> w = GaussWindow(7, {1.0, 40.0, 3.2, 1.3, 2.9, 1.5, 0.2});
        w[30] = std::numeric_limits<double>::infinity();
        out.push_back({"an infinite sample", w});
    }
    out.push_back({"not a square", std::vector<double>(48, 1.0)});
    out.push_back({"four samples", std::vector<double>(4, 1.0)});
    return out;
}

// Relative difference, with values below `floor` in size compared absolutely
// at floor scale; two values that are no number agree.
double Deviation(double got, double want, double floor)
{
    if (got == want || (std::isnan(got) && std::isnan(want)))
        return 0.0;
    return std::fabs(got - want) / std::fmax(std::fmax(std::fabs(got), std::fabs(want)), floor);
}

TEST(FitReference, GaussianFitsAgreeWithThePerPointFit)
{
    const std::vector<Window> windows = Windows();
    double worst = 0.0;
    std::string worstWhat;
    for (const Window& c : windows) {
        SCOPED_TRACE(c.what);
        FitParams p;
        for (int j = 0; j < kFitMaxParams; ++j)
            p[j] = -7.0 - j; // shows which slots are written
        double chi2 = -3.0;
        std::vector<double> w = c.w;
        const int ok = FitModel(kFitGauss2D, static_cast<int>(w.size()), p, w.data(), nullptr,
                                nullptr, c.window, &chi2, 0.0, 0.0, 0, 0, nullptr);
        const int steps = FitLastStepCount();
        const double untouched[8] = {-7, -8, -9, -10, -11, -12, -13, -14};
        const fitref::Result ref =
            fitref::FitGaussian(static_cast<int>(c.w.size()), c.w.data(), c.window, untouched, -3.0);
        ASSERT_EQ(ok, ref.ok);
        EXPECT_EQ(steps, ref.steps);
        // The chi-square's floor: a noiseless fit ends below 1e-10.
        const double dChi = Deviation(chi2, ref.chi2, 1e-10);
        EXPECT_LE(dChi, 1e-9) << chi2 << " vs " << ref.chi2;
        double dMax = dChi;
        for (int j = 0; j < 8; ++j) {
            // Positions, widths and amplitudes are of order 1 and more; an
            // offset or angle near 0 is held to 1e-9 absolute.
            const double d = Deviation(p[j], ref.params[j], 1.0);
            EXPECT_LE(d, 1e-9) << "parameter " << j << ": " << p[j] << " vs " << ref.params[j];
            dMax = std::fmax(dMax, d);
        }
        for (int j = 8; j < kFitMaxParams; ++j)
            EXPECT_EQ(p[j], -7.0 - j) << j;
        if (dMax > worst) {
            worst = dMax;
            worstWhat = c.what;
        }
    }
    std::printf("  %zu windows, largest relative deviation %.3g (%s)\n", windows.size(), worst,
                worstWhat.c_str());
}

} // namespace
