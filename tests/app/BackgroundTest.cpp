// The background image: SPE, FITS and TIFF files read into the background plane and
// scaled to grey levels; the messages for other extensions and other sizes.
#include "DisplayFixture.h"

#include "app/Background.h"
#include "stacks/SpeFile.h"
#include "stacks/StackReader.h"
#include "tests/stacks/FitsFixture.h"
#include "imagelib/CpImageTIF.h"
#include "platform/Services.h"
#include "tests/imagelib/TiffFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// An SPE file of w x h samples: floats, or 16-bit unsigned values when `shorts`.
void WriteSpe(const std::string& path, int w, int h, const std::vector<float>& samples, bool shorts = false)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    unsigned char header[stacks::kSpeHeaderSize] = {};
    stacks::PutLe16(header + stacks::kSpeOffsetWidth, uint16_t(w));
    stacks::PutLe16(header + stacks::kSpeOffsetHeight, uint16_t(h));
    stacks::PutLe16(header + stacks::kSpeOffsetDataType, shorts ? 3 : 0);
    std::fwrite(header, 1, sizeof header, f);
    for (float s : samples) {
        if (shorts) {
            const uint16_t v = uint16_t(s);
            const unsigned char le[2] = {uint8_t(v), uint8_t(v >> 8)};
            std::fwrite(le, 1, 2, f);
        } else {
            std::fwrite(&s, 4, 1, f);
        }
    }
    std::fclose(f);
}

class BackgroundTest : public ::testing::Test
{
protected:
    DisplayFixture f;
    std::string dir = testing::TempDir();
    void SetUp() override
    {
        MsgBox::SetScripted(true);
        FileDialog::SetScripted(true);
        f.Load(4, 3, std::vector<float>(12, 5.0f));
    }
    void TearDown() override
    {
        MsgBox::SetScripted(false);
        FileDialog::SetScripted(false);
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> t;
        for (const ShownMessage& m : MsgBox::Shown())
            t.push_back(m.text);
        return t;
    }
};

} // namespace

TEST_F(BackgroundTest, SpeBackgroundIsScaledToGreyLevels)
{
    for (bool shorts : {false, true}) {
        SCOPED_TRACE(shorts);
        // 16-bit samples above 32767 are unsigned values like any other.
        const float base = shorts ? 39000.0f : 0.0f;
        std::vector<float> samples(12, base + 600.0f);
        samples[0] = base + 100.0f;
        samples[11] = base + 1100.0f;
        const std::string path = dir + "bg.spe";
        WriteSpe(path, 4, 3, samples, shorts);
        FileDialog::QueueAnswer(path);
        f.view->OnOpenBackgroundImage();
        EXPECT_TRUE(MsgBox::Shown().empty());
        EXPECT_FLOAT_EQ(f.doc->m_pBackground[0], 0.0f);
        EXPECT_FLOAT_EQ(f.doc->m_pBackground[5], 127.5f);
        EXPECT_FLOAT_EQ(f.doc->m_pBackground[11], 255.0f);
        EXPECT_EQ(f.view->m_nBackgroundMin, int(base) + 100);
        EXPECT_EQ(f.view->m_nBackgroundMax, int(base) + 1100);
        EXPECT_EQ(f.doc->m_bBackgroundLoaded, 1);
        EXPECT_EQ(f.doc->m_bViewBackground, 1);
        // The third display copy shows the grey level through the colour table, bottom-up.
        const RGBQUAD top = f.doc->GetImageCopy3()->GetPixelColor(0, 2);
        const RGBQUAD want = f.doc->m_pLut[0];
        EXPECT_EQ(top.rgbRed, want.rgbRed);
        EXPECT_EQ(top.rgbGreen, want.rgbGreen);
        const RGBQUAD bottom = f.doc->GetImageCopy3()->GetPixelColor(3, 0);
        EXPECT_EQ(bottom.rgbBlue, f.doc->m_pLut[255].rgbBlue);
        f.doc->m_bViewBackground = 0;
        std::remove(path.c_str());
    }
}

