/*
 * Checks the PCX codec in both directions: hand-built files go in through fmt1::DecodeBytes,
 * filled images go out through fmt1::EncodeToBytes, and the round trips join the two. A hand-built
 * file is a Header followed by run-length data and, where an 8-bit single-plane image needs one, a
 * palette block, glued together by Cat. Expected bytes and error texts are spelled out, so a moved
 * header field or a reworded message fails here. The last test decodes mutated files and ignores
 * the result.
 */
#include "imagelib/formats/CpImagePCX.h"
#include "tests/formats/Fmt1Support.h"

#include <gtest/gtest.h>

using fmt1::Bytes;

namespace {

// A 128-byte header for the decoder.
Bytes Header(uint8_t bpp, uint16_t w, uint16_t h, uint8_t planes, uint16_t bytesPerLine,
             uint8_t encoding = 1)
{
    // Bytes 4 to 7, the left and top edges, stay 0, so the right and bottom edges are the size
    // minus one, low byte first: a width of 65535 is stored as FE FF. Sizes must be at least 1,
    // since 0 would wrap to an edge of 65535.
    Bytes hdr(128, 0);
    hdr[0] = 10;
    hdr[1] = 5;
    hdr[2] = encoding;
    hdr[3] = bpp;
    hdr[8] = uint8_t(w - 1);
    hdr[9] = uint8_t((w - 1) >> 8);
    hdr[10] = uint8_t(h - 1);
    hdr[11] = uint8_t((h - 1) >> 8);
    hdr[65] = planes;
    hdr[66] = uint8_t(bytesPerLine);
    hdr[67] = uint8_t(bytesPerLine >> 8);
    return hdr;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes GreyPalette()
{
    Bytes p = {12};
    for (int i = 0; i < 256; ++i)
        p.insert(p.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return p;
}

} // namespace

TEST(PcxCodec, RunLengthWritersSplitRunsAt63AndEscapeHighBytes)
{
    // A count byte is 0xC0 plus a length of at most 63, so 100 equal bytes become runs of 63
    // (0xFF) and 37 (0xE5). A lone byte of 0xC0 or more would itself read as a count and needs the
    // prefix 0xC1, while 0x05 goes out bare.
    struct Case {
        Bytes line;
        Bytes encoded;
    } cases[] = {
        {Bytes(100, 0x11), {0xFF, 0x11, 0xE5, 0x11}},
        {{0x05}, {0x05}},
        {{0xC0}, {0xC1, 0xC0}},
        {{0xFF, 0x01, 0x01}, {0xC1, 0xFF, 0xC2, 0x01}},
    };
    for (const Case& c : cases) {
        Bytes out;
        CpImagePCX::EncodeLine(c.line.data(), uint32_t(c.line.size()), out);
        EXPECT_EQ(out, c.encoded);

        // The byte-at-a-time writer gives the same bytes; -2 closes an odd line with a pad 0.
        Bytes run;
        // The caller holds the open run between calls, starting with no previous byte (-1) and
        // length 0. The writer cannot know that the last run has ended, so the closing call after
        // the loop is needed to bring it out.
        int last = -1, length = 0;
        for (uint8_t b : c.line)
            CpImagePCX::WriteRunByte(b, last, length, run);
        CpImagePCX::WriteRunByte(-2, last, length, run);
        // The writer is not told the line length, so the pad follows the 100-byte line too,
        // although that length is even.
        Bytes padded = c.encoded;
        padded.push_back(0);
        EXPECT_EQ(run, padded);
    }
}

TEST(PcxCodec, DecodesRunsIncludingAnEmptyRunByte)
{
    // 4 x 2, 8 bits, one plane: 0xC0 (count 0) writes nothing and is accepted.
    const Bytes file = Cat(Cat(Header(8, 4, 2, 1, 4), {0xC0, 0x99, 0xC4, 0x07, 1, 2, 0xC1, 0xC8, 4}),
                           GreyPalette());
    // C4 07 fills the first file row, and 0xC8 carries a C1 prefix because its two top bits are
    // set. File rows run from the top down while y counts from the bottom, so the first row is
    // found at y = 1.
    CpImagePCX img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, file));
    EXPECT_EQ(img.GetBpp(), 8);
    for (long x = 0; x < 4; ++x)
        EXPECT_EQ(img.GetPixelIndex(x, 1), 7) << "top row";
    EXPECT_EQ(img.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 2);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 0xC8);
    EXPECT_EQ(img.GetPixelIndex(3, 0), 4);
    EXPECT_EQ(img.GetPaletteColor(200).rgbGreen, 200);
}

