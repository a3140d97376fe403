// CpImage pixel addressing at every depth, palettes, the nearest-colour cache
// and the 16-bit sample accessor.
#include "tests/imagelib/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Where a pixel's bits land in the DIB rows, for each depth.
TEST(ImagePixels, AddressingAtEveryDepth)
{
    // The field byte is an offset from the start of the pixel block. For 1 bit at (11, 2) it is 2
    // * 4 + 11 / 8 = 9 with mask 0x80 >> 3 = 0x10. For 4 bits at (5, 1) it is 8 + 5 / 2 = 10,
    // where the odd column takes the low half.
    struct Case { DWORD bpp; long x, y; BYTE index; size_t byte; BYTE expected; };
    // 12 x 3 images: row bytes 4 (1 bit), 8 (4 bits), 12 (8 bits), 36 (24 bits).
    const Case cases[] = {
        {1, 0, 0, 1, 0, 0x80},  {1, 7, 0, 1, 0, 0x01},  {1, 9, 0, 1, 1, 0x40},
        {1, 11, 2, 1, 9, 0x10}, {4, 0, 0, 0xA, 0, 0xA0}, {4, 1, 0, 0xA, 0, 0x0A},
        {4, 5, 1, 0x3, 10, 0x03}, {8, 11, 2, 0x77, 35, 0x77}, {8, 0, 1, 0x12, 12, 0x12},
    };
    for (const Case& c : cases) {
        CpImage img(12, 3, c.bpp);
        img.SetPixelIndex(c.x, c.y, c.index);
        const BYTE* bits = img.GetBits();
        EXPECT_EQ(bits[c.byte], c.expected) << c.bpp << " bpp at " << c.x << "," << c.y;
        EXPECT_EQ(img.GetPixelIndex(c.x, c.y), c.index);
        // Only that pixel was touched.
        size_t nonzero = 0;
        // The images start zeroed and each stored value is nonzero, so one nonzero byte proves
        // that no other byte was written.
        for (size_t i = 0; i < img.GetEffWidth() * 3; ++i)
            nonzero += bits[i] != 0;
        EXPECT_EQ(nonzero, 1u);
    }

    CpImage rgb(12, 3, 24);
    rgb.SetPixelColor(5, 2, Rgb(0x11, 0x22, 0x33));
    // Two rows of 36 bytes plus five pixels of 3 bytes. The bytes are stored blue, green, red.
    const BYTE* p = rgb.GetBits() + 2 * 36 + 15;
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    EXPECT_EQ(rgb.GetPixelColor(5, 2), Rgb(0x11, 0x22, 0x33));
}

TEST(ImagePixels, SubByteWritesKeepTheNeighbours)
{
    CpImage four(4, 1, 4);
    four.GetBits()[0] = 0x05;
    // Only the low four bits of 0x1F are used. They go to the high half for an even column, and
    // the neighbour's 5 stays.
    four.SetPixelIndex(0, 0, 0x1F);
    EXPECT_EQ(four.GetBits()[0], 0xF5);

    CpImage one(16, 1, 1);
    one.GetBits()[1] = 0xFF;
    // Pixel 9 is the second highest bit of byte 1, so clearing it turns 0xFF into 0xFF - 0x40 =
    // 0xBF.
    one.SetPixelIndex(9, 0, 0);
    EXPECT_EQ(one.GetBits()[1], 0xBF);
    one.SetPixelIndex(9, 0, 3); // only the low bit counts
    EXPECT_EQ(one.GetBits()[1], 0xFF);
}

TEST(ImagePixels, IndexOnImagesWithoutPaletteAndOutside)
{
    // A 24-bit image has no indices: reading one gives 0, and writing one must leave the pixel
    // bytes unchanged.
    CpImage rgb(3, 3, 24);
    FillPattern24(rgb);
    std::vector<BYTE> before(rgb.GetBits(), rgb.GetBits() + rgb.GetEffWidth() * 3);
    EXPECT_EQ(rgb.GetPixelIndex(1, 1), 0);
    rgb.SetPixelIndex(1, 1, 200);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rgb.GetBits()));

    CpImage pal(3, 3, 8);
    EXPECT_EQ(pal.GetPixelIndex(-1, 0), 0);
    // Outside the image the transparent index is returned, cut to its low byte: 0x1F3 gives 0xF3.
    pal.SetTransIndex(0x1F3);
    EXPECT_EQ(pal.GetPixelIndex(-1, 0), 0xF3);
    EXPECT_EQ(pal.GetPixelIndex(3, 0), 0xF3);
    pal.SetPixelIndex(3, 0, 1); // outside: ignored
    pal.SetPixelIndex(0, -1, 1);

    CpImage none;
    EXPECT_EQ(none.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(none.GetPaletteColor(0), Rgb(0, 0, 0));
}

