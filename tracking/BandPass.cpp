// Band-pass filter: separable Gaussian and boxcar, row pass then column pass.
#include "tracking/BandPass.h"

#include "tracking/TrackingContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr double kOpenMin = 1e32;
constexpr int kRangeSentinel = 1874919424;
constexpr int kLanes = 8;

// Running minimum and maximum of the strictly positive values of a region.
struct PositiveRange {
    double lo = kOpenMin, hi = -kOpenMin;
    void Add(double v)
    {
        if (v > 0) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    void AddRow(const float* v, int n)
    {
        float rowLo = float(lo), rowHi = float(hi);
        bool any = false;
        for (int i = 0; i < n; ++i) {
            const bool positive = v[i] > 0;
            any |= positive;
            rowLo = positive && v[i] < rowLo ? v[i] : rowLo;
            rowHi = positive && v[i] > rowHi ? v[i] : rowHi;
        }
        if (any) {
            lo = std::min(lo, double(rowLo));
            hi = std::max(hi, double(rowHi));
        }
    }
    void Store(int* pair) const
    {
        const bool unset = lo == kOpenMin && hi == -kOpenMin;
        pair[0] = unset ? 0 : SaturatedInt(lo);
        pair[1] = unset ? 0 : SaturatedInt(hi);
    }
};

// Wider vector registers where the processor has them; the arithmetic (no fused
// multiply-add) and so every result stay the same. Not under ThreadSanitizer: the
// clone resolver runs before the sanitizer's run time is ready and crashes at start.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QUENDIL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUENDIL_VECTOR_CLONES
#endif

// Row pass, truncated to whole numbers: Gaussian into rs, boxcar into rb. Every
// sum runs over the taps in order; pixels go in blocks of kLanes so that the
// sums stay in registers.
QUENDIL_VECTOR_CLONES
void RowPass(const float* raw, float* rs, float* rb, int W, int H, int w, int n, const double* kg,
             const double* kb)
{
    const int inner = W - 2 * w;
    for (int y = 0; y < H && inner > 0; ++y) {
        const float* row = raw + size_t(y) * W; // pixel w + i reads raw(i + t)
        float* dg = rs + size_t(y) * W + w;
        float* db = rb + size_t(y) * W + w;
        int i = 0;
        for (; i + kLanes <= inner; i += kLanes) {
            double g[kLanes] = {}, b[kLanes] = {};
            for (int t = 0; t < n; ++t) {
                const float* src = row + i + t;
                for (int l = 0; l < kLanes; ++l) {
                    g[l] += src[l] * kg[t];
                    b[l] += src[l] * kb[t];
                }
            }
            for (int l = 0; l < kLanes; ++l) {
                dg[i + l] = float(std::trunc(g[l]));
                db[i + l] = float(std::trunc(b[l]));
            }
        }
        for (; i < inner; ++i) {
            double g = 0, b = 0;
            for (int t = 0; t < n; ++t) {
                g += row[i + t] * kg[t];
                b += row[i + t] * kb[t];
            }
            dg[i] = float(std::trunc(g));
            db[i] = float(std::trunc(b));
        }
    }
}

// Column pass into out (Gaussian, minus the boxcar with background removal);
// returns the smallest output.
QUENDIL_VECTOR_CLONES
double ColumnPass(const float* rs, const float* rb, float* out, int W, int H, int w, int n,
                  const double* kg, const double* kb, bool background)
{
    const int inner = W - 2 * w;
    double m = kOpenMin;
    for (int y = w; y < H - w && inner > 0; ++y) {
        const float* gs = rs + size_t(y - w) * W + w; // tap t at row y + t - w
        const float* bs = rb + size_t(y - w) * W + w;
        float* dst = out + size_t(y) * W + w;
        int i = 0;
        for (; i + kLanes <= inner; i += kLanes) {
            double v[kLanes] = {};
            for (int t = 0; t < n; ++t) {
                const float* g = gs + size_t(t) * W + i;
                if (background) {
                    const float* b = bs + size_t(t) * W + i;
                    for (int l = 0; l < kLanes; ++l)
                        v[l] += g[l] * kg[t] - b[l] * kb[t];
                } else {
                    for (int l = 0; l < kLanes; ++l)
                        v[l] += g[l] * kg[t];
                }
            }
            for (int l = 0; l < kLanes; ++l) {
                dst[i + l] = float(v[l]);
                m = std::min(m, double(dst[i + l]));
            }
        }
        for (; i < inner; ++i) {
            double v = 0;
            for (int t = 0; t < n; ++t) {
                const size_t at = size_t(t) * W + i;
                v += background ? gs[at] * kg[t] - bs[at] * kb[t] : gs[at] * kg[t];
            }
            dst[i] = float(v);
            m = std::min(m, double(dst[i]));
        }
    }
    return m;
}

} // namespace

BandPassKernels MakeBandPassKernels(int noiseLength, int objectLength)
{
    const int L = std::max(noiseLength, 1);
    BandPassKernels k;
    k.halfWidth = std::min(objectLength, 99) < 2 * L ? 2 * L : objectLength;
    const int n = 2 * k.halfWidth + 1;
    std::vector<double> xpt(n);
    double sum = 0, sumSq = 0;
    for (int t = 0; t < n; ++t) {
        const double r = double(t - k.halfWidth) / (2.0 * L);
        xpt[t] = std::exp(-r * r);
        sum += xpt[t];
        sumSq += xpt[t] * xpt[t];
    }
    k.gauss.resize(n);
    k.boxcar.assign(n, -1.0 / n);
    for (int t = 0; t < n; ++t)
        k.gauss[t] = xpt[t] / sum;
    k.norm = sumSq - 1.0 / n;
    return k;
}

