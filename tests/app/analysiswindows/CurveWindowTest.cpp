// The plot window: its record's defaults, its place in the parent, painting, the read-out,
// pixel/data conversions, zoom rectangles, segment selection and printing to a PDF file.
#include "app/analysiswindows/CCurve.h"
#include "analysis/CurveDrawReadout.h"
#include "platform/PrintService.h"

#include <QFile>
#include <QPrinter>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A parent of 606 x 480: the curve takes 456 x 480 right of the 150-pixel control column,
// so its plot area spans (75, 75) .. (375, 375).
struct Window
{
    QWidget parent;
    CCurve* curve;
    // Initialisation order follows the declarations, so parent exists before the body resizes it.
    // The curve asks for 10 points and gets 1010, by the rule in RecordDefaultsAndCapacity.
    Window() : curve(new CCurve(nullptr, nullptr, nullptr, 10))
    {
        parent.resize(606, 480);
        // The 1 x 1 rectangle is only a placeholder: Redraw places the window from the parent's
        // size. EXPECT is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(curve->Create("", QRect(0, 0, 1, 1), &parent, 2001));
    }
};

// Makes ys the whole curve: point i lies at x = i and belongs to frame i, and every point is
// valid. The length of ys is not checked against the record's capacity. The ranges are left alone,
// since a drawing sets them.
void Line(analysis::CurveData& c, int type, const std::vector<float>& ys)
{
    c.m_nAnalysisType = type;
    c.m_nPoints = int(ys.size());
    for (int i = 0; i < c.m_nPoints; ++i) {
        c.m_pX[i] = float(i);
        c.m_pY[i] = ys[size_t(i)];
        c.m_pZ[i] = 0.f;
        c.m_pT[i] = 0.f;
        c.m_pFrame[i] = i;
        c.m_pValid[i] = 1;
    }
}

// A record of two points whose last drawing gave it these ranges.
void Ranged(analysis::CurveData& c, float xMin, float xMax, float yMin, float yMax)
{
    // Only the count and the ranges are written, not the points, so a conversion test can choose
    // round scales without drawing anything.
    c.m_nPoints = 2;
    c.m_fXMin = xMin;
    c.m_fXMax = xMax;
    c.m_fYMin = yMin;
    c.m_fYMax = yMax;
}

