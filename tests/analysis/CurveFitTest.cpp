#include "TrackFixtures.h"

#include "analysis/CurveData.h"
#include "analysis/SquaredDisplacement.h"
#include "tracking/Fitter.h"
#include "tests/tracking/MsdOptima.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Fills the curve with n points (x_i, f(x_i)), x_i = x0 + i dx, all valid.
void Fill(analysis::CurveData& c, int n, double x0, double dx, const std::function<double(double)>& f)
{
    c.m_nPoints = n;
    for (int i = 0; i < n; ++i) {
        c.m_pX[i] = static_cast<float>(x0 + i * dx);
        c.m_pY[i] = static_cast<float>(f(x0 + i * dx));
        c.m_pValid[i] = 1;
    }
}

// Cumulative distribution of squared displacements with populations (size^2, fraction).
double Cdf(double r2, double s0, double f0, double s1, double f1 = 0.0, double s2 = 1.0)
{
    return 1.0 - (f0 * std::exp(-r2 / s0) + f1 * std::exp(-r2 / s1) +
                  (1.0 - f0 - f1) * std::exp(-r2 / s2));
}

struct SeedGuard
{
    SeedGuard() { tracking::FitSetSeedOverride(12345); }
    ~SeedGuard() { tracking::FitSetSeedOverride(0); }
};

} // namespace

TEST(CurveFit, OffLeavesEverythingAlone)
{
    analysis::CurveData c(10);
    Fill(c, 10, 0.0, 0.1, [](double x) { return 2 * x; });
    c.m_dParam[0] = 7.0;
    c.m_dChi2 = 3.0;
    c.m_pZ[4] = 9.0f;
    c.Fit(1.0f, 1.0f);
    EXPECT_EQ(c.m_dParam[0], 7.0);
    EXPECT_EQ(c.m_dChi2, 3.0);
    EXPECT_EQ(c.m_pZ[4], 9.0f);
    EXPECT_EQ(c.m_fFitFraction, 0.1f);
}

TEST(CurveFit, PointSelectionFractionAndFittedValues)
{
    // MSD = 4 D t + E over 100 points, fraction from the dialog's slider: 30 % -> 30 points.
    const double D = 0.2, E = 0.05;
    analysis::CurveData c(100);
    Fill(c, 100, 0.0, 0.1, [&](double x) { return 4 * D * x + E; });
    c.m_pY[50] = 1000.0f; // outside the fraction: not fitted
    c.m_pX[5] = -1.0f;    // a separator inside it is skipped
    c.m_pY[5] = -1.0f;
    c.m_bFit = 1;
    c.m_fnFitRangePosition = [] { return 30; };
    c.Fit(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(c.m_fFitFraction, 0.3f);
    EXPECT_NEAR(c.m_dParam[0], D, 1e-5);
    EXPECT_NEAR(c.m_dParam[1], E, 1e-5);
    EXPECT_NEAR(c.m_dChi2, 0.0, 1e-8);
    // Every point gets its fitted value, separators and points outside the fraction too.
    EXPECT_NEAR(c.m_pZ[99], 4 * D * 9.9 + E, 1e-4);
    EXPECT_NEAR(c.m_pZ[5], 4 * D * -1.0 + E, 1e-5);

    // Fitted only: the values stop at the fraction. Other types fit every point.
    c.m_bFittedOnly = 1;
    c.m_pZ[40] = -5.0f;
    c.Fit(0.0f, 0.0f);
    EXPECT_EQ(c.m_pZ[40], -5.0f);
    EXPECT_NEAR(c.m_pZ[29], 4 * D * 2.9 + E, 1e-4);
    c.m_nAnalysisType = analysis::kCurveVelocity;
    c.Fit(0.0f, 0.0f);
    EXPECT_EQ(c.m_fFitFraction, 1.0f);
    EXPECT_GT(c.m_dChi2, 1.0); // the point at 1000 is in

    // A kept fraction is not renewed.
    c.m_nAnalysisType = analysis::kCurveMsd;
    c.m_bKeepFitFraction = 1;
    c.m_fFitFraction = 0.2f;
    c.Fit(0.0f, 0.0f);
    EXPECT_EQ(c.m_fFitFraction, 0.2f);
}

TEST(CurveFit, TooFewPointsAndRefusedFits)
{
    // Two points taken: no fit, parameters 0, chi-square kept, fitted values 0.
    analysis::CurveData c(100);
    Fill(c, 20, 0.0, 0.1, [](double x) { return 3 * x + 1; });
    c.m_bFit = 1;
    c.m_fFitFraction = 0.1f;
    c.m_bKeepFitFraction = 1;
    c.m_nFitModel = 11;
    c.m_dChi2 = 42.0;
    c.m_dParam[0] = 5.0;
    c.Fit(1.0f, 1.0f);
    EXPECT_EQ(c.m_dParam[0], 0.0);
    EXPECT_EQ(c.m_dChi2, 42.0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(c.m_pZ[i], 0.0f);

    // Population models with 4 points: every fit refused, chi-square 0, one population of
    // size 0, all fitted values 0.
    for (int model : {101, 102, 113}) {
        analysis::CurveData p(10);
        Fill(p, 4, 0.0, 0.5, [](double x) { return Cdf(x, 1.0, 1.0, 1.0); });
        p.m_bFit = 1;
        p.m_nAnalysisType = analysis::kCurveDistribution;
        p.m_nFitModel = model;
        p.m_dChi2 = 7.0;
        p.Fit(1.0f, 10.0f);
        EXPECT_EQ(p.m_dChi2, 0.0) << model;
        EXPECT_EQ(p.m_dParam[0], 0.0) << model;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p.m_pZ[i], 0.0f) << model;
        if (model == 102) {
            EXPECT_EQ(p.m_dParam[2], 1.0);
        }
        if (model == 113) {
            EXPECT_EQ(p.m_dParam[3], 1.0);
            EXPECT_EQ(p.m_dParam[4], 0.0);
        }
    }
}

TEST(CurveFit, MsdModelsWithTooFewPointsForTheFitterAreFittedAsThemselves)
{
    // Three lag points, as the Two Component dialog makes with its default lags at
    // 0.10175 s per frame: (0, 0), lag 1 and lag 9. The iterative fitter takes five points or
    // more; on fewer, "4Dt" is the least-squares line through the origin, and "4Dt + (v)2(t)2"
    // and "Anomalous" are fitted as themselves. On these exact curves the D shown (p0^2 for
    // "4Dt", p1^2 for "4Dt + (v)2(t)2", p1^2 / 4 for "Anomalous"), the speed and the exponent
    // are the data's, and the fitted curve passes through the points.
    const double D = 0.045, v = 0.3;
    const double xs[3] = {0.0, 0.10175, 0.91575};
    struct Case
    {
        int model;
        double v2;          // v^2 term of the data
        double alpha;       // exponent of the data's 4 D t term
        double shownD;      // D as the dialogs show it
        double shownV;      // |p0| of "4Dt + (v)2(t)2"; unused otherwise
    };
    const Case cases[] = {
        {11, 0.0, 1.0, D, 0},
        {51, 0.0, 1.0, D, 0},
        {51, 0.0, 0.6, D, 0},
        {51, 0.0, 1.4, D, 0},
        {21, v * v, 1.0, D, v},
        {21, 0.0, 1.0, D, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << k.model << ", alpha " << k.alpha);
        analysis::CurveData c(10);
        c.m_nPoints = 3;
        for (int i = 0; i < 3; ++i) {
            c.m_pX[i] = static_cast<float>(xs[i]);
            c.m_pY[i] = static_cast<float>(k.v2 * xs[i] * xs[i] + 4 * D * std::pow(xs[i], k.alpha));
            c.m_pValid[i] = 1;
        }
        c.m_bFit = 1;
        c.m_nAnalysisType = analysis::kCurveLagFirst;
        c.m_nFitModel = k.model;
        c.Fit(1.0f, 1.0f);
        ASSERT_TRUE(c.m_bFitCurrent);
        const double* p = c.m_dParam;
        const double shown = k.model == 11 ? p[0] * p[0] : k.model == 21 ? p[1] * p[1] : p[1] * p[1] / 4;
        EXPECT_NEAR(shown, k.shownD, 1e-5);
        if (k.model == 21) {
            EXPECT_NEAR(std::fabs(p[0]), k.shownV, 1e-4);
        }
        if (k.model == 51) {
            EXPECT_NEAR(p[0], k.alpha, 1e-5);
        }
        EXPECT_NEAR(c.m_dChi2, 0.0, 1e-9);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.m_pZ[i], c.m_pY[i], 1e-5) << "point " << i;
    }

    // Points off any line through the origin: "4Dt" takes the least-squares slope through
    // the origin, and the fitted values are that line's.
    analysis::CurveData c(10);
    Fill(c, 4, 0.0, 0.1, [](double x) { return 3 * x + 1; });
    c.m_bFit = 1;
    c.m_nAnalysisType = analysis::kCurveLagFirst;
    c.m_nFitModel = 11;
    c.Fit(1.0f, 1.0f);
    // sum x y = 0.1 x 1.3 + 0.2 x 1.6 + 0.3 x 1.9 = 1.02, sum x^2 = 0.14: 4 D = 7.2857.
    EXPECT_NEAR(4 * c.m_dParam[0] * c.m_dParam[0], 1.02 / 0.14, 1e-4);
    EXPECT_NEAR(c.m_pZ[3], 1.02 / 0.14 * 0.3, 1e-4);
}

