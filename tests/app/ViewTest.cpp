/*
 * Most tests build a DisplayFixture, load a small frame, write zooms or flags straight into the
 * document or the view, and then trigger the view by OnDraw, OnUpdate, an opener or a command.
 * Painting goes into a QImage filled beforehand, so its pixels can be compared with the fixture's
 * rendered image and with the background colour. Zooms written directly into the document take
 * effect at the next OnDraw, but the scroll size is checked only after OnUpdate or a zoom command.
 * The tracking transform arrays and PrintService's scripted mode outlive a fixture, so tests that
 * change them set them up and put them back.
 */
#include "DisplayFixture.h"

#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "app/trackingwindows/CDialEdit3.h"
#include "app/ColorMaps.h"
#include "app/trackingwindows/CDialAlign.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/DialPlay2.h"
#include "tracking/Transform.h"
#include "platform/PrintService.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <thread>

namespace {

// A 4 x 3 frame with distinct samples 10, 20, ... 120 (row-major).
std::vector<float> Ramp12()
{
    // The sample at column x, row y is 10 * (4y + x + 1), so (1, 0) holds 20 and (2, 1) holds 70.
    // The region contrast test relies on these two values.
    std::vector<float> v(12);
    for (int i = 0; i < 12; ++i)
        v[i] = 10.0f * (i + 1);
    return v;
}

// The view's background colour as 0xRRGGBB.
unsigned Background(const CzefoView3& view)
{
    // A COLORREF keeps red in its lowest byte, the reverse of 0xRRGGBB, so the channels are taken
    // apart and put together again before they can be compared with DisplayFixture::Rgb.
    const COLORREF c = view.GetBackgroundColor();
    return unsigned(GetRValue(c)) << 16 | unsigned(GetGValue(c)) << 8 | unsigned(GetBValue(c));
}

TEST(View, ConstructionSetsTheDefaultsAndClearsTheTransform)
{
    // The array is global and can carry values over from an earlier user. A non-zero value is
    // planted before the fixture exists, so the zero expected below can only come from the
    // construction.
    tracking::TransformParams[3] = 7.0;
    DisplayFixture f;
    EXPECT_EQ(tracking::TransformParams[3], 0.0);
    EXPECT_FLOAT_EQ(f.view->m_fFrameTime, 0.10175f);
    EXPECT_EQ(f.view->m_nShortTrajectories, 41);
    EXPECT_EQ(f.view->m_fClipThreshold, 1e32f);
    EXPECT_STREQ(f.view->m_szCurvePath, "temp");
    EXPECT_EQ(f.view->m_bCurveWhole, 1);
    // Both region buffers have their full size from the start. Later tests write points by index
    // without growing them and store the number in use separately, in m_nRegionPoints and
    // m_nRegionPixels.
    EXPECT_EQ(f.view->m_ptRegion.size(), 100000u);
    EXPECT_EQ(f.view->m_ptRegionPixels.size(), 1000000u);
    EXPECT_NE(f.view->m_pFitWindow2, nullptr);
}

TEST(View, PaintsAtZoomOneUnscaledAndFillsTheRest)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    // The target is larger than the 4 x 3 image in both directions, which leaves a strip on the
    // right and one below. The fill colour marks pixels that OnDraw fails to reach.
    QImage out(20, 10, QImage::Format_RGB32);
    out.fill(0x123456);
    {
        // The device context lives in its own block so that it is gone before the pixels of out
        // are read.
        DeviceContext dc(&out);
        f.view->OnDraw(dc);
    }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(DisplayFixture::Rgb(out, x, y), f.ImagePixel(x, y)) << x << "," << y;
    EXPECT_EQ(DisplayFixture::Rgb(out, 4, 0), Background(*f.view));
    EXPECT_EQ(DisplayFixture::Rgb(out, 0, 3), Background(*f.view));
    EXPECT_EQ(DisplayFixture::Rgb(out, 19, 9), Background(*f.view));
    // Frame row 0 is the top row: sample 10 is the range's minimum, entry 0.
    RGBQUAD first{};
    MapColour(kMapRainbowWhite, 0, first);
    EXPECT_EQ(f.ImagePixel(0, 0), unsigned(first.rgbRed) << 16 | unsigned(first.rgbGreen) << 8 | first.rgbBlue);
}

