// TIFF stack frames through the stack's reader over the image library: pages come back
// upright with their samples, and page headers that would size huge buffers are refused.
#include "imagelib/CpImage.h"
#include "stacks/StackReader.h"
#include "tests/imagelib/TiffFixtures.h"
#include "tests/stacks/StackFixtures.h"
#include "tests/support/QuietStack.h"
#include "tools/synth/SyntheticStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

using namespace stackfix;

TEST(TiffFrame, PagesComeBackUprightWithTheirSixteenBitSamples)
{
    const synth::Stack s = synth::Generate(QuietStack(40, 4, 2, 8));
    const std::string path = tifffix::TempPath("stack.tif");
    ASSERT_TRUE(synth::WriteTiff16(path, s));
    const std::unique_ptr<stacks::StackFrameReader> stack = TiffReader(path, 40, 40, 4);
    std::vector<float> plane(40 * 40, -1.f);
    for (int f : {2, 0, 3}) {
        ASSERT_TRUE(stack->ReadFrame(f, plane.data())) << f;
        double worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                worst = std::max(worst, std::abs(double(plane[size_t(y) * 40 + x]) - std::round(s.at(f, x, y))));
        EXPECT_LE(worst, 0.5) << f;
    }
    EXPECT_FALSE(stack->TiffImage()->info.bBuf1Valid); // the sample buffer is released after each frame
}

// A tiny stack file whose page header claims thousands of samples per pixel on a wide row,
// or tiles far larger than the page, is refused before its buffers are sized from that
// claim (gigabytes for a few kilobytes).
TEST(TiffFrame, PageHeadersThatWouldSizeHugeBuffersAreRefusedAtOnce)
{
    const char* const kShort = "TIFF file shorter than its page";
    struct Case {
        const char* name;
        uint16_t bps;
        bool tiled;
        std::vector<std::pair<uint16_t, uint32_t>> patches;
        const char* error;
    } cases[] = {
        // The claim is compared with the file's bytes before any buffer is sized.
        {"spp8.tif", 8, false, {{TIFFTAG_IMAGEWIDTH, 65535}, {TIFFTAG_SAMPLESPERPIXEL, 4096}}, kShort},
        {"spp16.tif", 16, false, {{TIFFTAG_IMAGEWIDTH, 65535}, {TIFFTAG_SAMPLESPERPIXEL, 4096}}, kShort},
        {"tile8.tif", 8, true, {{TIFFTAG_TILEWIDTH, 65520}, {TIFFTAG_TILELENGTH, 65520}}, kShort},
        {"tile16.tif", 16, true, {{TIFFTAG_TILEWIDTH, 65520}, {TIFFTAG_TILELENGTH, 65520}}, kShort},
    };
    for (const Case& c : cases) {
        tifffix::MessageRecorder quiet;
        tifffix::Page p;
        p.width = 16;
        p.height = 12;
        p.bps = c.bps;
        p.rowsPerStrip = 12;
        if (c.tiled)
            p.tileWidth = p.tileLength = 16;
        p.data.assign(size_t(16) * 12 * (c.bps / 8), 7);
        const std::string path = tifffix::TempPath(c.name);
        ASSERT_TRUE(tifffix::Write(path, {p}));
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        in.close();
        for (const auto& [tag, value] : c.patches)
            ASSERT_TRUE(tifffix::PatchTag(file, tag, value)) << c.name << " " << tag;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        const std::unique_ptr<stacks::StackFrameReader> stack = TiffReader(path, 16, 12, 1);
        std::vector<float> plane(16 * 12, -1.f);
        EXPECT_FALSE(stack->ReadFrame(0, plane.data())) << c.name;
        EXPECT_STREQ(stack->TiffImage()->GetLastError(), c.error) << c.name;
        EXPECT_EQ(plane[0], -1.f) << c.name;
    }
}

} // namespace
