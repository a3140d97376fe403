// Frames per second of the frame loop without display (read, filter, live detection,
// tracking of every trajectory with its fits and intensities, collisions, ranges) on
// generated stacks of 256 x 256, 512 x 512 and 1024 x 1024 with 0, 50 and 200 particles,
// and the share of the time spent in the filter, the detection and the fits; and on a
// sparse stack of faint background whose filtered frames hold their noise under one count.
#include "base/ParallelFor.h"
#include "bench/BenchStacks.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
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
    const int r = tracking::FitModel(code, n, p, v, x, text, window, chi2, a, b, w, h, flags);
    g_fitNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                            .count();
    return r;
}

using benchstacks::AllCores;
using benchstacks::Workers;

// Opens the stack; false, with the benchmark skipped and told why, when it cannot be used.
bool OpenOrSkip(tracking::HeadlessSession& session, const std::string& path, benchmark::State& state)
{
    std::string error;
    if (session.Open(path, &error))
        return true;
    state.SkipWithError(error.c_str());
    return false;
}

// Untimed: the trajectories seeded from the truth and the document back at frame 0.
void SeedUntimed(tracking::HeadlessSession& session, const synth::Stack& truth, benchmark::State& state)
{
    state.PauseTiming();
    benchstacks::SeedFromTruth(session.Store(), truth);
    session.state.doc.currentFrame = 0;
    state.ResumeTiming();
}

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
    tracking::HeadlessSession session(&TimedFit);
    if (!OpenOrSkip(session, path, state))
        return;
    session.state.doc.removeBackground = true;
    session.params.m_bSearchNew = searchNew;
    session.params.m_fDetectionFraction = 0.2f;
    session.detection.scoreRange = 1000;
    tracking::FrameLoopProfile profile;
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

// The headless frame loop over the same generated stack as SPE and as TIFF (512 x 512,
// 50 particles, one worker): the two must track at about the same speed.
void BM_FrameLoopFormat(benchmark::State& state)
{
    const bool tiff = state.range(0) != 0;
    Workers scope(1);
    synth::Stack truth;
    std::string path = StackPath(512, 50, &truth);
    if (tiff) {
        path = benchtemp::Path("trackbench_512_50.tif");
        synth::WriteTiff16(path, truth);
    }
    tracking::HeadlessSession session(&tracking::FitModel);
    if (!OpenOrSkip(session, path, state))
        return;
    session.state.doc.removeBackground = true;
    session.params.m_fDetectionFraction = 0.2f;
    session.detection.scoreRange = 1000;
    double playSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        SeedUntimed(session, truth, state);
        const auto start = std::chrono::steady_clock::now();
        session.Play(1, kFrames);
        playSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += kFrames - 1;
    }
    state.counters["fps"] = playSeconds > 0 ? frames / playSeconds : 0;
}

} // namespace

