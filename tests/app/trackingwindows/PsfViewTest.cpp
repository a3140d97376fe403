// The image view's PSF buttons and CollectTrackPoints on a document holding a generated
// stack: the document's PSF window is shown and receives the selected particle's fit window
// or the trajectory points of the frames before the current one.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/StartupObjects.h"
#include "platform/Dialog.h"
#include "platform/Services.h"
#include "tests/tracking/TrackingFixture.h"
#include "app/trackingwindows/CCubeView.h"
#include "app/trackingwindows/CDialogWindow.h"
#include "tracking/PsfData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// A 48 x 48 stack of `frames` frames holding two slow, bright particles (seed `seed`),
// written to a file `name` (its path in `path`) and opened in `doc`.
void OpenSlowPair(int frames, uint32_t seed, const char* name, synth::Stack& stack, CzefoDoc& doc, std::string& path)
{
    synth::StackConfig c = QuietStack(48, frames, 2, seed);
    c.diffusion = 0.01;
    c.amplitude = 800;
    stack = synth::Generate(c);
    path = UniqueTempPath(name);
    ASSERT_TRUE(synth::WriteSpe16(path, stack));
    MsgBox::SetScripted(true);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    MsgBox::SetScripted(false);
}

// Frame 0 filtered, the pair detected and fitted there (their two trajectories the only ones
// kept), trajectory 1 selected.
void DetectThePairAndSelectOne(CzefoView3& view, CzefoDoc& doc)
{
    view.ProcessFrames(-1, 0, 1, 0, -2);
    view.DetectParticles(0, 0.2f, true, true);
    view.ProcessFrames(-1, 0, 1, 1, doc.m_pTrackStore->nParticleCount);
    view.RemoveTrajectories(-1);
    ASSERT_EQ(doc.m_pTrackStore->nParticleCount, 2);
    view.m_nSelectedTrack = 1;
}

TEST(PsfView, ButtonsShowTheWindowAndTheFrameLoopFeedsIt)
{
    synth::Stack stack;
    CzefoDoc doc;
    std::string path;
    ASSERT_NO_FATAL_FAILURE(OpenSlowPair(6, 3, "psf_view.spe", stack, doc, path));
    CzefoView3 view;
    const int W = stack.width;
    view.SetDocument(&doc);
    ASSERT_NE(doc.m_pDialogWindow, nullptr);
    CDialogWindow& win = *doc.m_pDialogWindow;
    const CCubeView& cube = *win.m_pCubeView;

    ASSERT_NO_FATAL_FAILURE(DetectThePairAndSelectOne(view, doc));
    view.ProcessFrames(1, 6, 1, 1, -1);
    ASSERT_EQ(doc.m_nCurrentFrame, 5);

    // Surface display: the fit window of trajectory 1 at the current frame.
    EXPECT_FALSE(win.isVisible());
    view.OnPsfView(0);
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(doc.m_nPsfView, 0);
    EXPECT_EQ(win.m_wndDialogBar->GetDlgItemText(gaussfit::kFrame), "5");
    EXPECT_EQ(cube.m_bSurfaceMode, 1);
    ASSERT_GT(cube.m_nDataSide, 2);
    EXPECT_EQ(cube.m_nModelSide, cube.m_nDataSide * tracking::PsfModelUpsampling(cube.m_nDataSide));
    // The particle is at the window's centre: its brightest sample is within a pixel of it.
    const int side = cube.m_nDataSide;
    int best = 0;
    for (int k = 1; k < side * side; ++k)
        if (cube.m_pData[k] > cube.m_pData[best])
            best = k;
    EXPECT_LE(std::abs(best % side - side / 2), 1);
    EXPECT_LE(std::abs(best / side - side / 2), 1);
    char cx[32];
    std::snprintf(cx, sizeof cx, "%1.4e", double(doc.m_pTrackStore->ParticleList[1].points[5].x * view.m_fPixelSize));
    EXPECT_EQ(win.m_wndDialogBar->GetDlgItemText(gaussfit::kCxUm), cx);

    // Point display: both trajectories' points of frames 0..4, mirrored in x.
    view.OnPsfView(1);
    EXPECT_EQ(doc.m_nPsfView, 1);
    EXPECT_EQ(cube.m_bSurfaceMode, 0);
    EXPECT_EQ(cube.m_nPointCount, 1 + 5 + 1 + 5 + 1 + 1);
    EXPECT_EQ(g_cubePoints.frame[0], -1);
    EXPECT_EQ(g_cubePoints.frame[1], 0);
    EXPECT_EQ(g_cubePoints.frame[6], -1);
    EXPECT_EQ(g_cubePoints.frame[13], -2);
    EXPECT_FLOAT_EQ(cube.m_pPointX[1], float(W - g_cubePoints.x[1] - 1));
    EXPECT_EQ(cube.m_nCols, W);
    win.hide();
}

// Frames processed while the window is off screen leave it as it was; shown, it holds what
// it would hold had it been on screen: the selected particle's fit window at the last frame
// that reached it, taken from that frame (the frames after it left the trajectory behind).
TEST(PsfView, OffScreenFramesAreShownWhenTheWindowComesOnScreen)
{
    synth::Stack stack;
    CzefoDoc doc;
    std::string path;
    ASSERT_NO_FATAL_FAILURE(OpenSlowPair(8, 5, "psf_offscreen.spe", stack, doc, path));
    CzefoView3 view;
    view.SetDocument(&doc);
    CDialogWindow& win = *doc.m_pDialogWindow;
    const CCubeView& cube = *win.m_pCubeView;
    struct {
        int t = -1, f = -1, side = 0, lo = 0, hi = 0;
        float angle = 0.f;
    } last;
    auto collect = view.m_frameLoopHooks.collectTrackPoints;
    view.m_frameLoopHooks.collectTrackPoints = [&](int t, int f, int side, int lo, int hi, float a) {
        last = {t, f, side, lo, hi, a};
        collect(t, f, side, lo, hi, a);
    };

    ASSERT_NO_FATAL_FAILURE(DetectThePairAndSelectOne(view, doc));
    ASSERT_FALSE(win.IsOnScreen());
    view.ProcessFrames(1, 4, 1, 1, -1);   // tracked to frame 3
    ASSERT_EQ(last.f, 3);
    tracking::PsfSurface expected;
    ASSERT_TRUE(tracking::CollectPsfSurface(*doc.m_pTrackStore, last.t, last.f, last.side, last.lo, last.hi,
                                            last.angle, doc.m_pWorkFrame, stack.width, stack.height,
                                            view.m_fPixelSize, expected));
    view.ProcessFrames(4, 8, 1, 0, -1);   // played on without tracking: frame 3 stays the last reached
    ASSERT_EQ(doc.m_nCurrentFrame, 7);
    ASSERT_EQ(last.f, 3);
    EXPECT_EQ(win.m_wndDialogBar->GetDlgItemText(gaussfit::kFrame), "");
    EXPECT_EQ(cube.m_nDataSide, 0);

    win.ShowRestored();
    ASSERT_TRUE(win.IsOnScreen());
    EXPECT_EQ(win.m_wndDialogBar->GetDlgItemText(gaussfit::kFrame), "3");
    ASSERT_EQ(cube.m_nDataSide, expected.dataSide);
    EXPECT_EQ(cube.m_nModelSide, expected.modelSide);
    EXPECT_TRUE(std::equal(expected.data.begin(), expected.data.end(), cube.m_pData.begin()));
    EXPECT_FALSE(win.HasKept());
    win.hide();
    std::remove(path.c_str());
}

} // namespace