TEST(CurveFit, FirstPointsFitsForceTheLineModel)
{
    // MSD that bends after point 4: D 2-4 fits points 1..3, D1-4 points 0..3.
    analysis::CurveData c(100);
    Fill(c, 30, 0.0, 0.1, [](double x) { return x < 0.35 ? 4 * 0.5 * x : 10.0; });
    c.m_bFit = 1;
    c.m_nFitModel = 21;
    c.m_bD24 = 1;
    c.Fit(1.0f, 1.0f);
    EXPECT_EQ(c.m_nFitModel, 1);
    EXPECT_NEAR(c.m_dParam[0], 0.5, 1e-6);
    EXPECT_NEAR(c.m_dParam[1], 0.0, 1e-6);
    c.m_bD24 = 0;
    c.m_bD14 = 1;
    c.m_pY[0] = 0.4f; // D1-4 takes point 0 whatever it holds
    c.Fit(1.0f, 1.0f);
    EXPECT_LT(c.m_dParam[0], 0.5);
    // The model stays at 1 after the boxes are cleared.
    c.m_bD14 = 0;
    c.Fit(1.0f, 1.0f);
    EXPECT_EQ(c.m_nFitModel, 1);

    // With 3 points D 2-4 does not apply: the normal selection with the curve's own model.
    analysis::CurveData s(10);
    Fill(s, 3, 0.0, 0.1, [](double x) { return 2 * x + 0.5; });
    s.m_bFit = 1;
    s.m_bD24 = 1;
    s.m_nFitModel = 2;
    s.m_nAnalysisType = analysis::kCurveVelocity; // fraction 1.0: all three points
    s.Fit(1.0f, 1.0f);
    EXPECT_EQ(s.m_nFitModel, 2);
}

