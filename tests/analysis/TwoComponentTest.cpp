// Population sizes and fractions of the squared-displacement distribution over time lags.
#include "analysis/CurveData.h"
#include "analysis/TwoComponent.h"
#include "TrackFixtures.h"
#include "tracking/Fitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kPixel = 0.1f;

struct SeedGuard
{
    SeedGuard() { tracking::FitSetSeedOverride(4242); }
    ~SeedGuard() { tracking::FitSetSeedOverride(0); }
};

// Trajectories of frames 0..last in groups of per-axis step sd (pixels).
void AddPopulations(tracking::TrackStore& store, const std::vector<std::pair<int, double>>& groups, int last)
{
    uint64_t seed = 77;
    for (const auto& g : groups)
        for (int k = 0; k < g.first; ++k)
            AddBrownianTrack(store, 0, last, g.second, seed++);
}

// Size (um2) of a population at lag L frames: the mean squared displacement 2 s^2 L p^2.
double Size(double sd, int lag) { return 2.0 * sd * sd * lag * kPixel * kPixel; }

analysis::LagPopulations FitAtLag(const tracking::TrackStore& store, int lag, bool three, float fitMaxY)
{
    analysis::DisplacementInput sel;
    sel.store = &store;
    sel.end = store.nParticleCount;
    sel.currentFrame = 1000;
    sel.pixelSize = kPixel;
    std::vector<double> x, y;
    analysis::DistributionPoints(analysis::SortedSquaredDisplacements(sel, lag, 1 << 20), x, y);
    return analysis::FitLagPopulations(x, y, three, fitMaxY);
}

struct Plots
{
    explicit Plots(int capacity)
    {
        for (int k = 0; k < analysis::kLagPlotCount; ++k) {
            owned[k] = std::make_unique<analysis::CurveData>(capacity);
            ptr[k] = owned[k].get();
        }
    }
    std::unique_ptr<analysis::CurveData> owned[analysis::kLagPlotCount];
    analysis::CurveData* ptr[analysis::kLagPlotCount];
    analysis::CurveData& operator[](int k) { return *owned[k]; }
};

// A sample of n squared displacements (um2) that follows the distribution of populations of
// (fraction, size) exactly: the j-th smallest value is the quantile j / n, the largest the
// quantile (n - 0.5) / n. No sampling noise.
std::vector<double> ExactSample(const std::vector<std::pair<double, double>>& pops, int n)
{
    double largest = 0.0;
    for (const auto& q : pops)
        largest = std::max(largest, q.second);
    auto cdf = [&](double r) {
        double c = 1.0;
        for (const auto& q : pops)
            c -= q.first * std::exp(-r / q.second);
        return c;
    };
    std::vector<double> v;
    for (int j = 1; j <= n; ++j) {
        const double P = j < n ? double(j) / n : (n - 0.5) / n;
        double lo = 0.0, hi = 60.0 * largest;
        for (int it = 0; it < 200; ++it) {
            const double mid = 0.5 * (lo + hi);
            (cdf(mid) < P ? lo : hi) = mid;
        }
        v.push_back(0.5 * (lo + hi));
    }
    return v;
}

// Two populations of walks, 0.16 um pixels, 0.1 s frames: `fastPerTen` of every ten walks at
// D `fast`, the others at D `slow` (um2/s).
constexpr float kMixPixel = 0.16f, kMixFrame = 0.1f;
std::unique_ptr<tracking::TrackStore> Mixture(double fast, double slow, int fastPerTen, int walks, int last)
{
    auto sd = [](double D) { return std::sqrt(2.0 * D * kMixFrame) / kMixPixel; };
    auto store = NewStore();
    for (int n = 0; n < walks; ++n)
        AddBrownianTrack(*store, 0, last, sd(n % 10 < fastPerTen ? fast : slow), 500 + n);
    return store;
}

// 100 walks of 300 frames, 0.16 um pixels, 0.1 s frames: 5 % at D `fast` among D 0.02
// um2/s, walk n drawn from seed + n.
std::unique_ptr<tracking::TrackStore> FivePerCentFast(double fast, uint64_t seed)
{
    auto sd = [](double D) { return std::sqrt(2.0 * D * kMixFrame) / kMixPixel; };
    auto store = NewStore();
    for (int n = 0; n < 100; ++n)
        AddBrownianTrack(*store, 0, 300, sd(n < 5 ? fast : 0.02), seed + static_cast<uint64_t>(n));
    return store;
}

// The selection of every walk up to frame 300.
analysis::DisplacementInput AllWalks(const tracking::TrackStore& store)
{
    analysis::DisplacementInput sel;
    sel.store = &store;
    sel.end = store.nParticleCount;
    sel.currentFrame = 300;
    sel.pixelSize = kMixPixel;
    return sel;
}

// Sum of squared residuals of the distribution of populations `pop` at the points.
double CurveChi2(const analysis::LagPopulations& pop, const std::vector<double>& x, const std::vector<double>& y)
{
    const double fraction[3] = {pop.alpha, pop.count == 2 ? 1.0 - pop.alpha : pop.alpha2,
                                1.0 - pop.alpha - pop.alpha2};
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        double model = 1.0;
        for (int k = 0; k < pop.count; ++k)
            if (pop.r[k] > 0.0)
                model -= fraction[k] * std::exp(-x[i] / pop.r[k]);
        sum += (y[i] - model) * (y[i] - model);
    }
    return sum;
}

analysis::LagSeriesInput SeriesInput(const tracking::TrackStore& store, int current)
{
    analysis::LagSeriesInput in;
    in.selection.store = &store;
    in.selection.end = store.nParticleCount;
    in.selection.currentFrame = current;
    in.selection.pixelSize = kPixel;
    in.particleCount = store.nParticleCount;
    in.fitMaxY = 10.0f;
    return in;
}

} // namespace

TEST(TwoComponentTest, TwoPopulationsAreRecovered)
{
    SeedGuard seed;
    auto store = NewStore();
    AddPopulations(*store, {{30, 2.0}, {70, 0.5}}, 100);
    const analysis::LagPopulations p = FitAtLag(*store, 1, false, 1.0f);
    EXPECT_NEAR(p.r[0], Size(2.0, 1), 0.15 * Size(2.0, 1));
    EXPECT_NEAR(p.r[1], Size(0.5, 1), 0.15 * Size(0.5, 1));
    EXPECT_NEAR(p.alpha, 0.3, 0.05);   // the fraction of the larger population
}

