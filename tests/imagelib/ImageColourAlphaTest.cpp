// Colour depth, colour operations and the alpha channel.
#include "tests/imagelib/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Checks how depth changes, grey conversion, negation, dithering and the alpha functions alter
// pixels, palette and side data. Most tests build a tiny image, keep a copy or known values from
// before the operation, run it, and compare pixel by pixel or as raw memory. Paletted and 24-bit
// images are tested apart, because an operation may rewrite indexes, palette entries or colour
// bytes depending on the depth. Alpha can live in a separate plane or in the palette entries, and
// the last tests cover both. Uniform24 supplies a flat picture for the cases where any variation
// must come from the operation itself.
CpImage Uniform24(DWORD w, DWORD h, RGBQUAD c)
{
    CpImage img(w, h, 24);
    for (long y = 0; y < long(h); ++y)
        for (long x = 0; x < long(w); ++x)
            img.SetPixelColor(x, y, c);
    return img;
}

TEST(ImageColour, DepthRefusalsAndNoOps)
{
    CpImage eight(4, 4, 8);
    FillPattern8(eight);
    CpImage orig(eight);
    EXPECT_FALSE(eight.DecreaseBpp(24, false));
    EXPECT_TRUE(eight.DecreaseBpp(8, false));
    // A target of 7 bits is accepted and leaves the 8-bit image as it is.
    EXPECT_TRUE(eight.DecreaseBpp(7, true));
    EXPECT_FALSE(eight.IncreaseBpp(4));
    EXPECT_TRUE(eight.IncreaseBpp(8));
    EXPECT_FALSE(eight.IncreaseBpp(16));
    // GetSize covers header, palette and pixels, so none of the calls above may have touched a
    // byte.
    EXPECT_EQ(std::memcmp(eight.GetDIB(), orig.GetDIB(), size_t(orig.GetSize())), 0);
    CpImage four(4, 4, 4);
    EXPECT_FALSE(four.DecreaseBpp(8, false));
    CpImage none;
    EXPECT_FALSE(none.DecreaseBpp(1, false));
    EXPECT_FALSE(none.IncreaseBpp(24));
    EXPECT_FALSE(none.Dither());
    EXPECT_FALSE(none.GrayScale());
    EXPECT_FALSE(none.Negative());
}

TEST(ImageColour, DecreaseTo8BitsKeepsTheInformationBlock)
{
    // The type constructor allocates the sample buffer, whose pointer must survive the conversion
    // below.
    CpImage img(6);
    img.Create(4, 3, 24, 6);
    FillPattern24(img);
    img.SetPixelColor(0, 0, Rgb(0xFE, 0, 0));
    img.SetPixelColor(1, 0, Rgb(0xFF, 0xFB, 0xF0));
    img.SetFrame(3);
    img.SetXDPI(150);
    img.info.bBuf1Valid = 1;
    uint16_t* buf = img.info.pBuf1;
    // The copy keeps the true colours, since the conversion replaces them with indexes.
    CpImage src(img);

    // Without a given palette, the conversion to 8 bits uses the standard one, as the 1024-byte
    // comparison (256 entries of 4 bytes) confirms.
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr));
    EXPECT_EQ(img.GetBpp(), 8);
    EXPECT_EQ(img.GetFrame(), 3);
    EXPECT_EQ(img.GetXDPI(), 150);
    EXPECT_EQ(img.info.pBuf1, buf);
    EXPECT_EQ(img.info.bBuf1Valid, 1);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 40);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 246);
    CpImage std8(1, 1, 8);
    std8.SetStdPalette();
    EXPECT_EQ(std::memcmp(img.GetPalette(), std8.GetPalette(), 1024), 0);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(img.GetPixelIndex(x, y), std8.GetNearestIndex(src.GetPixelColor(x, y)));
}

TEST(ImageColour, ErrorDiffusionMixesUniformGrey)
{
    for (bool diffuse : {false, true}) {
        CpImage img = Uniform24(8, 8, Rgb(128, 128, 128));
        ASSERT_TRUE(img.DecreaseBpp(1, diffuse));
        EXPECT_EQ(img.GetBpp(), 1);
        EXPECT_EQ(img.GetPaletteColor(0), Rgb(0, 0, 0));
        EXPECT_EQ(img.GetPaletteColor(1), Rgb(255, 255, 255));
        std::set<int> seen;
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 8; ++x)
                seen.insert(img.GetPixelIndex(x, y));
        // Plain mapping sends equal pixels to the same entry, giving one index. Diffusion carries
        // the error of each pixel to its neighbours, so both black and white appear.
        EXPECT_EQ(seen.size(), diffuse ? 2u : 1u) << diffuse;
    }
    // A given palette is used for 4 bits.
    RGBQUAD pal[16] = {};
    // The other 15 entries stay black, which leaves entry 5 as the nearest match: the colour below
    // differs from it by 8, 2 and 3.
    pal[5] = Rgb(128, 128, 128);
    CpImage img = Uniform24(3, 3, Rgb(120, 130, 125));
    ASSERT_TRUE(img.DecreaseBpp(4, false, pal));
    EXPECT_EQ(img.GetPixelIndex(2, 2), 5);
}