TEST_F(BackgroundTest, RefusedFilesLeaveThePlane)
{
    std::fill(f.doc->m_pBackground, f.doc->m_pBackground + 12, 9.0f);
    const std::string wrongSize = dir + "big.spe", shortFile = dir + "short.spe", other = dir + "bg.png";
    WriteSpe(wrongSize, 5, 3, std::vector<float>(15, 1.0f));
    WriteSpe(shortFile, 4, 3, std::vector<float>(11, 1.0f));
    // Float samples without an integer part would make the grey levels undefined.
    const std::string nanFile = dir + "nan.spe", hugeFile = dir + "huge.spe";
    std::vector<float> bad(12, 1.0f);
    bad[7] = std::nanf("");
    WriteSpe(nanFile, 4, 3, bad);
    bad[7] = -3e9f;
    WriteSpe(hugeFile, 4, 3, bad);
    const std::string notNumbers = "The background image cannot be read: it holds samples that are not numbers.\n";
    std::fclose(std::fopen(other.c_str(), "wb"));
    // A TIFF background that the image library cannot decode says so, not "shorter".
    const std::string junkTiff = dir + "junk.tif";
    {
        std::FILE* j = std::fopen(junkTiff.c_str(), "wb");
        std::fputs("II*\0this is no image directory", j);
        std::fclose(j);
    }
    struct Case {
        std::string path;
        std::string text;   // empty: no message
    };
    const Case cases[] = {
        {other, "No valid format file !!!"},
        {wrongSize, " Size backround image and size current image differs !!!"},
        {dir + "missing.spe", ""},
        {shortFile, "The background image cannot be read: the file is shorter than its image.\n" + shortFile},
        {nanFile, notNumbers + nanFile},
        {hugeFile, notNumbers + hugeFile},
        {junkTiff, "The background image cannot be read: it is not a TIFF image that can be decoded.\n" + junkTiff},
        // A FITS background is 512 x 512: another stack size is refused, not overrun.
        {dir + "missing.FITS", ""},
    };
    for (const Case& c : cases) {
        MsgBox::ClearShown();
        f.view->LoadBackgroundImage(c.path);
        EXPECT_EQ(Texts(), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text}) << c.path;
        EXPECT_FLOAT_EQ(f.doc->m_pBackground[4], 9.0f) << c.path;
        EXPECT_EQ(f.doc->m_bBackgroundLoaded, 0);
    }
    std::vector<float> plane;
    const std::string fits = dir + "bg.fits";
    std::fclose(std::fopen(fits.c_str(), "wb"));
    EXPECT_EQ(ReadBackgroundFile(fits, 4, 3, plane), BackgroundRead::Unsupported);
    for (const std::string& p : {wrongSize, shortFile, other, fits, nanFile, hugeFile, junkTiff})
        std::remove(p.c_str());
}

// FITS without header cards: 5760 header bytes, then 512 x 512 big-endian unsigned
// samples, each row shown right to left as in a FITS stack; the extension's case does not
// matter.
TEST_F(BackgroundTest, FitsBackground)
{
    const std::string path = dir + "bg.FITS";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> bytes(kFitsHeaderBytes + 512 * 512 * 2, 0);
    auto put = [&](int x, int y, unsigned v) {
        const size_t at = kFitsHeaderBytes + (size_t(y) * 512 + x) * 2;
        bytes[at] = uint8_t(v >> 8);
        bytes[at + 1] = uint8_t(v);
    };
    put(511, 0, 40000);
    put(3, 7, 258);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    std::vector<float> plane;
    ASSERT_EQ(ReadBackgroundFile(path, 512, 512, plane), BackgroundRead::Ok);
    EXPECT_FLOAT_EQ(plane[0], 40000.0f);
    EXPECT_FLOAT_EQ(plane[7 * 512 + 508], 258.0f);
    std::remove(path.c_str());
}

