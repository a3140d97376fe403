// Reading a 512 x 512 x 1000 16-bit SPE stack frame by frame, and 16-bit TIFF stacks of
// 200 and 1000 such frames, each against one plain sequential read of the same file (all
// report bytes per second).
#include "bench/BenchTemp.h"
#include "stacks/SpeFile.h"
#include "stacks/StackReader.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 1000;

const std::string& BenchStack()
{
    static const std::string path = [] {
        const std::string p = benchtemp::Path("512x512x1000.spe");
        const int64_t want = stacks::kSpeHeaderSize + int64_t(kSide) * kSide * 2 * kFrames;
        std::error_code ec;
        if (std::filesystem::file_size(p, ec) != uint64_t(want)) {
            std::FILE* f = std::fopen(p.c_str(), "wb");
            unsigned char h[stacks::kSpeHeaderSize] = {};
            stacks::PutLe16(h + stacks::kSpeOffsetWidth, kSide);
            stacks::PutLe16(h + stacks::kSpeOffsetDataType, 3);
            stacks::PutLe16(h + stacks::kSpeOffsetHeight, kSide);
            stacks::PutLe32(h + stacks::kSpeOffsetFrameCount, kFrames);
            std::fwrite(h, 1, sizeof h, f);
            std::vector<uint16_t> frame(size_t(kSide) * kSide);
            for (int i = 0; i < kFrames; ++i) {
                for (size_t k = 0; k < frame.size(); ++k)
                    frame[k] = uint16_t(k * 31 + i);
                std::fwrite(frame.data(), 2, frame.size(), f);
            }
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

// Every frame into floats through the stack's reader, as the frame loop reads a stack.
// Every frame of the stack into floats through its reader, as the frame loop reads a stack
// (bytes of samples per second).
void ReadFrameByFrame(benchmark::State& state, const std::string& path, stacks::StackKind kind, int frames)
{
    const std::unique_ptr<stacks::StackFrameReader> reader = stacks::OpenStackReader(path, kind, nullptr);
    if (!reader || reader->FrameCount() != frames) {
        state.SkipWithError("cannot open the bench stack");
        return;
    }
    std::vector<float> plane(size_t(kSide) * kSide);
    for (auto _ : state) {
        for (int i = 0; i < reader->FrameCount(); ++i)
            if (!reader->ReadFrame(i, plane.data()))
                state.SkipWithError("a frame could not be read");
        benchmark::DoNotOptimize(plane.data());
        reader->Close();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 2 * frames);
}

void BM_StackRead_SpeFrameByFrame(benchmark::State& state)
{
    ReadFrameByFrame(state, BenchStack(), stacks::StackKind::Spe, kFrames);
}
BENCHMARK(BM_StackRead_SpeFrameByFrame)->Unit(benchmark::kMillisecond);

void BM_StackRead_PlainSequential(benchmark::State& state)
{
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        std::FILE* f = std::fopen(BenchStack().c_str(), "rb");
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
            benchmark::DoNotOptimize(buf.data());
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * (stacks::kSpeHeaderSize + int64_t(kSide) * kSide * 2 * kFrames));
}
BENCHMARK(BM_StackRead_PlainSequential)->Unit(benchmark::kMillisecond);

// The same samples as a TIFF stack of `frames` pages in strips of 16 rows (as libtiff
// writes them by default for such pages).
std::string BenchTiff(int frames)
{
    const std::string p = benchtemp::Path("512x512x" + std::to_string(frames) + ".tif");
    const int64_t least = int64_t(kSide) * kSide * 2 * frames;
    std::error_code ec;
    if (std::filesystem::file_size(p, ec) > uint64_t(least) && !ec)
        return p;
    TIFF* t = TIFFOpen(p.c_str(), "w");
    std::vector<uint16_t> frame(size_t(kSide) * kSide);
    for (int i = 0; i < frames; ++i) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        for (size_t k = 0; k < frame.size(); ++k)
            frame[k] = uint16_t(k * 31 + size_t(i));
        for (int y = 0; y < kSide; ++y)
            TIFFWriteScanline(t, &frame[size_t(y) * kSide], uint32_t(y), 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return p;
}

// Every page of a TIFF stack into floats through the stack's reader, as the frame loop
// reads it.
void BM_StackRead_TiffFrameByFrame(benchmark::State& state)
{
    const int frames = int(state.range(0));
    ReadFrameByFrame(state, BenchTiff(frames), stacks::StackKind::Tiff, frames);
}
BENCHMARK(BM_StackRead_TiffFrameByFrame)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_StackRead_TiffPlainSequential(benchmark::State& state)
{
    const std::string path = BenchTiff(int(state.range(0)));
    std::vector<char> buf(1 << 20);
    int64_t bytes = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
            benchmark::DoNotOptimize(buf.data());
            bytes += int64_t(n);
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StackRead_TiffPlainSequential)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
