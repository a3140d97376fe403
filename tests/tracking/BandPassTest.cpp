// Band-pass filter: kernels, border and inside values, ranges, the copy path and the cap.
#include "tracking/BandPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(BandPass, KernelWidthsAndNormalisation)
{
    struct Case {
        int L, O, halfWidth;
    } cases[] = {{1, 4, 4}, {1, 1, 2}, {0, 1, 2}, {2, 3, 4}, {1, 150, 150}};
    for (const Case& c : cases) {
        const tracking::BandPassKernels k = tracking::MakeBandPassKernels(c.L, c.O);
        EXPECT_EQ(k.halfWidth, c.halfWidth) << c.L << " " << c.O;
        const int n = 2 * c.halfWidth + 1;
        ASSERT_EQ(int(k.gauss.size()), n);
        double sum = 0, box = 0;
        for (int t = 0; t < n; ++t) {
            sum += k.gauss[t];
            box += k.boxcar[t];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_NEAR(box, -1.0, 1e-12);
    }
    // L = 1, O = 4: F = sum of exp(-2 ((t - 4) / 2)^2) - 1/9.
    double f = -1.0 / 9;
    for (int t = 0; t < 9; ++t)
        f += std::exp(-2 * std::pow((t - 4) / 2.0, 2));
    EXPECT_NEAR(tracking::MakeBandPassKernels(1, 4).norm, f, 1e-12);
}

struct Frame {
    int w, h;
    std::vector<float> raw, work;
    Frame(int w_, int h_, float v) : w(w_), h(h_), raw(size_t(w_) * h_, v), work(size_t(w_) * h_, -7) {}
    float at(int x, int y) const { return work[size_t(y) * w + x]; }
};

TEST(BandPass, ConstantFrameGivesZeroInsideAndOffsetBorder)
{
    for (bool removeBackground : {true, false}) {
        Frame fr(32, 24, 500.f);
        tracking::BandPassSettings s;
        s.removeBackground = removeBackground;
        tracking::BandPassWork work;
        tracking::BandPassRanges r;
        tracking::BandPassFilter(fr.raw.data(), fr.work.data(), fr.w, fr.h, 1, 4, s, true, work, r);
        for (int y = 4; y < fr.h - 4; ++y)
            for (int x = 4; x < fr.w - 4; ++x)
                ASSERT_EQ(fr.at(x, y), 0.f) << x << "," << y;
        // The smallest inside value is not negative: offset 0, border 0.
        EXPECT_EQ(fr.at(0, 0), 0.f);
        EXPECT_EQ(fr.at(fr.w - 1, 10), 0.f);
        // Nothing strictly positive: every pair stored as 0, 0.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(r.displayMin[i], 0);
    }
}

TEST(BandPass, SpotStandsOutAndBorderTakesTheOffset)
{
    Frame fr(40, 40, 100.f);
    // A bright spot and a dark dip: the dip makes the raw output negative, so an offset
    // lifts the minimum to 0 and the border takes that offset.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            fr.raw[size_t(20 + dy) * 40 + 12 + dx] = 2000.f;
            fr.raw[size_t(20 + dy) * 40 + 28 + dx] = 0.f;
        }
    tracking::BandPassSettings s;
    s.removeBackground = true;
    tracking::BandPassWork work;
    tracking::BandPassRanges r;
    tracking::BandPassFilter(fr.raw.data(), fr.work.data(), 40, 40, 1, 4, s, true, work, r);
    float lo = 1e30f, border = fr.at(0, 0);
    for (int y = 4; y < 36; ++y)
        for (int x = 4; x < 36; ++x)
            lo = std::min(lo, fr.at(x, y));
    EXPECT_EQ(lo, 0.f);
    EXPECT_GT(border, 0.f);
    EXPECT_EQ(fr.at(39, 39), border);
    EXPECT_GT(fr.at(12, 20), border);
    EXPECT_EQ(r.filterMax, int(fr.at(12, 20)));
    EXPECT_EQ(r.filterMin, 0);
    EXPECT_EQ(r.displayMin[1], r.filterMax);
    EXPECT_EQ(r.displayMin[2], r.displayMin[0]); // one channel: pairs copied
    EXPECT_EQ(r.displayMin[5], r.displayMin[1]);
}

