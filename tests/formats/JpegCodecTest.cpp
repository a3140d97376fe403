// The JPEG codec: round trips of grey and colour images, CMYK, resolution from the JFIF
// density and from EXIF, the refused images and streams, cancellation.
#include "imagelib/formats/CpImageJPG.h"

#include "tests/support/DataFiles.h"
#include "tests/formats/ExifFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

using namespace fmt2;

namespace {

// Works on a copy, so the quality is set on the codec and not on the caller's image. The default
// of 100 keeps the loss small enough for tests that compare samples.
Bytes EncodeJpeg(CpImage& source, BYTE quality = 100)
{
    CpImageJPG codec;
    codec.Copy(source);
    codec.SetJpegQuality(quality);
    bool ok = false;
    Bytes out = EncodeWith([&](CpFile* f) { return codec.Encode(f); }, &ok);
    EXPECT_TRUE(ok) << codec.GetLastError();
    return out;
}

// A JPEG written directly with the library: for the CMYK and density cases that the
// codec's own encoder does not produce.
Bytes LibraryJpeg(int width, int height, int components, J_COLOR_SPACE space, int densityUnit,
                  int density, const std::function<void(int x, int y, JSAMPLE* px)>& pixel)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler has to be in place before the compressor is created, since creation
    // already reports its errors through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the memory itself and enlarges it as
    // needed; it belongs to the caller afterwards.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // Reads the input colour space set above to choose that of the file, and resets quality and
    // density. The settings below must therefore come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // The defaults switch this header on for grey and YCbCr but not for CMYK; without it the
    // density would not be written there.
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = UINT8(densityUnit);
    cinfo.X_density = UINT16(density);
    cinfo.Y_density = UINT16(density);
    jpeg_start_compress(&cinfo, TRUE);
    // One line of interleaved samples, reused for each row; with 4 components pixel x starts at x
    // * 4.
    std::vector<JSAMPLE> row(size_t(width * components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixel(x, y, &row[size_t(x * components)]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // The pointer and the size are final only after this call, which writes the last bytes and the
    // end marker.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(mem, mem + size);
    // The library obtained the buffer with malloc, so it is released with free, after the copy was
    // made.
    std::free(mem);
    return out;
}

bool DecodeJpeg(CpImageJPG& codec, const Bytes& bytes)
{
    ByteStream s(bytes);
    return codec.Decode(s.get());
}

}  // namespace

TEST(JpegCodec, GreyImageRoundTrip)
{
    CpImage grey(16, 8, 8);
    grey.SetGrayPalette();
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 16; ++x)
            grey.SetPixelIndex(x, y, BYTE(x * 16));
    const Bytes file = EncodeJpeg(grey);

    CpImageJPG back;
    ASSERT_TRUE(DecodeJpeg(back, file)) << back.GetLastError();
    EXPECT_EQ(back.GetBpp(), 8);
    EXPECT_TRUE(back.IsGrayScale());
    EXPECT_EQ(back.GetType(), DWORD(CPIMAGE_FORMAT_JPG));
    // Levels run from 0 to 240 in steps of 16, so a tolerance of 3 absorbs the coding loss without
    // letting a neighbouring level pass.
    for (long x = 0; x < 16; ++x)
        EXPECT_NEAR(back.GetPixelIndex(x, 3), x * 16, 3) << x;
}

TEST(JpegCodec, ColourImageKeepsBlueFirstAndRowOrder)
{
    // Top half red, bottom half blue (DIB row 0 is the bottom row).
    CpImage rgb(16, 16, 24);
    // RGBQUAD lists blue first, so {255, 0, 0, 0} is blue; it fills rows 0 to 7, the bottom half.
    for (long y = 0; y < 16; ++y)
        for (long x = 0; x < 16; ++x)
            rgb.SetPixelColor(x, y, y < 8 ? RGBQUAD{255, 0, 0, 0} : RGBQUAD{0, 0, 255, 0});
    const Bytes file = EncodeJpeg(rgb);

    CpImageJPG back;
    ASSERT_TRUE(DecodeJpeg(back, file));
    ASSERT_EQ(back.GetBpp(), 24);
    EXPECT_EQ(back.GetPalette(), nullptr);
    // Both points lie well away from the border between the halves, where coding may blend the
    // colours. The wide limits then tell red from blue in spite of the loss.
    const Rgb3 bottom = ColourAt(back, 4, 2), top = ColourAt(back, 4, 13);
    EXPECT_GT(bottom.b, 200);
    EXPECT_LT(bottom.r, 60);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.b, 60);
}

