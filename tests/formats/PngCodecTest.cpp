// The PNG codec: round trips (grey, RGB, alpha, palette with transparency), the depth,
// palette, transparency, resolution and interlace rules of decoding, and its failures.
#include "imagelib/formats/CpImagePNG.h"

#include "tests/formats/Fmt2Support.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

using namespace fmt2;

namespace {

// A PNG written directly with libpng, for the layouts the codec's encoder never writes.
struct PngSpec {
    uint32_t width = 4, height = 4;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    std::vector<png_color> palette;
    // One alpha byte per palette entry, counted from entry 0. The list may be shorter than the
    // palette, and the entries after its end are opaque.
    std::vector<png_byte> trans;
    // A flag of its own is needed because an all-zero bkgd is a valid colour, black, and cannot
    // stand for "no background".
    bool background = false;
    png_color_16 bkgd{};
    bool phys = false;
    uint32_t ppm = 0;
    // Bytes of row y, as libpng expects them for the depth and type.
    std::function<Bytes(uint32_t y)> row;
};

// The io pointer is the address of the output vector that LibraryPng hands to png_set_write_fn, so
// each block libpng produces is appended there. C linkage matches the callback type libpng
// declares.
extern "C" void WriteToVector(png_structp png, png_bytep data, png_size_t n)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// The vector has nothing to flush, but the function must still be passed: for a null pointer
// libpng takes its own stdio flush, which would treat the vector as a FILE.
extern "C" void FlushNothing(png_structp) {}

Bytes LibraryPng(const PngSpec& spec)
{
    Bytes out;
    // With null error handlers libpng uses its default one, which jumps to the buffer set below
    // instead of returning an error code.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // This has to stand before the first call that can fail, because a libpng error comes back
    // here with a non-zero value. The empty result then makes the decode in the calling test fail
    // as well, next to the failure recorded here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng refused the fixture";
        return Bytes{};
    }
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    // The last argument would be the single transparent colour of a grey or RGB file. The specs
    // here only use the per-entry alpha of palette files, so it stays null.
    if (!spec.trans.empty())
        png_set_tRNS(png, info, spec.trans.data(), int(spec.trans.size()), nullptr);
    if (spec.background) {
        png_color_16 b = spec.bkgd;
        png_set_bKGD(png, info, &b);
    }
    if (spec.phys)
        png_set_pHYs(png, info, spec.ppm, spec.ppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Adam7 has seven passes. libpng wants the full set of rows in each of them and picks out the
    // pixels that belong to the pass, so the row loop below runs seven times for an interlaced
    // file.
    const int passes = spec.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < spec.height; ++y) {
            // The callback is asked again for the same y in every pass, so it must give the same
            // bytes each time. libpng gets no length and reads as many bytes as width, depth and
            // colour type require: 9 RGBA pixels at 8 bits need 36, and a shorter row would be
            // read past its end.
            Bytes r = spec.row(y);
            png_write_row(png, r.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool DecodePng(CpImagePNG& codec, const Bytes& bytes)
{
    ByteStream s(bytes);
    return codec.Decode(s.get());
}

Bytes EncodePng(CpImagePNG& codec, bool* ok = nullptr)
{
    return EncodeWith([&](CpFile* f) { return codec.Encode(f); }, ok);
}

// Top image row first: the colour (r, g, b, a) of pixel (x, y) of an RGBA fixture.
Bytes RgbaRow(uint32_t width, uint32_t y)
{
    // The factors keep all values within a byte for the sizes used. In the widest fixture, 11 x 9,
    // the red reaches 200 and the alpha goes down to 255 - 100 - 8 = 147, so nothing wraps and
    // neighbouring pixels differ.
    Bytes r;
    for (uint32_t x = 0; x < width; ++x) {
        r.push_back(uint8_t(x * 20));
        r.push_back(uint8_t(y * 20));
        r.push_back(uint8_t(x + y));
        r.push_back(uint8_t(255 - x * 10 - y));
    }
    return r;
}

}  // namespace

TEST(PngCodec, RoundTripsKeepPixelsPaletteAndAlpha)
{
    struct Case {
        const char* what;
        // Fills the codec object itself, which is also the image, so no copy stands between the
        // fixture and Encode.
        std::function<void(CpImage&)> make;
    };
    const std::vector<Case> cases = {
        {"8-bit grey", [](CpImage& img) {
             img.Create(9, 5, 8);
             img.SetGrayPalette();
             for (long y = 0; y < 5; ++y)
                 for (long x = 0; x < 9; ++x)
                     img.SetPixelIndex(x, y, BYTE(x * 25 + y));
         }},
        {"24-bit colour", [](CpImage& img) {
             img.Create(7, 6, 24);
             for (long y = 0; y < 6; ++y)
                 for (long x = 0; x < 7; ++x)
                     img.SetPixelColor(x, y, RGBQUAD{BYTE(x * 30), BYTE(y * 40), BYTE(x ^ y), 0});
         }},
        {"24-bit with alpha plane", [](CpImage& img) {
             img.Create(5, 4, 24);
             img.AlphaCreate();
             for (long y = 0; y < 4; ++y)
                 for (long x = 0; x < 5; ++x) {
                     img.SetPixelColor(x, y, RGBQUAD{BYTE(x * 50), BYTE(y * 60), 7, 0});
                     img.AlphaSet(x, y, BYTE(x * 60 + y));
                 }
         }},
        {"4-bit palette", [](CpImage& img) {
             img.Create(6, 3, 4);
             for (BYTE i = 0; i < 16; ++i)
                 img.SetPaletteColor(i, BYTE(i * 16), BYTE(255 - i * 16), BYTE(i * 3));
             for (long y = 0; y < 3; ++y)
                 for (long x = 0; x < 6; ++x)
                     img.SetPixelIndex(x, y, BYTE((x + 5 * y) & 15));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImagePNG codec;
        c.make(codec);
        codec.SetXDPI(300);
        codec.SetYDPI(300);
        bool ok = false;
        const Bytes file = EncodePng(codec, &ok);
        ASSERT_TRUE(ok) << codec.GetLastError();
        CpImagePNG back;
        ASSERT_TRUE(DecodePng(back, file)) << back.GetLastError();
        ASSERT_EQ(back.GetWidth(), codec.GetWidth());
        ASSERT_EQ(back.GetHeight(), codec.GetHeight());
        EXPECT_EQ(back.GetBpp(), codec.GetBpp());
        EXPECT_EQ(back.AlphaIsValid(), codec.AlphaIsValid());
        // PNG stores whole pixels per metre. 300 dots per inch is about 11811.02 per metre, stored
        // as 11811, which converts back to 299.9994; the reader has to round, since cutting off
        // the fraction would give 299.
        EXPECT_EQ(back.GetXDPI(), 300);
        EXPECT_EQ(back.GetType(), DWORD(CPIMAGE_FORMAT_PNG));
        for (long y = 0; y < long(codec.GetHeight()); ++y)
            for (long x = 0; x < long(codec.GetWidth()); ++x) {
                const RGBQUAD a = codec.GetPixelColor(x, y), b = back.GetPixelColor(x, y);
                ASSERT_EQ(a.rgbRed, b.rgbRed) << x << "," << y;
                ASSERT_EQ(a.rgbGreen, b.rgbGreen);
                ASSERT_EQ(a.rgbBlue, b.rgbBlue);
                if (codec.AlphaIsValid()) {
                    ASSERT_EQ(codec.AlphaGet(x, y), back.AlphaGet(x, y));
                }
                // Equal colours would not reveal a palette that was reordered together with its
                // pixels, so the indices are compared too.
                if (codec.GetPalette()) {
                    ASSERT_EQ(codec.GetPixelIndex(x, y), back.GetPixelIndex(x, y));
                }
            }
    }
}

TEST(PngCodec, SavingATransparentIndexSwapsItToEntryZero)
{
    // A PNG lists palette alpha from entry 0 on, so a transparent entry 5 would need six values,
    // while a transparent entry 0 needs one. The encoder therefore exchanges the two entries and
    // has to renumber the pixels to match: 5 becomes 0, 0 becomes 5, and 7 stays.
    CpImage image(4, 2, 8);
    for (int i = 0; i < 256; ++i)
        image.SetPaletteColor(BYTE(i), BYTE(i), BYTE(i / 2), 9);
    image.SetPixelIndex(0, 0, 5);
    image.SetPixelIndex(1, 0, 0);
    image.SetPixelIndex(2, 0, 7);
    image.SetTransIndex(5);
    const RGBQUAD entry5 = image.GetPaletteColor(5);

    // Through a ghost, as the dispatch encodes.
    struct GhostPng : CpImagePNG {
        using CpImage::Ghost;
    } codec;
    codec.Ghost(&image);
    bool ok = false;
    const Bytes file = EncodePng(codec, &ok);
    ASSERT_TRUE(ok);
    // The ghost works on the pixels and palette of image, so the exchange made for the save
    // remains visible in the caller's picture afterwards. Its colours look the same, but indices
    // noted before the save may no longer fit.
    EXPECT_EQ(image.GetTransIndex(), 0);
    EXPECT_EQ(image.GetPaletteColor(0), entry5);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(image.GetPixelIndex(1, 0), 5);
    EXPECT_EQ(image.GetPixelIndex(2, 0), 7);

    CpImagePNG back;
    ASSERT_TRUE(DecodePng(back, file));
    EXPECT_EQ(back.GetTransIndex(), 0);
    EXPECT_FALSE(back.AlphaPaletteIsEnabled());
    EXPECT_EQ(back.GetPaletteColor(0).rgbRed, entry5.rgbRed);
}

TEST(PngCodec, TransparentColourBecomesAlphaZeroOnlyWhereAllFourBytesMatch)
{
    CpImage image(3, 1, 24);
    image.SetPixelColor(0, 0, RGBQUAD{10, 20, 30, 0});
    image.SetPixelColor(1, 0, RGBQUAD{1, 2, 3, 0});
    image.SetPixelColor(2, 0, RGBQUAD{10, 20, 30, 0});
    // A 24-bit image has no palette for index 0 to point into; the pixels are matched against the
    // colour that the loop below sets.
    image.SetTransIndex(0);

    struct Case {
        BYTE fourth;
        int alpha0;
    };
    // The temporary alpha plane reports 255, so only a transparent colour whose fourth
    // byte is 255 matches.
    for (const Case& c : {Case{255, 0}, Case{0, 255}}) {
        image.SetTransColor(RGBQUAD{10, 20, 30, c.fourth});
        CpImagePNG codec;
        // Encoding works on a copy for each case, so one save cannot influence the next.
        codec.Copy(image);
        bool ok = false;
        const Bytes file = EncodePng(codec, &ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(codec.AlphaIsValid());  // the plane made for the save is gone
        CpImagePNG back;
        ASSERT_TRUE(DecodePng(back, file));
        // Holds for both cases. When the fourth byte is 0 no pixel matches, yet the file still
        // carries an alpha channel, with 255 everywhere.
        ASSERT_TRUE(back.AlphaIsValid());
        EXPECT_EQ(back.AlphaGet(0, 0), c.alpha0);
        EXPECT_EQ(back.AlphaGet(1, 0), 255);
        EXPECT_EQ(back.AlphaGet(2, 0), c.alpha0);
    }
}

TEST(PngCodec, DecodingRules)
{
    struct Case {
        const char* what;
        PngSpec spec;
        std::function<void(const CpImagePNG&)> check;
    };
    // Each case takes its own copy of the spec. A block can therefore push s, change one field and
    // push it again, and the earlier case keeps its old values.
    std::vector<Case> cases;
    {
        PngSpec s;  // 2-bit grey: pixel x = x mod 4
        s.width = 6;
        s.height = 2;
        s.bitDepth = 2;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        // 0x1B is 00 01 10 11 in binary, the pixels 0 to 3. Of 0x10 only the first two pairs, 00
        // 01, are used; six pixels fill 12 bits and the last four are padding.
        s.row = [](uint32_t) { return Bytes{0x1B, 0x10}; };  // 0 1 2 3 | 0 1
        cases.push_back({"2-bit grey widens to 4 bits", s, [](const CpImagePNG& img) {
                             EXPECT_EQ(img.GetBpp(), 4);
                             // Two bits give four levels, spaced 255 / 3 = 85 apart. The pixels
                             // keep their values 0 to 3 and the palette supplies the greys.
                             const BYTE greys[4] = {0, 85, 170, 255};
                             for (BYTE i = 0; i < 4; ++i)
                                 EXPECT_EQ(img.GetPaletteColor(i).rgbRed, greys[i]);
                             for (long x = 0; x < 6; ++x)
                                 EXPECT_EQ(img.GetPixelIndex(x, 1), x % 4) << x;
                         }});
    }
    {
        PngSpec s;
        s.colorType = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        s.trans = {0, 128};
        s.row = [](uint32_t) { return Bytes{0, 1, 2, 1}; };
        cases.push_back({"palette alpha from tRNS", s, [](const CpImagePNG& img) {
                             EXPECT_EQ(img.GetBpp(), 8);
                             EXPECT_TRUE(img.AlphaPaletteIsEnabled());
                             // Two alpha values, one of them partial, cannot be expressed as a
                             // single transparent index, so that index stays unset and the
                             // palette's fourth bytes carry the alpha. Entry 2 has no value in the
                             // file and entry 200 lies beyond the file's palette; both count as
                             // opaque.
                             EXPECT_EQ(img.GetTransIndex(), -1);
                             EXPECT_EQ(img.GetPaletteColor(0).rgbReserved, 0);
                             EXPECT_EQ(img.GetPaletteColor(1).rgbReserved, 128);
                             EXPECT_EQ(img.GetPaletteColor(2).rgbReserved, 255);
                             EXPECT_EQ(img.GetPaletteColor(200).rgbReserved, 255);
                             EXPECT_EQ(img.GetPixelIndex(2, 3), 2);
                         }});
        // A single value of 0 says no more than "entry 0 is transparent", which the index can
        // hold, so the palette alpha stays off.
        s.trans = {0};
        cases.push_back({"one tRNS entry of 0 is a transparent index", s,
                         [](const CpImagePNG& img) {
                             EXPECT_EQ(img.GetTransIndex(), 0);
                             EXPECT_FALSE(img.AlphaPaletteIsEnabled());
                         }});
    }
    {
        PngSpec s;
        s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        s.row = [](uint32_t y) { return RgbaRow(4, y); };
        s.phys = true;
        s.ppm = 11811;  // 300 dots per inch
        cases.push_back({"8-bit RGBA keeps its alpha", s, [](const CpImagePNG& img) {
                             EXPECT_EQ(img.GetBpp(), 24);
                             ASSERT_TRUE(img.AlphaIsValid());
                             EXPECT_EQ(img.GetXDPI(), 300);
                             // image row 1 from the top is DIB row 2
                             EXPECT_EQ(img.AlphaGet(3, 2), 255 - 30 - 1);
                             // Red is 3 * 20 = 60, green 1 * 20 = 20 and blue 3 + 1 = 4, the
                             // values RgbaRow gives for x = 3, y = 1 from the top.
                             const Rgb3 c = ColourAt(img, 3, 2);
                             EXPECT_EQ(c.r, 60);
                             EXPECT_EQ(c.g, 20);
                             EXPECT_EQ(c.b, 4);
                         }});
    }
    {
        PngSpec s;
        // Samples take two bytes each, high byte first, so a pixel is eight bytes: red FF FF, then
        // zeros for green, blue and alpha.
        s.bitDepth = 16;
        s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Red at alpha 0 everywhere: the picture is the background.
        s.row = [](uint32_t) {
            Bytes r;
            for (int x = 0; x < 4; ++x)
                for (uint8_t v : {0xFF, 0xFF, 0, 0, 0, 0, 0, 0})
                    r.push_back(v);
            return r;
        };
        cases.push_back({"16-bit RGBA composited against grey 192", s,
                         [](const CpImagePNG& img) {
                             EXPECT_EQ(img.GetBpp(), 24);
                             EXPECT_TRUE(img.AlphaIsValid());
                             EXPECT_EQ(img.GetXDPI(), 0);  // no pHYs
                             const Rgb3 c = ColourAt(img, 1, 1);
                             EXPECT_EQ(c.r, 192);
                             EXPECT_EQ(c.g, 192);
                             EXPECT_EQ(c.b, 192);
                             // The alpha has already been used up in mixing with the background,
                             // so the plane exists but reads as opaque; keeping the 0 would apply
                             // the transparency twice.
                             EXPECT_EQ(img.AlphaGet(1, 1), 255);
                         }});
        s.background = true;
        s.bkgd.red = 0;
        // The background colour is given at the depth of the file, 16 bits here, so full green is
        // 0xFFFF and comes out as 255.
        s.bkgd.green = 0xFFFF;
        s.bkgd.blue = 0;
        cases.push_back({"16-bit RGBA composited against its bKGD", s,
                         [](const CpImagePNG& img) {
                             const Rgb3 c = ColourAt(img, 1, 1);
                             EXPECT_EQ(c.r, 0);
                             EXPECT_EQ(c.g, 255);
                             EXPECT_EQ(c.b, 0);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImagePNG img;
        ASSERT_TRUE(DecodePng(img, LibraryPng(c.spec))) << img.GetLastError();
        c.check(img);
    }
}

TEST(PngCodec, InterlacedFilesDecodeLikePlainOnes)
{
    struct Case {
        const char* what;
        int colorType;
        uint32_t width, height;
        // The lambdas repeat the width as a number, so a change of the width field must be made in
        // both places or the rows no longer have the length libpng reads. None of the sizes is a
        // multiple of 8, which leaves incomplete Adam7 blocks at the right and bottom edges.
        std::function<Bytes(uint32_t)> row;
    };
    const std::vector<Case> cases = {
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 11, 9, [](uint32_t y) { return RgbaRow(11, y); }},
        {"RGB", PNG_COLOR_TYPE_RGB, 10, 7,
         [](uint32_t y) {
             Bytes r;
             for (uint32_t x = 0; x < 10; ++x)
                 for (uint8_t v : {uint8_t(x * 25), uint8_t(y * 30), uint8_t(x * y)})
                     r.push_back(v);
             return r;
         }},
        {"grey", PNG_COLOR_TYPE_GRAY, 13, 5,
         [](uint32_t y) {
             Bytes r;
             for (uint32_t x = 0; x < 13; ++x)
                 r.push_back(uint8_t(x * 19 + y));
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PngSpec s;
        s.width = c.width;
        s.height = c.height;
        s.colorType = c.colorType;
        s.row = c.row;
        CpImagePNG plain, interlaced;
        ASSERT_TRUE(DecodePng(plain, LibraryPng(s)));
        // Only this flag changes between the two files, so a difference in the pixels can only
        // come from the interlacing.
        s.interlaced = true;
        ASSERT_TRUE(DecodePng(interlaced, LibraryPng(s))) << interlaced.GetLastError();
        for (long y = 0; y < long(c.height); ++y)
            for (long x = 0; x < long(c.width); ++x) {
                ASSERT_EQ(plain.GetPixelColor(x, y), interlaced.GetPixelColor(x, y))
                    << x << "," << y;
                ASSERT_EQ(plain.AlphaGet(x, y), interlaced.AlphaGet(x, y));
            }
    }
}

TEST(PngCodec, Failures)
{
    CpImagePNG empty;
    EXPECT_FALSE(DecodePng(empty, Bytes{}));
    EXPECT_STREQ(empty.GetLastError(), "Read Error");

    PngSpec s;
    s.row = [](uint32_t) { return Bytes(12, 7); };
    Bytes cut = LibraryPng(s);
    // The last 20 bytes are the 12-byte IEND chunk, the 4-byte CRC of the image data and the final
    // 4 bytes of that data, so the file breaks off inside its picture.
    cut.resize(cut.size() - 20);
    CpImagePNG truncated;
    EXPECT_FALSE(DecodePng(truncated, cut));
    EXPECT_STRNE(truncated.GetLastError(), "");

    CpImagePNG cancelled;
    // The error buffer can be written to from outside. The marker shows that a cancelled decode
    // returns false and leaves the text alone, where an empty buffer could not tell "untouched"
    // from "cleared".
    std::strcpy(cancelled.GetLastError(), "before");
    cancelled.SetEscape(1);
    EXPECT_FALSE(DecodePng(cancelled, LibraryPng(s)));
    EXPECT_STREQ(cancelled.GetLastError(), "before");

    CpImagePNG codec;
    codec.Create(64, 64, 24);
    FailingWriteFile full(60);
    EXPECT_FALSE(codec.Encode(&full));
    EXPECT_STREQ(codec.GetLastError(), "Error saving PNG file");
    EXPECT_FALSE(codec.Encode(nullptr));
}

TEST(PngCodec, HostileInputEndsCleanly)
{
    PngSpec rgba;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.width = 9;
    rgba.height = 6;
    rgba.interlaced = true;
    rgba.row = [](uint32_t y) { return RgbaRow(9, y); };
    PngSpec pal;
    pal.colorType = PNG_COLOR_TYPE_PALETTE;
    pal.bitDepth = 4;
    pal.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    pal.trans = {0, 9};
    // Four pixels of 4 bits are the indices 0, 1, 2, 0, all within the three palette entries, so
    // the seed itself is a valid file.
    pal.row = [](uint32_t) { return Bytes{0x01, 0x20}; };
    PngSpec grey2;
    grey2.colorType = PNG_COLOR_TYPE_GRAY;
    grey2.bitDepth = 2;
    grey2.width = 7;
    grey2.row = [](uint32_t) { return Bytes{0x1B, 0xE4}; };
    const std::vector<Bytes> seeds = {LibraryPng(rgba), LibraryPng(pal), LibraryPng(grey2)};
    DispatchMutationLoop(seeds, 250, 1105, CPIMAGE_FORMAT_PNG);
    // A changed byte in a critical chunk normally fails that chunk's CRC check and ends the decode
    // early. This second run passes RepairPngCrcs so that changed contents can get further than
    // that check.
    DispatchMutationLoop(seeds, 500, 1205, CPIMAGE_FORMAT_PNG, RepairPngCrcs);
}