TEST(CurveFit, ParabolaWithNegativeCurvatureIsRefittedAsALine)
{
    analysis::CurveData c(100);
    Fill(c, 20, 0.0, 0.1, [](double x) { return 4 * 0.3 * x + 0.1 - 0.2 * x * x; });
    c.m_bFit = 1;
    c.m_nFitModel = 2;
    c.m_nAnalysisType = analysis::kCurveVelocity;
    c.Fit(1.0f, 1.0f);
    EXPECT_EQ(c.m_dParam[0], 0.0);
    EXPECT_GT(c.m_dParam[1], 0.0);
    EXPECT_LT(c.m_dParam[1], 0.3); // the line through a concave curve is flatter
    EXPECT_NEAR(c.m_pZ[10], 4 * c.m_dParam[1] * c.m_pX[10] + c.m_dParam[2], 1e-6);

    // A constant-velocity MSD: v^2 t^2 exactly, D and E 0.
    analysis::CurveData v(100);
    const double speed = 0.8;
    Fill(v, 20, 0.0, 0.1, [&](double x) { return speed * speed * x * x; });
    v.m_bFit = 1;
    v.m_nFitModel = 2;
    v.m_nAnalysisType = analysis::kCurveVelocity;
    v.Fit(1.0f, 1.0f);
    EXPECT_NEAR(v.m_dParam[0], speed * speed, 1e-5);
    EXPECT_NEAR(v.m_dParam[1], 0.0, 1e-5);
    EXPECT_NEAR(v.m_dParam[2], 0.0, 1e-5);
}

TEST(CurveFit, PopulationsFallBackOrAreOrderedBySize)
{
    SeedGuard seed;
    // Two populations: sizes^2 0.05 (30 %) and 0.6 (70 %).
    auto two = [](double r2) { return Cdf(r2, 0.05, 0.3, 0.6, 0.7); };
    analysis::CurveData c(300);
    Fill(c, 200, 0.0, 0.02, two);
    c.m_bFit = 1;
    c.m_nAnalysisType = analysis::kCurveDistribution;
    c.m_nFitModel = 102;
    c.m_fStartValue = 1.0f;
    c.Fit(4.0f, 10.0f);
    EXPECT_NEAR(c.m_dParam[0] * c.m_dParam[0], 0.6, 0.02);
    EXPECT_NEAR(c.m_dParam[1] * c.m_dParam[1], 0.05, 0.01);
    EXPECT_NEAR(c.m_dParam[2] * c.m_dParam[2], 0.7, 0.02);
    EXPECT_NEAR(c.m_pZ[50], two(c.m_pX[50]), 2e-3);

    // A zero bound (no MSD computed yet): any size exceeds it, one population remains.
    c.Fit(4.0f, 0.0f);
    EXPECT_EQ(c.m_dParam[2], 1.0);
    EXPECT_EQ(c.m_dParam[1], 0.0);
    EXPECT_GT(c.m_dParam[0], 0.0);
    EXPECT_NEAR(c.m_pZ[50], 1.0 - std::exp(-c.m_pX[50] / (c.m_dParam[0] * c.m_dParam[0])), 1e-6);

    // One population: its size back.
    analysis::CurveData one(300);
    Fill(one, 200, 0.0, 0.02, [](double r2) { return Cdf(r2, 0.3, 1.0, 1.0); });
    one.m_bFit = 1;
    one.m_nAnalysisType = analysis::kCurveDistribution;
    one.m_nFitModel = 101;
    one.Fit(4.0f, 10.0f);
    EXPECT_NEAR(one.m_dParam[0] * one.m_dParam[0], 0.3, 1e-3);

    // Three populations: the largest first, and the fractions still sum to one.
    analysis::CurveData three(400);
    Fill(three, 300, 0.0, 0.02, [](double r2) { return Cdf(r2, 0.02, 0.3, 2.0, 0.3, 0.3); });
    three.m_bFit = 1;
    three.m_nAnalysisType = analysis::kCurveDistribution;
    three.m_nFitModel = 113;
    three.Fit(4.0f, 10.0f);
    const double* p = three.m_dParam;
    if (p[3] != 1.0) { // the fit found three populations
        EXPECT_GT(p[0] * p[0], p[1] * p[1]);
        EXPECT_GT(p[1] * p[1], p[2] * p[2]);
        EXPECT_LE(p[3] * p[3] + p[4] * p[4], 1.0 + 1e-9);
        EXPECT_NEAR(three.m_pZ[100], Cdf(three.m_pX[100], 0.02, 0.3, 2.0, 0.3, 0.3), 5e-3);
    } else {
        ADD_FAILURE() << "three-population fit fell back to one population";
    }
}

// Two populations are kept only while the fitted fraction lies within 0.05 .. 0.95;
// outside it one population remains.
TEST(CurveFit, TwoPopulationFallbackBoundsOnTheFraction)
{
    SeedGuard seed;
    struct Case {
        double large;    // size^2 of the larger population (the other: 0.05)
        double fraction; // its fraction
        double dx;       // spacing of the 200 points
        bool kept;
    } cases[] = {
        {0.2, 0.07, 0.01, true},  // fitted with the minority first: its fraction 0.07
        {0.2, 0.07, 0.02, true},  // fitted the other way round: 0.93, then ordered
        {0.2, 0.93, 0.02, true},
        {0.2, 0.97, 0.02, false},
    };
    for (const Case& k : cases) {
        auto two = [&k](double r2) { return Cdf(r2, k.large, k.fraction, 0.05, 1.0 - k.fraction); };
        analysis::CurveData c(300);
        Fill(c, 200, 0.0, k.dx, two);
        c.m_bFit = 1;
        c.m_nAnalysisType = analysis::kCurveDistribution;
        c.m_nFitModel = 102;
        c.m_fStartValue = 1.0f;
        c.Fit(4.0f, 10.0f);
        if (k.kept) {
            EXPECT_NEAR(c.m_dParam[0] * c.m_dParam[0], k.large, 0.01) << k.large << " " << k.fraction;
            EXPECT_NEAR(c.m_dParam[1] * c.m_dParam[1], 0.05, 0.01) << k.large << " " << k.fraction;
            EXPECT_NEAR(c.m_dParam[2] * c.m_dParam[2], k.fraction, 0.01) << k.large << " " << k.fraction;
        } else {
            EXPECT_EQ(c.m_dParam[2], 1.0) << k.large << " " << k.fraction;
            EXPECT_EQ(c.m_dParam[1], 0.0) << k.large << " " << k.fraction;
        }
    }
}