TEST(JpegCodec, CmykSamplesAreMultipliedByK)
{
    // Stored (inverted) c, m, y, k = 200, 100, 50, 128 everywhere.
    const Bytes file = LibraryJpeg(8, 8, 4, JCS_CMYK, 1, 72, [](int, int, JSAMPLE* p) {
        p[0] = 200;
        p[1] = 100;
        p[2] = 50;
        p[3] = 128;
    });
    CpImageJPG back;
    ASSERT_TRUE(DecodeJpeg(back, file)) << back.GetLastError();
    ASSERT_EQ(back.GetBpp(), 24);
    const Rgb3 c = ColourAt(back, 3, 3);
    // Since the stored values are inverted, each channel is its ink value times k / 255: red 100,
    // green 50 and blue 25.
    EXPECT_NEAR(c.r, 128 * 200 / 255, 3);
    EXPECT_NEAR(c.g, 128 * 100 / 255, 3);
    EXPECT_NEAR(c.b, 128 * 50 / 255, 3);
}

TEST(JpegCodec, ResolutionFromJfifDensity)
{
    struct Case {
        int unit, density;
        long dpi;
    };
    // Unit 2 counts per centimetre: 118 x 2.54 = 299.72, rounded to 300. Unit 1 is already per
    // inch. Unit 0 gives merely an aspect ratio, and its number is passed through as it is.
    for (const Case& c : {Case{2, 118, 300}, Case{1, 72, 72}, Case{0, 1, 1}}) {
        const Bytes file = LibraryJpeg(8, 8, 1, JCS_GRAYSCALE, c.unit, c.density,
                                       [](int x, int, JSAMPLE* p) { p[0] = JSAMPLE(x * 30); });
        CpImageJPG back;
        ASSERT_TRUE(DecodeJpeg(back, file));
        EXPECT_EQ(back.GetXDPI(), c.dpi) << c.unit << " " << c.density;
        EXPECT_EQ(back.GetYDPI(), c.dpi);
    }
}

