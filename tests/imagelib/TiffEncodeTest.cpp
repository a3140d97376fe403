// TIFF encoding: every depth written and read back, the tags that reach the file, and the
// multipage forms.
#include "imagelib/CpImageTIF.h"
#include "tests/imagelib/BmpFixtures.h"
#include "tests/imagelib/TiffFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace tifffix;
using bmpfix::SameColours;

namespace {

// Builds small pictures of known colours, sends them through the encoder and judges the result by
// two routes. ReadTags and CountDirectories open the finished file with plain libtiff, so a
// mistake shared by the codec's writer and reader still shows in the tags. Decoding into a fresh
// CpImage then checks the colours, against the source picture where the compression is lossless
// and within a tolerance where it is JPEG. The multipage tests hand over pages either as one array
// or one call at a time, where the last call passes false to finish the file.
struct Tags
{
    // These values stand when a tag is absent or the file does not open. Predictor starts at 1,
    // the TIFF default for no prediction, because files without a predicting compression carry no
    // such tag. A compression of 0 matches no expected value, so an unopened file fails the
    // comparison.
    uint16_t photometric = 0, compression = 0, spp = 0, bps = 0, predictor = 1;
    std::string pageName;
};

Tags ReadTags(const std::string& path, int dir = 0)
{
    Tags t;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return t;
    TIFFSetDirectory(tif, tdir_t(dir));
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &t.predictor);
    // The string belongs to libtiff and goes away with the handle, so it is copied before
    // TIFFClose.
    char* name = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name)
        t.pageName = name;
    TIFFClose(tif);
    return t;
}

// Gives 0 when the file cannot be opened, which no expected page count matches.
int CountDirectories(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return 0;
    const int n = int(TIFFNumberOfDirectories(tif));
    TIFFClose(tif);
    return n;
}

// An image of the depth with a recognisable picture.
CpImage Picture(DWORD bpp, int w = 7, int h = 5, bool greyRamp = false)
{
    CpImage img(DWORD(w), DWORD(h), bpp, 0);
    if (bpp == 1) { // white, black: the order that needs no inversion
        img.SetPaletteColor(0, 255, 255, 255);
        img.SetPaletteColor(1, 0, 0, 0);
    } else if (bpp < 24) {
        // Only the 4- and 8-bit depths look at greyRamp. In the colour palette red is 255 - k, so
        // no two entries are equal and a wrong index shows as a wrong colour, even where k * 5 and
        // k * 11 wrap past 255.
        if (greyRamp)
            img.SetGrayPalette();
        else
            for (DWORD k = 0; k < img.GetNumColors(); k++)
                img.SetPaletteColor(BYTE(k), BYTE(255 - k), BYTE(k * 5), BYTE(k * 11));
    }
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            // The remainder keeps the index inside the palette: at 4 bits, x = 6 and y = 4 give
            // 22, which becomes 6.
            if (bpp < 24)
                img.SetPixelIndex(x, y, BYTE((x * 3 + y) % img.GetNumColors()));
            else
                img.SetPixelColor(x, y, RGBQUAD{BYTE(x * 30), BYTE(y * 50), BYTE(x + y), 0});
        }
    return img;
}

} // namespace

