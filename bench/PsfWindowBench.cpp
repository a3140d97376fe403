// CPU of a play with a trajectory selected, against the same play with none: 512 x 512 x
// 200 frames, 40 particles, tracked through the playback worker as "Play" does (delay 0),
// the PSF window off screen in its surface or point display, or on screen. Four plays in
// a row from the same seeded trajectories: the CPU of each (process time, all threads),
// which must not grow from one play to the next. Under callgrind (--instr-atstart=no) each
// play is counted alone and dumped as "play N"; QUENDIL_PSF_BENCH_FRAMES shortens the stack.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "res/ControlIds.h"
#include <QAbstractButton>
#include "app/trackingwindows/CDialogWindow.h"
#include "app/trackingwindows/DialPlay2.h"
#include "bench/BenchPlay.h"
#include "bench/BenchStacks.h"
#include "platform/Services.h"
#include "tracking/TrackStore.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

constexpr int kSize = 512, kParticles = 40, kPlays = 4;

int Frames()
{
    const char* text = std::getenv("QUENDIL_PSF_BENCH_FRAMES");
    const int n = text ? std::atoi(text) : 0;
    return n >= 10 ? n : 200;
}

enum Case {
    kNoSelection,
    kSelectedSurfaceOffScreen,
    kSelectedPointsOffScreen,
    kSelectedSurfaceOnScreen,
    kSelectedByTheCurveWindow   // stepped to #5 in the Curve window, which was then closed
};

void BM_PlayWithSelection(benchmark::State& state)
{
    const Case which = Case(state.range(0));
    benchstacks::Workers scope(1);
    MsgBox::SetScripted(true);
    synth::Stack truth;
    const std::string path = benchstacks::StackPath("psfwindow", kSize, kParticles, Frames(), &truth);
    benchplay::PlayedStack opened;
    if (!benchplay::OpenPlayedStack(state, path, kSize + 20, opened))
        return;
    if (!opened.doc->m_pDialogWindow) {
        state.SkipWithError("the document has no PSF window");
        return;
    }
    auto& doc = opened.doc;
    auto& view = opened.view;
    DialPlay2& play = *opened.play;
    QApplication::processEvents();

    benchstacks::SeedFromTruth(*doc->m_pTrackStore, truth);
    // A trajectory in the middle of the list, away from the border; or none.
    view->m_nSelectedTrack = which == kNoSelection ? tracking::kMaxTracks - 1 : doc->m_pTrackStore->nParticleCount / 2;
    doc->m_nPsfView = which == kSelectedPointsOffScreen ? 1 : 0;
    if (which == kSelectedSurfaceOnScreen)
        doc->m_pDialogWindow->ShowRestored();
    if (which == kSelectedByTheCurveWindow) {
        view->OpenCurveDialog();
        view->m_pCurveDlg->SetSliderPos(curvedlg::kParticleSlider, 4);
        QApplication::processEvents();
        if (auto* close = qobject_cast<QAbstractButton*>(view->m_pCurveDlg->GetDlgItem(curvedlg::kClose)))
            close->click();
    }
    QApplication::processEvents();

    double cpu[kPlays] = {};
    for (auto _ : state) {
        for (int k = 0; k < kPlays; ++k) {
            benchstacks::SeedFromTruth(*doc->m_pTrackStore, truth);
            doc->m_nCurrentFrame = 0;
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
            const double start = benchplay::ProcessCpuSeconds();
            play.OnPlayStop();
            benchplay::RunUntilPlayEnded(play);
            QApplication::processEvents();
            cpu[k] += benchplay::ProcessCpuSeconds() - start;
            const std::string name = "case " + std::to_string(int(which)) + " play " + std::to_string(k + 1);
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            CALLGRIND_STOP_INSTRUMENTATION;
        }
    }
    double sum = 0;
    for (int k = 0; k < kPlays; ++k) {
        state.counters["cpu_s_play" + std::to_string(k + 1)] = cpu[k] / double(state.iterations());
        sum += cpu[k];
    }
    state.counters["cpu_s_mean"] = sum / double(kPlays * state.iterations());
    state.counters["tracks"] = doc->m_pTrackStore->nParticleCount;
    doc->m_pDialogWindow->hide();
    view.reset();
    doc.reset();
    MsgBox::SetScripted(false);
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_PlayWithSelection)
    ->ArgName("case")   // 0 none, 1 surface off screen, 2 points off screen, 3 surface on screen, 4 by the Curve window
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
