// A small pool of worker threads for loops whose iterations are independent
// (rows of a filter pass, trajectories of one frame). Plain C++: no Qt.
//
// ParallelFor splits [0, count) into contiguous chunks, runs them on the pool
// and on the calling thread, and returns when all are done. With one worker
// everything runs on the caller's thread, in order. The body must write only
// what its own chunk owns, so that the result does not depend on the number
// of workers.
#pragma once

#include <functional>

namespace quendil {

// Threads that take part in a ParallelFor, the caller included (at least 1).
// The default is the machine's hardware threads.
int WorkerThreads();
void SetWorkerThreads(int count);

void ParallelFor(int count, const std::function<void(int begin, int end)>& body);

} // namespace quendil
