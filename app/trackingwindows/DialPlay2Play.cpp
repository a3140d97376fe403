// The Playback dialog's frame buttons, "Play"/"Stop" with the playback worker, and
// the frame loop's user-interface effects (frame number, particle count, "Play"
// text, delay, repaint, movie frames), which the worker hands to the
// user-interface thread.
#include "app/trackingwindows/DialPlay2.h"

#include "app/AviMovie.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "platform/Services.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/PlaybackMovie.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// While the user-interface thread waits for the worker, it keeps serving what the
// worker may wait for (message boxes shown for it), but takes no user input.
void PumpEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// One movie at a time for the whole program: the view that records it owns it, and
// the workers of two stacks played at once never share it. Held only around the
// writer's calls, never while waiting for the user-interface thread.
std::mutex g_movieLock;
const CzefoView3* g_movieOwner = nullptr;

bool MovieOpenFor(const CzefoView3* view)
{
    std::lock_guard<std::mutex> g(g_movieLock);
    return g_pAviFile && g_movieOwner == view;
}

// A window effect of the frame loop handed to the user-interface thread while the
// worker plays: queued, and the worker goes on with the next frame. One request
// waits at most: a repaint or refresh asked for while the previous one has not run
// yet is merged into it, so the window shows the newest frame when it gets to it.
// The window reads the shared state under the tracking lock. Elsewhere it runs at once.
struct GuiMergedPost {
    std::shared_ptr<std::atomic<bool>> alive;
    tracking::PlaybackWorker* worker;
    std::function<void()> f;
    // Run on the worker after the request is queued (the tracking lock is free then).
    std::function<void()> then;
    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>>(false);
    void operator()() const
    {
        if (!*alive)
            return;
        if (!worker->OnWorkerThread()) {
            f();
            return;
        }
        if (!pending->exchange(true)) {
            worker->Post([alive = alive, f = f, pending = pending] {
                pending->store(false);
                if (*alive)
                    f();
            });
        }
        if (then)
            then();
    }
};

// A user-interface action that waits for the tracking lock (a paint, "Stop") gets it
// before the worker takes it again for the next frame: the worker waits until the
// action holds it (the action itself then runs while the worker waits for the lock),
// never for one that has not begun.
void LetWaitingWindowIn(const CzefoView3* view, const tracking::PlaybackWorker* worker)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (view->m_nLockWaiters.load() > 0 && !worker->StopRequested() &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
}

// A value that the worker shows in a control: the newest one is kept, and one request
// at most waits in the queue; it shows the value that is newest when it runs.
struct LatestValue {
    std::atomic<int64_t> value{0};
    std::atomic<bool> pending{false};

    static void Offer(const std::shared_ptr<LatestValue>& latest, tracking::PlaybackWorker& worker, int64_t v,
                      std::function<void(int64_t)> show)
    {
        latest->value.store(v);
        if (latest->pending.exchange(true))
            return;
        worker.Post([latest, show = std::move(show)] {
            latest->pending.store(false);
            show(latest->value.load());
        });
    }
};

// A message from the worker, queued for the user-interface thread.
struct GuiPost {
    std::shared_ptr<std::atomic<bool>> alive;
    tracking::PlaybackWorker* worker;
    std::function<void(const std::string&)> f;
    void operator()(const std::string& text) const
    {
        if (*alive)
            worker->Post([f = f, text] { f(text); });
    }
};

constexpr std::chrono::microseconds kScreenPeriod(1000000 / 60);

// The repaint of a playing stack, no more often than a screen shows frames: one asked for
// sooner after the last waits for its turn (merged with those that follow), so the window
// always ends on the newest frame.
std::function<void()> AtScreenRate(QObject* window, std::shared_ptr<std::atomic<bool>> alive,
                                   std::function<void()> repaint)
{
    using Clock = std::chrono::steady_clock;
    struct Turn {
        Clock::time_point last{};
        bool waiting = false;
    };
    auto turn = std::make_shared<Turn>();
    return [window, alive, repaint, turn] {
        const Clock::time_point now = Clock::now();
        if (now - turn->last >= kScreenPeriod) {
            turn->last = now;
            repaint();
            return;
        }
        if (turn->waiting)
            return;
        turn->waiting = true;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(turn->last + kScreenPeriod - now);
        QTimer::singleShot(wait, window, [alive, repaint, turn] {
            turn->waiting = false;
            if (!*alive)
                return;
            turn->last = Clock::now();
            repaint();
        });
    };
}

} // namespace

void DialPlay2::ConnectFrameButtons()
{
    for (int id : {play::kFirst, play::kPrevious, play::kNext, play::kLast})
        OnClicked(id, [this, id] { OnFrameButton(id); });
    OnClicked(play::kPlay, [this] { OnPlayStop(); });
}

