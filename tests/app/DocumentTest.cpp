// The document's defaults and commands: zoom steps and their limits, the update rules of
// the zoom buttons, colour maps during the two-colour display, mouse modes, the dialog
// request bytes and the manual.
#include "app/CzefoDoc.h"
#include "app/StartupObjects.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

// Asks the document for a command's state the way the frame does. The state starts as enabled, so
// a false result can only come from the document's handler, and a command the document does not
// handle fails the test instead of passing as enabled.
bool Enabled(CzefoDoc& doc, int id)
{
    CmdUI ui;
    ui.id = id;
    ui.enabled = true;
    EXPECT_TRUE(doc.OnUpdateCmdMsg(ui)) << id;
    return ui.enabled;
}

} // namespace

TEST(Document, Defaults)
{
    // A document by itself, with no window, view or file, so these are the values its constructor
    // leaves.
    CzefoDoc doc;
    EXPECT_EQ(doc.m_nColorMap, 2);
    // Neutral levels: 256 means no shift and no contrast change, and the cuts 512 and 0 become
    // (512 - 512) / 2 = 0 and (512 - 0) / 2 = 256, the full range.
    EXPECT_EQ(std::vector<int>(doc.m_nLevel, doc.m_nLevel + 4), (std::vector<int>{256, 256, 512, 0}));
    EXPECT_EQ(doc.m_fZoom[0], 1.0f);
    EXPECT_EQ(doc.m_nBytesPerSample, 2);
    EXPECT_EQ(doc.m_nFileKind, -1);
    // Frames count from 0, so -1 stands for no frame loaded.
    EXPECT_EQ(doc.m_nCurrentFrame, -1);
    EXPECT_EQ(doc.m_bPeakZoneSearch, 1);
    EXPECT_EQ(doc.m_bRemoveBackground, 1);
    EXPECT_EQ(doc.m_bGaussFilter, 1);
    EXPECT_EQ(doc.m_bAlexOrder12, 1);
    EXPECT_EQ(doc.m_nStackCount, 1);
    EXPECT_EQ(doc.m_bResetStack, 1);
    EXPECT_EQ(doc.m_bShowLabels, 1);
    EXPECT_EQ(doc.m_bShowTrajectories, 1);
    EXPECT_EQ(doc.m_fBrightness, 1.0f);
    EXPECT_EQ(doc.m_bRectangleMode, 1);
    EXPECT_EQ(doc.m_bMeasureMode, 0);
    EXPECT_EQ(doc.GetImage(), nullptr);
    EXPECT_EQ(doc.m_pWorkFrame, nullptr);
    // Unlike the image and the work frame, the track store exists from the start, and code may use
    // it before anything is loaded.
    ASSERT_NE(doc.m_pTrackStore, nullptr);
    EXPECT_EQ(doc.m_pTrackStore->nParticleCount, 0);
    EXPECT_EQ(doc.m_pTrackStore->nCandidateCount, 0);
    for (uint8_t b : doc.m_bRequestDialog)
        EXPECT_EQ(b, 0);
    EXPECT_FALSE(Enabled(doc, CMD_ZOOM_ONE));   // already 1:1
    EXPECT_FALSE(Enabled(doc, CMD_FILE_OPEN));
    EXPECT_FALSE(Enabled(doc, CMD_FILE_MRU_FIRST));
    EXPECT_FALSE(Enabled(doc, CMD_FILE_MRU_LAST));
}

TEST(Document, ZoomInStepsStopAtTheUpperLimit)
{
    struct Case
    {
        const char* name;
        void (CzefoDoc::*step)();
        // The limit is tested on the zoom before a step, not on its result, so the last accepted
        // step may overshoot 400. Doubling goes from 256 to 512 on the ninth step.
        int taken;         // steps accepted from 1.0
        float last;        // zoom after them
    } cases[] = {
        {"x1.5", &CzefoDoc::OnZoomIn, 15, 437.89f},
        {"x2", &CzefoDoc::OnZoomTimesTwo, 9, 512.0f},
    };
    for (const Case& c : cases) {
        CzefoDoc doc;
        for (int i = 0; i < c.taken; ++i) {
            EXPECT_TRUE(Enabled(doc, CMD_ZOOM_IN)) << c.name << " " << i;
            (doc.*c.step)();
        }
        EXPECT_NEAR(doc.m_fZoom[0], c.last, 0.01f) << c.name;
        EXPECT_EQ(doc.m_fZoom[0], doc.m_fZoom[1]);
        EXPECT_FALSE(Enabled(doc, CMD_ZOOM_IN)) << c.name;
        float before = doc.m_fZoom[0];
        // Cleared so that a refused step which still asked for a redraw would be noticed. Both
        // kinds of step are then tried, whichever one reached the limit.
        doc.m_bRedrawZoom = 0;
        doc.OnZoomIn();
        doc.OnZoomTimesTwo();
        EXPECT_EQ(doc.m_fZoom[0], before) << c.name;
        EXPECT_EQ(doc.m_bRedrawZoom, 0) << c.name;
        EXPECT_TRUE(Enabled(doc, CMD_ZOOM_ONE));
    }
    // The fifteenth x1.5 step starts below 400: about 291.9 to 437.9.
    CzefoDoc doc;
    for (int i = 0; i < 14; ++i)
        doc.OnZoomIn();
    EXPECT_NEAR(doc.m_fZoom[0], 291.93f, 0.01f);
}