TEST(View, PaintsStretchedAtOtherZooms)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    // OnDraw reads the zoom from the document, one factor for each axis. At 2 each image pixel
    // covers a 2 x 2 block, so window pixel (7, 5) shows image pixel (3, 2), the last one.
    f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = 2.0f;
    QImage out(20, 10, QImage::Format_RGB32);
    out.fill(0x123456);
    {
        DeviceContext dc(&out);
        f.view->OnDraw(dc);
    }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(DisplayFixture::Rgb(out, x, y), f.ImagePixel(x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(DisplayFixture::Rgb(out, 8, 0), Background(*f.view));
    EXPECT_EQ(DisplayFixture::Rgb(out, 0, 6), Background(*f.view));
    // Zoom 1.5 fills trunc(4 x 1.5) x trunc(3 x 1.5) = 6 x 4 pixels.
    f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = 1.5f;
    out.fill(0x123456);
    {
        DeviceContext dc(&out);
        f.view->OnDraw(dc);
    }
    // The last filled pixel is (5, 3): 5 / 1.5 = 3.33 gives column 3 and 3 / 1.5 gives row 2. The
    // height 4.5 is cut to 4, so row 4 already belongs to the background.
    EXPECT_EQ(DisplayFixture::Rgb(out, 5, 3), f.ImagePixel(3, 2));
    EXPECT_EQ(DisplayFixture::Rgb(out, 6, 0), Background(*f.view));
    EXPECT_EQ(DisplayFixture::Rgb(out, 0, 4), Background(*f.view));
    // Zoom 0.0625 shrinks 4 x 3 pixels to nothing: the whole window shows the background.
    f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = 0.0625f;
    out.fill(0x123456);
    {
        DeviceContext dc(&out);
        f.view->OnDraw(dc);
    }
    // 4 x 0.0625 = 0.25 and 3 x 0.0625 = 0.19 both truncate to 0, so even the corner pixel has to
    // be background.
    EXPECT_EQ(DisplayFixture::Rgb(out, 0, 0), Background(*f.view));
}

// Paints the view's window as a paint event does, over a picture of what the window showed
// before (the sentinel colour); answers how many pixels still show it.
int StalePixels(CzefoView3& view, QImage& out)
{
    // The window is shown and its events are handled first, so that the viewport has its final
    // size when the picture is made to match it.
    view.show();
    QCoreApplication::processEvents();
    out = QImage(view.viewport()->size(), QImage::Format_RGB32);
    out.fill(0xFF00FF);
    // The empty flags leave out DrawWindowBackground, so Qt is not asked to lay a background under
    // the view's own painting. A pixel the view misses then keeps the sentinel and is counted.
    view.viewport()->render(&out, QPoint(), QRegion(), QWidget::RenderFlags());
    int stale = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            stale += DisplayFixture::Rgb(out, x, y) == 0xFF00FFu;
    return stale;
}

TEST(View, RepaintsTheWholeWindowAtEveryZoomAndSize)
{
    DisplayFixture f;
    std::vector<float> frame(40 * 30);
    // The values run from 1 to 97 and repeat out of step with the 40-pixel rows, so neighbouring
    // pixels differ and the frame is not one flat colour.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = float(i % 97 + 1);
    f.Load(40, 30, frame);
    struct Case { float zoom; int width, height; };
    // Zoom in, out three times, back to one, then a larger (maximised) and a smaller window.
    const Case cases[] = {{1.5f, 300, 200}, {1.0f, 300, 200}, {1.0f / 1.5f, 300, 200},
                          {1.0f / 2.25f, 300, 200}, {1.0f, 300, 200}, {1.0f, 900, 700},
                          {4.0f, 120, 90}, {0.0625f, 120, 90}};
    for (const Case& c : cases) {
        f.view->resize(c.width, c.height);
        f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = c.zoom;
        // Assigning the zoom does not notify the view, so OnUpdate is called by hand to bring the
        // scroll size into line before painting.
        f.view->OnUpdate(nullptr, 0, nullptr);
        QImage out;
        EXPECT_EQ(StalePixels(*f.view, out), 0) << "zoom " << c.zoom << " window " << c.width;
        // The image's edge in the window is its zoomed size less the scroll offset. At zoom 1 /
        // 1.5 the 40 columns take int(26.67) = 26 pixels, so background starts at x = 26 when
        // unscrolled. At zoom 4 the image is 160 x 120, larger than the 120 x 90 window, and the
        // unscrolled edge lies outside, which is why both checks are conditional.
        const int shownWidth = int(40 * c.zoom), shownHeight = int(30 * c.zoom);
        const DcPoint s = f.view->GetScrollPosition();
        if (shownWidth - s.x < out.width()) {
            EXPECT_EQ(DisplayFixture::Rgb(out, shownWidth - s.x, 0), Background(*f.view)) << c.zoom;
        }
        if (shownHeight - s.y < out.height()) {
            EXPECT_EQ(DisplayFixture::Rgb(out, 0, shownHeight - s.y), Background(*f.view)) << c.zoom;
        }
    }
}

TEST(View, WithoutAnImageTheWindowShowsItsBackground)
{
    DisplayFixture f;
    QImage out;
    EXPECT_EQ(StalePixels(*f.view, out), 0);
    EXPECT_EQ(DisplayFixture::Rgb(out, 5, 5), Background(*f.view));
}

TEST(View, DialogRequestsRunAtTheNextPaintEvenWithoutAnImage)
{
    DisplayFixture f;
    // Nothing is loaded here on purpose: OnDraw has to serve the requests before it gives up for
    // lack of an image. Each flag must read 0 afterwards, or the same dialog would be requested
    // again at the next paint.
    f.doc->m_bRequestDialog[kRequestPlayback] = 1;
    f.doc->m_bRequestDialog[kRequestDrift] = 1;
    QImage out(10, 10, QImage::Format_RGB32);
    {
        DeviceContext dc(&out);
        f.view->OnDraw(dc);
    }
    EXPECT_EQ(f.doc->m_bRequestDialog[kRequestPlayback], 0);
    EXPECT_EQ(f.doc->m_bRequestDialog[kRequestDrift], 0);
    ASSERT_NE(f.view->m_pPlaybackDlg, nullptr);
    EXPECT_TRUE(f.view->m_pPlaybackDlg->isVisible());
    EXPECT_EQ(f.view->m_pPlaybackDlg->windowTitle(), "Playback");
    EXPECT_EQ(f.view->m_nKernelSize, 7);
}

TEST(View, OpenersCreateOnceAndThenOnlyShow)
{
    DisplayFixture f;
    f.view->OpenDetectDialog();
    QWidget* detect = f.view->m_pDetectDlg;
    ASSERT_NE(detect, nullptr);
    EXPECT_FLOAT_EQ(f.view->m_fIntensityUnit, 1.0f);
    // A value that differs from the creation default shows whether the second call runs the
    // creation code again, which would put 1 back.
    f.view->m_fIntensityUnit = 3.0f;
    detect->hide();
    f.view->OpenDetectDialog();
    EXPECT_EQ(f.view->m_pDetectDlg, detect);
    EXPECT_TRUE(detect->isVisible());
    EXPECT_FLOAT_EQ(f.view->m_fIntensityUnit, 3.0f);  // set only at creation
    // The alignment opener only creates; the command shows.
    f.view->OpenAlignmentDialog();
    CDialAlign* align = f.view->m_pAlignmentDlg;
    ASSERT_NE(align, nullptr);
    EXPECT_FALSE(align->isVisible());
    EXPECT_EQ(align->IsDlgButtonChecked(align::kNoAlign), 1);  // ticked at creation only
    // Creation ticks this box, so clearing it by hand reveals any second creation: OnAlignment
    // must show the existing dialog with the box still clear.
    align->CheckDlgButton(align::kNoAlign, 0);
    f.view->OnAlignment();
    EXPECT_EQ(align->IsDlgButtonChecked(align::kNoAlign), 0);
    EXPECT_EQ(f.view->m_pAlignmentDlg, align);
    EXPECT_TRUE(align->isVisible());
}

// Curve, Detect and P(R2,tlag) dragged elsewhere, closed and opened
// again by their commands come back where the user put them.
TEST(View, ToolDialogsReopenWhereTheUserLeftThem)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    struct Case {
        const char* name;
        void (CzefoView3::*open)();
        // The dialog members have different pointer types, so a small lambda for each case turns
        // its member into a QWidget*. It is called after the opener, because the member may be
        // null until then.
        QWidget* (*dialog)(CzefoView3&);
    };
    const Case cases[] = {
        {"Curve", &CzefoView3::OpenCurveDialog, [](CzefoView3& v) -> QWidget* { return v.m_pCurveDlg; }},
        {"Detect", &CzefoView3::OpenDetectDialog, [](CzefoView3& v) -> QWidget* { return v.m_pDetectDlg; }},
        {"P(R2,tlag)", &CzefoView3::OpenSquaredDisplacementDialog,
         [](CzefoView3& v) -> QWidget* { return v.m_pSquaredDisplacementDlg; }},
    };
    for (const Case& c : cases) {
        (f.view->*c.open)();
        QCoreApplication::processEvents();
        QWidget* dialog = c.dialog(*f.view);
        ASSERT_NE(dialog, nullptr) << c.name;
        ASSERT_NE(dialog->windowHandle(), nullptr) << c.name;
        // The target is an offset from the place where the dialog first appeared, so reopening at
        // the default place cannot pass by chance.
        const QPoint dragged = dialog->pos() + QPoint(83, 57);
        // This moves the native window rather than calling QWidget::move, so the widget learns of
        // its new place through events, as with a real drag. They are handled before pos() is
        // checked.
        dialog->windowHandle()->setFramePosition(dragged);   // the user's drag
        QCoreApplication::processEvents();
        ASSERT_EQ(dialog->pos(), dragged) << c.name;
        dialog->hide();   // "Close"
        ASSERT_FALSE(dialog->isVisible()) << c.name;
        (f.view->*c.open)();
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->isVisible()) << c.name;
        EXPECT_EQ(dialog->pos().x(), dragged.x()) << c.name;
        EXPECT_EQ(dialog->pos().y(), dragged.y()) << c.name;
    }
}

