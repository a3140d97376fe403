#include "imagelib/formats/CpImageWBMP.h"
#include "tests/formats/Fmt1Support.h"

#include <gtest/gtest.h>

#include <string>

using fmt1::Bytes;

TEST(WbmpCodec, DecodesTheTenByTwoExample)
{
    CpImageWBMP img;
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
    EXPECT_FALSE(img.Decode(nullptr));
    EXPECT_STREQ(img.GetLastError(), "");
}

TEST(WbmpCodec, DecodeThenEncodeGivesBackTheBytesWithAZeroFixedByte)
{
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
    EXPECT_EQ(fmt1::EncodeToBytes(big, &ok).size(), 8164u);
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
        if (fmt1::DecodeBytes(img, data)) {
            EXPECT_GT(img.GetWidth(), 0u);
            EXPECT_TRUE(img.IsValid());
        }
    });
}
