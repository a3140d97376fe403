// Frames per second of tracking with the display on: a generated stack opened in the
// real document and image view (off-screen platform), played with tracking through
// the playback worker as the "Play" button does (playback delay 0), the view shown
// and repainted; beside it the same stack and the same trajectories played without
// any window (the frame loop's own road), and the display road's share of it.
// 256 x 256, 512 x 512 and 1024 x 1024 with 0, 50 and 200 particles, as the frame
// loop's table; and 512 x 512 with 50 particles over 100, 200 and 1000 frames, on one
// core and on all of them, where the display road must keep its share as the drawn
// trajectories grow.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/trackingwindows/DialPlay2.h"
#include "platform/Services.h"
#include "bench/BenchPlay.h"
#include "bench/BenchStacks.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"
#include "tracking/TrackStore.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int kGuiFrames = 40;

std::string GuiStackPath(int size, int particles, int frames, synth::Stack* truth)
{
    return benchstacks::StackPath("guiroad_" + std::to_string(frames), size, particles, frames, truth);
}

// Plays frames 1 .. frames - 1 of a generated stack on both roads, in turns.
void PlayBothRoads(benchmark::State& state, int size, int particles, int stackFrames, int workers)
{
    benchstacks::Workers scope(workers);
    MsgBox::SetScripted(true);
    synth::Stack truth;
    const std::string path = GuiStackPath(size, particles, stackFrames, &truth);

    benchplay::PlayedStack opened;
    if (!benchplay::OpenPlayedStack(state, path, size + 20, opened))
        return;
    auto& doc = opened.doc;
    auto& view = opened.view;
    DialPlay2& play = *opened.play;
    QApplication::processEvents();

    // The same stack without any window, played in turns with the display road so
    // that both see the same load of the machine.
    tracking::HeadlessSession headless(&tracking::FitModel);
    std::string error;
    if (!headless.Open(path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    headless.state.doc.removeBackground = true;
    headless.params.m_bSearchNew = 0;

    // Where the display road's time goes: the rendering of the display images on the
    // worker, the data for the PSF window, and the span from the first frame rendered to the last (the rest is the
    // worker's start and end and the hand-over of the last frame to the window).
    struct Split {
        double render = 0, psf = 0, span = 0;
        std::chrono::steady_clock::time_point first, last;
        int rendered = 0;
    };
    auto split = std::make_shared<Split>();
    auto render = view->m_frameLoopHooks.renderFrame;
    view->m_frameLoopHooks.renderFrame = [render, split] {
        const auto start = std::chrono::steady_clock::now();
        if (split->rendered++ == 0)
            split->first = start;
        if (render)
            render();
        split->last = std::chrono::steady_clock::now();
        split->render += std::chrono::duration<double>(split->last - start).count();
    };

    auto collect = view->m_frameLoopHooks.collectTrackPoints;
    view->m_frameLoopHooks.collectTrackPoints = [collect, split](int t, int f, int side, int lo, int hi, float a) {
        const auto start = std::chrono::steady_clock::now();
        if (collect)
            collect(t, f, side, lo, hi, a);
        split->psf += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    double guiSeconds = 0, headlessSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        benchstacks::SeedFromTruth(*doc->m_pTrackStore, truth);
        doc->m_nCurrentFrame = 0;
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        play.OnPlayStop();
        benchplay::RunUntilPlayEnded(play);
        guiSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (split->rendered > 1)
            split->span += std::chrono::duration<double>(split->last - split->first).count() *
                           (stackFrames - 1) / (split->rendered - 1);
        split->rendered = 0;
        state.PauseTiming();
        benchstacks::SeedFromTruth(headless.Store(), truth);
        headless.state.doc.currentFrame = 0;
        start = std::chrono::steady_clock::now();
        headless.Play(1, stackFrames);
        headlessSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
        frames += stackFrames - 1;
    }
    const double gui = guiSeconds > 0 ? frames / guiSeconds : 0;
    const double alone = headlessSeconds > 0 ? frames / headlessSeconds : 0;
    state.counters["gui_fps"] = gui;
    state.counters["headless_fps"] = alone;
    state.counters["gui%"] = alone > 0 ? 100 * gui / alone : 0;
    state.counters["tracks"] = doc->m_pTrackStore->nParticleCount;
    state.counters["workers"] = workers;
    if (frames > 0) {
        state.counters["render_ms"] = 1000 * split->render / frames;
        state.counters["psf_ms"] = 1000 * split->psf / frames;
        state.counters["loop_fps"] = split->span > 0 ? frames / split->span : 0;
    }
    view.reset();
    doc.reset();
    MsgBox::SetScripted(false);
    std::remove(path.c_str());
}

void BM_GuiRoad(benchmark::State& state)
{
    PlayBothRoads(state, int(state.range(0)), int(state.range(1)), kGuiFrames, quendil::WorkerThreads());
}

// The stack's length: 512 x 512, 50 particles; workers 0 stands for all cores.
void BM_GuiRoadLength(benchmark::State& state)
{
    const int workers = state.range(1) > 0 ? int(state.range(1)) : benchstacks::AllCores();
    PlayBothRoads(state, 512, 50, int(state.range(0)), workers);
}

} // namespace

BENCHMARK(BM_GuiRoad)
    ->ArgNames({"size", "particles"})
    ->ArgsProduct({{256, 512, 1024}, {0, 50, 200}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_GuiRoadLength)
    ->ArgNames({"frames", "workers"})
    ->ArgsProduct({{100, 200, 1000}, {1, 0}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
