// Curvature of the Levenberg-Marquardt fit and the linear solve of its steps.
// The 2-D Gaussian, by far the most frequent fit, goes through passes of its
// own: the trigonometry once per pass, the exponent and exponential of each
// point once per parameter set (shared between the chi-square and the
// derivatives), the derivatives only once a trial's chi-square is accepted,
// and the moved exponentials from the kept ones by a short series. They
// follow the general path through ModelWithDerivatives to rounding.
#include "tracking/FitCore.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tracking {

bool g_fitGeneralPathOnly = false;

// The vector type of the passes below is wider than the baseline's registers;
// it never crosses a call that is not inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The points go through the Gaussian's passes kFitLanes at a time, in vector
// registers where the machine has them.
typedef double Lanes __attribute__((vector_size(kFitLanes * sizeof(double))));
typedef int64_t LaneMask __attribute__((vector_size(kFitLanes * sizeof(double))));
#define FIT_INLINE inline __attribute__((always_inline))
// The passes also come in a version for processors with 256-bit vectors (the
// same operations on the same lanes, so the same numbers), chosen at load time. Not
// under ThreadSanitizer: the clone resolver runs before the sanitizer's run time is
// ready and crashes at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define FIT_LANES_TARGETS __attribute__((target_clones("avx2", "default")))
#define FIT_HAVE_AVX2_DISPATCH 1
#else
#define FIT_LANES_TARGETS
#define FIT_HAVE_AVX2_DISPATCH 0
#endif

