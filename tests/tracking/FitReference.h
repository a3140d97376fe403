// A frozen copy of the 2-D Gaussian fit as it was before its passes were sped
// up: every point through the per-point model with forward differences, every
// step through the full Gauss-Jordan elimination. The tests hold the fitter's
// results against it.
#pragma once

namespace fitref {

struct Result {
    int ok = 0;          // what FitModel returns
    double params[8] = {};
    double chi2 = 0.0;
    int steps = 0;       // Levenberg-Marquardt steps made
};

// The Gaussian fit of a square window of n samples (sample (i, j) at index
// j * side + i, -1.1234 outside the image), as FitModel(0, ...) did it.
// params and chi2 of the result are written only where FitModel writes them.
Result FitGaussian(int n, const double* values, int window, const double* params, double chi2);

} // namespace fitref