void DialPlay2::OnFrameButton(int id)
{
    CzefoDoc* doc = Doc();
    if (IsPlaying() || !doc)
        return;
    ClearLiveFilter();
    CzefoView3& v = *m_pView;
    const int tm = v.m_bTrackingMode;
    const int n = doc->m_nFrameCount;
    const int from = v.m_nFrom, to = v.m_nTo;
    const bool all = v.m_bAllFrames != 0;
    switch (id) {
    case play::kFirst:
        v.ProcessFrames(all ? 0 : from, all ? 1 : from + 1, 1, tm, -1);
        break;
    case play::kPrevious:
        if (!all && doc->m_nCurrentFrame <= from) {
            auto g = v.LockTracking();
            doc->m_nCurrentFrame = from + 1;
        }
        v.ProcessFrames(0, -1, 1, tm, -1);
        break;
    case play::kNext:
        if (!all && doc->m_nCurrentFrame >= to) {
            auto g = v.LockTracking();
            doc->m_nCurrentFrame = to - 1;
        }
        v.ProcessFrames(-1, 0, 1, tm, -1);
        break;
    case play::kLast:
        v.ProcessFrames(all ? n - 1 : to, all ? n : to + 1, 1, tm, -1);
        break;
    }
}

void DialPlay2::OnPlayStop()
{
    if (IsPlaying() || m_worker.Running()) {
        m_bProgramMovesSlider = 0;
        StopPlayback();
        return;
    }
    m_bProgramMovesSlider = 1;
    SetDlgItemText(play::kPlay, "Stop");
    m_hThread = 1;
    HandWindowHooksToGuiThread();
    if (!m_worker.Start([this] { PlaybackThread(this); })) {
        RestoreWindowHooks();
        m_hThread = 0;
        m_bProgramMovesSlider = 0;
        SetDlgItemText(play::kPlay, "Play");
        return;
    }
    if (m_pDrainTimer)
        m_pDrainTimer->start();
}

void DialPlay2::PlaybackThread(void* dialog)
{
    auto* d = static_cast<DialPlay2*>(dialog);
    if (!d)
        return;
    d->PlayFrames();
    // Also when the range held no frame to play, the button reads "Play" again.
    auto alive = d->m_alive;
    d->m_worker.Post([d, alive] {
        if (*alive)
            d->SetDlgItemText(play::kPlay, "Play");
    });
    d->m_hThread = 0;
}

void DialPlay2::PlayFrames()
{
    auto alive = m_alive;
    m_worker.Post([this, alive] {
        if (*alive)
            ClearLiveFilter();
    });
    int first = 0, last = 0, tm = 0;
    {
        auto g = m_pView->LockTracking();
        CzefoDoc* doc = Doc();
        if (!doc)
            return;
        const CzefoView3& v = *m_pView;
        const int cur = doc->m_nCurrentFrame;
        tm = v.m_bTrackingMode;
        if (v.m_bAllFrames) {
            first = cur + 1;
            last = doc->m_nFrameCount;
        } else {
            first = cur < v.m_nFrom ? v.m_nFrom : cur;
            last = v.m_nTo + 1;
        }
    }
    m_pView->ProcessFrames(first, last, 1, tm, -1);
}

void DialPlay2::StopPlayback()
{
    const bool had = m_worker.Running() || IsPlaying();
    if (had && m_pView) {
        // The worker holds the tracking lock while it processes and shows a frame: a frame
        // it has begun is finished and shown, so the view, the frame number and the store
        // agree, and it reads no other.
        ++m_pView->m_nLockWaiters;
        auto g = m_pView->LockTracking();
        --m_pView->m_nLockWaiters;
        m_worker.RequestStop();
    }
    m_worker.Stop(PumpEvents);
    m_hThread = 0;
    RestoreWindowHooks();
    if (m_pDrainTimer)
        m_pDrainTimer->stop();
    if (!had)
        return;
    SetDlgItemText(play::kPlay, "Play");
    if (m_pView && m_pView->m_bAviRecording)
        m_pView->StopAviRecording();
    // The last frame's repaint may have been cut short by the stop.
    if (m_pView && *m_alive)
        m_pView->Invalidate();
}

void DialPlay2::WaitForPlayback()
{
    m_worker.Wait(PumpEvents);
    PlayEnded();
}

void DialPlay2::PlayEnded()
{
    if (m_pDrainTimer)
        m_pDrainTimer->stop();
    m_worker.Wait(PumpEvents);
    m_hThread = 0;
    RestoreWindowHooks();
    // The frame loop closed its movie when the range ended.
    if (!MovieOpenFor(m_pView))
        m_pView->m_bAviRecording = 0;
}

