// The analysis dialogs that follow the frame loop: after every played frame, hand edit and new
// selection (the hooks' refreshCurves), the visible dialog recomputes on the user-interface
// thread. Each dialog adds itself after those already following.
//
// A refresh can cost far more than a frame (the population fits at every lag), so while the
// playback worker plays, a dialog refreshes only when its turn comes: after each refresh it
// waits eight times what that refresh cost (the processor time it took) before the next, so
// that following the play adds at most about an eighth to its cost, and never less than a
// screen's frame (a plot redrawn more often shows nothing more). A request made meanwhile waits and is carried out when
// the turn comes or as soon as the play has ended. While a play runs the dialog's title names
// the frame its result is of; with no play it shows the result of the current frame and its
// own title. A hidden or minimised dialog computes nothing; it shows the current result as it is
// shown again or restored, whatever shows it.
#pragma once

#include "tracking/FrameLoop.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class CzefoView3;
class QShowEvent;
class QTimer;
class QWidget;

class PlayedFrameRefresh : public QObject
{
public:
    // How many times its own cost a dialog waits after a refresh before the next one of a play.
    static constexpr int kWaitPerCost = 8;
    // The shortest wait after a refresh of a play: a screen's frame.
    static constexpr std::chrono::microseconds kShortestWait{1000000 / 60};

    // `window` is the dialog, `refresh` its computation for a played frame.
    PlayedFrameRefresh(QWidget* window, CzefoView3* view, std::function<void()> refresh);

    // A played frame, a hand edit or a new selection (user-interface thread).
    void Request();
    // From the dialog's showEvent: a dialog shown again runs `showAgain` at once, whatever the
    // play; shown for the first time its opener computes.
    void Shown(const QShowEvent* event, const std::function<void()>& showAgain);
    // The frame whose result the dialog now holds (its computation reads it with the result,
    // under the tracking lock).
    void SetResultFrame(int frame) { m_resultFrame = frame; }
    int ResultFrame() const { return m_resultFrame; }
    // A request waits for the dialog's turn (or for the play's end).
    bool Waiting() const { return m_waiting; }
    // Refreshes made so far (requests and showings).
    long Refreshes() const { return m_refreshes; }

protected:
    // Restored from minimised: what it missed meanwhile is computed now.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;
    bool Playing() const;
    // Hidden or minimised: not on screen, nothing to compute for.
    bool OffScreen() const;
    void Run(const std::function<void()>& refresh);
    void OnTimer();
    void Arm();
    void ShowTitle();

    QWidget* m_window;
    CzefoView3* m_view;
    std::function<void()> m_refresh;
    QTimer* m_timer;
    Clock::time_point m_nextTurn{};
    int m_resultFrame = -1;
    int m_shows = 0;
    long m_refreshes = 0;
    bool m_waiting = false;
    bool m_missed = false;   // a request came while minimised
    bool m_labelled = false;
    QString m_title;
};

// The processor time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime();

// Chains `follow`'s request to the hooks' present refresh; returns that one (for a dialog that
// puts it back when it goes).
std::function<void()> FollowPlayedFrames(tracking::FrameLoopHooks& hooks, PlayedFrameRefresh* follow);