// The capacity is the requested count plus 1000: 0 gives 1000 and 2000 gives 3000.
TEST(CurveWindowTest, RecordDefaultsAndCapacity)
{
    CCurve c(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(c.GetCapacity(), 1000) << "1000 points of slack even for an empty curve";
    EXPECT_EQ(c.m_nMarginX, 75);
    EXPECT_EQ(c.m_nMarginY, 75);
    EXPECT_EQ(c.m_nSelected, -1);
    EXPECT_EQ(c.m_nBins, 30);
    EXPECT_EQ(c.m_nFitModel, 1);
    EXPECT_EQ(c.m_nAnalysisType, 1);
    EXPECT_EQ(c.m_nSubType, 1);
    EXPECT_FLOAT_EQ(c.m_fFitFraction, 0.1f);
    // Bounds this wide exclude no plotted value, so a new record is not zoomed.
    EXPECT_FLOAT_EQ(c.m_fZoomXMin, -1e32f);
    EXPECT_FLOAT_EQ(c.m_fZoomYMax, 1e32f);
    EXPECT_EQ(c.m_ptCursor, QPoint(-1, -1));
    EXPECT_EQ(CCurve(nullptr, nullptr, nullptr, 2000).GetCapacity(), 3000);
}

TEST(CurveWindowTest, DrawPlacesTheWindowRightOfTheControlColumn)
{
    Window w;
    Line(*w.curve, analysis::kCurveIntensity, {1, 2, 3});
    const int left = CCurve::ControlColumnWidth();
    // A client width of 456 counts as W = 450, and a margin of 75 on each side leaves a plot 300
    // pixels wide. The column width is asked for rather than written as 150, so the test follows a
    // change of it.
    w.parent.resize(left + 456, 480);
    w.curve->Redraw();
    EXPECT_EQ(w.curve->geometry(), QRect(left, 0, 456, 480));
    const QImage& im = w.curve->BackBuffer();
    ASSERT_EQ(im.size(), QSize(456, 480));
    // The mask drops the alpha byte that QImage::pixel returns above red, green and blue.
    EXPECT_EQ(im.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(im.pixel(105, 375) & 0xFFFFFF, 0x4B4B4Bu) << "grid";
    // The middle point (1, 2) of x 0..2 and y 1..3 falls on the centre of the plot: 75 + 300 / 2 =
    // 225 in both directions.
    EXPECT_EQ(im.pixel(225, 225) & 0xFFFFFF, 0x0000FFu) << "the data line";

    // A second size shows that each Redraw reads the parent again instead of keeping the first
    // placement.
    w.parent.resize(left + 556, 500);
    w.curve->Redraw();
    EXPECT_EQ(w.curve->geometry(), QRect(left, 0, 556, 500));
}

TEST(CurveWindowTest, CreateRefusesMissingParentOrId)
{
#ifdef NDEBUG
    // NDEBUG also switches off the standard assert. Where it is not defined this call is left out
    // and the test passes on SUCCEED alone.
    CCurve c(nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE(c.Create("", QRect(0, 0, 1, 1), nullptr, 2001));
#endif
    SUCCEED();
}

TEST(CurveWindowTest, TwoComponentCurveIsPaintedByItsDialog)
{
    QWidget parent;
    parent.resize(606, 480);
    auto* owner = reinterpret_cast<CDialPr*>(&parent); // only compared with null
    CCurve* curve = new CCurve(nullptr, nullptr, owner, 10);
    curve->Create("", QRect(150, 0, 456, 480), &parent, 2001);
    Line(*curve, analysis::kCurveIntensity, {1, 2, 3});
    int painted = 0;
    curve->m_fnPaintOwner = [&] { ++painted; };
    // grab() renders the widget at once, without showing it or running the event loop, so the
    // counter can be read on the next line.
    curve->grab();
    EXPECT_EQ(painted, 1);
    // The same three points put the blue data line on this pixel in the placement test, so white
    // here means the curve left the drawing to the callback.
    EXPECT_EQ(curve->BackBuffer().pixel(225, 225) & 0xFFFFFF, 0xFFFFFFu) << "not drawn by itself";
}

TEST(CurveWindowTest, PixelDataConversions)
{
    analysis::CurveData c(0);
    // Over 300 pixels, one pixel is 0.01 in x and 0.1 in y.
    Ranged(c, 0.f, 3.f, 10.f, 40.f);
    const analysis::CurveClient cl{456, 480};
    struct Case
    {
        int pixel;
        float x, y, yLinear;
    };
    // Plot area x 75..375 and y 75..375 (W = 450, H = 450).
    const Case cases[] = {
        {75, 0.f, 40.f, 10.f},    // left edge / top
        {375, 3.f, 10.f, 40.f},   // right edge / bottom
        {225, 1.5f, 25.f, 25.f},  // middle
        {10, 0.f, 40.f, 10.f},    // clamped
        {450, 3.f, 10.f, 40.f},   // clamped
    };
    // One pixel value serves both axes because the plot spans 75..375 each way. Pixel 225 is 150
    // into it: x = 150 * 0.01 = 1.5. PixelToDataY counts down from the maximum, 40 - 15 = 25,
    // while the linear form counts up from the minimum, 10 + 15 = 25.
    for (const Case& k : cases) {
        // No case expects -99, so an output that was never written fails the comparison.
        float x = -99, y = -99, yl = -99;
        EXPECT_TRUE(analysis::PixelToDataX(c, cl, k.pixel, &x));
        EXPECT_TRUE(analysis::PixelToDataY(c, cl, k.pixel, &y));
        EXPECT_TRUE(analysis::PixelToDataYLinear(c, cl, k.pixel, &yl));
        EXPECT_FLOAT_EQ(x, k.x) << k.pixel;
        EXPECT_FLOAT_EQ(y, k.y) << k.pixel;
        EXPECT_FLOAT_EQ(yl, k.yLinear) << k.pixel;
    }
    // Values below 1 keep their fraction (a zoom on an MSD curve has a height).
    c.m_fYMin = 0.f;
    // Halfway down 0..0.5 is 0.25; whole-number arithmetic would give 0.
    c.m_fYMax = 0.5f;
    float y = 0;
    analysis::PixelToDataY(c, cl, 225, &y);
    EXPECT_FLOAT_EQ(y, 0.25f);
    // A negative x becomes 0; histograms leave the output alone.
    c.m_fXMin = -3.f;
    // Pixel 100 is 25 into the plot: -3 + 25 * 6 / 300 = -2.5, which is raised to 0.
    float x = 7;
    analysis::PixelToDataX(c, cl, 100, &x);
    EXPECT_FLOAT_EQ(x, 0.f);
    c.m_bHistogram = 1;
    // Set again because the call above wrote 0; the 7 must survive the refused call.
    x = 7;
    EXPECT_FALSE(analysis::PixelToDataX(c, cl, 100, &x));
    EXPECT_FLOAT_EQ(x, 7.f);
}

TEST(CurveWindowTest, NearestPointFirstOfEqualDistancesAndTrajectoryDistance)
{
    analysis::CurveData c(0);
    Line(c, analysis::kCurveMsd, {5, 6, 7, 8});
    c.m_pX[2] = 1.f; // points 1 and 2 both at x = 1
    // Both points are 0.2 away, and the lower index wins the tie. Once point 1 is marked invalid
    // it is passed over and point 2 is found.
    EXPECT_EQ(analysis::NearestCurvePoint(c, 1.2f, 0.f), 1);
    c.m_pValid[1] = 0;
    EXPECT_EQ(analysis::NearestCurvePoint(c, 1.2f, 0.f), 2);
    c.m_nAnalysisType = analysis::kCurveTrajectory; // y counts too
    // Point 3 at (3, 8) is 0.4 away. In the next check point 2 at (1, 7) is 0.4 away, point 1
    // still being invalid.
    EXPECT_EQ(analysis::NearestCurvePoint(c, 2.6f, 8.f), 3);
    EXPECT_EQ(analysis::NearestCurvePoint(c, 1.4f, 7.f), 2);
    for (int i = 0; i < 4; ++i)
        c.m_pValid[i] = 0;
    // With no valid point the result is -1, so it must be tested before it is used as an index.
    EXPECT_EQ(analysis::NearestCurvePoint(c, 1.0f, 8.f), -1);
}

TEST(CurveWindowTest, ReadoutTexts)
{
    struct Case
    {
        int type;
        float x, y, z;
        const char* text;
    };
    // Intensities and particle numbers lose their fraction instead of being rounded: 12.7 reads 12
    // and 3.9 reads 3. Trailing blanks are part of the expected text, and they are all that
    // separates the two intensity rows. A type without a read-out gives an empty text.
    const Case cases[] = {
        {analysis::kCurveMsd, 0.5f, 0.25f, 0, "tlag = 5.00e-01 s      MSD = 2.50e-01 um2"},
        {analysis::kCurveIntensity, 1.f, 12.7f, 0, "t = 1.00e+00 s      I = 12 u.a.  "},
        {analysis::kCurveIntensitySum, 1.f, 12.7f, 0, "t = 1.00e+00 s      I = 12 u.a."},
        {analysis::kCurveVelocity, 2.f, 0.5f, 0, "t = 2.00e+00 s       V = 5.00e-01 um/s"},
        {analysis::kCurveLifetime, 3.9f, 2.f, 0, "*Particle 3       Lifetime = 2.00e+00 s"},
        {analysis::kCurveMotionType, 17.f, 0.5f, 0, "Frame : 17"},
        {202, 1.f, 2.f, 0, "tlag = 1.00e+00 s      r2 = 2.00e+00 um2"},
        {204, 1.f, 0.5f, 0, "tlag = 1.00e+00 s      alpha = 5.00e-01 um2"},
        {analysis::kCurveSumVelocityRaw, 1.f, 0.5f, 300.f, "t = 1.00e+00 s      I = 300 u.a.  V = 5.00e-01 um/s"},
        {analysis::kCurveIntW1W2, 1.f, 10.f, 20.f, "t = 1.00e+00 s      I = 10 u.a.  I Rev = 20 u.a."},
        {analysis::kCurveDistribution, 0.5f, 0.25f, 0, "r2 = 5.00e-01 um2      p(r2,1.00e+00) = 0.250 "},
        {analysis::kCurveInstantDiffusion, 1.f, 1.f, 0, ""},
    };
    for (const Case& k : cases) {
        // A fresh record for each row keeps one type's values out of the next text.
        analysis::CurveData c(0);
        c.m_nAnalysisType = k.type;
        c.m_nPoints = 1;
        c.m_pX[0] = k.x;
        c.m_pY[0] = k.y;
        c.m_pZ[0] = k.z;
        EXPECT_EQ(analysis::CurveReadoutText(c, 0), k.text) << k.type;
    }
    // A trajectory stands outside the table because it also needs a time and a frame. Its particle
    // number comes from z, and the frame number is padded with a blank.
    analysis::CurveData t(0);
    t.m_nAnalysisType = analysis::kCurveTrajectory;
    t.m_pX[0] = 1.5f;
    t.m_pY[0] = 2.25f;
    t.m_pZ[0] = 4.f;
    t.m_pT[0] = 0.5f;
    t.m_pFrame[0] = 12;
    EXPECT_EQ(analysis::CurveReadoutText(t, 0), "Particle 4   t = 5.00e-01 s (Frame  12)    X = 1.500  Y = 2.250");
}

TEST(CurveWindowTest, ZoomRectanglesMustExceedTwentyPixels)
{
    analysis::CurveData c(0);
    // A range of 300 over 300 pixels makes one pixel one unit, so pixel 100 is 100 - 75 = 25.
    Ranged(c, 0.f, 300.f, 0.f, 300.f);
    const analysis::CurveClient cl{456, 480};
    // Both sides must pass the limit: a width of exactly 20 is refused despite the height of 100,
    // and the old zoom stays.
    EXPECT_FALSE(analysis::ZoomFromRect(c, cl, 100, 100, 120, 200)) << "20 x 100";
    EXPECT_FLOAT_EQ(c.m_fZoomXMin, -1e32f);
    ASSERT_TRUE(analysis::ZoomFromRect(c, cl, 100, 100, 121, 121)) << "21 x 21";
    EXPECT_FLOAT_EQ(c.m_fZoomXMin, 25.f);
    EXPECT_FLOAT_EQ(c.m_fZoomXMax, 46.f);
    EXPECT_FLOAT_EQ(c.m_fZoomYMin, 254.f); // bottom 121 -> 375 - 121
    EXPECT_FLOAT_EQ(c.m_fZoomYMax, 275.f);

    c.m_nAnalysisType = analysis::kCurveTrajectory; // the top maps to the smaller y, kept in the minimum
    // Here y grows downwards: the top gives 100 - 75 = 25 and the bottom 200 - 75 = 125.
    ASSERT_TRUE(analysis::ZoomFromRect(c, cl, 100, 100, 200, 200));
    EXPECT_FLOAT_EQ(c.m_fZoomYMin, 25.f);
    EXPECT_FLOAT_EQ(c.m_fZoomYMax, 125.f);
}

TEST(CurveWindowTest, SegmentOfEqualClassKeptHalfAWindowFromTheEnds)
{
    analysis::CurveData c(0);
    c.m_nPoints = 60;
    c.m_nClassCount = 60;
    for (int i = 0; i < 60; ++i) {
        c.m_pX[i] = float(i);
        c.m_pValid[i] = 1;
        // Three runs of equal class: points 0..19, 20..44 and 45..59.
        c.m_pSegmentClass[i] = i < 20 ? 0 : i < 45 ? 1 : 2;
    }
    struct Case
    {
        float dx;
        int motion, first, last;
    };
    // Half of the 31-point window is 15, so a segment stays within 15..45, the upper limit being
    // 60 - 15. The middle run fits unchanged. The first run is cut to 15..19 and the last to the
    // single point 45, although the chosen x values 5 and 55 lie outside what is left.
    const Case cases[] = {{30.f, 1, 20, 44}, {5.f, 0, 15, 19}, {55.f, 2, 45, 45}};
    for (const Case& k : cases) {
        analysis::SelectCurveSegment(c, k.dx, 31);
        EXPECT_EQ(c.m_nSegmentMotion, k.motion) << k.dx;
        EXPECT_EQ(c.m_nSegmentFirst, k.first) << k.dx;
        EXPECT_EQ(c.m_nSegmentLast, k.last) << k.dx;
    }
}

TEST(CurveWindowTest, ReadoutLineInvertsAndMovesWithTheCursor)
{
    Window w;
    Line(*w.curve, analysis::kCurveIntensity, {1, 2, 3, 4});
    // The data line runs from corner to corner, at row 250 in column 200, so the pixels tested on
    // row 300 are plain background.
    w.curve->Redraw();
    w.curve->m_bDragging = 1;
    w.curve->ShowValueAt(200, 300);
    const QImage& im = w.curve->BackBuffer();
    // Not-XOR with black turns white to black, and drawing the same line once more turns it back
    // to white.
    EXPECT_EQ(im.pixel(200, 300) & 0xFFFFFF, 0u) << "not-XOR of white";
    // Any ink counts, so the check does not depend on the font. The rows stop at 64, short of the
    // plot's top edge at 75.
    int ink = 0;
    for (int y = 0; y < 65; ++y)
        for (int x = 75; x < 375; ++x)
            ink += (im.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(ink, 0) << "the read-out text in the band above the plot";
    w.curve->ShowValueAt(250, 300);
    EXPECT_EQ(w.curve->BackBuffer().pixel(200, 300) & 0xFFFFFF, 0xFFFFFFu) << "the old line is gone";
    EXPECT_EQ(w.curve->BackBuffer().pixel(250, 300) & 0xFFFFFF, 0u);

    w.curve->m_bDragging = 0;
    w.curve->ShowValueAt(300, 300);
    EXPECT_EQ(w.curve->BackBuffer().pixel(300, 300) & 0xFFFFFF, 0xFFFFFFu) << "only while dragging";
}

TEST(CurveWindowTest, PrintsOnePageToPdf)
{
    Window w;
    Line(*w.curve, analysis::kCurveVelocity, {1, 3, 2, 5});
    const QString path = QString::fromStdString(testing::TempDir() + "/curve_print.pdf");
    // A file left by an earlier run could otherwise pass the checks below.
    QFile::remove(path);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    ASSERT_TRUE(w.curve->PrintTo(printer));
    EXPECT_EQ(printer.docName(), "Quendil");
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The character after "/Page" keeps the "/Type /Pages" node of the page tree from being
    // counted as a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
    // The printed page used the printer geometry; the window's record keeps its ranges.
    EXPECT_FLOAT_EQ(w.curve->m_fYMax, 5.f);
}

TEST(CurveWindowTest, PrintGoesThroughThePrintDialog)
{
    Window w;
    Line(*w.curve, analysis::kCurveVelocity, {1, 3});
    w.curve->Print(); // no user to answer the print dialog: as if cancelled, nothing blocks

    const QString path = QString::fromStdString(testing::TempDir() + "/curve_dialog.pdf");
    QFile::remove(path);
    PrintService::SetScripted(true);
    PrintService::QueueAnswer("");   // cancelled
    w.curve->Print();
    EXPECT_FALSE(QFile::exists(path));
    // The answer must be queued before Print, which asks for it during the call.
    PrintService::QueueAnswer(path.toStdString());
    w.curve->Print();
    // Two requests are recorded, one for each scripted Print: the cancelled one counts, the
    // unscripted one above does not.
    ASSERT_EQ(PrintService::Shown().size(), 2u);
    EXPECT_EQ(PrintService::Shown().back(), PrintService::Kind::Dialog);
    // The switch is static and would carry over to later tests in the same process.
    PrintService::SetScripted(false);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
}

} // namespace
