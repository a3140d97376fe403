// Levenberg-Marquardt fitter: point collection and start values per model
// code, the step loop with its stop rule, the curvature and the linear solve.
//
// Arguments of FitModel by code:
// - code 0 (2-D Gaussian): n window samples of a square window (side sqrt(n)),
//   sample (i, j) at values[j * side + i], -1.1234 outside the image;
//   `window` (the particle size in pixels) sets the background ring and the
//   box of the start search; abscissae are not read.
// - codes 3, 11, 21, 51, 101, 102, 113: n points (abscissae[i], values[i]),
//   -1.111 marks a point to skip; params[0] is the start D of code 11 and the
//   one-population fit that codes 102 and 113 start from; startA is the start D
//   of code 3 and limitB the square of the positions' extent, L staying within
//   10 sqrt(limitB). Codes 21 and 51 start from what their points say (the
//   least-squares optimum of the linear 21, a line through the logarithms for 51).
//   Starts are taken in the model's units: a quantity that the model reads as p^2
//   (a D, a size, a fraction) starts p at its square root.
// - code 201 (two-channel transform): n entries per coordinate array, entry 2m
//   the reference point of pair m, 2m + 1 the point to map; width and height
//   normalise the model; termFlags selects its terms. The fitted terms also go
//   to TransformParams.
// `text` is never written.
#include "tracking/FitCore.h"
#include "tracking/Transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

