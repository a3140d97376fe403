// Choosing a frame of a multi-frame GIF or icon file through the dispatch: a frame past the
// last is refused with a message, by file as from memory, and the caller's image stays.
#include "imagelib/CpImage.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FileCase
{
    const char* name;
    DWORD type;
    long frames;
    const char* pastTheLast;
};

const FileCase kFiles[] = {
    {"gif_anim_4frames.gif", CPIMAGE_FORMAT_GIF, 4, "Error: frame not present in GIF file"},
    {"ico_2entries.ico", CPIMAGE_FORMAT_ICO, 2, "Error: icon not present in ICO file"},
};

// A small image that a failed load must leave as it was.
void Previous(CpImage& img)
{
    img.Create(5, 3, 24, 0);
    img.SetPixelColor(4, 2, RGBQUAD{1, 2, 3, 0});
}

void ExpectPrevious(const CpImage& img)
{
    ASSERT_TRUE(img.IsValid());
    EXPECT_EQ(img.GetWidth(), 5u);
    EXPECT_EQ(img.GetHeight(), 3u);
    EXPECT_EQ(img.GetPixelColor(4, 2).rgbRed, 3);
}

} // namespace

TEST(FrameChoice, FramePastTheLastIsRefusedWithAMessage)
{
    for (const FileCase& c : kFiles) {
        for (long frame : {c.frames, c.frames + 5, -1L}) {
            SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(frame));
            { // by file: no fallback to the first frame of whatever decoder accepts it
                CpImage img;
                Previous(img);
                img.SetFrame(frame);
                EXPECT_FALSE(img.Load(datafiles::Path(c.name).c_str(), c.type));
                EXPECT_STREQ(img.GetLastError(), c.pastTheLast);
                EXPECT_EQ(img.GetNumFrames(), c.frames);
                ExpectPrevious(img);
            }
            { // from memory
                std::vector<uint8_t> bytes = datafiles::Read(c.name);
                ASSERT_FALSE(bytes.empty());
                CpImage img;
                Previous(img);
                img.SetFrame(frame);
                EXPECT_FALSE(img.Decode(bytes.data(), DWORD(bytes.size()), c.type));
                EXPECT_STREQ(img.GetLastError(), c.pastTheLast);
                EXPECT_EQ(img.GetNumFrames(), c.frames);
                ExpectPrevious(img);
            }
        }
    }
}

TEST(FrameChoice, EveryFrameUpToTheLastLoads)
{
    for (const FileCase& c : kFiles) {
        for (long frame = 0; frame < c.frames; ++frame) {
            SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(frame));
            CpImage img;
            img.SetFrame(frame);
            ASSERT_TRUE(img.Load(datafiles::Path(c.name).c_str(), c.type)) << img.GetLastError();
            EXPECT_TRUE(img.IsValid());
            EXPECT_EQ(img.GetType(), c.type);
            EXPECT_EQ(img.GetNumFrames(), c.frames);
        }
    }
}
