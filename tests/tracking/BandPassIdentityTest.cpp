// The band-pass filter gives byte for byte what a plain, straightforward version
// of the same arithmetic gives: the working frame and the frame before rounding,
// the three work images, the display ranges and the filter extremes, whatever the frame, the object length
// and the number of worker threads.
#include "base/ParallelFor.h"
#include "base/SaturatedInt.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/BandPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The filter written out loop by loop, one pixel and one tap at a time, in the
// order the sums are specified. The fast filter must match it bit for bit.
void PlainBandPass(const float* raw, float* working, int W, int H, int noiseLength, int objectLength,
                   const tracking::BandPassSettings& s, bool update, tracking::BandPassWork& work,
                   tracking::BandPassRanges& ranges)
{
    // Stands for "no value seen yet" in the searches for a minimum and maximum, and is tested for
    // again when the display ranges are filled in.
    constexpr double kOpen = 1e32;
    const size_t count = size_t(W) * H;
    // resize keeps old elements and zeroes just the new ones. The passes below leave a border
    // unwritten, so on a reused work image the border still holds the earlier call's values, and
    // the comparison covers those too.
    work.output.resize(count);
    auto at = [W](int x, int y) { return size_t(y) * W + x; };
    if (!s.gaussFilter) {
        // Left empty when the Gaussian filter is off; the threshold step at the end checks for
        // this before writing to it.
        work.unrounded.clear();
        if (update) {
            std::copy(raw, raw + count, working);
            std::fill(work.output.begin(), work.output.end(), 0.f);
            double lo = kOpen, hi = -kOpen;
            for (size_t i = 0; i < count; ++i) {
                // The running value must be the first argument. std::min and std::max return their
                // first argument when the comparison with a NaN fails, so NaN pixels are skipped
                // instead of taking over the range.
                lo = std::min(lo, double(working[i]));
                hi = std::max(hi, double(working[i]));
            }
            // The six numbers are (min, max) pairs for the whole frame, the left half and the
            // right half. An unfiltered frame fills just the first pair.
            const int pairs[6] = {SaturatedInt(lo), SaturatedInt(hi), 0, 0, 0, 0};
            std::copy(pairs, pairs + 6, ranges.displayMin);
        }
    } else {
        // A noise length of 0 or less counts as 1, which keeps the division by 2 * L below from
        // dividing by zero.
        const int L = std::max(noiseLength, 1);
        // The half width is the object length, but at least 2 * L: L = 1 with object length 1
        // gives 2, and L = 3 with 4 gives 6. The 99 limits just the comparison, not the width: L =
        // 1 with 150 keeps 150, while L = 50 with 120 gives 100.
        const int w = std::min(objectLength, 99) < 2 * L ? 2 * L : objectLength;
        const int n = 2 * w + 1;
        std::vector<double> xpt(n), gx(n), bx(n);
        double sum = 0, sumSq = 0;
        for (int t = 0; t < n; ++t) {
            const double r = double(t - w) / (2.0 * L);
            xpt[t] = std::exp(-r * r);
            sum += xpt[t];
            sumSq += xpt[t] * xpt[t];
        }
        for (int t = 0; t < n; ++t) {
            // The Gaussian weights add up to 1 and the boxcar weights to -1. The boxcar row image
            // is therefore the negative of the local mean.
            gx[t] = xpt[t] / sum;
            bx[t] = -1.0 / n;
        }
        // Uses the weights before they are divided by their sum. For L = 1 and w = 2 the squares
        // add up to about 2.484, and less 1/5 that gives 2.284. F stays positive because the
        // centre weight is 1 and n is at least 5.
        const double F = sumSq - 1.0 / n;
        work.rowSmoothed.resize(count);
        work.rowBoxcar.resize(count);
        // Unlike the resized images, this one is cleared on each call. Without keepUnrounded it
        // becomes empty.
        work.unrounded.assign(s.keepUnrounded ? count : 0, 0.f);
        for (int y = 0; y < H; ++y)
            for (int x = w; x < W - w; ++x) {
                // Floating-point addition depends on its order, so a bit for bit match needs the
                // taps added from the first to the last in double. Folding the symmetric kernel or
                // summing in float could change the last bits.
                double g = 0, b = 0;
                for (int t = 0; t < n; ++t) {
                    g += raw[at(x + t - w, y)] * gx[t];
                    b += raw[at(x + t - w, y)] * bx[t];
                }
                // The row sums are cut to whole numbers before the column pass reads them, so this
                // rounding is part of the result. Carrying the fractions on would give different
                // pixels.
                work.rowSmoothed[at(x, y)] = float(std::trunc(g));
                work.rowBoxcar[at(x, y)] = float(std::trunc(b));
            }
        double m = kOpen;
        // The row pass covers the full height because this pass reads w rows above and below each
        // pixel. A frame smaller than 2 * w + 1 in either direction has no interior: with W = 7
        // and w = 4, x would run from 4 to below 3.
        for (int y = w; y < H - w; ++y)
            for (int x = w; x < W - w; ++x) {
                double v = 0;
                for (int t = 0; t < n; ++t) {
                    const size_t k = at(x, y + t - w);
                    if (s.removeBackground)
                        v += work.rowSmoothed[k] * gx[t] - work.rowBoxcar[k] * bx[t];
                    else
                        v += work.rowSmoothed[k] * gx[t];
                }
                work.output[at(x, y)] = float(v);
                // The minimum is taken from the stored float, not from the double v. The same
                // float is read again below, so the lowest pixel and m agree exactly.
                m = std::min(m, double(work.output[at(x, y)]));
            }
        m /= F;
        // Brings the interior minimum to about 0. With m = -3.5, o becomes 3.5: the lowest pixel
        // ends at 0 and the border at 3.5, cut to 3. With m = 2, o stays 0, 2 is subtracted
        // inside, and the border is 0.
        double o = 0;
        if (m < 0) {
            o = -m;
            m = 0;
        }
        if (update) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const bool inside = x >= w && x < W - w && y >= w && y < H - w;
                    const double u = inside ? work.output[at(x, y)] / F + o - m : o;
                    if (s.keepUnrounded)
                        work.unrounded[at(x, y)] = float(u);
                    working[at(x, y)] = float(std::trunc(u));
                }
            // Index 0 is the whole frame, 1 the left half, 2 the right half. Just pixels above 0
            // count, so zeros in the border or background do not pull the minimum down.
            double lo[3] = {kOpen, kOpen, kOpen}, hi[3] = {-kOpen, -kOpen, -kOpen};
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const double v = working[at(x, y)];
                    const int c = !s.twoChannelRanges ? 0 : x < W / 2 ? 1 : 2;
                    if (v > 0) {
                        lo[c] = std::min(lo[c], v);
                        hi[c] = std::max(hi[c], v);
                    }
                }
            // With split ranges the whole-frame pair is merged from the halves. A half without
            // positive pixels still holds the open values, which lose each comparison here, so the
            // other half decides.
            if (s.twoChannelRanges) {
                lo[0] = std::min(lo[1], lo[2]);
                hi[0] = std::max(hi[1], hi[2]);
            } else {
                lo[1] = lo[2] = lo[0];
                hi[1] = hi[2] = hi[0];
            }
            for (int c = 0; c < 3; ++c) {
                // Without a positive pixel the pair becomes (0, 0), not the converted start
                // values.
                const bool unset = lo[c] == kOpen && hi[c] == -kOpen;
                ranges.displayMin[2 * c] = unset ? 0 : SaturatedInt(lo[c]);
                ranges.displayMin[2 * c + 1] = unset ? 0 : SaturatedInt(hi[c]);
            }
        } else {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // Without update the comparison is strict at the near edge too, so row and
                    // column w count as border, and the border is 0 instead of o. For W = 70 and w
                    // = 4, x runs from 5 to 65 here and from 4 to 65 above. The display ranges
                    // keep what the caller had in them.
                    const bool inside = x > w && x < W - w && y > w && y < H - w;
                    const double u = inside ? work.output[at(x, y)] / F + o - m : 0.0;
                    if (s.keepUnrounded)
                        work.unrounded[at(x, y)] = float(u);
                    working[at(x, y)] = float(std::trunc(u));
                }
        }
    }
    // The start values bound the result: a frame lying wholly above the first reports that number
    // as its minimum, and one lying wholly below the second reports that as its maximum.
    double lo = 1874919424, hi = -1874919424.0;
    for (size_t i = 0; i < count; ++i) {
        lo = std::min(lo, double(working[i]));
        hi = std::max(hi, double(working[i]));
    }
    ranges.filterMin = SaturatedInt(lo);
    ranges.filterMax = SaturatedInt(hi);
    // A pixel above the threshold drops to the frame minimum; it is not held at the threshold.
    // With a threshold of 150 and a minimum of 0, a pixel of 200 becomes 0. filterMax was taken
    // before this step, so it still reports 200. A threshold of 1e32 switches the step off.
    if (s.fixThreshold < 1e32f)
        for (size_t i = 0; i < count; ++i)
            if (working[i] > s.fixThreshold) {
                working[i] = float(ranges.filterMin);
                // The choice was made on the rounded pixel: 150.7 is 150 after rounding, does not
                // exceed 150, and stays in both frames.
                if (!work.unrounded.empty())
                    work.unrounded[i] = float(ranges.filterMin);
            }
}

