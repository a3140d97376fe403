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
                w[j * c.side + i] = kFitOutsideImage;
        FitParams p = {};
        double chi2 = -1.0;
        ASSERT_EQ(FitGauss(w, p, &chi2), 1);
        EXPECT_LT(chi2, 1e-10);
        EXPECT_NEAR(p[0], c.s.offset, 1e-6);
        EXPECT_NEAR(p[1], c.s.amplitude, 1e-6);
        EXPECT_NEAR(p[2], c.s.cx, 1e-6);
        EXPECT_NEAR(p[4], c.s.cy, 1e-6);
        // Widths and angle are unique only up to swapping the axes, so the
        // quadratic form is what must come back.
        const GaussQuad want = MakeGaussQuad(c.s.sx, c.s.sy, c.s.angle);
        const GaussQuad got = MakeGaussQuad(p[3], p[5], p[6]);
        EXPECT_NEAR(got.xx, want.xx, 1e-6);
        EXPECT_NEAR(got.xy, want.xy, 1e-6);
        EXPECT_NEAR(got.yy, want.yy, 1e-6);
        // The returned convention.
        EXPECT_GE(p[3], 0.0);
        EXPECT_GE(p[5], 0.0);
        EXPECT_EQ(p[6], p[7]);
        EXPECT_GT(p[6], -kFitTwoPi);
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
    outside[4 * 5 + 4] = kFitOutsideImage;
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
        FitContext ctx;
        double a[kFitDim] = {};
        ASSERT_TRUE(FitPrepare(ctx, kFitGauss2D, c.side * c.side, nullptr, c.w.data(), nullptr,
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
    w[1] = kFitOutsideImage;
    FitContext ctx;
    double a[kFitDim] = {};
    ASSERT_TRUE(FitPrepare(ctx, kFitGauss2D, 9, nullptr, w.data(), nullptr, 4, 0, 0, 0, 0, nullptr, a));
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
    FitContext ctx;
    double a[kFitDim] = {};
    ASSERT_TRUE(FitPrepare(ctx, kFitGauss2D, 49, nullptr, w.data(), nullptr, 4, 0, 0, 0, 0, nullptr, a));
    double start[kFitDim];
    std::memcpy(start, a, sizeof a);
    ASSERT_EQ(a[4], a[6]);
    FitMatrix alpha = {};
    double beta[kFitDim] = {}, chisq = 0.0;
    ComputeCurvature(ctx, start, alpha, beta, &chisq);
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(alpha[7][k], 0.0) << k;
        EXPECT_EQ(alpha[k][7], 0.0) << k;
    }
    EXPECT_EQ(beta[7], 0.0);
    double alamda = -1.0;
    MarquardtStep(ctx, a, &chisq, &alamda);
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
        FitContext ctx;
        double a[kFitDim] = {};
        ASSERT_TRUE(FitPrepare(ctx, kFitGauss2D, 49, nullptr, w->data(), nullptr, 4, 0, 0, 0, 0, nullptr, a));
        double chisq = 0.0, alamda = -1.0;
        MarquardtStep(ctx, a, &chisq, &alamda);
        int steps = 1, rejected = 0;
        bool small = false;
        while (rejected < 10 && !small) {
            const double old = chisq;
            MarquardtStep(ctx, a, &chisq, &alamda);
            ++steps;
            if (chisq == old)
                ++rejected;
            small = chisq < 1e-10;
        }
        FitParams p = {};
        double chi2 = 0.0;
        ASSERT_EQ(FitGauss(*w, p, &chi2), 1);
        EXPECT_EQ(FitLastStepCount(), steps);
        EXPECT_EQ(chi2, chisq);
        EXPECT_EQ(p[2], a[3]);
        EXPECT_EQ(p[4], a[5]);
        EXPECT_EQ(small, w == &exact);
    }
}

