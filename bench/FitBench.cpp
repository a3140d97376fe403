// 2-D Gaussian fits per second on one core, on noisy simulated spots in 7 x 7
// and 11 x 11 windows, with the mean number of Levenberg-Marquardt steps; the
// second argument 1 runs the general per-point path (the same fits, to
// rounding) for comparison.
#include "tests/tracking/FitTestWindows.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_FitGaussian(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::vector<std::vector<double>> spots = fittest::BenchSpots(side, 256);
    tracking::g_fitGeneralPathOnly = state.range(1) != 0;
    size_t k = 0;
    long fits = 0, steps = 0;
    for (auto _ : state) {
        tracking::FitParams p;
        double chi2;
        const int ok = tracking::FitModel(tracking::kFitGauss2D, side * side, p, spots[k].data(), nullptr, nullptr, 4,
                                          &chi2, 0.0, 0.0, 0, 0, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(p[2]);
        steps += tracking::FitLastStepCount();
        ++fits;
        k = (k + 1) % spots.size();
    }
    state.counters["fits/s"] = benchmark::Counter(static_cast<double>(fits), benchmark::Counter::kIsRate);
    state.counters["steps/fit"] = static_cast<double>(steps) / static_cast<double>(fits);
    tracking::g_fitGeneralPathOnly = false;
}
BENCHMARK(BM_FitGaussian)->ArgNames({"side", "general"})->Args({7, 0})->Args({11, 0})->Args({7, 1})->Args({11, 1});

void BM_FitCurveModels(benchmark::State& state)
{
    std::vector<double> t, y;
    for (int i = 1; i <= 100; ++i) {
        t.push_back(0.1 * i);
        y.push_back((4.0 / 3.0) * (1.0 - std::exp(-12.0 * 0.3 * 0.1 * i / 4.0)) + 0.01 * std::sin(i));
    }
    for (auto _ : state) {
        tracking::FitParams p = {};
        double chi2;
        benchmark::DoNotOptimize(tracking::FitModel(tracking::kFitConfined, 100, p, y.data(), t.data(), nullptr, 0,
                                                    &chi2, 0.3, 4.0, 0, 0, nullptr));
    }
}
BENCHMARK(BM_FitCurveModels);

} // namespace
