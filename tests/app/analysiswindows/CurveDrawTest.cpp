// Drawing of plot records into an image: grid, labels and tick places, data lines and their
// colours, ranges by analysis type, the histogram and the motion captions.
#include "CurveDrawFixtures.h"

#include "analysis/CurveData.h"
#include "app/analysiswindows/CurveDraw.h"
#include "analysis/LocalDiffusion.h"
#include "analysis/Simulator.h"

#include <QImage>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// 456 x 480 client: margins 75, plot area 300 x 300 from (75, 75) to (375, 375).
constexpr int kW = 456, kH = 480;

using Pt = CurvePt;

void Fill(analysis::CurveData& c, int type, const std::vector<Pt>& points) { FillCurve(c, type, points); }

QImage Render(analysis::CurveData& c, int w = kW, int h = kH)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black); // the drawing must paint its own white background
    pl::Dc dc(&image);
    CurveDrawOptions o;
    o.clientWidth = w;
    o.clientHeight = h;
    DrawCurve(c, dc, o);
    return image;
}

QRgb At(const QImage& im, int x, int y) { return im.pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kWhite = 0xFFFFFF, kBlueRgb = 0x0000FF, kRedRgb = 0xFF0000, kGreenRgb = 0x00FF00,
               kGrid = 0x4B4B4B;

int Count(const QImage& im, int x0, int y0, int x1, int y1, QRgb colour)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += At(im, x, y) == colour;
    return n;
}

// Pixels that are not white inside a rectangle (text drawn there).
int Ink(const QImage& im, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += At(im, x, y) != kWhite;
    return n;
}

// Pixels whose blue clearly dominates (blue text or lines).
int Bluish(const QImage& im, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QRgb p = im.pixel(x, y);
            n += qBlue(p) > qRed(p) + 60 && qBlue(p) > qGreen(p) + 60;
        }
    return n;
}

TEST(CurveDrawTest, GridIsTenByTenDottedAndOnlyTheFrameForHistograms)
{
    analysis::CurveData c(0);
    c.m_nPoints = 0;
    QImage im = Render(c);
    EXPECT_EQ(At(im, 1, 1), kWhite);
    EXPECT_EQ(At(im, kW - 1, kH - 1), kWhite);
    for (int i = 0; i <= 10; ++i) {
        const int x = 75 + i * 30, y = 75 + i * 30;
        // Dotted: every other pixel, from the line's start (the bottom for vertical lines).
        EXPECT_EQ(At(im, x, 375), kGrid) << "vertical line " << i;
        EXPECT_EQ(At(im, x, 373), kGrid) << "vertical line " << i;
        EXPECT_EQ(At(im, x, 374), kWhite) << "vertical line " << i;
        EXPECT_EQ(Count(im, x, 76, x + 1, 375, kGrid), 149) << "vertical line " << i;
        EXPECT_EQ(At(im, 75, y), kGrid) << "horizontal line " << i;
        EXPECT_EQ(At(im, 76, y), kWhite) << "horizontal line " << i;
        EXPECT_EQ(Count(im, 76, y, 375, y + 1, kGrid), 149) << "horizontal line " << i;
    }
    EXPECT_EQ(Count(im, 91, 80, 104, 104, kGrid), 0) << "nothing between the grid lines";
    EXPECT_EQ(Count(im, 0, 0, kW, 74, kGrid), 0) << "nothing above the plot area";
    EXPECT_EQ(Count(im, 377, 0, kW, kH, kGrid), 0) << "nothing right of it";

    c.m_bHistogram = 1;
    im = Render(c);
    EXPECT_GT(Count(im, 75, 80, 76, 370, kGrid), 100);
    EXPECT_GT(Count(im, 375, 80, 376, 370, kGrid), 100);
    EXPECT_GT(Count(im, 80, 75, 370, 76, kGrid), 100);
    EXPECT_GT(Count(im, 80, 375, 370, 376, kGrid), 100);
    EXPECT_EQ(Count(im, 76, 76, 375, 375, kGrid), 0) << "histograms show only the frame";
}