namespace {

// "Confined" MSD: plateau L^2 / 3, diffusion coefficient D.
double ConfinedMsd(double t, double L, double D)
{
    return (L * L / 3.0) * (1.0 - std::exp(-12.0 * D * t / (L * L)));
}

// Sum of squared residuals of the "Confined" model (L, D) over the points.
double ConfinedResiduals(const std::vector<double>& t, const std::vector<double>& y, double L, double D)
{
    double sum = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double r = y[i] - ConfinedMsd(t[i], L, D);
        sum += r * r;
    }
    return sum;
}

// Least-squares (L, D) of the "Confined" model by a search over a logarithmic grid, narrowed
// around the best node: independent of the iterative fitter and of its start.
void ConfinedOptimum(const std::vector<double>& t, const std::vector<double>& y, double& L, double& D,
                     double& chi2)
{
    double lLo = std::log(0.01), lHi = std::log(10.0), dLo = std::log(1e-5), dHi = std::log(100.0);
    chi2 = 1e300;
    for (int round = 0; round < 8; ++round) {
        const int n = 60;
        double bl = 0, bd = 0;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                const double l = lLo + (lHi - lLo) * i / n, d = dLo + (dHi - dLo) * j / n;
                const double c = ConfinedResiduals(t, y, std::exp(l), std::exp(d));
                if (c < chi2) {
                    chi2 = c;
                    bl = l;
                    bd = d;
                }
            }
        const double wl = 2.0 * (lHi - lLo) / n, wd = 2.0 * (dHi - dLo) / n;
        lLo = bl - wl;
        lHi = bl + wl;
        dLo = bd - wd;
        dHi = bd + wd;
        L = std::exp(bl);
        D = std::exp(bd);
    }
}

// An exact "Confined" curve of 30 points at frame time dt, fitted as "Confined" over the
// whole range with the positions' extent squared `extent2` (the bound on L).
void FitExactConfinedCurve(analysis::CurveData& c, double L, double D, double dt, double extent2)
{
    Fill(c, 30, 0.0, dt, [&](double x) { return ConfinedMsd(x, L, D); });
    c.m_bFit = 1;
    c.m_bKeepFitFraction = 1;
    c.m_fFitFraction = 1.0f;
    c.m_nFitModel = tracking::kFitConfined;
    c.Fit(static_cast<float>(extent2), static_cast<float>(L * L / 3.0));
}

} // namespace

TEST(CurveFit, ConfinedFitRecoversExactModelCurves)
{
    // The fit starts D from the first lags and L from the plateau of the points; the model
    // reads D as p1^2, so an exact curve must come back at its own (L, D).
    SeedGuard seed;
    struct Case { double L, D, dt; } cases[] = {
        {0.4, 0.05, 0.1}, {1.0, 0.05, 0.1}, {0.4, 0.5, 0.1}, {0.4, 0.05, 0.03}, {2.0, 0.2, 0.1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "L " << k.L << " D " << k.D << " dt " << k.dt);
        analysis::CurveData c(100);
        // The bound is the square of the positions' extent: a little more than the side.
        FitExactConfinedCurve(c, k.L, k.D, k.dt, 1.2 * k.L * 1.2 * k.L);
        const double L = std::fabs(c.m_dParam[0]), D = c.m_dParam[1] * c.m_dParam[1];
        EXPECT_NEAR(L, k.L, 0.02 * k.L);
        EXPECT_NEAR(D, k.D, 0.02 * k.D);
        EXPECT_LT(c.m_dChi2, 1e-8 * k.L * k.L);
    }
}

TEST(CurveFit, ConfinedFitOfTracksInASquareReachesTheLeastSquaresOptimum)
{
    // 200 walks of D in a square of side `side` (reflecting walls), 0.1 s frames: the MSD
    // curve of all of them, fitted with "Confined", must end at the least-squares optimum of
    // its points. The model's own limit on a square reads D low and L a little low; that is
    // the optimum, not the truth.
    SeedGuard seed;
    struct Case { double side, D; } cases[] = {{0.4, 0.05}, {1.0, 0.05}, {0.4, 0.5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "side " << k.side << " D " << k.D);
        const float px = 0.16f, dt = 0.1f;
        auto store = NewStore();
        analysis::TrainingRandom rng(11);
        const double sd = std::sqrt(2.0 * k.D * dt) / px, wall = k.side / px;
        auto fold = [&](double v) {
            while (v < 0.0 || v > wall)
                v = v < 0.0 ? -v : 2.0 * wall - v;
            return v;
        };
        for (int n = 0; n < 200; ++n) {
            double x = rng.Uniform(0.0, wall), y = rng.Uniform(0.0, wall);
            AddTrack(*store, 0, 99, [&](int f) {
                if (f > 0) {
                    x = fold(x + sd * rng.Normal());
                    y = fold(y + sd * rng.Normal());
                }
                return FixturePoint{x + 20.0, y + 20.0, 1};
            });
        }
        analysis::CurveBuildInput in = Input(*store, 99);
        in.frameTime = dt;
        in.pixelSize = px;
        analysis::CurveData c(200 * 100);
        analysis::CurveFitArguments fit;
        c.m_nAnalysisType = analysis::kCurveMsd;
        c.m_bAllPeaks = 1;
        c.m_bFit = 1;
        c.m_nFitModel = tracking::kFitConfined;
        c.m_fnFitRangePosition = [] { return 10; }; // the dialog's default
        ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
        std::vector<double> t, y;
        const int taken = static_cast<int>(static_cast<float>(c.m_nPoints) * c.m_fFitFraction);
        for (int i = 0; i < taken; ++i)
            if (c.m_pValid[i]) {
                t.push_back(c.m_pX[i]);
                y.push_back(c.m_pY[i]);
            }
        double L0, D0, chi0;
        ConfinedOptimum(t, y, L0, D0, chi0);
        const double L = std::fabs(c.m_dParam[0]), D = c.m_dParam[1] * c.m_dParam[1];
        EXPECT_NEAR(L, L0, 0.01 * L0);
        EXPECT_NEAR(D, D0, 0.03 * D0);
        EXPECT_LE(c.m_dChi2, 1.001 * chi0 + 1e-12);
        // And near the truth, within the model's own limit on a square.
        EXPECT_NEAR(L, k.side, 0.1 * k.side);
        EXPECT_NEAR(D, k.D, 0.25 * k.D);
    }
}