TEST(TwoComponentTest, ThreePopulationsAreRecovered)
{
    SeedGuard seed;
    auto store = NewStore();
    AddPopulations(*store, {{40, 3.0}, {60, 1.0}, {80, 0.25}}, 200);
    const analysis::LagPopulations p = FitAtLag(*store, 1, true, 1.0f);
    EXPECT_NEAR(p.r[0], Size(3.0, 1), 0.25 * Size(3.0, 1));
    EXPECT_NEAR(p.r[1], Size(1.0, 1), 0.25 * Size(1.0, 1));
    EXPECT_NEAR(p.r[2], Size(0.25, 1), 0.35 * Size(0.25, 1));
    EXPECT_NEAR(p.alpha, 40.0 / 180, 0.08);
    EXPECT_NEAR(p.alpha2, 60.0 / 180, 0.08);
}

TEST(TwoComponentTest, OnePopulationWhenTheSizeBoundIsZero)
{
    // Without an MSD curve (bound 0) every two-population fit falls back to one population.
    SeedGuard seed;
    auto store = NewStore();
    AddPopulations(*store, {{20, 1.0}}, 100);
    for (bool three : {false, true}) {
        const analysis::LagPopulations p = FitAtLag(*store, 2, three, 0.0f);
        EXPECT_NEAR(p.r[0], Size(1.0, 2), 0.1 * Size(1.0, 2)) << three;
        EXPECT_EQ(p.r[1], 0.0);
        EXPECT_EQ(p.r[2], 0.0);
        EXPECT_EQ(p.alpha, 1.0);
        EXPECT_EQ(p.alpha2, 0.0);
    }
}

TEST(TwoComponentTest, DefaultLagsGiveTheOriginAndTwoPoints)
{
    // 0.10175 s per frame, lags 0 .. 1 s in steps of 1 s: L = 1 and L = 10 (9.83 frames).
    SeedGuard seed;
    auto store = NewStore();
    AddPopulations(*store, {{10, 2.0}, {10, 0.5}}, 60);
    Plots plots(1000);
    const analysis::LagSeriesResult r = analysis::ComputeLagSeries(SeriesInput(*store, 60), plots.ptr);
    ASSERT_EQ(r, analysis::LagSeriesResult::Computed);
    for (int k : {analysis::kLagR1, analysis::kLagR2, analysis::kLagAlpha}) {
        ASSERT_EQ(plots[k].m_nPoints, 3) << k;
        EXPECT_EQ(plots[k].m_pX[0], 0.0f);
        EXPECT_FLOAT_EQ(plots[k].m_pX[1], 0.10175f);
        EXPECT_FLOAT_EQ(plots[k].m_pX[2], 10 * 0.10175f);
    }
    EXPECT_EQ(plots[analysis::kLagAlpha].m_pY[0], 1.0f);
    EXPECT_EQ(plots[analysis::kLagR1].m_pY[0], 0.0f);
    EXPECT_GT(plots[analysis::kLagR1].m_pY[2], plots[analysis::kLagR1].m_pY[1]);   // sizes grow with the lag
    // Two populations: the third size and second fraction get only the origin.
    EXPECT_EQ(plots[analysis::kLagR3].m_nPoints, 1);
    EXPECT_EQ(plots[analysis::kLagAlpha2].m_nPoints, 1);
}

TEST(TwoComponentTest, SeriesStopsOnEmptyListSelectionOrTooLongLag)
{
    SeedGuard seed;
    auto store = NewStore();
    Plots plots(100);
    plots[analysis::kLagR1].m_nPoints = 7;
    // Empty list: the plots are emptied, no earlier lag stays in them.
    EXPECT_EQ(analysis::ComputeLagSeries(SeriesInput(*store, 50), plots.ptr), analysis::LagSeriesResult::NoParticles);
    EXPECT_EQ(plots[analysis::kLagR1].m_nPoints, 0);

    AddPopulations(*store, {{3, 1.0}}, 20);
    analysis::LagSeriesInput in = SeriesInput(*store, 20);
    in.lagMax = 3.0;   // 29 frames: longer than the 20 frames up to the current one
    EXPECT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::TooLong);
    for (int k = 0; k < analysis::kLagPlotCount; ++k)
        EXPECT_EQ(plots[k].m_nPoints, 1) << k;   // cleared, with the origin of lag 0

    // A lag without a pair adds no point; step 0 means one frame per step.
    in = SeriesInput(*store, 20);
    in.lagMin = 0.2;   // 0.2 / 0.1f = 1.99999997: lags 2 .. 10 frames
    in.lagStep = 0.0;
    in.frameTime = 0.1f;
    for (int t = 0; t < 3; ++t)
        for (int f = 0; f <= 20; f += 2)
            store->ParticleList[t].points[f].present = 0;   // odd lags pair odd with even frames
    ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
    EXPECT_EQ(plots[analysis::kLagR1].m_nPoints, 5);   // lags 2, 4, 6, 8, 10 frames
    EXPECT_FLOAT_EQ(plots[analysis::kLagR1].m_pX[0], 0.2f);

    // A maximum less than one step below the minimum: the lag of the minimum (4 frames).
    in.lagMin = 0.45;
    in.lagMax = 0.4;
    in.lagStep = 0.1;
    ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
    ASSERT_EQ(plots[analysis::kLagR1].m_nPoints, 1);
    EXPECT_FLOAT_EQ(plots[analysis::kLagR1].m_pX[0], 4 * 0.1f);
}

TEST(TwoComponentTest, SeriesNeverWritesPastThePlotCapacity)
{
    // A trajectory of 1024 frames gives more lags (1 .. 1020) than the plots hold (1000). It
    // is present in frames 0-63, 960-1023 and every 16th frame, so that every lag up to 1000
    // has the four pairs a fit needs but few: the fits stay small.
    SeedGuard seed;
    auto store = NewStore();
    AddBrownianTrack(*store, 0, 1023, 1.0, 9);
    for (int f = 0; f <= 1023; ++f)
        store->ParticleList[0].points[f].present = f < 64 || f >= 960 || f % 16 == 0;
    Plots plots(0);   // capacity 1000
    analysis::LagSeriesInput in = SeriesInput(*store, 1023);
    in.frameTime = 0.1f;
    in.lagMin = 0.1;
    in.lagMax = 102.0;
    in.lagStep = 0.1;
    ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
    const analysis::CurveData& r1 = plots[analysis::kLagR1];
    ASSERT_EQ(r1.m_nPoints, r1.GetCapacity());
    EXPECT_FLOAT_EQ(r1.m_pX[r1.m_nPoints - 1], 1000 * 0.1f);   // the later lags are dropped
}