TEST(ImageColour, IncreaseKeepsThePicture)
{
    // Nine pixels at 1 bit need a second byte, so pixel 8 tests the step across the byte boundary.
    CpImage bw(9, 3, 1);
    bw.SetPaletteColor(1, Rgb(255, 255, 255));
    bw.SetPixelIndex(0, 0, 1);
    bw.SetPixelIndex(8, 2, 1);
    CpImage orig(bw);
    ASSERT_TRUE(bw.IncreaseBpp(24));
    EXPECT_EQ(bw.GetBpp(), 24);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 9; ++x)
            EXPECT_EQ(bw.GetPixelColor(x, y), orig.GetPixelColor(x, y));

    CpImage four(5, 2, 4);
    four.SetStdPalette();
    four.SetPixelIndex(3, 1, 12);
    ASSERT_TRUE(four.IncreaseBpp(8));
    EXPECT_EQ(four.GetPixelIndex(3, 1), 12);
    EXPECT_EQ(four.GetPaletteColor(12), Rgb(0, 0, 0xFF));
    // Entries beyond the original 16 must be black, not left over from memory.
    EXPECT_EQ(four.GetPaletteColor(16), Rgb(0, 0, 0));

    // Palette alpha becomes an alpha plane.
    CpImage pa(2, 1, 8);
    pa.SetPaletteColor(1, Rgb(10, 20, 30, 200));
    pa.SetPixelIndex(1, 0, 1);
    ASSERT_TRUE(pa.IncreaseBpp(24));
    EXPECT_TRUE(pa.AlphaIsValid());
    EXPECT_EQ(pa.AlphaGet(1, 0), 200);
    // Pixel 0 uses entry 0, whose alpha was never set, so its plane value is 0.
    EXPECT_EQ(pa.AlphaGet(0, 0), 0);
}

TEST(ImageColour, DitherOrderedAndDiffused)
{
    CpImage grey(8, 8, 8);
    grey.SetGrayPalette();
    grey.Clear(128);
    CpImage ordered(grey);
    ASSERT_TRUE(ordered.Dither(1));
    EXPECT_EQ(ordered.GetBpp(), 1);
    // Grey 128 corresponds to level 8 of 16, so the cells with a threshold below 8 turn white:
    // half of each 4x4 tile.
    const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 8; ++x)
            EXPECT_EQ(ordered.GetPixelIndex(x, y), matrix[y % 4][x % 4] < 8 ? 1 : 0) << x << "," << y;

    CpImage diffused(grey);
    ASSERT_TRUE(diffused.Dither(0));
    EXPECT_EQ(diffused.GetPixelIndex(0, 0), 0); // 128 is not above 128
    // The first pixel becomes black and its whole value 128 is error; 7/16 of it, 56, goes to the
    // right neighbour.
    EXPECT_EQ(diffused.GetPixelIndex(1, 0), 1); // 128 + 56 = 184

    CpImage white(4, 4, 8);
    white.SetGrayPalette();
    white.Clear(255);
    ASSERT_TRUE(white.Dither(1));
    // Row 3 holds the highest threshold, 15, so full white must pass even there.
    for (long x = 0; x < 4; ++x)
        EXPECT_EQ(white.GetPixelIndex(x, 3), 1);
}

