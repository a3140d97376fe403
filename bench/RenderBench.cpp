// Rendering one frame into the two display images, as the frame loop does for
// every played frame: 512 x 512 and 1024 x 1024, through the colour table and
// in the two-colour view. Reports pixels per second.
#include "app/ColorMaps.h"
#include "app/FrameRender.h"
#include "imagelib/CpImage.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

void RenderFrameBench(benchmark::State& state)
{
    const int side = int(state.range(0));
    const bool twoColour = state.range(1) != 0;
    std::vector<float> plane(size_t(side) * side);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = float((i * 2654435761u) % 4096);
    std::array<RGBQUAD, 256> lut{}, two{}, work{}, twoWork{};
    const int32_t levels[4] = {256, 256, 512, 0};
    BuildPalette(PaletteTables{lut.data(), two.data(), work.data(), twoWork.data()}, kMapRainbowWhite, levels);
    CpImage image(side, side, 24), copy3(side, side, 24);

    RenderInput in;
    in.width = in.height = side;
    in.source = plane.data();
    in.lut = lut.data();
    in.lutTwoChannel = two.data();
    in.displayMin = in.leftMin = in.rightMin = 1;
    in.displayMax = in.leftMax = in.rightMax = 4095;
    in.channelMode = twoColour ? 2 : 0;
    in.multiColor = twoColour;
    in.mergeColors = twoColour;
    for (auto _ : state) {
        RenderDisplayPixels(in, RenderTwin::View, &image, &copy3);
        benchmark::DoNotOptimize(image.GetBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}

BENCHMARK(RenderFrameBench)->Args({512, 0})->Args({1024, 0})->Args({1024, 1})->Unit(benchmark::kMillisecond);

} // namespace