TEST(TwoComponentTest, LagsAreTheNearestWholeFrames)
{
    // The lag of each step is step / frame time, with the frame time in single precision:
    // 0.1 / 0.1f = 0.99999998 is one frame, not zero.
    SeedGuard seed;
    auto store = NewStore();
    AddPopulations(*store, {{4, 2.0}, {4, 0.5}}, 60);
    struct Case
    {
        double lagMin, lagMax, step;
        float frameTime;
        std::vector<int> lags;   // frames, after the origin of lag 0
    } cases[] = {
        {0.0, 1.0, 0.1, 0.1f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},      // lag 0 is one frame, taken once
        {0.0, 0.5, 0.05, 0.1f, {1, 2, 3, 4, 5}},                      // half-frame steps: each lag once
        {0.1, 0.5, 0.0001, 0.1f, {1, 2, 3, 4, 5}},
        {0.1, 1.0, 0.1, 0.1f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {0.0, 1.0, 1.0, 0.10175f, {1, 10}},                        // 9.83 frames: 10
        {0.0, 3.0, 1.0, 0.10175f, {1, 10, 20, 29}},
        {0.05, 0.5, 0.05, 0.05f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {0.3, 0.9, 0.3, 0.1f, {3, 6, 9}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.lagMin << " .. " << k.lagMax << " step " << k.step << " frame "
                                          << k.frameTime);
        Plots plots(1000);
        analysis::LagSeriesInput in = SeriesInput(*store, 60);
        in.lagMin = k.lagMin;
        in.lagMax = k.lagMax;
        in.lagStep = k.step;
        in.frameTime = k.frameTime;
        ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
        const analysis::CurveData& r1 = plots[analysis::kLagR1];
        const int origin = k.lagMin == 0.0 ? 1 : 0;
        ASSERT_EQ(r1.m_nPoints, origin + static_cast<int>(k.lags.size()));
        for (size_t i = 0; i < k.lags.size(); ++i)
            EXPECT_FLOAT_EQ(r1.m_pX[origin + i], static_cast<float>(k.lags[i] * k.frameTime)) << i;
    }
}

TEST(TwoComponentTest, MixturesAreRecoveredAtEveryLag)
{
    // Two populations of walks, 0.16 um pixels. At every lag from one frame to 2 s the
    // two-population fit must find both: the sizes against each population's own mean squared
    // displacement at that lag, the fraction of the larger against its share of the walks.
    SeedGuard seed;
    struct Case { double fast, slow; int fastPerTen; float dt; } cases[] = {
        {0.2, 0.02, 3, 0.1f},     // 30 % at D 0.2, 70 % at D 0.02 um2/s, 0.1 s frames
        {1.0, 0.1, 3, 0.05f},     // the same mixture five times faster, 0.05 s frames
        {0.05, 0.005, 3, 0.1f},   // four times slower
        {0.2, 0.02, 4, 0.1f},     // 40 % at D 0.2
    };
    const float px = 0.16f;
    const int last = 400;
    for (const Case& k : cases) {
        auto sd = [&](double D) { return std::sqrt(2.0 * D * k.dt) / px; };
        auto mixture = NewStore(), fastOnly = NewStore(), slowOnly = NewStore();
        uint64_t s = 500;
        for (int n = 0; n < 200; ++n, ++s) {
            const bool isFast = n % 10 < k.fastPerTen;
            AddBrownianTrack(*mixture, 0, last, sd(isFast ? k.fast : k.slow), s);
            AddBrownianTrack(isFast ? *fastOnly : *slowOnly, 0, last, sd(isFast ? k.fast : k.slow), s);
        }
        auto displacements = [&](const tracking::TrackStore& store, int lag) {
            analysis::DisplacementInput sel;
            sel.store = &store;
            sel.end = store.nParticleCount;
            sel.currentFrame = last;
            sel.pixelSize = px;
            return analysis::SortedSquaredDisplacements(sel, lag, 1 << 20);
        };
        auto mean = [](const std::vector<double>& v) {
            double sum = 0;
            for (double d : v)
                sum += d;
            return sum / static_cast<double>(v.size());
        };
        const int lastLag = static_cast<int>(std::lround(2.0 / k.dt));
        for (int lag = 1; lag <= lastLag; lag += &k == cases ? 1 : 3) {
            const double t = lag * static_cast<double>(k.dt);
            SCOPED_TRACE(::testing::Message() << "D " << k.fast << " and " << k.slow << ", lag " << t << " s");
            const double r1 = mean(displacements(*fastOnly, lag)), r2 = mean(displacements(*slowOnly, lag));
            std::vector<double> x, y;
            analysis::DistributionPoints(displacements(*mixture, lag), x, y);
            const analysis::LagPopulations p = analysis::FitLagPopulations(x, y, false, 10.0f);
            EXPECT_NEAR(p.r[0], r1, 0.03 * r1);
            EXPECT_NEAR(p.r[1], r2, 0.03 * r2);
            EXPECT_NEAR(p.alpha, k.fastPerTen / 10.0, 0.02);
        }
    }
}

TEST(TwoComponentTest, PopulationRuleOfEveryWindow)
{
    // The fitter's parameters as it leaves them (sizes and fractions as squares; the last
    // population holds what the others leave), size bound 5 x 1.0. A population under 5 % or
    // past the bound is not shown; of three, the other two are then shown with their
    // fractions renormalised; one population (size 0.1^2) when two are implausible.
    const double nan = std::nan("");
    struct Case
    {
        const char* what;
        bool three;
        double size[3], f0, f1;   // sizes (um2) in the fitter's order; fractions of the first (two)
        int count;                // populations shown
        double r[3], alpha, alpha2;   // shown: sizes by decreasing size and the fractions on r1, r2
    } cases[] = {
        {"three plausible", true, {0.008, 0.4, 0.08}, 0.5, 0.2, 3, {0.4, 0.08, 0.008}, 0.2, 0.3},
        {"third 0.06", true, {0.08, 0.008, 0.002}, 0.30, 0.64, 3, {0.08, 0.008, 0.002}, 0.30, 0.64},
        {"third 0.04 on the smallest", true, {0.08, 0.008, 0.0068}, 0.30, 0.66, 2, {0.08, 0.008, 0}, 0.3 / 0.96,
         0.66 / 0.96},
        {"third 0 on the smallest", true, {0.08, 0.008, 0.0068}, 0.30, 0.70, 2, {0.08, 0.008, 0}, 0.30, 0.70},
        {"third -0.0002 on the smallest", true, {0.08, 0.008, 0.0068}, 0.2998, 0.7004, 2, {0.08, 0.008, 0},
         0.2998 / 1.0002, 0.7004 / 1.0002},
        {"third 0.04 in the middle", true, {0.08, 0.002, 0.02}, 0.30, 0.66, 2, {0.08, 0.002, 0}, 0.3 / 0.96,
         0.66 / 0.96},
        {"third 0.04 on the largest", true, {0.08, 0.008, 0.5}, 0.30, 0.66, 2, {0.08, 0.008, 0}, 0.3 / 0.96,
         0.66 / 0.96},
        {"first 0.04 on the largest", true, {0.5, 0.08, 0.008}, 0.04, 0.30, 2, {0.08, 0.008, 0}, 0.3 / 0.96,
         0.66 / 0.96},
        {"middle 0 (an empty population)", true, {0.5, 0.08, 0.008}, 0.30, 0.0, 2, {0.5, 0.008, 0}, 0.30, 0.70},
        {"a size past the bound", true, {6.0, 0.08, 0.008}, 0.30, 0.30, 2, {0.08, 0.008, 0}, 0.3 / 0.7, 0.4 / 0.7},
        {"first and third 0.04", true, {0.5, 0.08, 0.008}, 0.04, 0.92, 1, {}, 0, 0},
        {"third 0.97", true, {0.08, 0.008, 0.002}, 0.015, 0.015, 1, {}, 0, 0},
        {"a fraction that is no number", true, {0.5, 0.08, 0.008}, nan, 0.30, 1, {}, 0, 0},
        {"two plausible", false, {0.008, 0.08, 0}, 0.7, 0, 2, {0.08, 0.008, 0}, 0.3, 0},
        {"two, just 5 %", false, {0.08, 0.008, 0}, 0.0501, 0, 2, {0.08, 0.008, 0}, 0.0501, 0},
        {"two, 4 %", false, {0.08, 0.008, 0}, 0.04, 0, 1, {}, 0, 0},
        {"two, 96 %", false, {0.08, 0.008, 0}, 0.96, 0, 1, {}, 0, 0},
        {"two, a size past the bound", false, {6.0, 0.008, 0}, 0.5, 0, 1, {}, 0, 0},
        // Two populations of one size (to a part in a thousand) are one, with both fractions.
        {"two of one size", false, {0.08, 0.08002, 0}, 0.44, 0, 1, {}, 0, 0},
        {"two a part in a hundred apart", false, {0.08, 0.0792, 0}, 0.44, 0, 2, {0.08, 0.0792, 0}, 0.44, 0},
        {"halves of one size beside an empty third", true, {0.119, 0.119, 0.0021}, 0.56, 0.437, 1, {}, 0, 0},
        {"two of one size beside a third", true, {0.08, 0.0800001, 0.5}, 0.3, 0.3, 2, {0.5, 0.08, 0}, 0.4, 0.6},
        {"two of 3 % of one size beside a third", true, {0.5, 0.5, 0.008}, 0.03, 0.03, 2, {0.5, 0.008, 0}, 0.06,
         0.94},
        {"three of one size", true, {0.08, 0.08, 0.08}, 0.3, 0.3, 1, {}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        double p[tracking::kFitMaxParams] = {};
        for (int i = 0; i < (k.three ? 3 : 2); ++i)
            p[i] = std::sqrt(k.size[i]);
        p[k.three ? 3 : 2] = std::sqrt(k.f0);
        if (k.three)
            p[4] = std::sqrt(k.f1);
        const analysis::LagPopulations got = analysis::PopulationsFromFit(p, 0.1, k.three, 1.0f);
        EXPECT_EQ(got.count, k.count);
        if (got.count != k.count)
            continue;
        if (k.count == 1) {
            EXPECT_DOUBLE_EQ(got.r[0], 0.1 * 0.1);   // the one population
            EXPECT_EQ(got.r[1], 0.0);
            EXPECT_EQ(got.r[2], 0.0);
            EXPECT_EQ(got.alpha, 1.0);
            EXPECT_EQ(got.alpha2, 0.0);
            continue;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got.r[i], k.r[i], 1e-6 * k.r[i]) << i;
        EXPECT_NEAR(got.alpha, k.alpha, 1e-6);
        EXPECT_NEAR(got.alpha2, k.alpha2, 1e-6);
    }
}

TEST(TwoComponentTest, BothWindowsShowTheSamePopulations)
{
    // Exact distributions of squared displacements, fitted as the P(R2,tlag) window fits its
    // plot (CurveData::Fit, codes 102 and 113) and as the lag series fits each lag, with two and
    // with three populations. Two-population samples show their two populations whichever
    // model is fitted (a third of the three-population fit is empty); 3 % is under 5 %: one
    // population; a three-population sample keeps its three.
    SeedGuard seed;
    struct Pop { double fraction, D; };
    struct Case { const char* what; std::vector<Pop> pops; int shownOfTwo, shownOfThree; } cases[] = {
        {"30/70", {{0.3, 0.2}, {0.7, 0.02}}, 2, 2},
        {"20/80", {{0.2, 0.2}, {0.8, 0.02}}, 2, 2},
        {"3/97", {{0.03, 0.2}, {0.97, 0.02}}, 1, 1},
        {"20/30/50", {{0.2, 1.0}, {0.3, 0.2}, {0.5, 0.02}}, 2, 3},
    };
    for (const Case& k : cases)
        for (double t : {0.1, 0.3}) {
            std::vector<std::pair<double, double>> pops;
            for (const Pop& q : k.pops)
                pops.push_back({q.fraction, 4.0 * q.D * t});
            std::vector<double> x, y;
            analysis::DistributionPoints(ExactSample(pops, 300), x, y);
            for (bool three : {false, true}) {
                SCOPED_TRACE(::testing::Message() << k.what << ", lag " << t << " s, "
                                                  << (three ? "three" : "two") << " populations");
                const analysis::LagPopulations lag = analysis::FitLagPopulations(x, y, three, 10.0f);

                analysis::CurveData plot(static_cast<int>(x.size()));
                for (size_t i = 0; i < x.size(); ++i) {
                    plot.m_pX[i] = static_cast<float>(x[i]);
                    plot.m_pY[i] = static_cast<float>(y[i]);
                    plot.m_pValid[i] = 1;
                }
                plot.m_nPoints = static_cast<int>(x.size());
                plot.m_nAnalysisType = analysis::kCurveDistribution;
                plot.m_nFitModel = three ? tracking::kFitThreeComponent : tracking::kFitTwoComponent;
                plot.m_fStartValue = static_cast<float>(t);
                plot.m_bFit = 1;
                plot.Fit(1.0f, 10.0f);
                const double* q = plot.m_dParam;
                // The P(R2,tlag) window's populations: sizes q0^2.., fractions as squares, a
                // population of size 0 not shown.
                int shown = 0;
                for (int i = 0; i < (three ? 3 : 2); ++i)
                    shown += q[i] != 0.0 ? 1 : 0;
                const double alpha = three ? q[3] * q[3] : q[2] * q[2];

                const int expected = three ? k.shownOfThree : k.shownOfTwo;
                EXPECT_EQ(lag.count, expected);
                EXPECT_EQ(shown, expected);
                if (expected == 1) {
                    EXPECT_EQ(alpha, 1.0);
                    continue;
                }
                if (expected == static_cast<int>(k.pops.size())) {
                    // The sampled populations, the largest first.
                    EXPECT_NEAR(lag.alpha, k.pops[0].fraction, 0.02);
                    EXPECT_NEAR(alpha, k.pops[0].fraction, 0.02);
                    for (int i = 0; i < expected; ++i) {
                        EXPECT_NEAR(lag.r[i], pops[i].second, 0.05 * pops[i].second) << i;
                        EXPECT_NEAR(q[i] * q[i], pops[i].second, 0.05 * pops[i].second) << i;
                    }
                }
                // The chi-square shown is that of the curve drawn.
                double chi2 = 0.0;
                for (size_t i = 0; i < x.size(); ++i)
                    chi2 += (plot.m_pY[i] - plot.ModelValueAt(plot.m_pX[i])) *
                            (plot.m_pY[i] - plot.ModelValueAt(plot.m_pX[i]));
                EXPECT_NEAR(plot.m_dChi2, chi2, 1e-6 * chi2 + 1e-9);
            }
        }
}

TEST(TwoComponentTest, ThreePopulationsAreNeverShownWorseThanTwo)
{
    // The three-population model holds every two-population one (a third population left
    // empty): on a two-population sample of walks, what it shows fits the points at least as
    // well as the two-population fit does, with the same fraction, in the P(R2,tlag) fit as in
    // the lag series.
    SeedGuard seed;
    auto mixture = Mixture(0.2, 0.02, 3, 200, 400);   // 30 % at D 0.2 among D 0.02 um2/s
    for (int lag : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << "lag " << lag);
        analysis::DisplacementInput sel;
        sel.store = mixture.get();
        sel.end = mixture->nParticleCount;
        sel.currentFrame = 400;
        sel.pixelSize = kMixPixel;
        const std::vector<double> sorted = analysis::SortedSquaredDisplacements(sel, lag, 1 << 20);
        std::vector<double> x, y;
        analysis::DistributionPoints(sorted, x, y);

        double chi2[2], alpha[2];
        for (int three = 0; three < 2; ++three) {
            analysis::CurveData plot(static_cast<int>(sorted.size()));
            ASSERT_TRUE(analysis::BuildSquaredDisplacementCdf(sel, lag, plot));
            plot.m_nAnalysisType = analysis::kCurveDistribution;
            plot.m_nFitModel = three ? tracking::kFitThreeComponent : tracking::kFitTwoComponent;
            plot.m_fStartValue = lag * kMixFrame;
            plot.m_bFit = 1;
            plot.Fit(1.0f, 10.0f);
            chi2[three] = plot.m_dChi2;
            alpha[three] = three ? plot.m_dParam[3] * plot.m_dParam[3] : plot.m_dParam[2] * plot.m_dParam[2];
        }
        EXPECT_NEAR(alpha[0], 0.30, 0.02);
        EXPECT_LE(chi2[1], chi2[0] * (1.0 + 1e-9));
        EXPECT_NEAR(alpha[1], alpha[0], 0.005);

        const analysis::LagPopulations two = analysis::FitLagPopulations(x, y, false, 10.0f);
        const analysis::LagPopulations three = analysis::FitLagPopulations(x, y, true, 10.0f);
        EXPECT_NEAR(three.alpha, two.alpha, 0.005);
    }
}

TEST(TwoComponentTest, NoCurveShownFitsWorseThanAPlausibleFitWithFewerPopulations)
{
    // Samples of walks, 5 % fast, at 1.0 and 2.0 s where the three-population fit holds two
    // populations of one size (halves of one) beside an empty third, or shows one population
    // where the two-population fit of the same points is plausible and 10-19 x better. Each
    // window (the P(R2,tlag) fit of its plot, the lag series' fit of a lag) fits the points
    // with one, two and three populations; what it shows with two or three never fits them
    // worse than what it shows with fewer, and never holds two populations of one size.
    SeedGuard seed;
    struct Case { const char* what; double fast; uint64_t seed; int lag; int shown; } cases[] = {
        {"D 0.2, two of three implausible", 0.2, 524, 20, 2},
        {"D 0.2, two of three implausible", 0.2, 1441, 20, 2},
        {"D 0.05, two of three implausible", 0.05, 524, 10, 2},
        {"D 0.05, two of three implausible", 0.05, 262, 20, 2},
        {"D 0.05, halves of one population beside an empty third", 0.05, 9825, 10, 1},
        {"D 0.04, halves of one population beside an empty third", 0.04, 2489, 20, 1},
        {"D 0.04, halves of one population beside an empty third", 0.04, 7205, 10, 1},
        {"D 0.05, two populations of one size", 0.05, 5109, 20, 1},
        {"D 0.04, two populations of one size", 0.04, 3930, 10, 1},
        {"D 0.04, two of three populations of one size", 0.04, 9956, 10, 2},
    };
    for (const Case& k : cases) {
        auto store = FivePerCentFast(k.fast, k.seed);
        const analysis::DisplacementInput sel = AllWalks(*store);
        const analysis::CurveFitArguments bounds = analysis::SelectionFitArguments(sel, kMixFrame);
        std::vector<double> x, y;
        analysis::DistributionPoints(analysis::SortedSquaredDisplacements(sel, k.lag, 1 << 20), x, y);
        for (bool lagSeries : {false, true}) {
            SCOPED_TRACE(::testing::Message() << k.what << ", seed " << k.seed << ", lag " << k.lag * kMixFrame
                                              << " s, " << (lagSeries ? "lag series" : "P(R2,tlag)"));
            // Shown with one (code 101), two (102) and three (113) populations: sizes, fractions
            // and the chi-square of the curve shown.
            analysis::LagPopulations pop[3];
            double chi2[3];
            for (int c = 0; c < 3; ++c) {
                const int code = c == 0 ? tracking::kFitOneComponent : c == 1 ? tracking::kFitTwoComponent
                                                                              : tracking::kFitThreeComponent;
                if (lagSeries) {
                    pop[c] = analysis::FitLagPopulations(x, y, c == 2, c == 0 ? 0.0f : bounds.fitMaxY);
                    chi2[c] = CurveChi2(pop[c], x, y);
                    continue;
                }
                analysis::CurveData plot(300 * 200);   // the window's capacity: every displacement
                ASSERT_TRUE(analysis::BuildSquaredDisplacementCdf(sel, k.lag, plot));
                plot.m_nAnalysisType = analysis::kCurveDistribution;
                plot.m_nFitModel = code;
                plot.m_fStartValue = static_cast<float>(k.lag * kMixFrame);
                plot.m_bFit = 1;
                plot.Fit(bounds.fitMaxExtent2, bounds.fitMaxY);
                const double* q = plot.m_dParam;
                const int sizes = c + 1;
                pop[c].count = 0;
                for (int i = 0; i < sizes; ++i)
                    if (q[i] != 0.0) {
                        pop[c].r[pop[c].count++] = q[i] * q[i];
                    }
                pop[c].alpha = c == 0 ? 1.0 : q[sizes] * q[sizes];
                pop[c].alpha2 = c == 2 ? q[4] * q[4] : 0.0;
                chi2[c] = plot.m_dChi2;
                // The chi-square shown is that of the curve drawn.
                double drawn = 0.0;
                for (int i = 0; i < plot.m_nPoints; ++i)
                    drawn += (plot.m_pY[i] - plot.m_pZ[i]) * (plot.m_pY[i] - plot.m_pZ[i]);
                EXPECT_NEAR(chi2[c], drawn, 1e-5 * drawn) << code;
            }
            EXPECT_EQ(pop[1].count, k.shown);
            EXPECT_EQ(pop[2].count, k.shown);
            EXPECT_LE(chi2[1], chi2[0]);
            EXPECT_LE(chi2[2], chi2[0]);
            if (pop[1].count == 2) {
                EXPECT_LE(chi2[2], chi2[1]);
            }
            for (int c = 1; c < 3; ++c)
                for (int i = 0; i + 1 < pop[c].count; ++i)
                    EXPECT_GT(pop[c].r[i] - pop[c].r[i + 1], 1e-3 * pop[c].r[i]) << "populations of one size";
        }
    }
}

TEST(TwoComponentTest, LagSeriesOfATwoPopulationSampleIsTheSameWithThreeComponents)
{
    // A sample of two populations, 5 % at D 0.2 among D 0.02 um2/s, over lags 0.1-2.0 s:
    // where the three-population fit holds no third population the lag series shows what it
    // shows with two components, and the slow population's D (a "4Dt" fit of r2) is its own.
    SeedGuard seed;
    auto store = FivePerCentFast(0.2, 524);
    float r[2][3][20];
    double D2[2];
    for (int three = 0; three < 2; ++three) {
        Plots plots(300 * 200);
        analysis::LagSeriesInput in = SeriesInput(*store, 300);
        in.selection.pixelSize = kMixPixel;
        in.frameTime = kMixFrame;
        in.lagMin = 0.1;
        in.lagMax = 2.0;
        in.lagStep = 0.1;
        in.twoComponents = three == 0;
        in.threeComponents = three == 1;
        in.fitMaxY = analysis::SelectionFitArguments(in.selection, kMixFrame).fitMaxY;
        ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
        ASSERT_EQ(plots[analysis::kLagR1].m_nPoints, 20);
        for (int i = 0; i < 20; ++i) {
            r[three][0][i] = plots[analysis::kLagR1].m_pY[i];
            r[three][1][i] = plots[analysis::kLagR2].m_pY[i];
            r[three][2][i] = plots[analysis::kLagAlpha].m_pY[i];
        }
        analysis::CurveData& r2 = plots[analysis::kLagR2];
        r2.m_nAnalysisType = analysis::kCurveLagFirst + analysis::kLagR2;
        r2.m_nFitModel = tracking::kFitFreeDiffusion;
        r2.m_bFit = 1;
        r2.Fit(1.0f, in.fitMaxY);
        D2[three] = r2.m_dParam[0] * r2.m_dParam[0];
    }
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(::testing::Message() << "lag " << (i + 1) * 0.1 << " s");
        EXPECT_GT(r[1][1][i], 0.0f);   // two populations
        for (int q = 0; q < 3; ++q)
            EXPECT_EQ(r[1][q][i], r[0][q][i]) << q;
    }
    EXPECT_NEAR(D2[0], 0.02, 0.002);
    EXPECT_NEAR(D2[1], 0.02, 0.002);
}

TEST(TwoComponentTest, NoPopulationUnderFivePerCentIsShown)
{
    // Three populations fitted to two-population samples: whatever the fit reaches, a lag shows
    // the one-population fall-back, two populations or three, each of at least 5 %. Three-
    // population samples keep their three populations.
    SeedGuard seed;
    auto fractionsOk = [](const analysis::LagPopulations& p) {
        if (p.count == 1)
            return p.alpha == 1.0 && p.r[1] == 0.0 && p.r[2] == 0.0;
        if (p.count == 2 && (p.r[2] != 0.0 || std::fabs(p.alpha + p.alpha2 - 1.0) > 1e-12))
            return false;
        const double third = p.count == 3 ? 1.0 - p.alpha - p.alpha2 : 0.5;
        for (double f : {p.alpha, p.alpha2, third})
            if (!(f >= 0.05 && f <= 0.95))
                return false;
        return true;
    };
    // Exact distributions: 25 % at D 0.3 among D 0.03 um2/s, lags 0.1 to 2 s.
    for (double t : {0.1, 0.5, 2.0}) {
        std::vector<double> x, y;
        analysis::DistributionPoints(ExactSample({{0.25, 4 * 0.3 * t}, {0.75, 4 * 0.03 * t}}, 2000), x, y);
        const analysis::LagPopulations p = analysis::FitLagPopulations(x, y, true, 10.0f);
        EXPECT_TRUE(fractionsOk(p)) << "exact, lag " << t << " s: Alpha " << p.alpha << ", Alpha2 " << p.alpha2;
    }
    // Walks: 30 % at D 0.2 among D 0.02 um2/s.
    auto mixture = Mixture(0.2, 0.02, 3, 200, 400);
    for (int lag : {1, 5, 10}) {
        analysis::DisplacementInput sel;
        sel.store = mixture.get();
        sel.end = mixture->nParticleCount;
        sel.currentFrame = 400;
        sel.pixelSize = kMixPixel;
        std::vector<double> x, y;
        analysis::DistributionPoints(analysis::SortedSquaredDisplacements(sel, lag, 1 << 20), x, y);
        const analysis::LagPopulations p = analysis::FitLagPopulations(x, y, true, 10.0f);
        EXPECT_TRUE(fractionsOk(p)) << "walks, lag " << lag << ": Alpha " << p.alpha << ", Alpha2 " << p.alpha2;
    }
    // Exact three-population distributions: all three found.
    struct Three { double f[3], D[3]; } threes[] = {
        {{0.2, 0.3, 0.5}, {1.0, 0.2, 0.02}},
        {{0.3, 0.3, 0.4}, {0.5, 0.1, 0.01}},
    };
    for (const Three& k : threes)
        for (double t : {0.1, 1.0}) {
            SCOPED_TRACE(::testing::Message() << "three populations, D " << k.D[0] << ", lag " << t << " s");
            std::vector<double> x, y;
            analysis::DistributionPoints(
                ExactSample({{k.f[0], 4 * k.D[0] * t}, {k.f[1], 4 * k.D[1] * t}, {k.f[2], 4 * k.D[2] * t}}, 2000),
                x, y);
            const analysis::LagPopulations p = analysis::FitLagPopulations(x, y, true, 10.0f);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(p.r[i], 4 * k.D[i] * t, 0.03 * 4 * k.D[i] * t) << i;
            EXPECT_NEAR(p.alpha, k.f[0], 0.01);
            EXPECT_NEAR(p.alpha2, k.f[1], 0.01);
        }
}

TEST(TwoComponentTest, FractionIsTheMeanOfTheFittedLags)
{
    // A 30/70 mixture over lag series that start at lag 0 (the origin drawn with Alpha 1.0)
    // or later, with steps of whole frames, of several frames and of half a frame: every lag
    // is fitted once, and the Fraction is the mean of the fitted lags' own Alphas.
    SeedGuard seed;
    auto store = Mixture(0.2, 0.02, 3, 200, 400);
    struct Case { double lagMin, lagMax, step; float frameTime; } cases[] = {
        {0.0, 1.0, 1.0, 0.10175f},   // the dialog's defaults: the origin, lags 1 and 10
        {0.0, 1.0, 0.1, 0.1f},       // lag 0 and lag 0.1 s are both one frame
        {0.0, 0.5, 0.05, 0.1f},      // half-frame steps
        {0.0, 2.0, 0.5, 0.1f},
        {0.1, 1.0, 0.3, 0.1f},       // no origin
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.lagMin << " .. " << k.lagMax << " s step " << k.step);
        Plots plots(400 * 200);   // the dialog's capacity: every displacement is kept
        analysis::LagSeriesInput in = SeriesInput(*store, 400);
        in.selection.pixelSize = kMixPixel;
        in.lagMin = k.lagMin;
        in.lagMax = k.lagMax;
        in.lagStep = k.step;
        in.frameTime = k.frameTime;
        ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
        const analysis::CurveData& alpha = plots[analysis::kLagAlpha];
        const int origin = k.lagMin == 0.0 ? 1 : 0;
        if (origin) {   // still drawn
            EXPECT_EQ(alpha.m_pX[0], 0.0f);
            EXPECT_EQ(alpha.m_pY[0], 1.0f);
        }
        ASSERT_GT(alpha.m_nPoints, origin + 1);
        float sum = 0.0f;
        for (int i = origin; i < alpha.m_nPoints; ++i) {
            if (i > 0) {
                EXPECT_GT(alpha.m_pX[i], alpha.m_pX[i - 1]) << i;   // no lag twice
            }
            sum += alpha.m_pY[i];
        }
        const float mean = sum / static_cast<float>(alpha.m_nPoints - origin);
        EXPECT_FLOAT_EQ(analysis::MeanLagFraction(alpha), mean);
        EXPECT_NEAR(analysis::MeanLagFraction(alpha), 0.30, 0.03);
    }

    // Invalid (deleted) points take no part; without a fitted lag the mean is 0.
    analysis::CurveData alpha(10);
    const float xs[4] = {0.0f, 0.1f, 0.2f, 0.3f}, ys[4] = {1.0f, 0.2f, 0.4f, 0.9f};
    for (int i = 0; i < 4; ++i) {
        alpha.m_pX[i] = xs[i];
        alpha.m_pY[i] = ys[i];
        alpha.m_pValid[i] = i != 3;
    }
    alpha.m_nPoints = 4;
    EXPECT_FLOAT_EQ(analysis::MeanLagFraction(alpha), 0.3f);
    alpha.m_nPoints = 1;
    EXPECT_EQ(analysis::MeanLagFraction(alpha), 0.0f);
}