// Frames of several kinds, all of them filled with a fixed seed.
enum class Kind {
    Noise,       // whole counts, camera-like
    Fractions,   // float data with fractions, positive and negative
    Spots,       // the synthetic generator's Gaussian spots on a noisy background
    Saturated,   // spots clipped at 65535 on a flat 100: long runs of equal values
    Constant,    // one value everywhere: every sum lands on a whole number
    Edges,       // bright pixels on the borders and corners
    Huge,        // values up to 1e30, some infinite
};

// The seed makes a frame repeatable with one standard library. The distributions may draw other
// numbers with another library, which does no harm because both filters get the same frame.
std::vector<float> MakeFrame(Kind kind, int W, int H, unsigned seed)
{
    std::vector<float> f(size_t(W) * H);
    std::mt19937 rng(seed);
    switch (kind) {
    case Kind::Noise: {
        std::uniform_int_distribution<int> d(0, 4095);
        for (float& v : f)
            v = float(d(rng));
        break;
    }
    case Kind::Fractions: {
        std::uniform_real_distribution<float> d(-300.f, 2000.f);
        for (float& v : f)
            v = d(rng);
        break;
    }
    case Kind::Spots: {
        synth::StackConfig c;
        c.width = W;
        c.height = H;
        c.frames = 1;
        // One spot per 400 pixels, 19 for a 96 x 80 frame. The lower limit of 1 covers the tiny
        // frames, where the division gives 0.
        c.particles = std::max(1, W * H / 400);
        c.margin = 0;
        c.seed = seed;
        const synth::Stack s = synth::Generate(c);
        std::copy(s.data.begin(), s.data.begin() + f.size(), f.begin());
        break;
    }
    case Kind::Saturated: {
        std::fill(f.begin(), f.end(), 100.f);
        std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
        // Each spot is a 13 x 13 square around its centre, cut off at the frame borders.
        for (int k = 0; k < std::max(1, W * H / 300); ++k) {
            const int cx = px(rng), cy = py(rng);
            for (int y = std::max(0, cy - 6); y < std::min(H, cy + 7); ++y)
                for (int x = std::max(0, cx - 6); x < std::min(W, cx + 7); ++x)
                    f[size_t(y) * W + x] = 65535.f;
        }
        break;
    }
    case Kind::Constant:
        std::fill(f.begin(), f.end(), 777.f);
        break;
    case Kind::Edges: {
        std::uniform_int_distribution<int> d(90, 110);
        for (float& v : f)
            v = float(d(rng));
        for (int x = 0; x < W; ++x) {
            f[x] = 5000.f;
            f[size_t(H - 1) * W + x] = 3000.f;
        }
        // The columns are written after the rows, so the corners hold 4000 and 6000. In a frame
        // one pixel wide both writes hit the same pixel and 6000 stays.
        for (int y = 0; y < H; ++y) {
            f[size_t(y) * W] = 4000.f;
            f[size_t(y) * W + W - 1] = 6000.f;
        }
        break;
    }
    case Kind::Huge: {
        std::uniform_real_distribution<float> d(-1e30f, 1e30f);
        for (float& v : f)
            v = d(rng);
        // Infinities of both signs in one kernel window add up to NaN, so this kind also checks
        // how NaN passes through the sums and the range searches. In a 1 x 1 frame both lines hit
        // the same pixel and the negative one stays.
        f[f.size() / 2] = std::numeric_limits<float>::infinity();
        f[f.size() / 3] = -std::numeric_limits<float>::infinity();
        break;
    }
    }
    return f;
}

