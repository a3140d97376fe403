// Trajectory and alignment overlays drawn into an image through the view.
#include "MouseFixture.h"

#include "analysis/CurveData.h"
#include "analysis/MotionClassifier.h"
#include "app/Overlays.h"
#include "tracking/DriftSelection.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr unsigned kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kWhite = 0xFFFFFF,
                   kOlive = 0xDCDC00;

struct Canvas {
    QImage image{120, 90, QImage::Format_RGB32};
    Canvas() { image.fill(0); }
    unsigned at(int x, int y) const { return image.pixel(x, y) & 0xFFFFFF; }
    // The smallest box (right and bottom excluded) around the pixels of colour c.
    DcRect Box(unsigned c) const
    {
        DcRect r{1 << 20, 1 << 20, -1, -1};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (at(x, y) == c) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }
    // Rows of column x that hold colour c.
    std::vector<int> Column(int x, unsigned c) const
    {
        std::vector<int> ys;
        for (int y = 0; y < image.height(); ++y)
            if (at(x, y) == c)
                ys.push_back(y);
        return ys;
    }
};

struct OverlayFixture : MouseFixture {
    OverlayFixture() : MouseFixture(100, 80)
    {
        doc->m_bShowLabels = 0;
        doc->m_bPeakZoneSearch = 0;
        view->m_nSelectedTrack = -1;
    }
    Canvas Draw(int frame)
    {
        Canvas c;
        DeviceContext dc(&c.image);
        view->DrawOverlays(frame, dc, RECT{0, 0, 0, 0});
        return c;
    }
};

} // namespace

TEST(Overlays, TrajectoryColoursAndLineWidth)
{
    // A horizontal trajectory from image (10, 20) to (30, 20): window row 21, columns 11..31.
    struct Case { int colorMap; bool multi; int width; unsigned colour; };
    const Case cases[] = {
        {2, false, 1, kRed}, {0, false, 1, kBlue}, {3, false, 1, kBlue}, {2, true, 1, kBlue}, {2, false, 2, kRed},
    };
    for (const Case& c : cases) {
        OverlayFixture f;
        f.AddTrack(0, 20, 10, 20);
        f.doc->m_nColorMap = c.colorMap;
        f.doc->m_bMultiColor = c.multi;
        f.view->m_nLineWidth = c.width;
        const Canvas out = f.Draw(20);
        EXPECT_EQ(out.at(20, 21), c.colour) << c.colorMap;
        EXPECT_EQ(int(out.Column(20, c.colour).size()), c.width) << "line width " << c.width;
    }
}

TEST(Overlays, MissedSegmentSelectionAndCurrentFrame)
{
    OverlayFixture f;
    f.AddTrack(0, 20, 10, 20);
    f.Store().ParticleList[0].points[9].present = 0;   // lost in frame 9
    Canvas out = f.Draw(20);
    EXPECT_EQ(out.at(11 + 9 + 0, 21), kGreen) << "the segment from frame 9 to 10 leaves a lost point";
    EXPECT_EQ(out.at(11 + 5, 21), kRed);
    EXPECT_EQ(out.at(11 + 15, 21), kRed);
    // Only up to the current frame.
    out = f.Draw(5);
    EXPECT_EQ(out.at(11 + 3, 21), kRed);
    EXPECT_EQ(out.at(11 + 12, 21), 0u);
    // The selected trajectory is white (its segment after the lost point stays green).
    f.view->m_nSelectedTrack = 0;
    out = f.Draw(20);
    EXPECT_EQ(out.at(11 + 5, 21), kWhite);
    EXPECT_EQ(out.at(11 + 9, 21), kGreen);
    // A trajectory that starts after the current frame draws nothing at all.
    f.doc->m_bPeakZoneSearch = 1;
    f.Store().ParticleList[0].firstFrame = 10;
    out = f.Draw(5);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(out.at(x, y), 0u) << x << "," << y;
}

