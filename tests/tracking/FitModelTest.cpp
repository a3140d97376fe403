// Levenberg-Marquardt fitter and its models: refusals, the angle convention,
// the linear solve, model values, the generator, the curve and transform
// fits, and per-thread state.
#include "tests/tracking/FitTestWindows.h"
#include "tests/tracking/MsdOptima.h"
#include "tracking/Transform.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace fittest;

TEST(FitModelRefusal, NothingIsFittedOrWritten)
{
    std::vector<double> window = GaussWindow(7, {0, 10, 3, 1.2, 3, 1.2, 0});
    std::vector<double> outside(49, tracking::kFitOutsideImage);
    std::vector<double> nan = window;
    nan[10] = std::nan("");
    std::vector<double> huge = window;
    huge[24] = 1e200; // its squared residual is infinite
    const double t[] = {1, 2, 3, 4, 5, 6};
    const double msd[] = {4, 8, 12, 16, 20, 24};
    const double skipped[] = {tracking::kFitSkipPoint, tracking::kFitSkipPoint, tracking::kFitSkipPoint,
                              tracking::kFitSkipPoint, tracking::kFitSkipPoint, tracking::kFitSkipPoint};
    const double cdf[] = {0.2, tracking::kFitSkipPoint, 0.4, tracking::kFitSkipPoint, tracking::kFitSkipPoint, 0.8};
    struct Case {
        const char* what;
        int code, n;
        const double *values, *abscissae;
        bool paramsStay; // a refusal after the start values may leave them in params
    } cases[] = {
        {"four entries", tracking::kFitGauss2D, 4, window.data(), nullptr, true},
        {"code 1 is a polynomial", tracking::kFitLinear, 6, msd, t, true},
        {"code 2 is a polynomial", tracking::kFitParabola, 6, msd, t, true},
        {"code 4 is no fit", tracking::kFitConstant, 6, msd, t, true},
        {"unknown code", 7, 6, msd, t, true},
        {"every sample outside", tracking::kFitGauss2D, 49, outside.data(), nullptr, true},
        {"every point skipped", tracking::kFitFreeDiffusion, 6, skipped, t, true},
        {"two components need four points", tracking::kFitTwoComponent, 6, cdf, t, true},
        {"not a square window", tracking::kFitGauss2D, 48, window.data(), nullptr, true},
        {"a count whose nearest square overflows", tracking::kFitGauss2D, 2147483647, window.data(), nullptr, true},
        {"curve without abscissae", tracking::kFitFreeDiffusion, 6, msd, nullptr, true},
        {"start chi-square not a number", tracking::kFitGauss2D, 49, nan.data(), nullptr, false},
        {"start chi-square infinite", tracking::kFitGauss2D, 49, huge.data(), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking::FitParams p;
        for (int k = 0; k < tracking::kFitMaxParams; ++k)
            p[k] = 0.25 + k;
        double chi2 = -7.0;
        EXPECT_EQ(tracking::FitModel(c.code, c.n, p, c.values, c.abscissae, nullptr, 4, &chi2, 1.0, 1.0, 0,
                                     0, nullptr),
                  0);
        if (c.paramsStay) {
            EXPECT_EQ(chi2, -7.0);
            for (int k = 0; k < tracking::kFitMaxParams; ++k)
                EXPECT_EQ(p[k], 0.25 + k) << k;
        } else {
            EXPECT_EQ(chi2, 1e32); // the sentinel of a missing fit
        }
    }
}

TEST(FitModelRefusal, MorePointsThanTheCapacity)
{
    const int n = tracking::kFitMaxPoints + 1;
    std::vector<double> t(n), y(n);
    for (int i = 0; i < n; ++i) {
        t[i] = i;
        y[i] = 4.0 * 0.5 * 0.5 * i;
    }
    tracking::FitParams p = {1.0};
    double chi2 = 0.0;
    EXPECT_EQ(tracking::FitModel(tracking::kFitFreeDiffusion, n, p, y.data(), t.data(), nullptr, 0, &chi2, 0, 0, 0, 0,
                                 nullptr),
              0);
    y[0] = tracking::kFitSkipPoint; // one left out: at capacity
    EXPECT_EQ(tracking::FitModel(tracking::kFitFreeDiffusion, n, p, y.data(), t.data(), nullptr, 0, &chi2, 0, 0, 0, 0,
                                 nullptr),
              1);
    EXPECT_NEAR(p[0] * p[0], 0.25, 1e-9);
}

// A fit still going after the step cap fails: parameters at their start values,
// the chi-square at the sentinel of a missing fit, TransformParams untouched.
TEST(FitModelRefusal, StepCapEndsAFitAsFailed)
{
    std::vector<double> w = GaussWindow(7, {2.0, 60.0, 3.3, 1.1, 2.8, 1.7, 0.6});
    for (size_t k = 0; k < w.size(); ++k)
        w[k] += 0.5 * std::sin(5.0 * k); // fixed "noise": no exact fit, so many steps
    const int flags[tracking::kFitMaxParams] = {1, 1, 0, 1, 1}; // shift and stretch
    std::vector<double> xs, ys;
    for (int i = 0; i < 12; ++i) {
        const double mx = 20.0 + 17.0 * (i % 4), my = 40.0 + 31.0 * (i / 4);
        xs.push_back((mx + 3.0) * 1.01 + 0.3 * std::sin(i));
        ys.push_back((my - 2.0) * 0.98 + 0.3 * std::cos(i));
        xs.push_back(mx);
        ys.push_back(my);
    }
    struct Case {
        const char* what;
        std::function<int(double*, double*)> fit;
    } cases[] = {
        {"2-D Gaussian", [&](double* p, double* chi2) { return FitGauss(w, p, chi2); }},
        {"two-channel transform",
         [&](double* p, double* chi2) {
             return tracking::FitModel(tracking::kFitTransform, static_cast<int>(xs.size()), p, ys.data(), xs.data(),
                                       nullptr, 0, chi2, 0, 0, 256, 512, flags);
         }},
    };
    tracking::FitContext& ctx = tracking::ThreadFitContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking::FitParams free = {};
        double chi2 = 0.0;
        ASSERT_EQ(c.fit(free, &chi2), 1);
        const int steps = tracking::FitLastStepCount();
        ASSERT_GT(steps, 3);
        std::fill(std::begin(tracking::TransformParams), std::end(tracking::TransformParams), -9.0);
        ctx.stepCap = steps; // just enough
        tracking::FitParams p = {};
        EXPECT_EQ(c.fit(p, &chi2), 1);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(p[k], free[k]) << k;
        ctx.stepCap = steps - 1; // one short
        tracking::FitParams q = {};
        std::fill(std::begin(tracking::TransformParams), std::end(tracking::TransformParams), -9.0);
        EXPECT_EQ(c.fit(q, &chi2), 0);
        EXPECT_EQ(chi2, 1e32);
        EXPECT_NE(q[2], free[2]); // left at the start values
        EXPECT_EQ(tracking::TransformParams[0], -9.0);
        ctx.stepCap = tracking::kFitMaxSteps;
    }
}