TEST_F(BackgroundTest, ConstantBackgroundBecomesZero)
{
    std::vector<float> plane(6, 77.0f);
    int32_t lo = 0, hi = 0;
    ScaleBackground(plane.data(), 6, lo, hi);
    EXPECT_EQ(lo, 77);
    EXPECT_EQ(hi, 77);
    for (float v : plane)
        EXPECT_EQ(v, 0.0f);
}

// A TIFF background of the stack's size: each pixel's grey index, top row first; one of
// another size is refused.
TEST_F(BackgroundTest, TiffBackground)
{
    CpImage img;
    ASSERT_NE(img.Create(4, 3, 8, CPIMAGE_FORMAT_TIF), nullptr);
    img.SetGrayPalette();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            img.SetPixelIndex(x, 2 - y, BYTE(10 * y + x));   // bottom-up rows
    const std::string path = dir + "bg.TIF";
    ASSERT_TRUE(img.Save(path.c_str(), CPIMAGE_FORMAT_TIF)) << img.GetLastError();
    std::vector<float> plane;
    ASSERT_EQ(ReadBackgroundFile(path, 4, 3, plane), BackgroundRead::Ok);
    EXPECT_FLOAT_EQ(plane[0], 0.0f);
    EXPECT_FLOAT_EQ(plane[1 * 4 + 3], 13.0f);
    EXPECT_FLOAT_EQ(plane[2 * 4 + 1], 21.0f);
    EXPECT_EQ(ReadBackgroundFile(path, 3, 4, plane), BackgroundRead::SizeDiffers);
    std::remove(path.c_str());
}