TEST(Document, ZoomOutStopsAtOneSixteenth)
{
    CzefoDoc doc;
    // Six steps give 1 / 1.5^6 = 0.0878, still above 0.0625, so a seventh is accepted and ends
    // below the limit at 0.0585.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(Enabled(doc, CMD_ZOOM_OUT)) << i;
        doc.OnZoomOut();
    }
    EXPECT_NEAR(doc.m_fZoom[0], 0.0585f, 0.0001f);
    EXPECT_FALSE(Enabled(doc, CMD_ZOOM_OUT));
    doc.OnZoomOut();
    EXPECT_NEAR(doc.m_fZoom[0], 0.0585f, 0.0001f);

    CzefoDoc exact;
    // The limit itself already counts as reached. 0.0625 is exact in a float, so the comparisons
    // here are reliable.
    exact.m_fZoom[0] = exact.m_fZoom[1] = 0.0625f;
    EXPECT_FALSE(Enabled(exact, CMD_ZOOM_OUT));
    exact.OnZoomOut();
    EXPECT_EQ(exact.m_fZoom[0], 0.0625f);
    // One axis at its limit is enough to refuse.
    CzefoDoc oneAxis;
    // The other axis stays at 1.0, where it could still grow; the step must be refused for both,
    // or the axes would drift apart.
    oneAxis.m_fZoom[1] = 400.0f;
    EXPECT_FALSE(Enabled(oneAxis, CMD_ZOOM_IN));
    oneAxis.OnZoomTimesTwo();
    EXPECT_EQ(oneAxis.m_fZoom[0], 1.0f);
}

TEST(Document, ZoomStepKeepsTheCentreInImagePixels)
{
    CzefoDoc doc;
    // The centre is kept in zoomed pixels, so each step has to convert it: divide by the old zoom,
    // truncate to an image pixel, multiply by the new one.
    doc.m_nCentreX = 101;
    doc.m_nCentreY = 51;
    doc.OnZoomIn();                        // (101, 51) x 1.5, truncated
    EXPECT_EQ(doc.m_nCentreX, 151);
    EXPECT_EQ(doc.m_nCentreY, 76);
    EXPECT_EQ(doc.m_fPrevZoom[0], 1.0f);
    // Truncation makes in and out again lossy. For y, 51 becomes 76.5, cut to 76; then 76 / 1.5 =
    // 50.67 is cut to 50, one less than at the start.
    doc.OnZoomOut();                       // 151 / 1.5 = 100.67 -> 100, then x 1.0
    EXPECT_EQ(doc.m_nCentreX, 100);
    EXPECT_EQ(doc.m_nCentreY, 50);
    EXPECT_EQ(doc.m_fPrevZoom[0], 1.5f);
    EXPECT_EQ(doc.m_bRedrawZoom, 1);

    // 1:1 without an image keeps the centre; with one it centres on the image.
    doc.OnZoomTimesTwo();
    // Values that no earlier step produced, set at zoom 2.0. Rescaling them to 1.0 would give 3
    // and 4, so finding 7 and 9 proves that the centre was left alone.
    doc.m_nCentreX = 7;
    doc.m_nCentreY = 9;
    doc.OnZoomOneToOne();
    EXPECT_EQ(doc.m_fZoom[0], 1.0f);
    EXPECT_EQ(doc.m_fZoom[1], 1.0f);
    EXPECT_EQ(doc.m_fPrevZoom[0], 1.0f);
    EXPECT_EQ(doc.m_nCentreX, 7);
    EXPECT_EQ(doc.m_nCentreY, 9);
    doc.m_pImage = new CpImage;
    // An odd width shows the rounding: 31 / 2 is cut to 15, while 20 / 2 is exactly 10.
    ASSERT_NE(doc.m_pImage->Create(31, 20, 24, 0), nullptr);
    doc.OnZoomOneToOne();
    EXPECT_EQ(doc.m_nCentreX, 15);
    EXPECT_EQ(doc.m_nCentreY, 10);
}

TEST(Document, ZoomToSelectionNeedsASelection)
{
    CzefoDoc doc;
    // With no selection the command does nothing. With one, the document's visible part is to
    // raise the redraw flag.
    doc.OnZoomToSelection();
    EXPECT_EQ(doc.m_bRedrawZoom, 0);
    doc.m_bSelectionMade = 1;
    doc.OnZoomToSelection();
    EXPECT_EQ(doc.m_bRedrawZoom, 1);
}

