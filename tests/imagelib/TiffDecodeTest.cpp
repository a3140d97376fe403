// TIFF decoding: 16-bit stacks into the sample buffer, grey, palette, alpha and RGB pages,
// orientations, tiles and compressions, refusals and libtiff's messages.
#include "imagelib/CpImageTIF.h"
#include "tests/imagelib/TiffFixtures.h"
#include "tools/synth/SyntheticStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

using namespace tifffix;

namespace {

struct Result
{
    bool ok;
    std::string error;
};

// Decodes one page through the codec itself (no fallback to other formats).
Result DecodeFile(CpImage& out, const std::string& path, long frame = 0)
{
    CpImageTIF tif;
    tif.SetFrame(frame);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {false, "cannot open"};
    const bool ok = tif.Decode(f);
    std::fclose(f);
    Result r{ok, tif.GetLastError()};
    if (ok)
        out.Transfer(tif);
    return r;
}

Page Grey8(uint32_t w, uint32_t h)
{
    Page p;
    p.width = w;
    p.height = h;
    for (uint32_t i = 0; i < w * h; i++)
        p.data.push_back(uint8_t(i * 7 + 3));
    return p;
}

Page Grey16(uint32_t w, uint32_t h, uint16_t seed)
{
    Page p;
    p.width = w;
    p.height = h;
    p.bps = 16;
    std::vector<uint16_t> v;
    for (uint32_t i = 0; i < w * h; i++)
        v.push_back(uint16_t(seed + i * 977u));
    p.data = Samples16(v);
    return p;
}

uint16_t Sample16(const Page& p, uint32_t x, uint32_t y, uint32_t sample = 0)
{
    uint16_t v;
    std::memcpy(&v, &p.data[((size_t(y) * p.width + x) * p.spp + sample) * 2], 2);
    return v;
}

// Index of file row y, column x of an 8-bit decoded image (file row 0 is the top DIB row).
int TopDownIndex(const CpImage& img, long x, long y) { return img.GetPixelIndex(x, long(img.GetHeight()) - 1 - y); }

} // namespace

// A stack written by another program reads frame by frame with every sample in place.
TEST(TiffDecode, SixteenBitStackFrameByFrame)
{
    synth::StackConfig cfg;
    cfg.width = 40;
    cfg.height = 24;
    cfg.frames = 4;
    cfg.particles = 3;
    cfg.margin = 4;
    cfg.seed = 7;
    const synth::Stack s = synth::Generate(cfg);
    const std::string path = TempPath("stack16.tif");
    ASSERT_TRUE(synth::WriteTiff16(path, s));

    CpImage img;
    for (int f = 0; f < s.frames; f++) {
        SCOPED_TRACE(f);
        img.SetFrame(f);
        ASSERT_TRUE(img.Load(path.c_str(), 6)) << img.GetLastError();
        ASSERT_EQ(img.info.bBuf1Valid, 1);
        EXPECT_EQ(img.GetNumFrames(), s.frames);
        EXPECT_EQ(img.GetWidth(), 40u);
        EXPECT_EQ(img.GetHeight(), 24u);
        int mismatches = 0;
        for (int y = 0; y < s.height; y++)
            for (int x = 0; x < s.width; x++) {
                const long want = std::clamp(std::lround(s.at(f, x, y)), 0L, 65535L);
                mismatches += img.GetValueShort(y, x, s.height) != want;
            }
        EXPECT_EQ(mismatches, 0);
    }
    // A frame past the end is refused, not replaced by the first one.
    img.SetFrame(s.frames);
    EXPECT_FALSE(img.Load(path.c_str(), 6));
    EXPECT_STREQ(img.GetLastError(), "Error: page not present in TIFF file");
    EXPECT_EQ(img.GetNumFrames(), s.frames);
}