TEST(Overlays, SearchAndDriftCirclesScaleWithZoom)
{
    // Maximum displacement 0.7 um, pixel 0.16 um: R = 4.375 x zoom.
    struct Case { float zoom; int search, drift; };
    for (const Case c : {Case{1.0f, 4, 6}, Case{2.0f, 8, 13}}) {
        while (tracking::DriftSelectionCount > 0)
            tracking::RemoveDriftSelection(tracking::DriftSelection[0]);
        OverlayFixture f;
        f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = c.zoom;
        f.doc->m_bPeakZoneSearch = 1;
        f.AddTrack(0, 0, 20, 20);
        // Centre of pixel (20, 20) on screen: (x + 1) x zoom.
        const int X = int(21 * c.zoom), Y = X;
        Canvas out = f.Draw(0);
        // The circle's box starts at (X - r, Y - r); the rasterised outline ends within a
        // pixel of (X + r, Y + r).
        DcRect box = out.Box(kGreen);
        EXPECT_EQ(box.left, X - c.search);
        EXPECT_EQ(box.top, Y - c.search);
        EXPECT_NEAR(box.right, X + c.search, 1);
        EXPECT_NEAR(box.bottom, Y + c.search, 1);
        tracking::AddDriftSelection(0);
        out = f.Draw(0);
        box = out.Box(kGreen);
        EXPECT_EQ(box.left, X - c.drift);
        EXPECT_NEAR(box.right, X + c.drift, 1);
        tracking::RemoveDriftSelection(0);
    }
}

TEST(Overlays, ClassifiedSegmentsOfTheHighlightedTrajectory)
{
    OverlayFixture f;
    f.AddTrack(0, 20, 10, 20);
    f.view->m_nSelectedTrack = 0;
    for (int k = 5; k <= 10; ++k)
        analysis::DirectedFrameFlags[0][k] = 1.0;
    // The Curve dialog's curve: its sub-type chooses the class that is highlighted.
    analysis::CurveData curve(10);
    curve.m_nSubType = -10;
    f.view->m_pCurveDlgCurve = &curve;
    Canvas out = f.Draw(20);
    EXPECT_EQ(out.at(11 + 7, 21), kOlive) << "frames 7 and 8 are both directed";
    EXPECT_EQ(out.at(11 + 12, 21), kWhite);
    curve.m_nSubType = -20;
    out = f.Draw(20);
    EXPECT_EQ(out.at(11 + 7, 21), kWhite) << "the dialog shows confined motion";
    // "All peaks" highlights every trajectory; only the selected one is red-labelled.
    f.AddTrack(0, 20, 10, 40);
    curve.m_bAllPeaks = 1;
    out = f.Draw(20);
    EXPECT_EQ(out.at(11 + 5, 41), kWhite);
    curve.m_bAllPeaks = 0;
    out = f.Draw(20);
    EXPECT_EQ(out.at(11 + 5, 41), kRed);
    f.view->m_pCurveDlgCurve = nullptr;
    curve.m_nSubType = -10;
    out = f.Draw(20);
    EXPECT_EQ(out.at(11 + 7, 21), kWhite) << "without a Curve dialog nothing is classified";
    std::fill(&analysis::DirectedFrameFlags[0][0],
              &analysis::DirectedFrameFlags[0][0] + analysis::kMotionMaxPositions, 0.0);
}

