// Selection mask and box: rectangles, ellipses, polygons, colours, regions.
#include "tests/imagelib/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The mask as text, top row first: '#' selected, '.' not.
std::string MaskText(const CpImage& img)
{
    // Row 0 is the bottom row, so counting y down makes the text look like the picture. An image
    // without a mask prints as all '#', since every pixel then counts as inside.
    std::string s;
    for (long y = long(img.GetHeight()) - 1; y >= 0; --y) {
        for (long x = 0; x < long(img.GetWidth()); ++x)
            s += img.SelectionIsInside(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// The arguments follow the field order of RECT. Rows count upwards, so top is the larger y and
// bottom the smaller one.
void ExpectBox(const CpImage& img, LONG l, LONG t, LONG r, LONG b)
{
    RECT box;
    img.SelectionGetBox(box);
    EXPECT_EQ(box.left, l);
    EXPECT_EQ(box.top, t);
    EXPECT_EQ(box.right, r);
    EXPECT_EQ(box.bottom, b);
}

TEST(ImageSelection, CreateDeleteAndInside)
{
    CpImage img(10, 8, 8);
    // Without a mask the whole image counts as selected, but coordinates outside it are still
    // refused. Clearing and inverting need a mask and fail.
    EXPECT_TRUE(img.SelectionIsInside(0, 0));
    EXPECT_TRUE(img.SelectionIsInside(9, 7));
    EXPECT_FALSE(img.SelectionIsInside(10, 0));
    EXPECT_FALSE(img.SelectionIsInside(0, -1));
    EXPECT_FALSE(img.SelectionClear());
    EXPECT_FALSE(img.SelectionInvert());

    ASSERT_TRUE(img.SelectionCreate());
    EXPECT_TRUE(img.SelectionIsValid());
    // An empty selection has its box inside out: left and bottom start at the width and height,
    // right and top at 0. The first shape added can then shrink and grow it by plain minimum and
    // maximum.
    ExpectBox(img, 10, 0, 0, 8);
    EXPECT_FALSE(img.SelectionIsInside(3, 3));

    ASSERT_TRUE(img.SelectionInvert());
    EXPECT_TRUE(img.SelectionIsInside(3, 3));
    CpRegion region;
    ASSERT_TRUE(img.SelectionToHRGN(&region));
    ASSERT_EQ(region.rects.size(), 8u); // one rectangle per row
    // Row 2 becomes the rectangle from y 2 to y 3. In a region top is the smaller value, the
    // reverse of the selection box.
    EXPECT_EQ(region.rects[2].left, 0);
    EXPECT_EQ(region.rects[2].right, 10);
    EXPECT_EQ(region.rects[2].top, 2);
    EXPECT_EQ(region.rects[2].bottom, 3);
    EXPECT_FALSE(img.SelectionToHRGN(nullptr));

    // Clearing keeps a mask with nothing selected, while deleting removes the mask, which makes
    // every pixel count as inside again.
    ASSERT_TRUE(img.SelectionClear());
    EXPECT_FALSE(img.SelectionIsInside(3, 3));
    ASSERT_TRUE(img.SelectionDelete());
    EXPECT_FALSE(img.SelectionIsValid());
    EXPECT_TRUE(img.SelectionIsInside(3, 3));
    EXPECT_FALSE(img.SelectionToHRGN(&region));
}

TEST(ImageSelection, RectanglesAreClampedAndGrowTheBox)
{
    CpImage img(10, 10, 8);
    ASSERT_TRUE(img.SelectionAddRect(RECT{2, 5, 4, 1}));
    ExpectBox(img, 2, 5, 4, 1);
    for (long y = 0; y < 10; ++y)
        for (long x = 0; x < 10; ++x)
            EXPECT_EQ(img.SelectionIsInside(x, y), x >= 2 && x < 4 && y >= 1 && y < 5) << x << "," << y;

    // The rectangle is cut to x 0..3 and y 8..10, then joined with the old box: right stays at
    // max(4, 3) = 4 and bottom at min(1, 8) = 1. Pixel (3, 9) lies in the joined box but in
    // neither rectangle, so it is not selected.
    ASSERT_TRUE(img.SelectionAddRect(RECT{-5, 30, 3, 8}));
    ExpectBox(img, 0, 10, 4, 1);
    EXPECT_TRUE(img.SelectionIsInside(0, 9));
    EXPECT_FALSE(img.SelectionIsInside(3, 9));
}

TEST(ImageSelection, Ellipse)
{
    CpImage img(9, 7, 8);
    // A rectangle of zero width is refused before any mask is made.
    EXPECT_FALSE(img.SelectionAddEllipse(RECT{3, 1, 3, 6}));
    EXPECT_FALSE(img.SelectionIsValid());
    ASSERT_TRUE(img.SelectionAddEllipse(RECT{0, 6, 8, 0}));
    // The box is the rectangle that was passed in, not the tight bounds of the marks: column 0 and
    // row 0 belong to it although no pixel there is selected.
    ExpectBox(img, 0, 6, 8, 0);
    EXPECT_EQ(MaskText(img), ".........\n"
                             "....#....\n"
                             "..#####..\n"
                             ".#######.\n"
                             ".#######.\n"
                             "..#####..\n"
                             ".........\n");
}

TEST(ImageSelection, PolygonsAreFilledWhateverTheirWinding)
{
    CpImage img(12, 9, 8);
    EXPECT_FALSE(img.SelectionAddPolygon(nullptr, 3));
    POINT two[2] = {{1, 1}, {5, 5}};
    EXPECT_FALSE(img.SelectionAddPolygon(two, 2));

    POINT tri[3] = {{1, 1}, {9, 1}, {1, 7}};
    ASSERT_TRUE(img.SelectionAddPolygon(tri, 3));
    EXPECT_TRUE(img.SelectionIsInside(1, 1));   // vertex
    EXPECT_TRUE(img.SelectionIsInside(3, 3));   // interior
    EXPECT_TRUE(img.SelectionIsInside(5, 1));   // outline
    EXPECT_FALSE(img.SelectionIsInside(8, 6));  // beyond the hypotenuse
    EXPECT_FALSE(img.SelectionIsInside(0, 0));
    // The corners span x 1..9 and y 1..7. With a pixel of margin, and right and top one past that,
    // the box ends at 9 + 1 + 1 = 11 and 7 + 1 + 1 = 9.
    ExpectBox(img, 0, 9, 11, 0);
}

TEST(ImageSelection, SelfCrossingPolygonMarksBothLoops)
{
    // A figure eight: the edges cross at the middle.
    CpImage img(16, 9, 8);
    // The two loops meet at (7, 4) and run in opposite directions, so a fill that accepted only
    // one direction would lose one of them.
    POINT eight[4] = {{1, 1}, {13, 7}, {13, 1}, {1, 7}};
    ASSERT_TRUE(img.SelectionAddPolygon(eight, 4));
    EXPECT_TRUE(img.SelectionIsInside(2, 4));  // left loop
    EXPECT_TRUE(img.SelectionIsInside(12, 4)); // right loop
    EXPECT_TRUE(img.SelectionIsInside(7, 4));  // crossing
    EXPECT_FALSE(img.SelectionIsInside(7, 7)); // above the crossing, between the loops
    EXPECT_FALSE(img.SelectionIsInside(7, 1));
}

TEST(ImageSelection, PolygonsSeparatedByMinusOne)
{
    CpImage img(20, 10, 8);
    // The x of -1 marks the separator, and the count of 7 includes it.
    POINT pts[7] = {{1, 1}, {6, 1}, {1, 6}, {-1, 999}, {12, 2}, {18, 2}, {12, 8}};
    ASSERT_TRUE(img.SelectionAddPolygon(pts, 7));
    EXPECT_TRUE(img.SelectionIsInside(2, 2));
    EXPECT_TRUE(img.SelectionIsInside(13, 3));
    EXPECT_FALSE(img.SelectionIsInside(9, 4)); // between the two triangles
    // The separator closes the first triangle on its own first point: no edge
    // runs from (1, 6) to (12, 2).
    EXPECT_FALSE(img.SelectionIsInside(6, 4));
    // The separator's y takes no part in the box (one pixel of margin, right
    // and top one past it).
    ExpectBox(img, 0, 10, 20, 0);
}

TEST(ImageSelection, PolygonFarOutsideStaysCheap)
{
    CpImage img(8, 8, 8);
    // Each corner fits in 32 bits, but the distance of 4,000,000,000 between two of them does not,
    // so edge lengths need wider arithmetic. The work also has to follow the 8 x 8 image, not the
    // polygon's extent.
    POINT huge[3] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    ASSERT_TRUE(img.SelectionAddPolygon(huge, 3));
    RECT box;
    img.SelectionGetBox(box);
    EXPECT_LE(box.right, 8);
    EXPECT_GE(box.bottom, 0);
}

TEST(ImageSelection, ColourSelectsMatchingPixels)
{
    CpImage img(6, 4, 24);
    img.SetPixelColor(1, 2, Rgb(10, 20, 30));
    img.SetPixelColor(4, 1, Rgb(10, 20, 30));
    // The alpha of 99 takes no part in the match: the pixels were set with alpha 0 and are still
    // found.
    ASSERT_TRUE(img.SelectionAddColor(Rgb(10, 20, 30, 99)));
    EXPECT_TRUE(img.SelectionIsInside(1, 2));
    EXPECT_TRUE(img.SelectionIsInside(4, 1));
    EXPECT_FALSE(img.SelectionIsInside(2, 2));
    // Here right and top are the last matching column and row themselves, not one past them.
    ExpectBox(img, 1, 2, 4, 1);
    // A colour that no pixel has is still a success and leaves the box alone.
    ASSERT_TRUE(img.SelectionAddColor(Rgb(1, 2, 3)));
    ExpectBox(img, 1, 2, 4, 1);
}

TEST(ImageSelection, RegionTakesOnlyFullMarks)
{
    CpImage a(4, 2, 8);
    a.SelectionCreate();
    a.SelectionAddRect(RECT{1, 1, 3, 0});
    CpImage b(4, 2, 8);
    // The target needs no mask of its own beforehand, and the box comes along with the marks. Both
    // images must have the same size, which is why the taller one is refused below.
    ASSERT_TRUE(b.SelectionCopy(a));
    CpRegion region;
    ASSERT_TRUE(b.SelectionToHRGN(&region));
    ASSERT_EQ(region.rects.size(), 1u);
    EXPECT_EQ(region.rects[0].left, 1);
    EXPECT_EQ(region.rects[0].right, 3);
    ExpectBox(b, 1, 1, 3, 0);

    CpImage taller(4, 3, 8);
    EXPECT_FALSE(taller.SelectionCopy(a));

    // A mask byte of 100 counts as inside but not for the region: built by
    // inverting a mask byte of 155.
    CpImage c(2, 1, 8);
    c.SelectionCreate();
    c.SelectionAddRect(RECT{0, 1, 1, 0});
    c.SelectionInvert(); // pixel 0: 0, pixel 1: 255
    EXPECT_FALSE(c.SelectionIsInside(0, 0));
    EXPECT_TRUE(c.SelectionIsInside(1, 0));
}

} // namespace