TEST(CurveDrawTest, EmptyCurveShowsLabelsButNoTickValues)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveMsd, {{0.1f, 1.f, 0.f, true}});
    const QImage im = Render(c);
    // x label in (MX + 0.3 W, MY + 1.05 H) .. (MX + 0.7 W, MY + 1.15 H) = (165, 390) .. (285, 420)
    EXPECT_GT(Ink(im, 165, 390, 285, 420), 0);
    // y label, blue, in (0, MY + 0.45 H) .. (MX, MY + 0.55 H) = (0, 210) .. (75, 240)
    EXPECT_GT(Bluish(im, 0, 200, 75, 260), 0);
    // no top tick value (0, 60) .. (75, 90), no x values under the plot
    EXPECT_EQ(Ink(im, 0, 55, 74, 74), 0);
    EXPECT_EQ(Ink(im, 0, 377, 150, 388), 0);
}

TEST(CurveDrawTest, IntensityLineJoinsMappedPointsInBlueWithTickValues)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveIntensity, {{0.f, 10.f, 0.f, true}, {1.f, 20.f, 0.f, true}, {2.f, 30.f, 0.f, true}});
    const QImage im = Render(c);
    EXPECT_FLOAT_EQ(c.m_fXMin, 0.f);
    EXPECT_FLOAT_EQ(c.m_fXMax, 2.f);
    EXPECT_FLOAT_EQ(c.m_fYMin, 10.f);
    EXPECT_FLOAT_EQ(c.m_fYMax, 30.f);
    // (0, 10) -> (75, 375), (1, 20) -> (225, 225), (2, 30) -> (375, 75): the diagonal.
    EXPECT_EQ(At(im, 225, 225), kBlueRgb);
    EXPECT_EQ(At(im, 150, 300), kBlueRgb);
    EXPECT_EQ(At(im, 300, 150), kBlueRgb);
    EXPECT_NE(At(im, 225, 200), kBlueRgb);
    // Tick values: top (0, 60)..(75, 90), bottom (0, 345)..(75, 405), x (0, 375)..(150, 405).
    EXPECT_GT(Ink(im, 0, 60, 74, 90), 0);
    EXPECT_GT(Ink(im, 0, 378, 150, 405), 0);
    EXPECT_GT(Ink(im, 306, 378, 456, 405), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.m_pDrawn[i], 1);
}

TEST(CurveDrawTest, PointsFarOutsideADeepZoomStayOnTheirLine)
{
    // Zoomed a few times over: the window spans a millionth of the data, so the far point
    // maps billions of pixels away. The line through the window keeps its direction, and the
    // marks drawn round far points (squares, circles) stay in range.
    for (int type : {analysis::kCurveIntensity, analysis::kCurveLifetime, analysis::kCurveLagFirst}) {
        analysis::CurveData c(0);
        Fill(c, type, {{0.f, 0.f, 0.f, true}, {1e6f, 1e6f, 0.f, true}});
        c.m_fZoomXMin = c.m_fZoomYMin = 0.f;
        c.m_fZoomXMax = c.m_fZoomYMax = 1.f;
        const QImage im = Render(c);
        EXPECT_FLOAT_EQ(c.m_fXMax, 1.f) << type;
        if (type == analysis::kCurveIntensity) {
            // The diagonal from (75, 375) towards the far corner, clipped to the plot area.
            EXPECT_EQ(At(im, 225, 225), kBlueRgb);
            EXPECT_EQ(At(im, 300, 150), kBlueRgb);
        }
    }
}

TEST(CurveDrawTest, SeparatorsAndInvalidPointsBreakTheLine)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveIntensity,
         {{0.f, 0.f, 0.f, true}, {1.f, 0.f, 0.f, true}, {-1.f, -1.f, -1.f, false},
          {2.f, 10.f, 0.f, true}, {3.f, 10.f, 0.f, true}});
    const QImage im = Render(c);
    // x 0..3 -> 75..375 (100 px per unit); y 0..10 -> 375..75.
    EXPECT_EQ(At(im, 125, 375), kBlueRgb) << "first run at y = 0, the bottom of the plot";
    EXPECT_EQ(At(im, 325, 75), kBlueRgb) << "second run at y = 10";
    EXPECT_EQ(Count(im, 176, 80, 274, 370, kBlueRgb), 0) << "nothing joins the two runs";
    EXPECT_EQ(c.m_pDrawn[2], 0);
}

TEST(CurveDrawTest, VelocityZeroesAreNotJoined)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveVelocity, {{0.f, 5.f, 0.f, true}, {1.f, 0.f, 0.f, true}, {2.f, 5.f, 0.f, true}});
    c.m_bMinToZero = 1;
    const QImage im = Render(c);
    // The line goes on from (0, 5) to (2, 5) along the top, not down to the zero.
    EXPECT_EQ(At(im, 225, 75), kBlueRgb);
    EXPECT_EQ(Count(im, 100, 150, 350, 370, kBlueRgb), 0);
}

