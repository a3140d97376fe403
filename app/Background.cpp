#include "app/Background.h"

#include "app/FrameExport.h"
#include "stacks/SpeFile.h"
#include "app/StackReader.h"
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

// Frame 0 of a stack of the given layout, kept only when every sample is a usable number.
BackgroundRead ReadFirstFrame(std::FILE* f, const StackLayout& l, int width, int height, std::vector<float>& plane)
{
    std::vector<float> samples(size_t(width) * size_t(height));
    if (!ReadLayoutFrame(f, l, 0, samples.data()))
        return BackgroundRead::Damaged;
    const BackgroundRead r = CheckNumbers(samples);
    if (r == BackgroundRead::Ok)
        plane.swap(samples);
    return r;
}

// SPE and FITS backgrounds are read as the stack loader reads frame 0 of such a stack:
// the same samples, the same row order.
BackgroundRead ReadSpe(std::FILE* f, int width, int height, std::vector<float>& plane, std::string& why)
{
    SpeHeaderFields h;
    if (!ReadSpeHeader(f, h))
        return BackgroundRead::Damaged;
    if (h.height != height || h.width != width)
        return BackgroundRead::SizeDiffers;
    SpeLayout l;
    if (!SpeLayoutFromHeader(h, FileSize(f), l, why))
        return l.Usable() ? BackgroundRead::Damaged : BackgroundRead::Unsupported;
    return ReadFirstFrame(f, l, width, height, plane);
}

BackgroundRead ReadFits(std::FILE* f, int width, int height, std::vector<float>& plane, std::string& why)
{
    StackLayout l;
    if (!FindStackLayout(f, kStackFits, l, why))
        return BackgroundRead::Unsupported;
    if (l.width != width || l.height != height)
        return BackgroundRead::SizeDiffers;
    return ReadFirstFrame(f, l, width, height, plane);
}

// The first page, of the stack's size, checked from its directory before it is decoded.
// libtiff's own complaints are kept: the caller names the file in one message.
BackgroundRead ReadTiff(const std::string& path, int width, int height, std::vector<float>& plane)
{
    TiffMessageCapture library;
    TiffPageInfo page;
    if (!ReadTiffPageInfo(path, 0, page))
        return BackgroundRead::NotDecoded;
    if (int64_t(page.width) != width || int64_t(page.height) != height)
        return BackgroundRead::SizeDiffers;
    if (!page.grey)
        return BackgroundRead::ColourImage;
    CpImage reader;
    reader.SetFrame(0);
    if (!reader.Load(path.c_str(), CPIMAGE_FORMAT_TIF))
        return BackgroundRead::NotDecoded;
    if (!reader.info.bBuf1Valid && reader.GetBpp() > 8)
        return BackgroundRead::ColourImage;
    if (!reader.Flip())
        return BackgroundRead::NotDecoded;
    if (int(reader.GetWidth()) != width || int(reader.GetHeight()) != height)
        return BackgroundRead::SizeDiffers;
    std::vector<float> samples(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples[size_t(y) * width + x] = reader.info.bBuf1Valid ? float(reader.GetValueShort(y, x, height))
                                                                    : float(reader.GetPixelIndex(x, y));
    library.PassOnWarnings(path);
    plane.swap(samples);
    return BackgroundRead::Ok;
}

} // namespace

BackgroundRead ReadBackgroundFile(const std::string& path, int width, int height, std::vector<float>& plane,
                                  std::string* why)
{
    std::string reason;
    const std::string ext = LowerExtension(path);
    const bool spe = ext == "spe", fits = ext == "fits", tiff = ext == "tif" || ext == "tiff";
    if (!spe && !fits && !tiff)
        return BackgroundRead::BadExtension;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return BackgroundRead::CannotOpen;
    if (width <= 0 || height <= 0 || width > kStackMaxSize || height > kStackMaxSize)
        return BackgroundRead::SizeDiffers;
    if (fits || spe) {
        const BackgroundRead r = fits ? ReadFits(f.get(), width, height, plane, reason)
                                      : ReadSpe(f.get(), width, height, plane, reason);
        if (why)
            *why = reason;
        return r;
    }
    f.reset();
    return ReadTiff(path, width, height, plane);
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