namespace tracking {

namespace {

std::atomic<int32_t> g_seedOverride{0};

constexpr int kStagnantSteps = 10;

// The MSD and population models of the curve windows. Their fits stop after ten steps in a
// row that do not improve the chi-square; the 2-D Gaussian and the two-channel transform keep
// counting such steps over the whole fit.
bool IsCurveModel(int code)
{
    switch (code) {
    case kFitConfined:
    case kFitFreeDiffusion:
    case kFitDirected:
    case kFitAnomalous:
    case kFitOneComponent:
    case kFitTwoComponent:
    case kFitThreeComponent:
        return true;
    default:
        return false;
    }
}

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
    if (static_cast<int64_t>(side) * side != n || values == nullptr)
        return false;
    ReservePoints(ctx, n, true, false);
    // The passes over the points read whole vectors of lanes: the lanes past
    // the last point hold zeros.
    const size_t lanes = static_cast<size_t>(n < kFitMaxPoints ? n : kFitMaxPoints + 1) + 1 + kFitLanes;
    ctx.gaussX.assign(lanes, 0.0);
    ctx.gaussY.assign(lanes, 0.0);
    ctx.gaussExponent.assign(lanes, 0.0);
    ctx.gaussExp.assign(lanes, 0.0);
    if (ctx.y.size() < lanes)
        ctx.y.resize(lanes);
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
            ctx.gaussX[count] = i;
            ctx.gaussY[count] = j;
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

// Start value of a parameter that the model squares, from the quantity it stands for.
double RootOfStart(double quantity)
{
    return std::sqrt(std::max(quantity, 0.0));
}

// Bound of code 3's first parameter: |L| <= sqrt(100 B).
double ConfinedBound(const FitModelContext& m)
{
    return ConfinedBoundL(m.limitB);
}

// Start of "4Dt + (v)2(t)2" (value = v^2 t^2 + 4 D t): the least-squares optimum of the points
// with v^2 >= 0 and D >= 0, which is linear in those two. Where it has v = 0 (or D = 0) the
// model's slope in that parameter vanishes, and a fit from anywhere else creeps towards it
// with every step rejected; started there, the fit has nothing left to find. The optimum is
// the best of the free solution (when both are >= 0) and the fits of one term alone.
void DirectedStart(const FitContext& ctx, double* a)
{
    double s2 = 0.0, s3 = 0.0, s4 = 0.0, s1y = 0.0, s2y = 0.0;
    for (int i = 1; i <= ctx.ndata; ++i) {
        const double t = ctx.x[i], y = ctx.y[i], t2 = t * t;
        s2 += t2;
        s3 += t2 * t;
        s4 += t2 * t2;
        s1y += t * y;
        s2y += t2 * y;
    }
    auto chi2 = [&](double c, double d) {
        double sum = 0.0;
        for (int i = 1; i <= ctx.ndata; ++i) {
            const double t = ctx.x[i], r = ctx.y[i] - (c * t * t + 4.0 * d * t);
            sum += r * r;
        }
        return sum;
    };
    double bestC = 0.0, bestD = 0.0, best = chi2(0.0, 0.0);
    auto consider = [&](double c, double d) {
        if (!(c >= 0.0 && d >= 0.0 && std::isfinite(c) && std::isfinite(d)))
            return;
        const double v = chi2(c, d);
        if (v < best) {
            best = v;
            bestC = c;
            bestD = d;
        }
    };
    const double det = s4 * s2 - s3 * s3;
    if (det > 1e-12 * s4 * s2)
        consider((s2y * s2 - s3 * s1y) / det, (s4 * s1y - s3 * s2y) / (4.0 * det));
    if (s2 > 0.0)
        consider(0.0, s1y / (4.0 * s2));
    if (s4 > 0.0)
        consider(s2y / s4, 0.0);
    a[1] = std::sqrt(bestC);
    a[2] = std::sqrt(bestD);
}

// True when one of the points lies at t = 0 (or before), where "Anomalous" is infinite for an
// exponent below 0.
bool PointAtOrigin(const FitContext& ctx)
{
    for (int i = 1; i <= ctx.ndata; ++i)
        if (ctx.x[i] <= 0.0)
            return true;
    return false;
}

// Start of "Anomalous" (value = A t^alpha): alpha from the line through the logarithms of the
// points above the origin, A the least-squares prefactor for that alpha. A point at t = 0
// holds alpha above 0 (the model is infinite there below it). Without two such points at
// different lags the start is alpha 1, A 1.
void AnomalousStart(const FitContext& ctx, double* a)
{
    double n = 0.0, su = 0.0, sv = 0.0, suu = 0.0, suv = 0.0;
    for (int i = 1; i <= ctx.ndata; ++i) {
        const double t = ctx.x[i], y = ctx.y[i];
        if (!(t > 0.0 && y > 0.0))
            continue;
        const double u = std::log(t), v = std::log(y);
        n += 1.0;
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
    }
    const double spread = suu - su * su / std::max(n, 1.0);
    if (!(n >= 2.0 && spread > 1e-12 * (1.0 + suu))) {
        a[1] = 1.0;
        a[2] = 1.0;
        return;
    }
    double alpha = (suv - su * sv / n) / spread;
    if (PointAtOrigin(ctx))
        alpha = std::max(alpha, 0.01);
    double sg = 0.0, sgy = 0.0;
    for (int i = 1; i <= ctx.ndata; ++i) {
        const double g = std::pow(ctx.x[i], alpha);
        sg += g * g;
        sgy += g * ctx.y[i];
    }
    a[1] = alpha;
    a[2] = RootOfStart(sg > 0.0 ? sgy / sg : 0.0);
}

// A trial of code 3 whose L passes the bound is held at the bound, and its D parameter takes
// the step that the damped system gives with L fixed there, so that a fit whose best lies at
// the bound slides along it to the best D. Only the trial moves: the accepted parameters
// always keep the chi-square they were accepted with.
void HoldConfinedTrial(FitContext& ctx, const double* a, double alamda)
{
    const double bound = ConfinedBound(ctx.model);
    if (std::fabs(ctx.atry[1]) <= bound)
        return;
    ctx.atry[1] = std::copysign(bound, ctx.atry[1]);
    const double dL = ctx.atry[1] - a[1];
    const double curvature = ctx.alpha[2][2] * (1.0 + alamda);
    if (curvature > 0.0)
        ctx.atry[2] = a[2] + (ctx.beta[2] - ctx.alpha[2][1] * dL) / curvature;
}

// A trial of code 51 whose exponent falls to 0 or below while a point lies at t = 0 (where the
// model is infinite below 0 and jumps at 0) is held at half the exponent it steps from, and the
// prefactor takes the step that the damped system gives with the exponent fixed there. An MSD
// that stops rising has its optimum at an exponent towards 0: the fit so goes on towards it,
// with the prefactor at its best, instead of ending at the first step that crosses 0.
void HoldAnomalousTrial(FitContext& ctx, const double* a, double alamda)
{
    if (ctx.atry[1] > 0.0 || !(a[1] > 0.0) || !PointAtOrigin(ctx))
        return;
    ctx.atry[1] = 0.5 * a[1];
    const double dAlpha = ctx.atry[1] - a[1];
    const double curvature = ctx.alpha[2][2] * (1.0 + alamda);
    if (curvature > 0.0)
        ctx.atry[2] = a[2] + (ctx.beta[2] - ctx.alpha[2][1] * dAlpha) / curvature;
}

} // namespace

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
        {
            // L starts where the points level off: the model's plateau L^2 / 3 at the
            // largest of them (the positions' extent sqrt(B) when none is above 0), held
            // within the bound. startA is a diffusion coefficient (the slope of the first
            // lags); the model reads D as the square of its second parameter, so the start is
            // its root. Both are spread by up to 10 % at random.
            double top = 0.0;
            for (int i = 1; i <= ctx.ndata; ++i)
                top = std::max(top, ctx.y[i]);
            const double level = top > 0.0 ? std::sqrt(3.0 * top) : std::sqrt(std::max(limitB, 0.0));
            a[1] = std::min(level * (1.0 + 0.2 * (NextUniformFit(ctx.rng) - 0.5)), ConfinedBound(m));
        }
        a[2] = RootOfStart(startA) * (1.0 + 0.2 * (NextUniformFit(ctx.rng) - 0.5));
        return true;
    case kFitFreeDiffusion:
        m.ma = 1;
        a[1] = RootOfStart(params[0]); // params[0] is a D; the model reads D as a1^2
        return PrepareCurve(ctx, n, values, abscissae);
    case kFitDirected:
    case kFitAnomalous:
        m.ma = 2;
        if (!PrepareCurve(ctx, n, values, abscissae))
            return false;
        if (code == kFitDirected)
            DirectedStart(ctx, a);
        else
            AnomalousStart(ctx, a);
        return true;
    case kFitOneComponent:
    case kFitTwoComponent:
    case kFitThreeComponent: {
        if (!PrepareCurve(ctx, n, values, abscissae))
            return false;
        double r = 0.0;
        if (code == kFitOneComponent) {
            FindHalfLevelAbscissa(&r, ctx.x.data(), ctx.y.data(), ctx.ndata);
            m.ma = 1;
            a[1] = r;
            return true;
        }
        // The populations start from the one-population fit handed in params[0] (q, whose
        // square is the one-population size, a mean of the sizes): two populations at twice
        // and a fifth of it, half each; three at 5, 1 and 0.2 times it with fractions 0.5,
        // 0.2 and 0.3. The model squares every parameter, so each starts at the root of its
        // quantity. Without such a fit the half-level abscissa, itself a size, stands in
        // for q^2.
        double q = params[0];
        if (!(q != 0.0 && std::isfinite(q))) {
            FindHalfLevelAbscissa(&r, ctx.x.data(), ctx.y.data(), ctx.ndata);
            q = RootOfStart(r);
        }
        q = std::fabs(q);
        if (code == kFitTwoComponent) {
            m.ma = 3;
            a[1] = std::sqrt(2.0) * q;
            a[2] = std::sqrt(0.2) * q;
            a[3] = std::sqrt(0.5);
        } else {
            m.ma = 5;
            a[1] = std::sqrt(5.0) * q;
            a[2] = q;
            a[3] = std::sqrt(0.2) * q;
            a[4] = std::sqrt(0.5);
            a[5] = std::sqrt(0.2);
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

int MarquardtStep(FitContext& ctx, double* a, double* chisq, double* alamda)
{
    const int ma = ctx.model.ma;
    if (*alamda < 0.0) {
        ctx.mfit = ma; // every parameter is free
        *alamda = 0.001;
        if (ctx.model.code == kFitConfined && std::fabs(a[1]) > ConfinedBound(ctx.model))
            a[1] = std::copysign(ConfinedBound(ctx.model), a[1]); // a start, before its chi-square
        ComputeCurvature(ctx, a, ctx.alpha, ctx.beta, chisq);
        ctx.ochisq = *chisq;
        for (int j = 1; j <= ma; ++j)
            ctx.atry[j] = a[j];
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
    if (ctx.model.code == kFitConfined)
        HoldConfinedTrial(ctx, a, *alamda);
    else if (ctx.model.code == kFitAnomalous)
        HoldAnomalousTrial(ctx, a, *alamda);
    TrialCurvature(ctx, ctx.atry, ctx.covar, ctx.da, chisq);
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

namespace {

// The fit of FitModel once its count of entries has passed.
int RunFit(int code, int n, double* params, const double* values, const double* abscissae,
           int window, double* chi2, double startA, double limitB, int width, int height,
           const int* termFlags)
{
    if (params == nullptr || chi2 == nullptr)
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
    // The curve models stop after ten steps in a row that gain nothing (a relative 1e-20 or
    // less): a fit that still improves now and then goes on. The 2-D Gaussian and the
    // transform stop after ten such steps in all. A curve model still improving at the step
    // cap keeps what it reached (its parameters were accepted with their chi-square); any
    // other fit fails there.
    const bool curve = IsCurveModel(code);
    int stagnant = 0;
    while (stagnant < kStagnantSteps) {
        if (ctx.steps >= ctx.stepCap) {
            if (!curve)
                return 0;
            break;
        }
        const double old = chisq;
        MarquardtStep(ctx, a, &chisq, &alamda);
        ++ctx.steps;
        if (chisq > old)
            stagnant = 0;
        else if ((old - chisq) / chisq < 1e-20)
            ++stagnant;
        else if (curve)
            stagnant = 0;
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

} // namespace

int FitModel(int code, int n, double* params, const double* values, const double* abscissae,
             char* text, int window, double* chi2, double startA, double limitB, int width,
             int height, const int* termFlags)
{
    (void)text;
    if (n < 5)
        return 0;
    return RunFit(code, n, params, values, abscissae, window, chi2, startA, limitB, width, height,
                  termFlags);
}

int FitMsdModelFewPoints(int code, int n, double* params, const double* values,
                         const double* abscissae, double* chi2, double startA, double limitB)
{
    if (n < 3 || n >= 5 || (code != kFitConfined && code != kFitDirected && code != kFitAnomalous))
        return 0;
    return RunFit(code, n, params, values, abscissae, 0, chi2, startA, limitB, 0, 0, nullptr);
}

double ConfinedBoundL(double limitB)
{
    return 10.0 * std::sqrt(std::max(limitB, 0.0));
}

int FitLastStepCount()
{
    return ThreadFitContext().steps;
}

void FitSetSeedOverride(int32_t seed)
{
    g_seedOverride.store(seed);
}

} // namespace tracking