namespace {

std::string DataPath(const std::string& name)
{
    return std::string(QUENDIL_TESTS_DIR) + "/stacks/data/" + name;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

} // namespace

// An SPE or FITS background holds what the stack loader reads as frame 0 of the same file:
// signed and 32-bit samples with their values, FITS rows in the stack's order.
TEST_F(BackgroundTest, SpeAndFitsBackgroundsAgreeWithTheStackLoader)
{
    using namespace fitsfixture;
    std::vector<double> stored;
    for (int i = 0; i < 12; ++i)
        stored.push_back(i * 3 - 7);
    const std::string fits16 = dir + "bg16.fits", fitsFloat = dir + "bgf.fits";
    WriteFile(fits16, Build(StackCards(16, 4, 3, 2, {Card("BZERO", "32768")}), 16, stored));
    WriteFile(fitsFloat, Build(StackCards(-32, 4, 3, 0), -32, stored));
    struct Case {
        std::string path;
        int w, h;
        int sample;     // index of a sample with a known value
        float value;
    } cases[] = {
        {DataPath("spe_dtype2_int16neg.spe"), 8, 8, 0, -32.0f},
        {DataPath("spe_dtype1_int32.spe"), 8, 8, 63, 6300000.0f},
        {fits16, 4, 3, 3, 32761.0f},   // stored -7, first in the file, shown at the right
        {fitsFloat, 4, 3, 4 + 3, -7.0f + 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        stacks::StackInfo info;
        ASSERT_EQ(stacks::OpenStackFile(c.path, info, nullptr), stacks::StackOpenResult::Ok);
        std::vector<float> frame(size_t(c.w) * c.h), plane;
        ASSERT_TRUE(stacks::ReadStackFrame(info, 0, frame.data()));
        ASSERT_EQ(ReadBackgroundFile(c.path, c.w, c.h, plane), BackgroundRead::Ok);
        EXPECT_EQ(plane, frame);
        EXPECT_FLOAT_EQ(plane[size_t(c.sample)], c.value);
    }

    // Through the command: the smallest sample is the signed -7.
    FileDialog::QueueAnswer(fitsFloat);
    f.view->OnOpenBackgroundImage();
    EXPECT_TRUE(MsgBox::Shown().empty());
    EXPECT_EQ(f.view->m_nBackgroundMin, -7);
    EXPECT_EQ(f.view->m_nBackgroundMax, 26);
    EXPECT_FLOAT_EQ(f.doc->m_pBackground[3], 0.0f);
    f.doc->m_bViewBackground = 0;
    std::remove(fits16.c_str());
    std::remove(fitsFloat.c_str());
}

// A FITS or SPE background whose header states data the program cannot read says why.
TEST_F(BackgroundTest, UnreadableHeadersSayWhy)
{
    using namespace fitsfixture;
    std::vector<unsigned char> spe(stacks::kSpeHeaderSize + 12 * 2, 0);
    stacks::PutLe16(&spe[stacks::kSpeOffsetWidth], 4);
    stacks::PutLe16(&spe[stacks::kSpeOffsetHeight], 3);
    stacks::PutLe16(&spe[stacks::kSpeOffsetDataType], 7);
    const std::string fits = dir + "bg64.fits", odd = dir + "odd.spe";
    WriteFile(fits, Build(StackCards(64, 4, 3, 0), 8, std::vector<double>(96, 1.0)));
    WriteFile(odd, spe);
    const std::pair<std::string, std::string> cases[] = {{fits, "BITPIX 64 is not supported"},
                                                         {odd, "unknown data type 7"}};
    std::fill(f.doc->m_pBackground, f.doc->m_pBackground + 12, 9.0f);
    for (const auto& c : cases) {
        MsgBox::ClearShown();
        f.view->LoadBackgroundImage(c.first);
        EXPECT_EQ(Texts(), std::vector<std::string>{"The background image cannot be read (" + c.second + ").\n" + c.first});
        EXPECT_FLOAT_EQ(f.doc->m_pBackground[4], 9.0f);
        EXPECT_EQ(f.doc->m_bBackgroundLoaded, 0);
        std::remove(c.first.c_str());
    }
}

// TIFF backgrounds that cannot serve, each refused in one message naming the file, with
// libtiff's own boxes connected as in the program: a page that lost rows, a colour page,
// and a file of a few kilobytes claiming four million rows, whose size is compared with
// the stack's before anything is decoded.
TEST_F(BackgroundTest, UnusableTiffBackgroundsAreRefusedInOneMessage)
{
    const std::string damagedPath = dir + "damaged.tif";
    ASSERT_TRUE(tifffix::Write(damagedPath, {tifffix::DeflatePage16(4, 3, 3, std::vector<uint8_t>(4 * 3 * 2, 40))}));
    ASSERT_NO_FATAL_FAILURE(tifffix::DamageStrip(damagedPath, 0, 0));
    const std::string colourPath = dir + "colour.tif";
    ASSERT_TRUE(tifffix::Write(colourPath, {tifffix::ColourPage(4, 3, 120)}));
    const std::string hugePath = tifffix::DataPath("tif_cielab_2KB_37x4194327.tif");

    ConnectTiffMessageBoxes();
    ForgetTiffMessages();
    std::fill(f.doc->m_pBackground, f.doc->m_pBackground + 12, 9.0f);
    const std::string cannot = "The background image cannot be read: ";
    const struct {
        std::string path, text;
    } cases[] = {
        {damagedPath, cannot + "it is not a TIFF image that can be decoded.\n" + damagedPath},
        {colourPath, cannot + "its pixels are colours, not grey samples.\n" + colourPath},
        {hugePath, " Size backround image and size current image differs !!!"},
    };
    for (const auto& c : cases) {
        MsgBox::ClearShown();
        f.view->LoadBackgroundImage(c.path);
        EXPECT_EQ(Texts(), std::vector<std::string>{c.text}) << c.path;
        EXPECT_FLOAT_EQ(f.doc->m_pBackground[4], 9.0f) << c.path;
        EXPECT_EQ(f.doc->m_bBackgroundLoaded, 0) << c.path;
    }
    SetTiffMessageSink(nullptr);
    std::remove(damagedPath.c_str());
    std::remove(colourPath.c_str());
}
