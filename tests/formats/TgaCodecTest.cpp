#include "imagelib/formats/CpImageTGA.h"
#include "tests/formats/Fmt1Support.h"

#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>

using fmt1::Bytes;

namespace {

Bytes Header(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor = 0,
             uint8_t mapType = 0, uint16_t mapLength = 0)
{
    return {0,       mapType, type, 0,           0, uint8_t(mapLength), uint8_t(mapLength >> 8),
            24,      0,       0,    0,           0, uint8_t(w),         uint8_t(w >> 8),
            uint8_t(h), uint8_t(h >> 8), depth, descriptor};
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

RGBQUAD Bgr(BYTE b, BYTE g, BYTE r) { return RGBQUAD{b, g, r, 0}; }

void ExpectColor(const CpImage& img, long x, long y, RGBQUAD want)
{
    const RGBQUAD c = img.GetPixelColor(x, y);
    EXPECT_EQ(c.rgbBlue, want.rgbBlue) << x << "," << y;
    EXPECT_EQ(c.rgbGreen, want.rgbGreen) << x << "," << y;
    EXPECT_EQ(c.rgbRed, want.rgbRed) << x << "," << y;
}

} // namespace

TEST(TgaCodec, ConvertsFiveFiveFivePixels)
{
    // Words 0x7C00 (red), 0x03E0 (green), 0x801F (blue with bit 15 set), 0x4210.
    const Bytes file = Cat(Header(2, 4, 1, 16), {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x80, 0x10, 0x42});
    CpImageTGA img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, file));
    EXPECT_EQ(img.GetBpp(), 24);
    ExpectColor(img, 0, 0, Bgr(0, 0, 0xF8));
    ExpectColor(img, 1, 0, Bgr(0, 0xF8, 0));
    ExpectColor(img, 2, 0, Bgr(0xF8, 0, 0));
    ExpectColor(img, 3, 0, Bgr(0x80, 0x80, 0x80));
}

TEST(TgaCodec, RefusesBadHeadersAndShortData)
{
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {Bytes(17, 0), "Not a TGA"},
        {Header(4, 2, 2, 24), "Unknown TGA image type"},
        {Header(12, 2, 2, 24), "Unknown TGA image type"},
        {Header(2, 0, 2, 24), "bad TGA header"},
        {Header(2, 2, 0, 24), "bad TGA header"},
        {Header(2, 2, 2, 17), "bad TGA header"},
        {Header(1, 2, 2, 8, 0, 1, 257), "bad TGA header"},
        // Colour-mapped pixels without the map they index.
        {Cat(Header(1, 2, 2, 8, 0, 1, 0), {1, 2, 3, 4}), "Colour-mapped TGA without a colour map"},
        {Cat(Header(1, 2, 2, 8, 0, 0, 0), {1, 2, 3, 4}), "Colour-mapped TGA without a colour map"},
        {Cat(Header(1, 2, 2, 8, 0, 0, 2), Bytes(10, 1)), "Colour-mapped TGA without a colour map"},
        {Cat(Header(9, 2, 2, 8, 0, 1, 0), {0x83, 1}), "Colour-mapped TGA without a colour map"},
        // Colour-mapped pixels wider than a byte were shown as 5-5-5 colours.
        {Cat(Header(1, 2, 2, 16, 0, 1, 2), Bytes(14, 1)),
         "Colour-mapped TGA with more than 8 bits per pixel is not supported"},
        // Two rows of two 24-bit pixels announced, one row and a half present.
        {Cat(Header(2, 2, 2, 24), Bytes(9, 0x55)), "corrupted TGA"},
        // A run-length row that ends inside its raw packet.
        {Cat(Header(10, 4, 1, 24), {0x03, 1, 2, 3, 4, 5, 6}), "corrupted TGA"},
        // A huge picture announced by a tiny file is refused before anything is allocated.
        {Cat(Header(10, 65535, 65535, 32), {0xFF, 1, 2, 3, 4}), "corrupted TGA"},
        // An identification field running past the end of the file, before a large picture.
        {[] {
             Bytes b = Cat(Header(2, 16000, 16000, 24), {1, 2, 3});
             b[0] = 255;
             return b;
         }(),
         "corrupted TGA"},
    };
    for (const Case& c : cases) {
        CpImageTGA img;
        EXPECT_FALSE(fmt1::DecodeBytes(img, c.bytes));
        EXPECT_STREQ(img.GetLastError(), c.error);
    }
    CpImageTGA img;
    EXPECT_FALSE(img.Decode(nullptr));
    EXPECT_STREQ(img.GetLastError(), "No TGA data to read");
    EXPECT_FALSE(img.Encode(nullptr));
    EXPECT_STREQ(img.GetLastError(), "No TGA file to write");
    CpMemFile mem;
    ASSERT_TRUE(mem.Open());
    EXPECT_FALSE(img.Encode(&mem));
    EXPECT_STREQ(img.GetLastError(), "No image to save as TGA");
}