namespace {

// Least-squares "Confined" fit of the points with L at most maxL (the fitter's bound), by the
// model's profile: for a rate k = 12 D / L^2 the best plateau P = L^2 / 3 is a linear
// least-squares value, kept within 0 .. maxL^2 / 3; the rate is searched on a logarithmic
// grid and refined. Independent of the iterative fitter and of its start.
double ProfileChi2(const std::vector<double>& t, const std::vector<double>& y, double k, double maxL, double& P)
{
    double sgy = 0.0, sgg = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double g = 1.0 - std::exp(-k * t[i]);
        sgy += g * y[i];
        sgg += g * g;
    }
    P = std::clamp(sgg > 0.0 ? sgy / sgg : 0.0, 0.0, maxL * maxL / 3.0);
    double sum = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double r = y[i] - P * (1.0 - std::exp(-k * t[i]));
        sum += r * r;
    }
    return sum;
}

void ConfinedProfileOptimum(const std::vector<double>& t, const std::vector<double>& y, double maxL, double& L,
                            double& D, double& chi2)
{
    const double lo = std::log(1e-4), hi = std::log(1e7);
    const int nodes = 800;
    double best = 1e300, at = lo, P = 0.0;
    for (int i = 0; i <= nodes; ++i) {
        const double u = lo + (hi - lo) * i / nodes;
        const double c = ProfileChi2(t, y, std::exp(u), maxL, P);
        if (c < best) {
            best = c;
            at = u;
        }
    }
    double a = at - (hi - lo) / nodes, b = at + (hi - lo) / nodes;
    for (int it = 0; it < 100; ++it) {
        const double m1 = a + (b - a) / 3.0, m2 = b - (b - a) / 3.0;
        if (ProfileChi2(t, y, std::exp(m1), maxL, P) < ProfileChi2(t, y, std::exp(m2), maxL, P))
            b = m2;
        else
            a = m1;
    }
    const double k = std::exp(0.5 * (a + b));
    chi2 = std::min(best, ProfileChi2(t, y, k, maxL, P));
    L = std::sqrt(3.0 * P);
    D = k * L * L / 12.0;
}

// Appends walks of D in a square of side `side` (reflecting walls; no walls for side 0), 0.1 s
// frames, 0.16 um pixels, of minFrames to maxFrames frames (drawn per track when they differ).
void AppendWalks(tracking::TrackStore& store, int tracks, int minFrames, int maxFrames, double side, double D,
                 uint64_t seed)
{
    const double px = 0.16, dt = 0.1;
    analysis::TrainingRandom rng(seed);
    const double sd = std::sqrt(2.0 * D * dt) / px, wall = side / px;
    auto fold = [&](double v) {
        while (side > 0.0 && (v < 0.0 || v > wall))
            v = v < 0.0 ? -v : 2.0 * wall - v;
        return v;
    };
    for (int n = 0; n < tracks; ++n) {
        const int frames =
            minFrames == maxFrames ? minFrames : minFrames + static_cast<int>(rng.Uniform() * (maxFrames - minFrames + 1));
        double x = rng.Uniform(0.0, wall), y = rng.Uniform(0.0, wall);
        AddTrack(store, 0, frames - 1, [&](int f) {
            if (f > 0) {
                x = fold(x + sd * rng.Normal());
                y = fold(y + sd * rng.Normal());
            }
            return FixturePoint{x + 20.0, y + 20.0, 1};
        });
    }
}

std::unique_ptr<tracking::TrackStore> WalksInASquare(int tracks, int frames, double side, double D, uint64_t seed)
{
    auto store = NewStore();
    AppendWalks(*store, tracks, frames, frames, side, D, seed);
    return store;
}

// The MSD curve of track t fitted with `model` at the fit range `percent`, as the Curve
// dialog makes it (frames up to lastFrame); the fitted points go to ft, fy and the fitter's
// bound on the "Confined" L to maxL.
void FitTrack(const tracking::TrackStore& store, int t, int lastFrame, int model, int percent, analysis::CurveData& c,
              std::vector<double>& ft, std::vector<double>& fy, double& maxL)
{
    analysis::CurveBuildInput in = Input(store, lastFrame);
    in.frameTime = 0.1f;
    in.pixelSize = 0.16f;
    in.selectedParticle = t;
    analysis::CurveFitArguments fit;
    c.m_nAnalysisType = analysis::kCurveMsd;
    c.m_bFit = 1;
    c.m_nFitModel = model;
    c.m_fnFitRangePosition = [percent] { return percent; };
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(in, &c, fit));
    maxL = 10.0 * std::sqrt(static_cast<double>(fit.fitMaxExtent2));
    ft.clear();
    fy.clear();
    const int taken = static_cast<int>(static_cast<float>(c.m_nPoints) * c.m_fFitFraction);
    for (int i = 0; i < taken; ++i)
        if (c.m_pValid[i]) {
            ft.push_back(c.m_pX[i]);
            fy.push_back(c.m_pY[i]);
        }
}

