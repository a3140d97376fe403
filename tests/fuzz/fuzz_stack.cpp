// The stack readers on a file of one kind (FUZZ_STACK_EXT: "spe", "ifi", "fits", "raw",
// "bin" or "tif"): open it as the document does, read its first, second and last frame and
// the one past the end, and read it as a background image of its own size. SPE files are
// also merged with an identical channel-2 partner and the merged stack is read back.
#include "tests/fuzz/FuzzSupport.h"

#include "app/Background.h"
#include "stacks/StackReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifndef FUZZ_STACK_EXT
#error "FUZZ_STACK_EXT must name the file extension"
#endif

namespace {

const std::string kExt = FUZZ_STACK_EXT;
constexpr int kMaxSide = 1024;

void Quiet(const std::string&) {}

bool Plausible(int width, int height)
{
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

void ReadFrames(stacks::StackFrameReader& reader)
{
    if (!Plausible(reader.Width(), reader.Height()))
        return;
    std::vector<float> plane(size_t(reader.Width()) * reader.Height());
    const int frames[] = {0, 1, reader.FrameCount() - 1, reader.FrameCount()};
    for (int f : frames)
        if (reader.ReadFrame(f, plane.data()))
            fuzz::Touch(plane.data(), plane.size() * sizeof(float));
    int32_t lo = 0, hi = 0;
    stacks::MeasurePositiveRange(plane.data(), int64_t(plane.size()), lo, hi);
}

void ReadBackground(const std::string& path, int width, int height)
{
    if (!Plausible(width, height))
        return;
    std::vector<float> plane;
    if (ReadBackgroundFile(path, width, height, plane) == BackgroundRead::Ok) {
        int32_t lo = 0, hi = 0;
        ScaleBackground(plane.data(), int64_t(plane.size()), lo, hi);
    }
}

// Every kind through its own reader, as the document, the frame loop and the session read it.
void OpenAndRead(const std::string& path)
{
    const std::unique_ptr<stacks::StackFrameReader> reader =
        stacks::OpenStackReader(path, stacks::StackKindOfPath(path), Quiet);
    if (!reader)
        return;
    ReadFrames(*reader);
    ReadBackground(path, reader->Width(), reader->Height());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OpenAndRead(fuzz::WriteScratchFile("stack." + kExt, data, size));
    if (kExt == "spe") {
        const std::string first = fuzz::WriteScratchFile("pair1.spe", data, size);
        fuzz::WriteScratchFile("pair2.spe", data, size);
        bool merged = false;
        const std::string out = stacks::MergeChannelPair(first, Quiet, &merged);
        if (merged)
            OpenAndRead(out);
    }
    return 0;
}