void DialPlay2::InstallFrameLoopHooks()
{
    tracking::FrameLoopHooks& h = m_pView->m_frameLoopHooks;
    auto alive = m_alive;
    tracking::PlaybackWorker* worker = &m_worker;
    CzefoView3* view = m_pView;

    h.workerRunning = [this] { return IsPlaying(); };
    h.stopRequested = [worker] { return worker->StopRequested(); };
    h.playbackDelay = [this] { return m_nDelay.load(); };
    h.sleepMs = [worker](int ms) {
        if (worker->OnWorkerThread())
            worker->Sleep(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    // The frame number and the particle count: the window shows the newest value that the
    // worker has reached when it gets to it (every value while it keeps up, the last one
    // always).
    auto frameShown = std::make_shared<LatestValue>();
    h.showFrameNumber = [this, alive, worker, frameShown](int frame, bool move) {
        LatestValue::Offer(frameShown, *worker, int64_t(frame) * 2 + (move ? 1 : 0), [this, alive](int64_t v) {
            if (!*alive)
                return;
            m_bProgramMovesSlider = 1;
            ShowFrameNumber(int(v >> 1), int(v & 1));
            m_bProgramMovesSlider = 0;
        });
    };
    h.setPlayButtonText = [this, alive, worker](const std::string& text) {
        worker->Post([this, alive, text] {
            if (*alive)
                SetDlgItemText(play::kPlay, text);
        });
    };
    auto countShown = std::make_shared<LatestValue>();
    h.showParticleCount = [this, alive, worker, countShown](int count) {
        LatestValue::Offer(countShown, *worker, count, [this, alive](int64_t v) {
            if (*alive)
                SetDlgItemText(play::kParticleCount, std::to_string(v));
        });
    };
    m_bHooksInstalled = true;
    if (!h.message)
        h.message = [](const std::string& text) { MsgBox::Show(text); };
    if (!h.renderFrame)
        h.renderFrame = [view] { view->RenderFrameImage(); };
    if (!h.repaint)
        h.repaint = [view] { view->RefreshView(); };

    // The movie: opened and written by whichever thread runs the frame loop; its frames
    // are the view rendered off-screen on the user-interface thread.
    struct MovieSize {
        int width = 0, height = 0;
    };
    auto size = std::make_shared<MovieSize>();
    h.aviOpen = [view, size](const std::string& path) {
        std::lock_guard<std::mutex> g(g_movieLock);
        // Another stack records: this range plays without a movie ("Problem with avi file").
        if (g_pAviFile && g_movieOwner != view)
            return false;
        if (g_pAviFile)
            AviCloseMovie();   // never leave a movie without its index
        *size = MovieSize{};
        const bool opened = AviOpenMovie(path);
        g_movieOwner = opened ? view : nullptr;
        return opened;
    };
    h.aviAddFrame = [alive, worker, view, size] {
        if (!MovieOpenFor(view))
            return false;
        // Rendered and packed on the user-interface thread; only the bytes cross over.
        auto dib = std::make_shared<std::vector<uint8_t>>();
        const bool ran = worker->Call([alive, view, size, dib] {
            if (!*alive)
                return;
            const QImage image = view->RenderToImage();
            if (size->width == 0) {
                size->width = image.width();
                size->height = image.height();
            }
            *dib = PackDib24(image, size->width, size->height);
        });
        if (!ran || dib->empty())
            return false;
        std::lock_guard<std::mutex> g(g_movieLock);
        return g_pAviFile && g_movieOwner == view && AviAddMovieFrame(dib->data(), "DIB", 25);
    };
    h.aviClose = [view] {
        std::lock_guard<std::mutex> g(g_movieLock);
        if (g_pAviFile && g_movieOwner == view) {
            AviCloseMovie();
            g_movieOwner = nullptr;
        }
    };
}

void DialPlay2::HandWindowHooksToGuiThread()
{
    // A play that ended by itself may not have given them back yet.
    RestoreWindowHooks();
    tracking::FrameLoopHooks& h = m_pView->m_frameLoopHooks;
    m_savedHooks = h;
    m_bHooksHandedOver = true;
    if (h.repaint) {
        const CzefoView3* view = m_pView;
        const tracking::PlaybackWorker* worker = &m_worker;
        h.repaint = GuiMergedPost{m_alive, &m_worker, AtScreenRate(m_pView, m_alive, h.repaint),
                                  [view, worker] { LetWaitingWindowIn(view, worker); }};
    }
    if (h.refreshCurves)
        h.refreshCurves = GuiMergedPost{m_alive, &m_worker, h.refreshCurves, nullptr};
    if (h.message)
        h.message = GuiPost{m_alive, &m_worker, h.message};
}

void DialPlay2::RestoreWindowHooks()
{
    if (!m_bHooksHandedOver || !m_pView)
        return;
    // A hook that a window chained onto ours meanwhile (a curve window opened while
    // playing) stays: it calls ours, which then runs at once.
    tracking::FrameLoopHooks& h = m_pView->m_frameLoopHooks;
    if (!h.repaint || h.repaint.target<GuiMergedPost>())
        h.repaint = m_savedHooks.repaint;
    if (!h.refreshCurves || h.refreshCurves.target<GuiMergedPost>())
        h.refreshCurves = m_savedHooks.refreshCurves;
    if (!h.message || h.message.target<GuiPost>())
        h.message = m_savedHooks.message;
    m_savedHooks = tracking::FrameLoopHooks();
    m_bHooksHandedOver = false;
}
