// One repaint of the trajectory overlays over a 512 x 512 frame with 50 trajectories that
// have been played for 100, 200 and 1000 frames: drawn line by line from the first frame
// ("cached" 0), and through the lines kept from the previous repaint ("cached" 1), whose
// cost must not grow with the frames played.
#include "app/Overlays.h"
#include "tracking/TrackStore.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

std::unique_ptr<tracking::TrackStore> PlayedWalks(int tracks, int frames)
{
    auto store = std::make_unique<tracking::TrackStore>();
    std::mt19937 rng(5);
    std::normal_distribution<float> step(0.f, 1.2f);
    std::uniform_real_distribution<float> where(40.f, 470.f);
    for (int k = 0; k < tracks; ++k) {
        tracking::TrackRecord& r = store->ParticleList[store->AppendParticle()];
        r.firstFrame = 0;
        r.lastFrame = frames - 1;
        float x = where(rng), y = where(rng);
        for (int f = 0; f < frames; ++f) {
            x = std::clamp(x + step(rng), 5.f, 505.f);
            y = std::clamp(y + step(rng), 5.f, 505.f);
            tracking::TrackPoint& p = r.points[f];
            p.x = x;
            p.y = y;
            p.frame = f;
            p.present = 1;
        }
    }
    return store;
}

void BM_OverlayRepaint(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const bool cached = state.range(1) != 0;
    const auto store = PlayedWalks(50, frames);
    OverlayInput in;
    in.store = store.get();
    in.currentFrame = frames - 1;
    in.imageWidth = 512;
    in.toScreen = [](float x, float y, float& X, float& Y) {
        X = x + 1.f;
        Y = y + 1.f;
    };
    in.toDevice = in.toScreen;
    QImage image(512, 512, QImage::Format_RGB32);
    image.fill(0);
    OverlayLineCache cache;
    {
        // The previous repaint, one frame earlier.
        pl::Dc dc(&image);
        in.currentFrame = frames - 2;
        DrawTrackOverlays(dc, in, cached ? &cache : nullptr);
        in.currentFrame = frames - 1;
    }
    for (auto _ : state) {
        pl::Dc dc(&image);
        DrawTrackOverlays(dc, in, cached ? &cache : nullptr);
    }
    state.counters["repaints/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_OverlayRepaint)
    ->ArgNames({"frames", "cached"})
    ->ArgsProduct({{100, 200, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
