// TIFF stacks as the document, the background loader and the conversions read them through
// the stack's reader: signed samples, a cut stack, the frame limit of the conversions. The
// reader on its own is tested in tests/stacks.
#include "app/Background.h"
#include "app/CzefoDoc.h"
#include "app/StartupObjects.h"
#include "stacks/SpeFile.h"
#include "stacks/StackReader.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "tests/imagelib/TiffFixtures.h"
#include "tests/stacks/StackFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace stackfix;

std::string StackData(const std::string& name) { return std::string(QUENDIL_TESTS_DIR) + "/stacks/data/" + name; }

// The reader's fixture, with the message boxes scripted and no channel pair pending.
class TiffStacks : public TiffStackTest
{
protected:
    void SetUp() override
    {
        TiffStackTest::SetUp();
        MsgBox::SetScripted(true);
        MsgBox::ClearShown();
        g_bOpenTwoChannels = 0;
    }
    void TearDown() override
    {
        g_bOpenTwoChannels = 0;
        MsgBox::SetScripted(false);
        TiffStackTest::TearDown();
    }
};

// A stack written by another program (10 frames of 64 x 48, int16) as every reader of a
// TIFF stack takes it: the stack's reader, the document's frame 0, the background loader
// and the single conversion into an SPE stack.
TEST_F(TiffStacks, ASignedStackFromAnotherProgramReadsSignedEverywhere)
{
    const std::string path = Path("int16.tif");
    fs::copy_file(StackData("tif_stack_int16_signed.tif"), path);
    const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->FrameCount(), 10);
    ASSERT_EQ(reader->Width(), 64);
    std::vector<float> plane(64 * 48);
    ASSERT_TRUE(reader->ReadFrame(1, plane.data()));
    EXPECT_EQ(plane[0], -2001.f);
    EXPECT_EQ(plane[2], -1865.f);

    auto doc = std::make_unique<CzefoDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(path));
    EXPECT_EQ(doc->m_pWorkFrame[0], -2001.f);
    EXPECT_EQ(doc->m_pWorkFrame[1], -2000.f);

    std::vector<float> background;
    ASSERT_EQ(ReadBackgroundFile(path, 64, 48, background), BackgroundRead::Ok);
    EXPECT_EQ(background[0], -2001.f);

    const std::string spe = doc->ConvertSingleTiffToSpe(path);
    ASSERT_EQ(spe, Path("int16.spe"));
    stacks::StackInfo info;
    ASSERT_EQ(stacks::OpenStackFile(spe, info, nullptr), stacks::StackOpenResult::Ok);
    ASSERT_EQ(info.frameCount, 10);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 1, plane.data()));
    EXPECT_EQ(plane[0], -2001.f);
    EXPECT_EQ(plane[2], -1865.f);
}

// The document says it once, through the message box, and opens the frames there are.
TEST_F(TiffStacks, TheDocumentOpensACutStackWithOneMessage)
{
    std::vector<tifffix::Page> pages;
    for (int f = 0; f < 40; ++f)
        pages.push_back(Page16(8, 6, 10 * f + 1));
    const std::string path = Path("forty.tif");
    ASSERT_TRUE(tifffix::Write(path, pages));
    std::vector<uint8_t> bytes = ReadBytes(path);
    // Cut inside the link from page 20 to page 21: pages 1 to 19 are whole.
    bytes.resize(NextPointer(bytes, Directories(bytes)[19]) + 2);
    WriteBytes(path, bytes);
    const int held = 19;
    ConnectTiffMessageBoxes();
    auto doc = std::make_unique<CzefoDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(path));
    SetTiffMessageSink(nullptr);
    EXPECT_EQ(doc->m_nFrameCount, held);
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    const std::string& text = MsgBox::Shown()[0].text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(stacks::FramesText(doc->m_nFrameCount) + " could be read"), std::string::npos) << text;
    EXPECT_EQ(doc->m_pWorkFrame[3], 4.f);
}

// The conversions read through the stack's reader: more than 1024 pages are limited with
// the reader's message, and a cut stack converts the frames it holds after saying so once.
TEST_F(TiffStacks, ConversionsTakeTheReadersLimitsAndMessages)
{
    std::vector<tifffix::Page> many;
    for (int f = 0; f < 1030; ++f)
        many.push_back(Page16(2, 2, f));
    ASSERT_TRUE(tifffix::Write(Path("many.tif"), many));
    CzefoDoc doc;
    ASSERT_EQ(doc.ConvertSingleTiffToSpe(Path("many.tif")), Path("many.spe"));
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(MsgBox::Shown()[0].text, "Max allowed frames is 1024 !!!");
    stacks::StackInfo info;
    ASSERT_EQ(stacks::OpenStackFile(Path("many.spe"), info, nullptr), stacks::StackOpenResult::Ok);
    EXPECT_EQ(info.frameCount, 1024);
    std::vector<float> plane(4);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 1023, plane.data()));
    EXPECT_EQ(plane[3], 1026.f);

    // A pair whose first stack is cut after 3 of 6 pages: the 3 frames, said once.
    std::vector<tifffix::Page> six;
    for (int f = 0; f < 6; ++f)
        six.push_back(Page16(4, 3, 50 * f));
    ASSERT_TRUE(tifffix::Write(Path("cut1.tif"), six));
    ASSERT_TRUE(tifffix::Write(Path("cut2.tif"), six));
    std::vector<uint8_t> bytes = ReadBytes(Path("cut1.tif"));
    bytes.resize(Directories(bytes)[3] - 4);
    WriteBytes(Path("cut1.tif"), bytes);
    MsgBox::ClearShown();
    g_bOpenTwoChannels = 1;
    auto pair = std::make_unique<CzefoDoc>();
    ASSERT_TRUE(pair->OnOpenDocument(Path("cut1.tif")));
    EXPECT_EQ(pair->GetStackPath(), Path("cut1-2.spe"));
    EXPECT_EQ(pair->m_nFrameCount, 3);
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(MsgBox::Shown()[0].text.rfind(stacks::IncompleteStackMessage(Path("cut1.tif"),
                                                                   "the chain of its pages breaks off after page 3", 3),
                                            0),
              0u)
        << MsgBox::Shown()[0].text;
}

} // namespace