// The Gaussian's curvature pass shares its trigonometry and exponentials
// between the derivatives; it must give exactly what the per-point general
// path gives.
TEST(FitGaussian, FastCurvatureMatchesThePerPointPath)
{
    std::vector<double> w = GaussWindow(11, {1.0, 40.0, 5.2, 1.4, 4.7, 2.1, 0.8});
    w[3] = kFitOutsideImage;
    const double starts[][8] = {
        {0, 1.5, 35.0, 5.0, 1.3, 5.0, 1.9, 7.0},   // angle beyond one turn
        {0, 0.0, 35.0, 4.0, 0.0, 6.0, 1.3, 0.0},   // zero offset and width
        {0, -0.3, 41.0, 5.5, 1.5, 4.2, 1.5, -2.0}, // circular
    };
    for (const auto& s : starts) {
        FitContext ctx;
        double a0[kFitDim] = {};
        ASSERT_TRUE(FitPrepare(ctx, kFitGauss2D, 121, nullptr, w.data(), nullptr, 4, 0, 0, 0, 0,
                               nullptr, a0));
        double a[kFitDim] = {}, b[kFitDim] = {};
        for (int k = 1; k <= 7; ++k)
            a[k] = b[k] = s[k];
        FitMatrix alpha = {};
        double beta[kFitDim] = {}, chisq = 0.0;
        ComputeCurvature(ctx, a, alpha, beta, &chisq);

        FitMatrix ref = {};
        double rbeta[kFitDim] = {}, rchisq = 0.0;
        for (int i = 1; i <= ctx.ndata; ++i) {
            double ymod, dyda[kFitDim];
            ModelWithDerivatives(ctx.model, ctx.x[i], b, &ymod, dyda, 7);
            const double dy = ctx.y[i] - ymod;
            for (int l = 1; l <= 7; ++l) {
                for (int m = 1; m <= l; ++m)
                    ref[l][m] += dyda[l] * dyda[m];
                rbeta[l] += dy * dyda[l];
            }
            rchisq += dy * dy;
        }
        EXPECT_EQ(chisq, rchisq);
        EXPECT_EQ(a[7], b[7]);
        for (int l = 1; l <= 7; ++l) {
            EXPECT_EQ(beta[l], rbeta[l]) << l;
            for (int m = 1; m <= l; ++m) {
                EXPECT_EQ(alpha[l][m], ref[l][m]) << l << "," << m;
                EXPECT_EQ(alpha[m][l], ref[l][m]) << l << "," << m;
            }
        }
    }
}

// Whole fits through the Gaussian's shared-term passes (derivatives only for
// accepted trials) end exactly where fits through the general per-point path
// end, on noisy spots with every kind of step.
TEST(FitGaussian, SharedTermPassesChangeNoResult)
{
    uint32_t state = 2463534242u; // xorshift: fixed noise
    auto noise = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state % 2001) / 1000.0 - 1.0;
    };
    for (int k = 0; k < 40; ++k) {
        const int side = k % 3 ? 7 : 11;
        const double c = (side - 1) / 2.0;
        std::vector<double> w = GaussWindow(
            side, {2.0, 30.0 + k, c + 0.4 * noise(), 1.1 + 0.3 * (k % 4), c + 0.4 * noise(),
                   1.3 + 0.1 * (k % 5), 0.4 * k});
        for (double& v : w)
            v += 3.0 * noise();
        if (k % 7 == 0)
            w[k % side] = kFitOutsideImage;
        FitParams fast = {}, general = {};
        double chiFast = 0, chiGeneral = 0;
        const int okFast = FitGauss(w, fast, &chiFast);
        const int stepsFast = FitLastStepCount();
        g_fitGeneralPathOnly = true;
        const int okGeneral = FitGauss(w, general, &chiGeneral);
        const int stepsGeneral = FitLastStepCount();
        g_fitGeneralPathOnly = false;
        ASSERT_EQ(okFast, okGeneral) << k;
        EXPECT_EQ(stepsFast, stepsGeneral) << k;
        EXPECT_EQ(chiFast, chiGeneral) << k;
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(fast[j], general[j]) << k << " " << j;
    }
}

} // namespace
