/*
 * Tests the icon codec mainly on files assembled byte by byte, so each header field, palette and
 * mask bit is known in advance. Icon builds those files, and tests of damaged input patch or cut
 * its result. Decoding is checked for pixels, for the alpha plane made from the AND mask or from
 * 32-bit pixels, and for the error text of each refusal. Encoding is checked by reading the
 * written file back, and the last test feeds mutated files to the decoder.
 */
#include "imagelib/formats/CpImageICO.h"
#include "tests/formats/Fmt1Support.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>

using fmt1::Bytes;

namespace {

void Le16(Bytes& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// Builds on Le16, low half first, so the four bytes come out in little-endian order.
void Le32(Bytes& v, uint32_t x)
{
    Le16(v, x & 0xFFFF);
    Le16(v, x >> 16);
}

// An icon file of `entries` identical directory entries, all pointing at one image:
// bitmap header, palette, colour bitmap and AND mask as given.
Bytes Icon(uint8_t w, uint8_t h, uint16_t bits, const Bytes& palette, const Bytes& xorBits,
           const Bytes& mask, int entries = 1)
{
    Bytes f;
    Le16(f, 0);
    Le16(f, 1);
    Le16(f, uint32_t(entries));
    // The directory follows a 6-byte header with 16 bytes per entry, so the image starts at 22 for
    // one entry and at 38 for two.
    const uint32_t offset = 6 + 16 * uint32_t(entries);
    for (int i = 0; i < entries; ++i) {
        f.insert(f.end(), {w, h, 0, 0});
        Le16(f, 1);
        Le16(f, bits);
        // The size covers the 40-byte bitmap header and everything after it, as the four parts are
        // stored back to back.
        Le32(f, uint32_t(40 + palette.size() + xorBits.size() + mask.size()));
        Le32(f, offset);
    }
    Le32(f, 40);
    Le32(f, w);
    // The bitmap header of an icon counts the rows of the colour bitmap and the mask together,
    // hence twice the height.
    Le32(f, uint32_t(h) * 2);
    Le16(f, 1);
    Le16(f, bits);
    // Six zero fields of four bytes bring the header to its 40 bytes. The first is the compression
    // field, where 0 means uncompressed.
    for (int i = 0; i < 6; ++i)
        Le32(f, 0);
    f.insert(f.end(), palette.begin(), palette.end());
    f.insert(f.end(), xorBits.begin(), xorBits.end());
    f.insert(f.end(), mask.begin(), mask.end());
    return f;
}

// Palette entries are blue, green, red and a spare byte: index 0 is black, index 1 white.
const Bytes kBlackWhite = {0, 0, 0, 0, 255, 255, 255, 0};

} // namespace

TEST(IcoCodec, TheAndMaskBecomesTheAlphaPlane)
{
    // 4 x 4, 1 bit: mask rows of 4 bytes, bottom row first; corners marked.
    const Bytes xorBits(16, 0x50);
    // A 4-pixel row needs only half a byte, but rows are padded to 4 bytes, so four rows take 16.
    Bytes mask(16, 0);
    // The highest bit is the leftmost pixel: 0x90 is 1001 0000, which marks x 0 and 3. A set mask
    // bit means transparent.
    mask[0] = 0x90;  // bottom row: x 0 and 3
    mask[12] = 0x90; // top row
    CpImageICO img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, Icon(4, 4, 1, kBlackWhite, xorBits, mask)));
    EXPECT_EQ(img.GetBpp(), 1);
    EXPECT_EQ(img.GetNumFrames(), 1);
    ASSERT_TRUE(img.AlphaIsValid());
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x) {
            const bool corner = (x == 0 || x == 3) && (y == 0 || y == 3);
            EXPECT_EQ(img.AlphaGet(x, y), corner ? 0 : 255) << x << "," << y;
        }
    // Each colour row starts with 0x50, binary 0101, so x 1 is set and x 2 is not.
    EXPECT_EQ(img.GetPixelIndex(1, 2), 1);
    EXPECT_EQ(img.GetPixelIndex(2, 2), 0);

    // The same icon at 4 bits with a clear mask has no alpha plane.
    CpImageICO clear;
    // 16 palette entries take 64 bytes. In 0x21 the high half is the left pixel, so even x have
    // index 2 and odd x index 1.
    ASSERT_TRUE(fmt1::DecodeBytes(clear, Icon(4, 4, 4, Bytes(64, 9), Bytes(16, 0x21), Bytes(16, 0))));
    EXPECT_EQ(clear.GetBpp(), 4);
    EXPECT_FALSE(clear.AlphaIsValid());
    EXPECT_EQ(clear.GetPixelIndex(1, 1), 1);
}

