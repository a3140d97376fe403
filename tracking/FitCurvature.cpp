// Curvature of the Levenberg-Marquardt fit and the linear solve of its steps.
// The 2-D Gaussian, by far the most frequent fit, goes through passes that
// share its trigonometry between the points and its exponentials between the
// derivatives, and that compute a trial's derivatives only once its
// chi-square is accepted; they give the same numbers as the general path
// through ModelWithDerivatives.
#include "tracking/FitCore.h"

#include <cmath>
#include <utility>

bool g_fitGeneralPathOnly = false;

namespace {

// The model terms of the Gaussian that are the same for every point of one
// curvature pass: the base and perturbed parameters and the quadratic forms,
// so that the per-point work is six exponentials and no trigonometry.
struct GaussianTerms {
    double a1, a2, a3, a5;       // base parameters
    double p1, p2, p3, p5;       // parameters moved by their derivative step
    double h[8];                 // derivative steps
    GaussQuad q, q4, q6, q7;     // base form, and with width x, width y, angle moved
};

GaussianTerms MakeGaussianTerms(const double* a)
{
    GaussianTerms g;
    for (int j = 1; j <= 7; ++j)
        g.h[j] = FitDerivativeStep(a[j]);
    g.a1 = a[1];
    g.a2 = a[2];
    g.a3 = a[3];
    g.a5 = a[5];
    g.p1 = a[1] + g.h[1];
    g.p2 = a[2] + g.h[2];
    g.p3 = a[3] + g.h[3];
    g.p5 = a[5] + g.h[5];
    const GaussAngle t = MakeGaussAngle(a[7]);
    g.q = MakeGaussQuad(a[4], a[6], t);
    g.q4 = MakeGaussQuad(a[4] + g.h[4], a[6], t);
    g.q6 = MakeGaussQuad(a[4], a[6] + g.h[6], t);
    g.q7 = MakeGaussQuad(a[4], a[6], a[7] + g.h[7]);
    return g;
}

inline void AccumulatePoint(FitMatrix& alpha, double* beta, double* chisq, const double* dyda,
                            int ma, double dy)
{
    for (int l = 1; l <= ma; ++l) {
        const double wt = dyda[l];
        for (int m = 1; m <= l; ++m)
            alpha[l][m] += wt * dyda[m];
        beta[l] += dy * wt;
    }
    *chisq += dy * dy;
}

// First pass over the Gaussian's points from `first` on: adds their squared
// residuals to *chisq and keeps each point's exponential for the second pass.
void GaussianChiSquare(FitContext& ctx, const GaussianTerms& g, int first, double* chisq)
{
    const float* px = ctx.model.pointX.data();
    const float* py = ctx.model.pointY.data();
    const double* y = ctx.y.data();
    double* ex = ctx.gaussExp.data();
    double chi = *chisq;
    for (int i = first; i <= ctx.ndata; ++i) {
        const double e = GaussExp(g.q, static_cast<double>(px[i]) - g.a3, static_cast<double>(py[i]) - g.a5);
        ex[i] = e;
        const double dy = y[i] - (g.a1 + g.a2 * e);
        chi += dy * dy;
    }
    *chisq = chi;
}

// Second pass: adds the points' terms to the lower triangle of alpha and to
// beta, in the order in which the general path adds them. The points go in
// blocks: the exponents, the exponentials and the differences each in a loop
// of their own, so that everything but the exponential runs in vector
// registers (the same operations, so the same numbers).
void GaussianCurvature(const FitContext& ctx, const GaussianTerms& g, int first, FitMatrix& alpha,
                       double* beta)
{
    constexpr int kBlock = 64;
    const float* px = ctx.model.pointX.data();
    const float* py = ctx.model.pointY.data();
    const double* yobs = ctx.y.data();
    const double* ex = ctx.gaussExp.data();
    double al[8][8] = {}, be[8] = {};
    for (int l = 1; l <= 7; ++l) {
        for (int m = 1; m <= l; ++m)
            al[l][m] = alpha[l][m];
        be[l] = beta[l];
    }
    alignas(32) double moved[5][kBlock]; // parameters 3 to 7 moved
    alignas(32) double d[8][kBlock];     // forward differences 1 to 7
    alignas(32) double res[kBlock];      // residuals
    for (int i0 = first; i0 <= ctx.ndata; i0 += kBlock) {
        const int count = ctx.ndata - i0 + 1 < kBlock ? ctx.ndata - i0 + 1 : kBlock;
        for (int k = 0; k < count; ++k) {
            const double x = static_cast<double>(px[i0 + k]), y = static_cast<double>(py[i0 + k]);
            const double dx = x - g.a3, dy = y - g.a5;
            moved[0][k] = GaussExponent(g.q, x - g.p3, dy);
            moved[1][k] = GaussExponent(g.q4, dx, dy);
            moved[2][k] = GaussExponent(g.q, dx, y - g.p5);
            moved[3][k] = GaussExponent(g.q6, dx, dy);
            moved[4][k] = GaussExponent(g.q7, dx, dy);
        }
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < count; ++k)
                moved[r][k] = std::exp(moved[r][k]);
        for (int k = 0; k < count; ++k) {
            const double e = ex[i0 + k];
            const double y = g.a1 + g.a2 * e;
            d[1][k] = ((g.p1 + g.a2 * e) - y) / g.h[1];
            d[2][k] = ((g.a1 + g.p2 * e) - y) / g.h[2];
            for (int r = 0; r < 5; ++r)
                d[r + 3][k] = ((g.a1 + g.a2 * moved[r][k]) - y) / g.h[r + 3];
            res[k] = yobs[i0 + k] - y;
        }
        for (int k = 0; k < count; ++k) {
            const double dy = res[k];
            for (int l = 1; l <= 7; ++l) {
                const double wt = d[l][k];
                for (int m = 1; m <= l; ++m)
                    al[l][m] += wt * d[m][k];
                be[l] += dy * wt;
            }
        }
    }
    for (int l = 1; l <= 7; ++l) {
        for (int m = 1; m <= l; ++m)
            alpha[l][m] = al[l][m];
        beta[l] = be[l];
    }
}

