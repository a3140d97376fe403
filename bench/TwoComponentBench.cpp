// Speed of the Two Component window's refresh, which runs after every played frame while the
// window is shown and holds plots: the bound of its population sizes (the selection's MSD),
// kept per trajectory as frames come, and the lag series (the distribution of each lag fitted
// with one and two populations, five attempts), for all trajectories at the default lags (0 to
// 1 s in steps of 1 s: lags of 1 and 10 frames) and in steps of 0.1 s, on 50 and 210
// trajectories of the last 100 of 1000 frames.
#include "analysis/CurveData.h"
#include "analysis/SelectionMsd.h"
#include "analysis/SquaredDisplacement.h"
#include "analysis/TrajectoryCurves.h"
#include "analysis/TwoComponent.h"
#include "bench/BenchWalks.h"
#include "tracking/TrackStore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Half the trajectories at D 0.2, half at D 0.02 um2/s (0.1 s frames, 0.16 um pixels).
std::unique_ptr<tracking::TrackStore> TwoPopulations(int tracks, int frames)
{
    auto store = std::make_unique<tracking::TrackStore>();
    // pixels per axis and frame
    benchwalks::AppendWalks(store.get(), tracks, frames, 23, [](int t) { return t % 2 ? 1.25 : 0.395; });
    return store;
}

void BM_TwoComponentRefresh(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    const int frames = 1000;
    auto store = TwoPopulations(tracks, frames);
    std::vector<std::unique_ptr<analysis::CurveData>> owned;
    analysis::CurveData* plots[analysis::kLagPlotCount];
    for (int k = 0; k < analysis::kLagPlotCount; ++k) {
        owned.push_back(std::make_unique<analysis::CurveData>(frames * 200));
        plots[k] = owned.back().get();
    }
    analysis::LagSeriesInput in;
    in.selection.store = store.get();
    in.selection.first = 0;
    in.selection.end = tracks;
    in.selection.currentFrame = frames - 1;
    in.particleCount = tracks;
    in.frameTime = 0.1f;
    in.lagStep = state.range(1) == 2 ? 1.0 : 0.1;   // lags up to 1 s
    // As the window refreshes while frames are played: one frame more each time, the bound's
    // sums kept between refreshes (started afresh, untimed, when the frames wrap round).
    analysis::SelectionMsdCache kept;
    const int firstFrame = frames - 100;
    int frame = firstFrame;
    for (auto _ : state) {
        if (frame == frames) {
            state.PauseTiming();
            kept = analysis::SelectionMsdCache{};
            frame = firstFrame;
            state.ResumeTiming();
        }
        in.selection.currentFrame = frame++;
        const analysis::CurveFitArguments bound = analysis::SelectionFitArguments(in.selection, in.frameTime, &kept);
        in.fitMaxY = bound.fitMaxY;
        benchmark::DoNotOptimize(analysis::ComputeLagSeries(in, plots));
    }
    state.counters["lags"] = static_cast<double>(plots[analysis::kLagR1]->m_nPoints - 1);
}
BENCHMARK(BM_TwoComponentRefresh)->Args({50, 2})->Args({210, 2})->Args({50, 10})->Args({210, 10})
    ->Unit(benchmark::kMillisecond);

} // namespace