TEST(IcoCodec, ThirtyTwoBitIconsKeepTheirAlphaAndPadTheirRows)
{
    // 18 x 2: pixel (x, y) = (x, y, 7, alpha); the mask marks (17, 1) when asked.
    struct Case {
        const char* what;
        bool ownAlpha; // alpha bytes 10 x + y, else all 0
        bool masked;
        bool alphaPlane;
    } cases[] = {
        {"real alpha: the mask is not applied over it", true, true, true},
        {"real alpha, clear mask", true, false, true},
        {"alpha all 0: the mask gives transparency", false, true, true},
        {"alpha all 0, clear mask: opaque", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes xorBits;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 18; ++x)
                xorBits.insert(xorBits.end(),
                               {uint8_t(x), uint8_t(y), 7, uint8_t(c.ownAlpha ? 10 * x + y : 0)});
        // 18 mask bits pad to 4 bytes per row, and two rows make 8.
        Bytes mask(8, 0);
        // Row 1 starts at byte 4 and its byte 2 covers x 16 to 23, so 0x40, the second bit from
        // the left, is x 17.
        if (c.masked)
            mask[4 + 2] = 0x40;
        CpImageICO img;
        ASSERT_TRUE(fmt1::DecodeBytes(img, Icon(18, 2, 32, {}, xorBits, mask)));
        // Alpha moves to its own plane, so the picture is left with 24 bits. 18 pixels take 54
        // bytes, which pad to 56.
        EXPECT_EQ(img.GetBpp(), 24);
        EXPECT_EQ(img.GetEffWidth(), 56u);
        ASSERT_EQ(img.AlphaIsValid(), c.alphaPlane);
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < 18; ++x) {
                EXPECT_EQ(img.GetPixelColor(x, y).rgbBlue, x);
                EXPECT_EQ(img.GetPixelColor(x, y).rgbGreen, y);
                if (!c.alphaPlane)
                    continue;
                const bool maskedHere = c.masked && x == 17 && y == 1;
                // With real alpha the marked pixel (17, 1) must still read 10 * 17 + 1 = 171,
                // although the mask calls it transparent. The mask only counts when all alpha
                // bytes are 0.
                const long want = c.ownAlpha ? 10 * x + y : (maskedHere ? 0 : 255);
                EXPECT_EQ(img.AlphaGet(x, y), want) << x << "," << y;
            }
    }
}

TEST(IcoCodec, AnIconWithPartialAlphaAndAMaskFromAnotherProgramKeepsItsAlpha)
{
    // 32 x 32, 32 bits, data at 22; its AND mask marks pixels of alpha from 0 to 99.
    const Bytes file = datafiles::Read("ico_32bit_andmask.ico");
    // 22 bytes of directory, 40 of header, 32 x 32 x 4 = 4096 of pixels and 32 x 4 = 128 of mask
    // add up to 4286, which confirms the offsets used below.
    ASSERT_EQ(file.size(), 4286u);
    CpImageICO img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, file)) << img.GetLastError();
    ASSERT_TRUE(img.AlphaIsValid());
    int partialUnderMask = 0;
    for (long y = 0; y < 32; ++y)
        for (long x = 0; x < 32; ++x) {
            // File rows and image rows both run from the bottom up, so y needs no flipping. Each
            // pixel is stored as blue, green, red, alpha.
            const size_t at = 22 + 40 + 4 * size_t(y * 32 + x);
            const uint8_t alpha = file[at + 3];
            const bool masked =
                file[22 + 40 + 4096 + size_t(y) * 4 + size_t(x) / 8] & (0x80 >> (x % 8));
            // Counts pixels the mask marks although their alpha is not 0. Without enough of them
            // the file could not show which of the two wins.
            partialUnderMask += masked && alpha > 0;
            EXPECT_EQ(img.AlphaGet(x, y), alpha) << x << "," << y;
            EXPECT_EQ(img.GetPixelColor(x, y).rgbRed, file[at + 2]) << x << "," << y;
        }
    EXPECT_GT(partialUnderMask, 50); // the file shows the case
}