TEST(View, PlaybackOpenerFillsTheControlsOnceAndRebuildsTheTableEveryTime)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    // The frame count must be set before the dialog opens, because the opener derives the range
    // from it: 12 frames give 0 to 11.
    f.doc->m_nFrameCount = 12;
    f.view->OpenPlaybackDialog();
    DialPlay2* play = f.view->m_pPlaybackDlg;
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->isVisible());
    EXPECT_EQ(f.view->m_nPlaybackFrames, 12);
    EXPECT_EQ(f.view->m_nFrom, 0);
    EXPECT_EQ(f.view->m_nTo, 11);
    EXPECT_EQ(f.view->m_nKernelSize, 7);
    const std::string shown = play->GetDlgItemText(1169);  // "Video rate (s)"
    // The two changes separate the opener's jobs. The frame time must not reach the existing
    // control's text, while the kernel size of 0 must be replaced by 7 when the table is rebuilt.
    f.view->m_fFrameTime = 0.5f;
    f.view->m_nKernelSize = 0;
    play->hide();
    f.view->OpenPlaybackDialog();
    EXPECT_EQ(f.view->m_pPlaybackDlg, play);
    EXPECT_TRUE(play->isVisible());
    EXPECT_EQ(play->GetDlgItemText(1169), shown);  // controls not filled again
    EXPECT_EQ(f.view->m_nKernelSize, 7);

    // The other openers: one object each, shown again on every command.
    using Opener = void (CzefoView3::*)();
    struct Case {
        Opener open;
        QWidget* (*dialog)(CzefoView3&);
    } cases[] = {
        {&CzefoView3::OpenCurveDialog, [](CzefoView3& v) -> QWidget* { return v.m_pCurveDlg; }},
        {&CzefoView3::OpenSquaredDisplacementDialog, [](CzefoView3& v) -> QWidget* { return v.m_pSquaredDisplacementDlg; }},
        {&CzefoView3::OpenTwoComponentDialog, [](CzefoView3& v) -> QWidget* { return v.m_pTwoComponentDlg; }},
        {&CzefoView3::OnDriftCorrection, [](CzefoView3& v) -> QWidget* { return v.m_pDriftDlg; }},
    };
    for (const Case& c : cases) {
        (f.view->*c.open)();
        QWidget* first = c.dialog(*f.view);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        // The dialog has to be a top-level window of its own, not a child embedded in the view.
        EXPECT_TRUE(first->isWindow());
        first->hide();
        (f.view->*c.open)();
        EXPECT_EQ(c.dialog(*f.view), first);
        EXPECT_TRUE(first->isVisible());
    }
}