TEST(Document, ColourMapsAndMouseModes)
{
    CzefoDoc doc;
    doc.OnColorMap0();
    EXPECT_EQ(doc.m_nColorMap, 0);
    doc.OnColorMap3();
    EXPECT_EQ(doc.m_nColorMap, 3);
    // The two-colour display keeps everything, even the index.
    doc.m_nChannelMode = 2;
    doc.m_bMultiColor = 1;
    doc.OnColorMap2();
    EXPECT_EQ(doc.m_nColorMap, 3);
    doc.m_bMultiColor = 0;                 // one colour of two halves: maps apply
    doc.OnColorMap2();
    EXPECT_EQ(doc.m_nColorMap, 2);

    // Each display image gets the map's palette: grey for map 0, colours for map 3.
    doc.m_nChannelMode = 0;
    // Eight bits per pixel, because only images of that depth or less carry a palette to read
    // back.
    doc.m_pImage = new CpImage;
    ASSERT_NE(doc.m_pImage->Create(4, 4, 8, 0), nullptr);
    // A second image in one of the copy slots checks that a new map reaches the copies and not
    // just the main image.
    doc.m_pImageCopy[2] = new CpImage;
    ASSERT_NE(doc.m_pImageCopy[2]->Create(4, 4, 8, 0), nullptr);
    auto greyCount = [](CpImage* image) {
        int n = 0;
        for (int i = 0; i < 256; ++i) {
            RGBQUAD c = image->GetPaletteColor(BYTE(i));
            // The comparison adds 1 for an entry whose three parts are equal and 0 otherwise.
            n += c.rgbRed == c.rgbGreen && c.rgbGreen == c.rgbBlue;
        }
        return n;
    };
    doc.OnColorMap0();
    EXPECT_EQ(greyCount(doc.m_pImage), 256);
    EXPECT_EQ(greyCount(doc.m_pImageCopy[2]), 256);
    doc.OnColorMap3();
    // A loose bound, since a coloured map may hold some greys too: map 3 starts with black.
    EXPECT_LT(greyCount(doc.m_pImage), 200);
    EXPECT_LT(greyCount(doc.m_pImageCopy[2]), 200);

    // The two mouse modes exclude each other, so each command must also clear the other's flag.
    doc.OnMeasureLineMode();
    EXPECT_EQ(doc.m_bRectangleMode, 0);
    EXPECT_EQ(doc.m_bMeasureMode, 1);
    doc.OnSelectRectangleMode();
    EXPECT_EQ(doc.m_bRectangleMode, 1);
    EXPECT_EQ(doc.m_bMeasureMode, 0);
}

TEST(Document, DialogRequestBytesInToolbarOrder)
{
    // The position in this array is the index of the request byte. The two checks below tie its
    // first and last entries to the named constants, so reordering either side shows up.
    const int ids[] = {CMD_PLAYBACK_DIALOG, CMD_DETECT_DIALOG, CMD_CURVE_DIALOG, CMD_SQUARED_DISP_DIALOG,
                       CMD_TWO_COMPONENT_DIALOG, CMD_ALIGNMENT_DIALOG, CMD_DRIFT_DIALOG};
    EXPECT_EQ(ids[kRequestPlayback], 3281);
    EXPECT_EQ(ids[kRequestDrift], 3294);
    for (int i = 0; i < 7; ++i) {
        // A fresh document for each command, so that a byte set in an earlier round cannot hide a
        // wrong one.
        CzefoDoc doc;
        EXPECT_TRUE(doc.OnCmdMsg(ids[i]));
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(doc.m_bRequestDialog[j], i == j ? 1 : 0) << ids[i];
    }
}

TEST(Document, HelpOpensTheManualOrSaysItIsMissing)
{
    QTemporaryDir dir;
    char saved[kAppDirSize];
    // The directory is global to the test program, so the whole buffer is saved here and put back
    // at the end.
    std::memcpy(saved, g_szAppDir, sizeof saved);
    std::strncpy(g_szAppDir, dir.path().toStdString().c_str(), sizeof g_szAppDir - 1);
    // In scripted mode the messages and opened files can be read back through Shown() and
    // Opened().
    MsgBox::SetScripted(true);
    Desktop::SetScripted(true);

    CzefoDoc doc;
    // A missing manual still counts as a handled command: one message names the file and nothing
    // is opened.
    EXPECT_TRUE(doc.OnCmdMsg(CMD_HELP_MANUAL));
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_NE(MsgBox::Shown()[0].text.find("Quendil Users Manual.pdf"), std::string::npos);
    EXPECT_TRUE(Desktop::Opened().empty());

    // ManualPath() follows the directory set above, so the file lands where the command looks. The
    // temporary stream is closed at the end of this statement, before the manual is opened.
    std::ofstream(CzefoDoc::ManualPath()) << "%PDF-1.4\n";
    MsgBox::ClearShown();
    doc.OnHelpManual();
    EXPECT_TRUE(MsgBox::Shown().empty());
    EXPECT_EQ(Desktop::Opened(), std::vector<std::string>{dir.path().toStdString() + "/Quendil Users Manual.pdf"});

    // Both switches are shared by the whole program, so they are turned off again for the tests
    // that follow.
    MsgBox::SetScripted(false);
    Desktop::SetScripted(false);
    std::memcpy(g_szAppDir, saved, sizeof saved);
}