// A curve model still improving at the step cap keeps what it reached: parameters that were
// accepted together with their chi-square.
TEST(FitModelRefusal, CurveModelsKeepWhatTheyReachedAtTheStepCap)
{
    std::vector<double> t, msd, r2, cdf;
    for (int i = 1; i <= 30; ++i) {
        t.push_back(0.1 * i);
        // Fixed "noise": no exact fit, so many steps.
        msd.push_back((0.16 / 3.0) * (1.0 - std::exp(-12.0 * 0.05 * t.back() / 0.16)) + 0.002 * std::sin(7.0 * i));
        r2.push_back(0.02 * i);
        cdf.push_back(1.0 - 0.1 * std::exp(-r2.back() / 0.16) - 0.9 * std::exp(-r2.back() / 0.016) +
                      0.003 * std::sin(5.0 * i));
    }
    struct Case {
        const char* what;
        int code;
        const std::vector<double>&x, &y;
        double p0, startA, limitB;
    } cases[] = {
        {"confined", tracking::kFitConfined, t, msd, 0.0, 0.01, 0.16},
        {"two populations", tracking::kFitTwoComponent, r2, cdf, 0.2, 0.0, 0.0},
    };
    tracking::FitContext& ctx = tracking::ThreadFitContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.x.size());
        tracking::FitParams free = {c.p0};
        double chi2Free = 0.0;
        tracking::FitSetSeedOverride(99);
        ASSERT_EQ(tracking::FitModel(c.code, n, free, c.y.data(), c.x.data(), nullptr, 0, &chi2Free, c.startA,
                                     c.limitB, 0, 0, nullptr),
                  1);
        ASSERT_GT(tracking::FitLastStepCount(), 12);
        ctx.stepCap = 4;
        tracking::FitParams p = {c.p0};
        double chi2 = 0.0;
        EXPECT_EQ(tracking::FitModel(c.code, n, p, c.y.data(), c.x.data(), nullptr, 0, &chi2, c.startA, c.limitB, 0,
                                     0, nullptr),
                  1);
        ctx.stepCap = tracking::kFitMaxSteps;
        tracking::FitSetSeedOverride(0);
        EXPECT_GT(chi2, chi2Free);
        EXPECT_LT(chi2, 1e32);
        // The chi-square is that of the parameters handed back.
        tracking::FitModelContext m;
        m.code = c.code;
        m.ma = c.code == tracking::kFitConfined ? 2 : 3;
        double a[tracking::kFitDim] = {0, p[0], p[1], p[2]};
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double r = c.y[i] - tracking::ModelValue(m, a, c.x[i]);
            sum += r * r;
        }
        EXPECT_NEAR(chi2, sum, 1e-12 * (1.0 + sum));
    }
}

TEST(FitModels, AngleIsReducedIntoOneTurn)
{
    tracking::FitModelContext m;
    m.code = tracking::kFitGauss2D;
    m.ma = 7;
    m.pointX = {0.0f, 1.0f};
    m.pointY = {0.0f, 2.0f};
    struct Case {
        double angle, reduced;
    } cases[] = {{7.0, -5.56637061435916}, {0.0, 0.0}, {-1.0, -1.0}, {tracking::kFitTwoPi, 0.0},
                 {-7.0, -7.0 + tracking::kFitTwoPi}, {3.0, 3.0 - tracking::kFitTwoPi}};
    for (const Case& c : cases) {
        double a[tracking::kFitDim] = {0, 1.0, 10.0, 0.3, 1.2, 1.5, 0.9, c.angle};
        double y, dyda[tracking::kFitDim];
        tracking::ModelWithDerivatives(m, 1.0, a, &y, dyda, 7);
        EXPECT_NEAR(a[7], c.reduced, 1e-12) << c.angle;
        EXPECT_GT(a[7], -tracking::kFitTwoPi);
        EXPECT_LE(a[7], 0.0);
    }
    // A circular Gaussian does not depend on its angle.
    double a[tracking::kFitDim] = {0, 1.0, 10.0, 0.3, 1.2, 1.5, 1.2, 0.4};
    double y, dyda[tracking::kFitDim];
    tracking::ModelWithDerivatives(m, 1.0, a, &y, dyda, 7);
    EXPECT_EQ(dyda[7], 0.0);
}