TEST(View, ConversionsFollowZoomScrollAndTheAlignedRightHalf)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    int x = 8, y = 5;
    CpImage* im = f.doc->m_pImage;
    f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = 4.0f;
    // At zoom 4 with no scroll, (8, 5) becomes 8 / 4 = 2 and 5 / 4 = 1.25, cut to 1.
    f.view->ClientToImage(f.doc, im, &x, &y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    float fx = 8, fy = 5;
    // The float conversion also subtracts 1: 8 / 4 - 1 = 1 and 5 / 4 - 1 = 0.25.
    f.view->ClientToImageFloat(f.doc, im, &fx, &fy);
    EXPECT_FLOAT_EQ(fx, 1.0f);
    EXPECT_FLOAT_EQ(fy, 0.25f);
    // The way back aims at the pixel centre, (1 + 0.5) x 4 = 6, and not at the starting point 8.
    // The two float conversions are therefore not exact inverses of each other.
    f.view->ImageToClient(f.doc, im, &fx, &fy);
    EXPECT_FLOAT_EQ(fx, 6.0f);
    // No document or image: nothing changes.
    x = 8;
    f.view->ClientToImage(nullptr, im, &x, &y);
    f.view->ClientToImage(f.doc, nullptr, &x, &y);
    EXPECT_EQ(x, 8);

    // Aligned channels with a shift of 1: a point right of the middle is mirrored,
    // one exactly at the middle is not.
    std::fill(tracking::TransformParams, tracking::TransformParams + 20, 0.0);
    // Both transform arrays are cleared completely before one entry is set, so that only the shift
    // of 1 can act.
    std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    tracking::TransformFreeFlags[0] = 1;
    tracking::TransformParams[0] = 1.0;
    f.doc->m_bAlignOn = f.doc->m_bTwoChannels = 1;
    f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = 1.0f;
    x = 3;
    y = 1;
    f.view->ClientToImage(f.doc, im, &x, &y);
    // The image is 4 wide, so its middle is at 2. Only x = 3 lies beyond it and comes back as 2.
    EXPECT_EQ(x, 2);
    x = 2;
    f.view->ClientToImage(f.doc, im, &x, &y);
    EXPECT_EQ(x, 2);
    x = 3;
    // The plain conversion ignores the alignment even while both channel flags are on, so 3 stays
    // 3.
    f.view->ClientToImagePlain(f.doc, im, &x, &y);
    EXPECT_EQ(x, 3);
    // The arrays are global, so the shift and its flag are put back to zero for whatever test runs
    // next.
    tracking::TransformParams[0] = 0;
    tracking::TransformFreeFlags[0] = 0;
}

