// The 2-D Gaussian fit on synthetic windows with known spots: recovery of
// noiseless spots, start values, the first step and the stop rule, and the
// fast curvature passes against the general per-point path.
#include "tests/tracking/FitTestWindows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace fittest;

TEST(FitGaussian, NoiselessSpotsAreRecovered)
{
    struct Case {
        int side;
        Spot s;
        int outsideColumns; // leading columns marked outside the image
    } cases[] = {
        {7, {0.0, 100.0, 3.0, 1.3, 3.0, 1.3, 0.0}, 0},
        {7, {5.0, 50.0, 3.4, 1.0, 2.7, 1.6, 0.5}, 0},
        {7, {-2.0, 30.0, 2.6, 1.8, 3.3, 1.1, -1.2}, 0},
        {7, {10.0, 200.0, 3.2, 0.9, 3.1, 0.9, 0.0}, 0},
        {11, {1.0, 80.0, 5.3, 2.0, 4.6, 1.4, 2.0}, 0},
        {11, {0.0, 40.0, 6.1, 1.5, 5.2, 2.2, -2.5}, 0},
        {11, {3.0, 60.0, 6.5, 1.3, 5.0, 1.3, 0.0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " centre " << c.s.cx << ","
                                        << c.s.cy << " angle " << c.s.angle);
        std::vector<double> w = GaussWindow(c.side, c.s);
        for (int j = 0; j < c.side; ++j)
            for (int i = 0; i < c.outsideColumns; ++i)
                w[j * c.side + i] = tracking::kFitOutsideImage;
        tracking::FitParams p = {};
        double chi2 = -1.0;
        ASSERT_EQ(FitGauss(w, p, &chi2), 1);
        EXPECT_LT(chi2, 1e-10);
        EXPECT_NEAR(p[0], c.s.offset, 1e-6);
        EXPECT_NEAR(p[1], c.s.amplitude, 1e-6);
        EXPECT_NEAR(p[2], c.s.cx, 1e-6);
        EXPECT_NEAR(p[4], c.s.cy, 1e-6);
        // Widths and angle are unique only up to swapping the axes, so the
        // quadratic form is what must come back.
        const tracking::GaussQuad want = tracking::MakeGaussQuad(c.s.sx, c.s.sy, c.s.angle);
        const tracking::GaussQuad got = tracking::MakeGaussQuad(p[3], p[5], p[6]);
        EXPECT_NEAR(got.xx, want.xx, 1e-6);
        EXPECT_NEAR(got.xy, want.xy, 1e-6);
        EXPECT_NEAR(got.yy, want.yy, 1e-6);
        // The returned convention.
        EXPECT_GE(p[3], 0.0);
        EXPECT_GE(p[5], 0.0);
        EXPECT_EQ(p[6], p[7]);
        EXPECT_GT(p[6], -tracking::kFitTwoPi);
        EXPECT_LE(p[6], 0.0);
    }
}

// Start values read back from the preparation of a code-0 fit.
TEST(FitGaussian, StartValues)
{
    struct Case {
        const char* what;
        int side, window;
        std::vector<double> w;
        double background, amplitude, i0, j0, h;
    };
    // 5 x 5 windows; the background ring holds the 13 samples farther than
    // window / 2 = 2 from (2.5, 2.5): column 0, (1|4, 0|1|4), (2|3, 0).
    std::vector<double> peak(25, 1.0);
    peak[2 * 5 + 2] = 10.0; // (2, 2), box sum 10 + 4 x 3 + 4 x 1 = 26
    for (int k : {1 * 5 + 2, 3 * 5 + 2, 2 * 5 + 1, 2 * 5 + 3})
        peak[k] = 3.0;
    // Equal one-sample boxes at (1, 3) and (3, 1): columns are scanned outer.
    std::vector<double> tie(25, 0.0);
    tie[3 * 5 + 1] = 4.0;
    tie[1 * 5 + 3] = 4.0;
    // (0, 2) = 5 and (4, 1) = 3: the box of (0, 1) reaches (4, 1) through the
    // row before and (0, 2) below, the first sum of 8 in scan order.
    std::vector<double> wrap(25, 0.0);
    wrap[2 * 5 + 0] = 5.0;
    wrap[1 * 5 + 4] = 3.0;
    std::vector<double> gradient(25);
    for (int k = 0; k < 25; ++k)
        gradient[k] = k; // largest box at (3, 3): 162
    // A ring sample outside the image counts neither in the ring nor as a value.
    std::vector<double> outside = peak;
    outside[0] = 4.0; // box sum of (1, 1) 25, below the peak's
    outside[4 * 5 + 4] = tracking::kFitOutsideImage;
    const Case cases[] = {
        {"single peak", 5, 4, peak, 1.0, 26.0 - 1.0, 2, 2, 1},
        {"first of equal sums wins", 5, 1, tie, 8.0 / 25, 4.0 - 8.0 / 25, 1, 3, 0},
        {"box wraps into the neighbouring row", 5, 4, wrap, 8.0 / 13, 8.0 - 8.0 / 13, 0, 1, 1},
        {"window 1: one-sample box, every sample in the ring", 5, 1, peak, 42.0 / 25,
         10.0 - 42.0 / 25, 2, 2, 0},
        {"no ring sample: the smallest sample", 5, 12, gradient, 0.0, 162.0, 3, 3, 1},
        {"outside samples are left out", 5, 4, outside, 15.0 / 12, 26.0 - 15.0 / 12, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracking::FitContext ctx;
        double a[tracking::kFitDim] = {};
        ASSERT_TRUE(tracking::FitPrepare(ctx, tracking::kFitGauss2D, c.side * c.side, nullptr, c.w.data(), nullptr,
                                         c.window, 0, 0, 0, 0, nullptr, a));
        EXPECT_EQ(ctx.model.ma, 7);
        EXPECT_DOUBLE_EQ(a[1], c.background);
        EXPECT_DOUBLE_EQ(a[2], c.amplitude);
        EXPECT_EQ(a[3], c.i0);
        EXPECT_EQ(a[5], c.j0);
        EXPECT_EQ(a[4], c.h);
        EXPECT_EQ(a[6], c.h);
        EXPECT_EQ(a[7], 0.0);
    }
}

TEST(FitGaussian, PointsScanColumnsOuterRowsInner)
{
    std::vector<double> w(9);
    for (int k = 0; k < 9; ++k)
        w[k] = k; // sample (i, j) = j * 3 + i
    w[1] = tracking::kFitOutsideImage;
    tracking::FitContext ctx;
    double a[tracking::kFitDim] = {};
    ASSERT_TRUE(
        tracking::FitPrepare(ctx, tracking::kFitGauss2D, 9, nullptr, w.data(), nullptr, 4, 0, 0, 0, 0, nullptr, a));
    ASSERT_EQ(ctx.ndata, 8);
    const double wantY[] = {0, 0, 3, 6, 4, 7, 2, 5, 8}; // (1, 0) is outside
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(ctx.x[k], k);
        EXPECT_EQ(ctx.y[k], wantY[k]) << k;
        EXPECT_EQ(ctx.y[k], ctx.model.pointY[k] * 3 + ctx.model.pointX[k]) << k;
    }
}

// The first step from the circular start: the angle's curvature row is zero,
// the elimination stops at its pivot, and only the six other parameters move.
TEST(FitGaussian, FirstStepKeepsTheAngle)
{
    std::vector<double> w = GaussWindow(7, {2.0, 60.0, 3.3, 1.1, 2.8, 1.7, 0.6});
    tracking::FitContext ctx;
    double a[tracking::kFitDim] = {};
    ASSERT_TRUE(
        tracking::FitPrepare(ctx, tracking::kFitGauss2D, 49, nullptr, w.data(), nullptr, 4, 0, 0, 0, 0, nullptr, a));
    double start[tracking::kFitDim];
    std::memcpy(start, a, sizeof a);
    ASSERT_EQ(a[4], a[6]);
    tracking::FitMatrix alpha = {};
    double beta[tracking::kFitDim] = {}, chisq = 0.0;
    tracking::ComputeCurvature(ctx, start, alpha, beta, &chisq);
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(alpha[7][k], 0.0) << k;
        EXPECT_EQ(alpha[k][7], 0.0) << k;
    }
    EXPECT_EQ(beta[7], 0.0);
    double alamda = -1.0;
    tracking::MarquardtStep(ctx, a, &chisq, &alamda);
    EXPECT_EQ(ctx.atry[7], 0.0);
    for (int k = 1; k <= 6; ++k)
        EXPECT_NE(ctx.atry[k], start[k]) << k;
    EXPECT_TRUE(std::isfinite(chisq));
}

