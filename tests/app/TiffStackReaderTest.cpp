// TIFF stacks as the document, the frame loop, the background loader and the conversions
// read them through the stack's reader: signed samples, a cut stack, files of other programs
// (several channels, frames after one directory, a tiled stack cut inside a page), the frame
// limit of the conversions. The reader on its own is tested in tests/stacks.
#include "app/Background.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/StartupObjects.h"
#include "stacks/SpeFile.h"
#include "stacks/StackReader.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "tracking/FrameLoop.h"
#include "tracking/TrackStore.h"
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

// Signed stacks as every reader of a TIFF stack takes them: the stack's reader, the
// document's frame 0, the background loader and the single conversion into an SPE stack.
// Signed 16- and 8-bit stacks written by another program (10 frames of 64 x 48 int16, 4
// frames of 24 x 20 int8) and a signed 8-bit stack written here.
TEST_F(TiffStacks, SignedStacksReadSignedEverywhere)
{
    struct Case {
        const char* what;
        std::string name;                 // in tests/stacks/data; empty: written here
        int width, height, frames;
        float frame0[2], frame1[3];       // samples 0, 1 of frame 0 and 0, 1, 2 of frame 1
    } cases[] = {
        {"int16 from another program", "tif_stack_int16_signed.tif", 64, 48, 10, {-2001.f, -2000.f},
         {-2001.f, -2000.f, -1865.f}},
        {"int8 from another program", "tif_stack_int8.tif", 24, 20, 4, {47.f, 68.f}, {-47.f, 90.f, -25.f}},
        {"int8 written here", "", 4, 3, 3, {-6.f, -5.f}, {-16.f, -15.f, -14.f}},
    };
    auto check = [&](const Case& c) {
        const std::string path = Path("signed.tif");
        fs::remove(path);
        fs::remove(Path("signed.spe"));
        if (c.name.empty()) {
            std::vector<tifffix::Page> pages;
            for (int f = 0; f < c.frames; ++f)
                pages.push_back(Page8(4, 3, -6 - 10 * f, SAMPLEFORMAT_INT));
            ASSERT_TRUE(tifffix::Write(path, pages));
        } else {
            fs::copy_file(StackData(c.name), path);
        }
        const size_t n = size_t(c.width) * c.height;
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->FrameCount(), c.frames);
        ASSERT_EQ(reader->Width(), c.width);
        std::vector<float> plane(n);
        ASSERT_TRUE(reader->ReadFrame(1, plane.data()));
        EXPECT_EQ(std::vector<float>(plane.begin(), plane.begin() + 3),
                  std::vector<float>(c.frame1, c.frame1 + 3));

        auto doc = std::make_unique<CzefoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(path));
        EXPECT_EQ(doc->m_pWorkFrame[0], c.frame0[0]);
        EXPECT_EQ(doc->m_pWorkFrame[1], c.frame0[1]);

        std::vector<float> background;
        ASSERT_EQ(ReadBackgroundFile(path, c.width, c.height, background), BackgroundRead::Ok);
        EXPECT_EQ(background[0], c.frame0[0]);
        EXPECT_EQ(background[1], c.frame0[1]);

        const std::string spe = doc->ConvertSingleTiffToSpe(path);
        ASSERT_EQ(spe, Path("signed.spe"));
        stacks::StackInfo info;
        ASSERT_EQ(stacks::OpenStackFile(spe, info, nullptr), stacks::StackOpenResult::Ok);
        ASSERT_EQ(info.frameCount, c.frames);
        ASSERT_TRUE(stacks::ReadStackFrame(info, 1, plane.data()));
        EXPECT_EQ(std::vector<float>(plane.begin(), plane.begin() + 3),
                  std::vector<float>(c.frame1, c.frame1 + 3));
        EXPECT_TRUE(MsgBox::Shown().empty()) << MsgBox::Shown()[0].text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// The frame loop over the document's stack reader, as the view plays it.
