// The JPEG, PNG, JPEG-2000 family and WMF/EMF codecs reached through the format dispatch:
// each written format is found again by the typed decoder and by the try-every-decoder pass.
#include "imagelib/CpImage.h"

#include "tests/formats/Fmt2Support.h"

#include <gtest/gtest.h>

using namespace fmt2;

namespace {

// The factors keep every value within a byte without wrapping: the largest index is 11 * 20 + 7 =
// 227, and the largest green is 7 * 30 = 210. The 8-bit picture gets a gray palette because the
// JPEG and JasPer encoders refuse coloured ones.
void Picture(CpImage& img, WORD bpp)
{
    img.Create(12, 8, bpp);
    if (bpp == 8)
        img.SetGrayPalette();
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 12; ++x) {
            if (bpp == 8)
                img.SetPixelIndex(x, y, BYTE(x * 20 + y));
            else
                img.SetPixelColor(x, y, RGBQUAD{BYTE(x * 20), BYTE(y * 30), BYTE(100 + x), 0});
        }
}

}  // namespace

TEST(Fmt2Dispatch, WrittenFilesAreFoundAgain)
{
    struct Case {
        DWORD id;
        WORD bpp;
        bool exact;      // lossless at the quality used
        // It is 0 for the formats whose decoder stamps the image with the id it was given, since
        // the untyped pass gives 0.
        DWORD anyType;   // format id after the try-every-decoder pass
    };
    const std::vector<Case> cases = {
        {CPIMAGE_FORMAT_JPG, 24, false, CPIMAGE_FORMAT_JPG},
        {CPIMAGE_FORMAT_JPG, 8, false, CPIMAGE_FORMAT_JPG},
        {CPIMAGE_FORMAT_PNG, 24, true, CPIMAGE_FORMAT_PNG},
        {CPIMAGE_FORMAT_PNG, 8, true, CPIMAGE_FORMAT_PNG},
        {CPIMAGE_FORMAT_JP2, 24, true, 0},
        {CPIMAGE_FORMAT_JPC, 8, true, 0},
        {CPIMAGE_FORMAT_PGX, 8, true, 0},
        {CPIMAGE_FORMAT_PNM, 24, true, 0},
        {CPIMAGE_FORMAT_RAS, 24, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " bpp " << c.bpp);
        CpImage source;
        Picture(source, c.bpp);
        // The exact flags and the tolerance below hold for this quality, so lowering it means
        // revisiting both.
        source.SetJpegQuality(100);
        CpMemFile out;
        out.Open();
        ASSERT_TRUE(source.Encode(&out, c.id)) << source.GetLastError();
        const long size = out.Size();
        BYTE* bytes = out.GetBuffer();
        const Bytes file(bytes, bytes + size);
        // The bytes taken from the stream are freed here, once the vector holds its copy.
        std::free(bytes);

        // First the typed decoder, then id 0. Each pass builds a new stream, because decoding
        // moves the position of the old one.
        for (DWORD id : {c.id, DWORD(0)}) {
            CpImage back;
            ByteStream s(file);
            ASSERT_TRUE(back.Decode(s.get(), id)) << back.GetLastError();
            EXPECT_EQ(back.GetType(), id ? c.id : c.anyType);
            EXPECT_EQ(back.GetBpp(), c.bpp);
            for (long y = 0; y < 8; ++y)
                for (long x = 0; x < 12; ++x) {
                    const Rgb3 a = ColourAt(source, x, y), b = ColourAt(back, x, y);
                    // The tolerance applies to each channel separately: a red of 100 may come back
                    // as anything from 76 to 124, while exact formats must match fully.
                    const int tolerance = c.exact ? 0 : 24;  // chroma subsampling
                    // ASSERT stops the test at the first wrong pixel instead of reporting up to 96
                    // of them per image.
                    ASSERT_NEAR(a.r, b.r, tolerance) << x << "," << y;
                    ASSERT_NEAR(a.g, b.g, tolerance);
                    ASSERT_NEAR(a.b, b.b, tolerance);
                }
        }
    }
}

TEST(Fmt2Dispatch, CodecTextsReachTheCaller)
{
    // One pure red palette entry is enough to make this 8-bit image neither RGB nor grayscale,
    // which is what the first two encoders object to.
    CpImage colourPalette(4, 4, 8);
    colourPalette.SetPaletteColor(1, 255, 0, 0);
    struct Case {
        DWORD id;
        const char* text;
    };
    for (const Case& c : {Case{CPIMAGE_FORMAT_JPG, "JPEG can save only RGB or GreyScale images"},
                          Case{CPIMAGE_FORMAT_PNM, "JasPer can save only RGB or GrayScale images"},
                          Case{CPIMAGE_FORMAT_WMF, "Save WMF not supported"}}) {
        CpMemFile out;
        out.Open();
        EXPECT_FALSE(colourPalette.Encode(&out, c.id));
        EXPECT_STREQ(colourPalette.GetLastError(), c.text);
    }
    // An RGB image passes the general colour check that stopped the palette image, so PGX's own
    // grayscale rule is the one that answers.
    CpImage rgb(4, 4, 24);
    CpMemFile out;
    out.Open();
    EXPECT_FALSE(rgb.Encode(&out, CPIMAGE_FORMAT_PGX));
    EXPECT_STREQ(rgb.GetLastError(), "PGX can save only GrayScale images");

    // A PNM decoded with the PGX id: recognised from the data, stamped with the id passed.
    const std::string pnm = "P5\n2 1\n255\n\x10\x20";
    CpImage img;
    ByteStream s(Bytes(pnm.begin(), pnm.end()));
    ASSERT_TRUE(img.Decode(s.get(), CPIMAGE_FORMAT_PGX));
    EXPECT_EQ(img.GetType(), DWORD(CPIMAGE_FORMAT_PGX));

    // The stream wraps a null pointer with length 0, and the caller gets a text about the empty
    // input rather than a JPEG error.
    CpImage none;
    ByteStream empty(Bytes{});
    EXPECT_FALSE(none.Decode(empty.get(), CPIMAGE_FORMAT_JPG));
    EXPECT_STREQ(none.GetLastError(), "Empty input file");
}