TEST(BandPass, TwoChannelRangesComeFromTheHalves)
{
    Frame fr(64, 32, 100.f);
    fr.raw[size_t(16) * 64 + 16] = 5000.f; // left half: strong
    fr.raw[size_t(16) * 64 + 48] = 1500.f; // right half: weaker
    tracking::BandPassSettings s;
    s.twoChannelRanges = true;
    tracking::BandPassWork work;
    tracking::BandPassRanges r;
    tracking::BandPassFilter(fr.raw.data(), fr.work.data(), 64, 32, 1, 4, s, true, work, r);
    EXPECT_GT(r.displayMin[3], r.displayMin[5]);
    EXPECT_EQ(r.displayMin[1], r.displayMin[3]);
    EXPECT_EQ(r.displayMin[0], std::min(r.displayMin[2], r.displayMin[4]));
}

TEST(BandPass, NarrowFrameHasNoInsideAndIsAllZero)
{
    Frame fr(8, 30, 300.f); // narrower than 2w + 1 = 9
    tracking::BandPassSettings s;
    tracking::BandPassWork work;
    tracking::BandPassRanges r;
    tracking::BandPassFilter(fr.raw.data(), fr.work.data(), 8, 30, 1, 4, s, true, work, r);
    for (float v : fr.work)
        ASSERT_EQ(v, 0.f);
}

TEST(BandPass, GaussOffCopiesTheFrame)
{
    Frame fr(16, 16, 0.f);
    for (size_t i = 0; i < fr.raw.size(); ++i)
        fr.raw[i] = float(int(i % 37) - 5);
    tracking::BandPassSettings s;
    s.gaussFilter = false;
    tracking::BandPassWork work;
    tracking::BandPassRanges r;
    tracking::BandPassFilter(fr.raw.data(), fr.work.data(), 16, 16, 1, 4, s, true, work, r);
    EXPECT_EQ(fr.work, fr.raw);
    EXPECT_EQ(r.displayMin[0], -5);
    EXPECT_EQ(r.displayMin[1], 31);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(r.displayMin[i], 0);
}

// The working frame before rounding is kept only when asked for (the frame loop asks when
// it tracks); the working frame is the same either way, and is that frame truncated.
TEST(BandPass, TheFrameBeforeRoundingIsKeptWhenAskedFor)
{
    Frame fr(40, 40, 100.f);
    for (size_t i = 0; i < fr.raw.size(); ++i)
        fr.raw[i] += float((i * 7919) % 23);
    tracking::BandPassSettings s;
    s.removeBackground = true;
    tracking::BandPassWork work;
    tracking::BandPassRanges r;
    tracking::BandPassFilter(fr.raw.data(), fr.work.data(), 40, 40, 1, 4, s, true, work, r);
    EXPECT_TRUE(work.unrounded.empty());
    const std::vector<float> plain = fr.work;
    s.keepUnrounded = true;
    tracking::BandPassFilter(fr.raw.data(), fr.work.data(), 40, 40, 1, 4, s, true, work, r);
    EXPECT_EQ(fr.work, plain);
    ASSERT_EQ(work.unrounded.size(), fr.work.size());
    int fractions = 0;
    for (size_t i = 0; i < fr.work.size(); ++i) {
        ASSERT_EQ(std::trunc(double(work.unrounded[i])), fr.work[i]) << i;
        fractions += work.unrounded[i] != fr.work[i];
    }
    EXPECT_GT(fractions, 1000);
    s.gaussFilter = false; // the frame is not filtered: nothing before rounding
    tracking::BandPassFilter(fr.raw.data(), fr.work.data(), 40, 40, 1, 4, s, true, work, r);
    EXPECT_TRUE(work.unrounded.empty());
}

