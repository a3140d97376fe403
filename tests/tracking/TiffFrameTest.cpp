// TIFF stack frames through the image library, as the frame loop reads them.
#include "imagelib/CpImage.h"
#include "tracking/FrameLoop.h"
#include "tracking/TiffFrame.h"
#include "tests/tracking/TrackingFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TiffFrame, PagesComeBackUprightWithTheirSixteenBitSamples)
{
    const synth::Stack s = synth::Generate(QuietStack(40, 4, 2, 8));
    const std::string path = UniqueTempPath("stack.tif");
    ASSERT_TRUE(synth::WriteTiff16(path, s));
    CpImage stack;
    std::vector<float> plane(40 * 40, -1.f);
    for (int f : {2, 0, 3}) {
        ASSERT_TRUE(ReadTiffStackFrame(stack, path, f, 40, 40, plane.data())) << f;
        double worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                worst = std::max(worst, std::abs(double(plane[size_t(y) * 40 + x]) - std::round(s.at(f, x, y))));
        EXPECT_LE(worst, 0.5) << f;
    }
    EXPECT_FALSE(stack.info.bBuf1Valid); // the sample buffer is released after each frame
}

TEST(TiffFrame, TheFrameLoopReadsTiffStacksThroughItsHook)
{
    const synth::Stack s = synth::Generate(QuietStack(32, 3, 1, 2));
    const std::string path = UniqueTempPath("loop.tif");
    ASSERT_TRUE(synth::WriteTiff16(path, s));
    std::unique_ptr<TrackStore> store(new TrackStore);
    TrackingParameters params;
    std::vector<float> working(32 * 32), raw(32 * 32);
    std::vector<double> sum(32 * 32), last(32 * 32), range(32 * 32);
    FrameLoopState st;
    st.doc.fileKind = 123;
    st.doc.frameCount = 3;
    st.doc.width = st.doc.height = 32;
    st.doc.stackPath = path;
    st.doc.workingFrame = working.data();
    st.doc.rawFrame = raw.data();
    st.doc.stackSum = sum.data();
    st.doc.stackLast = last.data();
    st.doc.rangeFrame = range.data();
    st.doc.store = store.get();
    st.view.params = &params;
    CpImage stack;
    st.hooks.readTiffFrame = [&](int f, float* plane) { return ReadTiffStackFrame(stack, path, f, 32, 32, plane); };
    ProcessFramesCore(st, 1, 3, 1, 0, -1);
    EXPECT_EQ(st.doc.currentFrame, 2);
    EXPECT_NEAR(raw[size_t(7) * 32 + 9], std::round(s.at(2, 9, 7)), 0.5);
}

} // namespace
