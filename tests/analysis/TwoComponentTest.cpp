// Population sizes and fractions of the squared-displacement distribution over time lags.
#include "analysis/CurveData.h"
#include "analysis/TwoComponent.h"
#include "TrackFixtures.h"
#include "tracking/Fitter.h"

#include <gtest/gtest.h>

#include <memory>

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
    // 0.10175 s per frame, lags 0 .. 1 s in steps of 1 s: L = 1 and L = 9.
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
        EXPECT_FLOAT_EQ(plots[k].m_pX[2], 9 * 0.10175f);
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
    // Empty list: the plots keep their contents.
    EXPECT_EQ(analysis::ComputeLagSeries(SeriesInput(*store, 50), plots.ptr), analysis::LagSeriesResult::NoParticles);
    EXPECT_EQ(plots[analysis::kLagR1].m_nPoints, 7);

    AddPopulations(*store, {{3, 1.0}}, 20);
    analysis::LagSeriesInput in = SeriesInput(*store, 20);
    in.lagMax = 3.0;   // 29 frames: longer than the 20 frames up to the current one
    EXPECT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::TooLong);
    for (int k = 0; k < analysis::kLagPlotCount; ++k)
        EXPECT_EQ(plots[k].m_nPoints, 1) << k;   // cleared, with the origin of lag 0

    // A lag without a pair adds no point; step 0 means one frame per step.
    in = SeriesInput(*store, 20);
    in.lagMin = 0.2;   // 0.2 / 0.1f truncates to lag 1: lags 1 .. 8 frames
    in.lagStep = 0.0;
    in.frameTime = 0.1f;
    for (int t = 0; t < 3; ++t)
        for (int f = 0; f <= 20; f += 2)
            store->ParticleList[t].points[f].present = 0;   // odd lags pair odd with even frames
    ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
    EXPECT_EQ(plots[analysis::kLagR1].m_nPoints, 4);   // lags 2, 4, 6, 8 frames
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
    SeedGuard seed;
    auto store = NewStore();
    AddPopulations(*store, {{1, 1.0}}, 8);   // few pairs: small fits
    Plots plots(0);   // capacity 1000
    analysis::LagSeriesInput in = SeriesInput(*store, 8);
    in.frameTime = 0.1f;
    in.lagMin = 0.1;
    in.lagMax = 0.5;
    in.lagStep = 0.0001;   // 4000 steps over lags 1 .. 5
    ASSERT_EQ(analysis::ComputeLagSeries(in, plots.ptr), analysis::LagSeriesResult::Computed);
    EXPECT_EQ(plots[analysis::kLagR1].m_nPoints, plots[analysis::kLagR1].GetCapacity());
}