TEST(CurveDrawTest, SecondSeriesIsRedOnItsOwnScale)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveSumVelocity,
         {{0.f, 1.f, 1000.f, true}, {1.f, 1.f, 2000.f, true}, {2.f, 1.f, 3000.f, true}});
    c.m_fZoomYMin = 5.f; // two-series plots ignore a y zoom
    const QImage im = Render(c);
    EXPECT_FLOAT_EQ(c.m_fYMin, 0.f) << "equal values: the lower bound becomes 0";
    EXPECT_FLOAT_EQ(c.m_fYMax, 1.f);
    // z 1000..3000 maps the whole height: (1, 2000) at (225, 225).
    EXPECT_EQ(At(im, 225, 225), kRedRgb);
    EXPECT_EQ(At(im, 225, 75), kBlueRgb) << "y = 1 at the top";
}

TEST(CurveDrawTest, TrajectoryMarkedSegmentsAreRedAndYGrowsDownward)
{
    analysis::CurveData c(0);
    c.m_bSeparate = 1;
    Fill(c, analysis::kCurveTrajectory, {{0.f, 0.f, 0.f, true}, {1.f, 1.f, 0.f, true}, {2.f, 2.f, 0.f, true}});
    c.m_pMarked[2] = 1;
    const QImage im = Render(c);
    // Square range with 5 % margins: -0.1 .. 2.1 on both axes.
    EXPECT_NEAR(c.m_fXMin, -0.1f, 1e-5);
    EXPECT_NEAR(c.m_fXMax, 2.1f, 1e-5);
    EXPECT_NEAR(c.m_fYMin, -0.1f, 1e-5);
    EXPECT_NEAR(c.m_fYMax, 2.1f, 1e-5);
    // (0.5, 0.5) lies on the first (blue) segment, y downward; (1.5, 1.5) on the marked one.
    const int a = 75 + int(0.6 / 2.2 * 300), b = 75 + int(1.6 / 2.2 * 300);
    EXPECT_EQ(Count(im, a - 1, a - 1, a + 2, a + 2, kBlueRgb) > 0, true);
    EXPECT_EQ(Count(im, b - 1, b - 1, b + 2, b + 2, kRedRgb) > 0, true);
    EXPECT_EQ(Count(im, a - 1, 375 - (a - 75) - 1, a + 2, 375 - (a - 75) + 2, kBlueRgb), 0);
}

TEST(CurveDrawTest, TrajectoriesShareTheBoundsUnlessSeparate)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveTrajectory, {{0.f, 0.f, 0.f, true}, {1.f, 1.f, 0.f, true}});
    bool asked = false;
    QImage image(kW, kH, QImage::Format_RGB32);
    pl::Dc dc(&image);
    CurveDrawOptions o;
    o.clientWidth = kW;
    o.clientHeight = kH;
    o.computeTrajectoryBounds = [&] {
        asked = true;
        analysis::TrajectoryBounds[0] = -5;
        analysis::TrajectoryBounds[1] = -4;
        analysis::TrajectoryBounds[2] = 5;
        analysis::TrajectoryBounds[3] = 6;
    };
    DrawCurve(c, dc, o);
    EXPECT_TRUE(asked);
    EXPECT_FLOAT_EQ(c.m_fXMin, -5.f);
    EXPECT_FLOAT_EQ(c.m_fXMax, 5.f);
    EXPECT_FLOAT_EQ(c.m_fYMin, -4.f);
    EXPECT_FLOAT_EQ(c.m_fYMax, 6.f);

    c.m_bSeparate = 1;
    asked = false;
    DrawCurve(c, dc, o);
    EXPECT_FALSE(asked);
    EXPECT_NEAR(c.m_fXMin, -0.05f, 1e-6);
    EXPECT_NEAR(c.m_fXMax, 1.05f, 1e-6);
}

struct RangeCase
{
    const char* name;
    int type;
    std::vector<Pt> points;
    float zoomXMin, zoomXMax;
    bool minToZero;
    float xMin, xMax, yMin, yMax;
};