TEST(Overlays, OtherWindowCopyAndGrid)
{
    OverlayFixture f;
    f.AddTrack(0, 10, 10, 20);   // left half: copied to x + 50
    f.view->m_bViewPeaks = 1;
    Canvas out = f.Draw(10);
    EXPECT_EQ(out.at(11 + 5, 21), kRed);
    EXPECT_EQ(out.at(61 + 5, 21), kRed) << "the copy in the right half";
    // A lost point is skipped in the copy: its neighbours are joined in the trajectory colour.
    f.Store().ParticleList[0].points[5].present = 0;
    out = f.Draw(10);
    EXPECT_EQ(out.at(61 + 5, 21), kRed);
    EXPECT_EQ(out.at(11 + 5, 21), kGreen);
    f.view->m_bViewPeaks = 0;

    // Grid: a left segment and a right one, the latter drawn over the left half when superposed.
    f.Store().nParticleCount = 0;
    f.doc->m_bShowGrid = 1;
    f.view->m_fGridLeft[0][0] = 5;
    f.view->m_fGridLeft[1][0] = 40;
    f.view->m_fGridLeft[2][0] = 25;
    f.view->m_fGridLeft[3][0] = 40;
    f.view->m_nGridLeftCount = 1;
    f.view->m_fGridRight[0][0] = 60;
    f.view->m_fGridRight[1][0] = 60;
    f.view->m_fGridRight[2][0] = 80;
    f.view->m_fGridRight[3][0] = 60;
    f.view->m_nGridRightCount = 1;
    out = f.Draw(0);
    EXPECT_EQ(out.at(16, 41), kWhite);
    EXPECT_EQ(out.at(71, 61), kWhite);
    f.doc->m_bSuperposed = 1;
    out = f.Draw(0);
    EXPECT_EQ(out.at(21, 61), kWhite);
    EXPECT_EQ(out.at(71, 61), 0u);
}

TEST(Overlays, GlowSizes)
{
    // Particle 0.7 um over 0.16 um pixels: p = 4 and G = 2.8 at zoom 1; 0.1 um: p = 5, G = 3.5.
    struct Case { float particle; int p; float G; };
    for (const Case c : {Case{0.7f, 4, 2.8f}, Case{0.1f, 5, 3.5f}}) {
        OverlayInput in;
        in.particleSize = c.particle;
        const OverlaySizes s = ComputeOverlaySizes(in);
        EXPECT_EQ(s.particlePixels, c.p);
        EXPECT_NEAR(s.glowRadius, c.G, 1e-5);
        EXPECT_NEAR(s.searchRadius, 4.375f, 1e-5);
        in.printing = true;
        in.printScale = 6;
        EXPECT_NEAR(ComputeOverlaySizes(in).glowRadius, 6 * c.G, 1e-4);
        EXPECT_EQ(MakeOverlayPens(in).track.width, 3) << "printing always uses 3";
    }
    // A glow of radius 2.8: two discs, the inner one brighter.
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(0);
    {
        DeviceContext dc(&image);
        DrawGlow(dc, 10, 10, 2.8f, 0.5, true);
    }
    const unsigned centre = image.pixel(10, 10) & 0xFFFFFF, rim = image.pixel(8, 10) & 0xFFFFFF;
    EXPECT_EQ(centre & 0xFF, 0u) << "yellow: no blue";
    EXPECT_GT(centre >> 16, rim >> 16);
    EXPECT_EQ(centre >> 16, unsigned(255 * std::exp(-0.5 * 1 / (0.5 * 2.8 * 2.8))));
}

TEST(Overlays, LabelsInTheirBoxes)
{
    // A trajectory at image (40, 40): window (41, 41); p = 4, so the box of label "1" is
    // (41 - 4 - 9, 41 - 4) .. + (30, 20), and of label "10" 5 pixels further left.
    struct Case { int tracks; int left; };
    for (const Case c : {Case{1, 28}, Case{10, 23}}) {
        OverlayFixture f;
        f.doc->m_nColorMap = 0;   // blue trajectories: red comes only from the selected label
        f.doc->m_bShowLabels = 1;
        for (int k = 0; k + 1 < c.tracks; ++k)
            f.AddTrack(0, 0, 5.f + 9.f * float(k), 75);
        f.AddTrack(0, 0, 40, 40);
        f.view->m_nSelectedTrack = c.tracks - 1;
        Canvas out = f.Draw(0);
        const DcRect red = out.Box(kRed);
        ASSERT_LT(red.left, red.right) << "the selected label is drawn in red";
        EXPECT_GE(red.left, c.left);
        EXPECT_LE(red.right, c.left + 30);
        EXPECT_GE(red.top, 37);
        EXPECT_LE(red.bottom, 57);
        // Not selected: the same label in white, nothing red.
        f.view->m_nSelectedTrack = -1;
        out = f.Draw(0);
        EXPECT_GE(out.Box(kRed).left, 1 << 20);
        const DcRect white = out.Box(kWhite);
        EXPECT_LT(white.left, white.right);
    }
}