// Grey pictures of 16 bits hold a grey byte and an alpha byte per pixel: an 8-bit grey image
// with an alpha plane, in every row order and encoding.
TEST(TgaCodec, SixteenBitGreyCarriesAlpha)
{
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        // 3 x 2: bottom row (grey, alpha) (10, 200) (20, 150) (30, 100), top row (40, 50) (50, 0) (60, 255).
        {"raw, bottom to top", Cat(Header(3, 3, 2, 16, 0x08), {10, 200, 20, 150, 30, 100, 40, 50, 50, 0, 60, 255})},
        {"raw, top to bottom", Cat(Header(3, 3, 2, 16, 0x28), {40, 50, 50, 0, 60, 255, 10, 200, 20, 150, 30, 100})},
        {"raw, right to left", Cat(Header(3, 3, 2, 16, 0x18), {30, 100, 20, 150, 10, 200, 60, 255, 50, 0, 40, 50})},
        {"run-length", Cat(Header(11, 3, 2, 16, 0x08), {0x02, 10, 200, 20, 150, 30, 100,  //
                                                       0x01, 40, 50, 50, 0, 0x80, 60, 255})},
    };
    const int grey[2][3] = {{10, 20, 30}, {40, 50, 60}};
    const int alpha[2][3] = {{200, 150, 100}, {50, 0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpImageTGA img;
        ASSERT_TRUE(fmt1::DecodeBytes(img, c.file)) << img.GetLastError();
        EXPECT_EQ(img.GetBpp(), 8);
        EXPECT_TRUE(img.IsGrayScale());
        ASSERT_TRUE(img.AlphaIsValid());
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < 3; ++x) {
                EXPECT_EQ(img.GetPixelIndex(x, y), grey[y][x]) << x << "," << y;
                EXPECT_EQ(img.AlphaGet(x, y), alpha[y][x]) << x << "," << y;
            }
    }
}

// The same from a file of another program: 37 x 23, grey and alpha ramps.
TEST(TgaCodec, SixteenBitGreyFromAnotherProgram)
{
    const Bytes file = datafiles::Read("tga_grey_alpha_16bit.tga");
    ASSERT_GE(file.size(), 18u + 37 * 23 * 2); // and a 26-byte footer
    CpImageTGA img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, file)) << img.GetLastError();
    ASSERT_EQ(img.GetWidth(), 37u);
    ASSERT_EQ(img.GetHeight(), 23u);
    EXPECT_EQ(img.GetBpp(), 8);
    EXPECT_TRUE(img.IsGrayScale());
    ASSERT_TRUE(img.AlphaIsValid());
    for (long y = 0; y < 23; ++y) // the file runs bottom to top
        for (long x = 0; x < 37; ++x) {
            const size_t at = 18 + 2 * (size_t(y) * 37 + size_t(x));
            ASSERT_EQ(img.GetPixelIndex(x, y), file[at]) << x << "," << y;
            ASSERT_EQ(img.AlphaGet(x, y), file[at + 1]) << x << "," << y;
        }
    EXPECT_EQ(img.GetPixelIndex(0, 0), 0x1A);
    EXPECT_EQ(img.AlphaGet(4, 0), 0);
}

TEST(TgaCodec, RunLengthPacketsStopAtTheEndOfTheRow)
{
    // Row 0 (bottom): a run of 5 where 3 pixels remain, then row 1 starts with its own
    // packets: a raw packet of 4 where 3 remain (the surplus pixel is read and dropped).
    const Bytes file = Cat(Header(11, 3, 2, 8), {0x84, 7,                       //
                                                 0x03, 1, 2, 3, 9,              //
                                                 0x80, 0x42});
    CpImageTGA img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, file));
    EXPECT_TRUE(img.IsGrayScale());
    for (long x = 0; x < 3; ++x)
        EXPECT_EQ(img.GetPixelIndex(x, 0), 7);
    EXPECT_EQ(img.GetPixelIndex(0, 1), 1);
    EXPECT_EQ(img.GetPixelIndex(1, 1), 2);
    EXPECT_EQ(img.GetPixelIndex(2, 1), 3);
}

