// Reading a 16-bit TIFF stack frame by frame as the document does (one Load per frame, which
// reopens the file and walks to the frame's directory), writing a frame as BMP, and opening
// small TIFF files made to cost their reader.
#include "bench/BenchTemp.h"
#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"
#include "stacks/StackReader.h"
#include "tests/stacks/TiffBytes.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Files under 64 KB made to cost their reader, opened as a stack and every frame opened read:
// 0, an ImageJ page (images=6) of 1,500 private tags of 4,000 64-bit values each on one block
// (refused); 1, the same with a SubIFD entry 2,000 times over 7,000 offsets (refused); 2, ten
// pages of 503 private tags each, every tag a number of its own (the most tags a page may hold;
// refused by the cost of those tags over all pages); 3, an ImageJ stack of 8 x 8 frames after
// one directory whose 60 KB of samples read as
// directory entries in ascending order, as far as a directory left behind would be searched;
// 4, an ImageJ page whose SubIFD entry names 63 directories (the most the walk over the file's
// structures follows); 5, 120 pages of 4 different private tags each (480 in all, the most the
// pages of a file may hold between them); 6, 230 pages each stating one text of 4,000
// characters on one block; 7, 164 pages of 512 tags each (a megabyte: refused as 2);
// 8, 2 pages of 512 tags (as many as open);
// 9, 30 pages sharing one ICC profile of 120 KB.
std::string SmallFileMadeToCost(int shape)
{
    const std::string path = benchtemp::Path("made_to_cost_" + std::to_string(shape) + ".tif");
    std::vector<uint8_t> bytes;
    tiffbytes::Tagged t;
    switch (shape) {
    case 0: t = tiffbytes::WithTags(1500, 18, 4000); break;
    case 1: t = tiffbytes::WithTags(2000, 4, 7000); t.tag = 330; t.repeated = true; break;
    case 2: t = tiffbytes::WithTags(503, 3, 1); t.pages = 10; break;
    case 4: t.description = "ImageJ=1.54f\nimages=4\nslices=4\n"; t.framesAfter = 3; t.subDirectories = 63; break;
    case 5: t = tiffbytes::WithTags(4, 3, 1); t.pages = 120; t.distinctPages = true; break;
    case 6: t = tiffbytes::WithTags(1, 2, 4000); t.pages = 230; t.shareBlock = true; break;
    case 7: t = tiffbytes::WithTags(503, 3, 1); t.pages = 164; break;
    case 8: t = tiffbytes::WithTags(503, 3, 1); t.pages = 2; break;
    case 9: t = tiffbytes::WithTags(1, 7, 120000); t.tag = 34675; t.pages = 30; t.shareBlock = true; break;
    default: break;
    }
    if (shape <= 1)
        t.description = "ImageJ=1.54f\nimages=6\nslices=6\n";   // as the files of the kind found so far
    if (shape != 3) {
        bytes = tiffbytes::WriteTagged(t);
    } else {
        // Six samples an entry: an ascending tag, type 1, one value, and 4,095 where the next
        // entry's count would be read, so that every entry starts a would-be directory.
        tiffbytes::Page page;
        page.width = page.height = 8;
        page.samples.assign(64, 1);
        page.description = "ImageJ=1.54f\nimages=960\nslices=960\n";
        std::vector<int> entries;
        for (int tag = 1; entries.size() < 64 * 470; ++tag)
            entries.insert(entries.end(), {tag, 1, 1, 0, 0, 4095});
        for (size_t f = 0; f < 470; ++f)
            page.after.emplace_back(entries.begin() + long(64 * f), entries.begin() + long(64 * (f + 1)));
        page.directoryAfter = 471;
        bytes = tiffbytes::Writer(false).Write({page}).bytes;
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
}

void BM_TiffStackOpen_SmallFileMadeToCost(benchmark::State& state)
{
    const std::string path = SmallFileMadeToCost(int(state.range(0)));
    SetTiffMessageSink([](TiffMessageKind, const std::string&, const std::string&) {});   // no one to tell
    int frames = 0;
    std::vector<float> plane;
    for (auto _ : state) {
        const std::unique_ptr<stacks::StackFrameReader> reader =
            stacks::OpenStackReader(path, stacks::StackKind::Tiff, nullptr);
        frames = reader ? reader->FrameCount() : 0;
        plane.resize(reader ? size_t(reader->Width()) * size_t(reader->Height()) : 0);
        for (int f = 0; f < frames; ++f)
            benchmark::DoNotOptimize(reader->ReadFrame(f, plane.data()));
    }
    SetTiffMessageSink(nullptr);
    state.counters["frames"] = frames;
    state.counters["KB"] = double(std::filesystem::file_size(path)) / 1024.0;
}
BENCHMARK(BM_TiffStackOpen_SmallFileMadeToCost)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// A 512 x 512 x 200 stack of 16-bit frames, as ImageJ writes large stacks (one directory whose
// description states images=200, the frames one after another behind it) or a page a frame.
std::string StackOfFrames(bool oneDirectory)
{
    constexpr uint32_t W = 512, H = 512, F = 200;
    const std::string path = benchtemp::Path(oneDirectory ? "one_directory_200.tif" : "pages_200.tif");
    if (std::filesystem::exists(path))
        return path;
    std::vector<uint16_t> frame(size_t(W) * H);
    auto fill = [&frame](uint32_t f) {
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                frame[size_t(y) * W + x] = uint16_t(100 + (x * 7 + y * 13 + f * 3) % 900);
    };
    if (!oneDirectory) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        for (uint32_t f = 0; f < F; ++f) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, H);
            fill(f);
            TIFFWriteEncodedStrip(t, 0, frame.data(), tmsize_t(frame.size() * 2));
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);
        return path;
    }
    std::string text = "ImageJ=1.54f\nimages=" + std::to_string(F) + "\nslices=" + std::to_string(F) + "\nloop=false\n";
    text.push_back('\0');
    std::vector<uint8_t> out;
    auto put = [&out](uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t entries = 10, textAt = 8 + 2 + entries * 12 + 4;
    const uint32_t dataAt = (textAt + uint32_t(text.size()) + 1) & ~1u;
    out.insert(out.end(), {'I', 'I'});
    put(42, 2);
    put(8, 4);
    put(entries, 2);
    const uint32_t values[][4] = {{256, 3, 1, W}, {257, 3, 1, H}, {258, 3, 1, 16}, {259, 3, 1, 1},
                                  {262, 3, 1, 1}, {270, 2, uint32_t(text.size()), textAt}, {273, 4, 1, dataAt},
                                  {277, 3, 1, 1}, {278, 3, 1, H}, {279, 4, 1, W * H * 2}};
    for (const auto& e : values) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        put(e[3], 4);
    }
    put(0, 4);
    out.insert(out.end(), text.begin(), text.end());
    out.resize(dataAt, 0);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), long(out.size()));
    for (uint32_t f = 0; f < F; ++f) {
        fill(f);
        file.write(reinterpret_cast<const char*>(frame.data()), long(frame.size() * 2));
    }
    return path;
}

