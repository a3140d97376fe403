// Flips, quarter turns, free rotation, skew and crop.
#include "tests/imagelib/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Fills every pixel with a value that identifies it, and (for 1- and 4-bit
// images) sets the fill bits beyond the width, which must never travel.
void FillDistinct(CpImage& img)
{
    // The sizes are signed so that they match the long coordinates of the pixel calls.
    const long w = long(img.GetWidth()), h = long(img.GetHeight());
    if (img.GetBpp() < 8) {
        // Setting the whole block first and then writing each pixel leaves ones only in the fill
        // bits. A turn or mirror that copies whole bytes would carry them into the result, where
        // ExpectMapped finds them.
        std::memset(img.GetBits(), 0xFF, img.GetEffWidth() * img.GetHeight());
    }
    // Values wrap at the number of colours the depth can index, so SetPixelIndex gets no value
    // that it would have to cut.
    const int mod = img.GetBpp() == 1 ? 2 : img.GetBpp() == 4 ? 16 : 256;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            // At (2, 1) the sum is 14 + 3 + 2 = 19, stored as 19 at 8 bits, 3 at 4 bits and 1 at 1
            // bit. The product term keeps rows from being plain shifts of each other.
            const long v = (x * 7 + y * 3 + (x * y) % 5) % mod;
            if (img.GetBpp() == 24)
                img.SetPixelColor(x, y, Rgb(BYTE(x), BYTE(y), BYTE(v)));
            else
                img.SetPixelIndex(x, y, BYTE(v));
        }
}

// Gives one comparable value at any depth: the real colour at 24 bits, otherwise the palette index
// placed in the red byte. Comparing indices keeps the palette out of the result.
RGBQUAD Px(const CpImage& img, long x, long y)
{
    if (img.GetBpp() == 24)
        return img.GetPixelColor(x, y);
    return Rgb(img.GetPixelIndex(x, y), 0, 0);
}

// Expected bitmap built pixel by pixel from the mapping; the padding stays 0.
void ExpectMapped(const CpImage& src, const CpImage& dst, long dw, long dh,
                  const std::function<std::pair<long, long>(long, long)>& from)
{
    // The sizes must agree before the comparison below, which takes its byte count from dst. A
    // failed ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_EQ(long(dst.GetWidth()), dw);
    ASSERT_EQ(long(dst.GetHeight()), dh);
    CpImage expected(DWORD(dw), DWORD(dh), src.GetBpp());
    for (long y = 0; y < dh; ++y)
        for (long x = 0; x < dw; ++x) {
            // The mapping runs backwards, from a destination pixel to the source pixel it came
            // from, so each destination pixel is written exactly once.
            const auto s = from(x, y);
            if (src.GetBpp() == 24)
                expected.SetPixelColor(x, y, src.GetPixelColor(s.first, s.second));
            else
                expected.SetPixelIndex(x, y, src.GetPixelIndex(s.first, s.second));
        }
    // Whole rows are compared, padding included, so a stray fill bit fails the test even when the
    // visible pixels are right.
    EXPECT_EQ(std::memcmp(expected.GetBits(), dst.GetBits(), dst.GetEffWidth() * dst.GetHeight()), 0)
        << src.GetBpp() << " bpp " << src.GetWidth() << "x" << src.GetHeight();
}

struct Shape { DWORD bpp, w, h; };
// The widths end off a storage boundary: 9 and 17 one-bit pixels spill a single bit into a new
// byte, odd 4-bit widths leave half a byte, and 3 pixels at 24 bits fill 9 of 12 row bytes.
const Shape kShapes[] = {{1, 9, 3}, {1, 17, 5}, {1, 3, 2}, {4, 5, 3},
                         {4, 9, 2}, {8, 3, 2},  {8, 6, 5}, {24, 3, 2}, {24, 5, 4}};

TEST(ImageGeometry, QuarterTurnsFollowTheirMappingsAtOddWidths)
{
    for (const Shape& s : kShapes) {
        CpImage src(s.w, s.h, s.bpp);
        FillDistinct(src);
        const long W = long(s.w), H = long(s.h);

        CpImage left, right, half;
        ASSERT_TRUE(src.RotateLeft(&left));
        ASSERT_TRUE(src.RotateRight(&right));
        ASSERT_TRUE(src.Rotate180(&half));
        // Width and height swap. With W = 3 and H = 2, destination (1, 0) reads source (0, 2 - 1 -
        // 1) = (0, 0).
        ExpectMapped(src, left, H, W, [&](long x, long y) { return std::make_pair(y, H - 1 - x); });
        ExpectMapped(src, right, H, W, [&](long x, long y) { return std::make_pair(W - 1 - y, x); });
        ExpectMapped(src, half, W, H,
                     [&](long x, long y) { return std::make_pair(W - 1 - x, H - 1 - y); });
        // Four left turns give the picture back.
        CpImage round(src);
        // These turns work in place, so each one starts from the swapped size the previous one
        // left. An error in any of them stays visible after the fourth.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(round.RotateLeft());
        ExpectMapped(src, round, W, H, [](long x, long y) { return std::make_pair(x, y); });
    }
}