TEST(ImageColour, GrayScaleAtEveryDepth)
{
    CpImage rgb(4, 1, 24);
    rgb.SetPixelColor(0, 0, Rgb(255, 0, 0));
    rgb.SetPixelColor(1, 0, Rgb(0, 255, 0));
    rgb.SetPixelColor(2, 0, Rgb(0, 0, 255));
    rgb.SetPixelColor(3, 0, Rgb(255, 255, 255));
    rgb.AlphaCreate();
    rgb.AlphaSet(2, 0, 9);
    ASSERT_TRUE(rgb.GrayScale());
    EXPECT_EQ(rgb.GetBpp(), 8);
    EXPECT_TRUE(rgb.IsGrayScale());
    // The weights are 0.299, 0.587 and 0.114 with the fraction dropped: 255 * 0.587 = 149.7 gives
    // 149.
    EXPECT_EQ(rgb.GetPixelIndex(0, 0), 76);
    EXPECT_EQ(rgb.GetPixelIndex(1, 0), 149);
    EXPECT_EQ(rgb.GetPixelIndex(2, 0), 29);
    EXPECT_EQ(rgb.GetPixelIndex(3, 0), 255);
    EXPECT_EQ(rgb.AlphaGet(2, 0), 9);

    for (DWORD bpp : {4u, 8u}) {
        CpImage pal(3, 1, bpp);
        pal.SetPaletteColor(2, Rgb(255, 0, 0));
        pal.SetPaletteColor(3, Rgb(0, 255, 0));
        pal.SetPixelIndex(0, 0, 2);
        pal.SetPixelIndex(1, 0, 3);
        pal.SetTransIndex(3);
        ASSERT_TRUE(pal.GrayScale());
        EXPECT_EQ(pal.GetBpp(), 8);
        EXPECT_EQ(pal.GetPixelIndex(0, 0), 76) << bpp;
        EXPECT_EQ(pal.GetPixelIndex(1, 0), 149) << bpp;
        // Pixel 2 keeps index 0, whose colour is black, so it maps to grey level 0.
        EXPECT_EQ(pal.GetPixelIndex(2, 0), 0) << bpp;
        EXPECT_EQ(pal.GetPaletteColor(76), Rgb(76, 76, 76));
        if (bpp == 8) {
            // The transparent index follows its colour: entry 3 was pure green, now level 149.
            EXPECT_EQ(pal.GetTransIndex(), 149);
        }
    }
}

TEST(ImageColour, NegativeTwiceRestores)
{
    CpImage rgb(5, 3, 24);
    FillPattern24(rgb);
    rgb.SetTransColor(Rgb(1, 2, 3));
    CpImage rgbOrig(rgb);
    ASSERT_TRUE(rgb.Negative());
    EXPECT_EQ(rgb.GetPixelColor(2, 1), Rgb(255 - 20, 255 - 10, 255 - 3));
    // The transparent colour is inverted with the pixels, so that it still matches the same ones.
    EXPECT_EQ(rgb.GetTransColor(), Rgb(254, 253, 252));
    ASSERT_TRUE(rgb.Negative());
    // Each row is 5 * 3 = 15 bytes padded to 16, and the comparison includes that padding.
    EXPECT_EQ(std::memcmp(rgb.GetBits(), rgbOrig.GetBits(), rgb.GetEffWidth() * 3), 0);

    CpImage ramp(4, 2, 8);
    ramp.SetGrayPalette();
    FillPattern8(ramp);
    ramp.SetPixelIndex(0, 0, 0);
    CpImage rampOrig(ramp);
    ASSERT_TRUE(ramp.Negative());
    // On a grey ramp the indexes are inverted and the palette stays, so the image remains
    // greyscale.
    EXPECT_EQ(ramp.GetPixelIndex(0, 0), 255);
    EXPECT_TRUE(ramp.IsGrayScale());
    ASSERT_TRUE(ramp.Negative());
    EXPECT_EQ(std::memcmp(ramp.GetBits(), rampOrig.GetBits(), 8), 0);

    CpImage pal(2, 2, 4);
    pal.SetStdPalette();
    ASSERT_TRUE(pal.Negative());
    // With a colour palette the entries themselves are inverted: (0x80, 0, 0) becomes (0x7F, 0xFF,
    // 0xFF).
    EXPECT_EQ(pal.GetPaletteColor(1), Rgb(0x7F, 0xFF, 0xFF));

    // With a selection only the selected pixels change.
    CpImage sel(4, 1, 24);
    // The rectangle is left 1, top 1, right 3, bottom 0, with top above bottom because y counts
    // upwards. The right edge is exclusive, so pixels 1 and 2 are selected and 3 is not.
    sel.SelectionAddRect(RECT{1, 1, 3, 0});
    ASSERT_TRUE(sel.Negative());
    EXPECT_EQ(sel.GetPixelColor(0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(sel.GetPixelColor(1, 0), Rgb(255, 255, 255));
    EXPECT_EQ(sel.GetPixelColor(3, 0), Rgb(0, 0, 0));
}

TEST(ImageColour, SwapBlendAndClear)
{
    CpImage img(3, 1, 8);
    img.SetPaletteColor(1, Rgb(10, 10, 10));
    img.SetPaletteColor(2, Rgb(20, 20, 20));
    img.SetPixelIndex(0, 0, 1);
    img.SetPixelIndex(1, 0, 2);
    CpImage orig(img);
    img.SwapIndex(5, 5);
    EXPECT_EQ(std::memcmp(img.GetDIB(), orig.GetDIB(), size_t(img.GetSize())), 0);
    // Both the palette entries and the pixels using them are swapped, so indexes change while the
    // picture does not.
    img.SwapIndex(1, 2);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 2);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 1);
    for (long x = 0; x < 3; ++x)
        EXPECT_EQ(img.GetPixelColor(x, 0), orig.GetPixelColor(x, 0));

    struct Case { long perc; BYTE red; };
    // Blending black with red 255 at 50 percent gives 127.5, cut to 127. Percentages outside 0 to
    // 100 are clamped, so 150 acts as 100 and -20 as 0.
    const Case cases[] = {{50, 127}, {150, 255}, {0, 0}, {-20, 0}};
    for (const Case& c : cases) {
        CpImage b(1, 1, 8);
        b.BlendPalette(CpRGB(255, 0, 0), c.perc);
        EXPECT_EQ(b.GetPaletteColor(0), Rgb(c.red, 0, 0)) << c.perc;
    }

    CpImage cl(3, 2, 24);
    cl.Clear(7);
    EXPECT_EQ(cl.GetPixelColor(2, 1), Rgb(7, 7, 7));
}