TEST(IcoCodec, RefusesWhatItCannotReadAndSaysWhy)
{
    const Bytes good = Icon(4, 4, 1, kBlackWhite, Bytes(16, 0), Bytes(16, 0), 2);
    const size_t data = 6 + 32; // both entries point here
    // Overwrites bytes in a fresh copy, so the length stays the same and cases cannot affect each
    // other. The bytes must fit inside the file.
    auto with = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    // Offsets in the cases are sums of known parts: 6 + 12 is the data offset field of the first
    // entry, 16 more reaches the second, and data + 14 and data + 16 are the bit count and
    // compression of the bitmap header. The intact file has 118 bytes, so the offset 256 made by
    // {0, 1, 0, 0} lies past its end.
    struct Case {
        const char* what;
        Bytes bytes;
        long frame;
        // The count expected after the refusal: 0 if the 6-byte header was already rejected, 2
        // once it has been read, even when the directory behind it is cut short.
        long frames;
        const char* message;
    } cases[] = {
        {"cursor file", with(2, {2}), 0, 0, "Error: cursor files are not supported"},
        {"type 3", with(2, {3}), 0, 0, "Error: not an icon file"},
        {"reserved field", with(0, {1}), 0, 0, "Error: not an icon file"},
        {"header cut short", Bytes(good.begin(), good.begin() + 5), 0, 0,
         "Error: ICO file is truncated"},
        {"directory cut short", Bytes(good.begin(), good.begin() + 30), 0, 2,
         "Error: ICO file is truncated"},
        {"past the last entry", good, 2, 2, "Error: icon not present in ICO file"},
        {"negative frame", good, -1, 2, "Error: icon not present in ICO file"},
        {"data offset 0", with(6 + 12, {0, 0, 0, 0}), 0, 2,
         "Error: bad icon data offset in ICO file"},
        {"data offset inside the directory", with(6 + 16 + 12, {20, 0, 0, 0}), 1, 2,
         "Error: bad icon data offset in ICO file"},
        {"data offset past the end", with(6 + 12, {0, 1, 0, 0}), 0, 2,
         "Error: ICO file is truncated"},
        {"PNG data", with(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), 1, 2,
         "PNG icons are not supported"},
        {"bitmap header of 12 bytes", with(data, {12}), 0, 2,
         "Error: bad icon bitmap header in ICO file"},
        {"bit count 3", with(data + 14, {3}), 0, 2,
         "Error: unsupported icon bit depth in ICO file"},
        {"run-length compressed", with(data + 16, {1}), 0, 2,
         "Error: compressed icon bitmaps are not supported"},
        {"mask cut short", Bytes(good.begin(), good.end() - 1), 0, 2,
         "Error: ICO file is truncated"},
        {"pixels cut short", Bytes(good.begin(), good.begin() + long(data) + 40 + 8 + 4), 0, 2,
         "Error: ICO file is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImageICO img;
        img.SetFrame(c.frame);
        EXPECT_FALSE(fmt1::DecodeBytes(img, c.bytes));
        EXPECT_EQ(img.GetNumFrames(), c.frames);
        EXPECT_STREQ(img.GetLastError(), c.message);

        // The same text reaches the caller through the dispatch.
        Bytes copy = c.bytes;
        // A plain CpImage is told the format by argument and must pass on both the chosen frame
        // and the codec's message.
        CpImage viaDispatch;
        viaDispatch.SetFrame(c.frame);
        EXPECT_FALSE(viaDispatch.Decode(copy.data(), DWORD(copy.size()), CPIMAGE_FORMAT_ICO));
        EXPECT_STREQ(viaDispatch.GetLastError(), c.message);
    }
}

TEST(IcoCodec, ALongerBitmapHeaderIsSteppedOver)
{
    // A 108-byte header: the palette follows its last byte.
    Bytes f = Icon(4, 4, 1, {}, {}, {});
    const size_t data = 6 + 16;
    f[data] = 108;
    // 68 filler bytes stretch the header to 108. If the palette were read from byte 40, entry 1
    // would have red 0xEE, not the 255 checked below.
    f.insert(f.end(), 108 - 40, 0xEE);
    f.insert(f.end(), kBlackWhite.begin(), kBlackWhite.end());
    const Bytes xorBits(16, 0x50), mask(16, 0);
    f.insert(f.end(), xorBits.begin(), xorBits.end());
    f.insert(f.end(), mask.begin(), mask.end());
    CpImageICO img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, f)) << img.GetLastError();
    EXPECT_EQ(img.GetPaletteColor(1).rgbRed, 255);
    EXPECT_EQ(img.GetPixelIndex(1, 2), 1);
    EXPECT_EQ(img.GetPixelIndex(2, 2), 0);
}

