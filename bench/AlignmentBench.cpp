// Per-frame cost of the two-channel alignment: the warp of the right half through a
// transform with every term (shift, rotation, stretch, shear, distortion) at 256 x 256,
// 512 x 512 and 1024 x 1024, and the transform fit on 50 particle pairs.
#include "tracking/Alignment.h"
#include "tracking/Fitter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_WarpChannel2Image(benchmark::State& state)
{
    // The side is also the row length of all four buffers, so each holds side * side floats.
    const int side = int(state.range(0));
    const size_t n = size_t(side) * side;
    std::vector<float> working(n), raw(n), aligned(n), alignedRaw(n);
    for (size_t k = 0; k < n; ++k) {
        // The remainders are whole numbers below 977 and 1409, exact in a float, and their
        // different periods keep the two planes from being copies.
        working[k] = float(k % 977);
        raw[k] = float(k % 1409);
    }
    // Nine flags are set; the other eleven entries are zero.
    const int flags[20] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const double params[20] = {0.01, side / 4.0, side / 2.0, 1.5, -2.0, 1.01, 0.99, 0.001, -0.002, 0.01, 0.01};
    for (auto _ : state) {
        tracking::WarpChannel2Image(true, params, flags, side, side, working.data(), raw.data(), aligned.data(),
                                    alignedRaw.data());
        benchmark::DoNotOptimize(aligned.data());
    }
    // Counting pixels rather than calls makes the rates of the three sizes comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_WarpChannel2Image)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_FitChannelTransform(benchmark::State& state)
{
    std::vector<double> x, y;
    for (int k = 0; k < tracking::kMaxChannelPairs; ++k) {
        const double cx = 20.0 + (k * 37) % 200, cy = 20.0 + (k * 53) % 400;
        const double a = 0.02;
        // Each pass appends a point and its partner, turned by 0.02 rad about (128, 256) and
        // shifted by (-3, 2): (20, 20) gives about (21.74, 19.89).
        x.insert(x.end(), {cx, std::cos(a) * (cx - 128) - std::sin(a) * (cy - 256) + 128 - 3.0});
        y.insert(y.end(), {cy, std::sin(a) * (cx - 128) + std::cos(a) * (cy - 256) + 256 + 2.0});
    }
    tracking::TransformTerms terms;
    terms.shift = terms.rotate = true;
    tracking::FitSetSeedOverride(-7);
    for (auto _ : state) {
        // Zeroed on each pass, so no fit starts from the previous result.
        double params[20] = {}, chi2 = 0;
        benchmark::DoNotOptimize(
            tracking::FitChannelTransform(x.data(), y.data(), int(x.size()), terms, 512, 512, params, &chi2));
    }
    // The override outlasts this function, so it is put back to 0 for later benchmarks.
    tracking::FitSetSeedOverride(0);
}
BENCHMARK(BM_FitChannelTransform)->Unit(benchmark::kMillisecond);

} // namespace