TEST(TiffDecode, SixteenBitSampleLayout)
{
    Page p = Grey16(3, 2, 100);
    const std::string path = TempPath("grey16_3x2.tif");
    ASSERT_TRUE(Write(path, {p}));
    CpImage img;
    const Result r = DecodeFile(img, path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(img.info.bBuf1Valid, 1);
    EXPECT_EQ(img.GetBpp(), 8);
    EXPECT_EQ(img.info.pBuf1[5], Sample16(p, 2, 1)); // column 2, file row 1
    EXPECT_EQ(img.GetValueShort(1, 2, 2), Sample16(p, 2, 1));
    EXPECT_EQ(img.GetValueShort(0, 1, 2), Sample16(p, 1, 0));
}

// Tiled, planar, multi-sample and compressed 16-bit pages all land in the buffer.
TEST(TiffDecode, SixteenBitStorageVariants)
{
    struct Case
    {
        const char* name;
        Page page;
    };
    std::vector<Case> cases;
    {
        Page p = Grey16(40, 20, 5);
        p.tileWidth = p.tileLength = 16;
        cases.push_back({"tiled", p});
    }
    {
        Page p = Grey16(9, 7, 11);
        p.compression = COMPRESSION_LZW;
        p.rowsPerStrip = 3;
        cases.push_back({"LZW strips", p});
    }
    {
        Page p = Grey16(6, 4, 3); // two planes of 6 x 4: the first is sample 0
        p.spp = 2;
        p.planar = PLANARCONFIG_SEPARATE;
        std::vector<uint16_t> v;
        for (int i = 0; i < 48; i++)
            v.push_back(uint16_t(i < 24 ? 1000 + i : 9));
        p.data = Samples16(v);
        cases.push_back({"planar", p});
    }
    {
        Page p = Grey16(5, 3, 0);
        p.spp = 3;
        p.photometric = PHOTOMETRIC_RGB;
        std::vector<uint16_t> v;
        for (int i = 0; i < 45; i++)
            v.push_back(uint16_t(i % 3 == 0 ? 500 + i : 1));
        p.data = Samples16(v);
        cases.push_back({"three samples", p});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(std::string("v16_") + c.name + ".tif");
        ASSERT_TRUE(Write(path, {c.page}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(img.info.bBuf1Valid, 1);
        const Page& p = c.page;
        const bool planar = p.planar == PLANARCONFIG_SEPARATE;
        int mismatches = 0;
        for (uint32_t y = 0; y < p.height; y++)
            for (uint32_t x = 0; x < p.width; x++) {
                uint16_t want;
                if (planar)
                    std::memcpy(&want, &p.data[(size_t(y) * p.width + x) * 2], 2);
                else
                    want = Sample16(p, x, y, 0);
                mismatches += img.GetValueShort(long(y), long(x), int(p.height)) != want;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(TiffDecode, SixteenBitFramesThatCannotBeReadFail)
{
    { // larger than the 1024 x 1024 sample buffer
        Page p = Grey16(1100, 1000, 0);
        p.rowsPerStrip = 64;
        const std::string path = TempPath("big16.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "TIFF frame larger than the 16-bit sample buffer");
    }
    { // every strip damaged: nothing read is not a success
        MessageRecorder messages;
        Page p = Grey16(16, 16, 1234);
        p.compression = COMPRESSION_ADOBE_DEFLATE;
        p.rowsPerStrip = 16;
        const std::string path = TempPath("broken16.tif");
        ASSERT_TRUE(Write(path, {p}));
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8); // the strip follows the 8-byte header
        const char junk[8] = {'\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff'};
        f.write(junk, 8);
        f.close();
        CpImage img;
        const Result r = DecodeFile(img, path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Corrupted TIFF file!");
        EXPECT_GT(messages.Count(TiffMessageKind::Error), 0);
    }
}

// A page whose rows are not all in the file is refused before anything is sized from its
// header: pages cut short, and files of a few kilobytes claiming four million rows (which
// would otherwise decode half a gigabyte of zeros). Nothing is read, so libtiff raises no
// read error either.
TEST(TiffDecode, PagesLargerThanTheirFileAreRefusedBeforeDecoding)
{
    for (const char* name : {"tif16_rps1_truncated.tif", "tif16_truncated_half.tif",
                             "tif_6KB_height4194327_rgba.tif", "tif_cielab_2KB_37x4194327.tif"}) {
        SCOPED_TRACE(name);
        MessageRecorder messages;
        CpImage img;
        const Result r = DecodeFile(img, DataPath(name));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "TIFF file shorter than its page");
        EXPECT_EQ(messages.Count(TiffMessageKind::Error), 0);
        EXPECT_FALSE(img.IsValid());
    }
}

// The same for tiles: every tile of the page is checked against the file, not only the
// first (a tiled page has one "strip" by libtiff's count of strips).
TEST(TiffDecode, TiledPageWithATilePastTheEndIsRefusedBeforeDecoding)
{
    Page p = Grey8(40, 20);
    p.tileWidth = p.tileLength = 16;
    const std::string path = TempPath("tile_past_end.tif");
    ASSERT_TRUE(Write(path, {p}));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The tile offsets are an array of six LONGs elsewhere in the file; the last moves out.
    auto le32 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24); };
    const size_t ifd = le32(4), n = size_t(file[ifd] | file[ifd + 1] << 8);
    size_t offsets = 0;
    for (size_t i = 0; i < n; i++) {
        const size_t e = ifd + 2 + 12 * i;
        if ((file[e] | file[e + 1] << 8) == TIFFTAG_TILEOFFSETS && le32(e + 4) == 6)
            offsets = le32(e + 8);
    }
    ASSERT_NE(offsets, 0u);
    const uint32_t beyond = uint32_t(file.size() + 100);
    for (int k = 0; k < 4; k++)
        file[offsets + 5 * 4 + k] = uint8_t(beyond >> (8 * k));
    MessageRecorder messages;
    CpImageTIF tif;
    CpMemFile mem(file.data(), DWORD(file.size()));
    EXPECT_FALSE(tif.Decode(&mem));
    EXPECT_STREQ(tif.GetLastError(), "TIFF file shorter than its page");
    EXPECT_EQ(messages.Count(TiffMessageKind::Error), 0);
}

// A page whose samples have no usable size (here 34176 bits, in a 224-byte file claiming
// 37 x 16973847 pixels) is refused by the check that comes before an image is sized from
// its header, not after half a gigabyte was allocated for it.
TEST(TiffDecode, SamplesWithoutAUsableSizeAreRefusedBeforeAnythingIsSized)
{
    const std::string path = DataPath("tif_224B_37x16973847_bps34176.tif");
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    const TiffPageFields page = ReadTiffPageFields(t);
    EXPECT_EQ(page.bps, 34176);
    std::string refusal;
    try {
        CheckTiffPageAgainstFile(t, 224, page.height, page.bps, page.spp, page.compression);
    } catch (const char* text) {
        refusal = text;
    }
    TIFFClose(t);
    EXPECT_EQ(refusal, "Unsupported TIFF sample layout");
    CpImage img;
    const Result r = DecodeFile(img, path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Unsupported TIFF sample layout");
}

// A 16-bit page with one damaged strip among good ones is a damaged page, not a frame with
// some rows zero.
TEST(TiffDecode, SixteenBitPageThatLostRowsFails)
{
    Page p = Grey16(16, 16, 500);
    p.compression = COMPRESSION_ADOBE_DEFLATE;
    p.rowsPerStrip = 4;
    const std::string path = TempPath("lostrows16.tif");
    ASSERT_TRUE(Write(path, {p}));
    ASSERT_NO_FATAL_FAILURE(DamageStrip(path, 0, 2));
    MessageRecorder messages;
    CpImage img;
    const Result r = DecodeFile(img, path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Corrupted TIFF file!");
}

TEST(TiffDecode, GreyAndBilevelPalettes)
{
    struct Case
    {
        const char* name;
        uint16_t bps, photometric;
        WORD depth;
        int entries[3][2]; // (index, grey level) checks
    };
    const Case cases[] = {
        {"8-bit min-is-black", 8, PHOTOMETRIC_MINISBLACK, 8, {{0, 0}, {100, 100}, {255, 255}}},
        {"8-bit min-is-white", 8, PHOTOMETRIC_MINISWHITE, 8, {{0, 255}, {100, 155}, {255, 0}}},
        {"4-bit min-is-black", 4, PHOTOMETRIC_MINISBLACK, 4, {{0, 0}, {1, 17}, {15, 255}}},
        {"1-bit min-is-white", 1, PHOTOMETRIC_MINISWHITE, 1, {{0, 255}, {1, 0}, {1, 0}}},
        {"1-bit min-is-black", 1, PHOTOMETRIC_MINISBLACK, 1, {{0, 0}, {1, 255}, {1, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = 8;
        p.height = 2;
        p.bps = c.bps;
        p.photometric = c.photometric;
        const size_t line = (8 * c.bps + 7) / 8;
        for (size_t i = 0; i < 2 * line; i++)
            p.data.push_back(uint8_t(0x5A + 13 * i));
        const std::string path = TempPath("grey.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(img.info.bBuf1Valid, 0);
        EXPECT_EQ(img.GetBpp(), c.depth);
        for (const auto& e : c.entries) {
            const RGBQUAD q = img.GetPaletteColor(BYTE(e[0]));
            EXPECT_EQ(q.rgbRed, e[1]);
            EXPECT_EQ(q.rgbBlue, e[1]);
        }
        // The first file row is the top DIB row, bytes unchanged.
        const BYTE* top = img.GetBits() + img.GetEffWidth() * (img.GetHeight() - 1);
        EXPECT_TRUE(std::equal(top, top + line, p.data.begin()));
    }
}

// Grey levels of 2 bits are spread over the 8-bit ramp, so that the image's index and
// its palette colour both give the level the file means (2 of 3 is 170); palette indices
// of 2 bits stay indices (ColourMaps).
TEST(TiffDecode, TwoBitGreyLevelsSpreadOverTheRamp)
{
    struct Case
    {
        const char* name;
        uint16_t photometric;
        int index[4], colour[4]; // for the stored levels 0, 1, 2, 3
    };
    const Case cases[] = {
        {"min-is-black", PHOTOMETRIC_MINISBLACK, {0, 85, 170, 255}, {0, 85, 170, 255}},
        {"min-is-white", PHOTOMETRIC_MINISWHITE, {0, 85, 170, 255}, {255, 170, 85, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = 5; // a level past the first byte of the row
        p.height = 1;
        p.bps = 2;
        p.photometric = c.photometric;
        p.data = {0x1B, 0x80}; // levels 0 1 2 3, then 2
        const std::string path = TempPath("grey2.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(img.GetBpp(), 8);
        for (int x = 0; x < 5; x++) {
            const int level = x < 4 ? x : 2;
            EXPECT_EQ(img.GetPixelIndex(x, 0), c.index[level]) << x;
            EXPECT_EQ(img.GetPixelColor(x, 0).rgbGreen, c.colour[level]) << x;
        }
    }
}

// Files written by other programs, checked against the samples libtiff itself reads from
// them: a 2-bit grey page, an RGB page of orientation 6, an RGB page in tiles, and RGBA with
// associated alpha.
TEST(TiffDecode, FilesOfOtherPrograms)
{
    struct Raw
    {
        uint32_t width = 0, height = 0;
        uint16_t spp = 1;
        std::vector<std::vector<uint8_t>> rows;
    };
    auto readRaw = [](const std::string& path, Raw& raw) {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &raw.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &raw.height);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &raw.spp);
        for (uint32_t y = 0; y < raw.height; y++) {
            raw.rows.emplace_back(size_t(TIFFScanlineSize(t)));
            ASSERT_EQ(TIFFReadScanline(t, raw.rows.back().data(), y, 0), 1);
        }
        TIFFClose(t);
    };
    { // 2 bits: level v is index 85 v
        Raw raw;
        ASSERT_NO_FATAL_FAILURE(readRaw(DataPath("tif_grey_2bit.tif"), raw));
        CpImage img;
        const Result r = DecodeFile(img, DataPath("tif_grey_2bit.tif"));
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(img.GetWidth(), raw.width);
        ASSERT_EQ(img.GetHeight(), raw.height);
        int twos = 0;
        for (uint32_t y = 0; y < raw.height; y++)
            for (uint32_t x = 0; x < raw.width; x++) {
                const int level = (raw.rows[y][x / 4] >> (6 - 2 * (x % 4))) & 3;
                twos += level == 2;
                ASSERT_EQ(TopDownIndex(img, long(x), long(y)), 85 * level) << x << "," << y;
            }
        EXPECT_GT(twos, 0);
    }
    { // orientation 6: stored row r is picture column W - 1 - r, stored column c picture row c
        Raw raw;
        ASSERT_NO_FATAL_FAILURE(readRaw(DataPath("tif_rgb_orient6.tif"), raw));
        ASSERT_EQ(raw.spp, 3);
        CpImage img;
        const Result r = DecodeFile(img, DataPath("tif_rgb_orient6.tif"));
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(img.GetWidth(), raw.height);
        ASSERT_EQ(img.GetHeight(), raw.width);
        const long W = long(raw.height), H = long(raw.width);
        for (uint32_t row = 0; row < raw.height; row++)
            for (uint32_t col = 0; col < raw.width; col++) {
                const long px = W - 1 - long(row), py = long(col);
                const RGBQUAD q = img.GetPixelColor(px, H - 1 - py);
                const uint8_t* s = &raw.rows[row][3 * col];
                ASSERT_EQ(q.rgbRed, s[0]) << row << "," << col;
                ASSERT_EQ(q.rgbGreen, s[1]) << row << "," << col;
                ASSERT_EQ(q.rgbBlue, s[2]) << row << "," << col;
            }
    }
    { // uncompressed RGB in 16 x 16 tiles: as libtiff's RGBA reader gives it from a mapped file
        const std::string path = DataPath("tif_rgb_tiled_uncompressed.tif");
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(TIFFIsTiled(t));
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> raster(size_t(w) * h);
        const int read = TIFFReadRGBAImage(t, w, h, raster.data(), 1);
        TIFFClose(t);
        ASSERT_EQ(read, 1);
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(img.GetWidth(), w);
        ASSERT_EQ(img.GetHeight(), h);
        std::set<uint32_t> colours;
        for (uint32_t y = 0; y < h; y++) // the raster's bottom row first, as the DIB's
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t v = raster[size_t(y) * w + x];
                const RGBQUAD q = img.GetPixelColor(long(x), long(y));
                ASSERT_EQ(q.rgbRed, TIFFGetR(v)) << x << "," << y;
                ASSERT_EQ(q.rgbGreen, TIFFGetG(v)) << x << "," << y;
                ASSERT_EQ(q.rgbBlue, TIFFGetB(v)) << x << "," << y;
                colours.insert(v & 0xFFFFFF);
            }
        EXPECT_GT(colours.size(), 100u);
    }
    { // associated alpha: the colour divided by the alpha, within one step of rounding
        Raw raw;
        ASSERT_NO_FATAL_FAILURE(readRaw(DataPath("tif_rgba_assoc_alpha.tif"), raw));
        ASSERT_EQ(raw.spp, 4);
        CpImage img;
        const Result r = DecodeFile(img, DataPath("tif_rgba_assoc_alpha.tif"));
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_TRUE(img.AlphaIsValid());
        int partial = 0;
        for (uint32_t y = 0; y < raw.height; y++)
            for (uint32_t x = 0; x < raw.width; x++) {
                const uint8_t* s = &raw.rows[y][4 * x];
                const long dibRow = long(raw.height) - 1 - long(y);
                ASSERT_EQ(img.AlphaGet(long(x), dibRow), s[3]);
                if (s[3] == 0)
                    continue;
                partial += s[3] < 255 && s[0] > 0;
                const RGBQUAD q = img.GetPixelColor(long(x), dibRow);
                const int got[3] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
                for (int k = 0; k < 3; k++)
                    ASSERT_NEAR(got[k], std::min(255.0, s[k] * 255.0 / s[3]), 0.5 + 1e-9) << x << "," << y << " " << k;
            }
        EXPECT_GT(partial, 0);
    }
}

// Pages that cannot be turned into pixels are refused with their reason, not decoded as
// garbage: an unknown photometric interpretation, a strip whose data stands at offset 0 (in
// the file's header), grey or palette pages of three samples.
TEST(TiffDecode, PagesWithoutMeaningAreRefused)
{
    struct Case
    {
        const char* name;
        uint16_t tag;
        uint32_t value; // patched into the tag; 0 tag: no patch
        uint16_t spp, photometric;
        const char* error;
    };
    const Case cases[] = {
        {"photometric 99", TIFFTAG_PHOTOMETRIC, 99, 1, PHOTOMETRIC_MINISBLACK, "Unsupported TIFF photometric interpretation"},
        {"photometric 99, RGB samples", TIFFTAG_PHOTOMETRIC, 99, 3, PHOTOMETRIC_RGB, "Unsupported TIFF photometric interpretation"},
        {"strip offset 0", TIFFTAG_STRIPOFFSETS, 0, 1, PHOTOMETRIC_MINISBLACK, "Corrupted TIFF file: strip or tile data at offset 0"},
        {"RGB strip offset 0", TIFFTAG_STRIPOFFSETS, 0, 3, PHOTOMETRIC_RGB, "Corrupted TIFF file: strip or tile data at offset 0"},
        {"grey of three samples", 0, 0, 3, PHOTOMETRIC_MINISBLACK, "Unsupported TIFF sample layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = 6;
        p.height = 4;
        p.spp = c.spp;
        p.photometric = c.photometric;
        p.rowsPerStrip = 4; // one strip, its offset stored in the entry itself
        p.data.assign(size_t(6 * 4 * c.spp), 0x5A);
        const std::string path = TempPath("meaningless.tif");
        ASSERT_TRUE(Write(path, {p}));
        if (c.tag) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            ASSERT_TRUE(PatchTag(file, c.tag, c.value));
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        }
        MessageRecorder messages;
        CpImage img;
        const Result r = DecodeFile(img, path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(TiffDecode, ColourMaps)
{
    struct Case
    {
        const char* name;
        uint16_t bps;
        std::vector<uint16_t> map; // red, green, blue arrays
        int index[4];              // indices of the 4 pixels
        RGBQUAD want1;             // colour of entry 1
    };
    std::vector<uint16_t> narrow(3 * 256, 0), wide(3 * 256, 0), two(3 * 4, 0);
    narrow[1] = 200, narrow[256 + 1] = 100, narrow[512 + 1] = 50;
    wide[1] = 65535, wide[256 + 1] = 32896, wide[512 + 1] = 255; // 255 stays 0 after scaling
    two[1] = 10, two[4 + 1] = 20, two[8 + 1] = 30;
    const Case cases[] = {
        {"bytes below 256 kept", 8, narrow, {1, 0, 1, 7}, RGBQUAD{50, 100, 200, 0}},
        {"16-bit values scaled", 8, wide, {1, 1, 0, 9}, RGBQUAD{0, 128, 255, 0}},
        {"2-bit indices unpacked", 2, two, {1, 2, 3, 0}, RGBQUAD{30, 20, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = 4;
        p.height = 1;
        p.bps = c.bps;
        p.photometric = PHOTOMETRIC_PALETTE;
        p.map = c.map;
        if (c.bps == 8)
            p.data = {uint8_t(c.index[0]), uint8_t(c.index[1]), uint8_t(c.index[2]), uint8_t(c.index[3])};
        else
            p.data = {uint8_t(c.index[0] << 6 | c.index[1] << 4 | c.index[2] << 2 | c.index[3])};
        const std::string path = TempPath("map.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(img.GetPixelIndex(x, 0), c.index[x]) << x;
        EXPECT_EQ(img.GetPaletteColor(1), c.want1);
    }
}

TEST(TiffDecode, AlphaAndRgbPages)
{
    { // grey + alpha: index and alpha per pixel
        Page p;
        p.width = 2;
        p.height = 2;
        p.spp = 2;
        p.data = {10, 200, 20, 0, 30, 255, 40, 7};
        const std::string path = TempPath("greyalpha.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_TRUE(img.AlphaIsValid());
        EXPECT_EQ(img.GetPixelIndex(1, 1), 20);
        EXPECT_EQ(img.AlphaGet(0, 1), 200);
        EXPECT_EQ(img.AlphaGet(1, 0), 7);
    }
    for (uint16_t spp : {uint16_t(3), uint16_t(4)}) {
        SCOPED_TRACE(spp);
        Page p;
        p.width = 3;
        p.height = 2;
        p.spp = spp;
        p.photometric = PHOTOMETRIC_RGB;
        p.alphaKind = EXTRASAMPLE_UNASSALPHA; // colour stored straight
        for (int i = 0; i < 6; i++) {
            p.data.push_back(uint8_t(10 * i + 1));
            p.data.push_back(uint8_t(10 * i + 2));
            p.data.push_back(uint8_t(10 * i + 3));
            if (spp == 4)
                p.data.push_back(uint8_t(40 * i));
        }
        const std::string path = TempPath("rgb.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(img.GetBpp(), 24);
        EXPECT_EQ(img.AlphaIsValid(), spp == 4);
        for (int i = 0; i < 6; i++) {
            const long x = i % 3, y = 1 - i / 3; // file row 0 is the top
            const RGBQUAD c = img.GetPixelColor(x, y);
            EXPECT_EQ(c.rgbRed, 10 * i + 1);
            EXPECT_EQ(c.rgbGreen, 10 * i + 2);
            EXPECT_EQ(c.rgbBlue, 10 * i + 3);
            if (spp == 4) {
                EXPECT_EQ(img.AlphaGet(x, y), 40 * i);
            }
        }
    }
}

// The alpha plane carries the transparency, so the colour beside it must be straight: as
// the file holds it for unassociated alpha (libtiff's RGBA reader would premultiply it), and
// divided by the alpha for associated (premultiplied) alpha. Either way the picture is
// darkened once when drawn.
TEST(TiffDecode, ColourBesideTheAlphaPlaneIsStraight)
{
    struct Case
    {
        const char* name;
        uint16_t spp, alphaKind;
        std::vector<std::array<uint8_t, 4>> stored; // colour (grey: first only) and alpha
        std::vector<std::array<uint8_t, 3>> want;   // straight colour (grey: first only)
    };
    const Case cases[] = {
        {"RGBA unassociated", 4, EXTRASAMPLE_UNASSALPHA,
         {{35, 0, 40, 35}, {200, 100, 50, 128}}, {{35, 0, 40}, {200, 100, 50}}},
        {"RGBA associated", 4, EXTRASAMPLE_ASSOCALPHA,
         {{35, 0, 20, 35}, {100, 50, 25, 128}, {0, 0, 0, 0}, {1, 2, 3, 255}},
         {{255, 0, 146}, {199, 100, 50}, {0, 0, 0}, {1, 2, 3}}},
        {"grey + alpha unassociated", 2, EXTRASAMPLE_UNASSALPHA, {{64, 0, 0, 128}, {7, 0, 0, 0}}, {{64}, {7}}},
        {"grey + alpha associated", 2, EXTRASAMPLE_ASSOCALPHA, {{64, 0, 0, 128}, {0, 0, 0, 0}}, {{128}, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = uint32_t(c.stored.size());
        p.height = 1;
        p.spp = c.spp;
        p.photometric = c.spp == 4 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        p.alphaKind = c.alphaKind;
        for (const auto& px : c.stored) {
            if (c.spp == 4)
                p.data.insert(p.data.end(), px.begin(), px.end());
            else
                p.data.insert(p.data.end(), {px[0], px[3]});
        }
        const std::string path = TempPath("alphakind.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_TRUE(img.AlphaIsValid());
        for (size_t x = 0; x < c.stored.size(); x++) {
            EXPECT_EQ(img.AlphaGet(long(x), 0), c.stored[x][3]) << x;
            if (c.spp == 2) {
                EXPECT_EQ(img.GetPixelIndex(long(x), 0), c.want[x][0]) << x;
                continue;
            }
            const RGBQUAD q = img.GetPixelColor(long(x), 0);
            EXPECT_EQ(q.rgbRed, c.want[x][0]) << x;
            EXPECT_EQ(q.rgbGreen, c.want[x][1]) << x;
            EXPECT_EQ(q.rgbBlue, c.want[x][2]) << x;
        }
    }
}

// Every orientation shows the same picture: a 3 x 2 image of distinct values, stored as
// each orientation requires. 16-bit pages follow the same rule as 8-bit ones: their
// samples stand in the buffer as the picture shows them.
TEST(TiffDecode, AllEightOrientations)
{
    const int W = 3, H = 2;
    const uint16_t picture[H][W] = {{1, 2, 3}, {4, 5, 6}}; // top row first
    // Kinds of page: 8-bit grey, 16-bit grey, RGB, RGB with alpha. Colour pixels hold
    // (10 v, 10 v + 1, 10 v + 2) and alpha 20 v for picture value v.
    struct Kind
    {
        uint16_t bps, spp;
    };
    for (const Kind kind : {Kind{8, 1}, Kind{16, 1}, Kind{8, 3}, Kind{8, 4}})
        for (uint16_t o = 1; o <= 8; o++) {
            const uint16_t bps = kind.bps, spp = kind.spp;
            SCOPED_TRACE(testing::Message() << bps << " bits, " << spp << " samples, orientation " << o);
            const bool swapped = o >= 5; // stored rows are the picture's columns
            Page p;
            p.width = swapped ? H : W;
            p.height = swapped ? W : H;
            p.bps = bps;
            p.spp = spp;
            p.photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
            p.alphaKind = EXTRASAMPLE_UNASSALPHA;
            p.orientation = o;
            std::vector<uint16_t> stored;
            for (uint32_t r = 0; r < p.height; r++)
                for (uint32_t c = 0; c < p.width; c++) {
                    int py = 0, px = 0;
                    switch (o) {
                    case 1: py = r, px = c; break;
                    case 2: py = r, px = W - 1 - c; break;
                    case 3: py = H - 1 - r, px = W - 1 - c; break;
                    case 4: py = H - 1 - r, px = c; break;
                    case 5: py = c, px = r; break;
                    case 6: py = c, px = W - 1 - r; break;
                    case 7: py = H - 1 - c, px = W - 1 - r; break;
                    case 8: py = H - 1 - c, px = r; break;
                    }
                    stored.push_back(uint16_t(bps == 16 ? 1000 * picture[py][px] : picture[py][px]));
                }
            if (bps == 16)
                p.data = Samples16(stored);
            else if (spp == 1)
                p.data.assign(stored.begin(), stored.end());
            else
                for (uint16_t v : stored) {
                    p.data.insert(p.data.end(), {uint8_t(10 * v), uint8_t(10 * v + 1), uint8_t(10 * v + 2)});
                    if (spp == 4)
                        p.data.push_back(uint8_t(20 * v));
                }
            const std::string path = TempPath("orient.tif");
            ASSERT_TRUE(Write(path, {p}));
            CpImage img;
            const Result r = DecodeFile(img, path);
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(img.GetWidth(), unsigned(W));
            ASSERT_EQ(img.GetHeight(), unsigned(H));
            ASSERT_EQ(img.info.bBuf1Valid != 0, bps == 16);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    const int v = picture[y][x];
                    if (bps == 16) {
                        EXPECT_EQ(img.GetValueShort(y, x, H), 1000 * v) << x << "," << y;
                    } else if (spp == 1) {
                        EXPECT_EQ(TopDownIndex(img, x, y), v) << x << "," << y;
                    } else {
                        const RGBQUAD c = img.GetPixelColor(x, H - 1 - y);
                        EXPECT_EQ(c.rgbRed, 10 * v) << x << "," << y;
                        EXPECT_EQ(c.rgbGreen, 10 * v + 1) << x << "," << y;
                        EXPECT_EQ(c.rgbBlue, 10 * v + 2) << x << "," << y;
                        if (spp == 4) {
                            EXPECT_EQ(img.AlphaGet(x, H - 1 - y), 20 * v) << x << "," << y;
                        }
                    }
                }
        }
}

TEST(TiffDecode, TilesAndCompressions)
{
    struct Case
    {
        const char* name;
        uint16_t compression;
        uint32_t tile;
        uint16_t spp;
        int tolerance;
    };
    const Case cases[] = {
        {"tiles 16 x 16", COMPRESSION_NONE, 16, 1, 0},
        {"LZW strips", COMPRESSION_LZW, 0, 1, 0},
        {"Deflate strips", COMPRESSION_ADOBE_DEFLATE, 0, 1, 0},
        {"PackBits strips", COMPRESSION_PACKBITS, 0, 1, 0},
        {"LZW tiles", COMPRESSION_LZW, 16, 1, 0},
        {"JPEG RGB strips", COMPRESSION_JPEG, 0, 3, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = p.height = 20;
        p.spp = c.spp;
        p.compression = c.compression;
        p.rowsPerStrip = c.compression == COMPRESSION_JPEG ? 8 : 3;
        p.tileWidth = p.tileLength = c.tile;
        if (c.spp == 3)
            p.photometric = PHOTOMETRIC_RGB;
        for (uint32_t y = 0; y < 20; y++)
            for (uint32_t x = 0; x < 20; x++)
                for (int s = 0; s < c.spp; s++)
                    p.data.push_back(uint8_t(c.spp == 1 ? (x * 13 + y * 7) : (60 + x * 4 + y * 3 + s * 20)));
        const std::string path = TempPath("comp.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        ASSERT_TRUE(r.ok) << r.error;
        int worst = 0;
        for (uint32_t y = 0; y < 20; y++)
            for (uint32_t x = 0; x < 20; x++) {
                const long dy = 19 - long(y);
                if (c.spp == 1) {
                    worst = std::max(worst, std::abs(img.GetPixelIndex(x, dy) - int(p.data[y * 20 + x])));
                } else {
                    const RGBQUAD q = img.GetPixelColor(x, dy);
                    const uint8_t* s = &p.data[(y * 20 + x) * 3];
                    worst = std::max({worst, std::abs(q.rgbRed - s[0]), std::abs(q.rgbGreen - s[1]),
                                      std::abs(q.rgbBlue - s[2])});
                }
            }
        EXPECT_LE(worst, c.tolerance);
    }
}

// Tiles whose rows do not end on a byte boundary (a tile width that is no multiple of 16,
// which libtiff reads with a warning) cannot be laid side by side into packed rows: refused,
// and nothing is written outside the rows.
TEST(TiffDecode, TilesOfANonstandardWidthAreRefused)
{
    MessageRecorder quiet;
    for (uint16_t bps : {1, 2}) {
        SCOPED_TRACE(bps);
        Page p;
        p.width = 70;
        p.height = 16;
        p.bps = bps;
        p.tileWidth = 32;
        p.tileLength = 16;
        p.data.assign((70 * bps + 7) / 8 * 16, 0xA5);
        const std::string path = TempPath("oddtiles.tif");
        ASSERT_TRUE(Write(path, {p}));
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Three tile columns as before, each now 17 pixels wide: the third starts past the
        // end of a packed row of 35 pixels if the tiles are laid out byte by byte.
        ASSERT_TRUE(PatchTag(file, TIFFTAG_IMAGEWIDTH, 35));
        ASSERT_TRUE(PatchTag(file, TIFFTAG_TILEWIDTH, 17));
        CpImageTIF tif;
        CpMemFile mem(file.data(), DWORD(file.size()));
        EXPECT_FALSE(tif.Decode(&mem));
        EXPECT_STREQ(tif.GetLastError(), "Corrupted tiled TIFF file!");
    }
}

TEST(TiffDecode, UnsupportedSampleLayoutsAreRefused)
{
    struct Case
    {
        const char* name;
        uint16_t bps, spp, photometric, planar, format;
    };
    const Case cases[] = {
        {"12-bit grey", 12, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, SAMPLEFORMAT_UINT},
        {"32-bit float grey", 32, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, SAMPLEFORMAT_IEEEFP},
        {"4-bit RGB", 4, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, SAMPLEFORMAT_UINT},
        {"planar grey + alpha", 8, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, SAMPLEFORMAT_UINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = 5;
        p.height = 3;
        p.bps = c.bps;
        p.spp = c.spp;
        p.photometric = c.photometric;
        p.planar = c.planar;
        p.sampleFormat = c.format;
        p.data.assign(size_t(5 * 3 * c.spp) * ((c.bps + 7) / 8) + 16, 0x33);
        const std::string path = TempPath("layout.tif");
        ASSERT_TRUE(Write(path, {p}));
        CpImage img;
        const Result r = DecodeFile(img, path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Unsupported TIFF sample layout");
    }
}

TEST(TiffDecode, EscapeAndForeignData)
{
    const std::string path = TempPath("escape.tif");
    ASSERT_TRUE(Write(path, {Grey8(4, 4)}));
    {
        CpImageTIF tif;
        tif.SetEscape(1);
        FILE* f = std::fopen(path.c_str(), "rb");
        EXPECT_FALSE(tif.Decode(f));
        std::fclose(f);
        EXPECT_STREQ(tif.GetLastError(), "Cancelled");
    }
    {
        MessageRecorder messages;
        const char text[] = "just some text, no image";
        CpImageTIF tif;
        CpMemFile mem((BYTE*)text, sizeof(text));
        EXPECT_FALSE(tif.Decode(&mem));
        EXPECT_STREQ(tif.GetLastError(), "Error encountered while opening TIFF file");
        ASSERT_EQ(messages.Count(TiffMessageKind::Error), 1);
        EXPECT_EQ(messages.messages[0].caption, "TIFF IMAGE Error");
        EXPECT_FALSE(messages.messages[0].text.empty());
    }
}

// A warning that every frame of a file raises is shown once for that file.
TEST(TiffDecode, RepeatedWarningShownOncePerFile)
{
    Page p;
    p.width = p.height = 2;
    p.spp = 2;
    p.extraSamples = false; // libtiff warns about the undeclared second sample
    p.data = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string path = TempPath("warn.tif");
    ASSERT_TRUE(Write(path, {p, p, p}));

    MessageRecorder messages;
    CpImage img;
    for (int f = 0; f < 3; f++) {
        img.SetFrame(f);
        ASSERT_TRUE(img.Load(path.c_str(), 6)) << img.GetLastError();
    }
    EXPECT_EQ(messages.Count(TiffMessageKind::Warning), 1);
    EXPECT_EQ(messages.messages.at(0).caption.find("Warning") != std::string::npos, true);

    ForgetTiffMessages(path); // the stack is opened again
    img.SetFrame(0);
    ASSERT_TRUE(img.Load(path.c_str(), 6));
    EXPECT_EQ(messages.Count(TiffMessageKind::Warning), 2);
}

namespace {

// A 1-bit page compressed with CCITT Group 4 (as our own encoder writes 1-bit images), of
// stripes and checks that give the codec both long runs and short ones.
Page FaxPage(uint32_t width, uint32_t height)
{
    Page p;
    p.width = width;
    p.height = height;
    p.bps = 1;
    p.photometric = PHOTOMETRIC_MINISWHITE;
    p.compression = COMPRESSION_CCITTFAX4;
    p.rowsPerStrip = height;
    const uint32_t line = (width + 7) / 8;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t i = 0; i < line; i++)
            p.data.push_back(uint8_t((y * 37 + i * 91) ^ (y % 3 ? 0xF0 : 0x0F)));
    return p;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Whether the 1-bit image holds the page's pixels exactly (file row 0 at the top).
::testing::AssertionResult SameBits(const CpImage& img, const Page& p)
{
    if (img.GetWidth() != p.width || img.GetHeight() != p.height || img.GetBpp() != 1)
        return ::testing::AssertionFailure() << "size or depth differ";
    const uint32_t line = (p.width + 7) / 8;
    for (uint32_t y = 0; y < p.height; y++)
        for (uint32_t x = 0; x < p.width; x++) {
            const int bit = (p.data[y * line + x / 8] >> (7 - x % 8)) & 1;
            if (TopDownIndex(img, long(x), long(y)) != bit)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

} // namespace

// A damaged Group 4 page still decodes to something: libtiff reports the damage ("Bad code
// word", or for a page given to another fax codec a line length that is not the page's
// width) and yet hands over the strip, black or made-up rows and all. Such a page is refused
// with libtiff's own words, shown once with the file's name; a page whose read fails outright
// keeps the decoder's text, and libtiff's first complaint is shown once.
TEST(TiffDecode, DamagedFaxPagesAreRefusedWithLibtiffsText)
{
    const Page page = FaxPage(64, 48);
    const std::string intact = TempPath("g4.tif");
    ASSERT_TRUE(Write(intact, {page}));
    const std::vector<uint8_t> good = FileBytes(intact);
    TIFF* t = TIFFOpen(intact.c_str(), "r");
    ASSERT_NE(t, nullptr);
    const uint64_t dataAt = TIFFGetStrileOffset(t, 0), dataBytes = TIFFGetStrileByteCount(t, 0);
    TIFFClose(t);
    ASSERT_GT(dataBytes, 16u);

    struct Case
    {
        const char* name;
        std::function<bool(std::vector<uint8_t>&)> damage;
        const char* refusal; // the start of the decoder's text
        TiffMessageKind shown;
    };
    auto tag = [](uint16_t which, uint32_t value) {
        return [which, value](std::vector<uint8_t>& f) { return PatchTag(f, which, value); };
    };
    const Case cases[] = {
        {"strip byte count 1", tag(TIFFTAG_STRIPBYTECOUNTS, 1), "Fax4Decode: Bad code word", TiffMessageKind::Error},
        {"strip byte count halved", tag(TIFFTAG_STRIPBYTECOUNTS, uint32_t(dataBytes / 2)), "Fax4Decode: Bad code word",
         TiffMessageKind::Error},
        {"width 80", tag(TIFFTAG_IMAGEWIDTH, 80), "Fax4Decode: Bad code word", TiffMessageKind::Error},
        {"width 50", tag(TIFFTAG_IMAGEWIDTH, 50), "Fax4Decode: Bad code word", TiffMessageKind::Error},
        {"compression CCITT RLE", tag(TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE),
         "Fax3DecodeRLE: Line length mismatch", TiffMessageKind::Warning},
        {"compression CCITT G3 (refused by libtiff)", tag(TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3),
         "Corrupted TIFF file!", TiffMessageKind::Warning},
        {"second half of the data zeroed",
         [&](std::vector<uint8_t>& f) {
             std::fill(f.begin() + long(dataAt + dataBytes / 2), f.begin() + long(dataAt + dataBytes), 0);
             return true;
         },
         "Fax4Decode: Bad code word", TiffMessageKind::Error},
        {"junk inside the data",
         [&](std::vector<uint8_t>& f) {
             std::fill(f.begin() + long(dataAt + 3), f.begin() + long(dataAt + 9), 0xFF);
             return true;
         },
         "Fax4Decode: Bad code word", TiffMessageKind::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        ASSERT_TRUE(c.damage(bytes));
        const std::string path = TempPath("g4_damaged.tif");
        PutFile(path, bytes);
        MessageRecorder messages;
        CpImage img;
        img.SetFrame(0);
        EXPECT_FALSE(img.Load(path.c_str(), 6));
        const std::string error = img.GetLastError();
        EXPECT_EQ(error.rfind(c.refusal, 0), 0u) << error;
        // libtiff's complaint, once, naming the file (not once for each damaged line).
        ASSERT_EQ(messages.messages.size(), 1u);
        const MessageRecorder::Message& m = messages.messages[0];
        EXPECT_EQ(m.text.rfind(path + ": ", 0), 0u) << m.text;
        if (error.rfind("Fax", 0) != 0)
            continue; // refused by the decoder itself, with its own text
        // Refused for libtiff's complaint: the decoder's text is the complaint, without the module.
        EXPECT_EQ(m.kind, c.shown);
        const std::string module = error.substr(0, error.find(": "));
        EXPECT_EQ(m.caption, module + (c.shown == TiffMessageKind::Error ? " Error" : " Warning"));
        EXPECT_EQ(m.text, path + ": " + error.substr(module.size() + 2));
    }

    { // read again and again (a stack played frame by frame): the file is named once; a caller
      // that keeps libtiff's messages gets none shown, and the refusal's text is libtiff's
        std::vector<uint8_t> bytes = good;
        ASSERT_TRUE(PatchTag(bytes, TIFFTAG_STRIPBYTECOUNTS, 1));
        const std::string path = TempPath("g4_damaged.tif");
        PutFile(path, bytes);
        MessageRecorder messages;
        std::string first;
        for (int round = 0; round < 3; round++) {
            CpImage img;
            img.SetFrame(0);
            EXPECT_FALSE(img.Load(path.c_str(), 6));
            if (round == 0)
                first = img.GetLastError();
            EXPECT_EQ(img.GetLastError(), first);
        }
        EXPECT_EQ(messages.messages.size(), 1u);
        ForgetTiffMessages(path);
        {
            TiffMessageCapture capture;
            CpImage img;
            img.SetFrame(0);
            EXPECT_FALSE(img.Load(path.c_str(), 6));
            EXPECT_EQ(img.GetLastError(), first);
        }
        EXPECT_EQ(messages.messages.size(), 1u);
    }

    // The intact page reads exactly, through the codec and through a stack-style Load.
    MessageRecorder messages;
    CpImage img;
    const Result r = DecodeFile(img, intact);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(SameBits(img, page));
    CpImage loaded;
    loaded.SetFrame(0);
    ASSERT_TRUE(loaded.Load(intact.c_str(), 6)) << loaded.GetLastError();
    EXPECT_TRUE(SameBits(loaded, page));
    EXPECT_TRUE(messages.messages.empty());
}

// A warning libtiff raises about the directory (an unknown tag) refuses no page, fax page
// or other, and is still shown once.
TEST(TiffDecode, DirectoryWarningsRefuseNoPage)
{
    Page grey = Grey8(9, 7);
    grey.compression = COMPRESSION_LZW;
    for (const Page& page : {FaxPage(64, 48), grey}) {
        SCOPED_TRACE(page.bps);
        const std::string path = TempPath("unknown_tag.tif");
        ASSERT_TRUE(Write(path, {page}));
        std::vector<uint8_t> bytes = FileBytes(path);
        // The sample format (the last tag, and the default value) becomes a tag nobody knows.
        const size_t at = [&] {
            const size_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | size_t(bytes[7]) << 24;
            const size_t n = bytes[ifd] | bytes[ifd + 1] << 8;
            return ifd + 2 + 12 * (n - 1);
        }();
        ASSERT_EQ(bytes[at] | bytes[at + 1] << 8, TIFFTAG_SAMPLEFORMAT);
        bytes[at] = 0xE8; // 65000
        bytes[at + 1] = 0xFD;
        PutFile(path, bytes);

        MessageRecorder messages;
        CpImage img;
        img.SetFrame(0);
        ASSERT_TRUE(img.Load(path.c_str(), 6)) << img.GetLastError();
        if (page.bps == 1) {
            EXPECT_TRUE(SameBits(img, page));
        } else {
            for (uint32_t y = 0; y < page.height; y++)
                for (uint32_t x = 0; x < page.width; x++)
                    ASSERT_EQ(TopDownIndex(img, long(x), long(y)), page.data[y * page.width + x]) << x << "," << y;
        }
        EXPECT_EQ(messages.Count(TiffMessageKind::Error), 0);
        ASSERT_EQ(messages.Count(TiffMessageKind::Warning), 1);
        EXPECT_NE(messages.messages[0].text.find("65000"), std::string::npos) << messages.messages[0].text;
    }
}

namespace {

// The pixels of a decoded page as comparable values: 16-bit samples, or the colour of each
// pixel with its alpha.
std::vector<uint32_t> PixelValues(const CpImage& img)
{
    std::vector<uint32_t> v;
    const long w = long(img.GetWidth()), h = long(img.GetHeight());
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            if (img.info.bBuf1Valid) {
                v.push_back(img.GetValueShort(y, x, int(h)));
            } else {
                const RGBQUAD q = img.GetPixelColor(x, y);
                v.push_back(uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue |
                            uint32_t(img.AlphaIsValid() ? img.AlphaGet(x, y) : 0) << 24);
            }
        }
    return v;
}

} // namespace

// A tiled page reads as the same page stored in strips: colour (libtiff's RGBA reader fails
// on uncompressed tiles of some sizes when the file is not mapped, 16 x 16 RGB among them),
// grey of 8 and 16 bits, pages that are no multiple of the tile size.
TEST(TiffDecode, TiledPagesReadAsTheSamePageInStrips)
{
    struct Case
    {
        const char* name;
        uint32_t width, height, tile;
        uint16_t bps, spp, photometric, compression, orientation;
        uint16_t planar = PLANARCONFIG_CONTIG;
    };
    const Case cases[] = {
        {"RGB 37 x 23 in 16 x 16 tiles", 37, 23, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_TOPLEFT},
        {"RGB 70 x 50 in 32 x 32 tiles", 70, 50, 32, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_TOPLEFT},
        {"RGB 16 x 16 in one tile", 16, 16, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_TOPLEFT},
        {"RGB LZW tiles", 37, 23, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, ORIENTATION_TOPLEFT},
        {"RGBA in 16 x 16 tiles", 37, 23, 16, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_TOPLEFT},
        {"RGB tiles, orientation 3", 37, 23, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_BOTRIGHT},
        {"RGB tiles, orientation 6", 37, 23, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_RIGHTTOP},
        {"RGB tiles, orientation 7", 37, 23, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_RIGHTBOT},
        {"grey 8-bit in 16 x 16 tiles", 37, 23, 16, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, ORIENTATION_TOPLEFT},
        {"grey 16-bit in 16 x 16 tiles", 37, 23, 16, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, ORIENTATION_TOPLEFT},
        {"grey 16-bit deflate tiles", 37, 23, 16, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE,
         ORIENTATION_TOPLEFT},
        // Colour in separate planes: each tile holds one sample of its pixels.
        {"planar RGB 37 x 23 in 16 x 16 tiles", 37, 23, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE,
         ORIENTATION_TOPLEFT, PLANARCONFIG_SEPARATE},
        {"planar RGB 70 x 50 in 32 x 32 tiles", 70, 50, 32, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE,
         ORIENTATION_TOPLEFT, PLANARCONFIG_SEPARATE},
        {"planar RGB 48 x 32 in 16 x 16 tiles", 48, 32, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE,
         ORIENTATION_TOPLEFT, PLANARCONFIG_SEPARATE},
        {"planar RGB 100 x 9 in 64 x 64 tiles", 100, 9, 64, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE,
         ORIENTATION_TOPLEFT, PLANARCONFIG_SEPARATE},
        {"planar RGB LZW tiles", 37, 23, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, ORIENTATION_TOPLEFT,
         PLANARCONFIG_SEPARATE},
        {"planar RGBA in 16 x 16 tiles", 37, 23, 16, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, ORIENTATION_TOPLEFT,
         PLANARCONFIG_SEPARATE},
        {"planar RGB tiles, orientation 6", 37, 23, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE,
         ORIENTATION_RIGHTTOP, PLANARCONFIG_SEPARATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = c.width;
        p.height = c.height;
        p.bps = c.bps;
        p.spp = c.spp;
        p.photometric = c.photometric;
        p.compression = c.compression;
        p.orientation = c.orientation;
        p.planar = c.planar;
        p.alphaKind = EXTRASAMPLE_UNASSALPHA;
        p.rowsPerStrip = 5;
        const size_t samples = size_t(c.width) * c.height * c.spp;
        for (size_t i = 0; i < samples; i++) {
            const uint32_t v = uint32_t(i * 2654435761u >> 7);
            p.data.push_back(uint8_t(v));
            if (c.bps == 16)
                p.data.push_back(uint8_t(v >> 8));
        }
        const std::string strips = TempPath("strips.tif"), tiles = TempPath("tiles.tif");
        ASSERT_TRUE(Write(strips, {p}));
        p.tileWidth = p.tileLength = c.tile;
        ASSERT_TRUE(Write(tiles, {p}));

        MessageRecorder messages;
        CpImage fromStrips, fromTiles;
        const Result a = DecodeFile(fromStrips, strips), b = DecodeFile(fromTiles, tiles);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_TRUE(b.ok) << b.error;
        EXPECT_EQ(fromTiles.GetWidth(), fromStrips.GetWidth());
        EXPECT_EQ(fromTiles.GetHeight(), fromStrips.GetHeight());
        EXPECT_EQ(fromTiles.GetBpp(), fromStrips.GetBpp());
        EXPECT_EQ(fromTiles.info.bBuf1Valid, fromStrips.info.bBuf1Valid);
        EXPECT_EQ(fromTiles.AlphaIsValid(), fromStrips.AlphaIsValid());
        const std::vector<uint32_t> want = PixelValues(fromStrips), got = PixelValues(fromTiles);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], want[i]) << "pixel " << i % fromStrips.GetWidth() << "," << i / fromStrips.GetWidth();
        EXPECT_EQ(messages.Count(TiffMessageKind::Error), 0);
        // The strips themselves give the written colours (in planes or side by side).
        if (c.spp == 3 && c.orientation == ORIENTATION_TOPLEFT) {
            const size_t plane = size_t(c.width) * c.height;
            for (uint32_t y = 0; y < c.height; y++)
                for (uint32_t x = 0; x < c.width; x++) {
                    const size_t n = size_t(y) * c.width + x;
                    auto at = [&](int k) {
                        return uint32_t(p.data[c.planar == PLANARCONFIG_SEPARATE ? k * plane + n : 3 * n + k]);
                    };
                    ASSERT_EQ(want[size_t(c.height - 1 - y) * c.width + x], at(0) << 16 | at(1) << 8 | at(2))
                        << x << "," << y;
                }
        }
    }
}
