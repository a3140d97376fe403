// The 2-D Gaussian fit against the frozen per-point fit of FitReference.cpp,
// on the benchmark's spots and on noisy, off-centre, elliptic, rotated,
// clipped and failing windows.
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
    bool spot = true; // false: nothing to fit, only the chi-square is compared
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
                    w[j * side + i] = tracking::kFitOutsideImage;
            what += " clipped left";
        }
        if (k % 7 == 3) { // near the bottom edge
            for (int i = 0; i < side; ++i)
                w[(side - 1) * side + i] = tracking::kFitOutsideImage;
            what += " clipped bottom";
        }
        out.push_back({what, w, k % 11 == 0 ? 2 : 4});
    }
    out.push_back({"noiseless circular", GaussWindow(7, {1.0, 40.0, 3.2, 1.3, 2.9, 1.3, 0.0})});
    out.push_back({"noiseless elliptic rotated", GaussWindow(11, {0.0, 40.0, 6.1, 1.5, 5.2, 2.2, -2.5})});
    out.push_back({"noiseless rotated beyond a turn", GaussWindow(7, {5.0, 50.0, 3.4, 1.0, 2.7, 1.6, 7.0})});
    out.push_back({"spot in the corner", GaussWindow(7, {3.0, 30.0, 0.4, 1.1, 5.8, 1.4, 0.3})});
    out.push_back({"window 0: point-like start", GaussWindow(7, {1.0, 30.0, 3.0, 1.2, 3.0, 1.0, 0.0}), 0});
    out.push_back({"flat window", std::vector<double>(49, 7.0), 4, false});
    {
        std::vector<double> w(49);
        for (double& v : w)
            v = 5.0 + 2.0 * noise();
        out.push_back({"noise only", w, 4, false});
    }
    out.push_back({"every sample outside", std::vector<double>(49, tracking::kFitOutsideImage)});
    {
        std::vector<double> w(49, tracking::kFitOutsideImage);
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

// Where the fitted values of the two paths differ is set by the stop rule,
// not by the passes: the fit ends after ten steps that do not lower the
// chi-square, wherever rounding leaves it in a flat valley (nearly circular
// spots have a flat angle, noiseless ones stop anywhere below 1e-10). Any
// change in the last bits of one sum, a different order of the same additions
// included, moves such a fit by up to 1e-7 px and its widths by up to 1e-4
// relative, and ends it up to three steps earlier or later. So the two paths
// must give the same fit: the same return code, the chi-square within 1e-4
// relative, offset and amplitude within 1e-5, the centre within 1e-5 px (a few
// hundredths of a pixel is the precision of a localisation), the quadratic form of widths
// and angle within 1e-3 (the widths alone may come back swapped with the
// angle a quarter turn on), and the step count within four. Windows without a
// spot (flat, noise only) have no such values: there the chi-square only. The
// test prints how many windows agree within 1e-9 in every value and to the
// step.
TEST(FitReference, GaussianFitsAgreeWithThePerPointFit)
{
    const std::vector<Window> windows = Windows();
    int exact = 0, sameSteps = 0;
    double worstCentre = 0.0, worstRel = 0.0;
    for (const Window& c : windows) {
        SCOPED_TRACE(c.what);
        tracking::FitParams p;
        for (int j = 0; j < tracking::kFitMaxParams; ++j)
            p[j] = -7.0 - j; // shows which slots are written
        double chi2 = -3.0;
        std::vector<double> w = c.w;
        const int ok = tracking::FitModel(tracking::kFitGauss2D, static_cast<int>(w.size()), p, w.data(), nullptr,
                                          nullptr, c.window, &chi2, 0.0, 0.0, 0, 0, nullptr);
        const int steps = tracking::FitLastStepCount();
        const double untouched[8] = {-7, -8, -9, -10, -11, -12, -13, -14};
        const fitref::Result ref =
            fitref::FitGaussian(static_cast<int>(c.w.size()), c.w.data(), c.window, untouched, -3.0);
        ASSERT_EQ(ok, ref.ok);
        EXPECT_LE(std::abs(steps - ref.steps), 4) << steps << " vs " << ref.steps;
        for (int j = 8; j < tracking::kFitMaxParams; ++j)
            EXPECT_EQ(p[j], -7.0 - j) << j;
        if (!ok) { // what a refused fit leaves is the same, bit for bit
            EXPECT_EQ(steps, ref.steps);
            for (int j = 0; j < 8; ++j)
                EXPECT_TRUE(p[j] == ref.params[j] || (std::isnan(p[j]) && std::isnan(ref.params[j])))
                    << j << ": " << p[j] << " vs " << ref.params[j];
            EXPECT_TRUE(chi2 == ref.chi2 || (std::isnan(chi2) && std::isnan(ref.chi2)));
            continue;
        }
        EXPECT_EQ(p[6], p[7]);
        EXPECT_GE(p[3], 0.0);
        EXPECT_GE(p[5], 0.0);
        const tracking::GaussQuad q = tracking::MakeGaussQuad(p[3], p[5], p[6]);
        const tracking::GaussQuad rq = tracking::MakeGaussQuad(ref.params[3], ref.params[5], ref.params[6]);
        const double dev[] = {
            Deviation(chi2, ref.chi2, 1e-6),       Deviation(p[0], ref.params[0], 1.0),
            Deviation(p[1], ref.params[1], 1.0),   Deviation(q.xx, rq.xx, 0.01),
            Deviation(q.xy, rq.xy, 0.01),          Deviation(q.yy, rq.yy, 0.01),
        };
        const double centre = std::fmax(std::fabs(p[2] - ref.params[2]), std::fabs(p[4] - ref.params[4]));
        const char* names[] = {"chi-square", "offset", "amplitude", "xx", "xy", "yy"};
        for (int k = 0; k < (c.spot ? 6 : 1); ++k)
            EXPECT_LE(dev[k], k == 0 ? 1e-4 : k < 3 ? 1e-5 : 1e-3) << names[k];
        if (c.spot)
            EXPECT_LE(centre, 1e-5) << p[2] << "," << p[4] << " vs " << ref.params[2] << "," << ref.params[4];

        double most = centre;
        for (double d : dev)
            most = std::fmax(most, d);
        for (int j = 0; j < 8; ++j)
            most = std::fmax(most, Deviation(p[j], ref.params[j], 1.0));
        exact += most <= 1e-9 && steps == ref.steps;
        sameSteps += steps == ref.steps;
        if (c.spot) {
            worstCentre = std::fmax(worstCentre, centre);
            worstRel = std::fmax(worstRel, std::fmax(dev[1], dev[2]));
        }
    }
    std::printf("  %zu windows: %d within 1e-9 in every value and to the step, %d to the step; "
                "centres within %.2g px, offsets and amplitudes within %.2g\n",
                windows.size(), exact, sameSteps, worstCentre, worstRel);
}

} // namespace