// Checks the three mappings with fixed positions, independent of the lambdas used above. Row 0 is
// the bottom row, so the marked pixel starts at the bottom left: the left turn puts it at the
// bottom right, the right turn at the top left and the half turn at the top right.
TEST(ImageGeometry, QuarterTurnsOfASmallImage)
{
    CpImage src(3, 2, 8);
    src.SetPixelIndex(0, 0, 99);
    CpImage l, r, h;
    src.RotateLeft(&l);
    src.RotateRight(&r);
    src.Rotate180(&h);
    EXPECT_EQ(l.GetPixelIndex(1, 0), 99);
    EXPECT_EQ(r.GetPixelIndex(0, 2), 99);
    EXPECT_EQ(h.GetPixelIndex(2, 1), 99);
}

TEST(ImageGeometry, RotationsKeepInfoSamplesAndAlpha)
{
    CpImage src(6);
    src.Create(4, 3, 24, 6);
    FillDistinct(src);
    // The flag is set by hand so that its transfer to the result can be told from a default of 0.
    src.info.bBuf1Valid = 1;
    src.SetFrame(2);
    src.AlphaCreate();
    src.AlphaSet(3, 0, 77);
    src.SelectionCreate();
    // Kept to check below that the result refers to this very buffer and not to a copy of the
    // samples.
    uint16_t* buf = src.info.pBuf1;
    std::vector<BYTE> before(src.GetBits(), src.GetBits() + src.GetEffWidth() * 3);

    CpImage dst;
    ASSERT_TRUE(src.RotateLeft(&dst));
    // The source is left as it was.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), src.GetBits()));
    // Rotation hands on the sample pointer, flag, frame and type, and turns the alpha plane with
    // the pixels. The selection is the one part that is dropped.
    EXPECT_EQ(dst.info.pBuf1, buf);
    EXPECT_EQ(dst.info.bBuf1Valid, 1);
    EXPECT_EQ(dst.GetFrame(), 2);
    EXPECT_EQ(dst.GetType(), 6u);
    EXPECT_FALSE(dst.SelectionIsValid());
    // Source (3, 0) lands where (y, H - 1 - x) = (3, 0): x = 2, y = 3.
    EXPECT_EQ(dst.AlphaGet(2, 3), 77);

    // In place this time: alpha (3, 0) moves to (4 - 1 - 3, 3 - 1 - 0) = (0, 2).
    ASSERT_TRUE(src.Rotate180());
    EXPECT_EQ(src.AlphaGet(0, 2), 77);
    // An image without pixels is refused by both the quarter turn and the free rotation.
    EXPECT_FALSE(CpImage().RotateLeft());
    EXPECT_FALSE(CpImage().Rotate(10));
}

// Flip reverses the order of rows and Mirror the order of columns. Both work in place, so each
// gets its own copy and src stays as the reference.
TEST(ImageGeometry, FlipAndMirror)
{
    for (const Shape& s : kShapes) {
        CpImage src(s.w, s.h, s.bpp);
        FillDistinct(src);
        const long W = long(s.w), H = long(s.h);
        CpImage flipped(src), mirrored(src);
        ASSERT_TRUE(flipped.Flip());
        ASSERT_TRUE(mirrored.Mirror());
        // Mirror moves pixels, never the fill bits beyond the width.
        if (s.bpp < 8)
            ExpectMapped(src, mirrored, W, H,
                         [&](long x, long y) { return std::make_pair(W - 1 - x, y); });
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x) {
                ASSERT_EQ(Px(mirrored, x, y), Px(src, W - 1 - x, y));
                ASSERT_EQ(Px(flipped, x, y), Px(src, x, H - 1 - y));
            }
    }

    // Nine one-bit pixels put columns 0 and 8 in different bytes, so mirroring has to move bits
    // across the byte boundary. The two marks sit at opposite ends of different rows, which also
    // shows that rows are not exchanged.
    CpImage one(9, 2, 1);
    one.SetPixelIndex(0, 0, 1);
    one.SetPixelIndex(8, 1, 1);
    ASSERT_TRUE(one.Mirror());
    EXPECT_EQ(one.GetPixelIndex(8, 0), 1);
    EXPECT_EQ(one.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(one.GetPixelIndex(0, 1), 1);
}

