// Localisation precision of the 2-D Gaussian fit on simulated spots, against
// the least-squares precision of Mortensen et al. (Nat. Methods 7, 377, 2010):
// var = (sa2 / N) (16/9 + 8 pi sa2 b2 / (N a2)), sa2 = s2 + a2 / 12, with N
// the spot's photons, b2 the background photons per pixel and a = 1 pixel.
#include "tracking/Fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Draws many small windows with one Gaussian spot and Poisson noise each, fits them, and compares
// the scatter of the fitted centres with the formula's value. Simulate builds and fits the windows
// of one photon and background setting and returns an Outcome; the test divides its sd by the
// result of MortensenLeastSquares. Both read kSigma, so a change of the spot width reaches
// simulation and formula together.
constexpr int kSide = 7;
constexpr double kSigma = 1.3;

// Expected photons of pixel i (covering [i - 0.5, i + 0.5]) from a spot at c.
double PixelFraction(int i, double c)
{
    // Integrates a unit-area Gaussian over the pixel along one axis; the x and y results multiply
    // to the pixel's share of the photons. For i = 3 and c = 3 it is erf(0.272), about 0.30.
    const double k = 1.0 / (kSigma * std::sqrt(2.0));
    return 0.5 * (std::erf((i + 0.5 - c) * k) - std::erf((i - 0.5 - c) * k));
}

struct Outcome {
    int spots = 0, failed = 0;
    double biasX = 0, biasY = 0, sd = 0;
};

Outcome Simulate(double photons, double background, int spots, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    std::vector<double> w(kSide * kSide);
    std::vector<double> ex, ey;
    Outcome out;
    out.spots = spots;
    for (int s = 0; s < spots; ++s) {
        // Index 3 is the middle of 0 to 6, so the true centre falls anywhere within the middle
        // pixel.
        const double cx = 3.0 + offset(rng), cy = 3.0 + offset(rng);
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                std::poisson_distribution<int> poisson(background +
                                                       photons * PixelFraction(i, cx) * PixelFraction(j, cy));
                w[j * kSide + i] = poisson(rng);
            }
        tracking::FitParams p = {};
        double chi2 = 0.0;
        if (tracking::FitModel(tracking::kFitGauss2D, kSide * kSide, p, w.data(), nullptr, nullptr, 4, &chi2, 0.0, 0.0,
                               0, 0, nullptr) != 1) {
            // A failed fit adds no error, so the statistics below count the successes only.
            ++out.failed;
            continue;
        }
        ex.push_back(p[2] - cx);
        ey.push_back(p[4] - cy);
    }
    const double n = static_cast<double>(ex.size());
    double sx = 0, sy = 0;
    for (size_t k = 0; k < ex.size(); ++k) {
        sx += ex[k];
        sy += ey[k];
    }
    out.biasX = sx / n;
    out.biasY = sy / n;
    double v = 0;
    for (size_t k = 0; k < ex.size(); ++k)
        v += (ex[k] - out.biasX) * (ex[k] - out.biasX) + (ey[k] - out.biasY) * (ey[k] - out.biasY);
    // Pools both axes: 2n squared deviations less the two means taken from the same data, so at
    // least two fits must have succeeded.
    out.sd = std::sqrt(v / (2.0 * n - 2.0));
    return out;
}

double MortensenLeastSquares(double photons, double background)
{
    // Here sa2 = 1.69 + 0.083 = 1.773; with 500 photons and background 2 the result is about 0.083
    // pixels.
    const double sa2 = kSigma * kSigma + 1.0 / 12.0;
    return std::sqrt(sa2 / photons * (16.0 / 9.0 + 8.0 * M_PI * sa2 * background / photons));
}

TEST(FitAccuracy, CentrePrecisionNearTheLeastSquaresBound)
{
    const double photonCounts[] = {500, 2000, 10000};
    const double backgrounds[] = {2, 10};
    const int spots = 2000;
    std::printf("\n  sigma %.1f px, %d x %d window, %d spots per row, Poisson noise\n", kSigma, kSide,
                kSide, spots);
    std::printf("  %7s %5s %7s %9s %9s %9s %11s %7s\n", "photons", "bg", "failed", "bias x", "bias y",
                "sd", "Mortensen", "ratio");
    unsigned seed = 1000;
    for (double photons : photonCounts)
        for (double background : backgrounds) {
            const Outcome o = Simulate(photons, background, spots, seed++);
            const double bound = MortensenLeastSquares(photons, background);
            std::printf("  %7.0f %5.0f %7d %9.4f %9.4f %9.4f %11.4f %7.3f\n", photons, background,
                        o.failed, o.biasX, o.biasY, o.sd, bound, o.sd / bound);
            SCOPED_TRACE(testing::Message() << photons << " photons, background " << background);
            EXPECT_LT(o.failed, spots / 100);
            EXPECT_LT(std::fabs(o.biasX), 0.02);
            EXPECT_LT(std::fabs(o.biasY), 0.02);
            // A spread below 0.75 of the formula fails just as one above 1.25 does.
            EXPECT_NEAR(o.sd / bound, 1.0, 0.25);
        }
}

} // namespace
