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

// Sets the value of one to three entries of a TIFF's first directory (or the count, now and
// then) to a value that sizes, offsets and layouts are made of.
void MutateDirectory(std::vector<uint8_t>& data, std::mt19937& rng)
{
    auto le16 = [&](size_t at) { return uint32_t(data[at] | data[at + 1] << 8); };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    if (data.size() < 8 || data[0] != 'I' || data[1] != 'I')
        return;
    const size_t ifd = le32(4);
    if (ifd + 2 > data.size() || le16(ifd) == 0)
        return;
    static const uint32_t values[] = {0,  1,  2,  3,   4,   5,   7,    8,    9,     12,    15,         16,        17, 24,
                                      31, 32, 33, 255, 256, 257, 1000, 4096, 65535, 65536, 0x7FFFFFFF, 0xFFFFFFFF};
    const size_t count = le16(ifd);
    for (int k = 0, m = 1 + int(rng() % 3); k < m; k++) {
        const size_t e = ifd + 2 + 12 * (rng() % count);
        if (e + 12 > data.size())
            continue;
        const uint32_t v = values[rng() % (sizeof(values) / sizeof(values[0]))];
        const size_t at = rng() % 4 == 0 ? e + 4 : e + 8; // the count, or the value
        const int bytes = (at == e + 8 && le16(e + 2) == TIFF_SHORT) ? 2 : 4;
        for (int i = 0; i < bytes; i++)
            data[at + i] = uint8_t(v >> (8 * i));
    }
}

// The same for the fields of a BMP's headers.
void MutateBmpHeader(std::vector<uint8_t>& data, std::mt19937& rng)
{
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M')
        return;
    static const size_t fields[] = {10, 14, 18, 22, 26, 28, 30, 34, 46}; // offset, sizes, depth, ...
    static const uint32_t values[] = {0,  1,  2,   3,   4,   5,   8,    12,         15,         16,         24,    32,
                                      40, 64, 124, 255, 256, 257, 1000, 0xFFFFFFFF, 0xFFFFFFFE, 0x80000000u, 0xFFFF};
    for (int k = 0, m = 1 + int(rng() % 3); k < m; k++) {
        const size_t at = fields[rng() % (sizeof(fields) / sizeof(fields[0]))];
        const uint32_t v = values[rng() % (sizeof(values) / sizeof(values[0]))];
        const int bytes = (at == 26 || at == 28) ? 2 : 4;
        for (int i = 0; i < bytes; i++)
            data[at + i] = uint8_t(v >> (8 * i));
    }
}

// Decodes copies of the file with a few bytes or header fields changed, the file cut short,
// or both; returns how many copies decoded.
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
        if (rng() % 2 == 0) {
            MutateDirectory(data, rng);
            MutateBmpHeader(data, rng);
        }
        if (rng() % 4 == 0)
            data.resize(1 + rng() % data.size());
        if (!keep(data))
            continue;
        Codec codec;
        CpMemFile file(data.data(), DWORD(data.size()));
        decoded += codec.Decode(&file);
        if (data.size() > 14) { // the same bytes as a packed DIB, behind the file header
            CpImage dib;
            dib.CreateFromHANDLE(data.data() + 14, data.size() - 14);
        }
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
    Page tiled16 = tiled;
    tiled16.bps = 16;
    tiled16.compression = COMPRESSION_NONE;
    tiled16.data.assign(400 * 2, 0x46);
    pages.push_back(tiled16);
    Page planar16 = grey16;
    planar16.spp = 2;
    planar16.planar = PLANARCONFIG_SEPARATE;
    planar16.data.assign(9 * 6 * 2 * 2, 0x47);
    pages.push_back(planar16);
    Page tiledBits = grey;
    tiledBits.width = 40;
    tiledBits.height = 20;
    tiledBits.bps = 1;
    tiledBits.tileWidth = tiledBits.tileLength = 16;
    tiledBits.data.assign(5 * 20, 0x48);
    pages.push_back(tiledBits);
    Page twoBits = grey;
    twoBits.bps = 2;
    twoBits.data.assign(3 * 6, 0x49);
    pages.push_back(twoBits);
    Page rgba = grey;
    rgba.spp = 4;
    rgba.photometric = PHOTOMETRIC_RGB;
    rgba.data.assign(9 * 6 * 4, 0x4A);
    pages.push_back(rgba);
    Page lab = grey;
    lab.spp = 3;
    lab.photometric = PHOTOMETRIC_CIELAB;
    lab.data.assign(9 * 6 * 3, 0x4B);
    pages.push_back(lab);
    Page turned = grey;
    turned.orientation = ORIENTATION_RIGHTTOP;
    pages.push_back(turned);

    int decoded = 0;
    for (size_t p = 0; p < pages.size(); p++) {
        SCOPED_TRACE(p);
        const std::string path = TempPath("mutation.tif");
        ASSERT_TRUE(Write(path, {pages[p]}));
        decoded += DecodeMutations<CpImageTIF>(ReadAll(path), uint32_t(200 + p), 150);
    }
    EXPECT_GT(decoded, 0);
}