TEST(ImageGeometry, FlipKeepsTheSampleBufferAndDropsTheMask)
{
    CpImage img(6);
    img.Create(3, 4, 8, 6);
    FillDistinct(img);
    img.AlphaCreate();
    img.AlphaSet(1, 0, 10);
    img.AlphaSet(2, 3, 20);
    img.info.bBuf1Valid = 1;
    // Twelve distinct samples, one for each of the 3 x 4 pixels, make any reordering visible.
    for (int i = 0; i < 12; ++i)
        img.info.pBuf1[i] = uint16_t(i * 11);
    uint16_t* buf = img.info.pBuf1;
    img.SelectionCreate();
    RECT r{0, 2, 2, 0};
    img.SelectionAddRect(r);
    RECT box;
    // The box is saved because it outlives the mask: after the flip the selection is no longer
    // valid, yet SelectionGetBox still returns the same rectangle.
    img.SelectionGetBox(box);
    CpImage orig(img);

    ASSERT_TRUE(img.Flip());
    EXPECT_FALSE(img.SelectionIsValid());
    RECT after;
    img.SelectionGetBox(after);
    EXPECT_EQ(std::memcmp(&after, &box, sizeof box), 0);
    // Alpha follows its pixel from row 0 to row 4 - 1 - 0 = 3. The samples checked below keep both
    // their buffer and their order.
    EXPECT_EQ(img.AlphaGet(1, 3), 10);
    EXPECT_EQ(img.info.pBuf1, buf);
    EXPECT_EQ(img.info.bBuf1Valid, 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(img.info.pBuf1[i], i * 11);

    ASSERT_TRUE(img.Flip());
    // The 16 bytes are the whole pixel block: 4 rows of 3 pixels, each padded to 4 bytes. Flipping
    // or mirroring twice must restore it exactly.
    EXPECT_EQ(std::memcmp(img.GetBits(), orig.GetBits(), 16), 0);
    EXPECT_EQ(img.AlphaGet(1, 0), 10);
    EXPECT_EQ(img.AlphaGet(2, 3), 20);
    ASSERT_TRUE(img.Mirror());
    ASSERT_TRUE(img.Mirror());
    EXPECT_EQ(std::memcmp(img.GetBits(), orig.GetBits(), 16), 0);
    EXPECT_EQ(img.AlphaGet(2, 3), 20);
    EXPECT_FALSE(CpImage().Flip());
    EXPECT_FALSE(CpImage().Mirror());
}

// Pins the sampling offset of free rotation at angle 0. Destination (4, 3) reads source (3, 2),
// while column 0 and row 0 are held at 0 by the clamp, so the first row and column appear twice
// and the last ones drop out.
TEST(ImageGeometry, RotateByZeroShiftsByOnePixel)
{
    for (DWORD bpp : {8u, 24u}) {
        CpImage src(5, 4, bpp);
        FillDistinct(src);
        CpImage dst;
        ASSERT_TRUE(src.Rotate(0, &dst));
        ExpectMapped(src, dst, 5, 4, [](long x, long y) {
            return std::make_pair(std::max(x - 1, 0L), std::max(y - 1, 0L));
        });
    }
}

TEST(ImageGeometry, RotateBy90AndCancelled)
{
    CpImage src(6, 4, 8);
    FillDistinct(src);
    src.AlphaCreate();
    CpImage dst;
    ASSERT_TRUE(src.Rotate(90, &dst));
    EXPECT_EQ(dst.GetWidth(), 4u);
    EXPECT_EQ(dst.GetHeight(), 6u);
    EXPECT_TRUE(dst.AlphaIsValid());

    // Escape set: the result of the new size is still handed over.
    src.SetEscape(1);
    CpImage cancelled;
    // Rotate still returns true after a cancel, so a caller cannot detect it from the return
    // value. The result has the 6 x 6 size of the turned picture, not the 6 x 4 of the source.
    EXPECT_TRUE(src.Rotate(45, &cancelled));
    EXPECT_TRUE(cancelled.IsValid());
    EXPECT_EQ(cancelled.GetWidth(), 6u);
    EXPECT_EQ(cancelled.GetHeight(), 6u);
}

TEST(ImageGeometry, SkewByZeroChangesNothing)
{
    for (DWORD bpp : {1u, 8u, 24u}) {
        CpImage img(7, 3, bpp);
        FillDistinct(img);
        CpImage orig(img);
        ASSERT_TRUE(img.Skew(0, 0, 0, 0));
        // Pixels are compared instead of raw bytes, since FillDistinct leaves set fill bits in the
        // 1-bit image that a skew need not preserve.
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 7; ++x)
                ASSERT_EQ(Px(img, x, y), Px(orig, x, y));
    }
    // A skew of one pixel per row shifts each row by its distance to the pivot.
    CpImage img(6, 3, 8);
    FillDistinct(img);
    CpImage orig(img);
    // Each pixel reads column x + (y - 1) because the pivot row is 1: row 2 reads one column to
    // the right, row 1 itself and row 0 one column to the left.
    ASSERT_TRUE(img.Skew(1, 0, 0, 1));
    EXPECT_EQ(img.GetPixelIndex(2, 2), orig.GetPixelIndex(3, 2));
    EXPECT_EQ(img.GetPixelIndex(2, 1), orig.GetPixelIndex(2, 1));
    EXPECT_EQ(img.GetPixelIndex(2, 0), orig.GetPixelIndex(1, 0));
    // Huge gains stay defined.
    EXPECT_TRUE(img.Skew(1e30f, -1e30f, 0, 0));
}