BENCHMARK(BM_FrameLoopFormat)->ArgNames({"tiff"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

namespace {

// Cost of a frame deep into a long run against one near its start: 40 slow particles,
// far apart, on a 256 x 256 stack of 1010 frames, so that their trajectories live
// through the run; played from frame 1 to the frame `at` untimed, then ten frames timed
// (ms per frame in `ms/frame`, trajectories still followed in `alive`). A frame should
// cost the same at frame 1000 as at frame 10.
constexpr int kLongFrames = 1010;

std::string LongRunStack(synth::Stack* truth)
{
    synth::StackConfig c;
    c.width = c.height = 256;
    c.frames = kLongFrames;
    c.particles = 40;
    c.diffusion = 0.002;
    c.margin = 24;
    c.minSeparation = 30;
    c.seed = 99;
    const std::string path = benchtemp::Path("longrun_256_40.spe");
    *truth = synth::Generate(c);
    synth::WriteSpe16(path, *truth);
    return path;
}

void BM_FrameCostAtFrame(benchmark::State& state)
{
    const int at = int(state.range(0));
    const int workers = int(state.range(1));
    Workers scope(workers);
    static synth::Stack truth;
    static const std::string path = LongRunStack(&truth);
    tracking::HeadlessSession session(&tracking::FitModel);
    if (!OpenOrSkip(session, path, state))
        return;
    session.state.doc.removeBackground = true;
    tracking::FrameLoopProfile profile;
    session.state.view.profile = &profile;
    double seconds = 0, trackSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        benchstacks::SeedFromTruth(session.Store(), truth);
        session.state.doc.currentFrame = 0;
        session.Play(1, at);
        const double trackBefore = profile.tracking;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        session.Play(at, at + 10);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        trackSeconds += profile.tracking - trackBefore;
        frames += 10;
    }
    state.counters["ms/frame"] = frames ? 1000 * seconds / frames : 0;
    state.counters["track_ms/frame"] = frames ? 1000 * trackSeconds / frames : 0;
    int alive = 0;
    for (int i = 0; i < session.Store().nParticleCount; ++i)
        alive += !session.Store().ParticleList[i].dead && session.Store().ParticleList[i].lastFrame >= at + 9;
    state.counters["alive"] = alive;
}

} // namespace

BENCHMARK(BM_FrameCostAtFrame)
    ->ArgNames({"at", "workers"})
    ->ArgsProduct({{10, 1000}, {1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

namespace {

// The display ranges of one frame (minimum and maximum of the positive values, the frame
// copied into the range frame): `ComputeDisplayRanges` against the plain reading of the
// rule (a float-to-double copy, then a scalar pass over the copy), whole frame or halves.
void PlainDisplayRanges(tracking::FrameLoopDocument& d)
{
    const int W = d.width, H = d.height;
    const size_t count = size_t(W) * H;
    for (size_t k = 0; k < count; ++k)
        d.rangeFrame[k] = d.workingFrame[k];
    double lo[3] = {1874919424.0, 1874919424.0, 1874919424.0}, hi[3] = {-1874919424.0, -1874919424.0, -1874919424.0};
    const bool halves = d.alex12 || d.displayMode == 2;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = d.rangeFrame[size_t(y) * W + x];
            const int r = halves ? (x < W / 2 ? 1 : 2) : 0;
            if (v > 0) {
                lo[r] = std::min(lo[r], v);
                hi[r] = std::max(hi[r], v);
            }
        }
    d.displayMin[0] = int(halves ? std::min(lo[1], lo[2]) : lo[0]);
    d.displayMin[1] = int(halves ? std::max(hi[1], hi[2]) : hi[0]);
}

void BM_DisplayRanges(benchmark::State& state)
{
    const int size = int(state.range(0));
    const bool halves = state.range(1) != 0, plain = state.range(2) == 0;
    const size_t n = size_t(size) * size;
    std::vector<float> working(n);
    std::vector<double> range(n);
    uint32_t seed = 5;
    for (float& v : working) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int(seed >> 12) % 4000 - 500) * 0.25f;
    }
    tracking::FrameLoopDocument d;
    d.width = d.height = size;
    d.workingFrame = working.data();
    d.rangeFrame = range.data();
    d.displayMode = halves ? 2 : 0;
    for (auto _ : state) {
        if (plain)
            PlainDisplayRanges(d);
        else
            tracking::ComputeDisplayRanges(d);
        benchmark::DoNotOptimize(d.displayMin[1]);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_DisplayRanges)
    ->ArgNames({"size", "halves", "fast"})
    ->ArgsProduct({{256, 1024}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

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
    tracking::BandPassSettings settings;
    settings.removeBackground = state.range(1) != 0;
    tracking::BandPassWork work;
    tracking::BandPassRanges ranges;
    const int saved = quendil::WorkerThreads();
    quendil::SetWorkerThreads(threads);
    for (auto _ : state) {
        tracking::BandPassFilter(s.data.data(), working.data(), size, size, 1, objectLength, settings, true, work,
                                 ranges);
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

namespace {

// The frame loop on a camera's sparse stack of low background (512 x 512, 50 particles of
// 3000 photons integrated over the pixels on 20 photons a pixel, counts scaled by K about
// the background and stored as 16-bit whole counts), one worker: the filtered frame's
// noise stands under half a count, where the tracking step reads the noise of every fit's
// window. With drops, each particle turns ten times dimmer for good at a frame of its own:
// fits of one or two counts, which the whole counts refuse where the background lies a
// little above a count, are made again on the frame before rounding.
void BM_FrameLoopSparse(benchmark::State& state)
{
    const double K = double(state.range(0)) / 10;
    const bool drops = state.range(1) != 0;
    Workers scope(1);
    synth::StackConfig c = synth::DemoConfig();
    c.width = c.height = 512;
    c.frames = kFrames;
    c.particles = 50;
    c.background = 20;
    c.amplitude = 3000 / (2 * M_PI * c.sigma * c.sigma);
    c.countScale = K;
    c.pixelIntegrated = true;
    if (drops) {
        for (int i = 0; i < c.particles; ++i)
            c.dropFrame.push_back(1 + i % (kFrames - 2));
        c.dropFactor = 0.1;
    }
    const synth::Stack truth = synth::Generate(c);
    const std::string path = benchtemp::Path("trackbench_sparse_" + std::to_string(state.range(0)) +
                                             (drops ? "_drops" : "") + ".spe");
    synth::WriteSpe16(path, truth);
    tracking::HeadlessSession session(&tracking::FitModel);
    if (!OpenOrSkip(session, path, state))
        return;
    long frames = 0;
    for (auto _ : state) {
        SeedUntimed(session, truth, state);
        session.Play(1, kFrames);
        frames += kFrames - 1;
    }
    state.counters["tracks"] = session.Store().nParticleCount;
    state.SetItemsProcessed(frames);
}

} // namespace

// K x 10: 0.1, 0.3, 0.5 and 1 count a photon.
BENCHMARK(BM_FrameLoopSparse)
    ->ArgNames({"Kx10", "drops"})
    ->ArgsProduct({{1, 3, 5, 10}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
