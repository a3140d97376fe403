// BMP codec: decoding of every depth and encoding, on byte-built files.
#include "imagelib/CpImageBMP.h"
#include "tests/imagelib/BmpFixtures.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace bmpfix;

namespace {

// Checks the BMP codec against files assembled byte by byte from headers, palettes and pixel rows,
// and against a few files read from the test data. DecodeBytes runs the codec over a memory file
// and returns the outcome as a Decoded, passing the picture on only when decoding succeeded;
// ExpectColor then compares single pixels. Rows are counted from the bottom, so y = 0 is the first
// stored row of an ordinary file. The encoder tests go the other way and inspect the written
// bytes, decode them again, or make the write fail.
struct Decoded
{
    bool ok = false;
    std::string error;
};

// Takes the data by value because the memory file works on a writable pointer; the copy lives
// until decoding is over. On failure the caller's image is left as it was passed in.
Decoded DecodeBytes(CpImage& out, Bytes data)
{
    CpImageBMP bmp;
    CpMemFile file(data.data(), DWORD(data.size()));
    Decoded d;
    d.ok = bmp.Decode(&file);
    // The text is copied into a string here because the codec object that holds it ends with this
    // function.
    d.error = bmp.GetLastError();
    if (d.ok)
        out.Transfer(bmp);
    return d;
}

// Takes red first, while RGBQUAD stores blue first: the file bytes 1, 2, 3 are Rgb(3, 2, 1). Each
// value is cut to its low 8 bits.
RGBQUAD Rgb(int r, int g, int b) { return RGBQUAD{BYTE(b), BYTE(g), BYTE(r), 0}; }

// Uses EXPECT, so one call reports every channel that differs. The reserved byte is not compared.
void ExpectColor(const CpImage& img, long x, long y, RGBQUAD want)
{
    const RGBQUAD c = img.GetPixelColor(x, y);
    EXPECT_EQ(int(c.rgbRed), int(want.rgbRed)) << "red at " << x << "," << y;
    EXPECT_EQ(int(c.rgbGreen), int(want.rgbGreen)) << "green at " << x << "," << y;
    EXPECT_EQ(int(c.rgbBlue), int(want.rgbBlue)) << "blue at " << x << "," << y;
}

} // namespace

