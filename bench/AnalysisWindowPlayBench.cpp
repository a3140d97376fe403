// The CPU of a play with an analysis window open against the same play without it: a
// generated 512 x 512 stack of 50 particles opened in the real document and image view
// (off-screen platform), tracked through the playback worker as "Play" does, over 200 and
// 1000 frames, on one worker thread and on four. Each iteration plays the stack twice, the
// window closed and then open (Curve window on the MSD with "Fit"; P(R2,tlag) at 0.3 s, "All
// Peaks", two populations, "Fit"; Two Component with "All Peaks", "Create", "Fit"), and counts
// the process's CPU of each play until the window shows the last frame's result (after one
// play that reads the stack into the system's cache), and the window's refreshes.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "app/trackingwindows/DialPlay2.h"
#include "bench/BenchPlay.h"
#include "bench/BenchStacks.h"
#include "platform/Services.h"
#include "res/ControlIds.h"
#include "tracking/TrackStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

enum Window { kNone, kCurve, kSquaredDisplacement, kTwoComponent };

void Click(Dialog& d, int id)
{
    if (auto* b = qobject_cast<QAbstractButton*>(d.GetDlgItem(id)))
        b->click();
}

void Choose(Dialog& d, int id, int index)
{
    if (auto* cb = qobject_cast<QComboBox*>(d.GetDlgItem(id))) {
        cb->setCurrentIndex(index);
        emit cb->activated(index);
    }
}

Dialog* OpenWindow(CzefoView3& v, Window w)
{
    switch (w) {
    case kCurve:
        v.OpenCurveDialog();
        Click(*v.m_pCurveDlg, curvedlg::kFit);
        return v.m_pCurveDlg;
    case kSquaredDisplacement: {
        v.OpenSquaredDisplacementDialog();
        CDialPi& d = *v.m_pSquaredDisplacementDlg;
        d.SetDlgItemText(sqdisp::kTlag, "0.3");
        Click(d, sqdisp::kAllPeaks);
        Choose(d, sqdisp::kModel, 1);
        Click(d, sqdisp::kFit);
        return &d;
    }
    case kTwoComponent: {
        v.OpenTwoComponentDialog();
        CDialPr& d = *v.m_pTwoComponentDlg;
        Click(d, twocomp::kAllPeaks);
        Click(d, twocomp::kCreate);
        Click(d, twocomp::kFit);
        return &d;
    }
    case kNone: break;
    }
    return nullptr;
}

// A request of the window waits for its turn (or the play's end).
bool Waits(CzefoView3& v, Window w);
// The window's refreshes so far.
long Refreshes(CzefoView3& v, Window w);

void BM_PlayWithAnalysisWindow(benchmark::State& state)
{
    const Window window = Window(state.range(0));
    const int stackFrames = int(state.range(1));
    const int workers = int(state.range(2));
    benchstacks::Workers scope(workers);
    MsgBox::SetScripted(true);
    synth::Stack truth;
    const std::string path = benchstacks::StackPath("analysis_play_" + std::to_string(stackFrames), 512, 50,
                                                    stackFrames, &truth);
    benchplay::PlayedStack opened;
    if (!benchplay::OpenPlayedStack(state, path, 532, opened))
        return;
    auto& doc = opened.doc;
    auto& view = opened.view;
    DialPlay2& play = *opened.play;
    view->m_fFrameTime = 0.03f;
    view->m_fPixelSize = 0.16f;
    benchstacks::SeedFromTruth(*doc->m_pTrackStore, truth);
    Dialog* dialog = OpenWindow(*view, window);
    QApplication::processEvents();

    auto playOnce = [&](bool open) {
        {
            auto g = view->LockTracking();
            benchstacks::SeedFromTruth(*doc->m_pTrackStore, truth);
            doc->m_nCurrentFrame = 0;
        }
        if (dialog) {
            if (open)
                dialog->show();
            else
                dialog->hide();
        }
        QApplication::processEvents();
        const double start = benchplay::ProcessCpuSeconds();
        play.OnPlayStop();
        benchplay::RunUntilPlayEnded(play, [&] { return open && Waits(*view, window); });
        return benchplay::ProcessCpuSeconds() - start;
    };

    playOnce(false);   // the stack read once before any play is counted
    double alone = 0, with = 0;
    long refreshes = 0;
    for (auto _ : state) {
        alone += playOnce(false);
        const long before = Refreshes(*view, window);
        with += playOnce(true);
        refreshes += Refreshes(*view, window) - before;
    }
    state.counters["refreshes"] = double(refreshes) / double(state.iterations());
    state.counters["cpu_s_without"] = alone / double(state.iterations());
    state.counters["cpu_s_with"] = with / double(state.iterations());
    state.counters["ratio"] = alone > 0 ? with / alone : 0;
    state.counters["tracks"] = doc->m_pTrackStore->nParticleCount;
    view.reset();
    doc.reset();
    MsgBox::SetScripted(false);
    std::remove(path.c_str());
}

} // namespace

#include "app/analysiswindows/FollowPlayedFrames.h"

namespace {

const PlayedFrameRefresh* Follow(CzefoView3& v, Window w)
{
    if (w == kCurve && v.m_pCurveDlg)
        return v.m_pCurveDlg->m_pFollow;
    if (w == kSquaredDisplacement && v.m_pSquaredDisplacementDlg)
        return v.m_pSquaredDisplacementDlg->m_pFollow;
    if (w == kTwoComponent && v.m_pTwoComponentDlg)
        return v.m_pTwoComponentDlg->m_pFollow;
    return nullptr;
}

bool Waits(CzefoView3& v, Window w)
{
    const PlayedFrameRefresh* f = Follow(v, w);
    return f && f->Waiting();
}

long Refreshes(CzefoView3& v, Window w)
{
    const PlayedFrameRefresh* f = Follow(v, w);
    return f ? f->Refreshes() : 0;
}

} // namespace

BENCHMARK(BM_PlayWithAnalysisWindow)
    ->ArgNames({"window", "frames", "workers"})
    ->ArgsProduct({{kCurve, kSquaredDisplacement, kTwoComponent}, {200, 1000}, {1, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
