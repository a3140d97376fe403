// Damaged BMP and TIFF files: every decode ends cleanly (the sanitizers watch the reads and
// writes), whatever bytes a file header holds.
#include "imagelib/CpImageBMP.h"
#include "imagelib/CpImageTIF.h"
#include "tests/imagelib/BmpFixtures.h"
#include "tests/imagelib/TiffFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace {

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes copies of the file with a few bytes changed, the file cut short, or both; returns
// how many copies decoded.
// Files whose header asks for a huge image are left out: they only measure how fast the
// allocator clears memory (the refusal of impossible sizes has its own test).
using Filter = bool (*)(const std::vector<uint8_t>&);
bool AnySize(const std::vector<uint8_t>&) { return true; }

template <class Codec>
int DecodeMutations(const std::vector<uint8_t>& original, uint32_t seed, int rounds, Filter keep = AnySize)
{
    std::mt19937 rng(seed);
    int decoded = 0;
    for (int i = 0; i < rounds; i++) {
        std::vector<uint8_t> data = original;
        const int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; k++) {
            const size_t at = rng() % data.size();
            data[at] = (rng() % 3 == 0) ? uint8_t(0xFF) : uint8_t(rng());
        }
        if (rng() % 4 == 0)
            data.resize(1 + rng() % data.size());
        if (!keep(data))
            continue;
        Codec codec;
        CpMemFile file(data.data(), DWORD(data.size()));
        decoded += codec.Decode(&file);
    }
    return decoded;
}

// A BMP whose width and height stay below 4096 x 4096 pixels.
bool ModestBmp(const std::vector<uint8_t>& d)
{
    if (d.size() < 26)
        return true;
    auto le32 = [&](size_t at) { return int64_t(int32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24)); };
    return std::llabs(le32(18)) * std::llabs(le32(22)) < (int64_t(1) << 24);
}

} // namespace

TEST(TiffBmpMutation, BmpFilesOfEveryKind)
{
    using namespace bmpfix;
    std::vector<Bytes> files;
    for (uint16_t bpp : {1, 4, 8, 24, 32}) {
        Info i;
        i.width = 7;
        i.height = 5;
        i.bpp = bpp;
        files.push_back(File(Cat({InfoHeader(i), bpp <= 8 ? RampPalette(1 << bpp) : Bytes()}), Bytes(7 * 5 * 4, 0x5A)));
    }
    Info rle;
    rle.width = 9;
    rle.height = 4;
    rle.bpp = 8;
    rle.compression = 1;
    files.push_back(File(Cat({InfoHeader(rle), RampPalette(256)}), {3, 1, 0, 4, 1, 2, 3, 4, 0, 0, 0, 2, 1, 1, 5, 9, 0, 1}));
    rle.bpp = 4;
    rle.compression = 2;
    files.push_back(File(Cat({InfoHeader(rle), RampPalette(16)}), {3, 0x12, 0, 5, 1, 2, 3, 0, 0, 0, 0, 2, 3, 1, 0, 1}));
    Info fields;
    fields.width = 5;
    fields.height = 3;
    fields.bpp = 16;
    fields.compression = 3;
    Bytes head = InfoHeader(fields);
    Put32(head, 0xF800);
    Put32(head, 0x07E0);
    Put32(head, 0x001F);
    files.push_back(File(head, Bytes(5 * 3 * 2 + 8, 0x33)));

    int decoded = 0;
    for (size_t f = 0; f < files.size(); f++)
        decoded += DecodeMutations<CpImageBMP>(files[f], uint32_t(100 + f), 150, ModestBmp);
    EXPECT_GT(decoded, 0); // most damaged files still decode: the test reached the pixel code
}

TEST(TiffBmpMutation, TiffFilesOfEveryKind)
{
    using namespace tifffix;
    MessageRecorder quiet; // libtiff complains about most of them
    std::vector<Page> pages;
    Page grey;
    grey.width = 9;
    grey.height = 6;
    grey.rowsPerStrip = 2;
    grey.data.assign(9 * 6, 0x41);
    pages.push_back(grey);
    Page grey16 = grey;
    grey16.bps = 16;
    grey16.data.assign(9 * 6 * 2, 0x42);
    pages.push_back(grey16);
    Page tiled = grey;
    tiled.width = tiled.height = 20;
    tiled.tileWidth = tiled.tileLength = 16;
    tiled.compression = COMPRESSION_LZW;
    tiled.data.assign(400, 0x43);
    pages.push_back(tiled);
    Page rgb = grey;
    rgb.spp = 3;
    rgb.photometric = PHOTOMETRIC_RGB;
    rgb.compression = COMPRESSION_PACKBITS;
    rgb.data.assign(9 * 6 * 3, 0x44);
    pages.push_back(rgb);
    Page palette = grey;
    palette.bps = 4;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.map.assign(3 * 16, 0x1234);
    palette.data.assign(5 * 6, 0x45);
    pages.push_back(palette);

    int decoded = 0;
    for (size_t p = 0; p < pages.size(); p++) {
        SCOPED_TRACE(p);
        const std::string path = TempPath("mutation.tif");
        ASSERT_TRUE(Write(path, {pages[p]}));
        decoded += DecodeMutations<CpImageTIF>(ReadAll(path), uint32_t(200 + p), 150);
    }
    EXPECT_GT(decoded, 0);
}