// Outside the image the answer depends on whether a transparent index is set. Without one it is
// the colour of pixel (0, 0). With one it is that palette entry or, at 24 bits, the transparent
// colour.
TEST(ImagePixels, ColourOutsideTheImage)
{
    CpImage pal(2, 2, 8);
    pal.SetPaletteColor(4, Rgb(40, 41, 42));
    pal.SetPaletteColor(7, Rgb(70, 71, 72));
    pal.SetPixelIndex(0, 0, 4);
    // On a palette image this colour must not show up in either answer below.
    pal.SetTransColor(Rgb(1, 2, 3, 9));
    EXPECT_EQ(pal.GetPixelColor(5, 5), Rgb(40, 41, 42)); // pixel (0, 0)
    pal.SetTransIndex(7);
    EXPECT_EQ(pal.GetPixelColor(5, 5), Rgb(70, 71, 72));

    CpImage rgb(2, 2, 24);
    rgb.SetPixelColor(0, 0, Rgb(8, 9, 10));
    rgb.SetTransColor(Rgb(1, 2, 3, 9));
    // Red, green and blue come from pixel (0, 0), but the reserved byte 9 comes from the
    // transparent colour.
    EXPECT_EQ(rgb.GetPixelColor(-1, 0), Rgb(8, 9, 10, 9));
    // Inside, a 24-bit pixel keeps the transparent colour's reserved byte.
    EXPECT_EQ(rgb.GetPixelColor(0, 0), Rgb(8, 9, 10, 9));
    rgb.SetTransIndex(0);
    EXPECT_EQ(rgb.GetPixelColor(-1, 0), Rgb(1, 2, 3, 9));

    // With zero width there is no pixel (0, 0) to fall back on, so the transparent colour is used
    // even without a transparent index.
    CpImage empty(DWORD(0), 4, 24);
    empty.SetTransColor(Rgb(5, 5, 5));
    EXPECT_EQ(empty.GetPixelColor(0, 0), Rgb(5, 5, 5));

    // The alpha plane gives the reserved byte; SetPixelColor writes it only
    // when asked.
    rgb.AlphaCreate();
    rgb.SetPixelColor(1, 1, Rgb(1, 1, 1, 200), false);
    EXPECT_EQ(rgb.AlphaGet(1, 1), 0);
    rgb.SetPixelColor(1, 1, Rgb(1, 1, 1, 200), true);
    EXPECT_EQ(rgb.GetPixelColor(1, 1), Rgb(1, 1, 1, 200));
    // Once the alpha plane exists it supplies the reserved byte, so this reads 0 and no longer the
    // 9 of the transparent colour.
    rgb.SetPixelColor(0, 1, CpRGB(0x10, 0x20, 0x30));
    EXPECT_EQ(rgb.GetPixelColor(0, 1), Rgb(0x10, 0x20, 0x30, 0));
}

TEST(ImagePixels, GreyLevels)
{
    CpImage rgb(4, 1, 24);
    rgb.SetPixelColor(0, 0, Rgb(255, 0, 0));
    rgb.SetPixelColor(1, 0, Rgb(0, 255, 0));
    rgb.SetPixelColor(2, 0, Rgb(0, 0, 255));
    rgb.SetPixelColor(3, 0, Rgb(255, 255, 255));
    // The three pure colours give 76 + 149 + 29 = 254, yet white gives 255. The weighted sum must
    // therefore be rounded down once, not per channel.
    EXPECT_EQ(rgb.GetPixelGray(0, 0), 76);
    EXPECT_EQ(rgb.GetPixelGray(1, 0), 149);
    EXPECT_EQ(rgb.GetPixelGray(2, 0), 29);
    EXPECT_EQ(rgb.GetPixelGray(3, 0), 255);
    RGBQUAD a = Rgb(255, 0, 0), b = Rgb(0, 0, 255);
    // The result is the signed difference of the two grey levels, first minus second, here 47.
    EXPECT_EQ(CpImage::CompareColors(&a, &b), 76 - 29);
}