// Opening a stack as File > Open does (the stack opened, frame 0 read, and the file opened
// again for frame 0 six times as the views come up), then Detect (frame 0 once more) and one
// Play over every frame: 0, the stack after one directory; 1, the same frames a page each.
void BM_TiffStackOpenDetectPlay(benchmark::State& state)
{
    const std::string path = StackOfFrames(state.range(0) == 0);
    std::vector<float> plane(size_t(512) * 512);
    int frames = 0;
    for (auto _ : state) {
        const std::unique_ptr<stacks::StackFrameReader> reader =
            stacks::OpenStackReader(path, stacks::StackKind::Tiff, nullptr);
        frames = reader ? reader->FrameCount() : 0;
        for (int open = 0; reader && open < 8; ++open) {
            benchmark::DoNotOptimize(reader->ReadFrame(0, plane.data()));
            reader->Close();
        }
        for (int f = 0; f < frames; ++f)
            benchmark::DoNotOptimize(reader->ReadFrame(f, plane.data()));
    }
    state.counters["frames"] = frames;
}
BENCHMARK(BM_TiffStackOpenDetectPlay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The opening alone (the stack opened, frame 0 read, six reopenings for frame 0).
void BM_TiffStackOpenAsFileOpen(benchmark::State& state)
{
    const std::string path = StackOfFrames(state.range(0) == 0);
    std::vector<float> plane(size_t(512) * 512);
    for (auto _ : state) {
        const std::unique_ptr<stacks::StackFrameReader> reader =
            stacks::OpenStackReader(path, stacks::StackKind::Tiff, nullptr);
        for (int open = 0; reader && open < 7; ++open) {
            benchmark::DoNotOptimize(reader->ReadFrame(0, plane.data()));
            reader->Close();
        }
    }
}
BENCHMARK(BM_TiffStackOpenAsFileOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
