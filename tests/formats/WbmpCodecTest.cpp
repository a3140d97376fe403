/*
 * Exercises reading and writing of one-bit WBMP pictures on byte arrays held in memory. Expected
 * values come from header bytes spelled out in the tests, from a sample file whose bits are
 * unpacked independently here, and from round trips through the encoder. File rows run from the
 * top while image row 0 is the bottom, so the pixel checks flip y. The reader accepts larger sizes
 * than the writer: a width of 300 decodes, yet 256 is refused on encoding.
 */
#include "imagelib/formats/CpImageWBMP.h"
#include "tests/support/DataFiles.h"
#include "tests/formats/Fmt1Support.h"

#include <gtest/gtest.h>

#include <string>

using fmt1::Bytes;

TEST(WbmpCodec, DecodesTheTenByTwoExample)
{
    CpImageWBMP img;
    // Width 0x0A gives 10 pixels, so each row takes two bytes: FF C0 is ten set bits followed by
    // six of padding, and 00 00 is the black row.
    ASSERT_TRUE(fmt1::DecodeBytes(img, {0x00, 0x00, 0x0A, 0x02, 0xFF, 0xC0, 0x00, 0x00}));
    ASSERT_EQ(img.GetWidth(), 10u);
    ASSERT_EQ(img.GetHeight(), 2u);
    EXPECT_EQ(img.GetBpp(), 1);
    EXPECT_EQ(img.GetType(), 9u);
    for (long x = 0; x < 10; ++x) {
        EXPECT_EQ(img.GetPixelIndex(x, 1), 1) << "top row white at " << x;
        EXPECT_EQ(img.GetPixelIndex(x, 0), 0) << "bottom row black at " << x;
    }
    EXPECT_EQ(img.GetPaletteColor(1).rgbRed, 255);
    EXPECT_EQ(img.GetPaletteColor(0).rgbRed, 0);
}

// Width and height are multi-byte integers: 300 is 0x82 0x2C, 200 is 0x81 0x48.
TEST(WbmpCodec, DecodesAFileOfAnotherProgramWithMultiByteSizes)
{
    const Bytes file = datafiles::Read("wbmp_300x200_im.wbmp");
    // A row of 300 bits is rounded up to 38 bytes, after a header of 2 + 2 + 2 bytes.
    ASSERT_EQ(file.size(), 6u + 200 * 38);
    ASSERT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{0x00, 0x00, 0x82, 0x2C, 0x81, 0x48}));
    CpImageWBMP img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, file)) << img.GetLastError();
    ASSERT_EQ(img.GetWidth(), 300u);
    ASSERT_EQ(img.GetHeight(), 200u);
    long white = 0;
    for (long r = 0; r < 200; ++r)
        for (long x = 0; x < 300; ++x) {
            // The leftmost pixel is the top bit of its byte: x = 9 reads bit 6 of the row's second
            // byte.
            const int bit = (file[size_t(6 + r * 38 + x / 8)] >> (7 - x % 8)) & 1;
            white += bit;
            ASSERT_EQ(img.GetPixelIndex(x, 199 - r), bit) << x << "," << r;
        }
    // Both colours must occur, otherwise a decoder returning a uniform picture could pass against
    // a uniform file.
    EXPECT_GT(white, 0);
    EXPECT_LT(white, 300 * 200);
}

