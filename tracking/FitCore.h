// Inside of the Levenberg-Marquardt fitter: the per-thread working context, the
// step, the curvature, the linear solve and the Gaussian's quadratic form.
// Vectors and matrices are indexed from 1, as the parameter vector a[1..ma].
// Plain C++: no Qt. Only the fitter's own units and their tests include this.
#pragma once

#include "tracking/Fitter.h"

#include <cmath>
#include <vector>

namespace tracking {

// Rows and columns 0..kFitDim-1, used from 1.
constexpr int kFitDim = kFitMaxParams + 2;
constexpr double kFitTwoPi = 6.28318530717958;
// Width that replaces a zero Gaussian width.
constexpr double kFitMinWidth = 1e-6;
// Points that the Gaussian's passes handle at once.
constexpr int kFitLanes = 4;

typedef double FitMatrix[kFitDim][kFitDim];

// Everything one fit works on. One context per thread, reused between fits so
// that a fit allocates nothing once the point lists have reached their size.
struct FitContext {
    FitModelContext model;
    std::vector<double> x, y; // the points, from index 1
    // The Gaussian's sample coordinates as doubles, and its exponent and
    // exponential per point at the parameters of the last chi-square pass, for
    // the derivative pass that follows. From index 1, with room for a whole
    // vector of lanes past the last point.
    std::vector<double> gaussX, gaussY, gaussExponent, gaussExp;
    int ndata = 0;
    int mfit = 0;        // number of free parameters (every parameter is free)
    double ochisq = 0.0; // chi-square of the parameters last accepted
    FitMatrix alpha = {}, covar = {};
    double atry[kFitDim] = {}, beta[kFitDim] = {}, da[kFitDim] = {}, oneda[kFitDim] = {};
    FitRandomState rng;
    int steps = 0;
    int stepCap = kFitMaxSteps; // a fit still going after this many steps fails
};

// Tests set this to run every model through ModelWithDerivatives and every
// step through the full GaussJordan: the general path that the Gaussian's
// shared-term passes and the solve-only elimination must agree with.
extern bool g_fitGeneralPathOnly;

// The calling thread's context.
FitContext& ThreadFitContext();

// Collects the points of `code` into ctx and writes the start vector into
// a[1..ma] (ctx.model.ma). Returns false for a code without a model or input
// it cannot read (no abscissae, a code-0 sample count that is not a square);
// params is not written.
bool FitPrepare(FitContext& ctx, int code, int n, const double* params, const double* values,
                const double* abscissae, int window, double startA, double limitB, int width,
                int height, const int* termFlags, double* a);

// One Levenberg-Marquardt step. *alamda < 0 starts a fit, 0 turns covar into
// the covariance matrix. Always returns 1.
int MarquardtStep(FitContext& ctx, double* a, double* chisq, double* alamda);

// Curvature matrix (alpha), gradient (beta) and chi-square at a.
void ComputeCurvature(FitContext& ctx, double* a, FitMatrix& alpha, double* beta, double* chisq);

// The same at a step's trial parameters, where only the chi-square has to be
// there when it is not below ctx.ochisq (the trial is rejected).
void TrialCurvature(FitContext& ctx, double* atry, FitMatrix& alpha, double* beta, double* chisq);

// Gauss-Jordan elimination with full pivoting of the n x n matrix a and the
// right-hand side b: a becomes its inverse and b the solution. Returns 0 at a
// singular matrix, leaving the rows eliminated so far as they are.
int GaussJordan(FitMatrix& a, int n, double* b);

// The same elimination for b only: b comes out as from GaussJordan, bit for
// bit; what a holds afterwards is no result. The steps of a fit use it.
int GaussJordanSolve(FitMatrix& a, int n, double* b);

// GaussJordanSolve of seven unknowns as processors without 256-bit vectors
// run it (the same numbers), for tests on processors that have them.
int GaussJordanSolve7Portable(FitMatrix& a, double* b);

// The quadratic form of the rotated elliptical Gaussian for widths sx, sy
// (a zero width counts as kFitMinWidth) and angle theta.
struct GaussQuad {
    double xx, xy, yy;
};

struct GaussAngle {
    double c, s, s2; // cos, sin and sin of twice the angle
};

inline GaussAngle MakeGaussAngle(double theta)
{
    return {std::cos(theta), std::sin(theta), std::sin(2.0 * theta)};
}

inline GaussQuad MakeGaussQuad(double sx, double sy, const GaussAngle& t)
{
    if (sx == 0.0)
        sx = kFitMinWidth;
    if (sy == 0.0)
        sy = kFitMinWidth;
    const double c = t.c, s = t.s, s2 = t.s2;
    GaussQuad q;
    q.xx = c * c / (2.0 * sx * sx) + s * s / (2.0 * sy * sy);
    q.xy = -s2 / (4.0 * sx * sx) + s2 / (4.0 * sy * sy);
    q.yy = s * s / (2.0 * sx * sx) + c * c / (2.0 * sy * sy);
    return q;
}

inline GaussQuad MakeGaussQuad(double sx, double sy, double theta)
{
    return MakeGaussQuad(sx, sy, MakeGaussAngle(theta));
}

// offset + amplitude exp(-(Qxx dx^2 + 2 Qxy dx dy + Qyy dy^2)). Every Gaussian
// value of the fitter goes through here, so that the fast curvature of the
// Gaussian gives the same numbers as the general path.
inline double GaussExponent(const GaussQuad& q, double dx, double dy)
{
    return -(q.xx * dx * dx + 2.0 * q.xy * dx * dy + q.yy * dy * dy);
}

inline double GaussExp(const GaussQuad& q, double dx, double dy)
{
    return std::exp(GaussExponent(q, dx, dy));
}

inline double GaussValue(double offset, double amplitude, const GaussQuad& q, double dx, double dy)
{
    return offset + amplitude * GaussExp(q, dx, dy);
}

// The angle brought into (-2 pi, 0].
inline double ReduceFitAngle(double angle)
{
    return angle - std::ceil(angle / kFitTwoPi) * kFitTwoPi;
}

// Forward-difference step of parameter value v.
inline double FitDerivativeStep(double v)
{
    return v == 0.0 ? 0.001 : v * 1e-5;
}

} // namespace tracking