TEST(PcxCodec, RefusesBadFiles)
{
    const Bytes fourPixels = {0xC4, 0x01};
    // The first entry has the right first byte but is shorter than the 128-byte header. Four
    // pixels leave the second row of a 4 x 2 image without data, and C5 01 asks for five where
    // only four fit. In the palette entries 13 is a wrong marker, while 12, 1, 2, 3 has the right
    // marker and stops after one colour of 256.
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {Bytes(100, 10), "Can't read PCX image"},
        {Cat(Bytes{11}, Bytes(127, 1)), "Error: Not a PCX file"},
        {Header(8, 4, 1, 1, 4, 2), "PCX file has unknown encoding scheme"},
        {Header(1, 8, 1, 5, 2), "Can't handle image with more than 4 planes"},
        {Header(8, 4, 1, 2, 4), "Can't handle more than 1 bit per pixel"},
        {Cat(Header(8, 4, 2, 1, 4), fourPixels), "corrupted PCX"},
        {Cat(Header(8, 4, 1, 1, 4), {0xC5, 0x01}), "repeat count spans end of image"},
        {Cat(Cat(Header(8, 4, 1, 1, 4), fourPixels), {13}), "bad color map signature"},
        {Cat(Cat(Header(8, 4, 1, 1, 4), fourPixels), {12, 1, 2, 3}), "corrupted PCX"},
        // Width beyond what a plane line holds: 9 pixels in 1 byte of 1-bit pixels.
        {Cat(Header(1, 9, 1, 1, 1), {0xFF}), "corrupted PCX"},
        {Cat(Header(8, 5, 1, 3, 4), Bytes(12, 1)), "corrupted PCX"},
        // Huge sizes from a tiny file: refused before anything is allocated.
        {Cat(Header(8, 65535, 65535, 4, 65535), Bytes(64, 0xFF)), "corrupted PCX"},
    };
    for (const Case& c : cases) {
        CpImagePCX img;
        EXPECT_FALSE(fmt1::DecodeBytes(img, c.bytes)) << c.error;
        EXPECT_STREQ(img.GetLastError(), c.error);
    }
    // xmax below xmin.
    Bytes reversed = Header(8, 4, 1, 1, 4);
    // The left edge becomes 9 while the right edge is still 3, a width of 3 - 9 + 1 = -5.
    reversed[4] = 9;
    CpImagePCX img;
    EXPECT_FALSE(fmt1::DecodeBytes(img, Cat(reversed, fourPixels)));
    EXPECT_STREQ(img.GetLastError(), "corrupted PCX");
}

TEST(PcxCodec, WritesTheHeaderAndOnePadBytePerOddLine)
{
    CpImagePCX img;
    // The values 0x40 to 0x42 are below 0xC0 and differ from their neighbours, so each takes one
    // byte and the file size can be worked out: 128 + 2 * 4 + 769 = 905.
    fmt1::FillIndexed(img, 3, 2, 8, [](long x, long y) { return BYTE(0x40 + x); }, 8);
    img.SetXDPI(300);
    const Bytes file = fmt1::EncodeToBytes(img);
    ASSERT_EQ(file.size(), 128u + 2 * 4 + 769);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[8], 2);   // xmax = width - 1
    EXPECT_EQ(file[10], 1);  // ymax = height - 1
    EXPECT_EQ(file[12] | (file[13] << 8), 300);
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(file[66], 4);  // 3 bytes per line rounded up to even
    EXPECT_EQ(file[68], 0);
    const Bytes line = {0x40, 0x41, 0x42, 0x00};
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 132), line);
    EXPECT_EQ(file[136], 12);
}

TEST(PcxCodec, RefusesToWriteSizesItsHeaderCannotHold)
{
    // 65535 pixels of 8 bits make 65536 bytes per line once rounded up to even.
    for (DWORD w : {65535u, 65536u}) {
        CpImagePCX img;
        img.Create(w, 1, 8, 8);
        bool ok = true;
        const Bytes file = fmt1::CollectBytes([&](CpFile* f) { return img.Encode(f); }, &ok);
        EXPECT_FALSE(ok) << w;
        // The size has to be checked before the first write, or a partial header would be left in
        // the file.
        EXPECT_TRUE(file.empty()) << w;
        EXPECT_STREQ(img.GetLastError(), "cannot write PCX header");
    }
    CpImagePCX widest;
    widest.Create(65534, 1, 8, 8);
    CpImagePCX back;
    ASSERT_TRUE(fmt1::DecodeBytes(back, fmt1::EncodeToBytes(widest))) << back.GetLastError();
    EXPECT_EQ(back.GetWidth(), 65534u);
}

