// Reading a 16-bit TIFF stack frame by frame as the document does (one Load per frame, which
// reopens the file and walks to the frame's directory), and writing a frame as BMP.
#include "bench/BenchTemp.h"
#include "imagelib/CpImage.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string StackPath(int frames)
{
    const std::string path = benchtemp::Path("stack_" + std::to_string(frames) + ".tif");
    if (std::filesystem::exists(path))
        return path;
    TIFF* t = TIFFOpen(path.c_str(), "w");
    std::vector<uint16_t> row(512);
    for (int f = 0; f < frames; f++) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 512u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 512u);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
        for (uint32_t y = 0; y < 512; y++) {
            for (uint32_t x = 0; x < 512; x++)
                row[x] = uint16_t(x * 31 + y * 7 + f);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return path;
}

// Reads the last frame of a stack of n frames: the directory walk grows with n.
void BM_TiffLoadLastFrame(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const std::string path = StackPath(frames);
    CpImage img;
    for (auto _ : state) {
        img.SetFrame(frames - 1);
        benchmark::DoNotOptimize(img.Load(path.c_str(), 6));
    }
}
BENCHMARK(BM_TiffLoadLastFrame)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_BmpSave512(benchmark::State& state)
{
    CpImage img(512, 512, 24, 0);
    const std::string path = benchtemp::Path("frame.bmp");
    for (auto _ : state)
        benchmark::DoNotOptimize(img.Save(path.c_str(), 1));
}
BENCHMARK(BM_BmpSave512)->Unit(benchmark::kMillisecond);

} // namespace