TEST(CurveDrawTest, RangesByType)
{
    const float none = 1e32f;
    const RangeCase cases[] = {
        {"lifetime of one particle widened by 1", analysis::kCurveLifetime, {{3.f, 5.f, 0, true}}, -none, none, false, 2.f, 4.f, 0.f, 5.f},
        {"lifetime widening stops at 0", analysis::kCurveLifetime, {{0.5f, 2.f, 0, true}}, -none, none, false, 0.f, 1.5f, 0.f, 2.f},
        {"zoom narrows", analysis::kCurveIntensity, {{0.f, 1.f, 0, true}, {10.f, 3.f, 0, true}}, 2.f, 8.f, false, 2.f, 8.f, 1.f, 3.f},
        {"zoom never widens", analysis::kCurveIntensity, {{0.f, 1.f, 0, true}, {10.f, 3.f, 0, true}}, -20.f, 20.f, false, 0.f, 10.f, 1.f, 3.f},
        {"min to zero", analysis::kCurveIntensity, {{0.f, 4.f, 0, true}, {1.f, 6.f, 0, true}}, -none, none, true, 0.f, 1.f, 0.f, 6.f},
        {"motion type is 0..1", analysis::kCurveMotionType, {{0.f, 0.2f, 0, true}, {1.f, 0.4f, 0, true}}, -none, none, false, 0.f, 1.f, 0.f, 1.f},
        {"lag fractions 0..1", 203, {{0.f, 0.2f, 0, true}, {1.f, 0.4f, 0, true}}, -none, none, false, 0.f, 1.f, 0.f, 1.f},
        {"lag sizes from 0", 200, {{0.f, 2.f, 0, true}, {1.f, 4.f, 0, true}}, -none, none, false, 0.f, 1.f, 0.f, 4.f},
        {"equal values start at 0", analysis::kCurveVelocity, {{0.f, 7.f, 0, true}, {1.f, 7.f, 0, true}}, -none, none, false, 0.f, 1.f, 0.f, 7.f},
        {"equal zeros get a unit range", analysis::kCurveVelocity, {{0.f, 0.f, 0, true}, {1.f, 0.f, 0, true}}, -none, none, false, 0.f, 1.f, 0.f, 1.f},
        {"separators and invalid points left out", analysis::kCurveMsd, {{-1.f, -1.f, 0, false}, {1.f, 2.f, 0, true}, {9.f, 99.f, 0, false}, {2.f, 3.f, 0, true}}, -none, none, false, 1.f, 2.f, 2.f, 3.f},
        {"no valid point: unit ranges", analysis::kCurveMsd, {{1.f, 2.f, 0, false}, {2.f, 3.f, 0, false}}, -none, none, false, 0.f, 1.f, 0.f, 1.f},
    };
    for (const RangeCase& rc : cases) {
        analysis::CurveData c(0);
        Fill(c, rc.type, rc.points);
        c.m_fZoomXMin = rc.zoomXMin;
        c.m_fZoomXMax = rc.zoomXMax;
        c.m_bMinToZero = rc.minToZero;
        Render(c);
        EXPECT_FLOAT_EQ(c.m_fXMin, rc.xMin) << rc.name;
        EXPECT_FLOAT_EQ(c.m_fXMax, rc.xMax) << rc.name;
        EXPECT_FLOAT_EQ(c.m_fYMin, rc.yMin) << rc.name;
        EXPECT_FLOAT_EQ(c.m_fYMax, rc.yMax) << rc.name;
    }
}

TEST(CurveDrawTest, FittedMsdGetsRedCurveAndGreyShading)
{
    analysis::CurveData c(0);
    c.m_nAnalysisType = analysis::kCurveMsd;
    c.m_bFit = 1;
    c.m_fFitFraction = 1.0f;
    c.m_nPoints = 11;
    for (int i = 0; i < 11; ++i) {
        c.m_pX[i] = float(i);
        c.m_pY[i] = float(i);
        c.m_pZ[i] = float(i) * 0.5f; // the fitted values below the data
        c.m_pValid[i] = 1;
    }
    const QImage im = Render(c);
    // x, y 0..10 over 300 px (30 px per unit): at x = 4.5 (column 210) the data passes
    // y = 240 and the fit (half the data) y = 307.
    EXPECT_GT(Count(im, 210, 306, 211, 310, kRedRgb), 0);
    EXPECT_EQ(At(im, 210, 350), 0xF0F0F0u) << "shaded under the data";
    EXPECT_EQ(At(im, 210, 150), kWhite) << "nothing above the data";

    c.m_bAllPeaks = 1;
    c.m_bSeparate = 1;
    const QImage separate = Render(c);
    EXPECT_EQ(Count(separate, 210, 306, 211, 310, kRedRgb), 0) << "no fitted curve for separate MSD curves";
    EXPECT_EQ(At(separate, 210, 350), kWhite);
}