namespace {

// One trajectory of `frames` frames walking at D 0.05 um2/s (0.1 s frames, 0.16 um pixels).
std::unique_ptr<tracking::TrackStore> ShortWalk(int frames, uint64_t seed)
{
    auto store = NewStore();
    AddBrownianTrack(*store, 0, frames - 1, std::sqrt(2.0 * 0.05 * kMixFrame) / kMixPixel, seed);
    return store;
}

// Sum of squared residuals at the points of the distribution 1 - f e^(-x/r1) - (1 - f) e^(-x/r2)
// (r2 = 0: one population of size r1, f = 1).
double PopulationChi2(const std::vector<double>& x, const std::vector<double>& y, double r1, double r2, double f)
{
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double model = 1.0 - f * std::exp(-x[i] / r1) - (r2 > 0.0 ? (1.0 - f) * std::exp(-x[i] / r2) : 0.0);
        sum += (y[i] - model) * (y[i] - model);
    }
    return sum;
}

// The least-squares optimum of one population: a ladder of sizes 1/2000 of a decade apart
// over nine decades.
double OnePopulationOptimum(const std::vector<double>& x, const std::vector<double>& y)
{
    double best = 1e300;
    for (int k = 0; k <= 18000; ++k)
        best = std::min(best, PopulationChi2(x, y, std::pow(10.0, -7.0 + k / 2000.0), 0.0, 1.0));
    return best;
}

