// TIFF stack frames as the frame loop reads them through the stack's reader (the reader on
// its own is tested in tests/stacks).
#include "imagelib/CpImage.h"
#include "stacks/StackReader.h"
#include "tracking/FrameLoop.h"
#include "tests/imagelib/TiffFixtures.h"
#include "tests/stacks/StackFixtures.h"
#include "tests/tracking/TrackingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

using namespace stackfix;

// A frame loop over a TIFF stack of w x h pages, read through the image library.
struct TiffLoop
{
    TiffLoop(const std::string& path, int w, int h, int frames)
        : working(size_t(w) * h), raw(size_t(w) * h), sum(size_t(w) * h), last(size_t(w) * h),
          range(size_t(w) * h), reader(TiffReader(path, w, h, frames))
    {
        st.doc.reader = reader.get();
        st.doc.frameCount = frames;
        st.doc.width = w;
        st.doc.height = h;
        st.doc.stackPath = path;
        st.doc.workingFrame = working.data();
        st.doc.rawFrame = raw.data();
        st.doc.stackSum = sum.data();
        st.doc.stackLast = last.data();
        st.doc.rangeFrame = range.data();
        st.doc.store = store.get();
        st.view.params = &params;
    }
    // Runs the frame loop from `first` to `last` as the tests below do and returns its messages.
    std::vector<std::string> Play(int first, int last)
    {
        std::vector<std::string> messages;
        st.hooks.message = [&](const std::string& m) { messages.push_back(m); };
        tracking::ProcessFramesCore(st, first, last, 1, 0, -1);
        st.hooks.message = nullptr;
        return messages;
    }
    std::unique_ptr<tracking::TrackStore> store{new tracking::TrackStore};
    tracking::TrackingParameters params;
    std::vector<float> working, raw;
    std::vector<double> sum, last, range;
    std::unique_ptr<stacks::StackFrameReader> reader;
    tracking::FrameLoopState st;
};

TEST(TiffFrame, TheFrameLoopReadsTiffStacksThroughTheirReader)
{
    const synth::Stack s = synth::Generate(QuietStack(32, 3, 1, 2));
    const std::string path = UniqueTempPath("loop.tif");
    ASSERT_TRUE(synth::WriteTiff16(path, s));
    TiffLoop loop(path, 32, 32, 3);
    tracking::FrameLoopState& st = loop.st;
    tracking::ProcessFramesCore(st, 1, 3, 1, 0, -1);
    EXPECT_EQ(st.doc.currentFrame, 2);
    EXPECT_NEAR(loop.raw[size_t(7) * 32 + 9], std::round(s.at(2, 9, 7)), 0.5);
}

// Pages that are not frames of the stack: another size than the first page (the samples
// would be taken with the wrong stride), or a page the file no longer holds whole. The
// plane is left as it was, and the frame loop stops with a message instead of tracking on
// the previous frame's samples.
TEST(TiffFrame, PagesThatAreNotFramesOfTheStackAreRefused)
{
    auto page = [](uint32_t w, uint32_t h, uint16_t base) {
        tifffix::Page p;
        p.width = w;
        p.height = h;
        p.bps = 16;
        std::vector<uint16_t> v(size_t(w) * h);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = uint16_t(base + i);
        p.data = tifffix::Samples16(v);
        return p;
    };
    const std::string mixed = UniqueTempPath("mixed.tif");
    ASSERT_TRUE(tifffix::Write(mixed, {page(16, 12, 100), page(16, 12, 200), page(12, 16, 300), page(20, 12, 400)}));
    const std::unique_ptr<stacks::StackFrameReader> stack = TiffReader(mixed, 16, 12, 5);
    std::vector<float> plane(16 * 12, -1.f);
    ASSERT_TRUE(stack->ReadFrame(1, plane.data()));
    EXPECT_EQ(plane[size_t(3) * 16 + 5], 200.f + 3 * 16 + 5);
    for (int f : {2, 3, 4}) {
        std::vector<float> before = plane;
        EXPECT_FALSE(stack->ReadFrame(f, plane.data())) << f;
        EXPECT_EQ(plane, before) << f;
    }

    // The frame loop over the same file: frame 1 is read, frame 2 stops it.
    TiffLoop loop(mixed, 16, 12, 4);
    const std::vector<std::string> messages = loop.Play(1, 4);
    EXPECT_EQ(loop.st.doc.currentFrame, 1);
    EXPECT_EQ(loop.raw[size_t(3) * 16 + 5], 200.f + 3 * 16 + 5);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Frame 2 cannot be read from " + mixed, 0), 0u) << messages[0];
}

// A page that lost rows (a damaged strip) or a colour page is not a frame: the frame loop
// stops there with its own message, the only one the user gets (libtiff's complaints about
// the page are not shown on top of it), and the frame before stays as it was read.
TEST(TiffFrame, DamagedAndColourPagesStopTheLoopInOneMessage)
{
    auto grey = [](uint16_t base) { return tifffix::RampPage16(16, 8, base); };
    const tifffix::Page colour = tifffix::ColourPage(16, 8, 77);
    const std::string damaged = UniqueTempPath("damaged.tif"), coloured = UniqueTempPath("coloured.tif");
    ASSERT_TRUE(tifffix::Write(damaged, {grey(100), grey(200), grey(300)}));
    ASSERT_TRUE(tifffix::Write(coloured, {grey(100), grey(200), colour}));
    ASSERT_NO_FATAL_FAILURE(tifffix::DamageStrip(damaged, 2, 1));
    for (const std::string& path : {damaged, coloured}) {
        SCOPED_TRACE(path);
        tifffix::MessageRecorder library;
        TiffLoop loop(path, 16, 8, 3);
        const std::vector<std::string> messages = loop.Play(0, 3);
        EXPECT_EQ(loop.st.doc.currentFrame, 1);
        EXPECT_EQ(loop.raw[size_t(3) * 16 + 5], 200.f + 3 * 16 + 5);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Frame 2 cannot be read from " + path, 0), 0u) << messages[0];
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].text;
    }
}

// A page the stack's reader refuses for what it holds stops the loop with the reader's
// reason, not with a guess that the file was cut or changed since it was opened.
TEST(TiffFrame, ARefusedPageStopsTheLoopWithTheReadersReason)
{
    const struct
    {
        const char* name;
        tifffix::Page third;
        const char* reason;
    } cases[] = {
        {"colour16", ColourPage16(16, 8, 77), "its pages are colour images"},
        {"colour8", tifffix::ColourPage(16, 8, 77), "its pages are colour images"},
        {"float", FloatPage(16, 8, 32), "floating-point samples"},
        {"signed", Page16(16, 8, 300, SAMPLEFORMAT_INT), "page 3 holds signed samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = UniqueTempPath(std::string(c.name) + ".tif");
        ASSERT_TRUE(tifffix::Write(path, {Page16(16, 8, 100), Page16(16, 8, 200), c.third}));
        TiffLoop loop(path, 16, 8, 3);
        const std::vector<std::string> messages = loop.Play(0, 3);
        EXPECT_EQ(loop.st.doc.currentFrame, 1);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Frame 2 cannot be read from " + path + ": ", 0), 0u) << messages[0];
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
        EXPECT_EQ(messages[0].find("cut short"), std::string::npos) << messages[0];
    }
}

} // namespace
