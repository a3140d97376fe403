// Speed of the trajectory analyses on a full particle list: the combined MSD curve of 210
// trajectories of 1024 frames (rebuilt after every played frame while the Curve dialog is
// open), the motion classification of one 1024-frame trajectory, and the separate MSD.
#include "analysis/CurveData.h"
#include "analysis/MotionClassifier.h"
#include "analysis/MotionTrainingSet.h"
#include "analysis/NeuralNet.h"
#include "analysis/TrajectoryCurves.h"
#include "tracking/TrackStore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<tracking::TrackStore> FullStore(int tracks, int frames)
{
    auto store = std::make_unique<tracking::TrackStore>();
    analysis::TrainingRandom rng(11);
    for (int t = 0; t < tracks; ++t) {
        const int i = store->AppendParticle();
        tracking::TrackRecord& r = store->ParticleList[i];
        r.firstFrame = 0;
        r.lastFrame = frames - 1;
        double x = 100, y = 100;
        for (int f = 0; f < frames; ++f) {
            x += 0.5 * rng.Normal();
            y += 0.5 * rng.Normal();
            r.points[f].x = static_cast<float>(x);
            r.points[f].y = static_cast<float>(y);
            r.points[f].frame = f;
            r.points[f].present = (f % 17) ? 1 : 0;
        }
    }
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

} // namespace
