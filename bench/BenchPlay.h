// What the benchmarks that play a stack through the real document, image view and playback
// dialog (off-screen platform) share: the stack opened and shown with its playback dialog, the
// user-interface thread run until a play has ended, and the process's CPU time.
#pragma once

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/trackingwindows/DialPlay2.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <functional>
#include <memory>
#include <string>

namespace benchplay {

// Processor time of the whole process (every thread), in seconds.
inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A stack opened in the document, shown in a view of side `viewSide` with its playback
// dialog open, set to follow the trajectories it holds through every frame (background
// removed, no new particles searched). The view goes before the document.
struct PlayedStack {
    std::unique_ptr<CzefoDoc> doc;
    std::unique_ptr<CzefoView3> view;
    DialPlay2* play = nullptr;
};

// False, the benchmark's run skipped with the reason, where the stack does not open.
inline bool OpenPlayedStack(benchmark::State& state, const std::string& path, int viewSide, PlayedStack& s)
{
    s.doc = std::make_unique<CzefoDoc>();
    if (!s.doc->OnOpenDocument(path)) {
        state.SkipWithError("the stack does not open");
        return false;
    }
    s.view = std::make_unique<CzefoView3>();
    s.view->SetDocument(s.doc.get());
    s.view->resize(viewSide, viewSide);
    s.view->show();
    s.view->OpenPlaybackDialog();
    s.play = s.view->m_pPlaybackDlg;
    s.doc->m_bRemoveBackground = 1;
    s.view->m_bSearchNew = 0;
    s.view->m_bAllFrames = 1;
    return true;
}

// Runs the user-interface thread's event loop until the worker has ended, its last queued
// work has run and `waits` (where given) has nothing more to wait for. What the worker queued
// last is shown by the window's drain; a leftover after the worker has ended is drained here
// so that the run ends.
inline void RunUntilPlayEnded(DialPlay2& d, const std::function<bool()>& waits = {})
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!d.IsPlaying() && !d.Worker().Running())
            d.Worker().Drain();
        if (!d.IsPlaying() && !d.Worker().Running() && !d.Worker().HasQueuedWork() && !(waits && waits()))
            loop.quit();
    });
    poll.start();
    loop.exec();
    d.WaitForPlayback();
}

} // namespace benchplay