// The fitted curve and the shading cover the points the fit took: the fit fraction of the
// points, and at least the first four under "D 2-4" and "D1-4", which fit those whatever the
// fraction. With "View fitted points only" the plot holds just these points, and the fitted
// curve still runs over all of them, inside the y range. Points (i, i), fitted line s x (4Dt + E
// with D s / 4, E 0), fit fraction 0.1; fittedOnly: the fit gave fitted values to the
// fraction's points only.
TEST(CurveDrawTest, FittedCurveAndShadingCoverTheFittedPoints)
{
    struct Case
    {
        const char* name;
        int n;
        bool d14, d24, fittedOnly;
        int fitted; // points under the fitted curve and the shading
        float slope = 0.5f;
    };
    const Case cases[] = {
        {"fraction of 101 points", 101, false, false, false, 10},
        {"fraction of 11 points: one, no fit drawn", 11, false, false, false, 1},
        {"D1-4 on 11 points", 11, true, false, false, 4},
        {"D 2-4 on 11 points", 11, false, true, false, 4},
        {"D1-4 on 5 points", 5, true, false, false, 4},
        {"D1-4 on 101 points: the fraction's ten", 101, true, false, false, 10},
        {"fitted points only, 101 points", 101, false, false, true, 10},
        {"fitted points only, D1-4 on 11 points", 11, true, false, true, 4},
        {"fitted points only, D 2-4 on 31 points", 31, false, true, true, 4},
        {"fitted points only, D1-4 on 11 points, the fit above the points", 11, true, false, true, 4, 2.f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        analysis::CurveData c(0);
        c.m_nAnalysisType = analysis::kCurveMsd;
        c.m_bFit = 1;
        c.m_bD14 = k.d14;
        c.m_bD24 = k.d24;
        c.m_bFittedOnly = k.fittedOnly;
        c.m_nFitModel = 1;
        c.m_dParam[0] = k.slope / 4;
        c.m_fFitFraction = 0.1f;
        c.m_nPoints = k.n;
        const int evaluated = k.fittedOnly ? k.n / 10 : k.n;
        for (int i = 0; i < k.n; ++i) {
            c.m_pX[i] = float(i);
            c.m_pY[i] = float(i);
            c.m_pZ[i] = i < evaluated ? k.slope * float(i) : 0.f;
            c.m_pValid[i] = 1;
        }
        const QImage im = Render(c);
        auto px = [&](double x) { return 75 + int((x - c.m_fXMin) * 300 / (c.m_fXMax - c.m_fXMin)); };
        auto py = [&](double y) { return 375 - int((y - c.m_fYMin) * 300 / (c.m_fYMax - c.m_fYMin)); };
        const int last = px(k.fitted - 1);
        int redRight = -1;
        for (int x = 75; x <= 375; ++x)
            if (Count(im, x, 75, x + 1, 376, kRedRgb) > 0)
                redRight = x;
        if (k.fitted < 2) {
            EXPECT_EQ(redRight, -1) << "a single point makes no line";
            EXPECT_EQ(Count(im, 75, 75, 376, 376, 0xF0F0F0), 0);
            continue;
        }
        EXPECT_GE(redRight, last - 1);
        EXPECT_LE(redRight, last);
        // The line follows the model up to the last fitted point.
        const int lastY = py(k.slope * (k.fitted - 1));
        EXPECT_GE(lastY, 75);
        EXPECT_GT(Count(im, last - 3, lastY - 3, last + 1, lastY + 4, kRedRgb), 0);
        EXPECT_EQ(At(im, last - 2, 372), 0xF0F0F0u) << "shaded under the last fitted points";
        if (last + 2 < 375) {
            EXPECT_EQ(At(im, last + 2, 372), kWhite) << "nothing shaded past them";
        }
        if (k.fittedOnly) {
            EXPECT_FLOAT_EQ(c.m_fXMax, float(k.fitted - 1)) << "only the fitted points are plotted";
            for (int i = 0; i < k.fitted; ++i)
                EXPECT_FLOAT_EQ(c.m_pZ[i], k.slope * float(i)) << i;
        }
    }
}

TEST(CurveDrawTest, LagPlotPointsAreBlueSquaresWithoutLines)
{
    analysis::CurveData c(0);
    Fill(c, 200, {{0.f, 0.f, 0, true}, {1.f, 2.f, 0, true}, {2.f, 4.f, 0, true}});
    const QImage im = Render(c);
    // (1, 2) -> (225, 225): a 6 x 6 square from (222, 222).
    EXPECT_EQ(Count(im, 222, 222, 228, 228, kBlueRgb), 36);
    EXPECT_EQ(At(im, 228, 228), kWhite);
    EXPECT_EQ(At(im, 260, 190), kWhite) << "no line between the squares";
}

TEST(CurveDrawTest, KeepFitFractionDrawsNothing)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveIntensity, {{0.f, 1.f, 0, true}, {1.f, 2.f, 0, true}});
    c.m_bKeepFitFraction = 1;
    const QImage im = Render(c);
    EXPECT_EQ(Count(im, 0, 0, kW, kH, 0x000000), kW * kH);
}

