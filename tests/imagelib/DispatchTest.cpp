// Format dispatch: typed decodes, the try-every-decoder fallback, encoding by id, and the
// refusals of unknown ids and missing codecs.
#include "imagelib/CpImage.h"
#include "tests/imagelib/BmpFixtures.h"
#include "tests/imagelib/TiffFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace tifffix;

namespace {

// Drives loading, saving and encoding through numeric type ids and checks which codec answers.
// SmallBmp builds a 2x1 BMP in memory, WriteBytes puts such bytes into a temporary file, and the
// tests open it under ids that need not match the content. Load tries other decoders when the
// requested one fails, whereas Decode on a memory block reports the failure and leaves the image
// as it was. Where a MessageRecorder is used, it is created before the load so that it catches the
// TIFF messages.
bmpfix::Bytes SmallBmp()
{
    bmpfix::Info i;
    i.width = 2;
    i.height = 1;
    i.bpp = 24;
    return bmpfix::File(bmpfix::InfoHeader(i), {1, 2, 3, 4, 5, 6, 0, 0});
}

std::string WriteBytes(const std::string& name, const bmpfix::Bytes& b)
{
    const std::string path = TempPath(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return path;
}

// file_size throws for a missing file, so a result of 0 also proves that the file exists.
long FileSize(const std::string& path) { return long(std::filesystem::file_size(path)); }

} // namespace

TEST(Dispatch, TypedLoadFallsBackToTheFormatThatFits)
{
    MessageRecorder messages;
    const std::string bmp = WriteBytes("fallback.bmp", SmallBmp());
    for (DWORD type : {6u, 2u, 3u}) {
        SCOPED_TRACE(type);
        CpImage img;
        ASSERT_TRUE(img.Load(bmp.c_str(), type)) << img.GetLastError();
        // The image reports the format that matched, not the id that was asked for.
        EXPECT_EQ(img.GetType(), 1u);
        // Pixel 1 is the bytes 4, 5, 6 in blue, green, red order, so its red is 6.
        EXPECT_EQ(img.GetPixelColor(1, 0).rgbRed, 6);
    }
    CpImage wide;
    EXPECT_TRUE(wide.Load(std::filesystem::path(bmp).wstring().c_str(), 6));
}

TEST(Dispatch, DataNoDecoderTakes)
{
    const std::string text = WriteBytes("notes.txt", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    {
        MessageRecorder messages;
        CpImage img;
        EXPECT_FALSE(img.Load(text.c_str(), 6));
        // The typed attempt's error survives the failed pass; with type 0 below, the pass reports
        // its own.
        EXPECT_STREQ(img.GetLastError(), "Error encountered while opening TIFF file");
        // The typed attempt and the pass both fail on it: one message for the file, naming it.
        ASSERT_EQ(messages.Count(TiffMessageKind::Error), 1);
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test.
        EXPECT_EQ(messages.messages[0].text.rfind(text + ": ", 0), 0u) << messages.messages[0].text;
    }
    {
        MessageRecorder messages;
        CpImage img;
        EXPECT_FALSE(img.Load(text.c_str(), 0));
        EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
        EXPECT_FALSE(img.Load(TempPath("no_such_file.tif").c_str(), 6));
    }
}

TEST(Dispatch, FailedDecodeKeepsTheImage)
{
    MessageRecorder messages;
    CpImage img(3, 3, 8, 0);
    img.SetPixelIndex(1, 1, 42);
    bmpfix::Bytes data = SmallBmp();
    struct Case
    {
        DWORD type;
        const char* error;
    };
    // The bytes are a valid BMP, yet none of these ids may decode them. One image goes through all
    // three failures, so each must leave pixel (1, 1) at 42.
    const Case cases[] = {
        {6, "Error encountered while opening TIFF file"},
        {16, "Decode: Unknown or wrong format"},
        {99, "Decode: Unknown or wrong format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_FALSE(img.Decode(data.data(), DWORD(data.size()), c.type));
        EXPECT_STREQ(img.GetLastError(), c.error);
        EXPECT_EQ(img.GetNumFrames(), 0);
        ASSERT_TRUE(img.IsValid());
        EXPECT_EQ(img.GetPixelIndex(1, 1), 42);
    }
}

// The pass decodes the first frame whatever frame the image selects.
TEST(Dispatch, AnyFormatPassDecodesTheFirstFrame)
{
    Page p;
    p.width = p.height = 2;
    std::vector<Page> pages;
    // Page k is filled with the value k, so a pixel tells which frame was decoded.
    for (uint8_t k = 0; k < 3; k++) {
        p.data = {k, k, k, k};
        pages.push_back(p);
    }
    const std::string path = TempPath("three.tif");
    ASSERT_TRUE(Write(path, pages));
    CpImage img;
    img.SetFrame(2);
    ASSERT_TRUE(img.Load(path.c_str(), 0));
    EXPECT_EQ(img.GetType(), 6u);
    EXPECT_EQ(img.GetFrame(), 0);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
    // The pass has reset the frame to 0, so it is selected again before the typed load.
    img.SetFrame(2);
    ASSERT_TRUE(img.Load(path.c_str(), 6));
    EXPECT_EQ(img.GetPixelIndex(0, 0), 2);
}

TEST(Dispatch, EncodeRefusals)
{
    CpImage img(2, 2, 24, 0);
    const std::string path = TempPath("refused.out");
    EXPECT_FALSE(img.Save(path.c_str(), 0));
    EXPECT_STREQ(img.GetLastError(), "Encode: Unknown format");
    // The file is created before the id is refused, which leaves it empty.
    EXPECT_EQ(FileSize(path), 0);

    BYTE marker = 0;
    // Type 1 can be encoded, as SaveThenLoadBmp shows; the refusal here comes from a buffer
    // pointer that is not null on entry.
    BYTE* buffer = &marker;
    long size = 0;
    EXPECT_FALSE(img.Encode(buffer, size, 1));
    EXPECT_EQ(buffer, &marker);

    CpImage* pages[] = {&img};
    CpMemFile mem;
    ASSERT_TRUE(mem.Open());
    EXPECT_FALSE(img.Encode(&mem, pages, 1, 1));
    EXPECT_STREQ(img.GetLastError(), "Multipage Encode, Unsupported operation for this format");
    EXPECT_FALSE(img.Encode(&mem, 16));
    EXPECT_STREQ(img.GetLastError(), "Encode: Unknown format");
}

TEST(Dispatch, SaveThenLoadBmp)
{
    CpImage img(3, 2, 24, 0);
    img.SetPixelColor(2, 1, RGBQUAD{9, 8, 7, 0});
    const std::string path = TempPath("saved.bmp");
    ASSERT_TRUE(img.Save(path.c_str(), 1));
    // Three pixels take 9 bytes, padded to 12 per row: 14 + 40 + 24 = 78.
    EXPECT_EQ(FileSize(path), 14 + 40 + 2 * 12);
    CpImage back(path.c_str(), 1);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(back.GetPixelColor(2, 1).rgbBlue, 9);
    EXPECT_EQ(back.GetPixelColor(2, 1).rgbRed, 7);
}

// A PNG opened as a TIFF: the TIFF codec refuses it and the fallback finds the PNG decoder.
TEST(Dispatch, PngLoadedAsTiff)
{
    MessageRecorder messages;
    CpImage img(3, 2, 24, 0);
    img.SetPixelColor(2, 1, RGBQUAD{10, 20, 30, 0});
    const std::string path = TempPath("picture.png");
    ASSERT_TRUE(img.Save(path.c_str(), 4)) << img.GetLastError();
    CpImage back;
    ASSERT_TRUE(back.Load(path.c_str(), 6)) << back.GetLastError();
    EXPECT_EQ(back.GetType(), 4u);
    EXPECT_EQ(back.GetPixelColor(2, 1).rgbRed, 30);
    EXPECT_EQ(messages.Count(TiffMessageKind::Error), 1);
}