TEST(PcxCodec, RoundTripsEveryWrittenDepth)
{
    CpImagePCX mono, nibble, indexed, rgb, rgba;
    fmt1::FillIndexed(mono, 13, 3, 1, [](long x, long y) { return BYTE((x * y + x) & 1); }, 8);
    mono.SetGrayPalette(); // a 1-bit file carries black and white only
    fmt1::FillIndexed(nibble, 11, 4, 4, [](long x, long y) { return BYTE((x + 3 * y) & 15); }, 8);
    // 66 equal pixels are more than one count byte can hold, so this row needs a split run.
    fmt1::FillIndexed(indexed, 70, 3, 8, [](long x, long y) { return BYTE(x < 66 ? 9 : x + y); }, 8);
    fmt1::FillRgb(rgb, 9, 5, 1, 8);
    fmt1::FillRgb(rgba, 6, 4, 2, 8);
    rgba.AlphaCreate();
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 6; ++x)
            rgba.AlphaSet(x, y, BYTE(40 * x + y));
    struct Case {
        CpImagePCX* src;
        WORD bpp;
        uint8_t planes;
    } cases[] = {{&mono, 1, 1}, {&nibble, 4, 4}, {&indexed, 8, 1}, {&rgb, 24, 3}, {&rgba, 24, 4}};
    for (const Case& c : cases) {
        const Bytes file = fmt1::EncodeToBytes(*c.src);
        ASSERT_GT(file.size(), 128u);
        EXPECT_EQ(file[65], c.planes);
        CpImagePCX back;
        ASSERT_TRUE(fmt1::DecodeBytes(back, file)) << back.GetLastError();
        EXPECT_EQ(back.GetBpp(), c.bpp);
        EXPECT_TRUE(fmt1::SamePicture(*c.src, back)) << c.bpp;
        // Four planes alone do not mean alpha: the 4-bit image is also written as four planes, of
        // one bit each.
        EXPECT_EQ(back.AlphaIsValid(), c.planes == 4 && c.bpp == 24);
    }
}

TEST(PcxCodec, InvertsAOneBitImageWhosePaletteIsWhiteThenBlack)
{
    CpImagePCX img;
    img.Create(8, 1, 1, 8);
    img.SetPaletteColor(0, 255, 255, 255);
    img.SetPaletteColor(1, 0, 0, 0);
    img.SetPixelIndex(0, 0, 1); // black, the rest white
    const Bytes file = fmt1::EncodeToBytes(img);
    CpImagePCX back;
    ASSERT_TRUE(fmt1::DecodeBytes(back, file));
    EXPECT_EQ(back.GetPixelColor(0, 0).rgbRed, 0);
    for (long x = 1; x < 8; ++x)
        EXPECT_EQ(back.GetPixelColor(x, 0).rgbRed, 255);
}

TEST(PcxCodec, ReadsTwoPlanesOfOneBitAsFourColours)
{
    // Plane 0 = 1010..., plane 1 = 1100...: indices 3, 2, 1, 0.
    Bytes hdr = Header(1, 4, 1, 2, 2);
    // The header palette starts at byte 16 with three bytes per entry, so entry 3 gets the red
    // value 40.
    for (int i = 0; i < 4; ++i)
        hdr[16 + 3 * i] = uint8_t(10 * (i + 1));
    CpImagePCX img;
    // Each plane line takes two bytes, and the 0xC0 of plane 1 has to be written as C1 C0. Plane 1
    // counts double: pixel 0 has both bits set and gives 1 + 2 = 3, pixel 1 has only the second
    // and gives 2.
    ASSERT_TRUE(fmt1::DecodeBytes(img, Cat(hdr, {0xA0, 0x00, 0xC1, 0xC0, 0x00})));
    EXPECT_EQ(img.GetPixelIndex(0, 0), 3);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 2);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 1);
    EXPECT_EQ(img.GetPixelIndex(3, 0), 0);
    EXPECT_EQ(img.GetPaletteColor(3).rgbRed, 40);
}

TEST(PcxCodec, SurvivesMutatedFiles)
{
    CpImagePCX nibble, indexed, rgba;
    // The odd widths bring line padding into the seeds: 17 pixels need 3 bytes per plane and are
    // stored in 4.
    fmt1::FillIndexed(nibble, 17, 5, 4, [](long x, long y) { return BYTE((x / 2 + y) & 15); }, 8);
    fmt1::FillIndexed(indexed, 23, 4, 8, [](long x, long y) { return BYTE(x / 4 * 50 + y); }, 8);
    fmt1::FillRgb(rgba, 9, 4, 5, 8);
    rgba.AlphaCreate();
    rgba.AlphaSet(7);
    fmt1::MutationLoop({fmt1::EncodeToBytes(nibble), fmt1::EncodeToBytes(indexed),
                        fmt1::EncodeToBytes(rgba)},
                       3000, 8, [](Bytes& data) {
                           CpImagePCX img;
                           fmt1::DecodeBytes(img, data);
                       });
}
