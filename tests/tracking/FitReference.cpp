// The 2-D Gaussian fit as it was before its passes were sped up (see
// FitReference.h). Kept apart from the fitter on purpose: nothing here may
// follow later changes of tracking/.
#include "tests/tracking/FitReference.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace fitref {
namespace {

// Fits offset, amplitude, centre, two widths and an angle to a square window of samples by damped
// least squares. FitGaussian has Prepare turn the window into points and start values, then calls
// Step until the chi-square stops falling. Step solves for a parameter change and tries it through
// Curvature, which runs the model over the points. Work carries the state from one Step to the
// next, so the first call needs a negative alamda to fill it. Parameter and point arrays count
// from 1 and leave slot 0 unused.
constexpr int kDim = 22;
constexpr int kMaxPoints = 10000;
constexpr int kMaxSteps = 1000;
constexpr double kOutside = -1.1234;
constexpr double kTwoPi = 6.28318530717958;
constexpr double kMinWidth = 1e-6;

typedef double Matrix[kDim][kDim];

// alpha, beta and ochisq belong to the last accepted parameters and must survive between Steps.
// covar and da are overwritten in each Step: first by the solution, then by the sums at the trial
// point.
struct Work {
    std::vector<float> px, py;
    std::vector<double> x, y;
    int ndata = 0;
    double ochisq = 0.0;
    Matrix alpha = {}, covar = {};
    double atry[kDim] = {}, beta[kDim] = {}, da[kDim] = {}, oneda[kDim] = {};
};

double Value(const Work& w, double* a, double x)
{
    // A zero width would divide by zero below. The replacement is written into the caller's array,
    // which is why WithDerivatives passes a copy.
    if (a[4] == 0.0)
        a[4] = kMinWidth;
    if (a[6] == 0.0)
        a[6] = kMinWidth;
    // x is a point number, not a coordinate. The negated comparison also turns away NaN before the
    // cast to int.
    if (!(x >= 1.0) || x >= static_cast<double>(w.px.size()))
        return 0.0;
    const int k = static_cast<int>(x);
    double sx = a[4], sy = a[6];
    const double theta = a[7];
    const double c = std::cos(theta), s = std::sin(theta), s2 = std::sin(2.0 * theta);
    // The rotated Gaussian as a quadratic form: with both widths 1 and angle 0, xx = yy = 0.5 and
    // xy = 0, so one pixel from the centre gives exp(-0.5).
    const double xx = c * c / (2.0 * sx * sx) + s * s / (2.0 * sy * sy);
    const double xy = -s2 / (4.0 * sx * sx) + s2 / (4.0 * sy * sy);
    const double yy = s * s / (2.0 * sx * sx) + c * c / (2.0 * sy * sy);
    const double dx = static_cast<double>(w.px[k]) - a[3];
    const double dy = static_cast<double>(w.py[k]) - a[5];
    return a[1] + a[2] * std::exp(-(xx * dx * dx + 2.0 * xy * dx * dy + yy * dy * dy));
}

void WithDerivatives(const Work& w, double x, double* a, double* y, double* dyda)
{
    double copy[kDim];
    for (int i = 1; i <= 7; ++i)
        copy[i] = a[i];
    *y = Value(w, copy, x);
    for (int j = 1; j <= 7; ++j) {
        // Brings the angle into (-2 pi, 0] in the caller's own array: 7.0 becomes 7.0 - 2 * 6.283
        // = -5.566. The base value *y was computed before this, with the angle as it came in.
        if (j == 7)
            a[7] = a[7] - std::ceil(a[7] / kTwoPi) * kTwoPi;
        for (int i = 1; i <= 7; ++i)
            copy[i] = a[i];
        // The step scales with the parameter, so 20 moves by 0.0002; a parameter at zero needs a
        // fixed step, or the quotient would be 0/0.
        const double h = a[j] == 0.0 ? 0.001 : a[j] * 1e-5;
        copy[j] = a[j] + h;
        dyda[j] = (Value(w, copy, x) - *y) / h;
    }
}

void Curvature(Work& w, double* a, Matrix& alpha, double* beta, double* chisq)
{
    for (int j = 1; j <= 7; ++j) {
        for (int k = 1; k <= j; ++k)
            alpha[j][k] = 0.0;
        beta[j] = 0.0;
    }
    *chisq = 0.0;
    double dyda[kDim];
    for (int i = 1; i <= w.ndata; ++i) {
        double ymod;
        WithDerivatives(w, w.x[i], a, &ymod, dyda);
        const double dy = w.y[i] - ymod;
        for (int l = 1; l <= 7; ++l) {
            const double wt = dyda[l];
            // The matrix is symmetric, so the sums fill the lower triangle and the loop after the
            // points mirrors it.
            for (int m = 1; m <= l; ++m)
                alpha[l][m] += wt * dyda[m];
            beta[l] += dy * wt;
        }
        *chisq += dy * dy;
    }
    for (int j = 2; j <= 7; ++j)
        for (int k = 1; k < j; ++k)
            alpha[k][j] = alpha[j][k];
}

// Replaces a by its inverse and b by the solution, pivoting over rows and columns. A return of 0
// means no usable pivot was found, and leaves both partly reduced.
int GaussJordan(Matrix& a, int n, double* b)
{
    int indxc[kDim], indxr[kDim], ipiv[kDim] = {};
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        int irow = 0, icol = 0;
        for (int j = 1; j <= n; ++j) {
            if (ipiv[j] == 1)
                continue;
            for (int k = 1; k <= n; ++k) {
                if (ipiv[k] == 0) {
                    // Comparisons with NaN are false, so if the remaining entries are all NaN,
                    // icol stays 0 and the search ends in a refusal.
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return 0;
                }
            }
        }
        if (icol == 0)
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
        // Setting the pivot to 1 before scaling lets the inverse grow in the place of the matrix.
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
    // The row swaps left the columns of the inverse permuted; undoing them in reverse order
    // restores the parameter order.
    for (int l = n; l >= 1; --l)
        if (indxr[l] != indxc[l])
            for (int k = 1; k <= n; ++k)
                std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    return 1;
}

// A negative alamda initialises and then makes a step as well; a positive one is the damping; zero
// solves without damping and leaves a and chisq alone.
void Step(Work& w, double* a, double* chisq, double* alamda)
{
    if (*alamda < 0.0) {
        *alamda = 0.001;
        Curvature(w, a, w.alpha, w.beta, chisq);
        w.ochisq = *chisq;
        for (int j = 1; j <= 7; ++j)
            w.atry[j] = a[j];
    }
    for (int j = 1; j <= 7; ++j) {
        for (int k = 1; k <= 7; ++k)
            w.covar[j][k] = w.alpha[j][k];
        // Damping scales the diagonal: at 0.001 it grows by a factor of 1.001, and larger values
        // give shorter steps.
        w.covar[j][j] = w.alpha[j][j] * (1.0 + *alamda);
        w.oneda[j] = w.beta[j];
    }
    GaussJordan(w.covar, 7, w.oneda);
    for (int j = 1; j <= 7; ++j)
        w.da[j] = w.oneda[j];
    if (*alamda == 0.0)
        return;
    for (int l = 1; l <= 7; ++l)
        w.atry[l] = a[l] + w.da[l];
    Curvature(w, w.atry, w.covar, w.da, chisq);
    // A NaN chi-square fails this test too, so such a trial is rejected: a stays, the old
    // chi-square returns and the damping grows tenfold.
    if (*chisq < w.ochisq) {
        *alamda *= 0.1;
        w.ochisq = *chisq;
        for (int j = 1; j <= 7; ++j) {
            for (int k = 1; k <= 7; ++k)
                w.alpha[j][k] = w.covar[j][k];
            w.beta[j] = w.da[j];
        }
        for (int l = 1; l <= 7; ++l)
            a[l] = w.atry[l];
    } else {
        *alamda *= 10.0;
        *chisq = w.ochisq;
    }
}

// Points and start values, as the fitter collects them.
bool Prepare(Work& w, int n, const double* values, int window, double* a)
{
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
    if (static_cast<int64_t>(side) * side != n || values == nullptr)
        return false;
    // One slot more than the limit is kept, so that point 10001 can be stored and the count then
    // shows the window is too large.
    const size_t need = static_cast<size_t>(n < kMaxPoints ? n : kMaxPoints + 1) + 1;
    w.px.assign(need, 0.0f);
    w.py.assign(need, 0.0f);
    w.x.assign(need, 0.0);
    w.y.assign(need, 0.0);
    int count = 0;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double v = values[j * side + i];
            if (v == kOutside)
                continue;
            if (count > kMaxPoints) {
                w.ndata = count;
                return true;
            }
            ++count;
            w.px[count] = static_cast<float>(i);
            w.py[count] = static_cast<float>(j);
            w.x[count] = count;
            w.y[count] = v;
        }
    w.ndata = count;
    if (count == 0)
        return true;
    // Half width of the search box and also the start width: window 4 gives 1, while window 0 or 1
    // gives 0, a single sample.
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
            if (values[j * side + i] == kOutside)
                continue;
            double s = 0.0;
            for (int di = -h; di <= h; ++di)
                for (int dj = -h; dj <= h; ++dj) {
                    const int idx = (j + dj) * side + (i + di);
                    if (idx < 0 || idx >= n || values[idx] == kOutside)
                        continue;
                    s += values[idx];
                }
            // The strict comparison keeps the first of equal sums, so the scan order, column by
            // column, decides ties.
            if (!found || s > sMax) {
                found = true;
                sMax = s;
                i0 = i;
                j0 = j;
            }
        }
    const double centre = side / 2.0;
    const int ring = window / 2;
    double sum = 0.0, smallest = 0.0;
    int ringCount = 0;
    bool first = true;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double v = values[j * side + i];
            if (v == kOutside)
                continue;
            if (first || v < smallest)
                smallest = v;
            first = false;
            const double d = std::sqrt((i - centre) * (i - centre) + (j - centre) * (j - centre));
            // The background is the mean of samples farther out than the ring. With side 7 and
            // window 4, sample (5, 5) lies 2.12 from 3.5 and counts, (5, 4) at 1.58 does not. If
            // none counts, the smallest sample serves.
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

} // namespace