TEST(FitLinearSolve, InverseSolutionAndSingularMatrices)
{
    uint32_t state = 88172645u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state % 20001) / 1000.0 - 10.0;
    };
    for (int n : {1, 2, 3, 5, 7, 11}) {
        for (int rep = 0; rep < 20; ++rep) {
            tracking::FitMatrix a = {}, full = {}, solveOnly = {};
            double b[tracking::kFitDim] = {}, x1[tracking::kFitDim] = {}, x2[tracking::kFitDim] = {};
            for (int i = 1; i <= n; ++i) {
                for (int j = 1; j <= n; ++j)
                    a[i][j] = full[i][j] = solveOnly[i][j] = next();
                b[i] = x1[i] = x2[i] = next();
            }
            ASSERT_EQ(tracking::GaussJordan(full, n, x1), 1);
            ASSERT_EQ(tracking::GaussJordanSolve(solveOnly, n, x2), 1);
            for (int i = 1; i <= n; ++i) {
                EXPECT_EQ(x1[i], x2[i]) << n; // same elimination, same numbers
                double r = -b[i];
                for (int j = 1; j <= n; ++j) {
                    r += a[i][j] * x1[j];
                    double id = 0.0;
                    for (int k = 1; k <= n; ++k)
                        id += a[i][k] * full[k][j];
                    EXPECT_NEAR(id, i == j ? 1.0 : 0.0, 1e-9) << n;
                }
                EXPECT_NEAR(r, 0.0, 1e-9) << n;
            }
        }
    }
    // Seven unknowns (the Gaussian's own elimination): equal largest entries
    // (the last in row order is the pivot), a zero row and column (the
    // circular start), a tiny pivot, an entry that is no number. The solve
    // must end as the full elimination ends, result and right-hand side.
    for (int rep = 0; rep < 40; ++rep) {
        tracking::FitMatrix full = {}, solveOnly = {};
        double x1[tracking::kFitDim] = {}, x2[tracking::kFitDim] = {};
        for (int i = 1; i <= 7; ++i) {
            for (int j = 1; j <= 7; ++j)
                full[i][j] = rep % 2 ? std::round(next() / 4.0) : next();
            x1[i] = next();
        }
        if (rep % 4 == 1)
            for (int k = 1; k <= 7; ++k)
                full[7][k] = full[k][7] = 0.0;
        if (rep % 8 == 3)
            full[2][5] = std::nan("");
        if (rep % 8 == 5)
            full[4][4] = 1e-300;
        tracking::FitMatrix portable;
        double x3[tracking::kFitDim];
        std::memcpy(solveOnly, full, sizeof full);
        std::memcpy(portable, full, sizeof full);
        std::memcpy(x2, x1, sizeof x1);
        std::memcpy(x3, x1, sizeof x1);
        const int r1 = tracking::GaussJordan(full, 7, x1);
        EXPECT_EQ(tracking::GaussJordanSolve(solveOnly, 7, x2), r1) << rep;
        EXPECT_EQ(tracking::GaussJordanSolve7Portable(portable, x3), r1) << rep;
        for (int i = 1; i <= 7; ++i) {
            EXPECT_TRUE(x1[i] == x2[i] || (std::isnan(x1[i]) && std::isnan(x2[i])))
                << rep << " " << i << ": " << x1[i] << " vs " << x2[i];
            EXPECT_TRUE(x1[i] == x3[i] || (std::isnan(x1[i]) && std::isnan(x3[i])))
                << rep << " " << i << ": " << x1[i] << " vs " << x3[i];
        }
    }

    // A zero row and column stop the elimination at their pivot: the other
    // unknowns are solved, the last right-hand side entry stays.
    tracking::FitMatrix s = {};
    s[1][1] = 2.0;
    s[2][2] = 4.0;
    s[1][2] = s[2][1] = 1.0;
    double rhs[tracking::kFitDim] = {0, 3.0, 5.0, 7.0};
    tracking::FitMatrix s2;
    std::memcpy(s2, s, sizeof s);
    double rhs2[tracking::kFitDim] = {0, 3.0, 5.0, 7.0};
    EXPECT_EQ(tracking::GaussJordan(s, 3, rhs), 0);
    EXPECT_EQ(tracking::GaussJordanSolve(s2, 3, rhs2), 0);
    EXPECT_NEAR(2.0 * rhs[1] + rhs[2], 3.0, 1e-12);
    EXPECT_NEAR(rhs[1] + 4.0 * rhs[2], 5.0, 1e-12);
    EXPECT_EQ(rhs[3], 7.0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(rhs[i], rhs2[i]);
}

TEST(FitModels, ValuesAtKnownPoints)
{
    struct Case {
        const char* what;
        int code;
        std::vector<double> a; // a[1..]
        double t, want;
    } cases[] = {
        {"confined", tracking::kFitConfined, {3.0, 0.5}, 2.0, 3.0 * (1.0 - std::exp(-12.0 * 0.25 * 2.0 / 9.0))},
        {"confined with L = 0", tracking::kFitConfined, {0.0, 0.5}, 2.0, 0.0},
        {"free diffusion", tracking::kFitFreeDiffusion, {0.5}, 3.0, 3.0},
        {"directed", tracking::kFitDirected, {2.0, 0.5}, 3.0, 4 * 0.25 * 3 + 4.0 * 9},
        {"anomalous", tracking::kFitAnomalous, {0.5, 3.0}, 4.0, 9.0 * 2.0},
        {"one component", tracking::kFitOneComponent, {2.0}, 4.0, 1.0 - std::exp(-1.0)},
        {"two components", tracking::kFitTwoComponent, {1.0, 2.0, 0.5}, 4.0,
         1.0 - (0.25 * std::exp(-4.0) + 0.75 * std::exp(-1.0))},
        {"two components, one population", tracking::kFitTwoComponent, {2.0, 0.3, 1.0}, 4.0,
         1.0 - std::exp(-1.0)},
        {"three components", tracking::kFitThreeComponent, {1.0, 2.0, 4.0, 0.5, 0.5}, 4.0,
         1.0 - (0.25 * std::exp(-4.0) + 0.25 * std::exp(-1.0) + 0.5 * std::exp(-0.25))},
        {"code without a model", tracking::kFitLinear, {1.0, 1.0}, 4.0, 0.0},
    };
    for (const Case& c : cases) {
        tracking::FitModelContext m;
        m.code = c.code;
        double a[tracking::kFitDim] = {};
        for (size_t k = 0; k < c.a.size(); ++k)
            a[k + 1] = c.a[k];
        EXPECT_NEAR(tracking::ModelValue(m, a, c.t), c.want, 1e-12) << c.what;
    }

    // The Gaussian at its centre, one width x along its axis (cos, -sin), and
    // with a zero width.
    tracking::FitModelContext g;
    g.code = tracking::kFitGauss2D;
    const double th = 0.5;
    g.pointX = {0.0f, 3.0f, static_cast<float>(3.0 + 2.0 * std::cos(th)), 3.0f};
    g.pointY = {0.0f, 4.0f, static_cast<float>(4.0 - 2.0 * std::sin(th)), 5.0f};
    double a[tracking::kFitDim] = {0, 1.0, 10.0, 3.0, 2.0, 4.0, 1.0, th};
    EXPECT_DOUBLE_EQ(tracking::ModelValue(g, a, 1.0), 11.0);
    EXPECT_NEAR(tracking::ModelValue(g, a, 2.0), 1.0 + 10.0 * std::exp(-0.5), 1e-6); // float point table
    double z[tracking::kFitDim] = {0, 1.0, 10.0, 3.0, 0.0, 4.0, 1.0, 0.0};
    EXPECT_DOUBLE_EQ(tracking::ModelValue(g, z, 3.0), 1.0 + 10.0 * std::exp(-0.5));
    EXPECT_EQ(z[4], tracking::kFitMinWidth);
}