TEST(TiffEncode, EveryDepthReadsBack)
{
    struct Case
    {
        const char* name;
        DWORD bpp;
        bool greyRamp, alpha;
        DWORD option;
        uint16_t photometric, compression, spp;
        bool exact;
    };
    // Option 0 leaves the compression to the encoder, which picks it by depth, while 1 and 5 ask
    // for none and LZW. Alpha adds one sample to spp, making 2 for grey and 4 for colour. The
    // exact column is false just for the JPEG rows.
    const Case cases[] = {
        {"1-bit", 1, false, false, 0, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 1, true},
        {"4-bit colour", 4, false, false, 0, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 1, true},
        {"4-bit grey ramp", 4, true, false, 0, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 1, true},
        {"8-bit grey", 8, true, false, 0, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 1, true},
        {"8-bit colour", 8, false, false, 0, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 1, true},
        {"8-bit grey + alpha", 8, true, true, 0, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 2, true},
        {"24-bit default JPEG", 24, false, false, 0, PHOTOMETRIC_RGB, COMPRESSION_JPEG, 3, false},
        {"24-bit uncompressed", 24, false, false, 1, PHOTOMETRIC_RGB, COMPRESSION_NONE, 3, true},
        {"24-bit LZW", 24, false, false, 5, PHOTOMETRIC_RGB, COMPRESSION_LZW, 3, true},
        {"24-bit + alpha", 24, false, true, 0, PHOTOMETRIC_RGB, COMPRESSION_JPEG, 4, false},
        {"24-bit + alpha LZW", 24, false, true, 5, PHOTOMETRIC_RGB, COMPRESSION_LZW, 4, true},
    };
    MessageRecorder messages; // 2- and 4-sample pages make libtiff warn on reading
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpImage img = Picture(c.bpp, 7, 5, c.greyRamp);
        if (c.alpha) {
            img.AlphaCreate();
            // The largest value is 6 * 20 + 4 = 124, so nothing wraps and each pixel has its own
            // alpha.
            for (long y = 0; y < 5; y++)
                for (long x = 0; x < 7; x++)
                    img.AlphaSet(x, y, BYTE(x * 20 + y));
        }
        img.SetEncodeOption(c.option);
        const std::string path = TempPath("enc.tif");
        ASSERT_TRUE(img.Save(path.c_str(), 6)) << img.GetLastError();
        const Tags t = ReadTags(path);
        EXPECT_EQ(t.photometric, c.photometric);
        EXPECT_EQ(t.compression, c.compression);
        EXPECT_EQ(t.spp, c.spp);
        // LZW pages are expected with horizontal differencing, predictor 2; the others keep the
        // default of 1.
        EXPECT_EQ(t.predictor, c.compression == COMPRESSION_LZW ? 2 : 1);

        CpImage back;
        ASSERT_TRUE(back.Load(path.c_str(), 6)) << back.GetLastError();
        EXPECT_EQ(back.GetBpp(), img.GetBpp());
        if (c.exact) {
            EXPECT_TRUE(SameColours(img, back));
        } else {
            // RGBQUAD starts with blue, so the source pixel at (3, 2) has blue 90, green 100 and
            // red 5. JPEG shifts these values, hence the margin of 40.
            const RGBQUAD p = img.GetPixelColor(3, 2), q = back.GetPixelColor(3, 2);
            EXPECT_NEAR(p.rgbRed, q.rgbRed, 40);
            EXPECT_NEAR(p.rgbGreen, q.rgbGreen, 40);
        }
        if (c.alpha && c.exact) {
            ASSERT_TRUE(back.AlphaIsValid());
            // The value stored at x = 4, y = 3 was 4 * 20 + 3 = 83.
            EXPECT_EQ(back.AlphaGet(4, 3), 83);
        }
    }
}

// Writing a 1-bit image whose entry 0 is black leaves the image itself untouched.
TEST(TiffEncode, BilevelImageIsNotChangedByWriting)
{
    CpImage img = Picture(1);
    // Swaps the palette order that Picture sets up, so the encoder has to invert the bits for the
    // file.
    img.SetPaletteColor(0, 0, 0, 0);
    img.SetPaletteColor(1, 255, 255, 255);
    // The copy must be taken before Save, as it is the reference for the byte comparison that
    // would expose an inversion done in place.
    const CpImage before(img);
    const std::string path = TempPath("bilevel.tif");
    ASSERT_TRUE(img.Save(path.c_str(), 6));
    EXPECT_EQ(std::memcmp(img.GetDIB(), before.GetDIB(), size_t(img.GetSize())), 0);
    CpImage back;
    ASSERT_TRUE(back.Load(path.c_str(), 6));
    EXPECT_TRUE(SameColours(img, back));
}