TEST(ImagePixels, NearestIndexFirstWinsAndCaches)
{
    CpImage img(1, 1, 4);
    img.SetPaletteColor(2, Rgb(100, 100, 100));
    img.SetPaletteColor(5, Rgb(100, 100, 100));
    img.SetPaletteColor(9, Rgb(200, 10, 10));
    // Entries 2 and 5 are equal, and the lower index wins.
    EXPECT_EQ(img.GetNearestIndex(Rgb(100, 100, 100)), 2);
    EXPECT_EQ(img.GetNearestIndex(Rgb(101, 99, 100)), 2);
    EXPECT_EQ(img.GetNearestIndex(Rgb(190, 20, 0)), 9);
    // Reserved bytes play no part in the distance, but they do in the cache.
    EXPECT_EQ(img.GetNearestIndex(Rgb(200, 10, 10, 7)), 9);
    // Unset entries are black, so this is again a tie that goes to the first of them.
    EXPECT_EQ(img.GetNearestIndex(Rgb(0, 0, 0)), 0);

    // Without a palette the answer is 0.
    CpImage rgb(1, 1, 24);
    EXPECT_EQ(rgb.GetNearestIndex(Rgb(1, 2, 3)), 0);
}

// Every palette change must invalidate the one-entry cache: palette entry 3
// holds the colour C, the cache answers 3; each change below moves C to
// another entry or removes it, so a stale cache would still answer 3.
TEST(ImagePixels, EveryPaletteChangeInvalidatesTheNearestCache)
{
    const RGBQUAD c = Rgb(10, 200, 30);
    struct Case { std::string name; std::function<void(CpImage&)> change; };
    const std::vector<Case> cases = {
        {"SetPalette RGBQUAD", [&](CpImage& i) {
             // The three array forms of SetPalette move C to entry 6 and make everything else
             // black, so a fresh search has an exact match away from 3.
             std::vector<RGBQUAD> p(256, Rgb(0, 0, 0));
             p[6] = c;
             i.SetPalette(p.data(), 256);
         }},
        {"SetPalette triples", [&](CpImage& i) {
             std::vector<rgb_color> p(256, rgb_color{0, 0, 0});
             p[6] = rgb_color{10, 200, 30};
             i.SetPalette(p.data(), 256);
         }},
        {"SetPalette arrays", [&](CpImage& i) {
             std::vector<BYTE> r(256, 0), g(256, 0), b(256, 0);
             r[6] = 10; g[6] = 200; b[6] = 30;
             i.SetPalette(256, r.data(), g.data(), b.data());
         }},
        {"SetPaletteColor bytes", [&](CpImage& i) { i.SetPaletteColor(3, 0, 0, 0, 0); }},
        {"SetPaletteColor RGBQUAD", [&](CpImage& i) { i.SetPaletteColor(3, Rgb(0, 0, 0)); }},
        {"SetPaletteColor COLORREF", [&](CpImage& i) { i.SetPaletteColor(3, COLORREF(0)); }},
        {"SetGrayPalette", [&](CpImage& i) { i.SetGrayPalette(); }},
        {"SetStdPalette", [&](CpImage& i) { i.SetStdPalette(); }},
        {"BlendPalette", [&](CpImage& i) { i.BlendPalette(CpRGB(255, 255, 255), 100); }},
        {"Negative", [&](CpImage& i) { i.Negative(); }},
        {"SwapIndex", [&](CpImage& i) { i.SwapIndex(3, 7); }},
        {"Create (a black palette)", [&](CpImage& i) { i.Create(2, 2, 8, 0); }},
    };
    for (const Case& k : cases) {
        CpImage img(2, 2, 8);
        img.SetPaletteColor(3, c);
        // This call does more than check the start state: it also fills the cache with C and 3.
        // Without it the change would have nothing to invalidate.
        ASSERT_EQ(img.GetNearestIndex(c), 3) << k.name;
        k.change(img);
        // The answer must be what a fresh search gives.
        CpImage fresh(img);
        // Clearing the flag forces a full search in the copy, whatever cache state it took over
        // from img.
        fresh.info.nearestValid = 0;
        const BYTE expected = fresh.GetNearestIndex(c);
        // Guards the test itself: if C were still nearest to entry 3 after the change, a stale
        // cache would give the right answer and go unnoticed.
        EXPECT_NE(expected, 3) << k.name;
        EXPECT_EQ(img.GetNearestIndex(c), expected) << k.name;
    }
}