TEST(View, ConversionsReadTheViewsScrollPosition)
{
    DisplayFixture f;
    f.view->show();
    f.Load(256, 256, std::vector<float>(256 * 256, 5.0f));
    f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = 1.5f;
    f.view->OnUpdate(nullptr, 0, nullptr);
    // 256 x 1.5 = 384. The scroll below depends on this size having been set by OnUpdate, and the
    // assertions after it confirm that the view really moved to (30, 45).
    ASSERT_EQ(f.view->GetTotalSize().cx, 384);
    f.view->ScrollToPosition(DcPoint{30, 45});
    ASSERT_EQ(f.view->GetScrollPosition().x, 30);
    ASSERT_EQ(f.view->GetScrollPosition().y, 45);
    int x = 0, y = 0;
    // The scroll is added before dividing: (0 + 30) / 1.5 = 20 and (0 + 45) / 1.5 = 30. The float
    // version gives one less on each axis, 19 and 29.
    f.view->ClientToImage(f.doc, f.doc->m_pImage, &x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 30);
    float fx = 0, fy = 0;
    f.view->ClientToImageFloat(f.doc, f.doc->m_pImage, &fx, &fy);
    EXPECT_FLOAT_EQ(fx, 19.0f);
    EXPECT_FLOAT_EQ(fy, 29.0f);
    f.view->ImageToClient(f.doc, f.doc->m_pImage, &fx, &fy);
    // The pixel centre is scaled first and the scroll subtracted last: 19.5 x 1.5 - 30 = -0.75,
    // just left of the window.
    EXPECT_FLOAT_EQ(fx, 19.5f * 1.5f - 30);
    EXPECT_FLOAT_EQ(fy, 29.5f * 1.5f - 45);
}

TEST(View, ZoomOntoASelection)
{
    DisplayFixture f;
    f.Load(512, 64, std::vector<float>(512 * 64, 5.0f));
    // The selection is 100 wide in an image 512 wide, so the zoom becomes 512 / 100 = 5.12 on both
    // axes. The height of 64 plays no part; it would give 0.64.
    f.doc->m_rcSelection = RECT{10, 10, 110, 110};
    f.doc->m_bSelectionMade = 1;
    f.doc->m_bRedrawZoom = 1;
    f.view->OnUpdate(nullptr, 0, nullptr);
    EXPECT_FLOAT_EQ(f.doc->m_fZoom[0], 5.12f);
    EXPECT_FLOAT_EQ(f.doc->m_fZoom[1], 5.12f);
    EXPECT_EQ(f.doc->m_bSelectionMade, 0);
    EXPECT_EQ(f.doc->m_bRedrawZoom, 0);
    // The centre is in zoomed pixels and truncated: 60 x 5.12 = 307.2 gives 307. The total width
    // is cut likewise, 2621.44 to 2621.
    EXPECT_EQ(f.doc->m_nCentreX, 307);  // (10 + 110) / 2 x 5.12
    EXPECT_EQ(f.view->GetTotalSize().cx, 2621);
}

