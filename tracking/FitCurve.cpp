// Straight-line and parabola fits of curves by linear least squares, through
// the normal equations built from power sums.
#include "tracking/Fitter.h"

#include <cmath>

namespace tracking {

// Works through the logarithm, so x must not be negative. Zero is answered directly, which is
// right for the powers from 1 up that FitCurve asks for.
double IntPower(double x, int n)
{
    if (x == 0.0)
        return 0.0;
    return std::exp(n * std::log(x));
}

// The float argument selects the single-precision logarithm, so the ordinates of the one-component
// fit carry float accuracy.
float LogFloat(float x)
{
    return std::log(x);
}

// Returns 1 on success. On 0, params and *chi2 are left as they were, since both are written only
// after the last check.
int FitCurve(int code, int n, double* params, const double* values, const double* abscissae,
             char* text, int window, double* chi2)
{
    (void)text;
    (void)window;
    if (params == nullptr || chi2 == nullptr || values == nullptr || abscissae == nullptr)
        return 0;
    const int m = code == kFitParabola ? 2 : 1;

    // Power sums S[p] = sum x^p, T[p] = sum x^p y, over the points kept.
    double S[5] = {}, T[3] = {}, sumY = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == kFitSkipPoint || (code == kFitOneComponent && i == 0))
            continue;
        const double x = abscissae[i];
        double y = values[i];
        if (code == kFitOneComponent) {
            // The curve 1 - exp(-x / p) becomes a straight line in ln(1 - value). Values of 1 or
            // more have no logarithm there and are floored at 1e-32, which gives about -73.7.
            float t = static_cast<float>(1.0 - values[i]);
            if (t <= 0.0f)
                t = 1e-32f;
            y = LogFloat(t);
        }
        ++count;
        for (int p = 1; p <= m + 2; ++p)
            S[p] += IntPower(x, p);
        sumY += y;
        for (int p = 1; p <= m; ++p)
            T[p] += IntPower(x, p) * y;
    }

    // Normal equations, indexed from 1, solved without pivoting.
    double A[4][4] = {}, b[4] = {}, c[4] = {};
    for (int i = 1; i <= m + 1; ++i) {
        // Entry (i, j) is the sum of x^(i+j-2), so a parabola reaches S[4] at (3, 3). S[0] is
        // never summed; the number of kept points stands in its place.
        for (int j = 1; j <= m + 1; ++j)
            A[i][j] = (i == 1 && j == 1) ? count : S[i + j - 2];
        b[i] = i == 1 ? sumY : T[i - 1];
    }
    // A pivot that elimination has worn down to rounding noise means the
    // abscissae cannot carry the polynomial (no point, or too few distinct).
    double scale[4];
    for (int i = 1; i <= m + 1; ++i)
        scale[i] = std::fabs(A[i][i]);
    for (int p = 1; p <= m + 1; ++p) {
        // One point at x = 2 gives the rows (1, 2) and (2, 4); elimination leaves 4 - 2 * 2 = 0,
        // about nothing against 4e-12, and the fit fails. Written as a negation, the test also
        // stops on NaN and on an empty sum.
        if (!(std::fabs(A[p][p]) > 1e-12 * scale[p]))
            return 0;
        for (int i = p + 1; i <= m + 1; ++i) {
            const double f = A[i][p] / A[p][p];
            b[i] -= f * b[p];
            for (int j = p + 1; j <= m + 1; ++j)
                A[i][j] -= f * A[p][j];
        }
    }
    for (int i = m + 1; i >= 1; --i) {
        double s = b[i];
        for (int j = i + 1; j <= m + 1; ++j)
            s -= A[i][j] * c[j];
        c[i] = s / A[i][i];
    }

    double out[3];
    // c holds ascending powers from c[1], while the results go out with the highest power first.
    for (int q = 0; q <= m; ++q)
        out[q] = c[m + 1 - q];
    if (code == kFitLinear) {
        out[0] = c[2] / 4.0;
    } else if (code == kFitParabola) {
        out[1] = c[2] / 4.0;
    } else if (code == kFitOneComponent) {
        // The slope of the logarithmic line is -1/p, so p is its negative inverse.
        out[0] = -1.0 / c[2];
    }
    for (int q = 0; q <= m; ++q)
        if (!std::isfinite(out[q]))
            return 0;

    double sum = 0.0;
    // For other codes the chi-square returned is 0.
    if (code == kFitLinear || code == kFitParabola) {
        for (int i = 0; i < n; ++i) {
            if (values[i] == kFitSkipPoint)
                continue;
            const double x = abscissae[i];
            const double r = code == kFitLinear ? 4.0 * out[0] * x + out[1] - values[i]
                                                : 4.0 * out[1] * x + out[0] * x * x + out[2] - values[i];
            sum += r * r;
        }
    }
    for (int q = 0; q <= m; ++q)
        params[q] = out[q];
    *chi2 = sum;
    return 1;
}

void FitLineClosedForm(int code, int n, double* params, const double* values,
                       const double* abscissae, char* text, int window, double* chi2)
{
    (void)text;
    (void)window;
    if (code != kFitLinear || params == nullptr || chi2 == nullptr || values == nullptr ||
        abscissae == nullptr)
        return;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == kFitSkipPoint)
            continue;
        sx += abscissae[i];
        sy += values[i];
        sxx += abscissae[i] * abscissae[i];
        sxy += abscissae[i] * values[i];
        ++count;
    }
    if (count == 0)
        return;
    const double mx = sx / count, my = sy / count;
    double cxx = sxx - count * mx * mx;
    const double cxy = sxy - count * mx * my;
    // With a single abscissa the slope becomes cxy itself. One point (2, 3) gives cxy = 6 - 6 = 0,
    // hence a flat line at 3.
    if (cxx == 0.0)
        cxx = 1.0;
    const double slope = cxy / cxx;
    // The line is y = 4 * params[0] * x + params[1]: a slope of 4 is stored as 1.
    params[0] = slope * 0.25;
    params[1] = my - slope * mx;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == kFitSkipPoint)
            continue;
        const double r = 4.0 * params[0] * abscissae[i] + params[1] - values[i];
        sum += r * r;
    }
    *chi2 = sum;
}

} // namespace tracking