TEST(Overlays, SelectedLabelLeavesTheParticleVisible)
{
    // The selected label's opaque background lies behind its digit only: the rest of its
    // 30 x 20 box, where the particle at window (41, 41) and its marks are, keeps the picture.
    OverlayFixture f;
    f.doc->m_nColorMap = 0;
    f.doc->m_bShowLabels = 1;
    f.AddTrack(0, 0, 40, 40);
    f.view->m_nSelectedTrack = 0;
    const Canvas out = f.Draw(0);
    const DcRect red = out.Box(kRed);
    ASSERT_LT(red.left, red.right);
    EXPECT_LT(red.right, 40) << "the digit stays left of the particle";
    int covered = 0;
    for (int y = 37; y < 57; ++y)
        for (int x = red.right + 2; x < 58; ++x)
            covered += out.at(x, y) != 0 && !(std::abs(x - 41) <= 2 && std::abs(y - 41) <= 2);
    EXPECT_EQ(covered, 0) << "nothing but the particle's own mark is drawn right of the digit";
}

TEST(Overlays, PrintedPageUsesPrinterDotsAndWidePens)
{
    OverlayFixture f;
    f.AddTrack(0, 20, 10, 20);
    const DcRect client = f.view->GetClientRect();
    const int screen = f.view->logicalDpiX();
    f.view->m_bPrinting = true;
    f.view->m_nPrintDpiX = f.view->m_nPrintDpiY = 2 * screen;
    // The printed part is as large as the window: one window pixel per image pixel, and
    // every position is (x + 0.5) truncated, times the dot ratio 2.
    QImage page(200, 120, QImage::Format_RGB32);
    page.fill(0);
    {
        DeviceContext dc(&page);
        f.view->DrawOverlays(20, dc, RECT{0, 0, client.Width(), client.Height()});
    }
    f.view->m_bPrinting = false;
    EXPECT_EQ(page.pixel(40, 40) & 0xFFFFFF, kRed);
    int thick = 0;
    for (int y = 30; y < 50; ++y)
        thick += (page.pixel(40, y) & 0xFFFFFF) == kRed;
    EXPECT_EQ(thick, 3) << "printed pens are 3 wide";
    EXPECT_EQ(page.pixel(70, 40) & 0xFFFFFF, 0u) << "the line ends at x = 2 x 30";
}

// The smallest box around the pixels that are mostly of colour c (the digits are drawn
// smoothed: their edges blend into the black ground).
DcRect InkBox(const QImage& image, unsigned c)
{
    DcRect r{1 << 20, 1 << 20, -1, -1};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const bool near = std::abs(qRed(p) - int(c >> 16)) < 100 && std::abs(qGreen(p) - int((c >> 8) & 0xFF)) < 100 &&
                              std::abs(qBlue(p) - int(c & 0xFF)) < 100;
            if (near) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
        }
    return r;
}

