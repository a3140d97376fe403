// libtiff's errors and warnings as the user sees them: one error per file, naming it, and
// nothing at all while a caller keeps them to say in one message what is wrong.
#include "imagelib/CpImageTIF.h"
#include "tests/imagelib/TiffFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tifffix;

namespace {

// A stack of `pages` 16-bit Deflate pages, each with junk in its second strip.
std::string DamagedStack(const std::string& name, int pages)
{
    Page p;
    p.width = 16;
    p.height = 16;
    p.bps = 16;
    p.compression = COMPRESSION_ADOBE_DEFLATE;
    p.rowsPerStrip = 8;
    std::vector<uint16_t> v(256);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = uint16_t(300 + 11 * i);
    p.data = Samples16(v);
    const std::string path = TempPath(name);
    if (!Write(path, std::vector<Page>(size_t(pages), p)))
        return std::string();
    std::vector<uint64_t> offsets;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    do
        offsets.push_back(TIFFGetStrileOffset(t, 1));
    while (TIFFReadDirectory(t));
    TIFFClose(t);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (uint64_t o : offsets) {
        f.seekp(std::streamoff(o));
        f.write("\xff\xff\xff\xff\xff\xff", 6);
    }
    return path;
}

// A stack whose pages each raise the same warning (an undeclared second sample).
std::string WarningStack(const std::string& name)
{
    Page p;
    p.width = p.height = 2;
    p.spp = 2;
    p.extraSamples = false;
    p.data = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string path = TempPath(name);
    return Write(path, {p, p}) ? path : std::string();
}

} // namespace

// Every page of a damaged stack fails, but the user hears of the file once, by its name,
// until its messages are forgotten (the stack is opened again).
TEST(TiffMessages, OneErrorPerFileNamingIt)
{
    const std::string path = DamagedStack("damaged3.tif", 3);
    ASSERT_FALSE(path.empty());
    MessageRecorder messages;
    CpImage img;
    for (int f = 0; f < 3; f++) {
        img.SetFrame(f);
        EXPECT_FALSE(img.Load(path.c_str(), 6)) << f;
        EXPECT_STREQ(img.GetLastError(), "Corrupted TIFF file!");
    }
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].kind, TiffMessageKind::Error);
    EXPECT_EQ(messages.messages[0].text.rfind(path + ": ", 0), 0u) << messages.messages[0].text;

    ForgetTiffMessages(path);
    img.SetFrame(0);
    EXPECT_FALSE(img.Load(path.c_str(), 6));
    EXPECT_EQ(messages.messages.size(), 2u);
}

// While a caller keeps libtiff's messages, none is shown: the first error is there for the
// caller's own message, and the warnings of a file read after all can still be shown, once.
TEST(TiffMessages, KeptMessagesReachNoOne)
{
    const std::string damaged = DamagedStack("damaged1.tif", 1);
    const std::string warned = WarningStack("warned.tif");
    ASSERT_FALSE(damaged.empty());
    ASSERT_FALSE(warned.empty());
    MessageRecorder messages;
    {
        TiffMessageCapture capture;
        CpImage img(damaged.c_str(), 6);
        EXPECT_FALSE(img.IsValid());
        EXPECT_NE(capture.FirstError().find(": "), std::string::npos); // "<module>: <text>"
    }
    EXPECT_TRUE(messages.messages.empty());
    for (int round = 0; round < 2; round++) {
        TiffMessageCapture capture;
        for (int f = 0; f < 2; f++) {
            CpImage img;
            img.SetFrame(f);
            ASSERT_TRUE(img.Load(warned.c_str(), 6)) << img.GetLastError();
        }
        EXPECT_TRUE(capture.FirstError().empty()) << capture.FirstError();
        EXPECT_EQ(messages.messages.size(), size_t(round)); // nothing shown while kept
        capture.PassOnWarnings(warned);
    }
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].kind, TiffMessageKind::Warning);
    EXPECT_EQ(messages.messages[0].text.rfind(warned + ": ", 0), 0u) << messages.messages[0].text;
}

// A page's directory read without decoding: size as the picture stands, whether it holds
// grey samples, and the refusals of a file that is no TIFF or lacks the page.
TEST(TiffPageInfo, DirectoryWithoutDecoding)
{
    struct Case
    {
        const char* name;
        uint16_t bps, spp, photometric, orientation;
        uint32_t width, height; // as the picture stands
        bool grey;
    } cases[] = {
        {"grey8.tif", 8, 1, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, 5, 3, true},
        {"grey16_turned.tif", 16, 1, PHOTOMETRIC_MINISBLACK, ORIENTATION_RIGHTTOP, 3, 5, true},
        {"white8_flipped.tif", 8, 1, PHOTOMETRIC_MINISWHITE, ORIENTATION_BOTLEFT, 5, 3, true},
        {"greyalpha.tif", 8, 2, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, 5, 3, true},
        {"rgb8.tif", 8, 3, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, 5, 3, false},
        {"rgb8_turned.tif", 8, 3, PHOTOMETRIC_RGB, ORIENTATION_LEFTBOT, 3, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.width = 5;
        p.height = 3;
        p.bps = c.bps;
        p.spp = c.spp;
        p.photometric = c.photometric;
        p.orientation = c.orientation;
        p.data.assign(size_t(5) * 3 * c.spp * c.bps / 8, 9);
        const std::string path = TempPath(c.name);
        ASSERT_TRUE(Write(path, {p, p}));
        TiffPageInfo info;
        ASSERT_TRUE(ReadTiffPageInfo(path, 1, info));
        EXPECT_EQ(info.frames, 2);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.grey, c.grey);
        // The size stated is the size decoded.
        CpImage img;
        img.SetFrame(1);
        ASSERT_TRUE(img.Load(path.c_str(), 6)) << img.GetLastError();
        EXPECT_EQ(img.GetWidth(), info.width);
        EXPECT_EQ(img.GetHeight(), info.height);
        std::string error;
        EXPECT_FALSE(ReadTiffPageInfo(path, 2, info, &error));
        EXPECT_EQ(error, "Error: page not present in TIFF file");
        EXPECT_EQ(info.frames, 2);
    }
    MessageRecorder quiet;
    const std::string text = TempPath("text.tif");
    std::fclose(std::fopen(text.c_str(), "wb"));
    TiffPageInfo info;
    std::string error;
    EXPECT_FALSE(ReadTiffPageInfo(text, 0, info, &error));
    EXPECT_EQ(error, "Error encountered while opening TIFF file");
    EXPECT_FALSE(ReadTiffPageInfo(TempPath("no_such.tif"), 0, info, &error));
    EXPECT_EQ(error, "Cannot open the file");
}
