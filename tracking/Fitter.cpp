// Levenberg-Marquardt fitter: point collection and start values per model
// code, the step loop with its stop rule, the curvature and the linear solve.
//
// Arguments of FitModel by code:
// - code 0 (2-D Gaussian): n window samples of a square window (side sqrt(n)),
//   sample (i, j) at values[j * side + i], -1.1234 outside the image;
//   `window` (the particle size in pixels) sets the background ring and the
//   box of the start search; abscissae are not read.
// - codes 3, 11, 21, 51, 101, 102, 113: n points (abscissae[i], values[i]),
//   -1.111 marks a point to skip; params[0] is the start value of code 11;
//   startA and limitB are the start value and bound of code 3.
// - code 201 (two-channel transform): n entries per coordinate array, entry 2m
//   the reference point of pair m, 2m + 1 the point to map; width and height
//   normalise the model; termFlags selects its terms. The fitted terms also go
//   to TransformParams.
// `text` is never written.
#include "tracking/FitCore.h"
#include "tracking/Transform.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace {

std::atomic<int32_t> g_seedOverride{0};

constexpr int kStagnantSteps = 10;

// Makes room for points 1..count in the context's lists; beyond the capacity
// one point more is kept, enough to tell that the fit is refused.
void ReservePoints(FitContext& ctx, int count, bool tables, bool moved)
{
    const size_t need = static_cast<size_t>(count < kFitMaxPoints ? count : kFitMaxPoints + 1) + 1;
    if (ctx.x.size() < need) {
        ctx.x.resize(need);
        ctx.y.resize(need);
    }
    FitModelContext& m = ctx.model;
    if (tables && m.pointX.size() < need) {
        m.pointX.resize(need);
        m.pointY.resize(need);
        ctx.gaussExp.resize(need);
    }
    if (moved && m.movedX.size() < need) {
        m.movedX.resize(need);
        m.movedY.resize(need);
    }
}

// Points and start values of the rotated elliptical Gaussian.
bool PrepareGaussian(FitContext& ctx, int n, const double* values, int window, double* a)
{
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
    if (side * side != n || values == nullptr)
        return false;
    ReservePoints(ctx, n, true, false);
    FitModelContext& m = ctx.model;
    int count = 0;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double v = values[j * side + i];
            if (v == kFitOutsideImage)
                continue;
            if (count > kFitMaxPoints) {
                ctx.ndata = count;
                return true;
            }
            ++count;
            m.pointX[count] = static_cast<float>(i);
            m.pointY[count] = static_cast<float>(j);
            ctx.x[count] = count;
            ctx.y[count] = v;
        }
    ctx.ndata = count;
    if (count == 0)
        return true;

    // Start: the centre of the largest box sum; the box only tests the index,
    // so a neighbour past the left or right edge is taken from the next row.
    int h = static_cast<int>(window * 0.5);
    if (h > 1)
        h = 1;
    if (h < 0)
        h = 0;
    bool found = false;
    double sMax = 0.0;
    int i0 = 0, j0 = 0;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            if (values[j * side + i] == kFitOutsideImage)
                continue;
            double s = 0.0;
            for (int di = -h; di <= h; ++di)
                for (int dj = -h; dj <= h; ++dj) {
                    const int idx = (j + dj) * side + (i + di);
                    if (idx < 0 || idx >= n || values[idx] == kFitOutsideImage)
                        continue;
                    s += values[idx];
                }
            if (!found || s > sMax) {
                found = true;
                sMax = s;
                i0 = i;
                j0 = j;
            }
        }

    // Background: mean of the samples beyond window / 2 from the window
    // centre, else the smallest sample.
    const double centre = side / 2.0;
    const int ring = window / 2;
    double sum = 0.0, smallest = 0.0;
    int ringCount = 0;
    bool first = true;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double v = values[j * side + i];
            if (v == kFitOutsideImage)
                continue;
            if (first || v < smallest)
                smallest = v;
            first = false;
            const double d = std::sqrt((i - centre) * (i - centre) + (j - centre) * (j - centre));
            if (d > ring) {
                sum += v;
                ++ringCount;
            }
        }
    const double background = ringCount > 0 ? sum / ringCount : smallest;

    a[1] = background;
    a[2] = sMax - background;
    a[3] = i0;
    a[4] = h;
    a[5] = j0;
    a[6] = h;
    a[7] = 0.0;
    return true;
}

// Points of the curve codes: every entry whose value is not -1.111.
bool PrepareCurve(FitContext& ctx, int n, const double* values, const double* abscissae)
{
    if (values == nullptr || abscissae == nullptr)
        return false;
    ReservePoints(ctx, n, false, false);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == kFitSkipPoint)
            continue;
        if (count > kFitMaxPoints)
            break;
        ++count;
        ctx.x[count] = abscissae[i];
        ctx.y[count] = values[i];
    }
    ctx.ndata = count;
    return true;
}

