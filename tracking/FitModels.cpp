// Model functions of the Levenberg-Marquardt fitter, their forward-difference
// derivatives, the uniform generator of the randomised start values and the
// half-level search of the distribution models.
#include "tracking/FitCore.h"

#include "base/MinimalStandard.h"

#include <cmath>
#include <cstdint>

namespace tracking {

// The randomised start values draw from the minimal standard generator behind
// its shuffle table, with the fitter's own state.
float NextUniformFit(FitRandomState& st)
{
    return MinimalStandardShuffled(st.idum, st.iy, st.iv);
}

// Parameters are packed without gaps: only selected terms take a slot, and the rotation with its
// centre comes first although its flag is f[2]. With f[2] and f[3] set, a[0..2] are the angle and
// centre and a[3] is stretchX. Terms not selected keep their neutral values, so null flags leave
// the point in place to rounding.
void ApplyTransformTerms(const double* a, const int* flags, double width, double height,
                         double* x, double* y)
{
    static const int kNoTerm[kFitMaxParams] = {};
    const int* f = flags ? flags : kNoTerm;
    double theta = 0, cx = 0, cy = 0, shiftX = 0, shiftY = 0, stretchX = 1, stretchY = 1;
    double shearX = 0, shearY = 0, distX = 0, distY = 0;
    int p = 0;
    if (f[2]) {
        theta = a[p++];
        cx = a[p++];
        cy = a[p++];
    }
    if (f[0])
        shiftX = a[p++];
    if (f[1])
        shiftY = a[p++];
    if (f[3])
        stretchX = a[p++];
    if (f[4])
        stretchY = a[p++];
    if (f[5])
        shearX = a[p++];
    if (f[6])
        shearY = a[p++];
    if (f[7])
        distX = a[p++];
    if (f[8])
        distY = a[p++];

    // The order is part of the parameters' meaning: shift, rotation about (cx, cy), stretch,
    // shear, distortion. Swapping steps would change what fitted values stand for.
    const double u = *x + shiftX, v = *y + shiftY;
    const double c = std::cos(theta), s = std::sin(theta);
    const double xr = c * (u - cx) - s * (v - cy) + cx;
    const double yr = s * (u - cx) + c * (v - cy) + cy;
    const double xs = xr * stretchX, ys = yr * stretchY;
    const double xh = xs + shearX * ys;
    // Uses the already sheared xh, so the two shears are applied one after the other.
    const double yh = ys + shearY * xh;
    const double W = width, H = height;
    // Maps the image to -1..1 with its centre at 0, so width and height must not be zero. At width
    // 100, x = 100 in the middle row gives nx = 1 and r2 = 1; distX = 0.1 then moves it to (0.9 +
    // 1) * 50 = 95.
    const double nx = (2.0 * xh - W) / W, ny = (2.0 * yh - H) / H;
    const double r2 = nx * nx + ny * ny;
    *x = ((1.0 - distX * r2) * nx + 1.0) * W / 2.0;
    *y = ((1.0 - distY * r2) * ny + 1.0) * H / 2.0;
}

namespace {

// Point k of the tables, or 0 when x does not name one.
int PointIndex(const std::vector<float>& table, double x)
{
    // The negated comparison also catches NaN. Slot 0 is never a point, which frees 0 to mean
    // none.
    if (!(x >= 1.0) || x >= static_cast<double>(table.size()))
        return 0;
    return static_cast<int>(x);
}

// Distance between point k mapped by the two-channel transform and its
// reference. The selected terms are read from a[1..] in packing order.
double TransformDistance(const FitModelContext& ctx, const double* a, int k)
{
    double x = ctx.movedX[k], y = ctx.movedY[k];
    ApplyTransformTerms(a + 1, ctx.termFlags, ctx.width, ctx.height, &x, &y);
    const double ex = x - ctx.pointX[k], ey = y - ctx.pointY[k];
    return std::sqrt(ex * ex + ey * ey);
}

} // namespace

double ModelValue(const FitModelContext& ctx, double* a, double x)
{
    const double t = x;
    switch (ctx.code) {
    case 0: {
        // The replacement is written into the vector passed in; ModelWithDerivatives passes a
        // copy, so its caller's widths keep their zeros.
        if (a[4] == 0.0)
            a[4] = kFitMinWidth;
        if (a[6] == 0.0)
            a[6] = kFitMinWidth;
        const int k = PointIndex(ctx.pointX, x);
        if (k == 0 || k >= static_cast<int>(ctx.pointY.size()))
            return 0.0;
        const GaussQuad q = MakeGaussQuad(a[4], a[6], a[7]);
        return GaussValue(a[1], a[2], q, static_cast<double>(ctx.pointX[k]) - a[3],
                          static_cast<double>(ctx.pointY[k]) - a[5]);
    }
    case 3:
        if (a[1] == 0.0)
            return 0.0;
        // For small t this tends to 4 * a[2]^2 * t, the straight line of case 11, and for large t
        // it levels off at a[1]^2 / 3. Squaring keeps the coefficients from going negative.
        return (a[1] * a[1] / 3.0) * (1.0 - std::exp(-12.0 * a[2] * a[2] * t / (a[1] * a[1])));
    case 11:
        return 4.0 * a[1] * a[1] * t;
    case 21:
        return 4.0 * a[2] * a[2] * t + a[1] * a[1] * t * t;
    case 51:
        return a[2] * a[2] * std::pow(t, a[1]);
    case 101:
        return 1.0 - std::exp(-t / (a[1] * a[1]));
    case 102:
        // The second weight is the remainder of the first, so the weights sum to 1 and the value
        // at t = 0 is 0.
        return 1.0 - (a[3] * a[3] * std::exp(-t / (a[1] * a[1])) +
                      (1.0 - a[3] * a[3]) * std::exp(-t / (a[2] * a[2])));
    case 113:
        return 1.0 - (a[4] * a[4] * std::exp(-t / (a[1] * a[1])) +
                      a[5] * a[5] * std::exp(-t / (a[2] * a[2])) +
                      (1.0 - a[4] * a[4] - a[5] * a[5]) * std::exp(-t / (a[3] * a[3])));
    case 201: {
        const int k = PointIndex(ctx.pointX, x);
        if (k == 0 || k >= static_cast<int>(ctx.pointY.size()) ||
            k >= static_cast<int>(ctx.movedX.size()) || k >= static_cast<int>(ctx.movedY.size()))
            return 0.0;
        // The model value is itself the distance left between the two points.
        return TransformDistance(ctx, a, k);
    }
    default:
        return 0.0;
    }
}

void ModelWithDerivatives(const FitModelContext& ctx, double x, double* a, double* y,
                          double* dyda, int na)
{
    // Only entries 1 to na are filled, so na must cover every parameter that the model reads.
    double copy[kFitDim];
    for (int i = 1; i <= na; ++i)
        copy[i] = a[i];
    *y = ModelValue(ctx, copy, x);
    for (int j = 1; j <= na; ++j) {
        // The Gaussian's angle stays within one turn, in the caller's vector.
        if (ctx.code == 0 && j == 7)
            a[7] = ReduceFitAngle(a[7]);
        // Refilling undoes the previous parameter's step and any width replaced by ModelValue, so
        // each difference moves one parameter alone.
        for (int i = 1; i <= na; ++i)
            copy[i] = a[i];
        const double h = FitDerivativeStep(a[j]);
        copy[j] = a[j] + h;
        dyda[j] = (ModelValue(ctx, copy, x) - *y) / h;
    }
}

// Arrays count from 1 and at most the first 100 points are searched. The nearest sample is taken
// without interpolation: levels 0.2, 0.45, 0.7 yield x[2]. Among equal distances the first wins,
// and with no points *out is left alone.
void FindHalfLevelAbscissa(double* out, const double* x, const double* y, int count)
{
    const int last = count < 100 ? count : 100;
    int best = 0;
    double bestDist = 0.0;
    for (int k = 1; k <= last; ++k) {
        const double d = std::fabs(y[k] - 0.5);
        if (best == 0 || d < bestDist) {
            best = k;
            bestDist = d;
        }
    }
    if (best > 0)
        *out = x[best];
}

} // namespace tracking