TEST(CurveDrawTest, PrinterUsesFivefoldMarginsAndFixedPlot)
{
    analysis::CurveData c(0);
    CurveDrawOptions o;
    o.printer = true;
    o.clientWidth = 5000;
    o.clientHeight = 7000;
    const CurveGeometry g = CurveGeometryOf(c, o);
    EXPECT_EQ(g.MX, 375);
    EXPECT_EQ(g.MY, 375);
    EXPECT_EQ(g.W, 1500);
    EXPECT_EQ(g.H, 1500);
    o.printer = false;
    const CurveGeometry s = CurveGeometryOf(c, o);
    EXPECT_EQ(s.W, 5000 - 156);
    EXPECT_EQ(s.H, 7000 - 180);
}

TEST(CurveDrawTest, PrintedPageHasTheFixedPlotAndThickerLines)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveIntensity, {{0.f, 0.f, 0, true}, {1.f, 10.f, 0, true}});
    QImage page(2400, 2400, QImage::Format_RGB32);
    pl::Dc dc(&page);
    CurveDrawOptions o;
    o.printer = true;
    o.clientWidth = 2400;
    o.clientHeight = 2400;
    DrawCurve(c, dc, o);
    // Plot from (375, 375) to (1875, 1875); grid every 150 pixels, starting at the bottom.
    EXPECT_EQ(At(page, 525, 1875), kGrid);
    EXPECT_EQ(At(page, 525, 1873), kGrid);
    EXPECT_EQ(At(page, 601, 1875), kGrid) << "horizontal bottom line";
    EXPECT_EQ(At(page, 600, 1875), kWhite);
    // The data line, 2 pixels wide, from (375, 1875) to (1875, 375).
    EXPECT_GE(Count(page, 1123, 1123, 1128, 1128, kBlueRgb), 6);
    EXPECT_EQ(Count(page, 1900, 0, 2400, 2400, kBlueRgb), 0);
}

TEST(CurveDrawTest, HistogramStatisticsAndBins)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveIntensity,
         {{0.f, 10.f, 0, true}, {1.f, 20.f, 0, true}, {2.f, 30.f, 0, true}, {3.f, 99.f, 0, false}});
    c.m_nBins = 2;
    BuildCurveHistogram(c);
    EXPECT_EQ(c.m_nHistCount, 3);
    EXPECT_DOUBLE_EQ(c.m_dMean, 20.0);
    EXPECT_NEAR(c.m_dStdDev, 8.165, 1e-3);
    EXPECT_FLOAT_EQ(c.m_fHistMin, 10.f);
    EXPECT_FLOAT_EQ(c.m_fHistMax, 30.f);
    EXPECT_EQ(c.m_pHistogram[0], 2);
    EXPECT_EQ(c.m_pHistogram[1], 1);

    // Drawn: bin 0 (count 2) fills the height, bin 1 half of it, gap 2 pixels.
    c.m_bHistogram = 1;
    const QImage im = Render(c);
    EXPECT_EQ(At(im, 150, 80), kRedRgb);
    EXPECT_EQ(At(im, 76, 300), kWhite) << "gap";
    EXPECT_EQ(At(im, 77, 300), kRedRgb);
    EXPECT_EQ(At(im, 300, 200), kWhite);
    EXPECT_EQ(At(im, 300, 230), kRedRgb);
    EXPECT_EQ(Count(im, 75, 75, 376, 376, kBlueRgb), 0) << "no data line";
}