// The stop rule, stepped by hand: every rejected step counts (an accepted one
// neither counts nor resets the count), the fit ends at the tenth, or after
// the first step whose chi-square is below 1e-10.
TEST(FitGaussian, StopRule)
{
    std::vector<double> exact = GaussWindow(7, {1.0, 40.0, 3.2, 1.3, 2.9, 1.3, 0.0});
    std::vector<double> noisy = GaussWindow(7, {1.0, 40.0, 3.2, 1.2, 2.9, 1.5, 0.3});
    for (size_t k = 0; k < noisy.size(); ++k)
        noisy[k] += std::sin(7.0 * k); // fixed "noise"
    for (std::vector<double>* w : {&exact, &noisy}) {
        tracking::FitContext ctx;
        double a[tracking::kFitDim] = {};
        ASSERT_TRUE(tracking::FitPrepare(ctx, tracking::kFitGauss2D, 49, nullptr, w->data(), nullptr, 4, 0, 0, 0, 0,
                                         nullptr, a));
        double chisq = 0.0, alamda = -1.0;
        tracking::MarquardtStep(ctx, a, &chisq, &alamda);
        int steps = 1, rejected = 0;
        bool small = false;
        while (rejected < 10 && !small) {
            const double old = chisq;
            tracking::MarquardtStep(ctx, a, &chisq, &alamda);
            ++steps;
            if (chisq == old)
                ++rejected;
            small = chisq < 1e-10;
        }
        tracking::FitParams p = {};
        double chi2 = 0.0;
        ASSERT_EQ(FitGauss(*w, p, &chi2), 1);
        EXPECT_EQ(tracking::FitLastStepCount(), steps);
        EXPECT_EQ(chi2, chisq);
        EXPECT_EQ(p[2], a[3]);
        EXPECT_EQ(p[4], a[5]);
        EXPECT_EQ(small, w == &exact);
    }
}