TEST(FitModels, TransformDistance)
{
    tracking::FitModelContext m;
    m.code = tracking::kFitTransform;
    m.width = 256;
    m.height = 512;
    // pair 1: reference (10, 20), moved (13, 16)
    m.pointX = {0, 10};
    m.pointY = {0, 20};
    m.movedX = {0, 13};
    m.movedY = {0, 16};
    struct Case {
        const char* what;
        std::vector<int> flags;
        std::vector<double> a;
        double want;
    } cases[] = {
        {"no term: moved point against reference", {}, {}, 5.0},
        {"shift only", {0, 1}, {-3.0, 4.0}, 0.0},
        {"shift x only", {0}, {-3.0}, 4.0},
        {"rotation by pi about the moved point", {2}, {M_PI, 13.0, 16.0}, 5.0},
        {"rotation by pi/2 about the origin", {2}, {M_PI / 2, 0.0, 0.0}, std::hypot(-16.0 - 10, 13.0 - 20)},
        {"stretch", {3, 4}, {2.0, 0.5}, std::hypot(26.0 - 10, 8.0 - 20)},
        {"shear x then y", {5, 6}, {0.5, 0.25}, std::hypot(21.0 - 10, 16.0 + 0.25 * 21.0 - 20)},
    };
    for (const Case& c : cases) {
        std::fill(std::begin(m.termFlags), std::end(m.termFlags), 0);
        for (int f : c.flags)
            m.termFlags[f] = 1;
        double a[tracking::kFitDim] = {};
        for (size_t k = 0; k < c.a.size(); ++k)
            a[k + 1] = c.a[k];
        EXPECT_NEAR(tracking::ModelValue(m, a, 1.0), c.want, 1e-9) << c.what;
    }
    // Distortion: a point at the normalised radius r moves to (1 - k r^2) r.
    m.movedX = {0, 192}; // nx = 0.5
    m.movedY = {0, 256}; // ny = 0
    m.pointX = {0, 0};
    m.pointY = {0, 256};
    std::fill(std::begin(m.termFlags), std::end(m.termFlags), 0);
    m.termFlags[7] = 1;
    double a[tracking::kFitDim] = {0, 0.2};
    EXPECT_NEAR(tracking::ModelValue(m, a, 1.0), (1.0 - 0.2 * 0.25) * 0.5 * 128 + 128, 1e-9);
}