TEST(TgaCodec, TopDownAndRightToLeftFilesEndUpUpright)
{
    // 2 x 2 at 32 bits, top row first, right to left: file pixels (B, G, R, A).
    const Bytes file = Cat(Header(2, 2, 2, 32, 0x30), {10, 0, 0, 1, 20, 0, 0, 2,    // top row
                                                       30, 0, 0, 3, 40, 0, 0, 4});  // bottom
    CpImageTGA img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, file));
    ASSERT_TRUE(img.AlphaIsValid());
    // Top row (DIB row 1) mirrored: x 0 gets the file's second pixel.
    EXPECT_EQ(img.GetPixelColor(0, 1).rgbBlue, 20);
    EXPECT_EQ(img.AlphaGet(0, 1), 2);
    EXPECT_EQ(img.GetPixelColor(1, 1).rgbBlue, 10);
    EXPECT_EQ(img.AlphaGet(1, 1), 1);
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbBlue, 40);
    EXPECT_EQ(img.AlphaGet(0, 0), 4);
    EXPECT_EQ(img.AlphaGet(1, 0), 3);
}

// Colour map entries take the size the header gives them (24 bits as blue, green, red; 32
// with an alpha byte; 16 as 5-5-5), so that the pixels after the map are found.
TEST(TgaCodec, ColourMapEntriesOfEachSize)
{
    struct Case {
        uint8_t entryBits;
        Bytes map; // two entries; entry 1 is (red 6, green 5, blue 4) or its 5-5-5 form
        RGBQUAD want;
    } cases[] = {
        {24, {1, 2, 3, 4, 5, 6}, Bgr(4, 5, 6)},
        {32, {1, 2, 3, 255, 4, 5, 6, 255}, Bgr(4, 5, 6)},
        {16, {0x00, 0x00, 0x1F, 0x7C}, Bgr(0xF8, 0, 0xF8)},
        {15, {0x00, 0x00, 0xE0, 0x03}, Bgr(0, 0xF8, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.entryBits));
        Bytes file = Cat(Cat(Header(1, 2, 1, 8, 0, 1, 2), c.map), {0, 1});
        file[7] = c.entryBits;
        CpImageTGA img;
        ASSERT_TRUE(fmt1::DecodeBytes(img, file)) << img.GetLastError();
        ExpectColor(img, 1, 0, c.want);
        EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
        EXPECT_EQ(img.GetPixelIndex(1, 0), 1);
    }
}

TEST(TgaCodec, RoundTripsEveryWrittenDepth)
{
    CpImageTGA indexed;
    fmt1::FillIndexed(indexed, 13, 5, 8, [](long x, long y) { return BYTE(x * 17 + y); }, 7);
    CpImageTGA rgb;
    fmt1::FillRgb(rgb, 9, 4, 3, 7);
    CpImageTGA rgba;
    fmt1::FillRgb(rgba, 7, 3, 4, 7);
    rgba.AlphaCreate();
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 7; ++x)
            rgba.AlphaSet(x, y, BYTE(x * 30 + y));

    struct Case {
        CpImageTGA* src;
        uint8_t type, depth;
    } cases[] = {{&indexed, 1, 8}, {&rgb, 2, 24}, {&rgba, 2, 32}};
    for (const Case& c : cases) {
        const Bytes file = fmt1::EncodeToBytes(*c.src);
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(file[2], c.type);
        EXPECT_EQ(file[16], c.depth);
        EXPECT_EQ(file[17], 0);
        CpImageTGA back;
        ASSERT_TRUE(fmt1::DecodeBytes(back, file));
        EXPECT_TRUE(fmt1::SamePicture(*c.src, back)) << int(c.depth);
        EXPECT_EQ(back.AlphaIsValid(), c.depth == 32);
    }
}

TEST(TgaCodec, RefusesToWriteOneAndFourBitImages)
{
    for (DWORD bpp : {1u, 4u}) {
        CpImageTGA img;
        img.Create(4, 4, bpp, 7);
        bool ok = true;
        EXPECT_TRUE(fmt1::EncodeToBytes(img, &ok).empty());
        EXPECT_FALSE(ok);
        EXPECT_STREQ(img.GetLastError(), "Bit depth must be 8 or 24");
    }
}

TEST(TgaCodec, SurvivesMutatedFiles)
{
    CpImageTGA rgba;
    fmt1::FillRgb(rgba, 11, 6, 8, 7);
    rgba.AlphaCreate();
    rgba.AlphaSet(128);
    CpImageTGA indexed;
    fmt1::FillIndexed(indexed, 9, 5, 8, [](long x, long y) { return BYTE(x / 3 + y); }, 7);
    // A run-length seed written by hand: runs and raw packets over two rows.
    const Bytes rle = Cat(Header(10, 6, 2, 24), {0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 1, 2, 3,
                                                 0x85, 9, 9, 9});
    fmt1::MutationLoop({fmt1::EncodeToBytes(rgba), fmt1::EncodeToBytes(indexed), rle}, 3000, 7,
                       [](Bytes& data) {
                           CpImageTGA img;
                           fmt1::DecodeBytes(img, data);
                       });
}
