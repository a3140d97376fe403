// The analysis dialogs while frames are played: a refresh waits its turn (eight times the cost
// of the one before, and at least a screen's frame), the title names the frame of the result shown meanwhile, and once the
// play has ended the dialog shows the current frame's result under its own title. Without a
// play every request refreshes at once.
#include "ReportScene.h"

#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "app/analysiswindows/FollowPlayedFrames.h"
#include "tracking/TrackStore.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool PumpUntil(const std::function<bool()>& pred, int limitMs = 5000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A window whose refresh costs about `costMs` of processor time and records when it ran, what
// it cost and which frame it took.
struct TimedWindow
{
    CzefoDoc doc;
    CzefoView3 view;
    QWidget window;
    PlayedFrameRefresh* follow = nullptr;
    bool playing = false;
    int frame = 0;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> runs;
    std::vector<std::chrono::nanoseconds> costs;
    std::vector<int> frames;

    explicit TimedWindow(int costMs)
    {
        view.m_frameLoopHooks.workerRunning = [this] { return playing; };
        window.setWindowTitle("Plot");
        window.show();
        follow = new PlayedFrameRefresh(&window, &view, [this, costMs] {
            const Clock::time_point start = Clock::now();
            const std::chrono::nanoseconds cpu = ThreadCpuTime();
            while (ThreadCpuTime() - cpu < std::chrono::milliseconds(costMs)) {
            }
            costs.push_back(ThreadCpuTime() - cpu);
            follow->SetResultFrame(frame);
            frames.push_back(frame);
            runs.emplace_back(start, Clock::now());
        });
        FollowPlayedFrames(view.m_frameLoopHooks, follow);
    }
    // The frame loop's request after frame f.
    void Played(int f)
    {
        frame = f;
        view.m_frameLoopHooks.refreshCurves();
        QApplication::processEvents();
    }
};

} // namespace

