#include "base/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quendil {
namespace {

int DefaultThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 64u));
}

// Workers wait for a job; a job is a body and a chunk count that the threads
// (caller included) take chunk by chunk. One job runs at a time: a
// ParallelFor called while another runs (from another thread or from inside a
// body) runs on its own caller's thread.
class Pool {
public:
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    std::atomic<int> threads{DefaultThreads()};

    bool TryRun(int chunks, const std::function<void(int)>& chunk)
    {
        std::unique_lock<std::mutex> busy(run_, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        const int helpers = std::min(threads.load(), chunks) - 1;
        {
            std::lock_guard<std::mutex> lock(m_);
            while (static_cast<int>(threads_.size()) < helpers) {
                const int index = static_cast<int>(threads_.size());
                threads_.emplace_back([this, index] { Work(index); });
            }
            job_ = &chunk;
            helpers_ = helpers;
            chunks_ = chunks;
            next_.store(0);
            pending_ = chunks;
            ++generation_;
        }
        wake_.notify_all();
        Take(chunk);
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return pending_ == 0 && active_ == 0; });
        job_ = nullptr;
        return true;
    }

private:
    void Take(const std::function<void(int)>& chunk)
    {
        int finished = 0;
        for (int i = next_.fetch_add(1); i < chunks_; i = next_.fetch_add(1)) {
            chunk(i);
            ++finished;
        }
        if (finished > 0) {
            std::lock_guard<std::mutex> lock(m_);
            pending_ -= finished;
            if (pending_ == 0)
                done_.notify_all();
        }
    }

    // A worker counts as active from taking a job until it has left it, so the
    // caller never returns (and never starts the next job) under a worker that
    // still holds the old one.

    // Worker `index` takes part in a job only when the job asked for that many.
    void Work(int index)
    {
        unsigned seen = 0;
        for (;;) {
            const std::function<void(int)>* job;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return quit_ || (generation_ != seen && job_); });
                if (quit_)
                    return;
                seen = generation_;
                if (index >= helpers_)
                    continue;
                job = job_;
                ++active_;
            }
            Take(*job);
            std::lock_guard<std::mutex> lock(m_);
            if (--active_ == 0 && pending_ == 0)
                done_.notify_all();
        }
    }

    std::mutex run_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* job_ = nullptr;
    int chunks_ = 0;
    std::atomic<int> next_{0};
    int pending_ = 0;
    int active_ = 0;
    int helpers_ = 0;
    unsigned generation_ = 0;
    bool quit_ = false;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

} // namespace

int WorkerThreads()
{
    return ThePool().threads;
}

void SetWorkerThreads(int count)
{
    ThePool().threads = std::max(1, count);
}

void ParallelFor(int count, const std::function<void(int begin, int end)>& body)
{
    if (count <= 0)
        return;
    const int threads = std::min(WorkerThreads(), count);
    if (threads <= 1) {
        body(0, count);
        return;
    }
    // A few chunks per thread even out rows of unequal cost.
    const int chunks = std::min(count, threads * 4);
    // The chunk function holds one pointer, which std::function keeps without
    // allocating: a loop run once per frame allocates nothing.
    struct Split {
        int count, chunks;
        const std::function<void(int, int)>* body;
    } split{count, chunks, &body};
    const Split* sp = &split;
    const std::function<void(int)> run = [sp](int i) {
        const int begin = static_cast<int>(static_cast<long long>(sp->count) * i / sp->chunks);
        const int end = static_cast<int>(static_cast<long long>(sp->count) * (i + 1) / sp->chunks);
        if (begin < end)
            (*sp->body)(begin, end);
    };
    if (!ThePool().TryRun(chunks, run))
        body(0, count);
}

} // namespace quendil
