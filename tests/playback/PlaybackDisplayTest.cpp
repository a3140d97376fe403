// Playing with the display on: the worker never waits for the window (a repaint the
// window has not shown yet is merged into the next), every frame is still processed
// and the window ends on the last one; the store is the same with the display off.
#include "tests/playback/PlaybackFixture.h"

#include <QEvent>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Frames rendered by the loop, on whichever thread runs it.
struct RenderCount {
    std::atomic<int> count{0};
    std::atomic<int> lastFrame{-1};

    void Attach(PlaybackScene& sc)
    {
        auto render = sc.view.m_frameLoopHooks.renderFrame;
        CzefoDoc* doc = &sc.doc;
        sc.view.m_frameLoopHooks.renderFrame = [this, render, doc] {
            lastFrame = doc->m_nCurrentFrame;
            ++count;
            if (render)
                render();
        };
    }
};

// The frame that the view showed at each of its paints (read between two frames, as
// the paint reads it).
struct PaintLog : QObject {
    PlaybackScene& sc;
    std::vector<int> frames;
    explicit PaintLog(PlaybackScene& s) : sc(s) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto g = sc.view.LockTracking();
            frames.push_back(sc.doc.m_nCurrentFrame);
        }
        return false;
    }
};

bool SameTrajectories(const tracking::TrackStore& a, const tracking::TrackStore& b)
{
    if (a.nParticleCount != b.nParticleCount || a.nCandidateCount != b.nCandidateCount)
        return false;
    const size_t n = size_t(a.nParticleCount);
    return std::memcmp(a.ParticleList, b.ParticleList, n * sizeof(tracking::TrackRecord)) == 0 &&
           std::memcmp(a.ParticleScores, b.ParticleScores, n * sizeof(tracking::TrackFrameScores)) == 0 &&
           std::memcmp(a.CandidateList, b.CandidateList, size_t(a.nCandidateCount) * sizeof(tracking::TrackRecord)) ==
               0;
}

constexpr int kFrames = 24;

TEST(PlaybackDisplay, TheWorkerPlaysOnWhileTheWindowIsBusy)
{
    PlaybackScene sc(SpotStack(64, kFrames, 4));
    sc.view.show();
    sc.DetectAndFit(20);
    ASSERT_EQ(sc.store().nParticleCount, 4);
    RenderCount rec;
    rec.Attach(sc);
    PaintLog paints(sc);
    sc.view.viewport()->installEventFilter(&paints);
    DialPlay2& d = sc.play();
    sc.Click(d, play::kPlay);
    // The user-interface thread is busy elsewhere and serves no event: the worker
    // still processes, renders and tracks every frame of the range.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (d.Worker().Running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(d.Worker().Running()) << "the worker waits for the window";
    EXPECT_EQ(rec.count.load(), kFrames - 1);
    EXPECT_EQ(rec.lastFrame.load(), kFrames - 1);
    // What the window had not shown yet was merged: a few requests at most wait.
    EXPECT_TRUE(d.Worker().HasQueuedWork());
    paints.frames.clear();
    d.WaitForPlayback();
    QApplication::processEvents();
    EXPECT_EQ(d.GetDlgItemText(play::kFrameLabel), std::to_string(kFrames - 1));
    EXPECT_EQ(d.GetSliderPos(play::kFrameSlider), kFrames - 1);
    EXPECT_EQ(d.GetDlgItemText(play::kPlay), "Play");
    EXPECT_EQ(d.GetDlgItemText(play::kParticleCount), "4");
    ASSERT_FALSE(paints.frames.empty());
    EXPECT_LE(paints.frames.size(), 3u);
    EXPECT_EQ(paints.frames.back(), kFrames - 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sc.store().ParticleList[i].lastFrame, kFrames - 1) << i;
    sc.view.viewport()->removeEventFilter(&paints);
}

TEST(PlaybackDisplay, TheWindowShowsTheFramesWhileItKeepsUp)
{
    PlaybackScene sc(SpotStack(48, kFrames, 3));
    sc.view.show();
    sc.DetectAndFit(20);
    PaintLog paints(sc);
    sc.view.viewport()->installEventFilter(&paints);
    DialPlay2& d = sc.play();
    d.SetSliderPos(play::kDelaySlider, 30);
    sc.Click(d, play::kPlay);
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return !d.IsPlaying() && !d.Worker().Running(); }));
    d.WaitForPlayback();
    QApplication::processEvents();
    sc.view.viewport()->removeEventFilter(&paints);
    // With a delay the window has the time to show the frames as they come, in order,
    // and ends on the last one.
    ASSERT_GE(paints.frames.size(), 3u);
    for (size_t k = 1; k < paints.frames.size(); ++k)
        EXPECT_LE(paints.frames[k - 1], paints.frames[k]);
    EXPECT_EQ(paints.frames.back(), kFrames - 1);
    EXPECT_EQ(d.GetDlgItemText(play::kFrameLabel), std::to_string(kFrames - 1));
}

TEST(PlaybackDisplay, TheStoreIsTheSameWithTheDisplayOnAndOff)
{
    const synth::StackConfig c = SpotStack(64, kFrames, 5, 11);
    PlaybackScene on(c, "display_on");
    PlaybackScene off(c, "display_off");
    on.view.show();
    for (PlaybackScene* sc : {&on, &off}) {
        sc->DetectAndFit(20);
        ASSERT_EQ(sc->store().nParticleCount, 5);
    }
    // Off: nothing rendered, nothing repainted.
    off.view.m_frameLoopHooks.renderFrame = nullptr;
    off.view.m_frameLoopHooks.repaint = nullptr;
    for (PlaybackScene* sc : {&on, &off}) {
        sc->Click(sc->play(), play::kPlay);
        sc->play().WaitForPlayback();
        EXPECT_EQ(sc->doc.m_nCurrentFrame, kFrames - 1);
    }
    EXPECT_TRUE(SameTrajectories(on.store(), off.store()));
}

} // namespace