TEST(ImageAlpha, PlaneBasics)
{
    CpImage img(3, 2, 24);
    EXPECT_FALSE(img.AlphaIsValid());
    EXPECT_EQ(img.AlphaGet(0, 0), 0);
    ASSERT_TRUE(img.AlphaCreate());
    // The colour type changes from 2 to 4 once a 24-bit image has an alpha plane.
    EXPECT_EQ(img.GetColorType(), 4);
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x)
            EXPECT_EQ(img.AlphaGet(x, y), 0);
    // x = 3 is one past the last column; the write is ignored and reading there gives 0.
    img.AlphaSet(3, 0, 9);
    EXPECT_EQ(img.AlphaGet(3, 0), 0);
    img.AlphaSet(1, 0, 200);
    img.AlphaInvert();
    EXPECT_EQ(img.AlphaGet(1, 0), 55);
    EXPECT_EQ(img.AlphaGet(0, 0), 255);
    img.AlphaClear();
    EXPECT_EQ(img.AlphaGet(0, 0), 0);
    img.AlphaSet(BYTE(77));
    EXPECT_EQ(img.AlphaGet(2, 1), 77);

    img.AlphaSet(0, 0, 1);
    img.AlphaSet(2, 1, 2);
    // The flip moves the 1 from (0, 0) to (0, 1), and the mirror then takes it to (2, 1). The 2
    // travels the opposite way, so two marks in opposite corners reveal a wrong axis.
    ASSERT_TRUE(img.AlphaFlip());
    EXPECT_EQ(img.AlphaGet(0, 1), 1);
    ASSERT_TRUE(img.AlphaMirror());
    EXPECT_EQ(img.AlphaGet(2, 1), 1);
    EXPECT_EQ(img.AlphaGet(0, 0), 2);
    img.AlphaMirror();
    img.AlphaFlip();
    EXPECT_EQ(img.AlphaGet(0, 0), 1);
    EXPECT_EQ(img.AlphaGet(2, 1), 2);
    img.AlphaDelete();
    EXPECT_FALSE(img.AlphaFlip());
    EXPECT_FALSE(img.AlphaMirror());
}

TEST(ImageAlpha, CopyAndSetFromAnotherImage)
{
    CpImage a(3, 2, 24);
    a.AlphaCreate();
    a.AlphaSet(2, 1, 66);
    a.AlphaSetMax(100);
    CpImage other(3, 3, 24);
    // The sizes must agree, but the depth need not: the 8-bit image below accepts the plane of a
    // 24-bit one.
    EXPECT_FALSE(other.AlphaCopy(a));
    CpImage same(3, 2, 8);
    ASSERT_TRUE(same.AlphaCopy(a));
    EXPECT_EQ(same.AlphaGet(2, 1), 66);
    // The overall maximum is copied along with the plane.
    EXPECT_EQ(same.AlphaGetMax(), 100);

    CpImage rgb(3, 2, 24);
    // The source of alpha values must be greyscale, so a 24-bit image is refused.
    EXPECT_FALSE(same.AlphaSet(rgb));
    CpImage grey(3, 2, 8);
    grey.SetGrayPalette();
    grey.SetPixelIndex(1, 1, 123);
    CpImage target(3, 2, 24);
    ASSERT_TRUE(target.AlphaSet(grey));
    EXPECT_EQ(target.AlphaGet(1, 1), 123);
    EXPECT_EQ(target.AlphaGetMax(), 255);
    CpImage wrongSize(2, 2, 8);
    wrongSize.SetGrayPalette();
    EXPECT_FALSE(target.AlphaSet(wrongSize));
}

