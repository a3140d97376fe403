// Least-squares optima of the MSD models "4Dt + (v)2(t)2" and "Anomalous" over a set of
// points, found by dense searches that share nothing with the fitter: the references of the
// fitter's and the curve fit's tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace msdopt {

// Sum of squared residuals of v^2 t^2 + 4 D t.
inline double DirectedChi2(const std::vector<double>& t, const std::vector<double>& y, double v, double D)
{
    double sum = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double r = y[i] - (v * v * t[i] * t[i] + 4.0 * D * t[i]);
        sum += r * r;
    }
    return sum;
}

// Best D >= 0 for the speed v (the model is linear in D) and its chi-square.
inline double DirectedProfile(const std::vector<double>& t, const std::vector<double>& y, double v, double& D)
{
    double stt = 0.0, sty = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        stt += t[i] * t[i];
        sty += t[i] * (y[i] - v * v * t[i] * t[i]);
    }
    D = stt > 0.0 ? std::max(0.0, sty / (4.0 * stt)) : 0.0;
    return DirectedChi2(t, y, v, D);
}

// Least-squares (v >= 0, D >= 0): v = 0 and a logarithmic grid of v up to vMax, the best node
// narrowed by golden sections.
inline double DirectedOptimum(const std::vector<double>& t, const std::vector<double>& y, double vMax, double& v,
                              double& D)
{
    double best = DirectedProfile(t, y, 0.0, D), at = 0.0;
    bool zero = true;
    v = 0.0;
    const double lo = std::log(1e-6 * vMax), hi = std::log(vMax);
    const int nodes = 1000;
    for (int i = 0; i <= nodes; ++i) {
        const double u = lo + (hi - lo) * i / nodes;
        double d;
        const double c = DirectedProfile(t, y, std::exp(u), d);
        if (c < best) {
            best = c;
            at = u;
            zero = false;
        }
    }
    if (zero)
        return best;
    double a = at - (hi - lo) / nodes, b = at + (hi - lo) / nodes, d;
    for (int it = 0; it < 100; ++it) {
        const double m1 = a + (b - a) / 3.0, m2 = b - (b - a) / 3.0;
        if (DirectedProfile(t, y, std::exp(m1), d) < DirectedProfile(t, y, std::exp(m2), d))
            b = m2;
        else
            a = m1;
    }
    v = std::exp(0.5 * (a + b));
    const double refined = DirectedProfile(t, y, v, D);
    if (refined <= best)
        return refined;
    v = std::exp(at);
    return DirectedProfile(t, y, v, D);
}

// Sum of squared residuals of A t^alpha.
inline double AnomalousChi2(const std::vector<double>& t, const std::vector<double>& y, double alpha, double A)
{
    double sum = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double r = y[i] - A * std::pow(t[i], alpha);
        sum += r * r;
    }
    return sum;
}

// Best A >= 0 for the exponent alpha (the model is linear in A) and its chi-square.
inline double AnomalousProfile(const std::vector<double>& t, const std::vector<double>& y, double alpha, double& A)
{
    double sgg = 0.0, sgy = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double g = std::pow(t[i], alpha);
        sgg += g * g;
        sgy += g * y[i];
    }
    A = sgg > 0.0 ? std::max(0.0, sgy / sgg) : 0.0;
    return AnomalousChi2(t, y, alpha, A);
}

// Least-squares (alpha, A) with 0 < alpha <= alphaMax (the points include the origin, where the
// model is infinite below 0): a grid of alpha narrowed by golden sections.
inline double AnomalousOptimum(const std::vector<double>& t, const std::vector<double>& y, double alphaMax,
                               double& alpha, double& A)
{
    const int nodes = 1000;
    const double step = alphaMax / nodes;
    double best = 1e300, at = step;
    for (int i = 1; i <= nodes; ++i) {
        double a;
        const double c = AnomalousProfile(t, y, i * step, a);
        if (c < best) {
            best = c;
            at = i * step;
        }
    }
    double lo = std::max(1e-9, at - step), hi = std::min(alphaMax, at + step), a;
    for (int it = 0; it < 100; ++it) {
        const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
        if (AnomalousProfile(t, y, m1, a) < AnomalousProfile(t, y, m2, a))
            hi = m2;
        else
            lo = m1;
    }
    alpha = 0.5 * (lo + hi);
    const double refined = AnomalousProfile(t, y, alpha, A);
    if (refined > best) {
        alpha = at;
        return AnomalousProfile(t, y, alpha, A);
    }
    return refined;
}

} // namespace msdopt
