// PGX, PNM and Sun raster through the JPEG-2000 family codec: golden bytes of the
// writers, round trips, the readers' variants, and hostile input.
#include "imagelib/formats/CpImageJAS.h"

#include "tests/support/DataFiles.h"
#include "tests/formats/Fmt2Support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

using namespace fmt2;

namespace {

// A 3 x 2 grey picture: top row 10 20 30, bottom row 40 50 60.
void GreyFixture(CpImage& img)
{
    img.Create(3, 2, 8);
    img.SetGrayPalette();
    // Row y = 1 is the top one, because y counts from the bottom. Three pixels make an odd row of
    // 3 bytes, which shows the padding in the Sun raster file and its absence in PNM and PGX.
    const BYTE top[3] = {10, 20, 30}, bottom[3] = {40, 50, 60};
    for (long x = 0; x < 3; ++x) {
        img.SetPixelIndex(x, 1, top[x]);
        img.SetPixelIndex(x, 0, bottom[x]);
    }
}

// A 2 x 2 colour picture: top row red, green; bottom row blue, (1, 2, 3).
void ColourFixture(CpImage& img)
{
    img.Create(2, 2, 24);
    // RGBQUAD starts with blue, then green and red, so {0, 0, 255, 0} is red.
    img.SetPixelColor(0, 1, RGBQUAD{0, 0, 255, 0});
    img.SetPixelColor(1, 1, RGBQUAD{0, 255, 0, 0});
    img.SetPixelColor(0, 0, RGBQUAD{255, 0, 0, 0});
    img.SetPixelColor(1, 0, RGBQUAD{3, 2, 1, 0});
}

Bytes EncodeAs(void (*fixture)(CpImage&), DWORD id, bool* ok = nullptr, std::string* error = nullptr)
{
    CpImageJAS codec;
    fixture(codec);
    Bytes out = EncodeWith([&](CpFile* f) { return codec.Encode(f, id); }, ok);
    // The text is copied into the caller's string because the codec that holds it is destroyed on
    // return.
    if (error)
        *error = codec.GetLastError();
    return out;
}

Bytes Header(const std::string& text, const Bytes& data)
{
    Bytes b(text.begin(), text.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The id is the type the image reports afterwards, as the golden-byte test checks. With the
// default of 0 the reader still has to tell the formats apart by their first bytes.
bool DecodeJas(CpImageJAS& codec, const Bytes& bytes, DWORD id = 0)
{
    ByteStream s(bytes);
    return codec.Decode(s.get(), id);
}

Bytes RasHeader(uint32_t w, uint32_t h, uint32_t depth, uint32_t type, uint32_t mapType,
                uint32_t mapLength, uint32_t length)
{
    // The order in the file differs from the order of the parameters: the data length comes right
    // after the depth, before type and map fields. All eight words are 32 bits.
    Bytes b;
    for (uint32_t v : {0x59A66A95u, w, h, depth, length, type, mapType, mapLength})
        Put32(b, v, true);
    return b;
}

}  // namespace

TEST(PnmCodec, WritersGoldenBytes)
{
    struct Case {
        const char* what;
        void (*fixture)(CpImage&);
        DWORD id;
        Bytes expected;
    };
    // Rows are padded to an even number of bytes, so 3 grey pixels take 4 and the data length is 2
    // * 4 = 8. The colour file below has rows of 6 bytes, needs no pad and has 12.
    Bytes rasGrey = RasHeader(3, 2, 8, 1, 0, 0, 8);
    for (uint8_t v : {10, 20, 30, 0, 40, 50, 60, 0})
        rasGrey.push_back(v);
    Bytes rasColour = RasHeader(2, 2, 24, 1, 0, 0, 12);
    // blue, green, red per pixel; rows padded to 16 bits
    for (uint8_t v : {0, 0, 255, 0, 255, 0, 255, 0, 0, 3, 2, 1})
        rasColour.push_back(v);
    const std::vector<Case> cases = {
        {"PNM grey", GreyFixture, CPIMAGE_FORMAT_PNM, Header("P5\n3 2\n255\n", {10, 20, 30, 40, 50, 60})},
        {"PNM colour", ColourFixture, CPIMAGE_FORMAT_PNM,
         Header("P6\n2 2\n255\n", {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3})},
        {"PGX grey", GreyFixture, CPIMAGE_FORMAT_PGX, Header("PG ML + 8 3 2\n", {10, 20, 30, 40, 50, 60})},
        {"RAS grey", GreyFixture, CPIMAGE_FORMAT_RAS, rasGrey},
        {"RAS colour", ColourFixture, CPIMAGE_FORMAT_RAS, rasColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        EXPECT_EQ(EncodeAs(c.fixture, c.id, &ok), c.expected);
        EXPECT_TRUE(ok);
        // and back, carrying the id passed
        CpImageJAS back;
        // Decodes the expected bytes rather than the encoder's output, so the reader is tested on
        // its own even when the writer goes wrong.
        ASSERT_TRUE(DecodeJas(back, c.expected, c.id)) << back.GetLastError();
        CpImage original;
        c.fixture(original);
        EXPECT_EQ(back.GetType(), c.id);
        EXPECT_EQ(back.GetBpp(), original.GetBpp());
        for (long y = 0; y < long(original.GetHeight()); ++y)
            for (long x = 0; x < long(original.GetWidth()); ++x)
                EXPECT_EQ(back.GetPixelColor(x, y), original.GetPixelColor(x, y)) << x << "," << y;
    }
}

TEST(PnmCodec, EncoderRefusals)
{
    struct Case {
        const char* what;
        void (*fixture)(CpImage&);
        DWORD id;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"PGX of a colour image", ColourFixture, CPIMAGE_FORMAT_PGX, "PGX can save only GrayScale images"},
        {"id outside the family", GreyFixture, 16, "error: cannot encode image\n"},
        {"id of another format", GreyFixture, CPIMAGE_FORMAT_PNG, "error: cannot encode image\n"},
        {"colour palette", [](CpImage& img) {
             GreyFixture(img);
             // No pixel uses entry 1, as the fixture's values run from 10 to 60. The image is
             // refused all the same, so the palette decides and not the colours that are visible.
             img.SetPaletteColor(1, 200, 0, 0);
         }, CPIMAGE_FORMAT_PNM, "JasPer can save only RGB or GrayScale images"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = true;
        std::string error;
        EncodeAs(c.fixture, c.id, &ok, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
    }
    CpImageJAS codec;
    EXPECT_FALSE(codec.Encode(nullptr, CPIMAGE_FORMAT_PNM));
    EXPECT_FALSE(codec.Decode(nullptr, 0));
    // A null file gives false without a message, unlike the other refusals in this test.
    EXPECT_STREQ(codec.GetLastError(), "");
}

TEST(PnmCodec, ReaderVariants)
{
    struct Case {
        const char* what;
        Bytes file;
        WORD bpp;
        // expected colours of the top row, left to right, as r, g, b
        std::vector<Rgb3> top;
    };
    // Type 2 is run-length coded. 80 03 11 stands for 3 + 1 = 4 bytes of 0x11, and 80 00 is the
    // escape for a single 0x80. The row of 5 is odd, so one pad byte follows. The header gives the
    // length as 0, which the reader must accept.
    Bytes rle = RasHeader(5, 1, 8, 2, 0, 0, 0);
    for (uint8_t v : {0x80, 0x03, 0x11, 0x80, 0x00, 0x00})  // 4 x 0x11, one 0x80, row pad
        rle.push_back(v);
    // The map holds all reds, then all greens, then all blues, not triples. Pixel 1 is therefore
    // (20, 40, 60) and pixel 0 is (10, 30, 50).
    Bytes mapped = RasHeader(2, 1, 8, 1, 1, 6, 2);
    for (uint8_t v : {10, 20, 30, 40, 50, 60, 1, 0})  // map r0 r1 g0 g1 b0 b1, pixels 1 0
        mapped.push_back(v);
    // Type 3 stores red first where type 1 stores blue first, and at 32 bits the unused byte comes
    // before the colour.
    Bytes rgbType = RasHeader(1, 1, 32, 3, 0, 0, 4);
    for (uint8_t v : {0, 7, 8, 9})  // pad, red, green, blue
        rgbType.push_back(v);
    // The top three bits of 0xA0 are 1 0 1. One row of 3 bits is padded to 16 bits, hence the
    // second byte and the length 2.
    Bytes mono = RasHeader(3, 1, 1, 1, 0, 0, 2);
    for (uint8_t v : {0xA0, 0})  // 1 0 1: a set bit is black
        mono.push_back(v);
    // Samples are scaled so that maxval becomes 255, with rounding: 50 of 100 is 127.5 and gives
    // 128, and 7 of 15 gives 7 * 17 = 119. For 16 bits, 0x00FF gives 1, where taking the high byte
    // alone would give 0. Signed PGX samples are shifted first, so -32768 is black. In P1 and P4 a
    // 1 is black, but in P2 with maxval 1 it is white. Grey of 2 bits or of more than 8 comes back
    // as 24-bit colour.
    const std::vector<Case> cases = {
        {"P2 with maxval 15 keeps 4-bit values", Header("P2\n# comment\n3 1\n15\n0 7 15\n", {}), 4,
         {{0, 0, 0}, {7 * 17, 7 * 17, 7 * 17}, {255, 255, 255}}},
        // A maxval that is not all ones in binary is white, whatever its bit count.
        {"P5 with maxval 100", Header("P5\n3 1\n100\n", {0, 50, 100}), 8,
         {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}},
        {"P2 with maxval 10", Header("P2\n3 1\n10\n0 5 10\n", {}), 8,
         {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}},
        {"P6 with maxval 200", Header("P6\n1 1\n200\n", {200, 100, 0}), 24, {{255, 128, 0}}},
        {"P5 16-bit with maxval 1000", Header("P5\n2 1\n1000\n", {0x03, 0xE8, 0x01, 0xF4}), 24,
         {{255, 255, 255}, {128, 128, 128}}},
        {"P5 with maxval 3 keeps 2-bit values", Header("P5\n2 1\n3\n", {3, 1}), 24,
         {{255, 255, 255}, {85, 85, 85}}},
        {"P1 text bitmap", Header("P1\n3 1\n1 0 1\n", {}), 1,
         {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
        {"P4 binary bitmap", Header("P4\n3 1\n", {0x40}), 1,
         {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}}},
        {"P3 text colour", Header("P3 2 1 255 1 2 3 4 5 6\n", {}), 24, {{1, 2, 3}, {4, 5, 6}}},
        // Colour of fewer bits is scaled as grey is: maxval is white.
        {"P6 with maxval 15", Header("P6\n2 1\n15\n", {15, 7, 0, 1, 14, 15}), 24, {{255, 119, 0}, {17, 238, 255}}},
        {"P3 with maxval 1", Header("P3 2 1 1 1 0 1 0 1 0\n", {}), 24, {{255, 0, 255}, {0, 255, 0}}},
        {"P2 with maxval 1", Header("P2 2 1 1 1 0\n", {}), 1, {{255, 255, 255}, {0, 0, 0}}},
        {"P5 16-bit samples are scaled, not cut", Header("P5\n3 1\n65535\n", {0xFF, 0xFF, 0x80, 0x00, 0x00, 0xFF}),
         24, {{255, 255, 255}, {128, 128, 128}, {1, 1, 1}}},
        {"PGX 16-bit signed", Header("PG ML -16 2 1\n", {0x80, 0x00, 0x7F, 0xFF}), 24,
         {{0, 0, 0}, {255, 255, 255}}},
        {"PGX little-endian 12-bit", Header("PG LM + 12 1 1\n", {0xFF, 0x0F}), 24, {{255, 255, 255}}},
        {"PGX unsigned 32-bit keeps its top half", Header("PG ML + 32 2 1\n", {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}),
         24, {{255, 255, 255}, {128, 128, 128}}},
        {"RAS byte-encoded", rle, 8,
         {{0x11, 0x11, 0x11}, {0x11, 0x11, 0x11}, {0x11, 0x11, 0x11}, {0x11, 0x11, 0x11}, {0x80, 0x80, 0x80}}},
        {"RAS colour map", mapped, 24, {{20, 40, 60}, {10, 30, 50}}},
        {"RAS RGB type with pad byte", rgbType, 24, {{7, 8, 9}}},
        {"RAS monochrome", mono, 1, {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImageJAS img;
        ASSERT_TRUE(DecodeJas(img, c.file)) << img.GetLastError();
        EXPECT_EQ(img.GetBpp(), c.bpp);
        ASSERT_EQ(img.GetWidth(), c.top.size());
        // The files start with the top row, which is the highest y in the image.
        const long topRow = long(img.GetHeight()) - 1;
        for (size_t x = 0; x < c.top.size(); ++x) {
            const Rgb3 got = ColourAt(img, long(x), topRow);
            EXPECT_EQ(got.r, c.top[x].r) << x;
            EXPECT_EQ(got.g, c.top[x].g) << x;
            EXPECT_EQ(got.b, c.top[x].b) << x;
        }
    }
}

// A grey map of another program with maxval 100: each sample v becomes 255 v / 100 (its
// brightest, 96, is 245 and not 193).
TEST(PnmCodec, MaxvalOfAnotherProgramIsWhite)
{
    const Bytes file = datafiles::Read("pgm_maxval100.pgm");
    const std::string head = "P5\n37 23\n100\n";
    // The size is checked before the header is compared, since std::equal would read past the end
    // of a shorter file.
    ASSERT_EQ(file.size(), head.size() + 37 * 23);
    ASSERT_TRUE(std::equal(head.begin(), head.end(), file.begin()));
    CpImageJAS img;
    ASSERT_TRUE(DecodeJas(img, file)) << img.GetLastError();
    ASSERT_EQ(img.GetWidth(), 37u);
    ASSERT_EQ(img.GetHeight(), 23u);
    for (long y = 0; y < 23; ++y)
        for (long x = 0; x < 37; ++x) {
            const int v = file[head.size() + size_t(y * 37 + x)];
            const Rgb3 got = ColourAt(img, x, 22 - y);
            // Adding 50, half of maxval, rounds to the nearest value: 96 gives (24480 + 50) / 100
            // = 245. Taking the 7-bit maximum of 127 as white would give 193.
            ASSERT_EQ(int(got.r), (v * 255 + 50) / 100) << x << "," << y;
        }
}

// A colour map of another program with maxval 15: each sample v becomes 17 v, as in a grey
// map of the same maxval.
TEST(PnmCodec, ColourMaxvalOfFifteenIsScaled)
{
    const Bytes file = datafiles::Read("p6_maxval15.ppm");
    const std::string head = "P6\n37 23\n15\n";
    ASSERT_EQ(file.size(), head.size() + 37 * 23 * 3);
    ASSERT_TRUE(std::equal(head.begin(), head.end(), file.begin()));
    CpImageJAS img;
    ASSERT_TRUE(DecodeJas(img, file)) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 24);
    ASSERT_EQ(img.GetWidth(), 37u);
    ASSERT_EQ(img.GetHeight(), 23u);
    // Counts full red samples, so that the test cannot pass on a picture without the value that
    // has to reach 15 * 17 = 255.
    int fifteens = 0;
    for (long y = 0; y < 23; ++y)
        for (long x = 0; x < 37; ++x) {
            // Three bytes per pixel and no padding between rows, so pixel (x, y) starts at 3 * (37
            // y + x) behind the header. The file counts y from the top, and 22 - y turns it into
            // the image's row.
            const uint8_t* v = &file[head.size() + size_t(y * 37 + x) * 3];
            fifteens += v[0] == 15;
            const Rgb3 got = ColourAt(img, x, 22 - y);
            ASSERT_EQ(int(got.r), v[0] * 17) << x << "," << y;
            ASSERT_EQ(int(got.g), v[1] * 17) << x << "," << y;
            ASSERT_EQ(int(got.b), v[2] * 17) << x << "," << y;
        }
    EXPECT_GT(fifteens, 0);
}

// Every refusal says why: the codec's text, and the PNM reader's reason behind it.
TEST(PnmCodec, RefusedData)
{
    const std::string base = "error: cannot load image data";
    // The short P3 file gives 11 of the 12 samples that 2 x 2 colour pixels need. 60000 x 60000
    // pixels would need 10.8 thousand million bytes, more than 32 bits can count, so the size has
    // to be worked out in a wider type before it is held against the 3 bytes present. Refused PGX
    // and Sun raster files get the general text without a reason.
    const std::vector<std::tuple<const char*, Bytes, std::string>> cases = {
        {"not of the family", Header("GIF89a", {0, 0, 0, 0, 0, 0}),
         base + " (not a JPEG-2000, PGX, PNM or Sun raster file)"},
        {"PNM cut short", Header("P5\n4 4\n255\n", {1, 2, 3}), base + " (PNM file shorter than its image)"},
        {"PNM text cut short", Header("P3\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11\n", {}),
         base + " (PNM sample missing or above maxval)"},
        {"PNM sample above maxval", Header("P2\n2 1\n15\n3 16\n", {}), base + " (PNM sample missing or above maxval)"},
        {"PNM larger than its data", Header("P6\n60000 60000\n255\n", {1, 2, 3}),
         base + " (PNM file shorter than its image)"},
        {"PNM maxval 0", Header("P5\n1 1\n0\n", {0}), base + " (PNM maxval not between 1 and 65535)"},
        {"PNM without height", Header("P5\n1 x\n255\n", {0}), base + " (PNM width or height not readable)"},
        {"PNM of width 0", Header("P5\n0 1\n255\n", {0}), base + " (PNM image empty or too large)"},
        {"PGX bad byte order", Header("PG XX + 8 1 1\n", {0}), base},
        {"RAS of depth 7", RasHeader(1, 1, 7, 1, 0, 0, 2), base},
        {"RAS claiming a huge map", RasHeader(1, 1, 8, 1, 1, 0x7FFFFFFF, 2), base},
        {"empty", Bytes{}, base + " (not a JPEG-2000, PGX, PNM or Sun raster file)"},
    };
    for (const auto& [what, file, error] : cases) {
        SCOPED_TRACE(what);
        CpImageJAS img;
        EXPECT_FALSE(DecodeJas(img, file));
        // The expected value is a std::string, so the characters are compared here and not the
        // pointers.
        EXPECT_EQ(img.GetLastError(), error);
    }
}

TEST(PnmCodec, HostileInputEndsCleanly)
{
    // A valid run-length file with a two-colour map: six map bytes, then runs of 6, 1, 1, 1 and 9
    // pixels, which make 18 = 6 x 3. One pixel is 0x80, far beyond the two map entries, so the
    // lookup of an index outside the map is reached even before a byte is changed.
    Bytes rle = RasHeader(6, 3, 8, 2, 1, 6, 0);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 0x80, 0x05, 0x01, 0x80, 0x00, 0, 1, 0x80, 0x08, 0})
        rle.push_back(v);
    const std::vector<Bytes> seeds = {
        EncodeAs(ColourFixture, CPIMAGE_FORMAT_PNM), EncodeAs(GreyFixture, CPIMAGE_FORMAT_PGX),
        EncodeAs(ColourFixture, CPIMAGE_FORMAT_RAS), Header("P2\n3 2\n300\n0 7 15 299 1 2\n", {}),
        Header("PG ML -16 2 2\n", {0x80, 0, 0x7F, 0xFF, 1, 2, 3, 4}), rle};
    // The PNM id goes along with all the seeds, including the PGX and Sun raster ones, so files
    // whose contents do not match the requested id are covered too.
    DispatchMutationLoop(seeds, 600, 1106, CPIMAGE_FORMAT_PNM);
}