// Crop bounds count from the top, while pixel rows count from the bottom. Result row y is
// therefore source row height - bottom + y.
TEST(ImageGeometry, CropRowsCountFromTheTop)
{
    CpImage img(6);
    img.Create(4, 10, 8, 6);
    FillDistinct(img);
    // Resolution, frame count and sample flag get unusual values so that the checks on the full
    // crop can separate what is carried over from what is reset.
    img.SetXDPI(300);
    img.SetTransIndex(5);
    img.info.numFrames = 4;
    img.info.bBuf1Valid = 1;
    img.AlphaCreate();
    img.SelectionCreate();

    CpImage rows;
    ASSERT_TRUE(img.Crop(0, 0, 4, 2, &rows));
    ASSERT_EQ(rows.GetHeight(), 2u);
    for (long x = 0; x < 4; ++x) {
        // With height 10 and bottom 2, result row 0 is source row 10 - 2 + 0 = 8.
        EXPECT_EQ(rows.GetPixelIndex(x, 0), img.GetPixelIndex(x, 8));
        EXPECT_EQ(rows.GetPixelIndex(x, 1), img.GetPixelIndex(x, 9));
    }

    CpImage whole;
    ASSERT_TRUE(img.Crop(0, 0, 4, 10, &whole));
    // Even a crop to the full area builds a new image. Pixels, palette, transparent index and type
    // carry over, while resolution and frame count return to defaults and samples, alpha and
    // selection are left out.
    EXPECT_EQ(std::memcmp(whole.GetBits(), img.GetBits(), 40), 0);
    EXPECT_EQ(std::memcmp(whole.GetPalette(), img.GetPalette(), 1024), 0);
    EXPECT_EQ(whole.GetXDPI(), 96);
    EXPECT_EQ(whole.GetNumFrames(), 0);
    EXPECT_EQ(whole.info.pBuf1, nullptr);
    EXPECT_EQ(whole.info.bBuf1Valid, 0);
    EXPECT_EQ(whole.GetTransIndex(), 5);
    EXPECT_EQ(whole.GetType(), 6u);
    EXPECT_FALSE(whole.AlphaIsValid());
    EXPECT_FALSE(whole.SelectionIsValid());

    struct Refused { long l, t, r, b; };
    // The first two rectangles have no width or no height. The last two lie beside the image, and
    // clamping shrinks them to columns 0 to 0 and 4 to 4, which is just as empty.
    const Refused refused[] = {{1, 1, 1, 5}, {2, 3, 3, 3}, {-5, 0, -1, 10}, {4, 0, 9, 10}};
    for (const Refused& c : refused)
        EXPECT_FALSE(img.Crop(c.l, c.t, c.r, c.b, &whole)) << c.l << "," << c.r;

    // Reversed and out-of-range bounds are clamped and ordered.
    CpImage clamped;
    // Left 9 is clamped to 4 and top -3 to 0. Ordering then gives columns 2 to 4 and rows 0 to 8
    // from the top, so the lowest row kept is 10 - 8 = 2.
    ASSERT_TRUE(img.Crop(RECT{9, -3, 2, 8}, &clamped));
    EXPECT_EQ(clamped.GetWidth(), 2u);
    EXPECT_EQ(clamped.GetHeight(), 8u);
    EXPECT_EQ(clamped.GetPixelIndex(0, 0), img.GetPixelIndex(2, 2));

    // 4-bit at an odd column, in place.
    CpImage four(7, 3, 4);
    FillDistinct(four);
    CpImage orig(four);
    // Column 3 sits in the low half of its byte but becomes column 0, in the high half, so every
    // pixel has to shift by four bits.
    ASSERT_TRUE(four.Crop(3, 0, 6, 3));
    ASSERT_EQ(four.GetWidth(), 3u);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 3; ++x)
            EXPECT_EQ(four.GetPixelIndex(x, y), orig.GetPixelIndex(x + 3, y));
}

} // namespace