void BandPassFilter(const float* raw, float* working, int W, int H, int noiseLength,
                    int objectLength, const BandPassSettings& s, bool update,
                    BandPassWork& work, BandPassRanges& ranges)
{
    if (W <= 0 || H <= 0 || !raw || !working)
        return;
    const size_t count = size_t(W) * size_t(H);
    work.output.resize(count);

    PositiveRange whole, left, right;
    int computedPairs[6];

    if (!s.gaussFilter) {
        if (update) {
            std::copy(raw, raw + count, working);
            std::fill(work.output.begin(), work.output.end(), 0.f);
            double lo = kOpenMin, hi = -kOpenMin;
            for (size_t i = 0; i < count; ++i) {
                lo = std::min(lo, double(working[i]));
                hi = std::max(hi, double(working[i]));
            }
            computedPairs[0] = SaturatedInt(lo);
            computedPairs[1] = SaturatedInt(hi);
            computedPairs[2] = computedPairs[3] = computedPairs[4] = computedPairs[5] = 0;
            std::copy(computedPairs, computedPairs + 6, ranges.displayMin);
        }
    } else {
        const BandPassKernels k = MakeBandPassKernels(noiseLength, objectLength);
        const int w = k.halfWidth, n = 2 * w + 1;
        work.rowSmoothed.resize(count);
        work.rowBoxcar.resize(count);
        float* rs = work.rowSmoothed.data();
        float* rb = work.rowBoxcar.data();
        float* out = work.output.data();

        RowPass(raw, rs, rb, W, H, w, n, k.gauss.data(), k.boxcar.data());
        double m = ColumnPass(rs, rb, out, W, H, w, n, k.gauss.data(), k.boxcar.data(), s.removeBackground);
        m /= k.norm;
        double o = 0;
        if (m < 0) {
            o = -m;
            m = 0;
        }
        if (update) {
            const float border = float(std::trunc(o));
            const double norm = k.norm;
            for (int y = 0; y < H; ++y) {
                float* dst = working + size_t(y) * W;
                const float* src = out + size_t(y) * W;
                if (y >= w && y < H - w && W > 2 * w) {
                    std::fill(dst, dst + w, border);
                    for (int x = w; x < W - w; ++x)
                        dst[x] = float(std::trunc(src[x] / norm + o - m));
                    std::fill(dst + W - w, dst + W, border);
                } else {
                    std::fill(dst, dst + W, border);
                }
                if (s.twoChannelRanges) {
                    left.AddRow(dst, W / 2);
                    right.AddRow(dst + W / 2, W - W / 2);
                } else {
                    whole.AddRow(dst, W);
                }
            }
            if (s.twoChannelRanges) {
                left.Store(computedPairs + 2);
                right.Store(computedPairs + 4);
                PositiveRange both;
                both.lo = std::min(left.lo, right.lo);
                both.hi = std::max(left.hi, right.hi);
                both.Store(computedPairs);
            } else {
                whole.Store(computedPairs);
                computedPairs[2] = computedPairs[4] = computedPairs[0];
                computedPairs[3] = computedPairs[5] = computedPairs[1];
            }
            std::copy(computedPairs, computedPairs + 6, ranges.displayMin);
        } else {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const bool inside = x > w && x < W - w && y > w && y < H - w;
                    working[size_t(y) * W + x] =
                        inside ? float(std::trunc(out[size_t(y) * W + x] / k.norm + o - m)) : 0.f;
                }
        }
    }

    // Whole-frame extremes of the working frame, then the "Fix threshold" cap.
    double lo = kRangeSentinel, hi = -double(kRangeSentinel);
    for (size_t i = 0; i < count; ++i) {
        lo = std::min(lo, double(working[i]));
        hi = std::max(hi, double(working[i]));
    }
    ranges.filterMin = SaturatedInt(lo);
    ranges.filterMax = SaturatedInt(hi);
    if (s.fixThreshold < 1e32f) {
        const float cap = float(ranges.filterMin);
        for (size_t i = 0; i < count; ++i)
            if (working[i] > s.fixThreshold)
                working[i] = cap;
    }
}

void DiscFilter(float* working, int W, int H)
{
    if (!working || W <= 0 || H <= 0)
        return;
    constexpr int kRadius = 5;
    const size_t count = size_t(W) * H;
    std::vector<float> smooth(working, working + count);
    int ones = 0;
    for (int dy = -kRadius; dy <= kRadius; ++dy)
        for (int dx = -kRadius; dx <= kRadius; ++dx)
            ones += dx * dx + dy * dy <= kRadius * kRadius;
    double smallest = kOpenMin;
    for (int y = kRadius; y < H - kRadius; ++y)
        for (int x = kRadius; x < W - kRadius; ++x) {
            double sum = 0;
            for (int dy = -kRadius; dy <= kRadius; ++dy)
                for (int dx = -kRadius; dx <= kRadius; ++dx)
                    if (dx * dx + dy * dy <= kRadius * kRadius)
                        sum += std::trunc(double(working[size_t(y + dy) * W + x + dx]));
            const size_t at = size_t(y) * W + x;
            smooth[at] = float(std::trunc(sum / ones));
            smallest = std::min(smallest, double(working[at]) - smooth[at]);
        }
    if (smallest == kOpenMin)
        smallest = 0; // no inner pixel
    for (size_t k = 0; k < count; ++k)
        working[k] = float(working[k] - (smallest + smooth[k]));
}
