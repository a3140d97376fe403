// The playback worker: one thread at most, started by "Play" and ended by "Stop".
// Stop is cooperative: it sets a flag that the frame loop checks before it reads,
// shows or records a frame, and it wakes the worker's waits (the playback delay and
// its waits for the user-interface thread). The worker is joined, never killed.
//
// The worker never touches widgets: it queues work for the user-interface thread
// (Post), which drains the queue (Drain) from a timer and while it waits for the
// worker to end. Plain C++: no Qt.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tracking {

class PlaybackWorker
{
public:
    PlaybackWorker() = default;
    ~PlaybackWorker();
    PlaybackWorker(const PlaybackWorker&) = delete;
    PlaybackWorker& operator=(const PlaybackWorker&) = delete;

    // Runs body on a new thread; false while a worker still runs or when no thread can
    // be started. The stop request of the previous run is cleared.
    bool Start(std::function<void()> body);
    // Started and its body not yet returned.
    bool Running() const { return m_running.load(); }
    bool StopRequested() const { return m_stop.load(); }
    bool OnWorkerThread() const;

    // Asks the worker to stop and wakes its waits; returns at once.
    void RequestStop();
    // Asks the worker to stop and wakes its waits, then waits for it to end while
    // calling pump (the user-interface thread keeps serving the worker meanwhile), and
    // joins it. Nothing happens when no thread exists.
    void Stop(const std::function<void()>& pump);
    // Waits for a worker that ends by itself, pumping, and joins it.
    void Wait(const std::function<void()>& pump);

    // The playback delay: sleeps ms milliseconds, less when Stop comes; false then.
    bool Sleep(int ms);

    // Work for the user-interface thread: queued from the worker, run at once on any
    // other thread (the user-interface thread itself).
    void Post(std::function<void()> work);
    // Runs the queued work (user-interface thread).
    void Drain();
    bool HasQueuedWork() const;
    // From the worker: queues work and waits until it has run, or until Stop; false
    // when it did not run. From another thread: runs it at once.
    bool Call(std::function<void()> work);

private:
    void Finish(const std::function<void()>& pump);

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<std::thread::id> m_workerId{};
    mutable std::mutex m_lock;
    std::condition_variable m_wake;   // the delay and Call wait on it
    std::deque<std::function<void()>> m_queue;
    unsigned long m_done = 0;         // queued items run so far
    unsigned long m_queued = 0;       // queued items so far
};

} // namespace tracking
