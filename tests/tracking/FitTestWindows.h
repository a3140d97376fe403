// Synthetic fit windows with known Gaussian spots, shared by the fitter's tests.
#pragma once

#include "tracking/FitCore.h"

#include <vector>

namespace fittest {

struct Spot {
    double offset, amplitude, cx, sx, cy, sy, angle;
};

// A noiseless window of side `side`: sample (i, j) at index j * side + i.
inline std::vector<double> GaussWindow(int side, const Spot& s)
{
    std::vector<double> w(side * side);
    const GaussQuad q = MakeGaussQuad(s.sx, s.sy, s.angle);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            w[j * side + i] = GaussValue(s.offset, s.amplitude, q, i - s.cx, j - s.cy);
    return w;
}

inline int FitGauss(std::vector<double>& w, double* p, double* chi2, int window = 4)
{
    return FitModel(kFitGauss2D, static_cast<int>(w.size()), p, w.data(), nullptr, nullptr, window,
                    chi2, 0.0, 0.0, 0, 0, nullptr);
}

} // namespace fittest