FIT_INLINE Lanes LoadLanes(const double* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

FIT_INLINE void StoreLanes(double* p, const Lanes& v)
{
    std::memcpy(p, &v, sizeof v);
}

// The model terms of the Gaussian that are the same for every point of one
// curvature pass: the base and perturbed parameters and the quadratic forms,
// so that the per-point work has no trigonometry.
struct GaussianTerms {
    double a1, a2, a3, a5;       // base parameters
    double p1, p2, p3, p5;       // parameters moved by their derivative step
    double h[8];                 // derivative steps
    double inv[8];               // and their inverses
    GaussQuad q, q4, q6, q7;     // base form, and with width x, width y, angle moved
};

GaussianTerms MakeGaussianTerms(const double* a)
{
    GaussianTerms g;
    for (int j = 1; j <= 7; ++j) {
        g.h[j] = FitDerivativeStep(a[j]);
        g.inv[j] = 1.0 / g.h[j];
    }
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

// GaussExponent on a vector of points, operation for operation.
FIT_INLINE Lanes LanesExponent(const GaussQuad& q, const Lanes& dx, const Lanes& dy)
{
    return -(q.xx * dx * dx + 2.0 * q.xy * dx * dy + q.yy * dy * dy);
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

// exp(x) on a vector of lanes, within about one unit in the last place, for
// kExpLow <= x <= kExpHigh (normal results); the lanes outside that range or
// no number are marked in *outside and left to std::exp.
constexpr double kExpLow = -708.0, kExpHigh = 709.0;

FIT_INLINE Lanes ExpLanes(const Lanes& x, LaneMask* outside)
{
    *outside |= ~((x >= kExpLow) & (x <= kExpHigh));
    const Lanes xs = (x >= kExpLow) & (x <= kExpHigh) ? x : Lanes{};
    // x = k ln 2 + r, |r| <= ln 2 / 2; the high part of ln 2 has zeros enough
    // below its 32 leading bits that k times it is exact.
    constexpr double kShift = 6755399441055744.0; // 1.5 * 2^52: rounds to an integer
    const Lanes t = xs * 1.4426950408889634 + kShift;
    const Lanes k = t - kShift;
    const Lanes r = (xs - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
    // exp(r) = 1 + r + r^2 (1/2! + r/3! + ... + r^11/13!), the last term
    // below 1e-17 of the result.
    Lanes q = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
    q = q * r + 1.0 / 39916800.0;
    q = q * r + 1.0 / 3628800.0;
    q = q * r + 1.0 / 362880.0;
    q = q * r + 1.0 / 40320.0;
    q = q * r + 1.0 / 5040.0;
    q = q * r + 1.0 / 720.0;
    q = q * r + 1.0 / 120.0;
    q = q * r + 1.0 / 24.0;
    q = q * r + 1.0 / 6.0;
    q = q * r + 0.5;
    const Lanes p = 1.0 + (r + (r * r) * q);
    // 2^k from its exponent bits: k + 1023 lies in 1..2046 in the range.
    const LaneMask kBits = (LaneMask)t - (LaneMask)(Lanes{} + kShift);
    const Lanes scale = (Lanes)((kBits + 1023) << 52);
    return p * scale;
}

// First pass over the Gaussian's points from `first` on: adds their squared
// residuals to *chisq and keeps each point's exponent and exponential for the
// derivative pass.
FIT_LANES_TARGETS void GaussianChiSquare(FitContext& ctx, const GaussianTerms& g, int first, double* chisq)
{
    const double* px = ctx.gaussX.data();
    const double* py = ctx.gaussY.data();
    const double* y = ctx.y.data();
    double* expo = ctx.gaussExponent.data();
    double* ex = ctx.gaussExp.data();
    const int n = ctx.ndata;
    LaneMask outside = {};
    for (int i = first; i <= n; i += kFitLanes) {
        const Lanes E = LanesExponent(g.q, LoadLanes(px + i) - g.a3, LoadLanes(py + i) - g.a5);
        StoreLanes(expo + i, E);
        StoreLanes(ex + i, ExpLanes(E, &outside));
    }
    bool any = false;
    for (int l = 0; l < kFitLanes; ++l)
        any |= outside[l] != 0;
    if (any)
        for (int i = first; i <= n; ++i)
            if (!(expo[i] >= kExpLow && expo[i] <= kExpHigh))
                ex[i] = std::exp(expo[i]);
    double chi = *chisq;
    for (int i = first; i <= n; ++i) {
        const double dy = y[i] - (g.a1 + g.a2 * ex[i]);
        chi += dy * dy;
    }
    *chisq = chi;
}

// exp(d) - 1 for |d| <= kSmallStep, to well below a unit in the last place of
// exp(d): the series up to d^7 / 7!.
constexpr double kSmallStep = 1.0 / 64.0;

FIT_INLINE Lanes ExpMinusOneSmall(const Lanes& d)
{
    Lanes p = d * (1.0 / 5040.0) + 1.0 / 720.0;
    p = p * d + 1.0 / 120.0;
    p = p * d + 1.0 / 24.0;
    p = p * d + 1.0 / 6.0;
    p = p * d + 0.5;
    p = p * d + 1.0;
    return p * d;
}

// Second pass: adds the points' terms to the lower triangle of alpha and to
// beta. A moved parameter changes the exponent by a small d: the moved
// exponential is the kept one times exp(d), by a short series instead of a
// new exponential (an exponential where d is not small). Offset and amplitude
// enter linearly and need neither. The differences are formed as the
// per-point model forms them, (offset + amplitude e') - value.
FIT_LANES_TARGETS void GaussianCurvature(FitContext& ctx, const GaussianTerms& g, int first, FitMatrix& alpha,
                       double* beta)
{
    constexpr int kBlock = 64;
    const double* px = ctx.gaussX.data();
    const double* py = ctx.gaussY.data();
    const double* yobs = ctx.y.data();
    const double* expo = ctx.gaussExponent.data();
    const double* ex = ctx.gaussExp.data();
    Lanes al[8][8] = {}, be[8] = {};
    alignas(32) double moved[5][kBlock]; // exponents with parameters 3 to 7 moved
    alignas(32) double d[8][kBlock];     // forward differences 1 to 7, before division
    alignas(32) double res[kBlock];      // residuals
    for (int i0 = first; i0 <= ctx.ndata; i0 += kBlock) {
        const int count = ctx.ndata - i0 + 1 < kBlock ? ctx.ndata - i0 + 1 : kBlock;
        const int lanesUsed = (count + kFitLanes - 1) / kFitLanes * kFitLanes;
        LaneMask small = ~LaneMask{};
        for (int k = 0; k < lanesUsed; k += kFitLanes) {
            const Lanes x = LoadLanes(px + i0 + k), y = LoadLanes(py + i0 + k);
            const Lanes dx = x - g.a3, dy = y - g.a5;
            const Lanes E = LoadLanes(expo + i0 + k), e = LoadLanes(ex + i0 + k);
            const Lanes value = g.a1 + g.a2 * e;
            StoreLanes(d[1] + k, (g.p1 + g.a2 * e) - value);
            StoreLanes(d[2] + k, (g.a1 + g.p2 * e) - value);
            StoreLanes(res + k, LoadLanes(yobs + i0 + k) - value);
            const Lanes Em[5] = {LanesExponent(g.q, x - g.p3, dy), LanesExponent(g.q4, dx, dy),
                                 LanesExponent(g.q, dx, y - g.p5), LanesExponent(g.q6, dx, dy),
                                 LanesExponent(g.q7, dx, dy)};
            for (int r = 0; r < 5; ++r) {
                const Lanes step = Em[r] - E;
                small &= step * step <= kSmallStep * kSmallStep; // false for no number
                StoreLanes(moved[r] + k, Em[r]);
                const Lanes em = e + e * ExpMinusOneSmall(step);
                StoreLanes(d[r + 3] + k, (g.a1 + g.a2 * em) - value);
            }
        }
        bool large = false;
        for (int l = 0; l < kFitLanes; ++l)
            large |= small[l] == 0;
        if (large) {
            for (int r = 0; r < 5; ++r)
                for (int k = 0; k < count; ++k) {
                    const double step = moved[r][k] - expo[i0 + k];
                    if (step * step <= kSmallStep * kSmallStep)
                        continue;
                    const double e = ex[i0 + k];
                    d[r + 3][k] = (g.a1 + g.a2 * std::exp(moved[r][k])) - (g.a1 + g.a2 * e);
                }
        }
        for (int k = count; k < lanesUsed; ++k) {
            for (int l = 1; l <= 7; ++l)
                d[l][k] = 0.0;
            res[k] = 0.0;
        }
        for (int l = 1; l <= 7; ++l) {
            const Lanes invL = Lanes{} + g.inv[l];
            for (int k = 0; k < lanesUsed; k += kFitLanes)
                StoreLanes(d[l] + k, LoadLanes(d[l] + k) * invL);
        }
        for (int l = 1; l <= 7; ++l) {
            for (int m = 1; m <= l; ++m) {
                Lanes s = al[l][m];
                for (int k = 0; k < lanesUsed; k += kFitLanes)
                    s += LoadLanes(d[l] + k) * LoadLanes(d[m] + k);
                al[l][m] = s;
            }
            Lanes b = be[l];
            for (int k = 0; k < lanesUsed; k += kFitLanes)
                b += LoadLanes(res + k) * LoadLanes(d[l] + k);
            be[l] = b;
        }
    }
    // (By reference: a vector passed by value to a function not inlined would
    // cross between the two versions' calling conventions.)
    static_assert(kFitLanes == 4, "the lanes are added in pairs");
    auto sum = [](const Lanes& v) { return (v[0] + v[1]) + (v[2] + v[3]); };
    for (int l = 1; l <= 7; ++l) {
        for (int m = 1; m <= l; ++m)
            alpha[l][m] += sum(al[l][m]);
        beta[l] += sum(be[l]);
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

namespace {

// GaussJordanSolveN for the Gaussian's seven parameters on a compact copy:
// row r holds a[r+1][1..7] and b[r+1] in its last slot, so that the pivot
// row's scaling and every elimination run over whole rows of eight (two
// 256-bit vectors where the processor has them). The entries that
// GaussJordanSolveN carries along get the same operations on the same
// operands, and the pivots are searched as there; the other entries (columns
// already eliminated) are never read.
FIT_INLINE int GaussJordanSolve7Body(FitMatrix& a, double* b)
{
    constexpr int n = 7, w = 8;
    alignas(64) double m[n][w];
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c)
            m[r][c] = a[r + 1][c + 1];
        m[r][n] = b[r + 1];
    }
    int freeIdx[n] = {0, 1, 2, 3, 4, 5, 6}; // not yet pivoted, ascending
    int nFree = n;
    int result = 1;
    for (int i = 0; i < n; ++i) {
        int irow = -1, icol = -1;
        double big = 0.0;
        for (int fj = 0; fj < nFree; ++fj) {
            const int j = freeIdx[fj];
            for (int fk = 0; fk < nFree; ++fk) {
                const int k = freeIdx[fk];
                const double v = std::fabs(m[j][k]);
                if (v >= big) { // the last of equal sizes; no number never
                    big = v;
                    irow = j;
                    icol = k;
                }
            }
        }
        if (icol < 0) {
            result = 0;
            break;
        }
        int pos = 0;
        while (freeIdx[pos] != icol)
            ++pos;
        for (int f = pos; f + 1 < nFree; ++f)
            freeIdx[f] = freeIdx[f + 1];
        --nFree;
        if (irow != icol)
            for (int c = 0; c < w; ++c)
                std::swap(m[irow][c], m[icol][c]);
        if (m[icol][icol] == 0.0) {
            result = 0;
            break;
        }
        const double pivinv = 1.0 / m[icol][icol];
        for (int c = 0; c < w; ++c)
            m[icol][c] *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol)
                continue;
            const double dum = m[ll][icol];
            for (int c = 0; c < w; ++c)
                m[ll][c] -= m[icol][c] * dum;
        }
    }
    for (int r = 0; r < n; ++r)
        b[r + 1] = m[r][n];
    return result;
}

#if FIT_HAVE_AVX2_DISPATCH
__attribute__((target("avx2"))) int GaussJordanSolve7Avx2(FitMatrix& a, double* b)
{
    return GaussJordanSolve7Body(a, b);
}
#endif

} // namespace

int GaussJordanSolve7Portable(FitMatrix& a, double* b)
{
    return GaussJordanSolve7Body(a, b);
}

namespace {

int GaussJordanSolve7(FitMatrix& a, double* b)
{
#if FIT_HAVE_AVX2_DISPATCH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return GaussJordanSolve7Avx2(a, b);
#endif
    return GaussJordanSolve7Body(a, b);
}

} // namespace

int GaussJordanSolve(FitMatrix& a, int n, double* b)
{
    // a is left partly eliminated in either case; the steps refill it.
    return n == 7 ? GaussJordanSolve7(a, b) : GaussJordanSolveN<0>(a, n, b);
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

} // namespace tracking