Result FitGaussian(int n, const double* values, int window, const double* params, double chi2)
{
    Result r;
    // Copied first, so that a refusal before the fit starts hands back the caller's values
    // unchanged.
    for (int j = 0; j < 8; ++j)
        r.params[j] = params[j];
    r.chi2 = chi2;
    if (n < 5)
        return r;
    Work w;
    double a[kDim] = {};
    if (!Prepare(w, n, values, window, a))
        return r;
    if (w.ndata < 8 || w.ndata > kMaxPoints)
        return r;
    // From here on a failed fit leaves the start values and this chi-square.
    r.chi2 = 1e32;
    for (int j = 0; j < 7; ++j)
        r.params[j] = a[j + 1];
    r.params[7] = a[7];

    double chisq = 0.0, alamda = -1.0;
    Step(w, a, &chisq, &alamda);
    r.steps = 1;
    // A NaN or infinite sample shows up here, as it makes the first chi-square non-finite.
    if (!std::isfinite(w.ochisq))
        return r;
    int stagnant = 0;
    while (stagnant < 10) {
        if (r.steps >= kMaxSteps)
            return r;
        const double old = chisq;
        Step(w, a, &chisq, &alamda);
        ++r.steps;
        if (chisq > old)
            stagnant = 0;
        else if ((old - chisq) / chisq < 1e-20)
            ++stagnant;
        if (chisq < 1e-10)
            stagnant = 10;
    }
    alamda = 0.0;
    Step(w, a, &chisq, &alamda);
    for (int j = 0; j < 7; ++j)
        r.params[j] = a[j + 1];
    r.chi2 = chisq;
    r.params[7] = a[7];
    // The model uses the widths squared, so their sign is arbitrary and can be dropped.
    r.params[3] = std::fabs(r.params[3]);
    r.params[5] = std::fabs(r.params[5]);
    r.ok = 1;
    return r;
}

} // namespace fitref