TEST(TiffEncode, MultipageArrayAndAppendedPages)
{
    CpImage a = Picture(8, 4, 3, true), b = Picture(24, 5, 2), c = Picture(4, 3, 3);
    // Without this the 24-bit page would be stored as JPEG and the exact colour comparison below
    // would fail.
    b.SetEncodeOption(1);
    CpImage* pages[] = {&a, &b, &c};
    const std::string path = TempPath("pages.tif");
    {
        FILE* f = std::fopen(path.c_str(), "w+b");
        ASSERT_TRUE(a.Encode(f, pages, 3, 6)) << a.GetLastError();
        // Closing flushes the stream, so that the checks reopening the file by path see all of it.
        std::fclose(f);
    }
    ASSERT_EQ(CountDirectories(path), 3);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // Frames count from 0 but page names from 1, so frame 0 is "Page 1".
        EXPECT_EQ(ReadTags(path, i).pageName, "Page " + std::to_string(i + 1));
        CpImage back;
        back.SetFrame(i);
        ASSERT_TRUE(back.Load(path.c_str(), 6));
        EXPECT_EQ(back.GetNumFrames(), 3);
        EXPECT_TRUE(SameColours(back, *pages[i]));
    }

    // Page by page through one codec object that keeps its handle.
    CpMemFile mem;
    ASSERT_TRUE(mem.Open());
    {
        CpImageTIF writer;
        writer.Copy(a);
        ASSERT_TRUE(writer.Encode(&mem, true));
        writer.Copy(c);
        ASSERT_TRUE(writer.Encode(&mem, true));
        writer.Copy(a);
        ASSERT_TRUE(writer.Encode(&mem, false)); // finishes the file
    }
    mem.Seek(0, 0);
    CpImage back;
    // Frame 1 is the 4-bit page between two 8-bit ones, so a codec that carried state over from
    // its neighbours would show here.
    back.SetFrame(1);
    ASSERT_TRUE(back.Decode(&mem, 6)) << back.GetLastError();
    EXPECT_EQ(back.GetNumFrames(), 3);
    EXPECT_TRUE(SameColours(back, c));
}

TEST(TiffEncode, MultipageFailures)
{
    CpImage a = Picture(8);
    CpImage* withNull[] = {&a, nullptr, &a};
    CpMemFile mem;
    ASSERT_TRUE(mem.Open());
    EXPECT_FALSE(a.Encode(&mem, withNull, 3, 6));
    EXPECT_STREQ(a.GetLastError(), "Bad image pointer");
    mem.Seek(0, 0);
    CpImage first;
    ASSERT_TRUE(first.Decode(&mem, 6)); // the page before the null one was written
    EXPECT_EQ(first.GetNumFrames(), 1);

    EXPECT_FALSE(a.Encode(&mem, withNull, 0, 6));
    EXPECT_STREQ(a.GetLastError(), "multipage TIFF, no images!");
    CpImageTIF tif;
    // The cast picks the CpFile overload; a bare nullptr would fit the FILE one equally well.
    EXPECT_FALSE(tif.Encode(static_cast<CpFile*>(nullptr), false));
    EXPECT_STREQ(tif.GetLastError(), "invalid file pointer");
}

// Pages appended one call at a time through a FILE: the codec keeps its stream between
// the calls.
TEST(TiffEncode, AppendedPagesThroughAFile)
{
    const CpImage a = Picture(8, 4, 3, true), c = Picture(24, 3, 3);
    const std::string path = TempPath("appended.tif");
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_TRUE(f);
    {
        // The inner scope destroys the writer, and with it the stream it keeps on f, before f is
        // closed. The checks inside are EXPECT, so a failed page still reaches fclose.
        CpImageTIF writer;
        writer.Copy(a);
        EXPECT_TRUE(writer.Encode(f, true)) << writer.GetLastError();
        writer.Copy(c);
        writer.SetEncodeOption(1);
        EXPECT_TRUE(writer.Encode(f, true)) << writer.GetLastError();
        writer.Copy(a);
        EXPECT_TRUE(writer.Encode(f, false)) << writer.GetLastError();
    }
    std::fclose(f);
    ASSERT_EQ(CountDirectories(path), 3);
    CpImage back;
    back.SetFrame(1);
    ASSERT_TRUE(back.Load(path.c_str(), 6));
    EXPECT_TRUE(SameColours(back, c));
}
