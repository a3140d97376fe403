// Synthetic fit windows with known Gaussian spots, shared by the fitter's tests.
#pragma once

#include "tracking/FitCore.h"

#include <cmath>
#include <random>
#include <vector>

namespace fittest {

struct Spot {
    double offset, amplitude, cx, sx, cy, sy, angle;
};

// A noiseless window of side `side`: sample (i, j) at index j * side + i.
inline std::vector<double> GaussWindow(int side, const Spot& s)
{
    std::vector<double> w(side * side);
    const tracking::GaussQuad q = tracking::MakeGaussQuad(s.sx, s.sy, s.angle);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            w[j * side + i] = tracking::GaussValue(s.offset, s.amplitude, q, i - s.cx, j - s.cy);
    return w;
}

inline int FitGauss(std::vector<double>& w, double* p, double* chi2, int window = 4)
{
    return tracking::FitModel(tracking::kFitGauss2D, static_cast<int>(w.size()), p, w.data(), nullptr, nullptr, window,
                              chi2, 0.0, 0.0, 0, 0, nullptr);
}

// The fit benchmark's spots: sigma 1.3 px near the window centre, 2000
// photons on a background of 10 per pixel, Poisson noise, fixed seed.
inline std::vector<std::vector<double>> BenchSpots(int side, int count)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<std::vector<double>> spots;
    const double sigma = 1.3, photons = 2000.0, background = 10.0;
    for (int s = 0; s < count; ++s) {
        const double cx = (side - 1) / 2.0 + u(rng), cy = (side - 1) / 2.0 + u(rng);
        std::vector<double> w(side * side);
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const double ex = 0.5 * (std::erf((i + 0.5 - cx) / (sigma * std::sqrt(2.0))) -
                                         std::erf((i - 0.5 - cx) / (sigma * std::sqrt(2.0))));
                const double ey = 0.5 * (std::erf((j + 0.5 - cy) / (sigma * std::sqrt(2.0))) -
                                         std::erf((j - 0.5 - cy) / (sigma * std::sqrt(2.0))));
                std::poisson_distribution<int> p(background + photons * ex * ey);
                w[j * side + i] = p(rng);
            }
        spots.push_back(std::move(w));
    }
    return spots;
}

} // namespace fittest
