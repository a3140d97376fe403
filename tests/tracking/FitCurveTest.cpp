// Polynomial curve fit through the normal equations, and the quadrilateral
// surface area.
#include "tracking/Fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Runs the polynomial fit, its helper functions and the area function on small inputs whose
// answers can be worked out by hand. A fit that succeeds returns 1 and fills the parameters and
// chi-square; one that fails returns 0 and must leave the values set before the call. An ordinate
// equal to S drops its point from the fit. The one-population code fits a line to ln(1 - y) and
// reports -1 / slope as its first parameter.
const double S = tracking::kFitSkipPoint;

TEST(FitCurve, ExactLinesAndParabolas)
{
    // The linear coefficient is reported divided by 4, in the parabola too: 2x2 + 8x + 1 gives 2,
    // 2, 1. In the third case the points (0, 1), (1, 3), (2, 2) have slope 0.5 and intercept 1.5,
    // hence 0.125 and 1.5; the residuals -0.5, 1, -0.5 give chi-square 1.5.
    struct Case {
        const char* what;
        int code;
        std::vector<double> x, y;
        std::vector<double> params;
        double chi2;
    } cases[] = {
        {"line 4Dt + E", tracking::kFitLinear, {1, 2, 3, 4}, {5, 9, 13, 17}, {1.0, 1.0}, 0.0},
        {"line through a skipped point", tracking::kFitLinear, {1, 2, 3, 4, 5}, {5, S, 13, 17, 21}, {1.0, 1.0}, 0.0},
        {"line with an abscissa of 0", tracking::kFitLinear, {0, 1, 2}, {1, 3, 2}, {0.125, 1.5}, 1.5},
        {"parabola 2x2 + 8x + 1",
         tracking::kFitParabola,
         {0.5, 1, 2, 3, 4},
         {5.5, 11, 25, 43, 65},
         {2.0, 2.0, 1.0},
         0.0},
        {"one population: ln(1 - y) line, first entry left out",
         tracking::kFitOneComponent,
         {0.0, 0.1, 0.2, 0.4, 0.8},
         {0.99, 1 - std::exp(-0.2), 1 - std::exp(-0.4), 1 - std::exp(-0.8), 1 - std::exp(-1.6)},
         {0.5, 0.0},
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking::FitParams p = {};
        // A marker past the last fitted parameter, to show that the fit leaves the entry alone.
        p[5] = 42.0;
        double chi2 = -1.0;
        ASSERT_EQ(
            tracking::FitCurve(c.code, static_cast<int>(c.x.size()), p, c.y.data(), c.x.data(), nullptr, 0, &chi2), 1);
        const double tol = c.code == tracking::kFitOneComponent ? 1e-6 : 1e-9; // ordinates in single precision
        for (size_t k = 0; k < c.params.size(); ++k)
            EXPECT_NEAR(p[k], c.params[k], tol) << k;
        EXPECT_NEAR(chi2, c.chi2, 1e-9);
        EXPECT_EQ(p[5], 42.0);
    }
}

TEST(FitCurve, OrdinateOfOneOrMoreCountsAsTinyRemainder)
{
    const double x[] = {0.0, 1.0, 2.0};
    // The first entry is left out, and 1 - 1.5 has no logarithm, so 1e-32 stands in for it. The
    // line then runs from -1 to about -73.68, which makes p[0] about 1 / 72.68 = 0.0138; two
    // points leave no residual.
    const double y[] = {0.5, 1.0 - std::exp(-1.0), 1.5};
    tracking::FitParams p = {};
    double chi2 = -1.0;
    ASSERT_EQ(tracking::FitCurve(tracking::kFitOneComponent, 3, p, y, x, nullptr, 0, &chi2), 1);
    const double y1 = std::log(static_cast<float>(std::exp(-1.0)));
    const double y2 = std::log(1e-32f);
    EXPECT_NEAR(p[0], -1.0 / (y2 - y1), 1e-6);
    EXPECT_EQ(chi2, 0.0);
}

// No usable system: nothing is written and the fit fails.
TEST(FitCurve, SingularSystemsFail)
{
    // A line needs two different abscissae among the points kept and a parabola three. The flat
    // one-population line has enough points, but its slope of 0 leaves -1 / slope without a value.
    struct Case {
        const char* what;
        int code;
        std::vector<double> x, y;
    } cases[] = {
        {"no point", tracking::kFitLinear, {1, 2, 3}, {S, S, S}},
        {"one abscissa for a line", tracking::kFitLinear, {2, 2, 2}, {1, 3, 5}},
        {"one point for a line", tracking::kFitLinear, {1, 2}, {S, 4}},
        {"only zero abscissae", tracking::kFitLinear, {0, 0}, {1, 2}},
        {"two abscissae for a parabola", tracking::kFitParabola, {1, 3, 1, 3}, {1, 2, 3, 4}},
        {"one population with only the first entry", tracking::kFitOneComponent, {1, 2}, {0.5, S}},
        {"one population with a flat line", tracking::kFitOneComponent, {0, 1, 2, 3}, {0.3, 0.5, 0.5, 0.5}},
        {"negative abscissa", tracking::kFitLinear, {-1, 1, 2}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking::FitParams p = {7.0, 8.0, 9.0};
        // No sum of squares is negative, so -1 can remain only if nothing was written.
        double chi2 = -1.0;
        EXPECT_EQ(
            tracking::FitCurve(c.code, static_cast<int>(c.x.size()), p, c.y.data(), c.x.data(), nullptr, 0, &chi2), 0);
        EXPECT_EQ(p[0], 7.0);
        EXPECT_EQ(p[1], 8.0);
        EXPECT_EQ(p[2], 9.0);
        EXPECT_EQ(chi2, -1.0);
    }
}

TEST(FitCurve, Helpers)
{
    // Not interchangeable with std::pow, which gives 1 for a zero exponent and 4 for (-2) squared;
    // here these are 0 and NaN.
    EXPECT_EQ(tracking::IntPower(0.0, 0), 0.0);
    EXPECT_EQ(tracking::IntPower(0.0, 3), 0.0);
    EXPECT_NEAR(tracking::IntPower(2.0, 3), 8.0, 1e-12);
    EXPECT_NEAR(tracking::IntPower(0.5, 2), 0.25, 1e-15);
    EXPECT_TRUE(std::isnan(tracking::IntPower(-2.0, 2)));
    EXPECT_FLOAT_EQ(tracking::LogFloat(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(tracking::LogFloat(std::exp(2.0f)), 2.0f);

    // The same three points as the FitCurve case with an abscissa of 0, plus a skipped one, so
    // both routes must reach the same line.
    const double x[] = {0, 1, 2, 5}, y[] = {1, 3, 2, S};
    tracking::FitParams p = {};
    double chi2 = -1.0;
    tracking::FitLineClosedForm(tracking::kFitLinear, 4, p, y, x, nullptr, 0, &chi2);
    EXPECT_DOUBLE_EQ(p[0], 0.125);
    EXPECT_DOUBLE_EQ(p[1], 1.5);
    EXPECT_DOUBLE_EQ(chi2, 1.5);
    tracking::FitParams q = {3.0};
    tracking::FitLineClosedForm(tracking::kFitParabola, 4, q, y, x, nullptr, 0, &chi2);
    EXPECT_EQ(q[0], 3.0); // line only
}

TEST(TriangleAreas, Quadrilaterals)
{
    // p holds four corners as x, y, z triples in order around the outline. The rising square has
    // sides sqrt(2) and 1, hence its area.
    struct Case {
        const char* what;
        double p[12];
        double area;
    } cases[] = {
        {"unit square", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 1.0},
        {"square rising by 1 along x", {0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0}, std::sqrt(2.0)},
        {"corners on one line", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}, 0.0},
        {"2 x 3 rectangle", {0, 0, 5, 2, 0, 5, 2, 3, 5, 0, 3, 5}, 6.0},
        {"triangle with a repeated corner", {0, 0, 0, 4, 0, 0, 4, 3, 0, 4, 3, 0}, 6.0},
        // Collinear corners whose Heron radicand rounds below 0.
        {"rounding below zero",
         {0, 0, 0,
          0.59265268095757251 * 0.59306551681327324, 0.59265268095757251 * 0.67165409178033186,
          0.59265268095757251 * 0.41178787917780912,
          0.8688889318321904 * 0.59306551681327324, 0.8688889318321904 * 0.67165409178033186,
          0.8688889318321904 * 0.41178787917780912,
          0, 0, 0},
         0.0},
    };
    for (const Case& c : cases) {
        const double* p = c.p;
        const double a = tracking::TriangleAreas(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                                                 p[10], p[11]);
        // The square root of a negative radicand would be NaN, which the last case provokes.
        ASSERT_FALSE(std::isnan(a)) << c.what;
        EXPECT_NEAR(a, c.area, 1e-12) << c.what;
    }
}

} // namespace