TEST(CurveDrawTest, HistogramBinsStayWithinTheArray)
{
    analysis::CurveData c(0); // 1000 entries
    Fill(c, analysis::kCurveIntensity, {{0.f, 1.f, 0, true}, {1.f, 2.f, 0, true}, {2.f, 3.f, 0, true}});
    c.m_bHistogram = 1;
    for (int bins : {5000, 0, -3}) {
        c.m_nBins = bins;
        Render(c); // ASan reports any write past the histogram
        EXPECT_EQ(c.m_nHistCount, 3) << bins;
    }
}

TEST(CurveDrawTest, HistogramOfTrajectoryStepsSkipsSeparators)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveTrajectory,
         {{1.f, 1.f, 0, true}, {4.f, 5.f, 0, true}, {-1.f, -1.f, -1.f, false}, {10.f, 10.f, 0, true},
          {10.f, 12.f, 0, true}});
    BuildCurveHistogram(c);
    EXPECT_EQ(c.m_nHistCount, 2);
    EXPECT_FLOAT_EQ(c.m_fHistMin, 2.f);
    EXPECT_FLOAT_EQ(c.m_fHistMax, 5.f);
}

TEST(CurveDrawTest, EmptyHistogramHasZeroStatistics)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveIntensity, {{0.f, 1.f, 0, false}, {1.f, 2.f, 0, false}});
    c.m_bHistogram = 1;
    Render(c);
    EXPECT_EQ(c.m_nHistCount, 0);
    EXPECT_EQ(c.m_dMean, 0.0);
    EXPECT_EQ(c.m_dStdDev, 0.0);
    EXPECT_EQ(c.m_pHistogram[0], 0);
}

TEST(CurveDrawTest, MotionCaptionsAverageWhileAveragingIsOn)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveMotionType, {{0.f, 0.5f, 0, true}, {1.f, 0.5f, 0, true}});
    c.m_nSubType = analysis::kSubMotionType;
    c.m_dDirectedPercent = 40.0;
    c.m_dConfinedPercent = -1.0;
    analysis::MotionStatsAveraging = 0;
    Render(c);
    EXPECT_FLOAT_EQ(g_fDirectedSum, 40.f);
    EXPECT_FLOAT_EQ(g_fDirectedCount, 1.f);
    EXPECT_FLOAT_EQ(g_fConfinedSum, -1.f);

    analysis::MotionStatsAveraging = 1;
    c.m_dDirectedPercent = 20.0;
    Render(c);
    Render(c); // a repaint of the same particle counts again
    EXPECT_FLOAT_EQ(g_fDirectedSum, 80.f);
    EXPECT_FLOAT_EQ(g_fDirectedCount, 3.f);
    EXPECT_FLOAT_EQ(g_fConfinedCount, 1.f) << "negative percentages are not counted";
    analysis::MotionStatsAveraging = 0;
}

TEST(CurveDrawTest, MotionTypeSeriesColoursAndThickFlaggedFrames)
{
    analysis::CurveData c(0);
    // Three series one after the other: brownian (0), directed (1), confined (2).
    Fill(c, analysis::kCurveMotionType,
         {{0.f, 0.5f, 0.f, true}, {10.f, 0.5f, 0.f, true}, {-1.f, -1.f, -1.f, false},
          {0.f, 0.8f, 1.f, true}, {10.f, 0.8f, 1.f, true}, {-1.f, -1.f, -1.f, false},
          {0.f, 0.2f, 2.f, true}, {10.f, 0.2f, 2.f, true}, {-1.f, -1.f, -1.f, false}});
    for (int i = 0; i < c.m_nPoints; ++i)
        c.m_pFrame[i] = 0;
    const QImage im = Render(c);
    // y 0..1 over 300 px: 0.5 -> 225, 0.8 -> 135, 0.2 -> 315.
    EXPECT_EQ(At(im, 240, 225), kBlueRgb);
    EXPECT_EQ(At(im, 240, 135), kRedRgb);
    EXPECT_EQ(At(im, 240, 315), kGreenRgb);
    EXPECT_EQ(At(im, 240, 137), kWhite) << "one-pixel pen without flags";

    c.m_pFrame[3] = 1;
    c.m_pFrame[4] = 1;
    const QImage flagged = Render(c);
    EXPECT_EQ(At(flagged, 240, 136), kRedRgb) << "thick pen on frames flagged directed";
}

} // namespace