// The least-squares optimum of the curves a window may show for two populations: one
// population, or two of fractions within 5-95 % whose sizes are at most `bound` (5 x the
// selection's MSD). A grid of sizes (0.15 decade apart) and fractions (0.05 apart), then a
// compass search from its best point that keeps within those limits.
double TwoPopulationOptimum(const std::vector<double>& x, const std::vector<double>& y, double bound)
{
    double best = OnePopulationOptimum(x, y);
    double u[3] = {0, 0, 0};   // log10 r1, log10 r2, f
    bool found = false;
    for (int a = 0; a <= 60; ++a)
        for (int b = 0; b < a; ++b)
            for (int c = 0; c <= 18; ++c) {
                const double u1 = -7.0 + 0.15 * a, u2 = -7.0 + 0.15 * b, f = 0.05 + 0.05 * c;
                if (std::pow(10.0, u1) > bound)
                    continue;
                const double v = PopulationChi2(x, y, std::pow(10.0, u1), std::pow(10.0, u2), f);
                if (v < best) {
                    best = v;
                    u[0] = u1;
                    u[1] = u2;
                    u[2] = f;
                    found = true;
                }
            }
    double step[3] = {0.15, 0.15, 0.05};
    for (int it = 0; found && it < 400 && step[0] > 1e-9; ++it) {
        bool moved = false;
        for (int k = 0; k < 3; ++k)
            for (double sign : {-1.0, 1.0}) {
                double t[3] = {u[0], u[1], u[2]};
                t[k] += sign * step[k];
                if (t[2] < 0.05 || t[2] > 0.95 || std::pow(10.0, t[0]) > bound || t[1] >= t[0] - 1e-3)
                    continue;
                const double v = PopulationChi2(x, y, std::pow(10.0, t[0]), std::pow(10.0, t[1]), t[2]);
                if (v < best) {
                    best = v;
                    std::copy(t, t + 3, u);
                    moved = true;
                }
            }
        if (!moved)
            for (double& s : step)
                s *= 0.5;
    }
    return best;
}

} // namespace