TEST(ImagePixels, PaletteSetters)
{
    CpImage img(1, 1, 4);
    // Copies at most the palette's size, reserved bytes included.
    std::vector<RGBQUAD> big(300, Rgb(1, 2, 3, 4));
    // The count of 300 is cut to the 16 entries of a 4-bit image.
    img.SetPalette(big.data(), 300);
    EXPECT_EQ(img.GetPaletteColor(15), Rgb(1, 2, 3, 4));
    EXPECT_EQ(img.GetPaletteColor(16), Rgb(0, 0, 0)); // beyond the palette

    // Triples and arrays keep the reserved bytes.
    rgb_color t[2] = {{9, 8, 7}, {6, 5, 4}};
    img.SetPalette(t, 2);
    EXPECT_EQ(img.GetPaletteColor(1), Rgb(6, 5, 4, 4));
    BYTE red[3] = {50, 60, 70};
    // With red alone, its values serve for all three channels and give grey 70 at entry 2.
    img.SetPalette(3, red);
    EXPECT_EQ(img.GetPaletteColor(2), Rgb(70, 70, 70, 4));
    BYTE green[3] = {1, 2, 3};
    // With blue missing, the green value is used for it, so entry 2 becomes (70, 3, 3).
    img.SetPalette(3, red, green);
    EXPECT_EQ(img.GetPaletteColor(2), Rgb(70, 3, 3, 4));
    img.SetPalette(3, nullptr, green); // nothing without red
    EXPECT_EQ(img.GetPaletteColor(2), Rgb(70, 3, 3, 4));

    img.SetPaletteColor(4, CpRGB(0x11, 0x22, 0x33));
    // Unlike triples and arrays, the COLORREF form clears the reserved byte, which was 4.
    EXPECT_EQ(img.GetPaletteColor(4), Rgb(0x11, 0x22, 0x33, 0));
    img.SetPaletteColor(16, Rgb(1, 1, 1)); // beyond: ignored
    BYTE r = 0, g = 0, b = 0;
    EXPECT_TRUE(img.GetPaletteColor(4, &r, &g, &b));
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(g, 0x22);
    EXPECT_EQ(b, 0x33);
    // An index past the palette still returns true, with black as the colour. False is reserved
    // for images that have no palette at all.
    EXPECT_TRUE(img.GetPaletteColor(200, &r, &g, &b)); // no read past the block
    EXPECT_EQ(r, 0);

    CpImage rgb(1, 1, 24);
    EXPECT_EQ(rgb.GetPalette(), nullptr);
    EXPECT_FALSE(rgb.IsIndexed());
    EXPECT_FALSE(rgb.GetPaletteColor(0, &r, &g, &b));
    // These three calls have nothing to write to at 24 bits. No value is checked afterwards; they
    // only have to return without harm.
    rgb.SetPalette(big.data(), 256);
    rgb.SetGrayPalette();
    rgb.SetStdPalette();
}