void FitTrackConfined(const tracking::TrackStore& store, int t, int frames, int percent, analysis::CurveData& c,
                      std::vector<double>& ft, std::vector<double>& fy, double& maxL)
{
    FitTrack(store, t, frames - 1, tracking::kFitConfined, percent, c, ft, fy, maxL);
}

// Each of the first `tracks` tracks (of `frames` frames) fitted with "Confined" at `percent`,
// handed to check with its fitted points (t, y) and the fitter's bound on L.
void ForEachConfinedFit(const tracking::TrackStore& store, int tracks, int frames, int percent,
                        const std::function<void(int, const analysis::CurveData&, const std::vector<double>&,
                                                 const std::vector<double>&, double)>& check)
{
    for (int t = 0; t < tracks; ++t) {
        analysis::CurveData c(frames + 10);
        std::vector<double> ft, fy;
        double maxL = 0.0;
        FitTrackConfined(store, t, frames, percent, c, ft, fy, maxL);
        check(t, c, ft, fy, maxL);
    }
}

} // namespace

// Each trajectory's MSD fitted with "Confined" ends at the least-squares optimum of its points
// (within the fitter's bound on L), at every fit range; the L, D and Chi2 shown belong
// together and the drawn curve is theirs. The 0.4 um square has its optimum inside the bound;
// in the 1.0 um square the walls are barely felt and many optima lie on the bound.
TEST(CurveFit, ConfinedFitOfEachTrackReachesTheLeastSquaresOptimum)
{
    struct Case {
        double side;
        int percent;
    } cases[] = {{0.4, 10}, {0.4, 30}, {0.4, 100}, {1.0, 10}, {1.0, 30}, {1.0, 100}};
    const int tracks = 200, frames = 100;
    for (double side : {0.4, 1.0}) {
        auto store = WalksInASquare(tracks, frames, side, 0.05, 11);
        for (const Case& k : cases) {
            if (k.side != side)
                continue;
            SCOPED_TRACE(::testing::Message() << "side " << k.side << " fit range " << k.percent << " %");
            int off = 0, unpaired = 0;
            for (int t = 0; t < tracks; ++t) {
                analysis::CurveData c(frames + 10);
                std::vector<double> ft, fy;
                double maxL = 0.0;
                FitTrackConfined(*store, t, frames, k.percent, c, ft, fy, maxL);
                ASSERT_TRUE(c.m_bFitCurrent);
                double L0, D0, chi0;
                ConfinedProfileOptimum(ft, fy, maxL, L0, D0, chi0);
                const double L = std::fabs(c.m_dParam[0]), D = c.m_dParam[1] * c.m_dParam[1];
                const double own = ConfinedResiduals(ft, fy, L, D);
                if (std::fabs(own - c.m_dChi2) > 1e-9 * own || L > maxL * (1.0 + 1e-12) ||
                    std::fabs(c.m_pZ[5] - ConfinedMsd(c.m_pX[5], L, D)) > 1e-6 * (1.0 + std::fabs(c.m_pZ[5])))
                    ++unpaired;
                if (c.m_dChi2 > 1.001 * chi0 + 1e-10)
                    ++off;
            }
            EXPECT_EQ(unpaired, 0);
            EXPECT_EQ(off, 0);
        }
    }
}

// "Confined" on three or four points (a trajectory of 30 to 49 frames at the default 10 %):
// fitted as "Confined", never the straight line's numbers read under its labels.
TEST(CurveFit, ConfinedOnThreeOrFourPointsIsFittedAsConfined)
{
    SeedGuard seed;
    struct Case {
        int points; // taken at 10 % of ten times as many
        double L, D;
    } cases[] = {{3, 0.4, 0.05}, {4, 0.4, 0.05}, {3, 1.0, 0.2}, {4, 0.3, 0.02}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.points << " points, L " << k.L << " D " << k.D);
        analysis::CurveData c(100);
        Fill(c, 10 * k.points, 0.0, 0.1, [&](double x) { return ConfinedMsd(x, k.L, k.D); });
        c.m_bFit = 1;
        c.m_nFitModel = tracking::kFitConfined;
        c.m_fnFitRangePosition = [] { return 10; };
        c.Fit(static_cast<float>(k.L * k.L), static_cast<float>(k.L * k.L / 3.0));
        ASSERT_TRUE(c.m_bFitCurrent);
        EXPECT_NEAR(std::fabs(c.m_dParam[0]), k.L, 1e-3 * k.L);
        EXPECT_NEAR(c.m_dParam[1] * c.m_dParam[1], k.D, 1e-3 * k.D);
        EXPECT_LT(c.m_dChi2, 1e-10);
        EXPECT_FALSE(c.m_bFitDUndetermined);
    }

    // Walks of 30 to 49 frames in the 0.4 um square: the least-squares optimum of their three or
    // four points.
    for (int frames : {30, 40, 49}) {
        SCOPED_TRACE(::testing::Message() << frames << " frames");
        auto store = WalksInASquare(40, frames, 0.4, 0.05, 5);
        int off = 0;
        for (int t = 0; t < 40; ++t) {
            analysis::CurveData c(frames + 10);
            std::vector<double> ft, fy;
            double maxL = 0.0;
            FitTrackConfined(*store, t, frames, 10, c, ft, fy, maxL);
            ASSERT_TRUE(c.m_bFitCurrent);
            ASSERT_EQ(ft.size(), frames < 40 ? 3u : 4u);
            double L0, D0, chi0;
            ConfinedProfileOptimum(ft, fy, maxL, L0, D0, chi0);
            const double L = std::fabs(c.m_dParam[0]), D = c.m_dParam[1] * c.m_dParam[1];
            EXPECT_NEAR(ConfinedResiduals(ft, fy, L, D), c.m_dChi2, 1e-9 * c.m_dChi2 + 1e-15);
            if (c.m_dChi2 > 1.001 * chi0 + 1e-10)
                ++off;
        }
        EXPECT_EQ(off, 0);
    }
}