TEST(JpegCodec, ResolutionFromExifOverridesJfif)
{
    // The base file says 300, a value none of the cases below expects, so a result taken from the
    // JFIF header by mistake fails.
    const Bytes jfif300 = LibraryJpeg(8, 8, 1, JCS_GRAYSCALE, 2, 118,
                                      [](int, int, JSAMPLE* p) { p[0] = 90; });
    struct Case {
        const char* what;
        std::function<ExifBuilder()> exif;
        long dpi;
    };
    const std::vector<Case> cases = {
        {"72 per inch", [] {
             ExifBuilder b(false);
             // Tags 282 and 283 are the horizontal and vertical resolution; tag 296 is their unit,
             // 2 for inches and 3 for centimetres.
             b.ifd0 = {b.Rational(282, 72, 1), b.Rational(283, 72, 1), b.Short(296, 2)};
             return b;
         }, 72},
        {"118.11 per centimetre truncates to 299", [] {
             ExifBuilder b(true);
             // 118.11 x 2.54 = 299.9994, which is cut to 299, whereas the JFIF density is rounded.
             b.ifd0 = {b.Rational(282, 11811, 100), b.Rational(283, 11811, 100), b.Short(296, 3)};
             return b;
         }, 299},
        {"no resolution tags keep the default", [] {
             ExifBuilder b(false);
             // An EXIF block without a resolution still displaces the 300 of the JFIF header: the
             // result is 96.
             b.ifd0 = {b.Ascii(271, "Acme")};
             return b;
         }, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImageJPG back;
        ASSERT_TRUE(DecodeJpeg(back, InsertAfterSoi(jfif300, c.exif().Segment())));
        EXPECT_TRUE(back.GetExifInfo().hasExif);
        EXPECT_EQ(back.GetXDPI(), c.dpi);
        EXPECT_EQ(back.GetYDPI(), c.dpi);
    }
}

TEST(JpegCodec, DecodeExifReturnsToTheStartingPosition)
{
    ExifBuilder b(false);
    b.ifd0 = {b.Ascii(272, "M1")};
    const Bytes file = InsertAfterSoi(
        LibraryJpeg(8, 8, 1, JCS_GRAYSCALE, 1, 72, [](int, int, JSAMPLE* p) { p[0] = 1; }),
        b.Segment());
    // The three leading bytes put the start of the JPEG at offset 3, so a codec that returned to
    // the beginning of the stream instead of where it started would be noticed.
    Bytes prefixed = {'x', 'y', 'z'};
    prefixed.insert(prefixed.end(), file.begin(), file.end());
    ByteStream s(prefixed);
    s->Seek(3, 0);
    CpImageJPG codec;
    EXPECT_TRUE(codec.DecodeExif(s.get()));
    // Decode below reads on from this position and would meet the leading bytes if it had moved to
    // 0.
    EXPECT_EQ(s->Tell(), 3);
    EXPECT_STREQ(codec.GetExifInfo().model, "M1");
    EXPECT_TRUE(codec.Decode(s.get()));
}

TEST(JpegCodec, EncoderWritesDensityAndQuality)
{
    CpImage grey(8, 8, 8);
    grey.SetGrayPalette();
    // Different values for the two directions reveal an exchange of X and Y.
    grey.SetXDPI(150);
    grey.SetYDPI(200);
    CpImageJPG codec;
    codec.Copy(grey);
    EXPECT_EQ(codec.GetJpegQuality(), 75);
    // Encodes through the codec directly, because EncodeJpeg would replace the default quality.
    // The density reaches the file by way of Copy.
    const Bytes file = EncodeWith([&](CpFile* f) { return codec.Encode(f); });
    // SOI, APP0 "JFIF\0", version, unit, X density, Y density.
    ASSERT_GT(file.size(), 20u);
    EXPECT_EQ(file[2], 0xFF);
    EXPECT_EQ(file[3], 0xE0);
    EXPECT_EQ(std::string(file.begin() + 6, file.begin() + 10), "JFIF");
    // Unit 1 means dots per inch, so the numbers are stored without conversion. Each takes two
    // bytes, high byte first: 150 is 0, 150.
    EXPECT_EQ(file[13], 1);
    EXPECT_EQ(file[14] * 256 + file[15], 150);
    EXPECT_EQ(file[16] * 256 + file[17], 200);

    // One component for a grey image.
    CpImageJPG back;
    ASSERT_TRUE(DecodeJpeg(back, file));
    EXPECT_EQ(back.GetExifInfo().isColour, 0);
    EXPECT_EQ(back.GetBpp(), 8);
    // Quality 75 compresses a noisy picture more than quality 100 does.
    CpImage noisy(32, 32, 24);
    for (long y = 0; y < 32; ++y)
        for (long x = 0; x < 32; ++x)
            noisy.SetPixelColor(x, y, RGBQUAD{BYTE(x * 37 + y * 11), BYTE(x * y), BYTE(y * 53), 0});
    // The quality is left alone here, so this is the default of 75 against the explicit 100.
    CpImageJPG q75;
    q75.Copy(noisy);
    EXPECT_LT(EncodeWith([&](CpFile* f) { return q75.Encode(f); }).size(),
              EncodeJpeg(noisy, 100).size());
}

TEST(JpegCodec, RefusedImagesAndStreams)
{
    CpImage four(8, 8, 4);
    CpImage colourPalette(8, 8, 8);
    colourPalette.SetGrayPalette();
    // A single coloured entry is enough for refusal, even though the rest of the palette is grey.
    colourPalette.SetPaletteColor(3, 255, 0, 0);
    for (CpImage* img : {&four, &colourPalette}) {
        CpImageJPG codec;
        codec.Copy(*img);
        // Starts as true, so the false expected below must come from the encoding.
        bool ok = true;
        EncodeWith([&](CpFile* f) { return codec.Encode(f); }, &ok);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(codec.GetLastError(), "JPEG can save only RGB or GreyScale images");
    }

    CpImageJPG empty;
    EXPECT_FALSE(DecodeJpeg(empty, Bytes{}));
    EXPECT_STREQ(empty.GetLastError(), "Empty input file");

    CpImageJPG notJpeg;
    EXPECT_FALSE(DecodeJpeg(notJpeg, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}));
    // The wording of this refusal is left open; it just must not be empty.
    EXPECT_STRNE(notJpeg.GetLastError(), "");

    CpImage big(64, 64, 24);
    CpImageJPG codec;
    codec.Copy(big);
    // An error while writing has to come back as false with the library's own text, and not end
    // the program, which is what the library's standard error handler does.
    FailingWriteFile full(100);
    EXPECT_FALSE(codec.Encode(&full));
    EXPECT_STREQ(codec.GetLastError(), "Output file write error --- out of disk space?");
}