// Point pairs and start values of the two-channel transform.
bool PrepareTransform(FitContext& ctx, int n, const double* values, const double* abscissae,
                      int width, int height, const int* termFlags, double* a)
{
    if (values == nullptr || abscissae == nullptr)
        return false;
    FitModelContext& m = ctx.model;
    for (int i = 0; i < kFitMaxParams; ++i)
        m.termFlags[i] = termFlags ? termFlags[i] : 0;
    const int pairs = n / 2;
    if (pairs > kFitMaxPoints) {
        ctx.ndata = pairs;
        return true;
    }
    ReservePoints(ctx, pairs, true, true);
    for (int p = 0; p < pairs; ++p) {
        const int k = p + 1;
        m.pointX[k] = static_cast<float>(abscissae[2 * p]);
        m.pointY[k] = static_cast<float>(values[2 * p]);
        m.movedX[k] = static_cast<float>(abscissae[2 * p + 1]);
        m.movedY[k] = static_cast<float>(values[2 * p + 1]);
        ctx.x[k] = k;
        ctx.y[k] = 0.0;
    }
    ctx.ndata = pairs;

    const int* f = m.termFlags;
    int ma = 0;
    if (f[2]) {
        a[++ma] = 0.0;
        a[++ma] = width / 2;
        a[++ma] = height / 2;
    }
    if (f[0])
        a[++ma] = abscissae[0] - abscissae[1];
    if (f[1])
        a[++ma] = values[0] - values[1];
    if (f[3])
        a[++ma] = 1.0;
    if (f[4])
        a[++ma] = 1.0;
    if (f[5])
        a[++ma] = 0.0;
    if (f[6])
        a[++ma] = 0.0;
    if (f[7])
        a[++ma] = 0.05;
    if (f[8])
        a[++ma] = 0.05;
    m.ma = ma;
    return true;
}

// Code 3 keeps its first parameter within sqrt(100 B).
void ClampConfined(FitContext& ctx, double* a)
{
    if (ctx.model.code == kFitConfined && 100.0 * ctx.model.limitB < ctx.atry[1] * ctx.atry[1]) {
        ctx.atry[1] = std::sqrt(ctx.model.limitB);
        a[1] = ctx.atry[1];
    }
}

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
    g.q = MakeGaussQuad(a[4], a[6], a[7]);
    g.q4 = MakeGaussQuad(a[4] + g.h[4], a[6], a[7]);
    g.q6 = MakeGaussQuad(a[4], a[6] + g.h[6], a[7]);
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

bool g_fitGeneralPathOnly = false;

FitContext& ThreadFitContext()
{
    thread_local FitContext ctx;
    return ctx;
}

bool FitPrepare(FitContext& ctx, int code, int n, const double* params, const double* values,
                const double* abscissae, int window, double startA, double limitB, int width,
                int height, const int* termFlags, double* a)
{
    FitModelContext& m = ctx.model;
    m.code = code;
    m.limitB = limitB;
    m.width = width;
    m.height = height;
    ctx.ndata = 0;
    switch (code) {
    case kFitGauss2D:
        m.ma = 7;
        return PrepareGaussian(ctx, n, values, window, a);
    case kFitConfined:
        m.ma = 2;
        if (!PrepareCurve(ctx, n, values, abscissae))
            return false;
        a[1] = std::sqrt(limitB) * (1.0 + 0.2 * (NextUniformFit(ctx.rng) - 0.5));
        a[2] = startA * (1.0 + 0.2 * (NextUniformFit(ctx.rng) - 0.5));
        return true;
    case kFitFreeDiffusion:
        m.ma = 1;
        a[1] = params[0];
        return PrepareCurve(ctx, n, values, abscissae);
    case kFitDirected:
    case kFitAnomalous:
        m.ma = 2;
        a[1] = 1.0;
        a[2] = 1.0;
        return PrepareCurve(ctx, n, values, abscissae);
    case kFitOneComponent:
    case kFitTwoComponent:
    case kFitThreeComponent: {
        if (!PrepareCurve(ctx, n, values, abscissae))
            return false;
        double r = code == kFitOneComponent ? 0.0 : params[0];
        FindHalfLevelAbscissa(&r, ctx.x.data(), ctx.y.data(), ctx.ndata);
        if (code == kFitOneComponent) {
            m.ma = 1;
            a[1] = r;
        } else if (code == kFitTwoComponent) {
            m.ma = 3;
            a[1] = 5.0 * r;
            a[2] = r;
            a[3] = 0.5;
        } else {
            m.ma = 5;
            a[1] = 5.0 * r;
            a[2] = r;
            a[3] = 0.2 * r;
            a[4] = 0.5;
            a[5] = 0.2;
        }
        return true;
    }
    case kFitTransform:
        return PrepareTransform(ctx, n, values, abscissae, width, height, termFlags, a);
    default:
        m.ma = 0;
        return false;
    }
}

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

