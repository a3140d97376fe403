// Sun raster for the JPEG-2000 family codec: types old, standard, byte-encoded and RGB;
// depths 1, 8 (with or without a colour map), 24 and 32.
#include "imagelib/formats/JasImage.h"
#include "imagelib/formats/JasStreamHelpers.h"

#include "imagelib/CpFile.h"

using namespace jas;

namespace {

// Reads Sun raster files into one array per component and writes them uncompressed as 8-bit grey
// or 24-bit colour. JasReadRas takes the 32-byte header, the colour map and the pixel data in that
// order, since the stream is read straight through. All rows go into one buffer, filled directly
// or by ReadRasRle, and are then spread over the components. Sizes are checked before that buffer
// is allocated. In both directions a row is padded to a multiple of 16 bits.
enum : uint32_t { RasOld = 0, RasStandard = 1, RasByteEncoded = 2, RasRgb = 3 };

// Decodes the byte-encoded (run-length) data: 0x80 0 is one 0x80, 0x80 n v is n + 1 bytes v.
bool ReadRasRle(CpFile* f, std::vector<uint8_t>& out)
{
    // The caller sizes out to the full decoded length; decoding stops when it is full, and fails
    // if the stream ends first.
    size_t pos = 0;
    while (pos < out.size()) {
        long b = f->GetC();
        if (b < 0)
            return false;
        if (b != 0x80) {
            out[pos++] = uint8_t(b);
            continue;
        }
        long n = f->GetC();
        if (n < 0)
            return false;
        // A zero count has no value byte after it, so it must be handled before the next read, or
        // the following data would shift by one byte.
        if (n == 0) {
            out[pos++] = 0x80;
            continue;
        }
        long v = f->GetC();
        if (v < 0)
            return false;
        // The count is one less than the run length: 0x80 0x03 0x41 gives four bytes of 0x41. The
        // bound on pos cuts off a run that would go past the end of out.
        for (long i = 0; i <= n && pos < out.size(); ++i)
            out[pos++] = uint8_t(v);
    }
    return true;
}

}  // namespace