// Indexed depths stored raw: 3 x 2 pixels, the first stored row is DIB row 0.
TEST(BmpDecode, RawIndexedDepths)
{
    struct Case
    {
        uint16_t bpp;
        Bytes rows; // two rows, each padded to 4 bytes
        int index[2][3];
    };
    // Pixels fill a byte from the top bits down. 0xA0 is 1010 0000, so the three 1-bit pixels are
    // 1, 0, 1; at 4 bits 0x12 0x30 gives 1, 2, 3 and leaves the last nibble unused.
    const Case cases[] = {
        {1, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}, {{1, 0, 1}, {0, 1, 0}}},
        {4, {0x12, 0x30, 0, 0, 0xF0, 0xE0, 0, 0}, {{1, 2, 3}, {15, 0, 14}}},
        {8, {7, 200, 9, 0, 255, 0, 128, 0}, {{7, 200, 9}, {255, 0, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        Info i;
        i.width = 3;
        i.height = 2;
        i.bpp = c.bpp;
        CpImage img;
        // The palette has one entry for each possible index, 2, 16 or 256, and the pixel rows
        // follow it directly.
        const Decoded d = DecodeBytes(img, File(Cat({InfoHeader(i), RampPalette(1 << c.bpp)}), c.rows));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(img.GetBpp(), c.bpp);
        EXPECT_EQ(img.GetType(), 1u);
        EXPECT_EQ(img.GetXDPI(), 96);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                const int k = c.index[y][x];
                EXPECT_EQ(img.GetPixelIndex(x, y), k) << x << "," << y;
                // Ramp entry k has red 3k, green 2k and blue k, each modulo 256. Index 200 must
                // therefore show as 88, 144, 200, which proves both the index and the palette
                // lookup.
                ExpectColor(img, x, y, Rgb(3 * k % 256, 2 * k % 256, k));
            }
    }
}

TEST(BmpDecode, TwentyFourBitAndTopDownAndBareDib)
{
    Info i;
    i.width = 2;
    i.height = 2;
    i.bpp = 24;
    // Two rows of two pixels: 6 bytes of blue, green, red triples, then 2 bytes that pad the row
    // to a multiple of 4.
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    {
        CpImage img;
        ASSERT_TRUE(DecodeBytes(img, File(InfoHeader(i), pixels)).ok);
        ExpectColor(img, 0, 0, Rgb(3, 2, 1));
        ExpectColor(img, 1, 1, Rgb(12, 11, 10));
    }
    { // height -2: the first stored row is the top row
        // The same bytes now land the other way up: the first stored pixel is at y = 1, and the
        // height is reported as positive.
        Info t = i;
        t.height = -2;
        CpImage img;
        ASSERT_TRUE(DecodeBytes(img, File(InfoHeader(t), pixels)).ok);
        EXPECT_EQ(img.GetHeight(), 2u);
        ExpectColor(img, 0, 1, Rgb(3, 2, 1));
        ExpectColor(img, 1, 0, Rgb(12, 11, 10));
    }
    { // no "BM": the data start with the information header
        CpImage img;
        // Without a file header there is no pixel offset to follow, so the rows are expected right
        // after the information header.
        ASSERT_TRUE(DecodeBytes(img, Cat({InfoHeader(i), pixels})).ok);
        ExpectColor(img, 1, 0, Rgb(6, 5, 4));
    }
}

// 16-bit pixels with the default 5-5-5 layout and with masks of any width: each channel is
// scaled so that its largest value gives 255 (white stays white).
TEST(BmpDecode, SixteenBitFields)
{
    struct Case
    {
        const char* name;
        bool masks;
        // Used only when masks is true; otherwise nothing is written after the header and the
        // zeros here are just fillers.
        uint32_t r, g, b;
        uint16_t pixel;
        RGBQUAD want;
    };
    // The wanted values are value * 255 / largest value, rounded to nearest. 0x4210 holds 16 in
    // each 5-bit field: 16 * 255 / 31 = 131.6, so 132. Green 32 of 63 gives 129.5, so 130, and the
    // 10-bit red 0x8000 is 512 of 1023, which gives 127.6, so 128. A channel whose mask is empty
    // reads as 0.
    const Case cases[] = {
        {"5-5-5 default white", false, 0, 0, 0, 0x7FFF, Rgb(255, 255, 255)},
        {"5-5-5 default red", false, 0, 0, 0, 0x7C00, Rgb(255, 0, 0)},
        {"5-5-5 default mid grey", false, 0, 0, 0, 0x4210, Rgb(132, 132, 132)},
        {"5-5-5 default darkest step", false, 0, 0, 0, 0x0421, Rgb(8, 8, 8)},
        {"5-6-5 white", true, 0xF800, 0x07E0, 0x001F, 0xFFFF, Rgb(255, 255, 255)},
        {"5-6-5 green", true, 0xF800, 0x07E0, 0x001F, 0x07E0, Rgb(0, 255, 0)},
        {"5-6-5 blue", true, 0xF800, 0x07E0, 0x001F, 0x001F, Rgb(0, 0, 255)},
        {"5-6-5 green 32 of 63", true, 0xF800, 0x07E0, 0x001F, 0x0400, Rgb(0, 130, 0)},
        {"4-4-4", true, 0x0F00, 0x00F0, 0x000F, 0x0F5A, Rgb(255, 85, 170)},
        {"wide 10-bit red", true, 0xFFC0, 0x0038, 0x0007, 0xFFC0, Rgb(0xFF, 0, 0)},
        {"wide 10-bit red, half", true, 0xFFC0, 0x0038, 0x0007, 0x8000, Rgb(128, 0, 0)},
        {"empty green mask", true, 0xF800, 0, 0x001F, 0xFFFF, Rgb(255, 0, 255)},
        {"all masks 0: the default layout", true, 0, 0, 0, 0x7C00, Rgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Info i;
        i.width = 3;
        i.height = 1;
        i.bpp = 16;
        // Compression 3 announces bit fields; the three masks then follow the 40-byte header in
        // the order red, green, blue.
        i.compression = c.masks ? 3 : 0;
        Bytes head = InfoHeader(i);
        if (c.masks) {
            Put32(head, c.r);
            Put32(head, c.g);
            Put32(head, c.b);
        }
        // The pixel under test is the middle one, between two black ones, so a read that is off by
        // a pixel does not pass. The fourth value is no pixel: it pads the 6-byte row to 8.
        Bytes px;
        Put16(px, 0);
        Put16(px, c.pixel);
        Put16(px, 0);
        Put16(px, 0);
        CpImage img;
        const Decoded d = DecodeBytes(img, File(head, px));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(img.GetBpp(), 24);
        ExpectColor(img, 1, 0, c.want);
        ExpectColor(img, 0, 0, Rgb(0, 0, 0));
    }
}

// 32-bit pixels: without masks the bytes are blue, green, red, unused; with masks each
// channel is taken where its mask says.
TEST(BmpDecode, ThirtyTwoBitFields)
{
    struct Case
    {
        const char* name;
        uint32_t compression;
        uint32_t r, g, b;
        RGBQUAD want0, want1; // for the bytes 10 20 30 99 and 40 50 60 99
    };
    // The four bytes form a little-endian number, so 10 is in the lowest byte and 99 in the
    // highest. A mask of 0xFF picks 10, and 0xFF000000 picks 99. For the 4-bit mask, 99 is 0x63,
    // whose top nibble 6 scales to 6 * 255 / 15 = 102.
    const Case cases[] = {
        {"no masks", 0, 0, 0, 0, Rgb(30, 20, 10), Rgb(60, 50, 40)},
        {"masks of the default layout", 3, 0xFF0000, 0xFF00, 0xFF, Rgb(30, 20, 10), Rgb(60, 50, 40)},
        {"red in the low byte", 3, 0xFF, 0xFF00, 0xFF0000, Rgb(10, 20, 30), Rgb(40, 50, 60)},
        {"channels in the top three bytes", 3, 0xFF000000, 0xFF0000, 0xFF00, Rgb(99, 30, 20), Rgb(99, 60, 50)},
        {"4-bit red in the top nibble", 3, 0xF0000000, 0xFF0000, 0xFF, Rgb(102, 30, 10), Rgb(102, 60, 40)},
        {"all masks 0: the default layout", 3, 0, 0, 0, Rgb(30, 20, 10), Rgb(60, 50, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Info i;
        i.width = 2;
        i.height = 1;
        i.bpp = 32;
        i.compression = c.compression;
        Bytes head = InfoHeader(i);
        if (c.compression == 3) {
            Put32(head, c.r);
            Put32(head, c.g);
            Put32(head, c.b);
        }
        CpImage img;
        // Rows of 32-bit pixels are multiples of 4 bytes by nature, so no padding follows.
        const Decoded d = DecodeBytes(img, File(head, {10, 20, 30, 99, 40, 50, 60, 99}));
        ASSERT_TRUE(d.ok) << d.error;
        ExpectColor(img, 0, 0, c.want0);
        ExpectColor(img, 1, 0, c.want1);
    }
}

// A 37 x 23 file of another program with red in the low byte: red rises from 0 on the left
// to 255 on the right, green from 0 at the top to 255 at the bottom.
TEST(BmpDecode, ThirtyTwoBitFieldsFromAnotherProgram)
{
    CpImage img;
    const Decoded d = DecodeBytes(img, datafiles::Read("bmp32_bitfields_r_low.bmp"));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(img.GetWidth(), 37u);
    ASSERT_EQ(img.GetHeight(), 23u);
    // The ASSERT macros stop at the first wrong pixel instead of printing up to 851 failures.
    for (long y = 0; y < 23; y++)
        for (long x = 0; x < 37; x++) {
            const RGBQUAD c = img.GetPixelColor(x, y);
            // Integer division cuts the fraction: column 18 must hold 4590 / 36 = 127.
            ASSERT_EQ(int(c.rgbRed), int(x * 255 / 36)) << x << "," << y;
            // Each row is compared with its own first pixel, so green may change between rows but
            // not along one.
            ASSERT_EQ(int(c.rgbGreen), img.GetPixelColor(0, y).rgbGreen) << x << "," << y;
        }
    // Row 0 is the bottom row, where green has reached 255.
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbGreen, 255);
    EXPECT_EQ(img.GetPixelColor(0, 22).rgbGreen, 0);
    ExpectColor(img, 0, 0, Rgb(0, 255, 126));
    ExpectColor(img, 36, 22, Rgb(255, 0, 212));
}

TEST(BmpDecode, Rle8WithEscapes)
{
    Info i;
    i.width = 6;
    i.height = 3;
    i.bpp = 8;
    i.compression = 1;
    // A pair with a nonzero count repeats its value; a zero count starts an escape. Absolute runs
    // are padded to an even number of bytes, hence the 0 after 7, 8, 9. The last pair lies behind
    // the end code, so a 77 in the picture would mean that decoding went on too far.
    const Bytes rle = {
        3, 5,              // 5 5 5
        0, 3, 7, 8, 9, 0,  // absolute run of 3, padded
        0, 0,              // end of line -> row 1
        0, 2, 2, 1,        // delta: right 2, up 1 -> row 2, x 2
        2, 4,              // 4 4 at x 2, 3
        9, 1,              // run past the row end: x 4, 5 kept, the rest dropped
        0, 1,              // end of bitmap
        1, 77,             // never read
    };
    CpImage img;
    const Decoded d = DecodeBytes(img, File(Cat({InfoHeader(i), RampPalette(256)}), rle));
    ASSERT_TRUE(d.ok) << d.error;
    // Pixels that no code touches read as index 0: the whole of row 1 and the first two pixels of
    // row 2, which the delta jumps over.
    const int want[3][6] = {{5, 5, 5, 7, 8, 9}, {0, 0, 0, 0, 0, 0}, {0, 0, 4, 4, 1, 1}};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(img.GetPixelIndex(x, y), want[y][x]) << x << "," << y;
}

TEST(BmpDecode, Rle4RunsAndAbsoluteRuns)
{
    Info i;
    i.width = 8;
    i.height = 4;
    i.bpp = 4;
    i.compression = 2;
    // A run alternates between the high and the low nibble of its byte. In absolute runs the
    // padding depends on data bytes, not pixels: 3 pixels take 2 bytes and need none, 5 pixels
    // take 3 bytes and need one more.
    const Bytes rle = {
        5, 0x12,                   // 1 2 1 2 1
        0, 0,                      // end of line
        0, 3, 0xAB, 0xC0,          // absolute 3 pixels: two data bytes, no padding
        0, 0,
        0, 5, 0x34, 0x56, 0x70, 0, // absolute 5 pixels: three data bytes + padding
        0, 0,
        2, 0xEF,                   // E F
        0, 1,
    };
    CpImage img;
    const Decoded d = DecodeBytes(img, File(Cat({InfoHeader(i), RampPalette(16)}), rle));
    ASSERT_TRUE(d.ok) << d.error;
    const int want[4][8] = {
        {1, 2, 1, 2, 1, 0, 0, 0}, {10, 11, 12, 0, 0, 0, 0, 0}, {3, 4, 5, 6, 7, 0, 0, 0}, {14, 15, 0, 0, 0, 0, 0, 0}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(img.GetPixelIndex(x, y), want[y][x]) << x << "," << y;
}

TEST(BmpDecode, Os2HeaderWithThreeBytePalette)
{
    // The 12-byte header holds its own size in 32 bits, then width 2, height 1, planes and depth
    // in 16 bits each.
    Bytes head;
    Put32(head, 12);
    Put16(head, 2);
    Put16(head, 1);
    Put16(head, 1);
    Put16(head, 8);
    CpImage img;
    // The palette has 3 bytes per entry. If it were read with 4, both the colours and the start of
    // the pixels would shift, and the expected values below would not match.
    const Decoded d = DecodeBytes(img, File(Cat({head, RampPalette(256, 3)}), {200, 17, 0, 0}));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(img.GetWidth(), 2u);
    EXPECT_EQ(img.GetNumColors(), 256u);
    ExpectColor(img, 0, 0, Rgb(600 % 256, 400 % 256, 200));
    ExpectColor(img, 1, 0, Rgb(51, 34, 17));
    // The file has no fourth palette byte, so the reserved field has to be set to 0 by the
    // decoder.
    EXPECT_EQ(img.GetPalette()[255].rgbReserved, 0);
}

TEST(BmpDecode, BadAndHostileFilesFailWithText)
{
    // The 64 data bytes hold two rows of four pixels even at 32 bits, which takes 32 bytes, so a
    // refusal must come from the depth or the compression and not from missing pixels.
    auto withBpp = [](uint16_t bpp, uint32_t compression) {
        Info i;
        i.width = 4;
        i.height = 2;
        i.bpp = bpp;
        i.compression = compression;
        return File(InfoHeader(i), Bytes(64, 0));
    };
    Info huge;
    huge.width = 0x7FFFFFFF;
    huge.height = 0x7FFFFFFF;
    huge.bpp = 24;
    Info negative;
    negative.width = -5;
    negative.height = 2;
    negative.bpp = 8;
    // Information headers of later versions: the 40-byte layout, then further fields.
    auto header = [](uint32_t size) {
        Info i;
        i.width = 4;
        i.height = 2;
        i.bpp = 32;
        Bytes b = InfoHeader(i);
        b[0] = uint8_t(size);
        b.resize(size, 0);
        return File(b, Bytes(32, 0));
    };
    auto sized = [](int32_t w, int32_t h) {
        Info i;
        i.width = w;
        i.height = h;
        i.bpp = 24;
        return File(InfoHeader(i), Bytes(64, 0));
    };
    // 54 bytes, top-down, width 0 and height 2,000,000,000: no pixel data at all.
    Bytes tallEmpty = File(InfoHeader([] {
                               Info i;
                               i.width = 0;
                               i.height = -2000000000;
                               i.bpp = 24;
                               return i;
                           }()),
                           {});
    // Replaces the low two of the four offset bytes at position 10, so offsets up to 65535 can be
    // set.
    auto withOffset = [&](uint16_t bpp, uint32_t compression, uint32_t offset) {
        Bytes b = withBpp(bpp, compression);
        b[10] = uint8_t(offset);
        b[11] = uint8_t(offset >> 8);
        return b;
    };

    struct Case
    {
        const char* name;
        Bytes data;
        const char* error;
    };
    // The exact text is part of each case, since it tells which check refused the file. Depths up
    // to 8 bits, and depths the codec does not know, give "compression type not supported"; 16, 24
    // and 32 bits with a wrong compression give "unknown compression". For the offsets, the
    // headers end at 14 + 40 = 54, so 53 is one byte too low, and with 12 bytes of masks the limit
    // rises to 66, which puts 60 inside them.
    const Case cases[] = {
        {"shorter than a file header", {0x42, 0x4D, 1, 2}, "Not a BMP"},
        {"truncated information header", {0x42, 0x4D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0}, "Error reading BMP info"},
        {"OS/2 version 2 short header", header(16), "BMP info header of OS/2 version 2 (16 bytes) not supported"},
        {"version 2 header", header(52), "BMP info header version 2 (52 bytes) not supported"},
        {"version 3 header", header(56), "BMP info header version 3 (56 bytes) not supported"},
        {"version 4 header", header(108), "BMP info header version 4 (108 bytes) not supported"},
        {"version 5 header", header(124), "BMP info header version 5 (124 bytes) not supported"},
        {"version 5 header of another program", datafiles::Read("bmp_32_im_v5.bmp"),
         "BMP info header version 5 (124 bytes) not supported"},
        {"header size of no version", header(41), "Error reading BMP info"},
        {"negative width", File(InfoHeader(negative), {}), "Error reading BMP info"},
        {"huge size", File(InfoHeader(huge), {}), "BMP file is truncated: not enough pixel data"},
        {"0 bits (embedded JPEG)", withBpp(0, 4), "compression type not supported"},
        {"2 bits", withBpp(2, 0), "compression type not supported"},
        {"15 bits", withBpp(15, 0), "compression type not supported"},
        {"8 bits, JPEG compression", withBpp(8, 4), "compression type not supported"},
        {"1 bit, RLE8", withBpp(1, 1), "compression type not supported"},
        {"1 bit, RLE4", withBpp(1, 2), "compression type not supported"},
        {"4 bits, RLE8", withBpp(4, 1), "compression type not supported"},
        {"8 bits, RLE4", withBpp(8, 2), "compression type not supported"},
        {"8 bits, bit fields", withBpp(8, 3), "compression type not supported"},
        {"16 bits, RLE8", withBpp(16, 1), "unknown compression"},
        {"16 bits, RLE4", withBpp(16, 2), "unknown compression"},
        {"16 bits, JPEG", withBpp(16, 4), "unknown compression"},
        {"16-bit file of another program, compression 1091", datafiles::Read("bmp_1802B_8323109x23_16bit.bmp"),
         "unknown compression"},
        {"24 bits, RLE", withBpp(24, 1), "unknown compression"},
        {"24 bits, bit fields", withBpp(24, 3), "unknown compression"},
        {"32 bits, RLE", withBpp(32, 2), "unknown compression"},
        {"width 0", sized(0, 2), "BMP image has a width or height of 0"},
        {"height 0", sized(4, 0), "BMP image has a width or height of 0"},
        {"top-down, width 0, height 2e9", tallEmpty, "BMP image has a width or height of 0"},
        {"pixel offset 0 < offset < 14", withOffset(24, 0, 10), "BMP pixel data offset lies inside the header"},
        {"pixel offset inside the information header", withOffset(24, 0, 53), "BMP pixel data offset lies inside the header"},
        {"pixel offset on the 16-bit masks", withOffset(16, 3, 60), "BMP pixel data offset lies inside the header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpImage img;
        const Decoded d = DecodeBytes(img, c.data);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, c.error);
        EXPECT_FALSE(img.IsValid());
    }
}

// A header whose size the pixel data cannot fill is refused before the image is allocated:
// files of other programs (cut, or with hand-damaged headers) and byte-built ones.
TEST(BmpDecode, SizesTheDataCannotHoldAreRefused)
{
    // Builds a complete file except for its pixel data, whose length the caller chooses. The
    // palette and the masks are included where the format needs them, so the pixel bytes are
    // counted from the right place.
    auto built = [](int32_t w, int32_t h, uint16_t bpp, uint32_t compression, size_t pixelBytes) {
        Info i;
        i.width = w;
        i.height = h;
        i.bpp = bpp;
        i.compression = compression;
        i.sizeImage = 12; // a size field that lies plays no part
        Bytes head = InfoHeader(i);
        if (bpp <= 8)
            head = Cat({head, RampPalette(1 << bpp)});
        if (compression == 3)
            head = Cat({head, Bytes(12, 0)});
        return File(head, Bytes(pixelBytes, 7));
    };
    // The file is 54 + 16 = 70 bytes long, so an offset of 255 points behind its end although the
    // pixel data themselves would suffice.
    Bytes offsetPastEnd = built(2, 2, 24, 0, 16);
    offsetPastEnd[10] = 0xFF;
    // Rows of 3 pixels take 4 bytes, and the last may omit its padding, so 2 * 4 + 3 = 11 bytes
    // are needed and 10 are given.
    Bytes bareDib = Cat({[] {
                             Info i;
                             i.width = 3;
                             i.height = 3;
                             i.bpp = 8;
                             return InfoHeader(i);
                         }(),
                         RampPalette(256), Bytes(2 * 4 + 2, 0)});
    struct Case
    {
        const char* name;
        Bytes data;
    };
    // The sizes sit just below the limit, which is all rows padded except the last. For 4 bits and
    // width 3 a row has 2 bytes, padded to 4: the limit is 4 + 2 = 6 and the case gives 5. For 16
    // bits it is 8 + 6 = 14 against 13.
    const Case cases[] = {
        {"54-byte file claiming 18000 x 18000", datafiles::Read("bmp_54bytes_18000x18000.bmp")},
        {"255-byte 16-bit file claiming 37 x 8388624", datafiles::Read("bmp_255B_37x8388624_16bit.bmp")},
        {"24-bit file cut at 1000 bytes", datafiles::Read("bmp_24_truncated_1000B.bmp")},
        {"8 bits, one row short", built(4, 4, 8, 0, 12)},
        {"4 bits, one byte short", built(3, 2, 4, 0, 4 + 1)},
        {"16 bits with masks, one byte short", built(3, 2, 16, 3, 8 + 5)},
        {"32 bits, one byte short", built(2, 2, 32, 0, 15)},
        {"24 bits, top-down, one byte short", built(1, -3, 24, 0, 4 + 4 + 2)},
        {"pixel offset past the end", offsetPastEnd},
        {"no file header, last row cut", bareDib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a full 40-byte header would be refused for its header, and the check for
        // missing pixels would not be reached.
        ASSERT_GE(c.data.size(), 40u);
        CpImage img;
        const Decoded d = DecodeBytes(img, c.data);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, "BMP file is truncated: not enough pixel data");
        EXPECT_FALSE(img.IsValid());
    }
}

// What the format allows stays readable: the last row without its padding, and run-length
// data that describe a large picture in a few bytes.
TEST(BmpDecode, DataThatHoldTheSizeAreRead)
{
    Info i;
    i.width = 1;
    i.height = 2;
    i.bpp = 24;
    { // rows of 4 bytes; the last one stops after its 3 pixel bytes
        CpImage img;
        const Decoded d = DecodeBytes(img, File(InfoHeader(i), {1, 2, 3, 0, 4, 5, 6}));
        ASSERT_TRUE(d.ok) << d.error;
        ExpectColor(img, 0, 1, Rgb(6, 5, 4));
    }
    { // 2000 x 1000 in RLE8: a run of 5 on the bottom row, then the end of the bitmap
        // Raw rows would need 2,000,000 bytes, but run-length data may leave pixels out, so 4
        // bytes are enough here; what they do not set reads as 0.
        i.width = 2000;
        i.height = 1000;
        i.bpp = 8;
        i.compression = 1;
        CpImage img;
        const Decoded d = DecodeBytes(img, File(Cat({InfoHeader(i), RampPalette(256)}), {5, 9, 0, 1}));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(img.GetWidth(), 2000u);
        EXPECT_EQ(img.GetPixelIndex(4, 0), 9);
        EXPECT_EQ(img.GetPixelIndex(5, 0), 0);
        EXPECT_EQ(img.GetPixelIndex(0, 999), 0);
    }
}

namespace {

// A run-length file (RLE8 at 8 bits, RLE4 at 4 bits) with a full palette.
Bytes RleFile(int32_t w, int32_t h, uint16_t bpp, const Bytes& data)
{
    Info i;
    i.width = w;
    i.height = h;
    i.bpp = bpp;
    i.compression = bpp == 8 ? 1 : 2;
    return File(Cat({InfoHeader(i), RampPalette(1 << bpp)}), data);
}

// RLE8 rows of one value each, each row ended by an end-of-line code.
Bytes Rle8Rows(int32_t w, int rows, uint8_t value)
{
    Bytes b;
    for (int r = 0; r < rows; r++) {
        // A run's count is one byte, so wide rows are split. Width 4200 becomes 16 runs of 255 and
        // one of 120, which makes 34 bytes and 2 more for the end of line.
        for (int32_t left = w; left > 0; left -= 255) {
            b.push_back(uint8_t(left < 255 ? left : 255));
            b.push_back(value);
        }
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

} // namespace

// Run-length data must end with the end-of-bitmap code or reach the end of the top row, and
// must be enough for the picture's size; a refusal allocates nothing.
TEST(BmpDecode, RunLengthDataThatEndEarlyOrCannotHoldTheSizeAreRefused)
{
    // The run data are complete, with all 16 rows and an end code. Only the offset, 65535 in a
    // file of 1144 bytes, is out of range.
    Bytes pastEnd = RleFile(16, 16, 8, Cat({Rle8Rows(16, 16, 3), {0, 1}}));
    pastEnd[10] = 0xFF;
    pastEnd[11] = 0xFF;
    Bytes rle4Cut = RleFile(8, 4, 4, {8, 0x12, 0, 0, 8, 0x34, 0, 0, 0, 5, 0x34}); // inside a run
    // 200179 x 24816 in 170 bytes: 16-entry palette, 52 bytes of runs and an end of bitmap.
    Bytes tiny4;
    // These 25 runs of 255 pixels cover 6375 pixels, not even one row of a picture 200179 wide.
    for (int k = 0; k < 25; k++) {
        tiny4.push_back(255);
        tiny4.push_back(0x11);
    }
    tiny4.push_back(0);
    tiny4.push_back(1);
    // Just above the size that needs no data to speak of (2^24 pixels): 4200 x 4000.
    const Bytes above = RleFile(4200, 4000, 8, {5, 9, 0, 1});
    struct Case
    {
        const char* name;
        Bytes data;
        size_t size; // 0: any
    };
    // An end-of-bitmap code does not rescue a picture that is too large for its data: the 32000 x
    // 32000 case has one and is still refused. The case one pixel short fills row 0 and 15 of the
    // 16 pixels in the top row, then stops without an end code.
    const Case cases[] = {
        {"RLE8 header and palette only", RleFile(16, 16, 8, {}), 1078},
        {"RLE8, one data byte", RleFile(16, 16, 8, {5}), 0},
        {"RLE8 cut after 4 of 16 rows", RleFile(16, 16, 8, Rle8Rows(16, 4, 7)), 0},
        {"RLE8 cut inside an absolute run", RleFile(16, 2, 8, {0, 5, 1, 2}), 0},
        {"RLE8 cut inside a delta", RleFile(16, 2, 8, {0, 2, 3}), 0},
        {"RLE8 cut one pixel short of the top row's end", RleFile(16, 2, 8, Cat({Rle8Rows(16, 1, 7), {15, 7}})), 0},
        {"RLE4 cut inside an absolute run", rle4Cut, 0},
        {"RLE4 header and palette only", RleFile(8, 4, 4, {}), 118},
        {"pixel offset past the end", pastEnd, 0},
        {"32000 x 32000 in 1080 bytes", RleFile(32000, 32000, 8, {0, 1}), 1080},
        {"200179 x 24816 in 170 bytes", RleFile(200179, 24816, 4, tiny4), 170},
        {"4200 x 4000 in 4 bytes of data", above, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the builders: the file must have the byte count that its name claims, such as 14
        // + 40 + 1024 = 1078 for headers and a full palette.
        if (c.size) {
            ASSERT_EQ(c.data.size(), c.size);
        }
        CpImage img;
        const Decoded d = DecodeBytes(img, c.data);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, "BMP file is truncated: not enough pixel data");
        EXPECT_FALSE(img.IsValid());
    }
}

// Run-length data that cover the picture are read without the end-of-bitmap code, and a
// large picture whose data hold it is read.
TEST(BmpDecode, RunLengthDataThatCoverThePictureAreRead)
{
    struct Case
    {
        const char* name;
        Bytes data;
        int topLeft;  // index at (0, height - 1)
        int topRight; // index at (width - 1, height - 1)
    };
    // The delta case fills row 0 and then moves up 5 in a picture of 3 rows. That counts as having
    // passed the top, so no end code is needed, and the top row, never written, stays 0. In RLE4
    // the run 5, 0x34 gives 3 4 3 4 3, so both ends of the row are 3.
    const Case cases[] = {
        {"RLE8, every row ended by end-of-line", RleFile(16, 3, 8, Rle8Rows(16, 3, 7)), 7, 7},
        {"RLE8, the top row filled to its end", RleFile(16, 3, 8, Cat({Rle8Rows(16, 2, 7), {16, 5}})), 5, 5},
        {"RLE8, a delta past the top row", RleFile(16, 3, 8, {16, 4, 0, 2, 0, 5}), 0, 0},
        {"RLE4, the top row filled to its end", RleFile(5, 2, 4, {5, 0x12, 0, 0, 5, 0x34}), 3, 3},
        {"RLE4, end of bitmap after the bottom row", RleFile(5, 2, 4, {5, 0x12, 0, 1}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpImage img;
        const Decoded d = DecodeBytes(img, c.data);
        ASSERT_TRUE(d.ok) << d.error;
        const long top = long(img.GetHeight()) - 1;
        EXPECT_EQ(img.GetPixelIndex(0, top), c.topLeft);
        EXPECT_EQ(img.GetPixelIndex(long(img.GetWidth()) - 1, top), c.topRight);
    }
    { // 4200 x 4000 (above 2^24 pixels), each row in runs: about 120 pixels per data byte
        CpImage img;
        // Each row takes 36 bytes, so about 144,000 bytes describe 16.8 million pixels. The same
        // dimensions with 4 bytes of data are refused in the test above.
        const Decoded d = DecodeBytes(img, RleFile(4200, 4000, 8, Cat({Rle8Rows(4200, 4000, 6), {0, 1}})));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(img.GetPixelIndex(4199, 3999), 6);
        EXPECT_EQ(img.GetPixelIndex(0, 0), 6);
    }
}

// Header values whose products leave every integer range, and resolutions whose
// conversion to pixels per metre leaves the 32-bit field, are handled without undefined
// behaviour (the sanitizer build stops on either).
TEST(BmpDecode, AbsurdHeaderValuesStayDefined)
{
    { // 0x7FFFFFFF x 0x7FFFFFFF at 65535 bits per pixel, image size 0
        CpImage img;
        const Decoded d = DecodeBytes(img, datafiles::Read("bmp_sizeimage_overflow.bmp"));
        EXPECT_FALSE(d.ok);
        // The answer is the one for an unsupported depth, not the one for missing pixel data.
        EXPECT_EQ(d.error, "compression type not supported");
    }
    { // 2 x 2, 24 bits, x and y pixels per metre -2^31
        CpImage img;
        const Decoded d = DecodeBytes(img, datafiles::Read("bmp_ppm_int32min.bmp"));
        ASSERT_TRUE(d.ok) << d.error;
        // -2^31 pixels per metre times 0.0254 is -54546084.66, rounded to -54546085.
        EXPECT_EQ(img.GetXDPI(), -54546085);
        EXPECT_EQ(img.GetYDPI(), -54546085);
        CpMemFile mem;
        ASSERT_TRUE(mem.Open());
        ASSERT_TRUE(img.Encode(&mem, 1));
        BYTE* buf = mem.GetBuffer();
        const Bytes b(buf, buf + 54);
        std::free(buf);
        // Converting back gives about -2147483661, which is 13 below what the field can hold, so
        // the written value must stop at -2^31, or 0x80000000 as bits. The resolution lies 24
        // bytes into the information header. The top byte is cast before the shift, because
        // shifting it as an int could run into the sign bit.
        EXPECT_EQ(b[14 + 24] | b[14 + 25] << 8 | b[14 + 26] << 16 | uint32_t(b[14 + 27]) << 24, 0x80000000u);
    }
}

TEST(BmpDecode, EscapeCancels)
{
    Info i;
    i.width = 1;
    i.height = 1;
    i.bpp = 24;
    // The picture is complete, with 3 pixel bytes and 1 of padding, so only the escape flag can
    // make decoding fail. The codec is used directly because DecodeBytes gives no access to it
    // before it decodes.
    Bytes data = File(InfoHeader(i), {1, 2, 3, 0});
    CpImageBMP bmp;
    bmp.SetEscape(1);
    CpMemFile file(data.data(), DWORD(data.size()));
    EXPECT_FALSE(bmp.Decode(&file));
    EXPECT_STREQ(bmp.GetLastError(), "Cancelled");
}

TEST(BmpEncode, LayoutOfWrittenFile)
{
    struct Case
    {
        DWORD bpp;
        uint32_t fileSize;
        uint32_t offset;
    };
    // Each size is 14 + 40, the palette and two rows padded to 4 bytes. At 24 bits a row of 6
    // bytes becomes 8, which gives 54 + 16 = 70. At 1 bit there are two palette entries of 4
    // bytes, so the pixels start at 62.
    const Case cases[] = {{24, 70, 54}, {8, 14 + 40 + 1024 + 8, 1078}, {1, 14 + 40 + 8 + 8, 62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        CpImage img(2, 2, c.bpp, 0);
        img.SetXDPI(72);
        CpMemFile mem;
        ASSERT_TRUE(mem.Open());
        ASSERT_TRUE(img.Encode(&mem, 1));
        ASSERT_EQ(mem.Size(), long(c.fileSize));
        BYTE* buf = mem.GetBuffer();
        const Bytes b(buf, buf + mem.Size());
        // GetBuffer's block is released here with free, so its contents are copied first and the
        // checks below work on the copy.
        std::free(buf);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(uint32_t(b[2] | b[3] << 8 | b[4] << 16), c.fileSize);
        EXPECT_EQ(uint32_t(b[10] | b[11] << 8), c.offset);
        // 72 dots per inch are 72 / 0.0254 = 2834.6 pixels per metre, rounded to 2835, which fits
        // into the two bytes read.
        EXPECT_EQ(uint32_t(b[14 + 24] | b[14 + 25] << 8), 2835u); // the resolution set after Create
    }
}

TEST(BmpEncode, RoundTripEveryDepth)
{
    for (DWORD bpp : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(bpp);
        // At width 5 a row needs padding at every depth tested: 1, 3, 5 and 15 bytes become 4, 4,
        // 8 and 16.
        CpImage img(5, 3, bpp, 0);
        // The value 255 - k differs for every entry, so no two palette colours are equal and a
        // wrong index always shows as a wrong colour.
        if (bpp < 24)
            for (DWORD k = 0; k < img.GetNumColors(); k++)
                img.SetPaletteColor(BYTE(k), BYTE(k * 7), BYTE(255 - k), BYTE(k * 3));
        for (long y = 0; y < 3; y++)
            for (long x = 0; x < 5; x++) {
                if (bpp < 24)
                    img.SetPixelIndex(x, y, BYTE((x + 2 * y) % img.GetNumColors()));
                else
                    img.SetPixelColor(x, y, Rgb(x * 40, y * 70, x + y));
            }
        BYTE* buf = nullptr;
        long size = 0;
        ASSERT_TRUE(img.Encode(buf, size, 1));
        CpImage back;
        const bool ok = back.Decode(buf, DWORD(size), 1);
        // The buffer is freed before the result is asserted, because a failing ASSERT leaves the
        // function at once.
        std::free(buf);
        ASSERT_TRUE(ok) << back.GetLastError();
        ASSERT_EQ(back.GetBpp(), img.GetBpp());
        for (long y = 0; y < 3; y++)
            for (long x = 0; x < 5; x++)
                ExpectColor(back, x, y, img.GetPixelColor(x, y));
    }
}

TEST(BmpEncode, FailedWriteIsReported)
{
    CpImage img(4, 4, 24, 0);
    // Writes to this Linux device fail as if the disk were full. The file is only 14 + 40 + 48 =
    // 102 bytes, which fits into the stdio buffer, so the failure shows only when the buffer is
    // flushed; Encode has to report it before the caller closes the file.
    FILE* full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(img.Encode(full, 1));
    EXPECT_STREQ(img.GetLastError(), "Error writing BMP file");
    std::fclose(full);
    // Here the file is opened by path inside Save, and the failure must still reach the caller.
    EXPECT_FALSE(img.Save("/dev/full", 1));
}

TEST(BmpCodec, MissingStreamOrImageIsRefusedWithText)
{
    CpImageBMP bmp;
    // The cast names the overload for CpFile, since a bare null pointer does not say which kind of
    // stream is meant.
    EXPECT_FALSE(bmp.Decode(static_cast<CpFile*>(nullptr)));
    EXPECT_STREQ(bmp.GetLastError(), "No BMP data to read");
    // The codec holds no image either, yet the text is about the file, so the stream is checked
    // first. The call with an open memory file below then reaches the check for the image.
    EXPECT_FALSE(bmp.Encode(static_cast<CpFile*>(nullptr)));
    EXPECT_STREQ(bmp.GetLastError(), "No BMP file to write");
    CpMemFile mem;
    ASSERT_TRUE(mem.Open());
    EXPECT_FALSE(bmp.Encode(&mem));
    EXPECT_STREQ(bmp.GetLastError(), "No image to save as BMP");
}