TEST(FitModels, GeneratorSequence)
{
    // Independently computed: Park-Miller x' = 16807 x mod (2^31 - 1) with a
    // 32-entry shuffle table, scaled by 4.656613e-10 in single precision.
    struct Case {
        int32_t seed;
        float first[5];
    } cases[] = {
        {-1, {0.415999353f, 0.091964893f, 0.75641048f, 0.52970022f, 0.930436492f}},
        {0, {0.415999353f, 0.091964893f, 0.75641048f, 0.52970022f, 0.930436492f}},
        {-12345, {0.923120558f, 0.333146602f, 0.197888419f, 0.949421704f, 0.783800364f}},
    };
    for (const Case& c : cases) {
        tracking::FitRandomState st;
        st.idum = c.seed;
        for (float want : c.first)
            EXPECT_EQ(tracking::NextUniformFit(st), want) << c.seed;
        // A negative seed restarts the sequence.
        st.idum = c.seed;
        EXPECT_EQ(tracking::NextUniformFit(st), c.first[0]);
    }
    // Far along the sequence, and from a seed whose negation lies beyond the int range.
    for (int32_t seed : {-1, INT_MIN}) {
        tracking::FitRandomState far;
        far.idum = seed;
        float v = 0;
        for (int i = 0; i < 10000; ++i)
            v = tracking::NextUniformFit(far);
        EXPECT_EQ(v, 0.694331765f) << seed;
        EXPECT_EQ(far.idum, 1315012073) << seed;
    }
    tracking::FitRandomState st;
    st.idum = -1;
    for (int i = 0; i < 100000; ++i) {
        const float u = tracking::NextUniformFit(st);
        ASSERT_GT(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(FitModels, HalfLevelAmongTheFirstHundredPoints)
{
    std::vector<double> x(151), y(151);
    for (int k = 1; k <= 150; ++k) {
        x[k] = k * 0.1;
        y[k] = k == 120 ? 0.5 : (k == 40 || k == 60 ? 0.45 : 0.0);
    }
    double out = -1.0;
    tracking::FindHalfLevelAbscissa(&out, x.data(), y.data(), 150);
    EXPECT_DOUBLE_EQ(out, 4.0); // point 120 lies beyond the first 100; of 40 and 60 the first wins
    tracking::FindHalfLevelAbscissa(&out, x.data(), y.data(), 30);
    EXPECT_DOUBLE_EQ(out, 0.1); // every ordinate 0: the first
}

// Diffusion and distribution models on exact data.
TEST(FitCurveModels, ExactCurvesAreRecovered)
{
    std::vector<double> t, msd, conf, anom, dir, r2, cdf1, cdf2;
    for (int i = 1; i <= 30; ++i) {
        const double x = 0.1 * i;
        t.push_back(x);
        msd.push_back(4.0 * 0.3 * x);
        conf.push_back((4.0 / 3.0) * (1.0 - std::exp(-12.0 * 0.3 * x / 4.0)));
        anom.push_back(0.5 * std::pow(x, 0.7));
        dir.push_back(4.0 * 0.3 * x + 0.64 * x * x);
        r2.push_back(0.05 * i);
        cdf1.push_back(1.0 - std::exp(-r2.back() / 0.4));
        cdf2.push_back(1.0 - (0.3 * std::exp(-r2.back() / 0.1) + 0.7 * std::exp(-r2.back() / 0.9)));
    }
    msd[4] = tracking::kFitSkipPoint;
    struct Case {
        const char* what;
        int code;
        const std::vector<double>& x;
        const std::vector<double>& y;
        double p0, startA, limitB;
        std::vector<double> squares; // squared fitted parameters (exponent as is)
        std::vector<bool> squared;
    } cases[] = {
        {"4Dt", tracking::kFitFreeDiffusion, t, msd, 1.0, 0, 0, {0.3}, {true}},
        {"4Dt + v2t2", tracking::kFitDirected, t, dir, 0, 0, 0, {0.64, 0.3}, {true, true}},
        {"anomalous", tracking::kFitAnomalous, t, anom, 0, 0, 0, {0.7, 0.5}, {false, true}},
        {"confined", tracking::kFitConfined, t, conf, 0, 0.5, 4.0, {4.0, 0.3}, {true, true}},
        {"one component", tracking::kFitOneComponent, r2, cdf1, 0, 0, 0, {0.4}, {true}},
        {"two components (from the one-population fit)", tracking::kFitTwoComponent, r2, cdf2, 0.8, 0, 0,
         {0.9, 0.1, 0.7}, {true, true, true}},
    };
    tracking::FitSetSeedOverride(4242);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking::FitParams p = {c.p0};
        double chi2 = -1.0;
        ASSERT_EQ(tracking::FitModel(c.code, static_cast<int>(c.x.size()), p, c.y.data(), c.x.data(), nullptr,
                                     0, &chi2, c.startA, c.limitB, 0, 0, nullptr),
                  1);
        EXPECT_LT(chi2, 1e-10);
        for (size_t k = 0; k < c.squares.size(); ++k) {
            const double v = c.squared[k] ? p[k] * p[k] : p[k];
            EXPECT_NEAR(v, c.squares[k], 1e-5) << k;
        }
    }
    tracking::FitSetSeedOverride(0);
}

// Every start is in the model's own units: a quantity that the model reads as a parameter
// squared (a D, a size, a fraction) starts that parameter at its square root.
TEST(FitCurveModels, StartsAreTheRootsOfWhatTheModelSquares)
{
    std::vector<double> x, y;
    for (int i = 1; i <= 12; ++i) {
        x.push_back(0.1 * i);
        y.push_back(1.0 - std::exp(-x.back() / 0.3));
    }
    const double half = 0.2; // the abscissa whose ordinate is nearest to 0.5
    const double level = std::sqrt(3.0 * y.back()); // L whose plateau L^2 / 3 is the largest point
    struct Case {
        const char* what;
        int code;
        double p0, startA, limitB;
        std::vector<double> start; // a[1..ma]
    } cases[] = {
        // "Confined": L from the plateau of the points, D from startA, each perturbed by the
        // generator.
        {"confined, D 0.05", tracking::kFitConfined, 0, 0.05, 0.16, {level, std::sqrt(0.05)}},
        {"confined, D 2.5", tracking::kFitConfined, 0, 2.5, 1.0, {level, std::sqrt(2.5)}},
        {"confined, negative line D", tracking::kFitConfined, 0, -0.01, 0.16, {level, 0.0}},
        {"4Dt, D 0.05", tracking::kFitFreeDiffusion, 0.05, 0, 0, {std::sqrt(0.05)}},
        {"4Dt, D 4", tracking::kFitFreeDiffusion, 4.0, 0, 0, {2.0}},
        {"4Dt, negative line D", tracking::kFitFreeDiffusion, -0.3, 0, 0, {0.0}},
        // One population: the half-level abscissa, as before.
        {"one population", tracking::kFitOneComponent, 0.9, 0, 0, {half}},
        // Several, from the one-population q: sizes 2 q^2 and 0.2 q^2, fractions 0.5; or sizes
        // 5 q^2, q^2, 0.2 q^2 and fractions 0.5, 0.2 (0.3 left for the third).
        {"two populations", tracking::kFitTwoComponent, 0.6, 0, 0,
         {std::sqrt(2.0) * 0.6, std::sqrt(0.2) * 0.6, std::sqrt(0.5)}},
        {"three populations", tracking::kFitThreeComponent, 0.6, 0, 0,
         {std::sqrt(5.0) * 0.6, 0.6, std::sqrt(0.2) * 0.6, std::sqrt(0.5), std::sqrt(0.2)}},
        {"two populations without a one-population fit", tracking::kFitTwoComponent, 0.0, 0, 0,
         {std::sqrt(2.0 * half), std::sqrt(0.2 * half), std::sqrt(0.5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking::FitContext ctx;
        ctx.rng.idum = -777;
        tracking::FitRandomState st;
        st.idum = -777;
        const float u1 = tracking::NextUniformFit(st), u2 = tracking::NextUniformFit(st);
        tracking::FitParams p = {c.p0};
        double a[tracking::kFitDim] = {};
        ASSERT_TRUE(tracking::FitPrepare(ctx, c.code, static_cast<int>(x.size()), p, y.data(), x.data(), 0,
                                         c.startA, c.limitB, 0, 0, nullptr, a));
        ASSERT_EQ(ctx.model.ma, static_cast<int>(c.start.size()));
        std::vector<double> want = c.start;
        if (c.code == tracking::kFitConfined) {
            want[0] *= 1.0 + 0.2 * (u1 - 0.5);
            want[1] *= 1.0 + 0.2 * (u2 - 0.5);
        }
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(a[k + 1], want[k], 1e-12) << k;
    }
}

TEST(FitCurveModels, ThreeComponentFractionsStayAPartition)
{
    tracking::FitContext ctx;
    ctx.model.code = tracking::kFitThreeComponent;
    ctx.model.ma = 5;
    ctx.x = {0, 0.5, 1.0};
    ctx.y = {0, 0.3, 0.5};
    ctx.ndata = 2;
    double a[tracking::kFitDim] = {0, 1.0, 2.0, 3.0, 0.8, 0.8};
    tracking::FitMatrix alpha;
    double beta[tracking::kFitDim], chisq;
    tracking::ComputeCurvature(ctx, a, alpha, beta, &chisq);
    EXPECT_NEAR(a[5], 0.6, 1e-15);
    double b[tracking::kFitDim] = {0, 1.0, 2.0, 3.0, 0.6, 0.7};
    tracking::ComputeCurvature(ctx, b, alpha, beta, &chisq);
    EXPECT_EQ(b[5], 0.7); // squares add up to less than 1: unchanged
}

TEST(FitCurveModels, ConfinedStartAndBound)
{
    std::vector<double> t = {1, 2, 3, 4, 5}, y = {1, 1.5, 1.7, 1.8, 1.85};
    // The start is drawn from the generator seeded with minus the time. L starts where the
    // points level off (plateau L^2 / 3 at their largest, 1.85), held within the bound
    // 10 sqrt(B); without a point above 0 it starts at sqrt(B).
    tracking::FitRandomState st;
    st.idum = -777;
    const float u1 = tracking::NextUniformFit(st), u2 = tracking::NextUniformFit(st);
    const double spread1 = 1.0 + 0.2 * (u1 - 0.5), spread2 = 1.0 + 0.2 * (u2 - 0.5);
    const std::vector<double> zeros(5, 0.0);
    struct Case {
        const char* what;
        const std::vector<double>& values;
        double limitB, wantL;
    } cases[] = {
        {"plateau inside the bound", y, 2.25, std::sqrt(3.0 * 1.85) * spread1},
        {"plateau past the bound", y, 0.01, 1.0},
        {"no point above 0", zeros, 2.25, 1.5 * spread1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking::FitContext ctx;
        ctx.rng.idum = -777;
        double a[tracking::kFitDim] = {};
        tracking::FitParams none = {};
        ASSERT_TRUE(tracking::FitPrepare(ctx, tracking::kFitConfined, 5, none, c.values.data(), t.data(), 0, 0.4,
                                         c.limitB, 0, 0, nullptr, a));
        EXPECT_DOUBLE_EQ(a[1], c.wantL);
        EXPECT_EQ(a[2], std::sqrt(0.4) * spread2); // the model reads D as a2^2
    }

    // A start past the bound is brought to the bound before its chi-square is taken.
    tracking::FitContext ctx;
    ctx.rng.idum = -777;
    double a[tracking::kFitDim] = {};
    tracking::FitParams none = {};
    ASSERT_TRUE(
        tracking::FitPrepare(ctx, tracking::kFitConfined, 5, none, y.data(), t.data(), 0, 0.4, 2.25, 0, 0, nullptr, a));
    a[1] = -20.0;
    double chisq, alamda = -1.0;
    tracking::MarquardtStep(ctx, a, &chisq, &alamda);
    EXPECT_LE(std::fabs(a[1]), 15.0);
    EXPECT_LE(std::fabs(ctx.atry[1]), 15.0);

    // Two fits in the same second draw the same start: the same result.
    tracking::FitSetSeedOverride(777);
    tracking::FitParams p1 = {}, p2 = {};
    double c1, c2;
    ASSERT_EQ(tracking::FitModel(tracking::kFitConfined, 5, p1, y.data(), t.data(), nullptr, 0, &c1, 0.4, 2.25, 0, 0,
                                 nullptr),
              1);
    ASSERT_EQ(tracking::FitModel(tracking::kFitConfined, 5, p2, y.data(), t.data(), nullptr, 0, &c2, 0.4, 2.25, 0, 0,
                                 nullptr),
              1);
    EXPECT_EQ(p1[0], p2[0]);
    EXPECT_EQ(p1[1], p2[1]);
    tracking::FitSetSeedOverride(0);
}

namespace {

// Chi-square of the "Confined" model (L, s) over the points.
double ConfinedChi2(const std::vector<double>& t, const std::vector<double>& y, double L, double s)
{
    double sum = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double m = L == 0.0 ? 0.0 : (L * L / 3.0) * (1.0 - std::exp(-12.0 * s * s * t[i] / (L * L)));
        sum += (y[i] - m) * (y[i] - m);
    }
    return sum;
}

} // namespace

// The bound on L never moves the accepted parameters: after every step they come with their
// own chi-square. A fit whose best lies past the bound ends on the bound with the D that fits
// best there.
TEST(FitCurveModels, ConfinedBoundHoldsTheTrialOnly)
{
    struct Case {
        const char* what;
        std::vector<double> t, y;
        double limitB;
    } cases[] = {
        // A straight MSD (no wall felt): its least squares lie at L without end.
        {"straight, bound 1", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, {0.02, 0.04, 0.06, 0.08, 0.1, 0.12, 0.14, 0.16},
         0.01},
        {"straight, bound 0.4", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {0.021, 0.039, 0.061, 0.08, 0.098, 0.121}, 0.0016},
        // Walls at L 2 (D 0.25), the bound at 1.5.
        {"bending, bound 1.5", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, {0.0964, 0.1857, 0.2684, 0.3449, 0.4156, 0.4811, 0.5417},
         0.0225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double bound = 10.0 * std::sqrt(c.limitB);
        tracking::FitContext ctx;
        ctx.rng.idum = -5;
        double a[tracking::kFitDim] = {};
        tracking::FitParams none = {};
        const int n = static_cast<int>(c.t.size());
        ASSERT_TRUE(tracking::FitPrepare(ctx, tracking::kFitConfined, n, none, c.y.data(), c.t.data(), 0, 0.05,
                                         c.limitB, 0, 0, nullptr, a));
        double chisq = 0.0, alamda = -1.0;
        for (int step = 0; step < 200; ++step) {
            tracking::MarquardtStep(ctx, a, &chisq, &alamda);
            ASSERT_LE(std::fabs(a[1]), bound) << step;
            ASSERT_NEAR(chisq, ConfinedChi2(c.t, c.y, a[1], a[2]), 1e-12 * (1.0 + chisq)) << step;
        }
        EXPECT_NEAR(std::fabs(a[1]), bound, 1e-9 * bound);
        // The best D for L at the bound, by a search over s = sqrt(D) in 0.01 .. 2.
        double bestS = 0.0, best = 1e300;
        for (int k = 0; k <= 200000; ++k) {
            const double s = 0.01 + 2.0 * k / 200000.0;
            const double v = ConfinedChi2(c.t, c.y, bound, s);
            if (v < best) {
                best = v;
                bestS = s;
            }
        }
        EXPECT_NEAR(std::fabs(a[2]), bestS, 2e-5);
        EXPECT_LE(chisq, best * (1.0 + 1e-6) + 1e-15);
    }
}

// "4Dt + (v)2(t)2" and "Anomalous" end at the least-squares optimum of their points: where the
// optimum has no speed (there the model's slope in the speed vanishes), where an MSD stops
// rising after its first lag (the "Anomalous" optimum lies towards alpha 0, which the fit
// approaches with the prefactor at its best), and on three or four entries, which are fitted
// as the model. The points are MSD curves of single walks at 0.1 s lags (free, 10 lags; 5 and
// 4 frames).
TEST(FitCurveModels, DirectedAndAnomalousFitsEndAtTheOptimumOfTheirPoints)
{
    auto lags = [](size_t n) {
        std::vector<double> t;
        for (size_t i = 0; i < n; ++i)
            t.push_back(0.1 * i);
        return t;
    };
    const std::vector<double> free10 = {0, 0.0215294212, 0.0417698659, 0.0610148981, 0.0748583972,
                                        0.0879928619, 0.102872521, 0.12223012, 0.139976606, 0.161843926};
    const std::vector<double> freeBent = {0, 0.0210428517, 0.0424458496, 0.0591259077, 0.0734840631,
                                          0.0813200921, 0.0846313015, 0.082719706, 0.0862440392, 0.0912477449};
    const std::vector<double> five = {0, 0.0281246118, 0.0892762914, 0.113213859, 0.106670827};
    const std::vector<double> fiveFalling = {0, 0.0292903259, 0.0258232802, 0.018306382, 0.00118688599};
    const std::vector<double> fourRising = {0, 0.0253654048, 0.05201976, 0.154190361};
    const std::vector<double> four = {0, 0.0232679825, 0.0445278212, 0.05924768};
    struct Case {
        const char* what;
        int code;
        std::vector<double> y;
    } cases[] = {
        {"directed, free walk: best v 0", tracking::kFitDirected, free10},
        {"directed, walk slowing down: best v 0", tracking::kFitDirected, freeBent},
        {"directed, five entries falling at the end: best v 0", tracking::kFitDirected, five},
        {"directed, four entries: best D 0", tracking::kFitDirected, fourRising},
        {"directed, three entries", tracking::kFitDirected, {0, 0.03, 0.045}},
        {"directed, speed and D", tracking::kFitDirected, {0, 0.023, 0.052, 0.087, 0.128, 0.175}},
        {"anomalous, free walk", tracking::kFitAnomalous, free10},
        {"anomalous, five entries falling after the first", tracking::kFitAnomalous, fiveFalling},
        {"anomalous, four entries", tracking::kFitAnomalous, four},
        {"anomalous, four entries level after the first", tracking::kFitAnomalous,
         {0, 0.042116750031709671, 0.039185225963592529, 0.039660047739744186}},
        {"anomalous, five entries falling after the third", tracking::kFitAnomalous,
         {0, 0.01911301352083683, 0.021644102409482002, 0.022854574024677277, 0.013335906900465488}},
        {"anomalous, three entries", tracking::kFitAnomalous, {0, 0.02, 0.035}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.y.size());
        const std::vector<double> t = lags(c.y.size());
        tracking::FitParams p = {};
        double chi2 = -1.0;
        const int fitted =
            n >= 5 ? tracking::FitModel(c.code, n, p, c.y.data(), t.data(), nullptr, 0, &chi2, 0.0, 0.0, 0, 0, nullptr)
                   : tracking::FitMsdModelFewPoints(c.code, n, p, c.y.data(), t.data(), &chi2, 0.0, 0.0);
        ASSERT_EQ(fitted, 1);
        double best, own, x0, x1;
        if (c.code == tracking::kFitDirected) {
            best = msdopt::DirectedOptimum(t, c.y, 10.0, x0, x1);
            own = msdopt::DirectedChi2(t, c.y, p[0], p[1] * p[1]);
        } else {
            best = msdopt::AnomalousOptimum(t, c.y, 3.0, x0, x1);
            own = msdopt::AnomalousChi2(t, c.y, p[0], p[1] * p[1]);
        }
        EXPECT_NEAR(own, chi2, 1e-9 * chi2 + 1e-15); // the chi-square is that of the parameters
        EXPECT_LE(chi2, 1.001 * best + 1e-10) << "optimum " << x0 << ", " << x1 << "; fitted " << p[0] << ", "
                                              << p[1] * p[1];
    }

    // The few-point entry fits only the two-parameter MSD models, on three or four entries.
    const std::vector<double> y5 = {0, 0.02, 0.035, 0.04, 0.05};
    const std::vector<double> t5 = {0, 0.1, 0.2, 0.3, 0.4};
    struct Refusal {
        const char* what;
        int code, n;
    } refusals[] = {
        {"two entries", tracking::kFitAnomalous, 2},
        {"five entries", tracking::kFitAnomalous, 5},
        {"4Dt", tracking::kFitFreeDiffusion, 4},
        {"a population model", tracking::kFitOneComponent, 4},
        {"the 2-D Gaussian", tracking::kFitGauss2D, 4},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        tracking::FitParams p = {0.5};
        double chi2 = -1.0;
        EXPECT_EQ(tracking::FitMsdModelFewPoints(r.code, r.n, p, y5.data(), t5.data(), &chi2, 0.1, 1.0), 0);
        EXPECT_EQ(chi2, -1.0);
        EXPECT_EQ(p[0], 0.5);
    }
}

TEST(FitTransform, KnownTransformIsRecovered)
{
    // Moved points map onto their references by shift (3, -2) and a stretch.
    const int flags[tracking::kFitMaxParams] = {1, 1, 0, 1, 1};
    std::vector<double> xs, ys;
    for (int i = 0; i < 12; ++i) {
        const double mx = 20.0 + 17.0 * (i % 4), my = 40.0 + 31.0 * (i / 4);
        xs.push_back((mx + 3.0) * 1.01);
        ys.push_back((my - 2.0) * 0.98);
        xs.push_back(mx);
        ys.push_back(my);
    }
    std::fill(std::begin(tracking::TransformParams), std::end(tracking::TransformParams), -9.0);
    tracking::FitParams p = {};
    double chi2 = -1.0;
    ASSERT_EQ(tracking::FitModel(tracking::kFitTransform, static_cast<int>(xs.size()), p, ys.data(), xs.data(), nullptr,
                                 0, &chi2, 0, 0, 256, 512, flags),
              1);
    EXPECT_NEAR(p[0], 3.0, 1e-4);
    EXPECT_NEAR(p[1], -2.0, 1e-4);
    EXPECT_NEAR(p[2], 1.01, 1e-6);
    EXPECT_NEAR(p[3], 0.98, 1e-6);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(tracking::TransformParams[k], p[k]);
    EXPECT_EQ(tracking::TransformParams[4], -9.0);
}

TEST(FitTransform, NeedsOnePairMoreThanParameters)
{
    const int flags[tracking::kFitMaxParams] = {1, 1, 1}; // shift x, shift y, rotation: 5 parameters
    std::vector<double> xs, ys;
    for (int i = 0; i < 6; ++i) {
        xs.push_back(10.0 * i + 1);
        ys.push_back(7.0 * i + 2);
        xs.push_back(10.0 * i);
        ys.push_back(7.0 * i);
    }
    tracking::FitParams p = {};
    double chi2 = -1.0;
    EXPECT_EQ(tracking::FitModel(tracking::kFitTransform, 10, p, ys.data(), xs.data(), nullptr, 0, &chi2, 0, 0, 256,
                                 512, flags),
              0);
    EXPECT_EQ(chi2, -1.0);
    EXPECT_EQ(tracking::FitModel(tracking::kFitTransform, 12, p, ys.data(), xs.data(), nullptr, 0, &chi2, 0, 0, 256,
                                 512, flags),
              1);
}

// Fits on two threads at once give exactly the results of the same fits one
// after the other: each thread keeps its own working state.
TEST(FitModelThreads, ConcurrentFitsDoNotInterfere)
{
    std::vector<std::vector<double>> windows;
    for (int k = 0; k < 20; ++k)
        windows.push_back(GaussWindow(k % 2 ? 11 : 7, {1.0 + k, 50.0 + 3 * k, 3.0 + 0.05 * k, 1.2 + 0.02 * k,
                                                        3.1 - 0.04 * k, 1.4, 0.1 * k}));
    std::vector<double> t, y;
    for (int i = 1; i <= 40; ++i) {
        t.push_back(i);
        y.push_back(0.9 * std::pow(i, 0.8));
    }
    std::vector<std::vector<double>> serial(windows.size(), std::vector<double>(8));
    for (size_t k = 0; k < windows.size(); ++k) {
        double chi2;
        ASSERT_EQ(FitGauss(windows[k], serial[k].data(), &chi2), 1);
    }
    tracking::FitParams curveSerial = {};
    double cs;
    ASSERT_EQ(tracking::FitModel(tracking::kFitAnomalous, 40, curveSerial, y.data(), t.data(), nullptr, 0, &cs, 0, 0, 0,
                                 0, nullptr),
              1);

    std::vector<std::vector<double>> parallel(windows.size(), std::vector<double>(tracking::kFitMaxParams));
    std::thread worker([&] {
        for (int rep = 0; rep < 5; ++rep)
            for (size_t k = 0; k < windows.size(); ++k) {
                double chi2;
                FitGauss(windows[k], parallel[k].data(), &chi2);
            }
    });
    for (int rep = 0; rep < 50; ++rep) {
        tracking::FitParams p = {};
        double c;
        ASSERT_EQ(
            tracking::FitModel(tracking::kFitAnomalous, 40, p, y.data(), t.data(), nullptr, 0, &c, 0, 0, 0, 0, nullptr),
            1);
        ASSERT_EQ(p[0], curveSerial[0]);
        ASSERT_EQ(p[1], curveSerial[1]);
    }
    worker.join();
    for (size_t k = 0; k < windows.size(); ++k)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(parallel[k][j], serial[k][j]) << k << " " << j;
}

} // namespace
