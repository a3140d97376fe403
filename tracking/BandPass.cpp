// Band-pass filter: separable Gaussian and boxcar, row pass then column pass.
#include "tracking/BandPass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kOpenMin = 1e32;
constexpr int kRangeSentinel = 1874919424;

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
    void Store(int* pair) const
    {
        const bool unset = lo == kOpenMin && hi == -kOpenMin;
        pair[0] = unset ? 0 : int(lo);
        pair[1] = unset ? 0 : int(hi);
    }
};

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
            computedPairs[0] = int(lo);
            computedPairs[1] = int(hi);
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

        // Row pass, truncated to whole numbers.
        for (int y = 0; y < H; ++y) {
            const float* row = raw + size_t(y) * W;
            for (int x = w; x < W - w; ++x) {
                double g = 0, b = 0;
                const float* src = row + x - w;
                for (int t = 0; t < n; ++t) {
                    g += src[t] * k.gauss[t];
                    b += src[t] * k.boxcar[t];
                }
                rs[size_t(y) * W + x] = float(std::trunc(g));
                rb[size_t(y) * W + x] = float(std::trunc(b));
            }
        }
        // Column pass; note the smallest output.
        double m = kOpenMin;
        for (int y = w; y < H - w; ++y) {
            for (int x = w; x < W - w; ++x) {
                double v = 0;
                if (s.removeBackground) {
                    for (int t = 0; t < n; ++t) {
                        const size_t at = size_t(y + t - w) * W + x;
                        v += rs[at] * k.gauss[t] - rb[at] * k.boxcar[t];
                    }
                } else {
                    for (int t = 0; t < n; ++t)
                        v += rs[size_t(y + t - w) * W + x] * k.gauss[t];
                }
                out[size_t(y) * W + x] = float(v);
                m = std::min(m, double(float(v)));
            }
        }
        m /= k.norm;
        double o = 0;
        if (m < 0) {
            o = -m;
            m = 0;
        }
        if (update) {
            const float border = float(std::trunc(o));
            for (int y = 0; y < H; ++y) {
                float* dst = working + size_t(y) * W;
                const bool rowInside = y >= w && y < H - w;
                for (int x = 0; x < W; ++x) {
                    const bool inside = rowInside && x >= w && x < W - w;
                    const float v = inside
                                        ? float(std::trunc(out[size_t(y) * W + x] / k.norm + o - m))
                                        : border;
                    dst[x] = v;
                    if (s.twoChannelRanges)
                        (x < W / 2 ? left : right).Add(v);
                    else
                        whole.Add(v);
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
    ranges.filterMin = int(lo);
    ranges.filterMax = int(hi);
    if (s.fixThreshold < 1e32f) {
        const float cap = float(ranges.filterMin);
        for (size_t i = 0; i < count; ++i)
            if (working[i] > s.fixThreshold)
                working[i] = cap;
    }
}