const char* KindName(Kind k)
{
    // Indexed by the value of the enum, so the order here must follow the order of Kind.
    static const char* names[] = {"noise", "fractions", "spots", "saturated", "constant", "edges", "huge"};
    return names[int(k)];
}

bool SameBytes(const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares bits, not values: a NaN matches a NaN with the same bits, while 0 and -0 differ.
    // With == it would be the other way round. The empty check comes first because data() of an
    // empty vector may be null, which memcmp does not accept.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Runs both filters on one frame and compares everything they write. The work
// images are compared too: they hold the rows and columns each pass wrote.
void ExpectSameAsPlain(const std::vector<float>& raw, int W, int H, int L, int O,
                       const tracking::BandPassSettings& settings, bool update, const std::string& what)
{
    tracking::BandPassSettings s = settings;
    // Forced on so that the frame before rounding can be compared in each case, whatever the
    // caller's settings say.
    s.keepUnrounded = true;
    // Both outputs start from the same odd value. A pixel neither filter writes still matches, and
    // a pixel just one of them writes stands out.
    std::vector<float> fast(raw.size(), -3.f), plain(raw.size(), -3.f);
    tracking::BandPassWork fastWork, plainWork;
    tracking::BandPassRanges fastRanges, plainRanges;
    // Six different start values reveal a pair that one filter writes and the other leaves alone,
    // as in the runs without update.
    for (int i = 0; i < 6; ++i)
        fastRanges.displayMin[i] = plainRanges.displayMin[i] = 11 + i;
    tracking::BandPassFilter(raw.data(), fast.data(), W, H, L, O, s, update, fastWork, fastRanges);
    PlainBandPass(raw.data(), plain.data(), W, H, L, O, s, update, plainWork, plainRanges);
    ASSERT_TRUE(SameBytes(fast, plain)) << what;
    ASSERT_TRUE(SameBytes(fastWork.output, plainWork.output)) << what;
    ASSERT_TRUE(SameBytes(fastWork.unrounded, plainWork.unrounded)) << what << ": the frame before rounding";
    // With the Gaussian filter off the plain version does not touch the row images, so there is
    // nothing to compare.
    if (s.gaussFilter) {
        ASSERT_TRUE(SameBytes(fastWork.rowSmoothed, plainWork.rowSmoothed)) << what;
        ASSERT_TRUE(SameBytes(fastWork.rowBoxcar, plainWork.rowBoxcar)) << what;
    }
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(fastRanges.displayMin[i], plainRanges.displayMin[i]) << what << " pair value " << i;
    ASSERT_EQ(fastRanges.filterMin, plainRanges.filterMin) << what;
    ASSERT_EQ(fastRanges.filterMax, plainRanges.filterMax) << what;
}

struct Size {
    int w, h;
};

// Parameters: worker threads, and the width of the vector registers the passes use.
class BandPassIdentity : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override
    {
        // Both settings outlive a test, so they are saved before anything can change them.
        // GTEST_SKIP returns from here, but TearDown still runs and needs the saved values.
        savedThreads_ = quendil::WorkerThreads();
        savedBits_ = tracking::BandPassVectorBits();
        if (!tracking::SetBandPassVectorBits(std::get<1>(GetParam())))
            GTEST_SKIP() << "the processor has no " << std::get<1>(GetParam()) << "-bit vectors";
        quendil::SetWorkerThreads(std::get<0>(GetParam()));
    }
    void TearDown() override
    {
        quendil::SetWorkerThreads(savedThreads_);
        tracking::SetBandPassVectorBits(savedBits_);
    }
    int savedThreads_ = 1, savedBits_ = 128;
};