void ClearCurvature(FitMatrix& alpha, double* beta, int ma)
{
    for (int j = 1; j <= ma; ++j) {
        for (int k = 1; k <= j; ++k)
            alpha[j][k] = 0.0;
        beta[j] = 0.0;
    }
}

void MirrorCurvature(FitMatrix& alpha, int ma)
{
    for (int j = 2; j <= ma; ++j)
        for (int k = 1; k < j; ++k)
            alpha[k][j] = alpha[j][k];
}

// Whether the Gaussian's shared terms may serve every point of a pass at a:
// not when the first point has to bring the angle into one turn.
bool GaussianFastPath(const FitContext& ctx, const double* a)
{
    return !g_fitGeneralPathOnly && ctx.model.code == kFitGauss2D && ctx.ndata > 0 &&
           ReduceFitAngle(a[7]) == a[7];
}

} // namespace

void ComputeCurvature(FitContext& ctx, double* a, FitMatrix& alpha, double* beta, double* chisq)
{
    const FitModelContext& model = ctx.model;
    const int ma = model.ma;
    ClearCurvature(alpha, beta, ma);
    *chisq = 0.0;
    // The three population fractions stay a partition.
    if (model.code == kFitThreeComponent && a[4] * a[4] + a[5] * a[5] > 1.0)
        a[5] = std::sqrt(1.0 - a[4] * a[4]);

    double dyda[kFitDim];
    int first = 1;
    if (model.code == kFitGauss2D && ctx.ndata > 0 && !g_fitGeneralPathOnly) {
        // An angle beyond one turn is brought back while the first point is
        // evaluated, after that point's other derivatives: that point goes the
        // general way. The rest share the precomputed terms.
        if (!GaussianFastPath(ctx, a)) {
            double ymod;
            ModelWithDerivatives(model, ctx.x[1], a, &ymod, dyda, ma);
            AccumulatePoint(alpha, beta, chisq, dyda, ma, ctx.y[1] - ymod);
            first = 2;
        }
        const GaussianTerms g = MakeGaussianTerms(a);
        GaussianChiSquare(ctx, g, first, chisq);
        GaussianCurvature(ctx, g, first, alpha, beta);
        first = ctx.ndata + 1;
    }
    for (int i = first; i <= ctx.ndata; ++i) {
        double ymod;
        ModelWithDerivatives(model, ctx.x[i], a, &ymod, dyda, ma);
        AccumulatePoint(alpha, beta, chisq, dyda, ma, ctx.y[i] - ymod);
    }
    MirrorCurvature(alpha, ma);
}