// Data that end before the end-of-image marker are refused with the library's text, also
// when only the marker itself is missing; the complete file still decodes.
TEST(JpegCodec, DataThatEndEarlyAreRefused)
{
    CpImage rgb(64, 64, 24);
    for (long y = 0; y < 64; ++y)
        for (long x = 0; x < 64; ++x)
            rgb.SetPixelColor(x, y, RGBQUAD{BYTE(x * 4), BYTE(y * 4), 128, 0});
    const Bytes file = EncodeJpeg(rgb);
    ASSERT_GT(file.size(), 1000u);
    // Confirms that the file ends with the marker FF D9, since one case below removes exactly
    // these two bytes.
    ASSERT_EQ(file[file.size() - 2], 0xFF);
    ASSERT_EQ(file[file.size() - 1], 0xD9);
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"cut at two thirds", Bytes(file.begin(), file.begin() + long(file.size() * 2 / 3))},
        {"cut just after the headers", Bytes(file.begin(), file.begin() + 700)},
        {"end-of-image marker missing", Bytes(file.begin(), file.end() - 2)},
        {"a file of another program cut at 1000 bytes", datafiles::Read("jpg_truncated_1000B.jpg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shows that enough data are left to get past the headers, and stops the test if the
        // stored file could not be read.
        ASSERT_GT(c.data.size(), 600u);
        CpImageJPG codec;
        EXPECT_FALSE(DecodeJpeg(codec, c.data));
        // The library by itself treats this as a warning, supplies an end marker and carries on;
        // the codec has to turn it into a failure.
        EXPECT_STREQ(codec.GetLastError(), "Premature end of JPEG file");

        // Through the dispatch the caller's image stays as it was.
        CpImage img(3, 2, 24);
        Bytes data = c.data;
        EXPECT_FALSE(img.Decode(data.data(), DWORD(data.size()), CPIMAGE_FORMAT_JPG));
        EXPECT_STREQ(img.GetLastError(), "Premature end of JPEG file");
        EXPECT_EQ(img.GetWidth(), 3u);
    }
    CpImageJPG whole;
    ASSERT_TRUE(DecodeJpeg(whole, file)) << whole.GetLastError();
    EXPECT_EQ(whole.GetWidth(), 64u);
}

TEST(JpegCodec, EscapeCancelsWithoutText)
{
    CpImage rgb(16, 16, 24);
    const Bytes file = EncodeJpeg(rgb);
    CpImageJPG codec;
    // Text placed in the error buffer beforehand shows that cancelling neither writes a message
    // nor clears the old one.
    std::strcpy(codec.GetLastError(), "before");
    // Set before decoding starts, so the intact file is refused because of the request alone.
    codec.SetEscape(1);
    EXPECT_FALSE(DecodeJpeg(codec, file));
    EXPECT_STREQ(codec.GetLastError(), "before");
}

TEST(JpegCodec, HostileInputEndsCleanly)
{
    CpImage rgb(24, 16, 24);
    for (long y = 0; y < 16; ++y)
        for (long x = 0; x < 24; ++x)
            rgb.SetPixelColor(x, y, RGBQUAD{BYTE(x * 9), BYTE(y * 15), BYTE(x ^ y), 0});
    CpImage grey(16, 16, 8);
    grey.SetGrayPalette();
    // This block brings the EXIF reader into the run as well: text, a fraction, a number in the
    // sub-directory, and in the second directory tags 513 and 514, the offset and length of a
    // thumbnail. Changed bytes can thus reach offsets and lengths that the reader follows.
    ExifBuilder b(false);
    b.ifd0 = {b.Ascii(271, "Acme"), b.Rational(282, 72, 1), b.Short(296, 2)};
    b.exif = {b.Short(34855, 100)};
    b.ifd1 = {b.Long(513, 8), b.Long(514, 8)};
    // Colour, grey and grey with EXIF, each valid before any byte is changed.
    const std::vector<Bytes> seeds = {EncodeJpeg(rgb, 75), EncodeJpeg(grey, 75),
                                      InsertAfterSoi(EncodeJpeg(grey, 50), b.Segment())};
    DispatchMutationLoop(seeds, 500, 1103, CPIMAGE_FORMAT_JPG);
}