bool JasReadRas(CpFile* f, JasImage& image)
{
    uint8_t h[32];
    if (f->Read(h, 1, 32) != 32 || ReadBE32(h) != 0x59A66A95)
        return false;
    const uint32_t width = ReadBE32(h + 4), height = ReadBE32(h + 8), depth = ReadBE32(h + 12);
    // The length field at offset 16 is not consulted; the data size is computed from width, height
    // and depth.
    const uint32_t type = ReadBE32(h + 20), mapType = ReadBE32(h + 24), mapLength = ReadBE32(h + 28);
    if (type > RasRgb || (depth != 1 && depth != 8 && depth != 24 && depth != 32) || mapType > 2)
        return false;
    if (mapLength > 3 * 256 && mapType == 1)
        return false;
    std::vector<uint8_t> map;
    // A map is read whatever its type, because the pixel data starts after it; only a type 1 map
    // with 8-bit pixels is applied.
    if (mapLength > 0) {
        if (mapLength > (1u << 20))
            return false;
        map.resize(mapLength);
        if (f->Read(map.data(), 1, mapLength) != mapLength)
            return false;
    }
    const bool useMap = mapType == 1 && mapLength >= 3 && depth == 8;
    // The map holds all reds, then all greens, then all blues. With 768 bytes there are 256
    // entries, and index 10 finds its colour at 10, 266 and 522.
    const size_t mapEntries = useMap ? mapLength / 3 : 0;

    // Rounds up to whole 16-bit units: 5 pixels of 24 bits are 120 bits, (120 + 15) / 16 = 8
    // units, hence 16 bytes.
    const uint64_t rowBytes = ((uint64_t(width) * depth + 15) / 16) * 2;
    const uint64_t total = rowBytes * height;
    if (width == 0 || height == 0 || uint64_t(width) * height > kJasMaxSamples ||
        total > kJasMaxSamples * 4)
        return false;
    std::vector<uint8_t> data;
    // A run-length byte triple yields at most 256 bytes.
    const uint64_t remaining = RemainingBytes(f);
    if (total > (type == RasByteEncoded ? remaining * 256 : remaining))
        return false;
    data.resize(size_t(total));
    if (type == RasByteEncoded) {
        if (!ReadRasRle(f, data))
            return false;
    } else if (f->Read(data.data(), 1, data.size()) != data.size()) {
        return false;
    }

    const int ncomps = (depth >= 24 || useMap) ? 3 : 1;
    // The pixel count was limited to kJasMaxSamples above, and up to three components of that size
    // are allocated from this one budget.
    uint64_t budget = kJasMaxSamples * 3;
    image.comps.assign(size_t(ncomps), JasComponent());
    for (auto& c : image.comps)
        if (!JasAllocate(c, width, height, depth == 1 ? 1 : 8, false, &budget))
            return false;
    image.space = ncomps == 3 ? JasColourSpace::sRGB : JasColourSpace::Grey;

    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = data.data() + y * size_t(rowBytes);
        for (size_t x = 0; x < width; ++x) {
            const size_t i = y * width + x;
            if (depth == 1) {
                // A set bit is black, so it is stored as 0; the leftmost pixel is the highest bit.
                image.comps[0].data[i] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;
            } else if (depth == 8) {
                const uint8_t v = row[x];
                if (useMap) {
                    // An index beyond a short map gives black instead of reading outside the map.
                    const bool in = v < mapEntries;
                    image.comps[0].data[i] = in ? map[v] : 0;
                    image.comps[1].data[i] = in ? map[mapEntries + v] : 0;
                    image.comps[2].data[i] = in ? map[2 * mapEntries + v] : 0;
                } else {
                    image.comps[0].data[i] = v;
                }
            } else {
                const size_t step = depth / 8;
                // In 32-bit pixels the colour follows one unused leading byte.
                const uint8_t* p = row + x * step + (depth == 32 ? 1 : 0);
                const bool rgb = type == RasRgb;
                // Only the RGB type stores red first; the others, byte-encoded included, store
                // blue, green, red.
                image.comps[0].data[i] = rgb ? p[0] : p[2];
                image.comps[1].data[i] = p[1];
                image.comps[2].data[i] = rgb ? p[2] : p[0];
            }
        }
    }
    return true;
}

// Accepts one or three components, which must share the dimensions of component 0 because one
// index serves them all. No colour map is written, so its type and length are 0.
bool JasWriteRas(CpFile* f, const JasImage& image)
{
    const size_t ncomps = image.comps.size();
    if (ncomps != 1 && ncomps != 3)
        return false;
    const JasComponent& c0 = image.comps[0];
    const uint32_t depth = ncomps == 3 ? 24 : 8;
    const uint64_t rowBytes = ((uint64_t(c0.width) * depth + 15) / 16) * 2;
    uint8_t h[32];
    PutBE32(h, 0x59A66A95);
    PutBE32(h + 4, c0.width);
    PutBE32(h + 8, c0.height);
    PutBE32(h + 12, depth);
    PutBE32(h + 16, uint32_t(rowBytes * c0.height));
    PutBE32(h + 20, RasStandard);
    PutBE32(h + 24, 0);
    PutBE32(h + 28, 0);
    if (!WriteAll(f, h, 32))
        return false;
    // Zeroed once and reused: the loop writes pixel bytes only, so the padding stays 0. A grey row
    // of 5 pixels takes 6 bytes, the last of them padding.
    std::vector<uint8_t> row(size_t(rowBytes), 0);
    for (size_t y = 0; y < c0.height; ++y) {
        for (size_t x = 0; x < c0.width; ++x) {
            const size_t i = y * c0.width + x;
            if (ncomps == 1) {
                row[x] = JasSample8(c0, i);
            } else {  // standard type: blue, green, red
                row[3 * x + 0] = JasSample8(image.comps[2], i);
                row[3 * x + 1] = JasSample8(image.comps[1], i);
                row[3 * x + 2] = JasSample8(image.comps[0], i);
            }
        }
        if (!WriteAll(f, row.data(), row.size()))
            return false;
    }
    return true;
}