// The row pass holds its sums in whole counts: each sum is off by a part of a count that,
// on a noise of a few counts, falls anywhere in the count, and the frame before rounding
// spreads by what those parts add through the column pass. The same frame scaled up 256
// times is filtered with parts of a count 256 times smaller against it, so the difference of
// the two (scaled back) is what the truncation added: its spread is the one said, with the
// boxcar's sums where the background is removed and without them where it is not, for
// narrow and wide kernels.
TEST(BandPass, TheRowSumsTruncationAddsTheSpreadItIsSaidToAdd)
{
    struct Case {
        int objectLength;
        bool background;
    } cases[] = {{4, true}, {4, false}, {3, true}, {7, true}};
    constexpr int W = 160, H = 160;
    std::mt19937 g(5);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<float> raw(size_t(W) * H), scaled(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = float(std::round(100 + noise(g)));
        scaled[i] = raw[i] * 256.f;
    }
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "object length " << cs.objectLength
                                        << (cs.background ? ", background removed" : ""));
        tracking::BandPassSettings s;
        s.removeBackground = cs.background;
        s.keepUnrounded = true;
        tracking::BandPassWork work, workScaled;
        tracking::BandPassRanges r;
        std::vector<float> out(raw.size()), outScaled(raw.size());
        tracking::BandPassFilter(raw.data(), out.data(), W, H, 1, cs.objectLength, s, true, work, r);
        tracking::BandPassFilter(scaled.data(), outScaled.data(), W, H, 1, cs.objectLength, s, true, workScaled, r);
        const tracking::BandPassKernels k = tracking::MakeBandPassKernels(1, cs.objectLength);
        const double said = tracking::RowTruncationSpread(k, cs.background);
        EXPECT_DOUBLE_EQ(work.truncationSpread, said);
        const int w = k.halfWidth + 1;
        double sum = 0, sumSq = 0;
        int n = 0;
        for (int y = w; y < H - w; ++y)
            for (int x = w; x < W - w; ++x) {
                const size_t at = size_t(y) * W + x;
                const double d = double(work.unrounded[at]) - double(workScaled.unrounded[at]) / 256.0;
                sum += d;
                sumSq += d * d;
                ++n;
            }
        const double spread = std::sqrt(sumSq / n - (sum / n) * (sum / n));
        EXPECT_NEAR(spread, said, 0.08 * said);
    }
    // Without the filter nothing is truncated.
    tracking::BandPassSettings off;
    off.gaussFilter = false;
    tracking::BandPassWork work;
    work.truncationSpread = 1;
    tracking::BandPassRanges r;
    std::vector<float> out(raw.size());
    tracking::BandPassFilter(raw.data(), out.data(), W, H, 1, 4, off, true, work, r);
    EXPECT_EQ(work.truncationSpread, 0.0);
}

TEST(BandPass, FixThresholdCapsToTheFilterMinimum)
{
    Frame fr(16, 16, 0.f);
    for (size_t i = 0; i < fr.raw.size(); ++i)
        fr.raw[i] = float(i % 50);
    tracking::BandPassSettings s;
    s.gaussFilter = false;
    s.fixThreshold = 40.f;
    tracking::BandPassWork work;
    tracking::BandPassRanges r;
    tracking::BandPassFilter(fr.raw.data(), fr.work.data(), 16, 16, 1, 4, s, true, work, r);
    for (size_t i = 0; i < fr.raw.size(); ++i)
        ASSERT_EQ(fr.work[i], fr.raw[i] > 40.f ? 0.f : fr.raw[i]);
    EXPECT_EQ(r.filterMax, 49); // taken before the cap
}

} // namespace

namespace {

TEST(DiscFilter, LowersTheSmoothedFrameToZeroAtItsSmallestInnerDifference)
{
    const int w = 24, h = 20;
    std::vector<float> frame(size_t(w) * h, 300.f);
    frame[size_t(10) * w + 12] = 900.f;
    tracking::DiscFilter(frame.data(), w, h);
    float innerMin = 1e30f;
    for (int y = 5; y < h - 5; ++y)
        for (int x = 5; x < w - 5; ++x)
            innerMin = std::min(innerMin, frame[size_t(y) * w + x]);
    // Pixels whose disc misses the spot keep their value: difference 0, result 0.
    EXPECT_EQ(innerMin, 0.f);
    EXPECT_GT(frame[size_t(10) * w + 12], 500.f);
    // The spot's neighbours have a smoothed value above their own: the smallest
    // difference is negative, and border pixels become minus that difference.
    EXPECT_GT(frame[0], 0.f);
    EXPECT_EQ(frame[0], frame[size_t(h - 1) * w + w - 1]);
}

} // namespace
