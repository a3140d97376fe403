#pragma once
// Helpers shared by the GIF, PCX, TGA, ICO and WBMP codec tests: streams over byte vectors,
// small synthetic images and the seeded mutation loop for hostile input.
#include "imagelib/CpFile.h"
#include "imagelib/CpImage.h"

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace fmt1 {

using Bytes = std::vector<uint8_t>;

// Runs a writer into an opened memory stream and returns the bytes written.
Bytes CollectBytes(const std::function<bool(CpFile*)>& write, bool* ok = nullptr);

template <class Codec>
Bytes EncodeToBytes(Codec& codec, bool* ok = nullptr)
{
    return CollectBytes([&codec](CpFile* f) { return codec.Encode(f); }, ok);
}

// Decodes bytes with a fresh codec object of the given class.
template <class Codec>
bool DecodeBytes(Codec& codec, Bytes bytes)
{
    CpMemFile mem(bytes.empty() ? nullptr : bytes.data(), DWORD(bytes.size()));
    return codec.Decode(&mem);
}

// An indexed image whose pixel (x, y) holds index f(x, y) and whose palette entry i is a
// distinct colour.
inline void FillIndexed(CpImage& img, DWORD w, DWORD h, DWORD bpp,
                        const std::function<BYTE(long, long)>& f, DWORD type = 0)
{
    img.Create(w, h, bpp, type);
    for (DWORD i = 0; i < img.GetNumColors(); ++i)
        img.SetPaletteColor(BYTE(i), BYTE(i * 7 + 1), BYTE(255 - i), BYTE(i * 3));
    for (long y = 0; y < long(h); ++y)
        for (long x = 0; x < long(w); ++x)
            img.SetPixelIndex(x, y, f(x, y));
}

// A 24-bit image with a deterministic pseudo-random picture.
inline void FillRgb(CpImage& img, DWORD w, DWORD h, uint32_t seed, DWORD type = 0)
{
    img.Create(w, h, 24, type);
    std::mt19937 rng(seed);
    for (long y = 0; y < long(h); ++y)
        for (long x = 0; x < long(w); ++x) {
            const uint32_t v = rng();
            img.SetPixelColor(x, y, RGBQUAD{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), 0});
        }
}

// Pixel-for-pixel comparison of two images by colour (and alpha when both have it).
inline bool SamePicture(const CpImage& a, const CpImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (long y = 0; y < long(a.GetHeight()); ++y)
        for (long x = 0; x < long(a.GetWidth()); ++x) {
            RGBQUAD ca = a.GetPixelColor(x, y), cb = b.GetPixelColor(x, y);
            if (ca.rgbBlue != cb.rgbBlue || ca.rgbGreen != cb.rgbGreen || ca.rgbRed != cb.rgbRed)
                return false;
            if (a.AlphaIsValid() && b.AlphaIsValid() && a.AlphaGet(x, y) != b.AlphaGet(x, y))
                return false;
        }
    return true;
}

// Feeds `iterations` mutated copies of the seeds to `decode`: byte changes, truncations,
// insertions and header-field rewrites, from a fixed seed. The decoder must neither crash
// nor leak; results are not judged.
void MutationLoop(const std::vector<Bytes>& seeds, int iterations, uint32_t seed,
                  const std::function<void(Bytes&)>& decode);

} // namespace fmt1