TEST(PlayedFrameRefresh, APlayRefreshesAWindowInTurnsOfEightTimesItsCost)
{
    TimedWindow w(3);
    w.playing = true;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(250);
    int f = 0;
    while (Clock::now() < end) {
        w.Played(++f);
        // While a request waits, the title names the frame of the result shown.
        if (w.follow->Waiting() && !w.frames.empty()) {
            EXPECT_EQ(w.window.windowTitle().toStdString(), "Plot - frame " + std::to_string(w.frames.back()));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_GE(w.runs.size(), 2u);
    EXPECT_LT(int(w.runs.size()) * 4, f) << "a refresh at most every few frames";
    for (size_t i = 1; i < w.runs.size(); ++i) {
        EXPECT_GE(w.runs[i].first - w.runs[i - 1].second, PlayedFrameRefresh::kWaitPerCost * w.costs[i - 1]) << i;
    }
    // The play ends: the last frame's result, under the window's own title.
    w.playing = false;
    ASSERT_TRUE(PumpUntil([&] { return !w.follow->Waiting() && w.window.windowTitle() == "Plot"; }));
    EXPECT_EQ(w.frames.back(), f);
}

TEST(PlayedFrameRefresh, WithoutAPlayEveryRequestRefreshesAtOnce)
{
    TimedWindow w(3);
    for (int f = 1; f <= 12; ++f) {
        w.Played(f);
        EXPECT_FALSE(w.follow->Waiting());
        ASSERT_FALSE(w.frames.empty());
        EXPECT_EQ(w.frames.back(), f);
    }
    EXPECT_EQ(w.window.windowTitle().toStdString(), "Plot");
    // A hidden window computes nothing.
    w.window.hide();
    w.Played(13);
    EXPECT_EQ(w.frames.back(), 12);
}

// A minimised window computes nothing, during a play or without one; restored, it shows the
// result of the frame now, once.
TEST(PlayedFrameRefresh, AMinimisedWindowComputesWhenItIsRestored)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "during a play" : "without a play");
        TimedWindow w(1);
        w.Played(1);
        ASSERT_EQ(w.frames.size(), 1u);
        w.window.setWindowState(Qt::WindowMinimized);
        w.playing = playing;
        for (int f = 2; f <= 30; ++f) {
            w.Played(f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QApplication::processEvents();
        EXPECT_EQ(w.frames.size(), 1u) << "the minimised window took frame " << w.frames.back();
        w.window.setWindowState(Qt::WindowNoState);
        QApplication::processEvents();
        ASSERT_EQ(w.frames.size(), 2u);
        EXPECT_EQ(w.frames.back(), 30);
        w.playing = false;
    }
}

// Each dialog that follows played frames: a request that comes right after a refresh of a play
// (sooner than a screen's frame) waits, the title names the frame shown; at the play's end the dialog shows the current
// frame's result.
TEST(PlayedFrameRefresh, EveryAnalysisDialogWaitsItsTurnDuringAPlayAndShowsTheLastFrameAfterIt)
{
    struct Row
    {
        const char* name;
        std::function<Dialog*(CzefoView3&)> open;
        std::function<PlayedFrameRefresh*(CzefoView3&)> follow;
    };
    const Row rows[] = {
        {"Curve window",
         [](CzefoView3& v) -> Dialog* {
             v.OpenCurveDialog();
             return v.m_pCurveDlg;
         },
         [](CzefoView3& v) { return v.m_pCurveDlg->m_pFollow; }},
        {"P(R2,tlag)",
         [](CzefoView3& v) -> Dialog* {
             v.OpenSquaredDisplacementDialog();
             ClickButton(*v.m_pSquaredDisplacementDlg, sqdisp::kFit);
             return v.m_pSquaredDisplacementDlg;
         },
         [](CzefoView3& v) { return v.m_pSquaredDisplacementDlg->m_pFollow; }},
        {"Two Component",
         [](CzefoView3& v) -> Dialog* {
             v.OpenTwoComponentDialog();
             ClickButton(*v.m_pTwoComponentDlg, twocomp::kCreate);
             ClickButton(*v.m_pTwoComponentDlg, twocomp::kFit);
             return v.m_pTwoComponentDlg;
         },
         [](CzefoView3& v) { return v.m_pTwoComponentDlg->m_pFollow; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportScene s(200);
        for (int t = 0; t < 4; ++t)
            AddBrownianTrack(s.store(), 0, 199, 0.5 + 0.2 * t, 20 + t);
        bool playing = false;
        s.view.m_frameLoopHooks.workerRunning = [&] { return playing; };
        Dialog* dlg = row.open(s.view);
        PlayedFrameRefresh* follow = row.follow(s.view);
        ASSERT_NE(follow, nullptr);
        const std::string title = dlg->windowTitle().toStdString();

        playing = true;
        s.doc.m_nCurrentFrame = 100;
        s.view.m_frameLoopHooks.refreshCurves();
        QApplication::processEvents();
        EXPECT_EQ(follow->ResultFrame(), 100);
        EXPECT_EQ(dlg->windowTitle().toStdString(), title + " - frame 100");

        // A request carried out when its turn comes, and the next one right after it.
        s.doc.m_nCurrentFrame = 120;
        follow->Request();
        ASSERT_TRUE(PumpUntil([&] { return !follow->Waiting(); }));
        EXPECT_EQ(follow->ResultFrame(), 120);
        s.doc.m_nCurrentFrame = 150;
        follow->Request();
        EXPECT_TRUE(follow->Waiting());
        EXPECT_EQ(follow->ResultFrame(), 120);
        EXPECT_EQ(dlg->windowTitle().toStdString(), title + " - frame 120");

        playing = false;
        ASSERT_TRUE(PumpUntil([&] { return !follow->Waiting() && dlg->windowTitle().toStdString() == title; }));
        EXPECT_EQ(follow->ResultFrame(), 150);
    }
}
