// The stack readers on a file of one kind (FUZZ_STACK_EXT: "spe", "ifi", "fits", "raw",
// "bin" or "tif"): open it as the document does, read its first, second and last frame and
// the one past the end, and read it as a background image of its own size. SPE files are
// also merged with an identical channel-2 partner and the merged stack is read back.
#include "tests/fuzz/FuzzSupport.h"

#include "app/Background.h"
#include "app/StackReader.h"
#include "imagelib/CpImage.h"
#include "tracking/TiffFrame.h"

#include <cstdint>
#include <string>
#include <vector>

#ifndef FUZZ_STACK_EXT
#error "FUZZ_STACK_EXT must name the file extension"
#endif

namespace {

const std::string kExt = FUZZ_STACK_EXT;
constexpr int kMaxSide = 1024;
constexpr int kMaxFrames = 1024;

void Quiet(const std::string&) {}

bool Plausible(int width, int height)
{
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

void ReadFrames(const StackInfo& info)
{
    if (!Plausible(info.width, info.height))
        return;
    std::vector<float> plane(size_t(info.width) * info.height);
    const int frames[] = {0, 1, info.frameCount - 1, info.frameCount};
    for (int f : frames)
        if (ReadStackFrame(info, f, plane.data()))
            fuzz::Touch(plane.data(), plane.size() * sizeof(float));
    int32_t lo = 0, hi = 0;
    MeasurePositiveRange(plane.data(), int64_t(plane.size()), lo, hi);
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

void OpenAndRead(const std::string& path)
{
    StackInfo info;
    if (OpenStackFile(path, info, Quiet) != StackOpenResult::Ok)
        return;
    ReadFrames(info);
    ReadBackground(path, info.width, info.height);
}

// TIFF stacks: the first page gives the geometry, every frame is read through the image
// library as the frame loop does.
void TiffStack(const std::string& path)
{
    CpImage stack(path.c_str(), 6);
    const int width = int(stack.GetWidth()), height = int(stack.GetHeight());
    int frames = int(stack.GetNumFrames());
    if (!stack.IsValid() || !Plausible(width, height) || frames < 1)
        return;
    if (frames > kMaxFrames)
        frames = kMaxFrames;
    std::vector<float> plane(size_t(width) * height);
    const int wanted[] = {0, 1, frames - 1, frames};
    for (int f : wanted)
        if (ReadTiffStackFrame(stack, path, f, width, height, plane.data()))
            fuzz::Touch(plane.data(), plane.size() * sizeof(float));
    ReadBackground(path, width, height);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (kExt == "tif") {
        TiffStack(fuzz::WriteScratchFile("stack.tif", data, size));
        return 0;
    }
    OpenAndRead(fuzz::WriteScratchFile("stack." + kExt, data, size));
    if (kExt == "spe") {
        const std::string first = fuzz::WriteScratchFile("pair1.spe", data, size);
        fuzz::WriteScratchFile("pair2.spe", data, size);
        bool merged = false;
        const std::string out = MergeChannelPair(first, Quiet, &merged);
        if (merged)
            OpenAndRead(out);
    }
    return 0;
}