namespace {

// N > 0 fixes the size at compile time (the Gaussian's 7), so that the loops
// unroll.
template <int N>
int GaussJordanN(FitMatrix& a, int size, double* b)
{
    const int n = N > 0 ? N : size;
    int indxc[kFitDim], indxr[kFitDim], ipiv[kFitDim] = {};
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        int irow = 0, icol = 0;
        for (int j = 1; j <= n; ++j) {
            if (ipiv[j] == 1)
                continue;
            for (int k = 1; k <= n; ++k) {
                if (ipiv[k] == 0) {
                    const double v = std::fabs(a[j][k]);
                    const bool take = v >= big;
                    big = take ? v : big;
                    irow = take ? j : irow;
                    icol = take ? k : icol;
                } else if (ipiv[k] > 1) {
                    return 0;
                }
            }
        }
        if (icol == 0) // no pivot candidate: the matrix holds no number
            return 0;
        ++ipiv[icol];
        if (irow != icol) {
            for (int l = 1; l <= n; ++l)
                std::swap(a[irow][l], a[icol][l]);
            std::swap(b[irow], b[icol]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0)
            return 0;
        const double pivinv = 1.0 / a[icol][icol];
        a[icol][icol] = 1.0;
        for (int l = 1; l <= n; ++l)
            a[icol][l] *= pivinv;
        b[icol] *= pivinv;
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == icol)
                continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 1; l <= n; ++l)
                a[ll][l] -= a[icol][l] * dum;
            b[ll] -= b[icol] * dum;
        }
    }
    for (int l = n; l >= 1; --l) {
        if (indxr[l] != indxc[l])
            for (int k = 1; k <= n; ++k)
                std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
    return 1;
}

// The solution b of a x = b by the same elimination, in the same order, as
// GaussJordan; only the columns not yet eliminated are carried along (no
// column feeds another), so a is left partly eliminated.
template <int N>
int GaussJordanSolveN(FitMatrix& a, int size, double* b)
{
    const int n = N > 0 ? N : size;
    int freeIdx[kFitDim]; // indices not yet pivoted, ascending
    int nFree = n;
    for (int k = 0; k < n; ++k)
        freeIdx[k] = k + 1;
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        int irow = 0, icol = 0;
        for (int fj = 0; fj < nFree; ++fj) {
            const int j = freeIdx[fj];
            for (int fk = 0; fk < nFree; ++fk) {
                const int k = freeIdx[fk];
                const double v = std::fabs(a[j][k]);
                const bool take = v >= big;
                big = take ? v : big;
                irow = take ? j : irow;
                icol = take ? k : icol;
            }
        }
        if (icol == 0)
            return 0;
        int pos = 0;
        while (freeIdx[pos] != icol)
            ++pos;
        for (int f = pos; f + 1 < nFree; ++f)
            freeIdx[f] = freeIdx[f + 1];
        --nFree;
        if (irow != icol) {
            for (int l = 1; l <= n; ++l)
                std::swap(a[irow][l], a[icol][l]);
            std::swap(b[irow], b[icol]);
        }
        if (a[icol][icol] == 0.0)
            return 0;
        const double pivinv = 1.0 / a[icol][icol];
        for (int f = 0; f < nFree; ++f)
            a[icol][freeIdx[f]] *= pivinv;
        b[icol] *= pivinv;
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == icol)
                continue;
            const double dum = a[ll][icol];
            for (int f = 0; f < nFree; ++f) {
                const int l = freeIdx[f];
                a[ll][l] -= a[icol][l] * dum;
            }
            b[ll] -= b[icol] * dum;
        }
    }
    return 1;
}

} // namespace

int GaussJordan(FitMatrix& a, int n, double* b)
{
    return n == 7 ? GaussJordanN<7>(a, n, b) : GaussJordanN<0>(a, n, b);
}

int GaussJordanSolve(FitMatrix& a, int n, double* b)
{
    return n == 7 ? GaussJordanSolveN<7>(a, n, b) : GaussJordanSolveN<0>(a, n, b);
}

void TrialCurvature(FitContext& ctx, double* atry, FitMatrix& alpha, double* beta, double* chisq)
{
    if (!GaussianFastPath(ctx, atry)) {
        ComputeCurvature(ctx, atry, alpha, beta, chisq);
        return;
    }
    // A rejected trial's curvature is never read: the derivatives only once
    // the chi-square is accepted.
    const int ma = ctx.model.ma;
    const GaussianTerms g = MakeGaussianTerms(atry);
    *chisq = 0.0;
    GaussianChiSquare(ctx, g, 1, chisq);
    if (*chisq < ctx.ochisq) {
        ClearCurvature(alpha, beta, ma);
        GaussianCurvature(ctx, g, 1, alpha, beta);
        MirrorCurvature(alpha, ma);
    }
}
