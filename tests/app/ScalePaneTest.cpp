/*
 * Drives the colour scale pane with mouse events and direct calls, then checks the document's
 * levels and selection flags and the colours that result. A press selects a marker, moves change
 * its level and with it the colours of the displayed frame, and a release drops the selection, so
 * the drag tests keep to that order. Painting is checked by drawing into an image and comparing
 * single pixels with the document's colour tables. Pane and document come from one fixture, which
 * is set up anew for each test.
 */
#include "DisplayFixture.h"

#include "app/ColourScale.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Mouse events sent to the pane's surface as the window system delivers them.
void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held)
{
    // Qt reports a move with no button of its own and lists the pressed ones only in the held set.
    // sendEvent delivers before it returns, so a test can check the effect on its next line.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Press(QWidget* w, QPoint p) { Send(w, QEvent::MouseButtonPress, p, Qt::LeftButton); }
void Move(QWidget* w, QPoint p) { Send(w, QEvent::MouseMove, p, Qt::LeftButton); }
// The held set is empty because Qt leaves the button just released out of it.
void Release(QWidget* w, QPoint p) { Send(w, QEvent::MouseButtonRelease, p, Qt::NoButton); }

// A 2 x 2 frame 0, 50, 100, 200 in the pane's 75 x 250 client area.
struct Pane : ::testing::Test {
    DisplayFixture f;
    void SetUp() override
    {
        f.pane->show();
        // Sized after show(), since showing the pane can lay out the viewport again.
        f.pane->viewport()->resize(75, 250);
        f.Load(2, 2, {1, 50, 100, 200});
    }
    QWidget* Surface() { return f.pane->viewport(); }
    int H() { return f.pane->GetClientRect().Height(); }
    // Level 0 is at the top of the bar and 512 at the bottom. The height is read on every call, so
    // positions follow a resize.
    int Y(int level) { return LevelToY(level, H()); }
};

TEST_F(Pane, DraggingTheShiftMarkerRecoloursTheFrame)
{
    const unsigned before = f.ImagePixel(0, 1);  // sample 100
    Press(Surface(), QPoint(5, Y(256)));
    EXPECT_EQ(f.doc->m_bLevelSelected[0], 1);
    Move(Surface(), QPoint(5, Y(512) + 40));  // below the bar: clamped to 512
    EXPECT_EQ(f.doc->m_nLevel[0], 512);
    EXPECT_NE(f.ImagePixel(0, 1), before);
    EXPECT_EQ(f.ImagePixel(1, 1), 0xFFFFFFu);  // the top entries are white
    Release(Surface(), QPoint(5, 0));
    EXPECT_EQ(f.doc->m_bLevelSelected[0], 0);
    // Above the bar the level becomes 0.
    Press(Surface(), QPoint(5, Y(512)));
    // The press above hits a spot where the first and the third marker both stand at 512; the
    // first one is taken, as its level follows this move.
    Move(Surface(), QPoint(5, 2));
    EXPECT_EQ(f.doc->m_nLevel[0], 0);
    Release(Surface(), QPoint(5, 2));
}

TEST_F(Pane, AClickBetweenMarkersPicksNothing)
{
    const unsigned before = f.ImagePixel(1, 0);
    // Level 400 is 144 below the first marker and 112 above the third, out of reach of both.
    Press(Surface(), QPoint(5, Y(400)));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(f.doc->m_bLevelSelected[k], 0);
    Move(Surface(), QPoint(5, Y(100)));
    Release(Surface(), QPoint(5, Y(100)));
    EXPECT_EQ(f.doc->m_nLevel[0], 256);
    EXPECT_EQ(f.doc->m_nLevel[2], 512);
    EXPECT_EQ(f.ImagePixel(1, 0), before);
}

TEST_F(Pane, PaintsTheGradientFrameAndMarkers)
{
    QImage out(75, H(), QImage::Format_RGB32);
    // Grey is neither the ground, the frame nor a marker colour checked here, so a spot left
    // unpainted fails.
    out.fill(0x808080);
    {
        // The inner block ends the device context before the image is read.
        DeviceContext dc(&out);
        f.pane->OnDraw(dc);
    }
    auto lut = [&](int k) {
        const RGBQUAD& e = f.doc->m_pLut[k];
        return unsigned(e.rgbRed) << 16 | unsigned(e.rgbGreen) << 8 | e.rgbBlue;
    };
    // The gradient's row 1 is at y = 26, an offset of 25, so y = H - 27 below is row H - 52.
    EXPECT_EQ(DisplayFixture::Rgb(out, 37, 26), lut(GradientEntry(1, H())));
    EXPECT_EQ(DisplayFixture::Rgb(out, 37, H() - 27), lut(GradientEntry(H() - 52, H())));
    EXPECT_EQ(DisplayFixture::Rgb(out, 20, 100), 0x000000u);  // the frame
    // Filled markers: third level bottom left, fourth top right.
    EXPECT_EQ(DisplayFixture::Rgb(out, 14, Y(512)), 0x00C8FFu);
    EXPECT_EQ(DisplayFixture::Rgb(out, 75 - 14, Y(0)), 0x00C8FFu);
    // Outline markers: first and second at mid-height, hollow.
    EXPECT_EQ(DisplayFixture::Rgb(out, 14, Y(256)), 0xFFFFFFu);
    // Column 10 meets the black outline; column 14, coloured in a filled marker, shows the white
    // ground in a hollow one.
    EXPECT_EQ(DisplayFixture::Rgb(out, 10, Y(256)), 0x000000u);

    // Two colours shown: the gradient is green, or blue with Red-Blue.
    f.doc->m_nChannelMode = 2;
    f.doc->m_bMultiColor = 1;
    {
        DeviceContext dc(&out);
        f.pane->OnDraw(dc);
    }
    EXPECT_EQ(DisplayFixture::Rgb(out, 37, 26), unsigned(f.doc->m_pLutTwoChannel[GradientEntry(1, H())].rgbGreen) << 8);
    f.doc->m_bRedBlue = 1;
    {
        DeviceContext dc(&out);
        f.pane->OnDraw(dc);
    }
    // Red-Blue shows the table's green byte in the blue channel, hence the same entry without the
    // shift.
    EXPECT_EQ(DisplayFixture::Rgb(out, 37, 26), unsigned(f.doc->m_pLutTwoChannel[GradientEntry(1, H())].rgbGreen));
}

TEST_F(Pane, ALowPaneDrawsNothingAndPicksNothing)
{
    // By the rows checked above the gradient would run from y = 26 to 40 - 27 = 13, so nothing of
    // it is left; only the white ground is painted.
    f.pane->viewport()->resize(75, 40);
    f.pane->resize(75, 40);
    QImage out(75, 40, QImage::Format_RGB32);
    out.fill(0x808080);
    {
        DeviceContext dc(&out);
        f.pane->OnDraw(dc);
    }
    for (int y = 0; y < 40; ++y)
        ASSERT_EQ(DisplayFixture::Rgb(out, 37, y), 0xFFFFFFu) << y;
    f.pane->OnLButtonDown(0, DcPoint{5, 20});
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(f.doc->m_bLevelSelected[k], 0);
}

} // namespace
