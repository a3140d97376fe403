// Frames per second of the frame loop without display (read, filter, live detection,
// tracking of every trajectory with its fits and intensities, collisions, ranges) on
// generated stacks of 256 x 256, 512 x 512 and 1024 x 1024 with 0, 50 and 200 particles,
// and the share of the time spent in the filter, the detection and the fits.
#include "base/ParallelFor.h"
#include "bench/BenchStacks.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 12;

// Time spent inside FitModel by the tracking step, summed over the workers (ns).
std::atomic<long long> g_fitNanoseconds{0};
int TimedFit(int code, int n, double* p, const double* v, const double* x, char* text, int window,
             double* chi2, double a, double b, int w, int h, const int* flags)
{
    const auto start = std::chrono::steady_clock::now();
    const int r = FitModel(code, n, p, v, x, text, window, chi2, a, b, w, h, flags);
    g_fitNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                            .count();
    return r;
}

using benchstacks::AllCores;
using benchstacks::Workers;

// One stack file per (size, particles), written once per run.
std::string StackPath(int size, int particles, synth::Stack* truth)
{
    return benchstacks::StackPath("trackbench", size, particles, kFrames, truth);
}

void BM_FrameLoop(benchmark::State& state)
{
    const int size = int(state.range(0)), particles = int(state.range(1));
    const bool searchNew = state.range(2) != 0;
    const int workers = int(state.range(3));
    Workers scope(workers);
    synth::Stack truth;
    const std::string path = StackPath(size, particles, &truth);
    HeadlessSession session(&TimedFit);
    std::string error;
    if (!session.Open(path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    session.state.doc.removeBackground = true;
    session.params.m_bSearchNew = searchNew;
    session.params.m_fDetectionFraction = 0.2f;
    session.detection.scoreRange = 1000;
    FrameLoopProfile profile;
    session.state.view.profile = &profile;
    double fitSeconds = 0, playSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        benchstacks::SeedFromTruth(session.Store(), truth);
        session.state.doc.currentFrame = 0;
        g_fitNanoseconds = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        session.Play(1, kFrames);
        playSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fitSeconds += 1e-9 * double(g_fitNanoseconds.load());
        frames += kFrames - 1;
    }
    state.counters["fps"] = playSeconds > 0 ? frames / playSeconds : 0;
    state.counters["tracks"] = session.Store().nParticleCount;
    // Shares of the loop's time, in percent (the rest: reading, averaging, ranges, ...;
    // "track" includes the fits and the intensity measurements; "fits" is the time
    // inside the fitter summed over the workers, per worker).
    if (playSeconds > 0) {
        state.counters["filter%"] = 100 * profile.filter / playSeconds;
        state.counters["detect%"] = 100 * profile.detection / playSeconds;
        state.counters["fits%"] = 100 * fitSeconds / workers / playSeconds;
        state.counters["track%"] = 100 * profile.tracking / playSeconds;
    }
}

} // namespace

// workers: the threads of the pool, 1 and all cores.
BENCHMARK(BM_FrameLoop)
    ->ArgNames({"size", "particles", "searchNew", "workers"})
    ->ArgsProduct({{256, 512, 1024}, {0, 50, 200}, {0}, {1, AllCores()}})
    ->Args({512, 50, 1, 1})
    ->Args({512, 50, 1, AllCores()})
    ->Unit(benchmark::kMillisecond);

namespace {

// The band-pass filter alone on a 512 x 512 frame, against the object length, on
// one core and on all of them ("threads" 0 stands for the machine's hardware threads).
void BM_BandPass(benchmark::State& state)
{
    const int size = 512, objectLength = int(state.range(0));
    const int threads = state.range(2) > 0 ? int(state.range(2)) : int(std::max(1u, std::thread::hardware_concurrency()));
    synth::StackConfig c;
    c.width = c.height = size;
    c.frames = 1;
    c.particles = 50;
    const synth::Stack s = synth::Generate(c);
    std::vector<float> working(size_t(size) * size);
    BandPassSettings settings;
    settings.removeBackground = state.range(1) != 0;
    BandPassWork work;
    BandPassRanges ranges;
    const int saved = quendil::WorkerThreads();
    quendil::SetWorkerThreads(threads);
    for (auto _ : state) {
        BandPassFilter(s.data.data(), working.data(), size, size, 1, objectLength, settings, true, work, ranges);
        benchmark::DoNotOptimize(working.data());
    }
    quendil::SetWorkerThreads(saved);
    state.counters["threads"] = threads;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_BandPass)
    ->ArgNames({"O", "background", "threads"})
    ->ArgsProduct({{4, 10, 30}, {0, 1}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
