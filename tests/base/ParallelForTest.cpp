#include "base/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using quendil::ParallelFor;
using quendil::SetWorkerThreads;
using quendil::WorkerThreads;

namespace {

struct WorkerCount {
    explicit WorkerCount(int n) : saved(WorkerThreads()) { SetWorkerThreads(n); }
    ~WorkerCount() { SetWorkerThreads(saved); }
    int saved;
};

} // namespace

// Every index is visited exactly once, in chunks that tile [0, count), whatever
// the number of workers and however the count compares with it.
TEST(ParallelFor, VisitsEveryIndexOnce)
{
    for (int workers : {1, 2, 3, 8}) {
        WorkerCount wc(workers);
        for (int count : {0, 1, 2, 5, 7, 64, 1000}) {
            std::vector<std::atomic<int>> seen(count);
            ParallelFor(count, [&](int begin, int end) {
                ASSERT_LE(0, begin);
                ASSERT_LT(begin, end);
                ASSERT_LE(end, count);
                for (int i = begin; i < end; ++i)
                    seen[i].fetch_add(1);
            });
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(seen[i].load(), 1) << "workers " << workers << " count " << count << " i " << i;
        }
    }
}

// One worker runs the whole range on the caller's thread, as one call.
TEST(ParallelFor, OneWorkerRunsOnTheCaller)
{
    WorkerCount wc(1);
    int calls = 0;
    const std::thread::id caller = std::this_thread::get_id();
    ParallelFor(100, [&](int begin, int end) {
        ++calls;
        EXPECT_EQ(begin, 0);
        EXPECT_EQ(end, 100);
        EXPECT_EQ(std::this_thread::get_id(), caller);
    });
    EXPECT_EQ(calls, 1);
}

// A ParallelFor inside a body, and ParallelFors from several threads at once,
// finish and visit everything (the inner or concurrent ones run on their caller).
TEST(ParallelFor, NestedAndConcurrentCallsFinish)
{
    WorkerCount wc(4);
    std::atomic<int> total{0};
    ParallelFor(8, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            ParallelFor(10, [&](int b, int e) { total.fetch_add(e - b); });
    });
    EXPECT_EQ(total.load(), 80);

    std::atomic<int> sum{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int k = 0; k < 50; ++k)
                ParallelFor(33, [&](int b, int e) { sum.fetch_add(e - b); });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(sum.load(), 4 * 50 * 33);
}
