// Band-pass filter: separable Gaussian and boxcar, row pass then column pass.
//
// Every value is the one the sums give when taken tap by tap in double
// precision, in tap order, starting from 0: the row sums are truncated to whole
// numbers and the output is rounded to float, so a sum taken in another order or
// precision could land on the other side of a whole number and change a pixel.
// The speed comes from doing that arithmetic once only and side by side: the raw
// row is converted to doubles once, the boxcar products (one tap value for all
// taps) are taken once per pixel rather than once per tap, blocks of pixels keep
// their sums in vector registers, and the column pass sums four output rows at
// a time, so that each row of the work images it reads serves all four.
#include "tracking/BandPass.h"

#include "base/ParallelFor.h"
#include "base/SaturatedInt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

// Products and sums must stay separate roundings: a fused multiply-add would
// change the last bit of a sum and, through the truncation, a whole pixel.
// Traps on inexact results are never enabled here; without them the compiler may
// truncate several doubles in one instruction (the values are the same).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off", "no-trapping-math")
#elif defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

// The vector helpers below are always inlined into passes built for their width,
// so no vector ever crosses a call: the warning on the calling convention of
// wide vectors does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tracking {

namespace {

constexpr double kOpenMin = 1e32;
constexpr int kRangeSentinel = 1874919424;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Per-row results of the passes, reduced over the rows afterwards (minimum and
// maximum do not depend on the order in which the rows come).
enum RowStat {
    kOutMin, // smallest output of the column pass
    kLoA,    // strictly positive values: whole frame, or left half with two channels
    kHiA,
    kLoB,    // right half with two channels
    kHiB,
    kWorkLo, // any value of the working frame
    kWorkHi,
    kRowStats
};

#define QUENDIL_INLINE __attribute__((always_inline)) inline

// N doubles or N floats side by side: one vector register of the processor the
// pass is built for (N = 8 with 512-bit registers, 4 with 256, 2 with 128).
template <int N>
struct VectorTypes;
// F2: the floats of the extremes' comparisons (at most 256 bits, which compare
// better than 512).
#define QUENDIL_VECTOR_TYPES(N, F2_BYTES)                                                          \
    template <>                                                                                    \
    struct VectorTypes<N> {                                                                        \
        typedef double D __attribute__((vector_size(8 * N)));                                      \
        typedef float F __attribute__((vector_size(4 * N)));                                       \
        typedef float F2 __attribute__((vector_size(F2_BYTES)));                                   \
    };
QUENDIL_VECTOR_TYPES(2, 16)
QUENDIL_VECTOR_TYPES(4, 32)
QUENDIL_VECTOR_TYPES(8, 32)

template <int N>
struct Lanes {
    typedef typename VectorTypes<N>::D D;
    typedef typename VectorTypes<N>::F F;
    typedef typename VectorTypes<N>::F2 F2;

    static QUENDIL_INLINE D Load(const double* p)
    {
        D v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static QUENDIL_INLINE void Store(double* p, D v) { std::memcpy(p, &v, sizeof v); }
    static QUENDIL_INLINE F LoadF(const float* p)
    {
        F v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static QUENDIL_INLINE void StoreF(float* p, F v) { std::memcpy(p, &v, sizeof v); }
    static QUENDIL_INLINE D Trunc(D v)
    {
        for (int l = 0; l < N; ++l)
            v[l] = std::trunc(v[l]);
        return v;
    }
    static QUENDIL_INLINE F ToFloat(D v) { return __builtin_convertvector(v, F); }
    static QUENDIL_INLINE D ToDouble(F v) { return __builtin_convertvector(v, D); }
};

// The inputs of the passes.
struct Pass {
    const float* raw;
    int W, H, w, n;
    const double* kg; // Gaussian taps
    double kb;        // the boxcar's tap (the same for every tap)
    float* rs;        // row-smoothed image
    float* rb;        // row-boxcar image
    float* out;       // filter output
    float* stats; // kRowStats per row
};

// Row scratch of the thread that runs a pass: the raw row as doubles and its
// boxcar products. Grows to the widest frame once, then is reused.
double* RowScratch(int W)
{
    thread_local std::vector<double> scratch;
    if (scratch.size() < 2 * size_t(W))
        scratch.resize(2 * size_t(W));
    return scratch.data();
}

// Row pass of rows [y0, y1): Gaussian into rs, boxcar into rb, both truncated;
// the column pass's terms beside them. Four vectors of pixels at a time, whose
// sums stay in registers.
template <int N>
QUENDIL_INLINE void RowPassT(const Pass& p, int y0, int y1)
{
    using V = Lanes<N>;
    constexpr int kVectors = 4, kBlock = kVectors * N;
    const int W = p.W, w = p.w, n = p.n, inner = W - 2 * w;
    if (inner <= 0)
        return;
    double* d = RowScratch(W);
    double* q = d + W;
    for (int y = y0; y < y1; ++y) {
        const float* row = p.raw + size_t(y) * W;
        for (int x = 0; x < W; ++x) {
            d[x] = row[x];
            q[x] = d[x] * p.kb;
        }
        const size_t at = size_t(y) * W + w; // pixel w + i sums d[i + t]
        float* rs = p.rs + at;
        float* rb = p.rb + at;
        int i = 0;
        for (; i + kBlock <= inner; i += kBlock) {
            typename V::D g[kVectors], b[kVectors];
            for (int j = 0; j < kVectors; ++j)
                g[j] = b[j] = typename V::D{};
            for (int t = 0; t < n; ++t) {
                const double k = p.kg[t];
                const double* dt = d + i + t;
                const double* qt = q + i + t;
                for (int j = 0; j < kVectors; ++j) {
                    g[j] += V::Load(dt + N * j) * k;
                    b[j] += V::Load(qt + N * j);
                }
            }
            for (int j = 0; j < kVectors; ++j) {
                const typename V::F fg = V::ToFloat(V::Trunc(g[j]));
                const typename V::F fb = V::ToFloat(V::Trunc(b[j]));
                V::StoreF(rs + i + N * j, fg);
                V::StoreF(rb + i + N * j, fb);
            }
        }
        for (; i < inner; ++i) {
            double g = 0, b = 0;
            for (int t = 0; t < n; ++t) {
                g += d[i + t] * p.kg[t];
                b += q[i + t];
            }
            const float fg = float(std::trunc(g));
            const float fb = float(std::trunc(b));
            rs[i] = fg;
            rb[i] = fb;
        }
    }
}

// Column pass of the R output rows from y0 (inside the border rows): the
// Gaussian of the row-smoothed image, minus the boxcar of the row-boxcar image
// with background removal. Blocks of pixels of the R rows are summed side by
// side in registers: each row of the work images read is used by every output
// row it is a tap of, and each output row still takes its taps in order.
template <int N, bool kBackground, int R>
QUENDIL_INLINE void ColumnStrip(const Pass& p, int y0, float* rowLo)
{
    using V = Lanes<N>;
    constexpr int kVectors = 2, kBlock = kVectors * N;
    const int W = p.W, w = p.w, n = p.n, inner = W - 2 * w;
    const float* gs = p.rs + size_t(y0 - w) * W + w; // row y0 - w + r
    const float* bs = p.rb + size_t(y0 - w) * W + w;
    const double kb = p.kb;
    typename V::F lo[R];
    for (int j = 0; j < R; ++j)
        lo[j] = typename V::F{} + kInf;
    int i = 0;
    for (; i + kBlock <= inner; i += kBlock) {
        typename V::D v[R][kVectors];
        for (int j = 0; j < R; ++j)
            for (int u = 0; u < kVectors; ++u)
                v[j][u] = typename V::D{};
        // Row r of the strip is tap r - j of output row j: the first and last
        // R - 1 rows feed only some of the outputs, the rows between feed all.
        auto feed = [&](int r, int jFirst, int jLast) __attribute__((always_inline)) {
            const float* g = gs + size_t(r) * W + i;
            const float* b = bs + size_t(r) * W + i;
            typename V::D gv[kVectors], bv[kVectors];
            for (int u = 0; u < kVectors; ++u) {
                gv[u] = V::ToDouble(V::LoadF(g + N * u));
                bv[u] = kBackground ? V::ToDouble(V::LoadF(b + N * u)) * kb : typename V::D{};
            }
            for (int j = 0; j < R; ++j) {
                if (j < jFirst || j > jLast)
                    continue;
                const double k = p.kg[r - j];
                for (int u = 0; u < kVectors; ++u)
                    v[j][u] += kBackground ? gv[u] * k - bv[u] : gv[u] * k;
            }
        };
        for (int r = 0; r < R - 1; ++r)
            feed(r, 0, r);
        for (int r = R - 1; r < n; ++r)
            feed(r, 0, R - 1);
        for (int r = n; r < n + R - 1; ++r)
            feed(r, r - n + 1, R - 1);
        for (int j = 0; j < R; ++j) {
            float* dst = p.out + size_t(y0 + j) * W + w + i;
            for (int u = 0; u < kVectors; ++u) {
                const typename V::F f = V::ToFloat(v[j][u]);
                V::StoreF(dst + N * u, f);
                lo[j] = f < lo[j] ? f : lo[j];
            }
        }
    }
    for (int j = 0; j < R; ++j) {
        float m = kInf;
        float* dst = p.out + size_t(y0 + j) * W + w;
        for (int x = i; x < inner; ++x) {
            double v = 0;
            for (int t = 0; t < n; ++t) {
                const size_t at = size_t(t + j) * W + x;
                v += kBackground ? double(gs[at]) * p.kg[t] - double(bs[at]) * kb : double(gs[at]) * p.kg[t];
            }
            dst[x] = float(v);
            m = dst[x] < m ? dst[x] : m;
        }
        for (int l = 0; l < N; ++l)
            m = std::min(m, lo[j][l]);
        rowLo[j] = m;
    }
}

// Column pass of output rows [y0, y1), four at a time. Notes each row's
// smallest output.
template <int N, bool kBackground>
QUENDIL_INLINE void ColumnPassT(const Pass& p, int y0, int y1)
{
    constexpr int R = 4; // at most the 5 taps of the narrowest kernel
    float lo[R];
    for (int y = y0; y < y1; y += R) {
        const int rows = std::min(R, y1 - y);
        if (p.W - 2 * p.w <= 0) {
            std::fill(lo, lo + rows, kInf);
        } else if (rows == R) {
            ColumnStrip<N, kBackground, R>(p, y, lo);
        } else {
            for (int j = 0; j < rows; ++j)
                ColumnStrip<N, kBackground, 1>(p, y + j, lo + j);
        }
        for (int j = 0; j < rows; ++j)
            p.stats[size_t(y + j) * kRowStats + kOutMin] = lo[j];
    }
}

// Running extremes of a stretch of values.
struct Extremes {
    float lo = kInf, hi = -kInf;
};

// Extremes of v[0, n): of its strictly positive values into positive, of all
// its values but NaN into all.
template <int N>
QUENDIL_INLINE void RowExtremes(const float* v, int n, Extremes& positive, Extremes& all)
{
    typedef typename Lanes<N>::F2 F;
    constexpr int M = sizeof(F) / sizeof(float);
    const F zero = F{}, inf = zero + kInf;
    F plo = inf, phi = -inf, alo = inf, ahi = -inf;
    int i = 0;
    for (; i + M <= n; i += M) {
        F x;
        std::memcpy(&x, v + i, sizeof x);
        plo = ((x > zero) & (x < plo)) ? x : plo;
        phi = ((x > zero) & (x > phi)) ? x : phi;
        alo = x < alo ? x : alo;
        ahi = x > ahi ? x : ahi;
    }
    for (int l = 0; l < M; ++l) {
        positive.lo = plo[l] < positive.lo ? plo[l] : positive.lo;
        positive.hi = phi[l] > positive.hi ? phi[l] : positive.hi;
        all.lo = alo[l] < all.lo ? alo[l] : all.lo;
        all.hi = ahi[l] > all.hi ? ahi[l] : all.hi;
    }
    for (; i < n; ++i) {
        const float x = v[i];
        if (x > 0) {
            positive.lo = x < positive.lo ? x : positive.lo;
            positive.hi = x > positive.hi ? x : positive.hi;
        }
        all.lo = x < all.lo ? x : all.lo;
        all.hi = x > all.hi ? x : all.hi;
    }
}

// The working frame from the output, rows [y0, y1): inside the border the
// normalised output lifted by the offset, on the border the offset, truncated to
// whole numbers (the values before, into unrounded unless it is null); then the
// row's extremes.
struct Finish {
    int W, H, w;
    const float* out;
    float* working;
    float* unrounded;
    double norm, offset, lowest;
    bool twoChannels;
    float* stats;
    void (*finishRows)(const Finish&, int, int);
};

template <int N>
QUENDIL_INLINE void FinishRowsT(const Finish& f, int y0, int y1)
{
    using V = Lanes<N>;
    const int W = f.W, w = f.w;
    const float border = float(std::trunc(f.offset)), borderBefore = float(f.offset);
    const double norm = f.norm, o = f.offset, m = f.lowest;
    for (int y = y0; y < y1; ++y) {
        float* dst = f.working + size_t(y) * W;
        float* before = f.unrounded ? f.unrounded + size_t(y) * W : nullptr;
        const float* src = f.out + size_t(y) * W;
        if (y >= w && y < f.H - w && W > 2 * w) {
            std::fill(dst, dst + w, border);
            int x = w;
            if (before) {
                std::fill(before, before + w, borderBefore);
                for (; x + N <= W - w; x += N) {
                    const typename V::D u = V::ToDouble(V::LoadF(src + x)) / norm + o - m;
                    V::StoreF(before + x, V::ToFloat(u));
                    V::StoreF(dst + x, V::ToFloat(V::Trunc(u)));
                }
                for (; x < W - w; ++x) {
                    const double u = src[x] / norm + o - m;
                    before[x] = float(u);
                    dst[x] = float(std::trunc(u));
                }
                std::fill(before + W - w, before + W, borderBefore);
            } else {
                for (; x + N <= W - w; x += N)
                    V::StoreF(dst + x, V::ToFloat(V::Trunc(V::ToDouble(V::LoadF(src + x)) / norm + o - m)));
                for (; x < W - w; ++x)
                    dst[x] = float(std::trunc(src[x] / norm + o - m));
            }
            std::fill(dst + W - w, dst + W, border);
        } else {
            std::fill(dst, dst + W, border);
            if (before)
                std::fill(before, before + W, borderBefore);
        }
        float* stats = f.stats + size_t(y) * kRowStats;
        Extremes a, b, all;
        if (f.twoChannels) {
            RowExtremes<N>(dst, W / 2, a, all);
            RowExtremes<N>(dst + W / 2, W - W / 2, b, all);
        } else {
            RowExtremes<N>(dst, W, a, all);
        }
        stats[kLoA] = a.lo;
        stats[kHiA] = a.hi;
        stats[kLoB] = b.lo;
        stats[kHiB] = b.hi;
        stats[kWorkLo] = all.lo;
        stats[kWorkHi] = all.hi;
    }
}

// The passes built for one width of vector registers.
struct PassSet {
    void (*row)(const Pass&, int, int);
    void (*column)(const Pass&, int, int);
    void (*columnBackground)(const Pass&, int, int);
    void (*finish)(const Finish&, int, int);
};

#define QUENDIL_PASS_SET(suffix, N, attributes)                                                    \
    attributes void RowPass##suffix(const Pass& p, int a, int b) { RowPassT<N>(p, a, b); }         \
    attributes void ColumnPass##suffix(const Pass& p, int a, int b) { ColumnPassT<N, false>(p, a, b); } \
    attributes void ColumnBackgroundPass##suffix(const Pass& p, int a, int b)                      \
    {                                                                                              \
        ColumnPassT<N, true>(p, a, b);                                                             \
    }                                                                                              \
    attributes void FinishRows##suffix(const Finish& f, int a, int b) { FinishRowsT<N>(f, a, b); } \
    constexpr PassSet kPasses##suffix = {RowPass##suffix, ColumnPass##suffix,                      \
                                         ColumnBackgroundPass##suffix, FinishRows##suffix};

QUENDIL_PASS_SET(128, 2, )

// Wider registers where the processor has them, chosen once at run time; the
// arithmetic and so every result stay the same.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUENDIL_WIDE_PASSES 1
QUENDIL_PASS_SET(256, 4, __attribute__((target("avx2"))))
QUENDIL_PASS_SET(512, 8, __attribute__((target("avx512f"))))
#endif

// The widest registers the processor has, in bits.
int WidestVectorBits()
{
    static const int bits = [] {
#ifdef QUENDIL_WIDE_PASSES
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            return 512;
        if (__builtin_cpu_supports("avx2"))
            return 256;
#endif
        return 128;
    }();
    return bits;
}

std::atomic<int> g_vectorBits{0}; // 0: the widest

const PassSet& Passes()
{
    const int bits = g_vectorBits.load(std::memory_order_relaxed);
#ifdef QUENDIL_WIDE_PASSES
    switch (bits ? bits : WidestVectorBits()) {
    case 512:
        return kPasses512;
    case 256:
        return kPasses256;
    }
#endif
    return kPasses128;
}

// A pair of the display ranges from the strictly positive extremes; a range that
// saw no value is stored as 0, 0.
void StorePair(double lo, double hi, int* pair)
{
    const bool unset = lo == kOpenMin && hi == -kOpenMin;
    pair[0] = unset ? 0 : SaturatedInt(lo);
    pair[1] = unset ? 0 : SaturatedInt(hi);
}

} // namespace

void FillBandPassKernels(int noiseLength, int objectLength, BandPassKernels& k)
{
    const int L = std::max(noiseLength, 1);
    k.halfWidth = std::min(objectLength, 99) < 2 * L ? 2 * L : objectLength;
    const int n = 2 * k.halfWidth + 1;
    k.gauss.resize(n);
    double sum = 0, sumSq = 0;
    for (int t = 0; t < n; ++t) {
        const double r = double(t - k.halfWidth) / (2.0 * L);
        const double xpt = std::exp(-r * r);
        k.gauss[t] = xpt;
        sum += xpt;
        sumSq += xpt * xpt;
    }
    k.boxcar.assign(n, -1.0 / n);
    for (int t = 0; t < n; ++t)
        k.gauss[t] /= sum;
    k.norm = sumSq - 1.0 / n;
}

double RowTruncationSpread(const BandPassKernels& k, bool background)
{
    if (!(k.norm > 0))
        return 0.0;
    double sumSq = 0;
    for (double g : k.gauss)
        sumSq += g * g;
    if (background)
        for (double b : k.boxcar)
            sumSq += b * b;
    return std::sqrt(sumSq / 12.0) / k.norm;
}

int BandPassVectorBits()
{
    const int bits = g_vectorBits.load(std::memory_order_relaxed);
    return bits ? bits : WidestVectorBits();
}

bool SetBandPassVectorBits(int bits)
{
    if ((bits != 128 && bits != 256 && bits != 512) || bits > WidestVectorBits())
        return false;
    g_vectorBits.store(bits, std::memory_order_relaxed);
    return true;
}

BandPassKernels MakeBandPassKernels(int noiseLength, int objectLength)
{
    BandPassKernels k;
    FillBandPassKernels(noiseLength, objectLength, k);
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

    int computedPairs[6];
    bool extremesDone = false;
    double workLo = kRangeSentinel, workHi = -double(kRangeSentinel);

    if (!s.gaussFilter) {
        work.unrounded.clear();
        work.truncationSpread = 0;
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
        if (work.kernelNoise != noiseLength || work.kernelObject != objectLength) {
            FillBandPassKernels(noiseLength, objectLength, work.kernels);
            work.kernelNoise = noiseLength;
            work.kernelObject = objectLength;
        }
        const BandPassKernels& k = work.kernels;
        const int w = k.halfWidth, n = 2 * w + 1;
        work.rowSmoothed.resize(count);
        work.rowBoxcar.resize(count);
        if (s.keepUnrounded)
            work.unrounded.resize(count);
        else
            work.unrounded.clear();
        work.truncationSpread = RowTruncationSpread(k, s.removeBackground);
        work.rowStats.resize(size_t(H) * kRowStats);

        Pass p;
        p.raw = raw;
        p.W = W;
        p.H = H;
        p.w = w;
        p.n = n;
        p.kg = k.gauss.data();
        p.kb = k.boxcar[0];
        p.rs = work.rowSmoothed.data();
        p.rb = work.rowBoxcar.data();
        p.out = work.output.data();
        p.stats = work.rowStats.data();
        const Pass* pp = &p;

        // Each loop body holds one pointer, which std::function keeps without
        // allocating.
        const PassSet& passes = Passes();
        const int firstRow = std::min(w, H), lastRow = std::max(H - w, firstRow);
        struct Job {
            const Pass* pass;
            const PassSet* passes;
            int firstRow;
            bool background;
        } job{pp, &passes, firstRow, s.removeBackground};
        const Job* jp = &job;
        quendil::ParallelFor(H, [jp](int y0, int y1) { jp->passes->row(*jp->pass, y0, y1); });
        quendil::ParallelFor(lastRow - firstRow, [jp](int a, int b) {
            const auto column = jp->background ? jp->passes->columnBackground : jp->passes->column;
            column(*jp->pass, jp->firstRow + a, jp->firstRow + b);
        });

        double m = kOpenMin;
        for (int y = firstRow; y < lastRow; ++y)
            m = std::min(m, double(work.rowStats[size_t(y) * kRowStats + kOutMin]));
        m /= k.norm;
        double o = 0;
        if (m < 0) {
            o = -m;
            m = 0;
        }
        if (update) {
            Finish f;
            f.W = W;
            f.H = H;
            f.w = w;
            f.out = work.output.data();
            f.working = working;
            f.unrounded = s.keepUnrounded ? work.unrounded.data() : nullptr;
            f.norm = k.norm;
            f.offset = o;
            f.lowest = m;
            f.twoChannels = s.twoChannelRanges;
            f.stats = work.rowStats.data();
            f.finishRows = passes.finish;
            const Finish* fp = &f;
            quendil::ParallelFor(H, [fp](int y0, int y1) { fp->finishRows(*fp, y0, y1); });

            double lo[2] = {kOpenMin, kOpenMin}, hi[2] = {-kOpenMin, -kOpenMin};
            for (int y = 0; y < H; ++y) {
                const float* st = work.rowStats.data() + size_t(y) * kRowStats;
                lo[0] = std::min(lo[0], double(st[kLoA]));
                hi[0] = std::max(hi[0], double(st[kHiA]));
                lo[1] = std::min(lo[1], double(st[kLoB]));
                hi[1] = std::max(hi[1], double(st[kHiB]));
                workLo = std::min(workLo, double(st[kWorkLo]));
                workHi = std::max(workHi, double(st[kWorkHi]));
            }
            extremesDone = true;
            if (s.twoChannelRanges) {
                StorePair(lo[0], hi[0], computedPairs + 2);
                StorePair(lo[1], hi[1], computedPairs + 4);
                StorePair(std::min(lo[0], lo[1]), std::max(hi[0], hi[1]), computedPairs);
            } else {
                StorePair(lo[0], hi[0], computedPairs);
                computedPairs[2] = computedPairs[4] = computedPairs[0];
                computedPairs[3] = computedPairs[5] = computedPairs[1];
            }
            std::copy(computedPairs, computedPairs + 6, ranges.displayMin);
        } else {
            const float* out = work.output.data();
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const bool inside = x > w && x < W - w && y > w && y < H - w;
                    const double u = inside ? out[size_t(y) * W + x] / k.norm + o - m : 0.0;
                    if (s.keepUnrounded)
                        work.unrounded[size_t(y) * W + x] = float(u);
                    working[size_t(y) * W + x] = float(std::trunc(u));
                }
        }
    }

    // Whole-frame extremes of the working frame, then the "Fix threshold" cap.
    if (!extremesDone) {
        for (size_t i = 0; i < count; ++i) {
            workLo = std::min(workLo, double(working[i]));
            workHi = std::max(workHi, double(working[i]));
        }
    }
    ranges.filterMin = SaturatedInt(workLo);
    ranges.filterMax = SaturatedInt(workHi);
    if (s.fixThreshold < 1e32f) {
        const float cap = float(ranges.filterMin);
        float* before = work.unrounded.empty() ? nullptr : work.unrounded.data();
        for (size_t i = 0; i < count; ++i)
            if (working[i] > s.fixThreshold) {
                working[i] = cap;
                if (before)
                    before[i] = cap;
            }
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

} // namespace tracking