TEST(ImagePixels, GreyAndStandardPalettes)
{
    struct Case { DWORD bpp; std::vector<BYTE> expected; };
    // The grey step is 255 / (entries - 1): 255 for two entries and 255 / 15 = 17 for sixteen.
    const Case cases[] = {{1, {0, 255}},
                          {4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221,
                               238, 255}}};
    for (const Case& c : cases) {
        CpImage img(1, 1, c.bpp);
        img.SetGrayPalette();
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(img.GetPaletteColor(BYTE(i)), Rgb(c.expected[i], c.expected[i], c.expected[i]));
        // IsGrayScale wants each entry to equal its own index. At 4 bits entry 1 is 17, so only
        // the 8-bit ramp, with step 1, passes.
        EXPECT_FALSE(img.IsGrayScale()); // entry i is not (i, i, i)
    }
    CpImage g8(1, 1, 8);
    g8.SetGrayPalette();
    EXPECT_TRUE(g8.IsGrayScale());
    // One blue value off by one is enough to lose the property.
    g8.SetPaletteColor(128, Rgb(128, 128, 129));
    EXPECT_FALSE(g8.IsGrayScale());

    struct Entry { DWORD bpp; BYTE index; RGBQUAD colour; };
    // The order is not by brightness: 4-bit entry 7 is the lighter grey 0xC0, and entry 8 the
    // darker 0x80.
    const Entry entries[] = {
        {4, 7, Rgb(0xC0, 0xC0, 0xC0)},   {4, 8, Rgb(0x80, 0x80, 0x80)},
        {4, 15, Rgb(0xFF, 0xFF, 0xFF)},  {8, 8, Rgb(0xC0, 0xDC, 0xC0)},
        {8, 9, Rgb(0xA6, 0xCA, 0xF0)},   {8, 40, Rgb(0xFE, 0x00, 0x00)},
        {8, 226, Rgb(0xF2, 0xF2, 0xF2)}, {8, 245, Rgb(0x0E, 0x0E, 0x0E)},
        {8, 246, Rgb(0xFF, 0xFB, 0xF0)}, {8, 247, Rgb(0xA0, 0xA0, 0xA4)},
        {8, 255, Rgb(0xFF, 0xFF, 0xFF)},
    };
    for (const Entry& e : entries) {
        CpImage img(1, 1, e.bpp);
        img.SetStdPalette();
        EXPECT_EQ(img.GetPaletteColor(e.index), e.colour) << e.bpp << ":" << int(e.index);
    }
}

TEST(ImagePixels, ColourConversions)
{
    // The values all have a zero top byte, since that byte becomes the reserved byte and the round
    // trip covers only the three colours.
    for (COLORREF c : {0x000000u, 0x123456u, 0xFFFFFFu, 0x0000FFu, 0xFF0000u}) {
        EXPECT_EQ(CpImage::RGBQUADtoRGB(CpImage::RGBtoRGBQUAD(c)), c);
    }
    // A COLORREF holds red in its lowest byte, so 0x00FF8001 splits into red 0x01, green 0x80 and
    // blue 0xFF.
    EXPECT_EQ(CpImage::RGBtoRGBQUAD(0x00FF8001u), Rgb(0x01, 0x80, 0xFF, 0));

    TestImage rgb(2, 1, 24); // row bytes 8
    BYTE buf[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The length of 9 is limited to the 8 row bytes. That holds two whole triples, so bytes 7 to 9
    // stay as they are.
    rgb.RGBtoBGR(buf, 9);
    const BYTE swapped[9] = {3, 2, 1, 6, 5, 4, 7, 8, 9};
    EXPECT_EQ(std::memcmp(buf, swapped, 9), 0);
    TestImage pal(2, 1, 8);
    // A palette image leaves the buffer alone, so the earlier result must still stand.
    pal.RGBtoBGR(buf, 9);
    EXPECT_EQ(std::memcmp(buf, swapped, 9), 0);
}

// Samples are stored column by column at x * height + y. GetValueShort takes the row first, then
// the column, then the height.
TEST(ImagePixels, SixteenBitSamplesAreColumnMajor)
{
    CpImage img(6);
    img.Create(3, 2, 8, 6);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            img.info.pBuf1[x * 2 + y] = uint16_t(100 * x + y);
    EXPECT_EQ(img.GetValueShort(1, 2, 2), 201); // column 2, file row 1: index 5
    EXPECT_EQ(img.GetValueShort(0, 1, 2), 100);
    // Indices outside the buffer, and an image without buffer, read 0.
    EXPECT_EQ(img.GetValueShort(0, -1, 2), 0);
    EXPECT_EQ(img.GetValueShort(0, 1024, 1024), 0);
    EXPECT_EQ(CpImage(2, 2, 8).GetValueShort(0, 0, 2), 0);
}

} // namespace