// The Gaussian's own passes against the per-point path through
// ModelWithDerivatives: the chi-square to the rounding of the samples (the
// exponentials come from a vector series, within about a unit in the last
// place), and the curvature and gradient to 1e-9 of their scale (the moved
// exponentials come from a short series, the sums in another order). The starts cover an angle beyond one turn (the first point goes the
// per-point way), a zero width (moved exponents far from the kept ones), the
// circular start (the angle's row must be exactly zero), a circular spot at
// another angle (where the angle's differences are rounding noise in both
// paths: they must stay negligible), a narrow spot at angle 0 (the angle's
// step of 0.001 moves the corner exponents by more than the series covers),
// and point counts that fill the last vector of lanes or not.
TEST(FitGaussian, CurvatureMatchesThePerPointPath)
{
    std::vector<double> w = GaussWindow(11, {1.0, 40.0, 5.2, 1.4, 4.7, 2.1, 0.8});
    std::vector<double> clipped = w;
    clipped[3] = tracking::kFitOutsideImage; // 120 points: whole vectors
    const struct {
        const char* what;
        double a[8];
        int angleRow; // 0: compared, 1: exactly zero, 2: rounding noise
    } starts[] = {
        {"angle beyond one turn", {0, 1.5, 35.0, 5.0, 1.3, 5.0, 1.9, 7.0}, 0},
        {"zero offset and width", {0, 0.0, 35.0, 4.0, 0.0, 6.0, 1.3, 0.0}, 0},
        {"circular", {0, -0.3, 41.0, 5.5, 1.5, 4.2, 1.5, -2.0}, 2},
        {"circular start", {0, 1.0, 30.0, 5.0, 1.0, 5.0, 1.0, 0.0}, 1},
        {"narrow at angle 0", {0, 1.0, 35.0, 5.0, 0.5, 5.0, 3.0, 0.0}, 0},
        {"narrow rotated", {0, 2.0, 38.0, 4.6, 0.7, 5.3, 2.6, -1.1}, 0},
    };
    for (const std::vector<double>* win : {&w, &clipped})
        for (const auto& s : starts) {
            SCOPED_TRACE(testing::Message() << s.what << ", " << (win == &w ? 121 : 120) << " points");
            tracking::FitContext ctx;
            double a0[tracking::kFitDim] = {};
            ASSERT_TRUE(tracking::FitPrepare(ctx, tracking::kFitGauss2D, 121, nullptr, win->data(), nullptr, 4, 0, 0, 0,
                                             0, nullptr, a0));
            double a[tracking::kFitDim] = {}, b[tracking::kFitDim] = {};
            for (int k = 1; k <= 7; ++k)
                a[k] = b[k] = s.a[k];
            tracking::FitMatrix alpha = {};
            double beta[tracking::kFitDim] = {}, chisq = 0.0;
            tracking::ComputeCurvature(ctx, a, alpha, beta, &chisq);

            tracking::FitMatrix ref = {};
            double rbeta[tracking::kFitDim] = {}, rchisq = 0.0;
            for (int i = 1; i <= ctx.ndata; ++i) {
                double ymod, dyda[tracking::kFitDim];
                tracking::ModelWithDerivatives(ctx.model, ctx.x[i], b, &ymod, dyda, 7);
                const double dy = ctx.y[i] - ymod;
                for (int l = 1; l <= 7; ++l) {
                    for (int m = 1; m <= l; ++m)
                        ref[l][m] += dyda[l] * dyda[m];
                    rbeta[l] += dy * dyda[l];
                }
                rchisq += dy * dy;
            }
            // The exponentials agree to about a unit in the last place, so
            // each residual to a unit in the last place of its sample.
            double sumY2 = 0.0;
            for (int i = 1; i <= ctx.ndata; ++i)
                sumY2 += ctx.y[i] * ctx.y[i];
            EXPECT_LE(std::fabs(chisq - rchisq), 1e-13 * (rchisq + sumY2)) << chisq << " vs " << rchisq;
            EXPECT_EQ(a[7], b[7]);
            double maxDiag = 0.0;
            for (int l = 1; l <= 7; ++l)
                maxDiag = std::fmax(maxDiag, ref[l][l]);
            // |alpha[l][m]| <= sqrt(alpha[l][l] alpha[m][m]) and
            // |beta[l]| <= sqrt(alpha[l][l] chisq): the scale of each sum; a
            // row of noise is held to the scale of the largest row.
            auto diag = [&](int l) { return l == 7 && s.angleRow == 2 ? maxDiag : ref[l][l]; };
            for (int l = 1; l <= 7; ++l) {
                EXPECT_LE(std::fabs(beta[l] - rbeta[l]), 1e-9 * std::sqrt(diag(l) * rchisq)) << l;
                for (int m = 1; m <= l; ++m) {
                    EXPECT_LE(std::fabs(alpha[l][m] - ref[l][m]), 1e-9 * std::sqrt(diag(l) * diag(m)))
                        << l << "," << m;
                    EXPECT_EQ(alpha[m][l], alpha[l][m]) << l << "," << m;
                }
            }
            if (s.angleRow == 1) { // the angle moves nothing: its row is exactly zero
                for (int k = 1; k <= 7; ++k)
                    EXPECT_EQ(alpha[7][k], 0.0) << k;
                EXPECT_EQ(beta[7], 0.0);
            }

            // A trial at the same parameters: the same chi-square, and the
            // same curvature once it is below the last accepted one.
            for (int k = 1; k <= 7; ++k)
                b[k] = a[k];
            tracking::FitMatrix talpha = {};
            double tbeta[tracking::kFitDim] = {}, tchisq = 0.0;
            ctx.ochisq = chisq * 2.0 + 1.0;
            tracking::TrialCurvature(ctx, b, talpha, tbeta, &tchisq);
            EXPECT_EQ(tchisq, chisq);
            for (int l = 1; l <= 7; ++l) {
                EXPECT_LE(std::fabs(tbeta[l] - rbeta[l]), 1e-9 * std::sqrt(diag(l) * rchisq)) << l;
                for (int m = 1; m <= 7; ++m) {
                    const double r = l >= m ? ref[l][m] : ref[m][l]; // ref holds the lower triangle
                    EXPECT_LE(std::fabs(talpha[l][m] - r), 1e-9 * std::sqrt(diag(l) * diag(m)))
                        << l << "," << m;
                }
            }
        }
}

} // namespace