// Where the fitted plateau is reached within half the first lag (L^2 / 12 D below half of
// it), the points do not determine D: the fit says so, and shows no D as a measurement.
TEST(CurveFit, ConfinedDNotDeterminedWhenThePlateauIsReachedWithinHalfAFrame)
{
    SeedGuard seed;
    struct Case {
        double L, D, dt;
        bool undetermined;
    } cases[] = {
        {0.4, 0.5, 0.1, true},    // L^2 / 12 D = 0.027 s, half a frame 0.05 s
        {0.4, 0.2, 0.1, false},   // 0.067 s
        {0.4, 0.05, 0.1, false},  // 0.27 s
        {0.4, 0.5, 0.03, false},  // shorter frames resolve it: 0.027 s against 0.015 s
        {0.2, 0.5, 0.03, true},   // 0.0067 s
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "L " << k.L << " D " << k.D << " dt " << k.dt);
        analysis::CurveData c(100);
        FitExactConfinedCurve(c, k.L, k.D, k.dt, k.L * k.L);
        ASSERT_TRUE(c.m_bFitCurrent);
        EXPECT_EQ(c.m_bFitDUndetermined != 0, k.undetermined);
        EXPECT_NEAR(std::fabs(c.m_dParam[0]), k.L, 1e-3 * k.L); // L stays a measurement
    }

    // Walks of D 0.5 in the 0.4 um square reach the plateau within a frame: D is left
    // undetermined on most tracks, and no D shown as a number is beyond what the points can say.
    const int tracks = 60, frames = 100;
    auto store = WalksInASquare(tracks, frames, 0.4, 0.5, 7);
    int undetermined = 0;
    ForEachConfinedFit(*store, tracks, frames, 10,
                       [&](int t, const analysis::CurveData& c, const std::vector<double>& ft,
                           const std::vector<double>&, double) {
                           const double L = std::fabs(c.m_dParam[0]), D = c.m_dParam[1] * c.m_dParam[1];
                           const bool within = L * L / (12.0 * D) < 0.5 * ft[1];
                           EXPECT_EQ(c.m_bFitDUndetermined != 0, within) << t;
                           if (c.m_bFitDUndetermined)
                               ++undetermined;
                           else
                               EXPECT_LT(D, 10.0) << t;
                       });
    EXPECT_GT(undetermined, tracks / 2);
}

