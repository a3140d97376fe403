// The PSF window and a play: while the window is off screen (never shown, closed with
// "Close", or minimised) the played frames leave it as it was; once it is on screen again it
// shows the data of the last frame played, the selected particle's fit window or the
// trajectory points, as a window on screen all along would show them.
#include "tests/playback/PlaybackFixture.h"

#include "app/StartupObjects.h"
#include "app/trackingwindows/CCubeView.h"
#include "app/trackingwindows/CDialogWindow.h"
#include "platform/Dialog.h"
#include "tracking/PsfData.h"

#include <QTimer>

#include <string>
#include <vector>

namespace {

// What the PSF window shows: the bar's texts and the 3-D view's data.
struct PsfShown {
    std::vector<std::string> texts;
    int surfaceMode = 0, dataSide = 0, modelSide = 0, pointCount = 0;
    std::vector<double> data;
    std::vector<float> points;
    bool operator==(const PsfShown& o) const
    {
        return texts == o.texts && surfaceMode == o.surfaceMode && dataSide == o.dataSide &&
               modelSide == o.modelSide && pointCount == o.pointCount && data == o.data && points == o.points;
    }
};

PsfShown Read(CDialogWindow& w)
{
    // What the worker handed over reaches the window on the user-interface thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    PsfShown s;
    for (int id : {gaussfit::kFrame, gaussfit::kChi2, gaussfit::kZ0, gaussfit::kAmplitude, gaussfit::kCxUm,
                   gaussfit::kSxUm, gaussfit::kCyUm, gaussfit::kSyUm})
        s.texts.push_back(w.m_wndDialogBar->GetDlgItemText(id));
    const CCubeView& c = *w.m_pCubeView;
    s.surfaceMode = c.m_bSurfaceMode;
    s.dataSide = c.m_nDataSide;
    s.modelSide = c.m_nModelSide;
    s.pointCount = c.m_nPointCount;
    if (c.m_bSurfaceMode)
        s.data.assign(c.m_pData.begin(), c.m_pData.begin() + size_t(c.m_nDataSide) * c.m_nDataSide);
    else
        for (int i = 0; i < c.m_nPointCount; ++i)
            s.points.insert(s.points.end(), {c.m_pPointX[i], c.m_pPointY[i], c.m_pPointFrame[i]});
    return s;
}

// The frame loop's last call for the PSF window, with the document's current frame then.
struct LastCall {
    int trajectory = -1, frame = -1, side = 0, lo = 0, hi = 0, current = -1;
    float angle = 0.f;
    int calls = 0;
};

struct PsfScene : PlaybackScene {
    CDialogWindow& win;
    LastCall last;

    PsfScene() : PlaybackScene(SpotStack(64, 24, 3), "psf_playing"), win(*doc.m_pDialogWindow)
    {
        DetectAndFit(20);
        auto collect = view.m_frameLoopHooks.collectTrackPoints;
        view.m_frameLoopHooks.collectTrackPoints = [this, collect](int t, int f, int side, int lo, int hi, float a) {
            last = LastCall{t, f, side, lo, hi, doc.m_nCurrentFrame, a, last.calls + 1};
            collect(t, f, side, lo, hi, a);
        };
    }

    // The window of an on-screen PSF window after the last call: the fit window and the
    // bar's values of the selected particle, or the trajectory points.
    void ExpectShowsTheLastCall(int mode)
    {
        ASSERT_GT(last.calls, 0);
        const PsfShown shown = Read(win);
        if (mode == 1) {
            std::vector<int32_t> x(kCubePointCapacity), y(kCubePointCapacity), f(kCubePointCapacity);
            const int n = tracking::CollectTrackPointLists(store(), last.current, x.data(), y.data(), f.data(),
                                                           kCubePointCapacity);
            EXPECT_EQ(shown.surfaceMode, 0);
            ASSERT_EQ(shown.pointCount, n);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(shown.points[3 * i + 1], float(y[i])) << i;
                EXPECT_EQ(shown.points[3 * i + 2], float(f[i])) << i;
            }
            return;
        }
        tracking::PsfSurface s;
        ASSERT_TRUE(tracking::CollectPsfSurface(store(), last.trajectory, last.frame, last.side, last.lo, last.hi,
                                                last.angle, doc.m_pWorkFrame, stack.width, stack.height,
                                                view.m_fPixelSize, s));
        EXPECT_EQ(shown.surfaceMode, 1);
        EXPECT_EQ(shown.texts[0], std::to_string(s.frame));
        char cx[32];
        std::snprintf(cx, sizeof cx, "%1.4e", double(s.cxUm));
        EXPECT_EQ(shown.texts[4], cx);
        EXPECT_EQ(shown.dataSide, s.dataSide);
        EXPECT_EQ(shown.modelSide, s.modelSide);
        EXPECT_EQ(shown.data, s.data);
    }
};

enum class OffScreen { NeverShown, Closed, Minimised };

TEST(PsfWindowWhilePlaying, OffScreenTheWindowWaitsAndOnScreenItShowsTheLastFramePlayed)
{
    const struct {
        int mode;
        OffScreen how;
    } rows[] = {
        {0, OffScreen::NeverShown}, {0, OffScreen::Closed}, {0, OffScreen::Minimised},
        {1, OffScreen::NeverShown}, {1, OffScreen::Closed}, {1, OffScreen::Minimised},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("display " + std::to_string(row.mode) + ", off screen " + std::to_string(int(row.how)));
        PsfScene sc;
        ASSERT_GE(sc.store().nParticleCount, 2);
        sc.view.m_nSelectedTrack = 1;
        if (row.how == OffScreen::NeverShown) {
            sc.doc.m_nPsfView = row.mode;
        } else {
            sc.view.OnPsfView(row.mode);   // the PSF button at the first frame
            ASSERT_TRUE(sc.win.IsOnScreen());
            if (row.how == OffScreen::Closed)
                PlaybackScene::Click(*sc.win.m_wndDialogBar, gaussfit::kClose);
            else
                sc.win.showMinimized();
            QApplication::processEvents();
            ASSERT_FALSE(sc.win.IsOnScreen());
        }
        const PsfShown before = Read(sc.win);

        sc.PlayFromFirstTo(sc.stack.frames - 1, true);
        ASSERT_EQ(sc.doc.m_nCurrentFrame, sc.stack.frames - 1);
        ASSERT_EQ(sc.last.frame, sc.stack.frames - 1);   // the selected particle was tracked to the end
        EXPECT_TRUE(Read(sc.win) == before) << "the window off screen took the played frames";

        sc.win.ShowRestored();
        EXPECT_TRUE(sc.win.IsOnScreen());
        sc.ExpectShowsTheLastCall(row.mode);
        sc.win.hide();
    }
}

// Shown while the worker plays: the window follows the play and ends with its last frame,
// never with data kept before it came on screen.
TEST(PsfWindowWhilePlaying, ShownDuringAPlayItEndsWithTheLastFrame)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE("display " + std::to_string(mode));
        PsfScene sc;
        sc.view.m_nSelectedTrack = 1;
        sc.doc.m_nPsfView = mode;
        sc.play().SetDelay(5);
        QTimer later;
        later.setSingleShot(true);
        QObject::connect(&later, &QTimer::timeout, &sc.win, [&] { sc.win.ShowRestored(); });
        later.start(30);
        sc.PlayFromFirstTo(sc.stack.frames - 1, true);
        ASSERT_TRUE(sc.win.IsOnScreen());
        EXPECT_FALSE(sc.win.HasKept());
        sc.ExpectShowsTheLastCall(mode);
        sc.win.hide();
    }
}

} // namespace
