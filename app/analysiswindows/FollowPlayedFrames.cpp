#include "app/analysiswindows/FollowPlayedFrames.h"

#include "app/CzefoView3.h"
#include "platform/Services.h"

#include <QEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <algorithm>

namespace {

// While a request waits or the title names a frame, the end of the play is looked for this
// often.
constexpr std::chrono::milliseconds kPlayEndPoll(10);

} // namespace

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

PlayedFrameRefresh::PlayedFrameRefresh(QWidget* window, CzefoView3* view, std::function<void()> refresh)
    : QObject(window), m_window(window), m_view(view), m_refresh(std::move(refresh)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_window->installEventFilter(this);
}

bool PlayedFrameRefresh::OffScreen() const { return !m_window->isVisible() || m_window->isMinimized(); }

bool PlayedFrameRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange && m_missed && !OffScreen()) {
        m_missed = false;
        Run(m_refresh);
    }
    return QObject::eventFilter(watched, event);
}

bool PlayedFrameRefresh::Playing() const
{
    const tracking::FrameLoopHooks& h = m_view->m_frameLoopHooks;
    return h.workerRunning && h.workerRunning();
}

void PlayedFrameRefresh::Request()
{
    if (!m_window->isVisible())
        return;   // shown again, it computes then
    if (m_window->isMinimized()) {
        m_missed = true;   // restored, it computes then
        return;
    }
    m_waiting = true;
    if (!Playing() || Clock::now() >= m_nextTurn)
        Run(m_refresh);
    else
        Arm();
}

void PlayedFrameRefresh::Shown(const QShowEvent* event, const std::function<void()>& showAgain)
{
    if (event->spontaneous())
        return;   // restored by the window system: it was visible all along
    if (m_shows++ == 0)
        return;
    Run(showAgain);
}

void PlayedFrameRefresh::Run(const std::function<void()>& refresh)
{
    m_waiting = false;
    m_missed = false;
    ++m_refreshes;
    const std::chrono::nanoseconds start = ThreadCpuTime();
    refresh();
    // Its cost: the processor time this thread spent on it (not the time it waited for the
    // tracking lock or lost to the playing threads).
    const std::chrono::nanoseconds cost = ThreadCpuTime() - start;
    const Clock::time_point end = Clock::now();
    m_nextTurn = end + std::max<Clock::duration>(kWaitPerCost * cost, kShortestWait);
    ShowTitle();
    if (m_labelled)
        Arm();
}

void PlayedFrameRefresh::OnTimer()
{
    if (OffScreen()) {
        m_missed = m_missed || (m_waiting && m_window->isVisible());
        m_waiting = false;
        return;
    }
    if (!Playing()) {
        if (m_waiting)
            Run(m_refresh);
        else
            ShowTitle();
        return;
    }
    if (m_waiting && Clock::now() >= m_nextTurn)
        Run(m_refresh);
    else
        Arm();
}

void PlayedFrameRefresh::Arm()
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_nextTurn - Clock::now());
    const auto wait = m_waiting ? std::clamp(left, std::chrono::milliseconds(0), kPlayEndPoll) : kPlayEndPoll;
    if (!m_timer->isActive() || m_timer->remainingTime() > wait.count())
        m_timer->start(wait);
}

void PlayedFrameRefresh::ShowTitle()
{
    // During a play the frames move on from the one the result is of: the title says which.
    const bool label = Playing() && m_resultFrame >= 0;
    if (!m_labelled)
        m_title = m_window->windowTitle();
    if (label)
        m_window->setWindowTitle(m_title + QString(" - frame %1").arg(m_resultFrame));
    else if (m_labelled)
        m_window->setWindowTitle(m_title);
    m_labelled = label;
}

std::function<void()> FollowPlayedFrames(tracking::FrameLoopHooks& hooks, PlayedFrameRefresh* follow)
{
    std::function<void()> previous = hooks.refreshCurves;
    QPointer<PlayedFrameRefresh> self(follow);
    hooks.refreshCurves = [self, previous] {
        if (previous)
            previous();
        PostToGuiThread([self] {
            if (self)
                self->Request();
        });
    };
    return previous;
}
