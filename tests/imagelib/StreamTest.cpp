// CpMemFile and CpIOFile against their documented results.
#include "imagelib/CpFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks a stream over memory and a stream over a C FILE for counts, positions, error states and
// ownership. A buffer or FILE given to the constructor stays the caller's, while one obtained
// through Open belongs to the stream until Close or, for memory, until GetBuffer hands it over.
// Most memory tests start from these ten bytes, each equal to its own offset, so the value read
// also tells the position it came from.
std::vector<BYTE> Bytes10()
{
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
}

TEST(MemFile, ReadCountsWholeItemsAndConsumesThePartialOne)
{
    std::vector<BYTE> data = Bytes10();
    CpMemFile f(data.data(), 10);
    BYTE buf[12] = {};
    // Ten bytes hold two whole items of four. The remaining two bytes are still copied and passed
    // over, so the position ends at 10 although only 2 is returned.
    EXPECT_EQ(f.Read(buf, 4, 3), 2u);
    EXPECT_EQ(f.Tell(), 10);
    EXPECT_EQ(std::memcmp(buf, data.data(), 10), 0);
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.GetC(), -1);
    EXPECT_EQ(f.Read(buf, 1, 1), 0u);

    // Origin 2 counts from the end: 10 - 3 = 7. Reading moves on to 8, and one step from there
    // with origin 1 reaches 9.
    ASSERT_TRUE(f.Seek(-3, 2));
    EXPECT_EQ(f.GetC(), 7);
    ASSERT_TRUE(f.Seek(1, 1));
    EXPECT_EQ(f.GetC(), 9);
    EXPECT_EQ(f.Read(nullptr, 1, 1), 0u);
    // Back at the start there is data to read, so the zeros below come from the zero size and
    // count, not from the end of the stream.
    ASSERT_TRUE(f.Seek(0, 0));
    EXPECT_EQ(f.Read(buf, 0, 5), 0u);
    EXPECT_EQ(f.Read(buf, 5, 0), 0u);
}

TEST(MemFile, SeekRefusalsKeepThePosition)
{
    std::vector<BYTE> data = Bytes10();
    CpMemFile f(data.data(), 10);
    ASSERT_TRUE(f.Seek(4, 0));
    struct Case { long offset; int origin; };
    // Three cases would land at -1: from the start, from position 4 and from the end at 10. The
    // other two use unknown origins.
    const Case cases[] = {{-1, 0}, {0, 3}, {-5, 1}, {-11, 2}, {0, -1}};
    for (const Case& c : cases) {
        EXPECT_FALSE(f.Seek(c.offset, c.origin)) << c.offset << "/" << c.origin;
        EXPECT_EQ(f.Tell(), 4);
    }
}

// Writing past the end of a caller's buffer copies the data into a buffer of
// the stream's own: the caller's buffer is neither reallocated nor freed (a
// std::vector here, which the sanitizer would catch being freed).
TEST(MemFile, GrowingNeverReallocatesACallersBuffer)
{
    std::vector<BYTE> data = Bytes10();
    {
        CpMemFile f(data.data(), 10);
        // Seeking past the end is allowed and does not change the size; only a write there does. A
        // read at that position returns nothing and sets the error, which the next write resets.
        ASSERT_TRUE(f.Seek(20, 0));
        BYTE buf[4];
        EXPECT_EQ(f.Read(buf, 1, 1), 0u);
        EXPECT_EQ(f.Error(), 1);
        EXPECT_FALSE(f.Eof() == false);
        const BYTE x = 0xEE;
        EXPECT_EQ(f.Write(&x, 1, 1), 1u);
        EXPECT_EQ(f.Size(), 21);
        // Growth adds a page to the caller's size: 10 + 4096 = 4106.
        EXPECT_EQ(f.GetCapacity(), 4106u);
        EXPECT_EQ(f.Error(), 0);
        ASSERT_TRUE(f.Seek(0, 0));
        BYTE all[21];
        ASSERT_EQ(f.Read(all, 1, 21), 21u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(all[i], i);
        for (int i = 10; i < 20; ++i)
            EXPECT_EQ(all[i], 0) << "gap byte " << i;
        EXPECT_EQ(all[20], 0xEE);
    }
    EXPECT_EQ(data, Bytes10());
}

TEST(MemFile, WritingInsideACallersBufferWritesThrough)
{
    std::vector<BYTE> data = Bytes10();
    {
        CpMemFile f(data.data(), 10);
        const BYTE x[2] = {0xAA, 0xBB};
        ASSERT_TRUE(f.Seek(3, 0));
        EXPECT_EQ(f.Write(x, 2, 1), 1u);
        EXPECT_TRUE(f.PutC(0xCC));
        EXPECT_EQ(f.Size(), 10);
    }
    // Read after the stream is gone: the bytes went straight into the vector, and destroying the
    // stream left them in place.
    EXPECT_EQ(data[3], 0xAA);
    EXPECT_EQ(data[4], 0xBB);
    EXPECT_EQ(data[5], 0xCC);
}

TEST(MemFile, OpenedStreamGrowsInPagesAndHandsItsBufferOver)
{
    CpMemFile f;
    EXPECT_EQ(f.Write("x", 1, 1), 0u); // not opened: no buffer
    EXPECT_FALSE(f.PutC(1));
    ASSERT_TRUE(f.Open());
    // A second Open is refused while the stream already has a buffer.
    EXPECT_FALSE(f.Open());
    EXPECT_EQ(f.Size(), 0);
    EXPECT_TRUE(f.Eof());

    std::vector<BYTE> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = BYTE(i * 7);
    EXPECT_EQ(f.Write(data.data(), 1000, 5), 5u);
    EXPECT_EQ(f.Size(), 5000);
    // Capacity grows in whole pages of 4096: 5000 bytes need two, and the 9000 reached below need
    // three, 12288.
    EXPECT_EQ(f.GetCapacity(), 8192u);
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(f.PutC(BYTE(i)));
    EXPECT_EQ(f.GetCapacity(), 12288u);
    EXPECT_EQ(f.Size(), 9000);

    BYTE* owned = f.GetBuffer();
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(std::memcmp(owned, data.data(), 5000), 0);
    EXPECT_TRUE(f.Close());
    // The stream no longer frees the buffer: the caller does, once.
    EXPECT_EQ(owned[4999], data[4999]);
    // The buffer comes from the malloc family, so it must go back through free, not delete.
    std::free(owned);
}

TEST(MemFile, WithoutBufferEveryOperationFailsQuietly)
{
    CpMemFile f;
    BYTE b;
    EXPECT_EQ(f.Read(&b, 1, 1), 0u);
    EXPECT_FALSE(f.Seek(0, 0));
    // A missing buffer reports -1 for position and size, which sets it apart from an opened empty
    // stream with size 0.
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_EQ(f.Size(), -1);
    EXPECT_FALSE(f.Flush());
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.Error(), -1);
    EXPECT_EQ(f.GetC(), -1);
    EXPECT_TRUE(f.Close());
}

