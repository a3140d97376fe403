/*
 * Generates a random walk with a confined middle stretch and writes it into a track record; an
 * in-place FFT and a shape measure for point sets stand beside it. SimulateTrajectory calls
 * SimulateWalk, whose steps come from GaussianDeviate, which takes twelve uniform draws for each
 * value. These draws share one file-level generator, so a walk depends on every draw since
 * ResetSimGenerator. Fft and PrincipalAxisRatio use only their arguments.
 */
#include "analysis/Simulator.h"

#include "base/MinimalStandard.h"
#include "tracking/TrackStore.h"

#include <cmath>
#include <utility>

namespace analysis {

int MotionStatsAveraging = 0;
int32_t g_nSimSeed = 0;

namespace {

struct SimGenerator
{
    int32_t table[kMinimalStandardTableSize] = {};
    int32_t last = 0;
};

SimGenerator g_generator;

} // namespace

float NextUniformSim(int32_t* seed)
{
    // Only the seed belongs to the caller; the shuffle table and last value are shared, so calls
    // with different seeds still affect each other.
    return MinimalStandardShuffled(*seed, g_generator.last, g_generator.table);
}

void ResetSimGenerator()
{
    // Table, last value and seed form one state and must be reset together for a sequence to
    // repeat.
    g_generator = SimGenerator{};
    g_nSimSeed = 0;
}

double GaussianDeviate(double mean, double sd)
{
    double sum = 0.0;
    for (int k = 0; k < 12; ++k)
        sum += NextUniformSim(&g_nSimSeed);
    // Twelve uniform draws over 0 to 1 have mean 6 and variance 12 / 12 = 1, so subtracting 6
    // gives a nearly normal value, never more than 6 sd from the mean.
    return (sum - 6.0) * sd + mean;
}

void SimulateWalk(int width, int height, double* xUm, double* yUm)
{
    const double sd = std::sqrt(kSimStepConstant * kSimTimeStep);
    double x = 0.04 * width;
    double y = 0.04 * height;
    double cx = x, cy = y;
    for (int k = 0; k < kSimFrames; ++k) {
        if (k < kSimConfinedFirst || k > kSimConfinedLast) {
            x += GaussianDeviate(0.0, sd);
            y += GaussianDeviate(0.0, sd);
            // The centre follows the free walk, so the disc is centred on the last free position
            // when confinement begins.
            cx = x;
            cy = y;
        } else {
            double nx, ny;
            // A step that leaves the disc is drawn again in both coordinates from the same
            // position. Rejected draws still advance the generator.
            do {
                nx = x + GaussianDeviate(0.0, sd);
                ny = y + GaussianDeviate(0.0, sd);
            } while (std::hypot(nx - cx, ny - cy) > kSimDiscRadius);
            x = nx;
            y = ny;
        }
        xUm[k] = x;
        yUm[k] = y;
    }
}

void SimulateTrajectory(tracking::TrackStore& store, int selected, int width, int height, float pixelSize)
{
    MotionStatsAveraging = 1;
    if (selected < 0 || selected >= tracking::kMaxTracks || !(pixelSize > 0.0f))
        return;
    double xs[kSimFrames], ys[kSimFrames];
    SimulateWalk(width, height, xs, ys);

    tracking::TrackRecord& rec = store.ParticleList[selected];
    rec.firstFrame = 0;
    rec.dead = 0;
    // Only the first kSimFrames points are overwritten, and lastFrame ends at kSimFrames - 1.
    for (int k = 0; k < kSimFrames; ++k) {
        tracking::TrackPoint& p = rec.points[k];
        p.x = static_cast<float>(xs[k] / pixelSize);
        p.y = static_cast<float>(ys[k] / pixelSize);
        p.ix = static_cast<int32_t>(p.x);
        p.iy = static_cast<int32_t>(p.y);
        p.present = 1;
        p.frame = k;
        p.missed = 0;
        p.peakValues[0] = 1000.0f;
        rec.lastFrame = k;
    }
}

// Transforms 2^m values in place. Direction 1 uses the negative exponent and divides by n; any
// other value runs the unscaled inverse, so one after the other restores the input. Returns 0 and
// changes nothing when m is out of range.
int Fft(int direction, int m, double* re, double* im)
{
    if (m < 0 || m > 30)
        return 0;
    const long n = 1L << m;

    // Bit-reversal reordering.
    long j = 0;
    // j counts in bit-reversed order: for n = 8, i = 1 pairs with j = 4. Swapping only when i < j
    // keeps a pair from being swapped back. Stopping before n - 1 is needed, as the carry loop
    // would not end with all bits of j set.
    for (long i = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        long k = n >> 1;
        while (k <= j) {
            j -= k;
            k >>= 1;
        }
        j += k;
    }

    // Butterflies, m stages.
    double c1 = -1.0, c2 = 0.0;
    long l2 = 1;
    for (int l = 0; l < m; ++l) {
        const long l1 = l2;
        l2 <<= 1;
        double u1 = 1.0, u2 = 0.0;
        for (long jj = 0; jj < l1; ++jj) {
            for (long i = jj; i < n; i += l2) {
                const long i1 = i + l1;
                const double t1 = u1 * re[i1] - u2 * im[i1];
                const double t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] += t1;
                im[i] += t2;
            }
            const double z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        // Half-angle formulas halve the rotation for the next stage: pi, then pi/2, then pi/4.
        c2 = std::sqrt((1.0 - c1) / 2.0);
        if (direction == 1)
            c2 = -c2;
        c1 = std::sqrt((1.0 + c1) / 2.0);
    }

    if (direction == 1)
        for (long i = 0; i < n; ++i) {
            re[i] /= static_cast<double>(n);
            im[i] /= static_cast<double>(n);
        }
    return 1;
}

double PrincipalAxisRatio(const double* x, const double* y, int n)
{
    if (n <= 0)
        return 1.0;
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    sxx /= n;
    syy /= n;
    sxy /= n;
    // The eigenvalues of the 2 x 2 covariance matrix are the variances along the principal axes.
    // Variances 4 and 1 with no covariance give half = 1.5, axes 4 and 2 and a ratio of 0.5;
    // points on a line give about 0.
    const double half = std::sqrt((sxx - syy) * (sxx - syy) + 4.0 * sxy * sxy) / 2.0;
    const double l1 = (sxx + syy) / 2.0 + half;
    const double l2 = (sxx + syy) / 2.0 - half;
    // Rounding can push an eigenvalue just below zero, and its root would be NaN.
    const double a = 2.0 * std::sqrt(std::max(0.0, l1));
    const double b = 2.0 * std::sqrt(std::max(0.0, l2));
    // Also catches points that all coincide, where the division would be 0 / 0.
    if (a == b)
        return 1.0;
    return std::min(a, b) / std::max(a, b);
}

} // namespace analysis