class Player
{
public:
    explicit Player(CzefoDoc& doc)
    {
        tracking::FrameLoopDocument& d = st_->doc;
        d.reader = doc.m_pStackReader.get();
        d.frameCount = doc.m_nFrameCount;
        d.width = doc.m_pImage->GetWidth();
        d.height = doc.m_pImage->GetHeight();
        d.stackPath = doc.m_strStackPath;
        PullDocumentPlanes(doc, d);
        d.store = store_.get();
        st_->view.params = &params_;
        st_->hooks.message = [](const std::string& m) { MsgBox::Show(m); };
    }
    // Plays frames first .. last - 1; the raw frame is then the last of them.
    void Play(int first, int last) { tracking::ProcessFramesCore(*st_, first, last, 1, 0, -1); }
    const tracking::FrameLoopState& State() const { return *st_; }

private:
    std::unique_ptr<tracking::TrackStore> store_ = std::make_unique<tracking::TrackStore>(); // too large for the stack
    tracking::TrackingParameters params_;
    std::unique_ptr<tracking::FrameLoopState> st_ = std::make_unique<tracking::FrameLoopState>();
};

// A cut stack: the document says it once, through the message box, and opens the frames
// there are; playing them through the frame loop afterwards (the file let go and opened
// again) says nothing more, with libtiff's boxes connected as in the program.
TEST_F(TiffStacks, ACutStackGetsOneMessageOpenedAndPlayed)
{
    std::vector<tifffix::Page> pages;
    for (int f = 0; f < 40; ++f)
        pages.push_back(Page16(8, 6, 10 * f + 1));
    const std::string path = Path("forty.tif");
    ASSERT_TRUE(tifffix::Write(path, pages));
    const std::vector<uint8_t> whole = ReadBytes(path);
    const std::vector<uint32_t> dirs = Directories(whole);
    struct Case {
        const char* what;
        size_t size;   // bytes kept
        int held;
    } cases[] = {
        // Pages 1 to 19 are whole, the link from page 20 to page 21 is cut.
        {"cut inside a link", NextPointer(whole, dirs[19]) + 2, 19},
        // The directory of page 21 is cut.
        {"cut inside a directory", dirs[20] + 5, 20},
    };
    ConnectTiffMessageBoxes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + long(c.size)));
        MsgBox::ClearShown();
        auto doc = std::make_unique<CzefoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(path));
        EXPECT_EQ(doc->m_nFrameCount, c.held);
        ASSERT_EQ(MsgBox::Shown().size(), 1u);
        const std::string text = MsgBox::Shown()[0].text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(stacks::FramesText(doc->m_nFrameCount) + " could be read"), std::string::npos) << text;
        EXPECT_EQ(doc->m_pWorkFrame[3], 4.f);

        // Played through the frame loop over the document's reader, as the view plays it:
        // from the last frame, then from the start.
        Player player(*doc);
        player.Play(c.held - 1, c.held);
        EXPECT_EQ(doc->m_pRawFrame[3], float(10 * (c.held - 1) + 4));
        doc->m_pStackReader->Close();
        player.Play(0, c.held);
        EXPECT_EQ(player.State().doc.currentFrame, c.held - 1);
        EXPECT_EQ(doc->m_pRawFrame[3], float(10 * (c.held - 1) + 4));
        EXPECT_EQ(MsgBox::Shown().size(), 1u) << MsgBox::Shown().back().caption << ": " << MsgBox::Shown().back().text;
    }
    SetTiffMessageSink(nullptr);
}

