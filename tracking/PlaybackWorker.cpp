/*
 * Runs one body at a time on its own thread and carries closures from it to whichever thread
 * drains the queue. Post and Call append under m_lock, Drain takes items off and runs them in
 * order, and Finish alternates draining with short waits until the body has returned, then joins.
 * One condition variable serves the delay, Call and Finish, so a waiter checks its own condition
 * again on waking.
 */
#include "tracking/PlaybackWorker.h"

#include <chrono>
#include <system_error>

namespace tracking {

PlaybackWorker::~PlaybackWorker()
{
    // The owner stops the worker first; this only keeps the thread object from
    // ending the program when it did not.
    if (m_thread.joinable()) {
        m_stop = true;
        m_wake.notify_all();
        m_thread.join();
    }
}

bool PlaybackWorker::OnWorkerThread() const
{
    return m_running.load() && m_workerId.load() == std::this_thread::get_id();
}

bool PlaybackWorker::Start(std::function<void()> body)
{
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join();     // a worker that ended by itself
    m_stop = false;
    // Set before the thread exists: a short body could otherwise clear the flag first and leave it
    // stuck at true.
    m_running = true;
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            m_workerId = std::this_thread::get_id();
            body();
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_running = false;
            }
            m_wake.notify_all();
        });
    } catch (const std::system_error&) {
        // The system has no thread to give: nothing plays, and the caller says so.
        m_running = false;
        return false;
    }
    return true;
}

void PlaybackWorker::Finish(const std::function<void()>& pump)
{
    for (;;) {
        Drain();
        {
            std::unique_lock<std::mutex> g(m_lock);
            if (!m_running)
                break;
            // Post and Call do not signal m_wake, so the timeout bounds how long their work waits
            // for the next Drain.
            m_wake.wait_for(g, std::chrono::milliseconds(2));
        }
        if (pump)
            pump();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_workerId = std::thread::id();
    Drain();
}

void PlaybackWorker::RequestStop()
{
    {
        // Holding the lock closes the gap between a waiter's check of m_stop and its sleep, where
        // a notification would be lost.
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
}

void PlaybackWorker::Stop(const std::function<void()>& pump)
{
    RequestStop();
    Finish(pump);
    m_stop = false;
}

void PlaybackWorker::Wait(const std::function<void()>& pump) { Finish(pump); }

bool PlaybackWorker::Sleep(int ms)
{
    std::unique_lock<std::mutex> g(m_lock);
    return !m_wake.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void PlaybackWorker::Post(std::function<void()> work)
{
    if (!OnWorkerThread()) {
        work();
        return;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.push_back(std::move(work));
    ++m_queued;
}

void PlaybackWorker::Drain()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs unlocked, since work that calls RequestStop or HasQueuedWork takes the same
        // non-recursive mutex.
        work();
        {
            std::lock_guard<std::mutex> g(m_lock);
            ++m_done;
        }
        m_wake.notify_all();
    }
}

bool PlaybackWorker::HasQueuedWork() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return !m_queue.empty();
}

bool PlaybackWorker::Call(std::function<void()> work)
{
    if (!OnWorkerThread()) {
        work();
        return true;
    }
    std::unique_lock<std::mutex> g(m_lock);
    if (m_stop)
        return false;
    m_queue.push_back(std::move(work));
    // The queue is first in, first out, so the count doubles as a ticket: with 3 items queued
    // before, this one is 4 and has run once m_done reaches 4.
    const unsigned long ticket = ++m_queued;
    m_wake.wait(g, [&] { return m_done >= ticket || m_stop.load(); });
    return m_done >= ticket;
}

} // namespace tracking