TEST(View, PrintsThePageAsPdf)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    QTemporaryDir dir;
    const QString path = dir.filePath("page.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    ASSERT_TRUE(f.view->PrintPage(printer));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the header and a minimum size are checked here. What lands on the page is compared
    // pixel by pixel in the raster test further down.
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    EXPECT_GT(file.size(), 500);
    // A view with no image prints an empty page without touching anything.
    DisplayFixture empty;
    QPrinter other;
    other.setOutputFormat(QPrinter::PdfFormat);
    other.setOutputFileName(dir.filePath("empty.pdf"));
    EXPECT_TRUE(empty.view->PrintPage(other));
}

TEST(View, PrintCommandsPrintOnePageOrNothingWhenCancelled)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    QTemporaryDir dir;
    // In scripted mode the service takes queued answers, so each command below must have its
    // answer queued before it is sent.
    PrintService::SetScripted(true);
    struct Case {
        int command;  // print, print direct, print preview
        PrintService::Kind kind;
    } cases[] = {{57607, PrintService::Kind::Dialog},
                 {57608, PrintService::Kind::Direct},
                 {57609, PrintService::Kind::Preview}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString("page%1.pdf").arg(c.command));
        PrintService::QueueAnswer(path.toStdString());
        ASSERT_TRUE(f.view->OnCmdMsg(c.command));
        ASSERT_FALSE(PrintService::Shown().empty());
        EXPECT_EQ(PrintService::Shown().back(), c.kind);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.command;
        EXPECT_TRUE(file.read(5).startsWith("%PDF"));
        // Cancelled: no page.
        const QString cancelled = dir.filePath(QString("none%1.pdf").arg(c.command));
        PrintService::QueueAnswer("");
        ASSERT_TRUE(f.view->OnCmdMsg(c.command));
        EXPECT_FALSE(QFile::exists(cancelled));
    }
    // Three commands sent twice make six, so cancelled requests are recorded as well.
    EXPECT_EQ(PrintService::Shown().size(), 6u);
    // The mode belongs to the service and not to the fixture, so it is switched off again for
    // later tests.
    PrintService::SetScripted(false);
}

TEST(View, PrintedPageHoldsOnlyTheImagePartOfTheWindowAtPrinterScale)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    // A printer of twice the screen's resolution: the window's 4 x 3 image part
    // becomes 8 x 6 page pixels; the rest of the window's area stays blank.
    f.view->m_bPrinting = true;
    f.view->m_nPrintDpiX = 2 * f.view->logicalDpiX();
    f.view->m_nPrintDpiY = 2 * f.view->logicalDpiY();
    const DcRect client = f.view->GetClientRect();
    // The page has twice the window's size on both axes, matching the doubled resolution, so page
    // pixel (x, y) corresponds to window pixel (x / 2, y / 2).
    QImage page(2 * client.Width(), 2 * client.Height(), QImage::Format_RGB32);
    page.fill(0xFFFFFF);
    {
        DeviceContext dc(&page);
        f.view->OnDraw(dc);
    }
    f.view->m_bPrinting = false;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(DisplayFixture::Rgb(page, x, y), f.ImagePixel(x / 2, y / 2)) << x << "," << y;
    // Just outside the 8 x 6 image the page is still white. Unlike painting on the screen,
    // printing must not fill the rest with the background colour.
    EXPECT_EQ(DisplayFixture::Rgb(page, 8, 0), 0xFFFFFFu);
    EXPECT_EQ(DisplayFixture::Rgb(page, 0, 6), 0xFFFFFFu);
    EXPECT_EQ(DisplayFixture::Rgb(page, page.width() - 1, page.height() - 1), 0xFFFFFFu);
}