TEST(ImageAlpha, StripBlendsAgainstTheTransparentColour)
{
    CpImage rgb(2, 1, 24);
    rgb.SetPixelColor(0, 0, Rgb(10, 20, 30));
    rgb.SetPixelColor(1, 0, Rgb(10, 20, 30));
    rgb.SetTransColor(Rgb(255, 255, 255));
    rgb.AlphaCreate();
    rgb.AlphaSet(1, 0, 255);
    rgb.AlphaStrip();
    EXPECT_FALSE(rgb.AlphaIsValid());
    // Alpha 0 yields the transparent colour entirely, alpha 255 keeps the pixel's own colour.
    EXPECT_EQ(rgb.GetPixelColor(0, 0), Rgb(255, 255, 255, 0));
    EXPECT_EQ(rgb.GetPixelColor(1, 0), Rgb(10, 20, 30, 0));

    CpImage pal(2, 1, 8, 4);
    pal.SetPaletteColor(1, Rgb(100, 100, 100, 255));
    pal.SetPaletteColor(2, Rgb(100, 100, 100, 0));
    pal.SetPixelIndex(0, 0, 1);
    pal.SetPixelIndex(1, 0, 2);
    ASSERT_TRUE(pal.AlphaPaletteIsValid());
    pal.AlphaStrip();
    // Blending can produce colours that are not in the palette, so the result is 24-bit, and its
    // type is reset to 0.
    EXPECT_EQ(pal.GetBpp(), 24);
    EXPECT_EQ(pal.GetType(), 0u);
    EXPECT_EQ(pal.GetPixelColor(0, 0), Rgb(100, 100, 100));
    // No transparent colour was set, so the fully transparent pixel blends to black.
    EXPECT_EQ(pal.GetPixelColor(1, 0), Rgb(0, 0, 0));

    CpImage plain(2, 1, 8);
    plain.AlphaStrip(); // nothing to strip
    EXPECT_EQ(plain.GetBpp(), 8);
}

TEST(ImageAlpha, SplitsAndPaletteAlpha)
{
    CpImage img(3, 2, 24);
    CpImage dest(5, 5, 24);
    EXPECT_FALSE(img.AlphaSplit(&dest));
    // A refused split must leave the destination untouched.
    EXPECT_EQ(dest.GetWidth(), 5u);
    img.AlphaCreate();
    img.AlphaSet(2, 1, 44);
    EXPECT_FALSE(img.AlphaSplit(nullptr));
    ASSERT_TRUE(img.AlphaSplit(&dest));
    EXPECT_EQ(dest.GetWidth(), 3u);
    EXPECT_EQ(dest.GetBpp(), 8);
    EXPECT_TRUE(dest.IsGrayScale());
    EXPECT_EQ(dest.GetPixelIndex(2, 1), 44);

    CpImage pal(2, 1, 4);
    // A palette whose alpha bytes are all 0 counts as having no alpha.
    EXPECT_FALSE(pal.AlphaPaletteIsValid());
    EXPECT_FALSE(pal.AlphaPaletteSplit(&dest));
    pal.SetPaletteColor(3, Rgb(1, 2, 3, 90));
    pal.SetPixelIndex(1, 0, 3);
    ASSERT_TRUE(pal.AlphaPaletteSplit(&dest));
    // The split looks up each pixel's entry: index 3 gives 90, index 0 gives 0.
    EXPECT_EQ(dest.GetPixelIndex(1, 0), 90);
    EXPECT_EQ(dest.GetPixelIndex(0, 0), 0);
    pal.AlphaPaletteEnable();
    EXPECT_TRUE(pal.AlphaPaletteIsEnabled());
    pal.AlphaPaletteClear();
    EXPECT_FALSE(pal.AlphaPaletteIsValid());
    // Clearing removes the alpha bytes and keeps the colours.
    EXPECT_EQ(pal.GetPaletteColor(3), Rgb(1, 2, 3, 0));
}

} // namespace