TEST(TwoComponentTest, FewPointsAreFittedAsWellAsTheyCanBe)
{
    // Single short walks, fitted in the P(R2,tlag) window (the curve drawn over its plot) and
    // in the lag series: the curve shown fits the points within 1.5 x of the least-squares
    // optimum of the curves the window may show for the model, found here by a dense search.
    // These samples left the one-population fit at its start (the curve at 1 over every
    // displacement), the populations' fits at theirs, or the two-population fit at a local
    // optimum or an implausible one where a plausible fit is far better.
    SeedGuard seed;
    struct Case { int frames; uint64_t seed; int lag; int model; } cases[] = {
        {6, 6002, 1, 101},     {6, 6009, 1, 101},     {8, 8011, 1, 101},   {10, 10005, 1, 101},
        {12, 12006, 1, 101},   {16, 16011, 1, 101},   {6, 6009, 1, 102},   {6, 6004, 1, 102},
        {8, 8011, 1, 102},     {12, 12006, 1, 102},   {9, 63009, 1, 102},  {16, 112004, 1, 102},
        {100, 700011, 2, 102}, {8, 56012, 2, 113},    {9, 63009, 1, 113},  {12, 12010, 1, 113},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.frames << " frames, seed " << k.seed << ", lag " << k.lag
                                          << ", model " << k.model);
        auto store = ShortWalk(k.frames, k.seed);
        analysis::DisplacementInput sel;
        sel.store = store.get();
        sel.end = 1;
        sel.currentFrame = k.frames - 1;
        sel.pixelSize = kMixPixel;
        const analysis::CurveFitArguments bounds = analysis::SelectionFitArguments(sel, kMixFrame);
        std::vector<double> x, y;
        analysis::DistributionPoints(analysis::SortedSquaredDisplacements(sel, k.lag, 1 << 20), x, y);
        ASSERT_GE(x.size(), 5u);
        const double optimum = k.model == tracking::kFitOneComponent
                                   ? OnePopulationOptimum(x, y)
                                   : TwoPopulationOptimum(x, y, 5.0 * bounds.fitMaxY);

        analysis::CurveData plot(k.frames * 200);
        ASSERT_TRUE(analysis::BuildSquaredDisplacementCdf(sel, k.lag, plot));
        plot.m_nAnalysisType = analysis::kCurveDistribution;
        plot.m_nFitModel = k.model;
        plot.m_fStartValue = static_cast<float>(k.lag * kMixFrame);
        plot.m_bFit = 1;
        plot.Fit(bounds.fitMaxExtent2, bounds.fitMaxY);
        ASSERT_EQ(plot.m_bFitCurrent, 1);
        double drawn = 0.0;
        for (int i = 0; i < plot.m_nPoints; ++i)
            drawn += (plot.m_pY[i] - plot.m_pZ[i]) * (plot.m_pY[i] - plot.m_pZ[i]);
        EXPECT_LE(drawn, 1.5 * optimum) << "P(R2,tlag), optimum " << optimum;
        EXPECT_NEAR(plot.m_dChi2, drawn, 1e-5 * drawn);

        if (k.model == tracking::kFitOneComponent)
            continue;
        const analysis::LagPopulations lag =
            analysis::FitLagPopulations(x, y, k.model == tracking::kFitThreeComponent, bounds.fitMaxY);
        EXPECT_LE(CurveChi2(lag, x, y), 1.5 * optimum) << "lag series, optimum " << optimum;
    }
}