// A "Confined" L held at the fitter's bound (10 x the positions' extent) is made by the bound,
// not by the points: the walls are not felt within the fit range. It is not determined; D and
// the chi-square still are, and belong to the fit.
TEST(CurveFit, ConfinedLHeldAtTheBoundIsNotDetermined)
{
    SeedGuard seed;
    struct Case {
        const char* what;
        int points;      // all fitted
        double extent2;  // square of the positions' extent: the bound on L is 10 x its root
        std::function<double(double)> msd;
        bool atBound;
    } cases[] = {
        {"free diffusion", 30, 0.04, [](double t) { return 4 * 0.05 * t; }, true},
        {"directed motion", 30, 0.25, [](double t) { return 0.3 * t * t + 0.2 * t; }, true},
        {"free diffusion on three points", 3, 0.04, [](double t) { return 4 * 0.05 * t; }, true},
        {"walls at L 0.4 inside the bound 4", 30, 0.16, [](double t) { return ConfinedMsd(t, 0.4, 0.05); }, false},
        {"walls at L 0.4 on three points", 3, 0.16, [](double t) { return ConfinedMsd(t, 0.4, 0.05); }, false},
        {"walls at L 0.4 beyond the bound 0.3", 30, 0.0009, [](double t) { return ConfinedMsd(t, 0.4, 0.05); },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        analysis::CurveData c(400);
        Fill(c, k.points, 0.0, 0.1, k.msd);
        c.m_bFit = 1;
        c.m_bKeepFitFraction = 1;
        c.m_fFitFraction = 1.0f;
        c.m_nFitModel = tracking::kFitConfined;
        c.Fit(static_cast<float>(k.extent2), 1.0f);
        ASSERT_TRUE(c.m_bFitCurrent);
        const double bound = 10.0 * std::sqrt(static_cast<double>(static_cast<float>(k.extent2)));
        const double L = std::fabs(c.m_dParam[0]);
        EXPECT_LE(L, bound * (1.0 + 1e-12));
        EXPECT_EQ(c.m_bFitLUndetermined != 0, k.atBound) << "L " << L << " bound " << bound;
        EXPECT_FALSE(c.m_bFitDUndetermined);
        std::vector<double> t, y;
        for (int i = 0; i < k.points; ++i) {
            t.push_back(c.m_pX[i]);
            y.push_back(c.m_pY[i]);
        }
        EXPECT_NEAR(ConfinedResiduals(t, y, L, c.m_dParam[1] * c.m_dParam[1]), c.m_dChi2, 1e-9 * c.m_dChi2 + 1e-15);
    }

    // Walks without walls and in a 1.0 um square, at the default 10 %: every L at the bound
    // is not determined, every other L is shown.
    for (double side : {0.0, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "side " << side);
        const int tracks = 40, frames = 100;
        auto store = WalksInASquare(tracks, frames, side, 0.05, 11);
        int held = 0;
        ForEachConfinedFit(*store, tracks, frames, 10,
                           [&](int t, const analysis::CurveData& c, const std::vector<double>&,
                               const std::vector<double>&, double maxL) {
                               ASSERT_TRUE(c.m_bFitCurrent);
                               const bool atBound = std::fabs(c.m_dParam[0]) >= maxL * (1.0 - 1e-9);
                               EXPECT_EQ(c.m_bFitLUndetermined != 0, atBound) << t;
                               held += atBound ? 1 : 0;
                           });
        EXPECT_GT(held, side > 0.0 ? 0 : tracks / 4);
    }
}

// "4Dt + (v)2(t)2" and "Anomalous" fitted to the MSD of each trajectory end at the least-squares
// optimum of its points (v >= 0; 0 < alpha <= 3), within 0.1 % of its chi-square: free walks,
// walks in a 0.4 um square, tracks of 30 to 49 frames at 10 % (three or four points, fitted as
// the model) and tracks of four and five frames fitted whole. The Chi2 shown is that of the
// parameters shown. An MSD that stops rising after its first lag has its "Anomalous" optimum
// at alpha -> 0, which no exponent reaches: the fit approaches it.
TEST(CurveFit, DirectedAndAnomalousFitsOfEachTrackReachTheLeastSquaresOptimum)
{
    struct Case {
        const char* what;
        int minFrames, maxFrames;
        double side;
        int percent;
    } cases[] = {
        {"free, 100 frames", 100, 100, 0.0, 10},
        {"0.4 um square, 100 frames", 100, 100, 0.4, 10},
        {"0.4 um square, 30 to 49 frames", 30, 49, 0.4, 10},
        {"free, 5 frames", 5, 5, 0.0, 100},
        {"free, 4 frames", 4, 4, 0.0, 100},
        {"0.4 um square, 5 frames", 5, 5, 0.4, 100},
    };
    // Every set in one store (of 210 records): 35 tracks each.
    const int tracks = 35;
    auto store = NewStore();
    uint64_t seed = 12;
    for (const Case& k : cases)
        AppendWalks(*store, tracks, k.minFrames, k.maxFrames, k.side, 0.05, seed++);
    int first = 0;
    for (const Case& k : cases) {
        for (int model : {tracking::kFitDirected, tracking::kFitAnomalous}) {
            SCOPED_TRACE(::testing::Message() << k.what << ", model " << model);
            int off = 0, unpaired = 0;
            for (int t = first; t < first + tracks; ++t) {
                analysis::CurveData c(k.maxFrames + 10);
                std::vector<double> ft, fy;
                double maxL = 0.0;
                FitTrack(*store, t, k.maxFrames - 1, model, k.percent, c, ft, fy, maxL);
                ASSERT_TRUE(c.m_bFitCurrent) << t;
                ASSERT_GE(ft.size(), 3u);
                const double* p = c.m_dParam;
                double best, own, x0, x1;
                if (model == tracking::kFitDirected) {
                    best = msdopt::DirectedOptimum(ft, fy, 10.0, x0, x1);
                    own = msdopt::DirectedChi2(ft, fy, p[0], p[1] * p[1]);
                } else {
                    best = msdopt::AnomalousOptimum(ft, fy, 3.0, x0, x1);
                    own = msdopt::AnomalousChi2(ft, fy, p[0], p[1] * p[1]);
                }
                if (std::fabs(own - c.m_dChi2) > 1e-9 * own + 1e-15)
                    ++unpaired;
                if (c.m_dChi2 > 1.001 * best + 1e-12)
                    ++off;
            }
            EXPECT_EQ(unpaired, 0);
            EXPECT_EQ(off, 0);
        }
        first += tracks;
    }
}

// A small fast population: 10 % at D 0.2 among D 0.02, the exact distribution of the squared
// displacements (no sampling) at lags 0.1 to 2 s, sampled into distribution points as the
// P(R2,tlag) plot makes them. Fitted with two populations, every lag comes back within 2 %.
TEST(CurveFit, SmallFastFractionOfTwoPopulationsIsFittedAtEveryLag)
{
    SeedGuard seed;
    const double fast = 0.2, slow = 0.02, fraction = 0.1;
    for (double lag : {0.1, 0.2, 0.5, 1.3, 2.0}) {
        SCOPED_TRACE(::testing::Message() << "lag " << lag << " s");
        const double r1 = 4.0 * fast * lag, r2 = 4.0 * slow * lag;
        auto cdf = [&](double r2v) { return Cdf(r2v, r1, fraction, r2, 1.0 - fraction); };
        // The exact quantiles of 5000 squared displacements.
        std::vector<double> sorted(5000);
        for (size_t j = 0; j < sorted.size(); ++j) {
            const double p = (j + 0.5) / sorted.size();
            double lo = 0.0, hi = 50.0 * r1;
            for (int it = 0; it < 100; ++it)
                (cdf(0.5 * (lo + hi)) < p ? lo : hi) = 0.5 * (lo + hi);
            sorted[j] = 0.5 * (lo + hi);
        }
        std::vector<double> x, y;
        analysis::DistributionPoints(sorted, x, y);
        analysis::CurveData c(static_cast<int>(x.size()));
        c.m_nPoints = static_cast<int>(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            c.m_pX[i] = static_cast<float>(x[i]);
            c.m_pY[i] = static_cast<float>(y[i]);
            c.m_pValid[i] = 1;
        }
        c.m_bFit = 1;
        c.m_nAnalysisType = analysis::kCurveDistribution;
        c.m_nFitModel = tracking::kFitTwoComponent;
        c.m_fStartValue = static_cast<float>(lag);
        c.Fit(1.0f, static_cast<float>(4.0 * r1));
        EXPECT_NEAR(c.m_dParam[0] * c.m_dParam[0], r1, 0.02 * r1);
        EXPECT_NEAR(c.m_dParam[1] * c.m_dParam[1], r2, 0.02 * r2);
        EXPECT_NEAR(c.m_dParam[2] * c.m_dParam[2], fraction, 0.02 * fraction);
    }
}