TEST(MemFile, CloseFreesOnlyAnOwnedBuffer)
{
    std::vector<BYTE> data = Bytes10();
    CpMemFile caller(data.data(), 10);
    EXPECT_TRUE(caller.Close());
    EXPECT_EQ(caller.Size(), 10); // the caller's buffer stays attached

    CpMemFile owned;
    owned.Open();
    owned.PutC(5);
    EXPECT_TRUE(owned.Close());
    EXPECT_EQ(owned.Size(), -1);
}

// Gives each test a file path in the temporary directory. The process id keeps parallel runs
// apart, and TearDown removes the file even when an assertion ended the test early.
class IOFileTest : public ::testing::Test {
protected:
    std::string path = (std::filesystem::temp_directory_path() /
                        ("quendil_stream_" + std::to_string(::getpid()) + ".bin")).string();
    void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(IOFileTest, OwnsOnlyAFileItOpened)
{
    {
        CpIOFile f;
        ASSERT_TRUE(f.Open(path.c_str(), "wb+"));
        // Refused while a file is open, so the first FILE is not lost.
        EXPECT_FALSE(f.Open(path.c_str(), "wb+"));
        EXPECT_EQ(f.Write("abcdef", 1, 6), 6u);
        EXPECT_TRUE(f.PutC('g'));
        EXPECT_TRUE(f.Flush());
        EXPECT_TRUE(f.Close());
        EXPECT_TRUE(f.Eof());
        EXPECT_EQ(f.Size(), -1);
    }

    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    {
        CpIOFile f(fp);
        ASSERT_TRUE(f.Seek(2, 0));
        // Size leaves the position where it was.
        EXPECT_EQ(f.Size(), 7);
        EXPECT_EQ(f.Tell(), 2);
        EXPECT_EQ(f.GetC(), 'c');
        char buf[8] = {};
        // Position 3 leaves four bytes, which make two items of two although three were asked for.
        // The zeroed buffer ends the text for the string comparison.
        EXPECT_EQ(f.Read(buf, 2, 3), 2u);
        EXPECT_STREQ(buf, "defg");
        // Only a read beyond the last byte raises the end-of-file state, and that does not count
        // as an error.
        EXPECT_EQ(f.GetC(), -1);
        EXPECT_TRUE(f.Eof());
        EXPECT_EQ(f.Error(), 0);
        EXPECT_TRUE(f.Close());
        // Still open after Close ...
        EXPECT_EQ(std::fseek(fp, 0, SEEK_SET), 0);
    }
    // ... and after the stream's destruction.
    EXPECT_EQ(std::fgetc(fp), 'a');
    std::fclose(fp);

    CpIOFile none;
    BYTE b;
    EXPECT_EQ(none.Read(&b, 1, 1), 0u);
    // With no file the position is 0, unlike the memory stream, which reports -1.
    EXPECT_EQ(none.Tell(), 0);
    EXPECT_FALSE(none.Seek(0, 0));
    EXPECT_FALSE(none.PutC(1));
    EXPECT_EQ(none.GetC(), -1);
    EXPECT_EQ(none.Error(), -1);
    EXPECT_FALSE(none.Open(nullptr, "rb"));
    EXPECT_FALSE(none.Open("/nonexistent/dir/file", "rb"));
}

// The base PutC goes through Write.
TEST(StreamBase, PutCWritesOneItem)
{
    struct Counting : CpMemFile {
        int writes = 0;
        size_t Write(const void* b, size_t s, size_t c) override
        {
            ++writes;
            return CpMemFile::Write(b, s, c);
        }
        // The qualified call runs the base version whatever CpMemFile does in its own PutC. The
        // base then reaches the counting Write through the virtual call, and writes becomes 1.
        bool PutC(BYTE c) override { return CpFile::PutC(c); }
    } f;
    f.Open();
    EXPECT_TRUE(f.PutC(9));
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(f.Size(), 1);
}

} // namespace