int MarquardtStep(FitContext& ctx, double* a, double* chisq, double* alamda)
{
    const int ma = ctx.model.ma;
    if (*alamda < 0.0) {
        ctx.mfit = ma; // every parameter is free
        *alamda = 0.001;
        ComputeCurvature(ctx, a, ctx.alpha, ctx.beta, chisq);
        ctx.ochisq = *chisq;
        for (int j = 1; j <= ma; ++j)
            ctx.atry[j] = a[j];
        ClampConfined(ctx, a);
    }
    const int mfit = ctx.mfit;
    for (int j = 1; j <= mfit; ++j) {
        for (int k = 1; k <= mfit; ++k)
            ctx.covar[j][k] = ctx.alpha[j][k];
        ctx.covar[j][j] = ctx.alpha[j][j] * (1.0 + *alamda);
        ctx.oneda[j] = ctx.beta[j];
    }
    // A singular system is not an error here: the rows eliminated before the
    // zero pivot move, the others keep the right-hand side. This is what keeps
    // the Gaussian's angle in place while the widths are equal.
    if (*alamda == 0.0 || g_fitGeneralPathOnly)
        GaussJordan(ctx.covar, mfit, ctx.oneda);
    else
        GaussJordanSolve(ctx.covar, mfit, ctx.oneda); // covar is refilled before it is read again
    for (int j = 1; j <= mfit; ++j)
        ctx.da[j] = ctx.oneda[j];
    if (*alamda == 0.0)
        return 1; // covar holds the covariance; with every parameter free it needs no spreading
    for (int l = 1; l <= ma; ++l)
        ctx.atry[l] = a[l] + ctx.da[l];
    ClampConfined(ctx, a);
    if (GaussianFastPath(ctx, ctx.atry)) {
        // The Gaussian's trial: the derivatives only when the chi-square is
        // accepted; a rejected trial's curvature is never read.
        const GaussianTerms g = MakeGaussianTerms(ctx.atry);
        *chisq = 0.0;
        GaussianChiSquare(ctx, g, 1, chisq);
        if (*chisq < ctx.ochisq) {
            ClearCurvature(ctx.covar, ctx.da, ma);
            GaussianCurvature(ctx, g, 1, ctx.covar, ctx.da);
            MirrorCurvature(ctx.covar, ma);
        }
    } else {
        ComputeCurvature(ctx, ctx.atry, ctx.covar, ctx.da, chisq);
    }
    if (*chisq < ctx.ochisq) {
        *alamda *= 0.1;
        ctx.ochisq = *chisq;
        for (int j = 1; j <= mfit; ++j) {
            for (int k = 1; k <= mfit; ++k)
                ctx.alpha[j][k] = ctx.covar[j][k];
            ctx.beta[j] = ctx.da[j];
        }
        for (int l = 1; l <= ma; ++l)
            a[l] = ctx.atry[l];
    } else {
        *alamda *= 10.0;
        *chisq = ctx.ochisq;
    }
    return 1;
}

int FitModel(int code, int n, double* params, const double* values, const double* abscissae,
             char* text, int window, double* chi2, double startA, double limitB, int width,
             int height, const int* termFlags)
{
    (void)text;
    if (n < 5 || params == nullptr || chi2 == nullptr)
        return 0;
    FitContext& ctx = ThreadFitContext();
    ctx.steps = 0;
    const int32_t seed = g_seedOverride.load();
    ctx.rng.idum = -(seed != 0 ? seed : static_cast<int32_t>(std::time(nullptr)));

    double a[kFitDim] = {};
    if (!FitPrepare(ctx, code, n, params, values, abscissae, window, startA, limitB, width, height,
                    termFlags, a))
        return 0;
    const int ma = ctx.model.ma;
    if (ctx.ndata < ma + 1 || ctx.ndata > kFitMaxPoints)
        return 0;

    *chi2 = 1e32;
    for (int j = 0; j < ma; ++j)
        params[j] = a[j + 1];
    if (code == kFitGauss2D)
        params[7] = a[7];

    double chisq = 0.0, alamda = -1.0;
    MarquardtStep(ctx, a, &chisq, &alamda);
    ctx.steps = 1;
    // A start whose chi-square is no number can never be improved on.
    if (!std::isfinite(ctx.ochisq))
        return 0;
    int stagnant = 0;
    while (stagnant < kStagnantSteps) {
        if (ctx.steps >= kFitMaxSteps)
            return 0;
        const double old = chisq;
        MarquardtStep(ctx, a, &chisq, &alamda);
        ++ctx.steps;
        if (chisq > old)
            stagnant = 0;
        else if ((old - chisq) / chisq < 1e-20)
            ++stagnant;
        if (chisq < 1e-10)
            stagnant = kStagnantSteps;
    }
    alamda = 0.0;
    MarquardtStep(ctx, a, &chisq, &alamda);

    if (code == kFitTransform)
        for (int j = 0; j < ma; ++j)
            TransformParams[j] = a[j + 1];
    for (int j = 0; j < ma; ++j)
        params[j] = a[j + 1];
    *chi2 = chisq;
    if (code == kFitGauss2D) {
        params[7] = a[7];
        params[3] = std::fabs(params[3]);
        params[5] = std::fabs(params[5]);
    }
    return 1;
}

int FitLastStepCount()
{
    return ThreadFitContext().steps;
}

void FitSetSeedOverride(int32_t seed)
{
    g_seedOverride.store(seed);
}