TEST(IcoCodec, AWidthByteOfZeroMeans256Pixels)
{
    // 256 one-bit pixels fill 32 bytes, already a multiple of 4, so there is no padding.
    const size_t row = 256 / 8;
    CpImageICO img;
    // Icon writes the 0 into the bitmap header's width as well, so 256 can only come from the rule
    // for a zero byte.
    ASSERT_TRUE(fmt1::DecodeBytes(img, Icon(0, 1, 1, kBlackWhite, Bytes(row, 0xFF), Bytes(row, 0))));
    EXPECT_EQ(img.GetWidth(), 256u);
    EXPECT_EQ(img.GetPixelIndex(255, 0), 1);
}

TEST(IcoCodec, RoundTripsEveryDepth)
{
    // The odd widths make rows need padding: 9 one-bit pixels spill into a second byte, and the
    // 33-pixel mask row grows from 4 to 8 bytes.
    CpImageICO mono, nibble, indexed, rgb;
    fmt1::FillIndexed(mono, 9, 5, 1, [](long x, long y) { return BYTE((x ^ y) & 1); }, 5);
    fmt1::FillIndexed(nibble, 7, 3, 4, [](long x, long y) { return BYTE((x + y) & 15); }, 5);
    fmt1::FillIndexed(indexed, 33, 2, 8, [](long x, long y) { return BYTE(x * 7 + y); }, 5);
    fmt1::FillRgb(rgb, 5, 6, 11, 5);
    for (CpImageICO* src : {&mono, &nibble, &indexed, &rgb}) {
        const Bytes file = fmt1::EncodeToBytes(*src);
        ASSERT_GT(file.size(), 62u);
        // The entry keeps the width in a single byte, which is enough for these small pictures.
        EXPECT_EQ(file[6], src->GetWidth());
        EXPECT_EQ(file[18], 22); // data offset
        CpImageICO back;
        ASSERT_TRUE(fmt1::DecodeBytes(back, file));
        EXPECT_EQ(back.GetBpp(), src->GetBpp());
        EXPECT_TRUE(fmt1::SamePicture(*src, back)) << src->GetBpp();
        // An opaque source gets a clear mask, which must not come back as an alpha plane.
        EXPECT_FALSE(back.AlphaIsValid());
    }
}

