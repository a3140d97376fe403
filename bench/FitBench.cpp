// 2-D Gaussian fits per second on one core, on noisy simulated spots in 7 x 7
// and 11 x 11 windows, with the mean number of Levenberg-Marquardt steps; the
// second argument 1 runs the general per-point path (the same results) for
// comparison.
#include "tracking/FitCore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A few hundred spots of sigma 1.3 px near the window centre: 2000 photons on
// a background of 10 per pixel, Poisson noise, fixed seed.
std::vector<std::vector<double>> MakeSpots(int side, int count)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<std::vector<double>> spots;
    const double sigma = 1.3, photons = 2000.0, background = 10.0;
    for (int s = 0; s < count; ++s) {
        const double cx = (side - 1) / 2.0 + u(rng), cy = (side - 1) / 2.0 + u(rng);
        std::vector<double> w(side * side);
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const double ex = 0.5 * (std::erf((i + 0.5 - cx) / (sigma * std::sqrt(2.0))) -
                                         std::erf((i - 0.5 - cx) / (sigma * std::sqrt(2.0))));
                const double ey = 0.5 * (std::erf((j + 0.5 - cy) / (sigma * std::sqrt(2.0))) -
                                         std::erf((j - 0.5 - cy) / (sigma * std::sqrt(2.0))));
                std::poisson_distribution<int> p(background + photons * ex * ey);
                w[j * side + i] = p(rng);
            }
        spots.push_back(std::move(w));
    }
    return spots;
}

void BM_FitGaussian(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::vector<std::vector<double>> spots = MakeSpots(side, 256);
    g_fitGeneralPathOnly = state.range(1) != 0;
    size_t k = 0;
    long fits = 0, steps = 0;
    for (auto _ : state) {
        FitParams p;
        double chi2;
        const int ok = FitModel(kFitGauss2D, side * side, p, spots[k].data(), nullptr, nullptr, 4,
                                &chi2, 0.0, 0.0, 0, 0, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(p[2]);
        steps += FitLastStepCount();
        ++fits;
        k = (k + 1) % spots.size();
    }
    state.counters["fits/s"] = benchmark::Counter(static_cast<double>(fits), benchmark::Counter::kIsRate);
    state.counters["steps/fit"] = static_cast<double>(steps) / static_cast<double>(fits);
    g_fitGeneralPathOnly = false;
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
        FitParams p = {};
        double chi2;
        benchmark::DoNotOptimize(FitModel(kFitConfined, 100, p, y.data(), t.data(), nullptr, 0, &chi2,
                                          0.3, 4.0, 0, 0, nullptr));
    }
}
BENCHMARK(BM_FitCurveModels);

} // namespace