TEST_P(BandPassIdentity, FramesOfEveryKindAndSize)
{
    const Kind kinds[] = {Kind::Noise, Kind::Fractions, Kind::Spots, Kind::Saturated,
                          Kind::Constant, Kind::Edges, Kind::Huge};
    // Odd sizes, a frame narrower and one lower than the kernel, single rows and columns.
    const Size sizes[] = {{64, 48}, {37, 23}, {101, 7}, {7, 90}, {1, 1}, {1, 40}, {40, 1}, {19, 19}};
    unsigned seed = 1;
    for (Kind kind : kinds)
        for (Size sz : sizes)
            for (int O : {1, 2, 4, 7, 12}) {
                // The seed also picks the switches: bit 0 the background, bit 1 the split ranges.
                // With five object lengths per size and four combinations, each length meets the
                // four within four sizes. The seed must advance after these two lines, since they
                // and the frame share its value.
                tracking::BandPassSettings s;
                s.removeBackground = (seed & 1) != 0;
                s.twoChannelRanges = (seed & 2) != 0;
                const std::vector<float> raw = MakeFrame(kind, sz.w, sz.h, seed++);
                ExpectSameAsPlain(raw, sz.w, sz.h, 1, O, s, true,
                                  std::string(KindName(kind)) + " " + std::to_string(sz.w) + "x" +
                                      std::to_string(sz.h) + " O=" + std::to_string(O) +
                                      " background=" + std::to_string(s.removeBackground));
            }
}