TEST(WbmpCodec, MultiByteSizes)
{
    struct Case {
        const char* what;
        Bytes bytes;
        DWORD width, height; // 0: refused with `error`
        const char* error;
    } cases[] = {
        {"128 x 1: two bytes for the width", {0x00, 0x00, 0x81, 0x00, 0x01}, 128, 1, nullptr},
        {"1 x 129: two bytes for the height", {0x00, 0x00, 0x01, 0x81, 0x01}, 1, 129, nullptr},
        {"a width that never ends", {0x00, 0x00, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x01}, 0, 0, "Not a WBMP"},
        {"a height cut inside its bytes", {0x00, 0x00, 0x05, 0x81}, 0, 0, "Not a WBMP"},
        {"a width above 32 bits", {0x00, 0x00, 0x90, 0x80, 0x80, 0x80, 0x00, 0x01}, 0, 0, "Not a WBMP"},
        // 2^28 - 1 pixels square in 9 bytes: refused before any memory is taken for it.
        {"a size its data cannot hold", {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, 0, 0,
         "Corrupted WBMP"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refused cases keep width 0 and their bytes as listed; 128 x 1 gains 16 bytes and 1 x 129
        // gains 129, one per row.
        if (c.width) // the rows, all white
            c.bytes.insert(c.bytes.end(), size_t((c.width + 7) / 8 * c.height), 0xFF);
        CpImageWBMP img;
        const bool ok = fmt1::DecodeBytes(img, c.bytes);
        if (!c.width) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(img.GetLastError(), c.error);
            EXPECT_FALSE(img.IsValid());
            continue;
        }
        ASSERT_TRUE(ok) << img.GetLastError();
        EXPECT_EQ(img.GetWidth(), c.width);
        EXPECT_EQ(img.GetHeight(), c.height);
        // The right end of row 0 lies in the last byte of the file, so the data has to be read to
        // its end.
        EXPECT_EQ(img.GetPixelIndex(long(c.width) - 1, 0), 1);
    }
}

TEST(WbmpCodec, WidthsAbove127RoundTrip)
{
    CpImageWBMP src;
    fmt1::FillIndexed(src, 200, 130, 1, [](long x, long y) { return BYTE((x * 3 + y) % 5 == 0); }, 9);
    src.SetGrayPalette();
    bool ok = false;
    const Bytes file = fmt1::EncodeToBytes(src, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(file.size(), 6u + 130 * 25);
    // Seven bits per byte, high group first, with the top bit meaning that another byte follows:
    // 200 = 1 * 128 + 72 and 130 = 1 * 128 + 2.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{0x00, 0x00, 0x81, 0x48, 0x81, 0x02}));
    CpImageWBMP back;
    ASSERT_TRUE(fmt1::DecodeBytes(back, file)) << back.GetLastError();
    EXPECT_TRUE(fmt1::SamePicture(src, back));
}

TEST(WbmpCodec, RefusesBadHeadersAndShortRows)
{
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {{0x01, 0x00, 0x04, 0x01, 0x00}, "Unsupported WBMP type"},
        {{0x00, 0x00, 0x00, 0x05}, "Corrupted WBMP"},
        {{0x00, 0x00, 0x05, 0x00}, "Corrupted WBMP"},
        {{0x00, 0x00, 0x0A}, "Not a WBMP"},
        // Two rows of two bytes announced, three bytes present.
        {{0x00, 0x00, 0x0A, 0x02, 0xFF, 0xC0, 0x00}, "Corrupted WBMP"},
    };
    for (const Case& c : cases) {
        CpImageWBMP img;
        EXPECT_FALSE(fmt1::DecodeBytes(img, c.bytes));
        EXPECT_STREQ(img.GetLastError(), c.error);
    }
    CpImageWBMP img;
    // A null stream fails without leaving a message, unlike the byte cases above.
    EXPECT_FALSE(img.Decode(nullptr));
    EXPECT_STREQ(img.GetLastError(), "");
}

TEST(WbmpCodec, DecodeThenEncodeGivesBackTheBytesWithAZeroFixedByte)
{
    // Rows of 11 pixels leave five padding bits, zero in this data, so the output can be compared
    // byte for byte.
    const Bytes file = {0x00, 0x5A, 0x0B, 0x03, 0xAB, 0xE0, 0x12, 0x20, 0xFF, 0xE0};
    CpImageWBMP img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, file));
    Bytes expected = file;
    expected[1] = 0;
    EXPECT_EQ(fmt1::EncodeToBytes(img), expected);
}

TEST(WbmpCodec, EncodesOnlyOneBitImagesUpTo255Pixels)
{
    CpImageWBMP big;
    big.Create(255, 255, 1, 9);
    bool ok = false;
    EXPECT_EQ(fmt1::EncodeToBytes(big, &ok).size(), 6u + 255 * 32); // 255 takes two bytes
    EXPECT_TRUE(ok);

    struct Case {
        DWORD w, h, bpp;
    } refused[] = {{256, 10, 1}, {10, 256, 1}, {8, 8, 8}};
    for (const Case& c : refused) {
        CpImageWBMP img;
        img.Create(c.w, c.h, c.bpp, 9);
        if (c.bpp == 8)
            img.SetGrayPalette();
        EXPECT_TRUE(fmt1::EncodeToBytes(img, &ok).empty());
        EXPECT_FALSE(ok);
        EXPECT_STREQ(img.GetLastError(), "Can't save this image as WBMP");
    }
}

TEST(WbmpCodec, SurvivesMutatedFiles)
{
    CpImageWBMP src;
    fmt1::FillIndexed(src, 21, 7, 1, [](long x, long y) { return BYTE((x + y) & 1); }, 9);
    const Bytes seed = fmt1::EncodeToBytes(src);
    fmt1::MutationLoop({seed}, 3000, 9, [](Bytes& data) {
        CpImageWBMP img;
        // A mutated file may decode or be refused; only an accepted one has to yield a usable
        // picture.
        if (fmt1::DecodeBytes(img, data)) {
            EXPECT_GT(img.GetWidth(), 0u);
            EXPECT_TRUE(img.IsValid());
        }
    });
}