TEST(View, RegionOutlineIsClosedOnTheScreenAndOpenWhileDrawn)
{
    DisplayFixture f;
    f.Load(40, 30, std::vector<float>(40 * 30, 0.0f));
    // The three vertices form a right-angled triangle whose closing edge is the diagonal x = y.
    // Pixel (11, 11) therefore tells a closed outline from an open one, and (15, 5) lies inside,
    // away from every edge.
    f.view->m_ptRegion[0] = POINT{2, 2};
    f.view->m_ptRegion[1] = POINT{20, 2};
    f.view->m_ptRegion[2] = POINT{20, 20};
    f.view->m_nRegionPoints = 3;
    QImage out(60, 40, QImage::Format_RGB32);
    auto paint = [&] {
        // Every paint starts from black, so a white pixel cannot be left over from the paint
        // before.
        out.fill(0);
        DeviceContext dc(&out);
        f.view->OnDraw(dc);
    };
    paint();
    EXPECT_EQ(DisplayFixture::Rgb(out, 10, 2), 0xFFFFFFu);   // first edge
    EXPECT_EQ(DisplayFixture::Rgb(out, 20, 10), 0xFFFFFFu);  // second edge
    EXPECT_EQ(DisplayFixture::Rgb(out, 11, 11), 0xFFFFFFu);  // closed back to the first vertex
    EXPECT_NE(DisplayFixture::Rgb(out, 15, 5), 0xFFFFFFu);   // inside stays as it is

    // While the mouse draws the region, the polyline is shown as drawn: open.
    f.view->m_bDefineRegion = 1;
    f.view->m_bButtonDown = 1;
    paint();
    EXPECT_EQ(DisplayFixture::Rgb(out, 10, 2), 0xFFFFFFu);
    EXPECT_NE(DisplayFixture::Rgb(out, 11, 11), 0xFFFFFFu);
    f.view->m_bDefineRegion = 0;
    f.view->m_bButtonDown = 0;

    // The outline follows zoom and scroll: vertex (x, y) at (x z - sx, y z - sy).
    f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = 2.0f;
    paint();
    // At zoom 2 the first edge runs from (4, 4) to (40, 4) and the second goes down from there at
    // x = 40.
    EXPECT_EQ(DisplayFixture::Rgb(out, 20, 4), 0xFFFFFFu);   // midway along the first edge
    EXPECT_EQ(DisplayFixture::Rgb(out, 40, 20), 0xFFFFFFu);  // on the second edge
    f.doc->m_fZoom[0] = f.doc->m_fZoom[1] = 1.0f;

    // Two vertices draw nothing.
    f.view->m_nRegionPoints = 2;
    paint();
    EXPECT_NE(DisplayFixture::Rgb(out, 10, 2), 0xFFFFFFu);

    // A printed page never gets the outline.
    f.view->m_nRegionPoints = 3;
    f.view->m_bPrinting = true;
    // Printing at the screen's own resolution keeps the scale at 1, so an outline would fall on
    // the same pixels as before. Their not being white shows that it was left out, not moved.
    f.view->m_nPrintDpiX = f.view->logicalDpiX();
    f.view->m_nPrintDpiY = f.view->logicalDpiY();
    paint();
    f.view->m_bPrinting = false;
    EXPECT_NE(DisplayFixture::Rgb(out, 10, 2), 0xFFFFFFu);
    EXPECT_NE(DisplayFixture::Rgb(out, 11, 11), 0xFFFFFFu);
}

TEST(View, RegionContrastSurvivesNewFramesUntilReset)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    EXPECT_EQ(f.doc->m_nDisplayMin, 10);
    EXPECT_EQ(f.doc->m_nDisplayMax, 120);
    f.view->m_ptRegionPixels[0] = POINT{1, 0};  // 20
    f.view->m_ptRegionPixels[1] = POINT{2, 1};  // 70
    // The count of 3 includes this point, which lies outside the 4 x 3 frame. It must be skipped
    // before any sample is read, and the range then comes from 20 and 70 alone.
    f.view->m_ptRegionPixels[2] = POINT{9, 9};  // outside: skipped
    f.view->m_nRegionPixels = 3;
    f.view->AdaptContrastToRegion();
    EXPECT_EQ(f.doc->m_nDisplayMin, 20);
    EXPECT_EQ(f.doc->m_nDisplayMax, 70);
    // A new frame puts its own range; the view's render restores the region's.
    f.doc->m_nDisplayMin = 0;
    // These values stand for what a new frame would write, and they differ from both the region's
    // range and the frame's own.
    f.doc->m_nDisplayMax = 1000;
    f.view->RenderFrameImage();
    EXPECT_EQ(f.doc->m_nDisplayMin, 20);
    EXPECT_EQ(f.doc->m_nFixedMin, 32000);
    EXPECT_EQ(f.doc->m_nFixedMax, -32000);
    f.view->ResetContrast();
    // The range is worked out from the frame again, 10 to 120. The 0 and 1000 written above do not
    // come back.
    EXPECT_EQ(f.doc->m_nDisplayMin, 10);
    EXPECT_EQ(f.doc->m_nDisplayMax, 120);
    // After the reset the region's minimum lies above its maximum, an order that no real set of
    // samples can give.
    EXPECT_EQ(f.doc->m_nRegionMin, 1874919424);
    EXPECT_EQ(f.doc->m_nRegionMax, -1874919424);
}