TEST_P(BandPassIdentity, EveryObjectLengthWithAndWithoutBackground)
{
    const std::vector<float> spots = MakeFrame(Kind::Spots, 96, 80, 7);
    const std::vector<float> noise = MakeFrame(Kind::Noise, 96, 80, 8);
    // The half width runs from 2, for lengths 0 to 2, up to 30. At 30 the kernel has 61 taps and
    // leaves an interior of 36 x 20 in the 96 x 80 frame.
    for (int O = 0; O <= 30; ++O)
        for (bool background : {false, true})
            for (const std::vector<float>* raw : {&spots, &noise}) {
                tracking::BandPassSettings s;
                s.removeBackground = background;
                ExpectSameAsPlain(*raw, 96, 80, 1, O, s, true,
                                  "O=" + std::to_string(O) + " background=" + std::to_string(background));
            }
    // Longer noise lengths widen the kernel past the object length.
    for (int L : {0, 2, 3})
        ExpectSameAsPlain(spots, 96, 80, L, 4, tracking::BandPassSettings{}, true, "L=" + std::to_string(L));
}

TEST_P(BandPassIdentity, SwitchesCapAndNoUpdate)
{
    const std::vector<float> raw = MakeFrame(Kind::Spots, 70, 50, 21);
    // The last case has both the filter and the update off, so neither version writes the frame
    // and the extremes come from the -3 it was filled with. The cap of 0 sends each positive pixel
    // to the minimum.
    struct Case {
        bool gauss, background, twoChannels, update;
        float cap;
    } cases[] = {
        {true, true, false, true, 1e32f},  {true, false, true, true, 1e32f},  {false, false, false, true, 1e32f},
        {false, true, true, true, 150.f},  {true, true, false, true, 40.f},    {true, true, true, true, 0.f},
        {true, true, false, false, 1e32f}, {true, false, false, false, 25.f}, {false, false, false, false, 1e32f},
    };
    for (const Case& c : cases) {
        tracking::BandPassSettings s;
        s.gaussFilter = c.gauss;
        s.removeBackground = c.background;
        s.twoChannelRanges = c.twoChannels;
        s.fixThreshold = c.cap;
        ExpectSameAsPlain(raw, 70, 50, 1, 4, s, c.update,
                          "gauss=" + std::to_string(c.gauss) + " background=" + std::to_string(c.background) +
                              " two=" + std::to_string(c.twoChannels) + " update=" + std::to_string(c.update) +
                              " cap=" + std::to_string(c.cap));
    }
}

