// Decoding from memory through the format dispatch, for one format id (FUZZ_FORMAT_ID,
// 0 for the try-every-decoder pass). A decoded image is read whole: its pixels, palette,
// alpha and 16-bit samples, so that a buffer smaller than the header says shows up. For
// the multi-frame formats the last frame and the one past it are decoded too.
#include "tests/fuzz/FuzzSupport.h"

#include "imagelib/CpImage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifndef FUZZ_FORMAT_ID
#error "FUZZ_FORMAT_ID must name the format id"
#endif

namespace {

constexpr DWORD kFormat = FUZZ_FORMAT_ID;
constexpr long kMaxSamples = 1024 * 1024;   // the 16-bit sample buffer

void ReadWhole(CpImage& image)
{
    if (!image.IsValid())
        return;
    const DWORD w = image.GetWidth(), h = image.GetHeight();
    fuzz::Touch(image.GetBits(), size_t(image.GetEffWidth()) * h);
    if (image.GetPalette())
        fuzz::Touch(image.GetPalette(), image.GetPaletteSize());
    if (w && h) {
        const long x[] = {0, long(w) - 1}, y[] = {0, long(h) - 1};
        for (long yi : y)
            for (long xi : x) {
                (void)image.GetPixelColor(xi, yi);
                if (image.AlphaIsValid())
                    (void)image.AlphaGet(xi, yi);
            }
    }
    if (image.info.bBuf1Valid && image.info.pBuf1 && long(w) * long(h) <= kMaxSamples)
        fuzz::Touch(image.info.pBuf1, size_t(w) * h * sizeof(uint16_t));
}

bool DecodeFrame(std::vector<BYTE>& bytes, long frame, long* frames)
{
    CpImage image;
    image.SetFrame(frame);
    const bool ok = image.Decode(bytes.data(), DWORD(bytes.size()), kFormat);
    if (ok)
        ReadWhole(image);
    if (frames)
        *frames = image.GetNumFrames();
    (void)image.GetLastError();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Init();
    fuzz::InitGui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The dispatch takes a non-const buffer and a 32-bit size.
    std::vector<BYTE> bytes(data, data + size);
    long frames = 0;
    if (!DecodeFrame(bytes, 0, &frames))
        return 0;
    if (kFormat == 2 || kFormat == 5 || kFormat == 6) {   // GIF, ICO, TIFF select a frame
        if (frames > 1)
            DecodeFrame(bytes, frames - 1, nullptr);
        if (frames >= 1)
            DecodeFrame(bytes, frames, nullptr);
    }
    return 0;
}