// On paper a label is as large as on the screen: the printed page shows the window at its
// physical size, so the digits, their box and their offset from the particle grow with the
// printer's dots per screen pixel, and they are drawn whole. The page is a picture with the
// printer's resolution, so that fonts resolve as on a printer. The program's font may be
// given in points or in pixels.
TEST(Overlays, PrintedLabelsAreAsLargeAsOnTheScreen)
{
    struct Case { int selected; bool pixelFont; };
    for (const Case c : {Case{0, false}, Case{-1, false}, Case{0, true}}) {
        const int selected = c.selected;
        const unsigned colour = selected == 0 ? kRed : kWhite;
        const QFont programFont = QApplication::font();
        if (c.pixelFont) {
            QFont pixels = programFont;
            pixels.setPixelSize(13);
            QApplication::setFont(pixels);
        }
        OverlayFixture f;
        f.doc->m_nColorMap = 0;   // blue trajectories
        f.doc->m_bShowLabels = 1;
        f.AddTrack(0, 0, 40, 40);
        f.view->m_nSelectedTrack = selected;
        f.view->m_nLineWidth = 1;
        const DcRect onScreen = InkBox(f.Draw(0).image, colour);
        ASSERT_LT(onScreen.left, onScreen.right) << selected << " " << c.pixelFont;
        ASSERT_GE(onScreen.Height(), 6) << selected << " " << c.pixelFont;

        const int screen = f.view->logicalDpiX();
        const int ratio = 4;
        QImage page(120 * ratio, 90 * ratio, QImage::Format_RGB32);
        page.setDotsPerMeterX(qRound(ratio * screen / 0.0254));
        page.setDotsPerMeterY(qRound(ratio * screen / 0.0254));
        page.fill(0);
        f.view->m_bPrinting = true;
        f.view->m_nPrintDpiX = f.view->m_nPrintDpiY = ratio * screen;
        {
            // The printed part is as large as the window: one window pixel per image pixel.
            const DcRect client = f.view->GetClientRect();
            DeviceContext dc(&page);
            f.view->DrawOverlays(0, dc, RECT{0, 0, client.Width(), client.Height()});
        }
        f.view->m_bPrinting = false;
        const DcRect onPaper = InkBox(page, colour);
        ASSERT_LT(onPaper.left, onPaper.right) << "the label is printed, " << selected << " " << c.pixelFont;
        // Same size and place, in printer dots (a dot or two of rounding per screen pixel).
        EXPECT_NEAR(onPaper.Height(), ratio * onScreen.Height(), 2 * ratio) << selected << " " << c.pixelFont;
        EXPECT_NEAR(onPaper.Width(), ratio * onScreen.Width(), 2 * ratio) << selected << " " << c.pixelFont;
        EXPECT_NEAR(onPaper.left, ratio * onScreen.left, 2 * ratio) << selected << " " << c.pixelFont;
        EXPECT_NEAR(onPaper.top, ratio * onScreen.top, 2 * ratio) << selected << " " << c.pixelFont;
        QApplication::setFont(programFont);
    }
}

TEST(Overlays, ConfinementCircleAroundAFinishedSegment)
{
    OverlayFixture f;
    f.AddTrack(0, 20, 10, 20);
    f.view->m_nSelectedTrack = 0;
    tracking::TrackRecord& r = f.Store().ParticleList[0];
    for (int k = 5; k <= 9; ++k)
        r.points[k].y = 20.f + 4.f * float(k - 5);   // 20, 24, ..., 36
    for (int k = 5; k <= 10; ++k)
        analysis::ConfinedFrameFlags[0][k] = 1.0;
    analysis::CurveData curve(10);
    curve.m_nSubType = -20;
    f.view->m_pCurveDlgCurve = &curve;
    // Points 5..9 are confined with their successor: mean (17, 28), largest (19, 36),
    // radius trunc((2 + 8) / 2) = 5 around the window point (18, 29), in the trajectory pen.
    Canvas out = f.Draw(20);
    DcRect red = out.Box(kRed);
    EXPECT_EQ(red.left, 18 - 5);
    EXPECT_EQ(red.top, 29 - 5);
    // A segment still running at the last drawn point gets no circle.
    out = f.Draw(9);
    red = out.Box(kRed);
    EXPECT_GE(red.left, 1 << 20);
    f.view->m_pCurveDlgCurve = nullptr;
    std::fill(&analysis::ConfinedFrameFlags[0][0],
              &analysis::ConfinedFrameFlags[0][0] + analysis::kMotionMaxPositions, 0.0);
}
