// One reader per stack format behind one interface: every format gives back the samples it
// holds, in any order of frames; bin stacks give a geometry and no sample.
#include "stacks/StackReader.h"
#include "tests/stacks/StackFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace stackfix;

class StackFrameReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("stackreaders_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

// Every format: its geometry, and each frame's samples whether the frames are read one
// after another, out of order or again; a frame past the end leaves the plane as it was.
TEST_F(StackFrameReaders, EveryFormatGivesBackTheSamplesItHolds)
{
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const synth::Stack s = KnownStack(c.width, c.height, c.frames);
        const std::string path = Path(c.name);
        ASSERT_TRUE(c.write(path, s));
        std::vector<std::string> said;
        const std::unique_ptr<stacks::StackFrameReader> reader = stacks::OpenStackReader(
            path, stacks::StackKindOfPath(path), [&](const std::string& m) { said.push_back(m); });
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(said.empty());
        EXPECT_EQ(reader->Kind(), c.kind);
        ASSERT_EQ(reader->Width(), c.width);
        ASSERT_EQ(reader->Height(), c.height);
        ASSERT_EQ(reader->FrameCount(), c.frames);
        std::vector<float> plane(size_t(c.width) * c.height, -1.f);
        std::vector<int> order;
        for (int f = 0; f < c.frames; ++f)
            order.push_back(f);
        for (int f = c.frames - 1; f >= 0; f -= 2)
            order.push_back(f);
        order.push_back(0);
        for (int f : order) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << "frame " << f;
            ASSERT_EQ(plane, Frame(s, f)) << "frame " << f;
        }
        // Closed and read again: the file is opened anew.
        reader->Close();
        ASSERT_TRUE(reader->ReadFrame(c.frames - 1, plane.data()));
        EXPECT_EQ(plane, Frame(s, c.frames - 1));
        const std::vector<float> before = plane;
        EXPECT_FALSE(reader->ReadFrame(c.frames, plane.data()));
        EXPECT_FALSE(reader->ReadFrame(-1, plane.data()));
        EXPECT_EQ(plane, before);
    }
}

// bin stacks have a geometry but no sample is read from them.
TEST_F(StackFrameReaders, BinStacksHaveAGeometryButNoSamples)
{
    const std::string path = Path("cells.bin");
    ASSERT_TRUE(WriteBytes(path, std::vector<unsigned char>(50 * 64 * 64 * 2, 7)));
    const std::unique_ptr<stacks::StackFrameReader> reader =
        stacks::OpenStackReader(path, stacks::StackKind::Bin, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Width(), 64);
    EXPECT_EQ(reader->FrameCount(), 50);
    std::vector<float> plane(64 * 64, -1.f);
    EXPECT_FALSE(reader->ReadFrame(0, plane.data()));
    EXPECT_EQ(plane[0], -1.f);
    EXPECT_FALSE(stacks::FrameLoopReadsKind(reader->Kind()));
}

} // namespace