TEST(View, DisplayRangeFreezesACopyOfTheFrame)
{
    DisplayFixture f;
    std::vector<float> v = Ramp12();
    v[0] = -4.0f;
    v[1] = 0.0f;
    v[2] = 7.9f;
    f.Load(4, 3, v);
    f.view->ComputeDisplayRange();
    // Samples of zero or less do not count towards the minimum, so -4 and 0 are passed over. The
    // smallest remaining one, 7.9, is truncated to 7.
    EXPECT_EQ(f.doc->m_nCopyMin, 7);
    EXPECT_EQ(f.doc->m_nCopyMax, 120);
    EXPECT_EQ(f.doc->m_pFrameCopy[0], -4.0f);
    // Changing the work frame after the copy was made shows that the copy has its own storage:
    // sample 5 keeps its old value of 60.
    f.doc->m_pWorkFrame[5] = 9999.0f;
    EXPECT_EQ(f.doc->m_pFrameCopy[5], 60.0f);
}

TEST(View, ZoomAndColourMapCommandsOfTheDocumentReachTheView)
{
    DisplayFixture f;
    f.view->show();
    f.Load(64, 32, std::vector<float>(64 * 32, 50.0f));
    // One sample lies below a flat field of 50, so the picture has just two levels, and the
    // display minimum is lowered to match before rendering.
    f.doc->m_pWorkFrame[0] = 10.0f;
    f.doc->m_nDisplayMin = 10;
    f.doc->RenderFrame();
    ASSERT_TRUE(f.doc->OnCmdMsg(3296));  // x2
    EXPECT_EQ(f.view->GetTotalSize().cx, 128);
    EXPECT_EQ(f.view->GetTotalSize().cy, 64);
    // The steps build on each other: 64 x 2 x 1.5 = 192. After the return to 1:1, dividing by 1.5
    // gives 42.67, cut to 42.
    ASSERT_TRUE(f.doc->OnCmdMsg(3274));  // x1.5
    EXPECT_EQ(f.view->GetTotalSize().cx, 192);
    ASSERT_TRUE(f.doc->OnCmdMsg(3275));  // 1:1
    EXPECT_EQ(f.view->GetTotalSize().cx, 64);
    ASSERT_TRUE(f.doc->OnCmdMsg(3276));  // /1.5
    EXPECT_EQ(f.view->GetTotalSize().cx, 42);

    // Grey map: the minimum is black, the samples above it white.
    ASSERT_TRUE(f.doc->OnCmdMsg(3277));
    EXPECT_EQ(f.ImagePixel(0, 0), 0x000000u);
    EXPECT_EQ(f.ImagePixel(5, 5), 0xFEFEFEu);  // entry 255 shows grey 254
    ASSERT_TRUE(f.doc->OnCmdMsg(3278));  // heat map
    EXPECT_EQ(f.ImagePixel(5, 5), 0xFEF8F8u);  // map 3, colour 254
}

TEST(View, TheFrameLoopRendersThroughTheView)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    const unsigned top = f.ImagePixel(3, 2);
    // Pixel (3, 2) held 120, the top of the range. With every sample at 10 it must change once
    // rendered, and then match pixel (0, 0).
    std::fill(f.doc->m_pWorkFrame, f.doc->m_pWorkFrame + 12, 10.0f);
    ASSERT_TRUE(f.view->m_frameLoopHooks.renderFrame);
    f.view->m_frameLoopHooks.renderFrame();
    EXPECT_NE(f.ImagePixel(3, 2), top);
    EXPECT_EQ(f.ImagePixel(3, 2), f.ImagePixel(0, 0));
    // A repaint asked for on another thread reaches the window's thread later.
    ASSERT_TRUE(f.view->m_frameLoopHooks.repaint);
    std::thread worker([&] { f.view->m_frameLoopHooks.repaint(); });
    // This thread is blocked in join while the worker calls the hook, so the hook may only post
    // its request. If it waited for the window's thread, the test would hang here.
    worker.join();
    QCoreApplication::processEvents();
}

TEST(View, ToolbarCommandsOfTheView)
{
    DisplayFixture f;
    f.Load(4, 3, Ramp12());
    ASSERT_TRUE(f.view->OnCmdMsg(3299));
    EXPECT_EQ(f.doc->m_nPsfView, 1);
    ASSERT_TRUE(f.view->OnCmdMsg(3283));
    EXPECT_EQ(f.doc->m_nPsfView, 0);
    // The button 3280 is handled and changes nothing.
    const unsigned before = f.ImagePixel(2, 2);
    EXPECT_TRUE(f.view->OnCmdMsg(3280));
    EXPECT_EQ(f.ImagePixel(2, 2), before);
    EXPECT_EQ(f.doc->m_nPsfView, 0);
    // The dialog commands reach the openers directly.
    ASSERT_TRUE(f.view->OnCmdMsg(3286));
    ASSERT_NE(f.view->m_pTwoComponentDlg, nullptr);
    EXPECT_TRUE(f.view->m_pTwoComponentDlg->isVisible());
}

} // namespace