// Files written by another program, opened by the document and played: a hyperstack and an
// OME-TIFF file of 2 channels open as their 8 pages in file order with one message saying so,
// as does an OME-TIFF file of two images, saying which frames are whose;
// an ImageJ stack stored after one directory opens with its 5 frames and no message; a tiled
// stack cut inside its second page opens with its first page and one message. Playing them
// afterwards says nothing more, and frame f as played is frame f as every other reader of
// the stack reads it (a reader made anew, the background loader, the conversion into SPE).
TEST_F(TiffStacks, FilesFromAnotherProgramOpenWithOneMessageAndPlayTheFramesTheyOpenedWith)
{
    // Channel 2 of the two-channel files holds 50000 minus channel 1; the second image of the
    // file of two images starts its ramp at 5000.
    auto channels = [](int f, int x, int y) { return f % 2 ? 50000 - Spot(f, x, y) : Spot(f, x, y); };
    auto images = [](int f, int x, int y) { return Spot(f % 3, x, y) + (f < 3 ? 0 : 4800); };
    struct Case {
        const char* file;
        int frames;
        int (*sample)(int f, int x, int y);
        std::string said; // the start of the one message; empty: none
    } cases[] = {
        {"imagej_hyperstack_t4c2.tif", 8, channels, "is an ImageJ hyperstack of 2 channels x 4 time points (8 images)."},
        {"ome_t4c2.tif", 8, channels, "is an OME-TIFF file of 2 channels x 4 time points (8 images)."},
        {"imagej_5frames_one_ifd.tif", 5, Spot, ""},
        {"tif_stack_tiled_cut_in_page2.tif", 1, Spot, "is damaged or incomplete: page 2 lies partly past the end"},
        {"ome_two_images_t3.tif", 6, images,
         "is an OME-TIFF file of 2 images: \"Image0\" (3 time points) as frames 1-3, \"Image1\" (3 time points) as "
         "frames 4-6."},
    };
    ConnectTiffMessageBoxes();
    auto check = [&](const Case& c) {
        const std::string path = Path(c.file);
        fs::copy_file(StackData(c.file), path, fs::copy_options::overwrite_existing);
        fs::remove(path.substr(0, path.size() - 4) + ".spe");
        MsgBox::ClearShown();
        auto doc = std::make_unique<CzefoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(path));
        ASSERT_EQ(doc->m_nFrameCount, c.frames);
        if (c.said.empty()) {
            EXPECT_TRUE(MsgBox::Shown().empty()) << MsgBox::Shown()[0].text;
        } else {
            ASSERT_EQ(MsgBox::Shown().size(), 1u);
            EXPECT_NE(MsgBox::Shown()[0].text.find(path + " " + c.said), std::string::npos) << MsgBox::Shown()[0].text;
        }
        const size_t shown = MsgBox::Shown().size();
        const size_t n = 40 * 28;
        std::vector<float> frame0(doc->m_pWorkFrame, doc->m_pWorkFrame + n), plane(n);

        // Every frame as played, the last first, then all from the start; each as a reader
        // made anew reads it.
        Player player(*doc);
        const stacks::StackInfo info = doc->m_pStackReader->Info();
        for (int f = c.frames - 1; f >= 0; f -= 3) {
            player.Play(f, f + 1);
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data())) << f;
            EXPECT_EQ(std::vector<float>(doc->m_pRawFrame, doc->m_pRawFrame + n), plane) << "frame " << f;
        }
        doc->m_pStackReader->Close();
        player.Play(0, c.frames);
        EXPECT_EQ(player.State().doc.currentFrame, c.frames - 1);
        ASSERT_TRUE(stacks::ReadStackFrame(info, c.frames - 1, plane.data()));
        EXPECT_EQ(std::vector<float>(doc->m_pRawFrame, doc->m_pRawFrame + n), plane);
        const int last = c.frames - 1, x = 8 + 2 * last; // the spot of the last frame
        EXPECT_EQ(plane[size_t(14) * 40 + size_t(x)], float(c.sample(last, x, 14)));

        std::vector<float> background;
        ASSERT_EQ(ReadBackgroundFile(path, 40, 28, background), BackgroundRead::Ok);
        EXPECT_EQ(background, frame0);
        ASSERT_TRUE(stacks::ReadStackFrame(info, 0, plane.data()));
        EXPECT_EQ(plane, frame0);
        EXPECT_EQ(MsgBox::Shown().size(), shown) << MsgBox::Shown().back().caption << ": " << MsgBox::Shown().back().text;

        // The conversion into an SPE stack takes the same frames, after the same one message.
        MsgBox::ClearShown();
        const std::string spe = doc->ConvertSingleTiffToSpe(path);
        ASSERT_EQ(spe, path.substr(0, path.size() - 4) + ".spe");
        EXPECT_EQ(MsgBox::Shown().size(), shown);
        stacks::StackInfo converted;
        ASSERT_EQ(stacks::OpenStackFile(spe, converted, nullptr), stacks::StackOpenResult::Ok);
        ASSERT_EQ(converted.frameCount, c.frames);
        std::vector<float> tiff(n);
        for (int f = 0; f < c.frames; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(converted, f, plane.data()));
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, tiff.data()));
            EXPECT_EQ(plane, tiff) << "frame " << f;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        check(c);
    }
    SetTiffMessageSink(nullptr);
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
