#include "app/Background.h"

#include "app/FrameExport.h"
#include "stacks/StackReader.h"
#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr float kBackgroundSampleLimit = 2e9f;

// Every value must have an integer part for the scaling: finite and within +-2e9.
BackgroundRead CheckNumbers(const std::vector<float>& samples)
{
    for (float v : samples)
        if (!(std::fabs(v) < kBackgroundSampleLimit))
            return BackgroundRead::NotNumbers;
    return BackgroundRead::Ok;
}

} // namespace

// SPE, FITS and TIFF backgrounds are read by the stack's own reader, as frame 0 of such a
// stack: the same samples, the same row order. Nothing is said while the file is opened:
// the caller names the file in one message.
BackgroundRead ReadBackgroundFile(const std::string& path, int width, int height, std::vector<float>& plane,
                                  std::string* why)
{
    const std::string ext = LowerExtension(path);
    const bool spe = ext == "spe", fits = ext == "fits", tiff = ext == "tif" || ext == "tiff";
    if (!spe && !fits && !tiff)
        return BackgroundRead::BadExtension;
    if (File(std::fopen(path.c_str(), "rb")) == nullptr)
        return BackgroundRead::CannotOpen;
    if (width <= 0 || height <= 0 || width > stacks::kStackMaxSize || height > stacks::kStackMaxSize)
        return BackgroundRead::SizeDiffers;

    // libtiff's own complaints are kept: the caller names the file in one message.
    TiffMessageCapture library;
    stacks::StackOpenStatus st;
    const stacks::StackKind kind = spe    ? stacks::StackKind::Spe
                                   : fits ? stacks::StackKind::Fits
                                          : stacks::StackKind::Tiff;
    const std::unique_ptr<stacks::StackFrameReader> reader = stacks::OpenStackReader(path, kind, nullptr, &st);
    if (why && !tiff)
        *why = st.why;
    // The frame size the file states must be the stack's, whatever else is wrong with it.
    if (st.sizeStated && (st.storedWidth != width || st.storedHeight != height))
        return BackgroundRead::SizeDiffers;
    if (!reader) {
        switch (st.fault) {
        case stacks::StackFault::CannotOpen: return BackgroundRead::CannotOpen;
        case stacks::StackFault::ColourPages: return BackgroundRead::ColourImage;
        case stacks::StackFault::NotDecoded: return BackgroundRead::NotDecoded;
        case stacks::StackFault::TooLarge: return BackgroundRead::SizeDiffers;
        case stacks::StackFault::Damaged: return fits ? BackgroundRead::Unsupported : BackgroundRead::Damaged;
        case stacks::StackFault::Unsupported:
        case stacks::StackFault::None: break;
        }
        return BackgroundRead::Unsupported;
    }
    if (reader->Width() != width || reader->Height() != height)
        return BackgroundRead::SizeDiffers;
    std::vector<float> samples(size_t(width) * size_t(height));
    if (!reader->ReadFrame(0, samples.data()))
        return tiff ? BackgroundRead::NotDecoded : BackgroundRead::Damaged;
    if (tiff) {
        library.PassOnWarnings(path);
    } else {
        const BackgroundRead r = CheckNumbers(samples);
        if (r != BackgroundRead::Ok)
            return r;
    }
    plane.swap(samples);
    return BackgroundRead::Ok;
}

void ScaleBackground(float* plane, int64_t count, int32_t& min, int32_t& max)
{
    float lo = 1e32f, hi = -1e32f;
    for (int64_t i = 0; i < count; ++i) {
        if (plane[i] < lo)
            lo = plane[i];
        if (plane[i] > hi)
            hi = plane[i];
    }
    auto intPart = [](float v) { return std::isfinite(v) && std::fabs(v) < 2e9f ? int32_t(v) : 0; };
    min = intPart(lo);
    max = intPart(hi);
    const double range = double(max) - double(min);
    for (int64_t i = 0; i < count; ++i)
        plane[i] = range > 0 ? float((double(plane[i]) - min) / range * 255.0) : 0.0f;
}