// The work images are kept between frames: a smaller frame after a larger one,
// and another object length, must not pick up anything the last call left.
TEST_P(BandPassIdentity, ReusedWorkAcrossSizesAndLengths)
{
    // The pixel counts go 4800, 693, 4800, 25, 3600, so the images shrink and grow again. The 5 x
    // 5 frame has no interior for a half width of 4 and leaves its work images as resized.
    struct Step {
        int w, h, O;
        bool background;
    } steps[] = {{80, 60, 4, true}, {33, 21, 9, false}, {80, 60, 2, true}, {5, 5, 4, true}, {120, 30, 6, true}};
    // The two work objects go through the same sequence of calls, so pixels that a call does not
    // write can still be compared byte for byte.
    tracking::BandPassWork fastWork, plainWork;
    unsigned seed = 40;
    for (const Step& st : steps) {
        const std::vector<float> raw = MakeFrame(Kind::Spots, st.w, st.h, seed++);
        std::vector<float> fast(raw.size()), plain(raw.size());
        tracking::BandPassSettings s;
        s.removeBackground = st.background;
        s.keepUnrounded = true;
        tracking::BandPassRanges fr, pr;
        tracking::BandPassFilter(raw.data(), fast.data(), st.w, st.h, 1, st.O, s, true, fastWork, fr);
        PlainBandPass(raw.data(), plain.data(), st.w, st.h, 1, st.O, s, true, plainWork, pr);
        const std::string what = std::to_string(st.w) + "x" + std::to_string(st.h) + " O=" + std::to_string(st.O);
        ASSERT_TRUE(SameBytes(fast, plain)) << what;
        ASSERT_TRUE(SameBytes(fastWork.output, plainWork.output)) << what;
        ASSERT_TRUE(SameBytes(fastWork.unrounded, plainWork.unrounded)) << what;
        ASSERT_TRUE(SameBytes(fastWork.rowSmoothed, plainWork.rowSmoothed)) << what;
        ASSERT_TRUE(SameBytes(fastWork.rowBoxcar, plainWork.rowBoxcar)) << what;
        ASSERT_EQ(fr.filterMax, pr.filterMax) << what;
    }
}

// A full-size camera frame, as the frame loop filters it.
TEST_P(BandPassIdentity, FullFrame)
{
    const std::vector<float> raw = MakeFrame(Kind::Spots, 512, 512, 3);
    tracking::BandPassSettings s;
    s.removeBackground = true;
    ExpectSameAsPlain(raw, 512, 512, 1, 4, s, true, "512x512");
}

// Twelve combinations, each running the whole set of tests above. A vector width the processor
// lacks is skipped in SetUp. The small frames have fewer rows than the 8 workers, so uneven or
// empty shares of work are covered too.
INSTANTIATE_TEST_SUITE_P(WorkersAndVectors, BandPassIdentity,
                         ::testing::Combine(::testing::Values(1, 2, 3, 8), ::testing::Values(128, 256, 512)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& p) {
                             // Test names may hold just letters, digits and underscores, so the
                             // numbers and words are joined without a separator, as in
                             // 3workers256bits.
                             return std::to_string(std::get<0>(p.param)) + "workers" +
                                    std::to_string(std::get<1>(p.param)) + "bits";
                         });

// Asking for registers wider than the processor's changes nothing.
TEST(BandPassVectors, RefusesWidthsTheProcessorLacks)
{
    // The width in use at the start. It is read before the refused calls and set again at the end,
    // so the later tests run with the width they would have had.
    const int widest = tracking::BandPassVectorBits();
    EXPECT_FALSE(tracking::SetBandPassVectorBits(64));
    EXPECT_FALSE(tracking::SetBandPassVectorBits(1024));
    EXPECT_TRUE(tracking::SetBandPassVectorBits(128));
    EXPECT_EQ(tracking::BandPassVectorBits(), 128);
    EXPECT_TRUE(tracking::SetBandPassVectorBits(widest));
    EXPECT_EQ(tracking::BandPassVectorBits(), widest);
}

} // namespace