TEST(IcoCodec, WritesAlphaAndTransparencyIntoTheMask)
{
    // 24 bits with alpha: a 32-bit icon whose mask marks alpha 0.
    CpImageICO rgba;
    fmt1::FillRgb(rgba, 3, 2, 5, 5);
    rgba.AlphaCreate();
    // Fills the whole plane first. The single-pixel call has to follow, or the fill would
    // overwrite its 0.
    rgba.AlphaSet(200);
    rgba.AlphaSet(1, 0, 0);
    const Bytes file = fmt1::EncodeToBytes(rgba);
    // Bytes 12 and 13 are the bit count in the first directory entry. It reads 32 although the
    // picture has 24 bits, since alpha is stored with each pixel.
    EXPECT_EQ(file[12] | (file[13] << 8), 32);
    CpImageICO back;
    ASSERT_TRUE(fmt1::DecodeBytes(back, file));
    ASSERT_TRUE(back.AlphaIsValid());
    EXPECT_EQ(back.AlphaGet(1, 0), 0);
    EXPECT_EQ(back.AlphaGet(0, 0), 200);
    EXPECT_TRUE(fmt1::SamePicture(rgba, back));

    // 8 bits with a transparent index: pixels of that colour are masked.
    CpImageICO indexed;
    // Index 5 appears only at (0, 0) and (1, 1), so just two of the eight pixels may come back
    // with alpha 0.
    fmt1::FillIndexed(indexed, 4, 2, 8, [](long x, long y) { return BYTE(x == y ? 5 : 1); }, 5);
    indexed.SetTransIndex(5);
    CpImageICO back8;
    ASSERT_TRUE(fmt1::DecodeBytes(back8, fmt1::EncodeToBytes(indexed)));
    ASSERT_TRUE(back8.AlphaIsValid());
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(back8.AlphaGet(x, y), x == y ? 0 : 255);
}

TEST(IcoCodec, RefusesImagesOf256PixelsOrMore)
{
    // 255 is the largest size the encoder accepts. The decoder reads a width byte of 0 as 256, but
    // such a picture cannot be written again.
    CpImageICO ok255;
    ok255.Create(255, 255, 8, 5);
    bool ok = false;
    fmt1::EncodeToBytes(ok255, &ok);
    EXPECT_TRUE(ok);

    CpImageICO wide;
    wide.Create(256, 16, 8, 5);
    // A refused picture must leave no bytes behind. ok still holds true from the call above, so
    // the false has to come from this one.
    EXPECT_TRUE(fmt1::EncodeToBytes(wide, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_STREQ(wide.GetLastError(), "Can't save this image as icon");
}

TEST(IcoCodec, SurvivesMutatedFiles)
{
    // The seeds cover different decoder paths: a 4-bit palette with a mask, 32-bit pixels with
    // alpha, and a directory of two entries.
    CpImageICO indexed, rgba;
    fmt1::FillIndexed(indexed, 16, 8, 4, [](long x, long y) { return BYTE((x + y) & 15); }, 5);
    indexed.SetTransIndex(3);
    fmt1::FillRgb(rgba, 10, 7, 6, 5);
    rgba.AlphaCreate();
    rgba.AlphaSet(90);
    const Bytes twoEntries = Icon(4, 4, 1, kBlackWhite, Bytes(16, 0x33), Bytes(16, 0x90), 2);
    fmt1::MutationLoop({fmt1::EncodeToBytes(indexed), fmt1::EncodeToBytes(rgba), twoEntries}, 3000, 5,
                       [](Bytes& data) {
                           // Frame 1 exists only in the two-entry seed. For the others it leads to
                           // the missing-icon refusal unless a mutation changes the entry count.
                           for (long frame : {0L, 1L}) {
                               CpImageICO img;
                               img.SetFrame(frame);
                               // Mutated data may decode or be refused, and either is accepted. A
                               // refusal must leave a message, though.
                               if (!fmt1::DecodeBytes(img, data))
                                   EXPECT_STRNE(img.GetLastError(), "") << "a refusal without a reason";
                           }
                       });
}
