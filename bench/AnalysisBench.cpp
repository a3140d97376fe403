// Speed of the trajectory analyses on a full particle list: the combined MSD curve of 210
// trajectories of 1024 frames (rebuilt after every played frame while the Curve dialog is
// open), the motion classification of one 1024-frame trajectory, and the separate MSD; the
// P(R2,tlag) window's refresh at 1000 frames (50 and 210 trajectories, "All Peaks", two or three
// populations fitted) and the bound of its population sizes, the selection's largest MSD,
// computed afresh and kept per trajectory as frames come.
#include "analysis/CurveData.h"
#include "analysis/MotionClassifier.h"
#include "analysis/MotionTrainingSet.h"
#include "analysis/NeuralNet.h"
#include "analysis/SelectionMsd.h"
#include "analysis/SquaredDisplacement.h"
#include "analysis/TrajectoryCurves.h"
#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialPi.h"
#include "bench/BenchWalks.h"
#include "tests/app/analysiswindows/ReportScene.h"
#include "tracking/Fitter.h"
#include "tracking/TrackStore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// `tracks` walks of `frames` frames (every 17th frame lost) appended to the store.
void FillStore(tracking::TrackStore* store, int tracks, int frames)
{
    benchwalks::AppendWalks(store, tracks, frames, 11, [](int) { return 0.5; }, 17);
}

std::unique_ptr<tracking::TrackStore> FullStore(int tracks, int frames)
{
    auto store = std::make_unique<tracking::TrackStore>();
    FillStore(store.get(), tracks, frames);
    return store;
}

void MsdCurve(benchmark::State& state, bool separate)
{
    const int tracks = static_cast<int>(state.range(0));
    auto store = FullStore(tracks, 1024);
    analysis::CurveData curve(1024 * 200);
    curve.m_bAllPeaks = 1;
    curve.m_bSeparate = separate ? 1 : 0;
    analysis::CurveBuildInput in;
    in.store = store.get();
    in.currentFrame = 1023;
    analysis::CurveFitArguments fit;
    for (auto _ : state) {
        analysis::BuildTrajectoryCurve(in, &curve, fit);
        benchmark::DoNotOptimize(curve.m_pY[10]);
    }
    state.SetItemsProcessed(state.iterations() * tracks);
}

void BM_MsdCombined(benchmark::State& state) { MsdCurve(state, false); }
void BM_MsdSeparate(benchmark::State& state) { MsdCurve(state, true); }
BENCHMARK(BM_MsdCombined)->Arg(1)->Arg(210)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsdSeparate)->Arg(210)->Unit(benchmark::kMillisecond);

void BM_ClassifyMotion(benchmark::State& state)
{
    const int sizes[3] = {29, 5, 3};
    analysis::CNeuralNet net(3, sizes, 0.005, 0.0);
    net.SetTrained(true); // the cost does not depend on the weights' values
    analysis::CNeuralNet* saved = analysis::g_pNet100ms;
    analysis::g_pNet100ms = &net;
    std::vector<double> x(1024), y(1024);
    analysis::TrainingRandom rng(5);
    for (int k = 1; k < 1024; ++k) {
        x[k] = x[k - 1] + rng.Normal();
        y[k] = y[k - 1] + rng.Normal();
    }
    analysis::CurveData curve(1024);
    for (auto _ : state) {
        ClassifyMotion({}, 1024, x.data(), y.data(), 29, 0, &curve);
        benchmark::DoNotOptimize(analysis::NetOutputs[0][500][0]);
    }
    analysis::g_pNet100ms = saved;
}
BENCHMARK(BM_ClassifyMotion)->Unit(benchmark::kMillisecond);

// A document of `frames` frames holding `tracks` walks (every 17th frame lost), the current
// frame the last, in an image view with the P(R2,tlag) window open: 0.16 um pixels, "All
// Peaks", the lag 1.0 s (10 frames of 0.1 s), "Two Component Model" or "Three Component Model"
// fitted.
struct SquaredDisplacementScene : ReportScene
{
    CDialPi* dlg = nullptr;
    SquaredDisplacementScene(int tracks, int frames, int populations) : ReportScene(frames)
    {
        FillStore(&store(), tracks, frames);
        view.m_fPixelSize = 0.16f;
        view.OpenSquaredDisplacementDialog();
        dlg = view.m_pSquaredDisplacementDlg;
        dlg->m_nAllPeaks = 1;
        dlg->m_pCurve->m_nFitModel = populations == 3 ? tracking::kFitThreeComponent : tracking::kFitTwoComponent;
        dlg->m_pCurve->m_bFit = 1;
    }
};

// One refresh of the P(R2,tlag) window at frame 999, as after each played frame: the
// distribution, the bound of its population sizes, the fits, the drawing. Arguments: the
// trajectories and the populations fitted.
void BM_SquaredDisplacementRefresh(benchmark::State& state)
{
    tracking::FitSetSeedOverride(7);
    SquaredDisplacementScene scene(static_cast<int>(state.range(0)), 1000, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        scene.view.ComputeSquaredDisplacementCdf();
        benchmark::DoNotOptimize(scene.dlg->m_pCurve->m_dChi2);
    }
    tracking::FitSetSeedOverride(0);
}
BENCHMARK(BM_SquaredDisplacementRefresh)
    ->Args({50, 2})
    ->Args({50, 3})
    ->Args({210, 2})
    ->Args({210, 3})
    ->Unit(benchmark::kMillisecond);

// Every trajectory of the store up to the current frame, 0.16 um pixels.
analysis::DisplacementInput AllTracks(const tracking::TrackStore& store, int current)
{
    analysis::DisplacementInput in;
    in.store = &store;
    in.end = store.nParticleCount;
    in.currentFrame = current;
    in.pixelSize = 0.16f;
    return in;
}

// The bound alone, computed afresh: the largest combined MSD and the positions' extent of all
// trajectories at frame 999.
void BM_SelectionBound(benchmark::State& state)
{
    auto store = FullStore(static_cast<int>(state.range(0)), 1000);
    const analysis::DisplacementInput in = AllTracks(*store, 999);
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::SelectionFitArguments(in, 0.1f).fitMaxY);
}
BENCHMARK(BM_SelectionBound)->Arg(50)->Arg(210)->Unit(benchmark::kMillisecond);

// The bound as the P(R2,tlag) window keeps it while a stack is played: each refresh one frame
// later, frames 900-999 (when the play starts over, the sums are made afresh outside the
// timing).
void BM_SelectionBoundAsFramesCome(benchmark::State& state)
{
    auto store = FullStore(static_cast<int>(state.range(0)), 1000);
    analysis::DisplacementInput in = AllTracks(*store, 999);
    analysis::SelectionMsdCache kept;
    int current = 999;
    for (auto _ : state) {
        if (++current > 999) {
            state.PauseTiming();
            kept = analysis::SelectionMsdCache{};
            in.currentFrame = 899;
            kept.Arguments(in, 0.1f);
            current = 900;
            state.ResumeTiming();
        }
        in.currentFrame = current;
        benchmark::DoNotOptimize(kept.Arguments(in, 0.1f).fitMaxY);
    }
}
BENCHMARK(BM_SelectionBoundAsFramesCome)->Arg(50)->Arg(210)->Unit(benchmark::kMillisecond);

} // namespace
