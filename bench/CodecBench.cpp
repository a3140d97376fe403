// Encoding and decoding one 512 x 512 picture in memory through the format dispatch, for each
// codec that writes: 8-bit grey for the palette formats, 24-bit colour for the others, 1-bit
// and 255 x 255 for WBMP (its largest). The
// picture is a smooth gradient with a little noise, like a microscope frame rendered for
// display. The counter "bytes" is the encoded size.
#include "imagelib/CpFile.h"
#include "imagelib/CpImage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 512;

struct Format {
    DWORD id;
    DWORD bpp;
    int side;
};

// Indexed by the benchmark argument.
const Format kFormats[] = {{1, 24, kSide}, {2, 8, kSide},  {3, 24, kSide},  {4, 24, kSide},
                           {6, 8, kSide},  {7, 24, kSide}, {8, 24, kSide},  {9, 1, 255},
                           {11, 24, kSide}, {14, 24, kSide}};

void FillPicture(CpImage& img)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(0, 15);
    const DWORD bpp = img.GetBpp();
    const int side = int(img.GetWidth());
    if (bpp <= 8)
        img.SetGrayPalette();
    BYTE* bits = img.GetBits();
    const DWORD row = img.GetEffWidth();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int v = ((x + y) / 4 + noise(rng)) & 255;
            if (bpp == 24) {
                BYTE* p = bits + size_t(y) * row + size_t(x) * 3;
                p[0] = BYTE(v);
                p[1] = BYTE(255 - v);
                p[2] = BYTE(x / 2);
            } else if (bpp == 8) {
                bits[size_t(y) * row + size_t(x)] = BYTE(v);
            } else if (v > 127) {
                bits[size_t(y) * row + size_t(x) / 8] |= BYTE(0x80 >> (x % 8));
            }
        }
}

// The picture encoded once, as the decoding runs read it.
std::vector<BYTE> Encoded(const CpImage& img, DWORD id)
{
    CpImage copy(img);
    CpMemFile out;
    out.Open();
    if (!copy.Encode(&out, id))
        return {};
    const long size = out.Size();
    BYTE* data = out.GetBuffer();
    std::vector<BYTE> bytes(data, data + size);
    std::free(data);
    return bytes;
}

void BM_Encode(benchmark::State& state)
{
    const Format f = kFormats[state.range(0)];
    CpImage img(DWORD(f.side), DWORD(f.side), f.bpp, 0);
    FillPicture(img);
    long size = 0;
    for (auto _ : state) {
        CpMemFile out;
        out.Open();
        if (!img.Encode(&out, f.id)) {
            state.SkipWithError(img.GetLastError());
            return;
        }
        size = out.Size();
        std::free(out.GetBuffer());
    }
    state.counters["bytes"] = double(size);
    state.counters["format"] = double(f.id);
}
BENCHMARK(BM_Encode)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state)
{
    const Format f = kFormats[state.range(0)];
    CpImage img(DWORD(f.side), DWORD(f.side), f.bpp, 0);
    FillPicture(img);
    std::vector<BYTE> bytes = Encoded(img, f.id);
    if (bytes.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    for (auto _ : state) {
        CpMemFile in(bytes.data(), DWORD(bytes.size()));
        CpImage out;
        if (!out.Decode(&in, f.id)) {
            state.SkipWithError(out.GetLastError());
            return;
        }
        benchmark::DoNotOptimize(out.GetBits());
    }
    state.counters["bytes"] = double(bytes.size());
    state.counters["format"] = double(f.id);
}
BENCHMARK(BM_Decode)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

} // namespace