TEST(TwoComponentTest, LagsWithoutAFitAreLeftOut)
{
    // The fitter takes five distribution points or more: the origin and four displacements.
    // Lags with fewer displacements get no point in any plot, so that the plots' fits and the
    // Fraction are made of fitted lags only; the other lags are plotted as before. Walks of a
    // few frames, some with frames missing.
    SeedGuard seed;
    struct Case { const char* what; int frames; std::vector<int> missing; bool three; } cases[] = {
        {"8 frames", 8, {}, false},
        {"8 frames, three populations", 8, {}, true},
        {"12 frames, 3 and 6 missing", 12, {3, 6}, false},
        {"10 frames, 1 missing", 10, {1}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto store = ShortWalk(k.frames, 31 + k.frames);
        for (int f : k.missing)
            store->ParticleList[0].points[f].present = 0;
        const int current = k.frames - 1;
        // The displacements at each lag, counted as the Parts pair frames: k < last - first - lag.
        auto pairs = [&](int lag) {
            int count = 0;
            for (int i = 0; i < current - lag; ++i)
                count += store->ParticleList[0].points[i].present && store->ParticleList[0].points[i + lag].present;
            return count;
        };
        for (double lagMin : {0.0, 0.1}) {
            SCOPED_TRACE(::testing::Message() << "from " << lagMin << " s");
            Plots plots(1000);
            analysis::LagSeriesInput in = SeriesInput(*store, current);
            in.selection.pixelSize = kMixPixel;
            in.frameTime = kMixFrame;
            in.lagMin = lagMin;
            in.lagMax = (current - 1) * 0.1;
            in.lagStep = 0.1;
            in.twoComponents = !k.three;
            in.threeComponents = k.three;
            ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
            std::vector<float> expected;
            if (lagMin == 0.0)
                expected.push_back(0.0f);
            for (int lag = 1; lag < current; ++lag)
                if (pairs(lag) >= 4)
                    expected.push_back(static_cast<float>(lag * in.frameTime));
            ASSERT_LT(expected.size(), static_cast<size_t>(current - 1 + (lagMin == 0.0)));   // some are left out
            for (int p : {analysis::kLagR1, analysis::kLagR2, analysis::kLagAlpha})
                ASSERT_EQ(std::vector<float>(plots[p].m_pX, plots[p].m_pX + plots[p].m_nPoints), expected) << p;
            if (k.three) {
                ASSERT_EQ(plots[analysis::kLagAlpha2].m_nPoints, static_cast<int>(expected.size()));
            }
            const analysis::CurveData& r1 = plots[analysis::kLagR1];
            for (int i = lagMin == 0.0 ? 1 : 0; i < r1.m_nPoints; ++i)
                EXPECT_GT(r1.m_pY[i], 0.0f) << i;   // every lag plotted is a fit of its points
            // The Fraction averages the plotted lags.
            const analysis::CurveData& alpha = plots[analysis::kLagAlpha];
            float sum = 0.0f;
            int count = 0;
            for (int i = lagMin == 0.0 ? 1 : 0; i < alpha.m_nPoints; ++i, ++count)
                sum += alpha.m_pY[i];
            EXPECT_FLOAT_EQ(analysis::MeanLagFraction(alpha), sum / static_cast<float>(count));
        }
    }
}
