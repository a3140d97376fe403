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
// (refused); 1, the same with a SubIFD entry 2,000 times over 7,000 offsets (refused); 2, ten pages of 503 private tags each, every
// tag a number of its own (the most tags a page may hold: the TIFF library reads each one);
// 3, an ImageJ stack of 8 x 8 frames after one directory whose 60 KB of samples read as
// directory entries in ascending order, as far as a directory left behind would be searched;
// 4, an ImageJ page whose SubIFD entry names 63 directories (the most the walk over the file's
// structures follows); 5, 120 pages of 4 different private tags each (480 in all, the most the
// pages of a file may hold between them); 6, 230 pages each stating one text of 4,000
// characters on one block (as many bytes of values as the file holds, and a megabyte more).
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
BENCHMARK(BM_TiffStackOpen_SmallFileMadeToCost)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

} // namespace
