// CImageIterator: positioning, row copies, and no access outside the rows.
#include "imagelib/ImageIterator.h"
#include "tests/imagelib/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Walks the rows from height - 1 down to 0, which is top to bottom on screen because the first row
// in memory is the lowest.
TEST(ImageIterator, StepsDownFromTheTopRow)
{
    CpImage img(5, 3, 8);
    CImageIterator it(&img);
    EXPECT_EQ(it.GetRow(), img.GetBits());
    it.SeekTopRow();
    EXPECT_EQ(it.GetY(), 2);
    EXPECT_EQ(it.GetRow(), img.GetBits() + 2 * img.GetEffWidth());
    EXPECT_TRUE(it.PrevRow());
    EXPECT_TRUE(it.PrevRow());
    EXPECT_EQ(it.GetRow(), img.GetBits());
    // The failing step still lowers Y to -1. Code that goes on after the loop must test the return
    // value or Y, not the row pointer.
    EXPECT_FALSE(it.PrevRow());
    EXPECT_EQ(it.GetY(), -1);
    EXPECT_EQ(it.GetRow(), img.GetBits()); // the row pointer stays on row 0
}

TEST(ImageIterator, SetYAcceptsZeroToHeight)
{
    CpImage img(5, 3, 8);
    CImageIterator it(&img);
    struct Case { int y; int expectedY; };
    // The order matters: -1 and 4 are rejected and leave the 1 set by the first case. The height
    // itself, 3, is accepted as an end position.
    const Case cases[] = {{1, 1}, {-1, 1}, {4, 1}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        it.SetY(c.y);
        EXPECT_EQ(it.GetY(), c.expectedY) << c.y;
    }
    // A row number passed to GetRow selects that row without moving the iterator, which stands at
    // 0 here.
    EXPECT_EQ(it.GetRow(2), img.GetBits() + 2 * img.GetEffWidth());
    it.SetY(3);
    EXPECT_FALSE(it.IsInsideImage());
    EXPECT_EQ(it.GetRow(), nullptr); // just past the last row: no row
    it.SetY(0);
    EXPECT_TRUE(it.IsInsideImage());
}

TEST(ImageIterator, RowCopiesAreLimitedToTheRow)
{
    CpImage img(5, 3, 8); // row bytes 8
    CImageIterator it(&img);
    std::vector<BYTE> src(64);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = BYTE(i + 1);

    it.SetY(1);
    // The request for 100 bytes is cut to the 8 bytes of the row.
    it.SetRow(src.data(), 100);
    const BYTE* row1 = img.GetBits() + 8;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(row1[i], i + 1);
    EXPECT_EQ(row1[8], 0); // row 2 untouched

    it.SetY(0);
    // A length of -1 means the whole row. The source starts at value 11, so byte 7 receives 18.
    it.SetRow(src.data() + 10, -1);
    EXPECT_EQ(img.GetBits()[7], 18);

    it.SetY(2);
    // A shorter length writes only that many bytes and leaves the rest of the row alone.
    it.SetRow(src.data(), 3);
    EXPECT_EQ(img.GetBits()[16 + 2], 3);
    EXPECT_EQ(img.GetBits()[16 + 3], 0);

    std::vector<BYTE> out(64, 0xEE);
    it.SetY(1);
    it.GetRow(out.data(), 64);
    EXPECT_EQ(out[7], 8);
    EXPECT_EQ(out[8], 0xEE);
    // A zero length and a null target must both pass without touching memory.
    it.GetRow(out.data(), 0);
    it.GetRow(nullptr, 5);
}

// Past the last row and below row 0 the iterator copies nothing (the
// sanitizer would see a write past the pixel block).
TEST(ImageIterator, NoAccessOutsideTheRows)
{
    CpImage img(5, 3, 8);
    std::vector<BYTE> src(8, 0x55), out(8, 0xEE);
    CImageIterator it(&img);
    it.SetY(3);
    it.SetRow(src.data(), -1);
    it.GetRow(out.data(), 8);
    EXPECT_EQ(out[0], 0xEE);
    it.SetY(0);
    // Y is now -1 while the row pointer still refers to row 0. SetRow has to go by Y, or it would
    // overwrite that row with 0x55.
    it.PrevRow();
    it.SetRow(src.data(), -1);
    EXPECT_EQ(img.GetBits()[0], 0);

    CpImage empty;
    CImageIterator e(&empty);
    e.SeekTopRow();
    e.SetRow(src.data(), -1);
    EXPECT_EQ(e.GetRow(), nullptr);
    // An iterator without an image accepts the same calls and does nothing.
    CImageIterator none(nullptr);
    none.SeekTopRow();
    none.SetRow(src.data(), -1);
    EXPECT_FALSE(none.IsInsideImage());

    // With a height of 0 there is no top row to seek to, although the image has a width.
    CpImage flat(5, 0, 8);
    CImageIterator f(&flat);
    f.SeekTopRow();
    f.SetRow(src.data(), -1);
    EXPECT_FALSE(f.IsInsideImage());
}

} // namespace
