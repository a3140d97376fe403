#include "imagelib/formats/CpImageGIF.h"
#include "tests/formats/GifTestSupport.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>

#include <string>

using fmt1::Bytes;

namespace {

Bytes Animation(CpImageGIF& codec, std::vector<CpImage*> images)
{
    bool ok = false;
    const Bytes file = fmt1::CollectBytes(
        [&](CpFile* f) { return codec.Encode(f, images.data(), int(images.size()), false); }, &ok);
    EXPECT_TRUE(ok);
    return file;
}

// A one-column image of `height` rows holding 0, 1, 2, ... from the top, marked interlaced.
Bytes InterlacedColumn(long height)
{
    CpImageGIF img;
    fmt1::FillIndexed(img, 1, DWORD(height), 8, [height](long, long y) { return BYTE(height - 1 - y); });
    img.SetEncodeOption(1);
    Bytes file = fmt1::EncodeToBytes(img);
    const gif::Layout l = gif::Parse(file);
    file[gif::Images(l)[0]->at + 9] |= 0x40;
    return file;
}

// Packs codes least significant bit first with the given widths into one sub-block.
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes)
{
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [code, width] : codes) {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            data.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        data.push_back(uint8_t(acc));
    Bytes block = {uint8_t(data.size())};
    block.insert(block.end(), data.begin(), data.end());
    block.push_back(0);
    return block;
}

// A minimal file: width x 1 screen, 4-entry global table, one width x 1 image with the data.
Bytes Single(uint8_t minCodeSize, const Bytes& data, const Bytes& beforeImage = {},
             uint8_t width = 4)
{
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', width, 0, 1, 0, 0x81, 0, 0};
    for (int i = 0; i < 4; ++i)
        f.insert(f.end(), {uint8_t(60 * i), uint8_t(60 * i), uint8_t(60 * i)});
    f.insert(f.end(), beforeImage.begin(), beforeImage.end());
    f.insert(f.end(), {',', 0, 0, 0, 0, width, 0, 1, 0, 0, minCodeSize});
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(';');
    return f;
}

// Plain codes for pixels 1, 2, 3, 0 at minimum code size 2.
const Bytes kFourPixels = PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}});

} // namespace

TEST(GifDecode, ReadsAMinimalFileOfAnyGif8Version)
{
    for (const char* version : {"GIF89a", "GIF87a", "GIF8zz"}) {
        Bytes f = Single(2, kFourPixels);
        std::copy(version, version + 6, f.begin());
        CpImageGIF img;
        ASSERT_TRUE(fmt1::DecodeBytes(img, f)) << version;
        EXPECT_EQ(img.GetNumFrames(), 1);
        EXPECT_EQ(img.GetBpp(), 4);
        EXPECT_EQ(img.GetType(), 2u);
        const BYTE want[4] = {1, 2, 3, 0};
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(img.GetPixelIndex(x, 0), want[x]);
        EXPECT_EQ(img.GetPaletteColor(2).rgbRed, 120);
    }
}

TEST(GifDecode, RefusesWhatItCannotReadAndSaysWhy)
{
    // Graphic control extension with a size byte of 5: the scan ends before the image.
    const Bytes badControl = {'!', 0xF9, 5, 0, 0, 0, 0, 0, 0};
    Bytes notGif = Single(2, kFourPixels);
    notGif[3] = '9';
    const Bytes whole = Single(2, kFourPixels);
    const Bytes truncated(whole.begin(), whole.end() - 4);
    const Bytes empty = Single(2, {});
    Bytes noTable = Single(2, kFourPixels);
    noTable[10] = 0; // no global table: the 12 table bytes are scanned as block introducers
    Bytes zeroWidth = Single(2, kFourPixels);
    zeroWidth[13 + 12 + 5] = 0;
    // End code after two of the four pixels.
    const Bytes shortData = PackCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}});
    // Code 7 while the next free slot is 6.
    const Bytes aheadOfTable = PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}});
    // Right after a clear code, a code that is not a literal.
    const Bytes afterClear = PackCodes({{4, 3}, {6, 3}, {5, 3}});
    struct Case {
        const char* what;
        Bytes bytes;
        long frames;
        const char* message;
    } cases[] = {
        {"signature", notGif, 0, "Error: not a GIF file"},
        {"header cut short", Bytes(whole.begin(), whole.begin() + 10), 0,
         "Error: GIF file is truncated"},
        {"global table cut short", Bytes(whole.begin(), whole.begin() + 20), 0,
         "Error: GIF file is truncated"},
        {"control extension", Single(2, kFourPixels, badControl), 1,
         "Error: damaged extension block in GIF file"},
        {"code size 1", Single(1, kFourPixels), 1, "Error: invalid LZW code size in GIF file"},
        {"code size 10", Single(10, kFourPixels), 1, "Error: invalid LZW code size in GIF file"},
        {"file ends inside the data", truncated, 1, "Error: GIF file is truncated"},
        {"no data at all", Bytes(empty.begin(), empty.end() - 2), 1, "Error: GIF file is truncated"},
        {"end code before the last row", Single(2, shortData), 1,
         "Error: GIF image data is incomplete"},
        {"code ahead of the table", Single(2, aheadOfTable), 1,
         "Error: corrupted LZW data in GIF file"},
        {"string code right after a clear", Single(2, afterClear), 1,
         "Error: corrupted LZW data in GIF file"},
        {"no colour table anywhere", noTable, 1, "Error: no colour table in GIF file"},
        {"frame without pixels", zeroWidth, 1, "Error: GIF frame without pixels"},
        {"descriptor cut short", Bytes(whole.begin(), whole.begin() + 13 + 12 + 4), 1,
         "Error: GIF file is truncated"},
    };
    for (const Case& c : cases) {
        CpImageGIF img;
        EXPECT_FALSE(fmt1::DecodeBytes(img, c.bytes)) << c.what;
        EXPECT_EQ(img.GetNumFrames(), c.frames) << c.what;
        EXPECT_STREQ(img.GetLastError(), c.message) << c.what;

        // The same text reaches the caller through the dispatch.
        Bytes copy = c.bytes;
        CpImage viaDispatch;
        EXPECT_FALSE(viaDispatch.Decode(copy.data(), DWORD(copy.size()), CPIMAGE_FORMAT_GIF)) << c.what;
        EXPECT_STREQ(viaDispatch.GetLastError(), c.message) << c.what;
    }
    CpImageGIF second;
    second.SetFrame(1);
    EXPECT_FALSE(fmt1::DecodeBytes(second, Single(2, kFourPixels)));
    EXPECT_EQ(second.GetNumFrames(), 1);
    EXPECT_STREQ(second.GetLastError(), "Error: frame not present in GIF file");
}

TEST(GifDecode, AStreamWithoutALeadingClearCodeDecodes)
{
    // The first code is a literal that starts no table entry; the codes widen to 4 bits
    // after the third.
    const Bytes data = PackCodes({{1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}});
    CpImageGIF img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, Single(2, data))) << img.GetLastError();
    const BYTE want[4] = {1, 2, 3, 0};
    for (long x = 0; x < 4; ++x)
        EXPECT_EQ(img.GetPixelIndex(x, 0), want[x]) << x;
}

TEST(GifDecode, CircularCodeChainsDoNotOverrunTheStringStack)
{
    // Code 7 before its slot exists, then twice more: slot 7's prefix becomes 7 itself.
    const Bytes data = PackCodes({{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}, {5, 4}});
    CpImageGIF img;
    EXPECT_FALSE(fmt1::DecodeBytes(img, Single(2, data, {}, 16)));
    EXPECT_STREQ(img.GetLastError(), "Error: corrupted LZW data in GIF file");
}

TEST(GifDecode, ADamagedTileEndsTheMosaic)
{
    // No global table and a first frame smaller than the screen both ways: a tiled
    // true-colour file. Every tile here is 4096 x 4096 (or one less) with no pixel data, so
    // copying each into the mosaic would cost 16 million pixels a tile.
    auto tile = [](uint16_t w, uint16_t h) {
        return Bytes{',', 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                     0x80, 0, 0, 0, 255, 255, 255, 2, 1, 0x2C, 0};
    };
    Bytes file = {'G', 'I', 'F', '8', '9', 'a', 0, 0x10, 0, 0x10, 0, 0, 0};
    const Bytes first = tile(4095, 4095);
    file.insert(file.end(), first.begin(), first.end());
    const size_t firstTileEnd = file.size();
    for (int i = 0; i < 8; ++i) {
        const Bytes t = tile(4096, 4096);
        file.insert(file.end(), t.begin(), t.end());
    }
    file.push_back(';');

    CpMemFile mem(file.data(), DWORD(file.size()));
    CpImageGIF img;
    EXPECT_FALSE(img.Decode(&mem));
    EXPECT_EQ(img.GetNumFrames(), 9);
    // The scan stopped after the first tile's data.
    EXPECT_LE(size_t(mem.Tell()), firstTileEnd + 1);
}

TEST(GifDecode, InterlacedRowsArriveInPassOrder)
{
    struct Case {
        long height;
        std::vector<int> rowOfLine; // image row (from the top) of each line in the file
    } cases[] = {
        {5, {0, 4, 2, 1, 3}},
        {2, {0, 1}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    for (const Case& c : cases) {
        CpImageGIF img;
        ASSERT_TRUE(fmt1::DecodeBytes(img, InterlacedColumn(c.height))) << c.height;
        for (size_t line = 0; line < c.rowOfLine.size(); ++line) {
            const long dibRow = c.height - 1 - c.rowOfLine[line];
            EXPECT_EQ(img.GetPixelIndex(0, dibRow), BYTE(line)) << c.height << " line " << line;
        }
    }
}

TEST(GifDecode, PacksOneBitRows)
{
    CpImageGIF src;
    fmt1::FillIndexed(src, 10, 3, 1, [](long x, long y) { return BYTE((x + y) % 3 == 0); });
    CpImageGIF img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, fmt1::EncodeToBytes(src)));
    EXPECT_EQ(img.GetEffWidth(), 4u);
    EXPECT_EQ(img.GetBits()[0], src.GetBits()[0]);
    EXPECT_EQ(img.GetBits()[1] & 0xC0, src.GetBits()[1] & 0xC0);
    EXPECT_TRUE(fmt1::SamePicture(src, img));
}

// Colour of palette index i in an image made by fmt1::FillIndexed.
RGBQUAD FilledColour(int i)
{
    return RGBQUAD{BYTE(i * 3), BYTE(255 - i), BYTE(i * 7 + 1), 0};
}

bool SameColour(RGBQUAD a, RGBQUAD b)
{
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

// Gives the graphic control extension before image `frame` the disposal method.
void SetDisposal(Bytes& file, size_t frame, int disposal)
{
    size_t seen = 0;
    for (const gif::Block& b : gif::Parse(file).blocks)
        if (b.kind == '!' && b.label == 0xF9 && seen++ == frame)
            file[b.at + 3] = uint8_t((file[b.at + 3] & ~0x1C) | (disposal << 2));
}

TEST(GifDecode, AFrameIsDrawnOverThePreviousOneAtItsPlace)
{
    CpImage base, patch;
    fmt1::FillIndexed(base, 6, 4, 8, [](long, long) { return BYTE(1); });
    // 2 x 2 patch: index 3 on its top row, index 0 on its bottom row.
    fmt1::FillIndexed(patch, 2, 2, 8, [](long, long y) { return BYTE(y == 1 ? 3 : 0); });
    patch.SetOffset(2, 1);

    struct Case {
        bool transparent; // index 0 of the patch is transparent
        DWORD bpp;        // one transparency throughout keeps the picture indexed
    } cases[] = {{true, 24}, {false, 8}};
    for (const Case& c : cases) {
        patch.SetTransIndex(c.transparent ? 0 : -1);
        CpImageGIF codec;
        codec.SetDisposalMethod(1);
        const Bytes file = Animation(codec, {&base, &patch});
        CpImageGIF img;
        img.SetFrame(1);
        ASSERT_TRUE(fmt1::DecodeBytes(img, file)) << img.GetLastError();
        ASSERT_EQ(img.GetWidth(), 6u);
        ASSERT_EQ(img.GetHeight(), 4u);
        EXPECT_EQ(img.GetBpp(), c.bpp);
        EXPECT_FALSE(img.AlphaIsValid());
        for (long y = 0; y < 4; ++y)
            for (long x = 0; x < 6; ++x) {
                const bool inPatch = x >= 2 && x < 4 && (y == 1 || y == 2);
                int want = 1;
                if (inPatch && y == 2)
                    want = 3; // the patch's top row: image row 1 from the top
                else if (inPatch && !c.transparent)
                    want = 0;
                EXPECT_TRUE(SameColour(img.GetPixelColor(x, y), FilledColour(want)))
                    << c.transparent << " " << x << "," << y;
            }
    }
}

TEST(GifDecode, ThePreviousFramesDisposalPreparesTheScreen)
{
    // Frame 0 covers the 6 x 4 screen with index 1; frame 1 puts index 2 on the 2 x 2 square
    // at (1, 1); frame 2 puts index 3 on the 2 x 1 strip at (2, 2), overlapping it.
    CpImage base, square, strip;
    fmt1::FillIndexed(base, 6, 4, 8, [](long, long) { return BYTE(1); });
    fmt1::FillIndexed(square, 2, 2, 8, [](long, long) { return BYTE(2); });
    fmt1::FillIndexed(strip, 2, 1, 8, [](long, long) { return BYTE(3); });
    square.SetOffset(1, 1);
    strip.SetOffset(2, 2);

    struct Case {
        int disposal;     // of frame 1
        long transparent; // index made transparent in every frame, or -1
        int squareLeft;   // what the square's pixels outside the strip show in frame 2
        bool uncovered;   // whether they are marked as showing nothing
    } cases[] = {
        {0, -1, 2, false}, {1, -1, 2, false}, {2, -1, 0, true},
        {3, -1, 1, false}, {2, 5, 5, false},  {3, 5, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("disposal " + std::to_string(c.disposal) + " transparent " +
                     std::to_string(c.transparent));
        for (CpImage* img : {&base, &square, &strip})
            img->SetTransIndex(c.transparent);
        CpImageGIF codec;
        Bytes file = Animation(codec, {&base, &square, &strip});
        SetDisposal(file, 1, c.disposal);
        CpImageGIF img;
        img.SetFrame(2);
        ASSERT_TRUE(fmt1::DecodeBytes(img, file)) << img.GetLastError();
        EXPECT_EQ(img.GetNumFrames(), 3);
        ASSERT_EQ(img.GetWidth(), 6u);
        ASSERT_EQ(img.GetHeight(), 4u);
        EXPECT_EQ(img.GetBpp(), 8); // one palette and one transparency: indexed
        EXPECT_EQ(img.GetTransIndex(), c.transparent);
        EXPECT_EQ(img.AlphaIsValid(), c.uncovered);
        for (long top = 0; top < 4; ++top)
            for (long x = 0; x < 6; ++x) {
                const long y = 3 - top;
                const bool inStrip = top == 2 && (x == 2 || x == 3);
                const bool inSquare = (top == 1 || top == 2) && (x == 1 || x == 2);
                const int want = inStrip ? 3 : (inSquare ? c.squareLeft : 1);
                EXPECT_EQ(img.GetPixelIndex(x, y), want) << x << "," << top;
                if (img.AlphaIsValid())
                    EXPECT_EQ(img.AlphaGet(x, y), inSquare && !inStrip ? 0 : 255) << x << "," << top;
            }
    }
}

TEST(GifDecode, AnimationsFromOtherProgramsAreComposedOnTheScreen)
{
    // 37 x 23 screen; frame 0 fills it from the global table, frames 1 and 2 are 15 x 10 at
    // (10, 5) and (2, 12) with local tables. Colours read with an independent decoder;
    // `shown` false: nothing covers the pixel (frame 0 was returned to the background).
    struct Point {
        const char* file;
        long frame, x, top;
        bool shown;
        BYTE r, g, b;
    } points[] = {
        {"gif_anim_subrect_dispose_none.gif", 1, 0, 0, true, 5, 3, 17},
        {"gif_anim_subrect_dispose_none.gif", 1, 9, 4, true, 56, 53, 239},
        {"gif_anim_subrect_dispose_none.gif", 1, 10, 5, true, 35, 57, 210},
        {"gif_anim_subrect_dispose_none.gif", 1, 24, 14, true, 134, 162, 141},
        {"gif_anim_subrect_dispose_none.gif", 1, 25, 15, true, 177, 171, 242},
        {"gif_anim_subrect_dispose_none.gif", 1, 36, 22, true, 251, 255, 76},
        {"gif_anim_subrect_dispose_none.gif", 2, 20, 8, true, 106, 92, 171},
        {"gif_anim_subrect_dispose_none.gif", 2, 12, 20, true, 106, 150, 60},
        {"gif_anim_subrect_dispose_none.gif", 2, 16, 21, true, 134, 162, 141},
        {"gif_anim_subrect_dispose_none.gif", 2, 1, 21, true, 12, 241, 114},
        {"gif_anim_subrect_dispose_bg.gif", 1, 0, 0, false, 0, 0, 0},
        {"gif_anim_subrect_dispose_bg.gif", 1, 10, 5, true, 35, 57, 210},
        {"gif_anim_subrect_dispose_bg.gif", 1, 24, 14, true, 134, 162, 141},
        {"gif_anim_subrect_dispose_bg.gif", 1, 25, 15, false, 0, 0, 0},
        {"gif_anim_subrect_dispose_bg.gif", 2, 20, 8, false, 0, 0, 0},
        {"gif_anim_subrect_dispose_bg.gif", 2, 2, 12, true, 35, 57, 210},
        {"gif_anim_subrect_dispose_bg.gif", 2, 16, 21, true, 134, 162, 141},
        {"gif_anim_subrect_dispose_bg.gif", 2, 36, 22, false, 0, 0, 0},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(std::string(p.file) + " frame " + std::to_string(p.frame) + " at " +
                     std::to_string(p.x) + "," + std::to_string(p.top));
        CpImageGIF img;
        img.SetFrame(p.frame);
        ASSERT_TRUE(fmt1::DecodeBytes(img, datafiles::Read(p.file))) << img.GetLastError();
        EXPECT_EQ(img.GetNumFrames(), 3);
        ASSERT_EQ(img.GetWidth(), 37u);
        ASSERT_EQ(img.GetHeight(), 23u);
        const long y = 22 - p.top;
        if (p.shown) {
            const RGBQUAD c = img.GetPixelColor(p.x, y);
            EXPECT_EQ(c.rgbRed, p.r);
            EXPECT_EQ(c.rgbGreen, p.g);
            EXPECT_EQ(c.rgbBlue, p.b);
        }
        EXPECT_EQ(img.AlphaIsValid() ? img.AlphaGet(p.x, y) : 255, p.shown ? 255 : 0);
    }

    // Frame 0 covers the whole screen and stays the indexed picture it is.
    for (const char* file : {"gif_anim_subrect_dispose_none.gif", "gif_anim_4frames.gif"}) {
        CpImageGIF img;
        ASSERT_TRUE(fmt1::DecodeBytes(img, datafiles::Read(file))) << file;
        EXPECT_EQ(img.GetBpp(), 8) << file;
        EXPECT_FALSE(img.AlphaIsValid()) << file;
        EXPECT_EQ(img.GetWidth(), 37u) << file;
    }
}

TEST(GifDecode, AFrameBeyondTheScreenKeepsItsPlaceInTheSequence)
{
    // Screen 4 x 1; frame 0 is 4 pixels wide at x 1, so it reaches past the screen, which
    // grows to hold it; frame 1 puts index 2 on the first 4 pixels.
    const Bytes twos = PackCodes({{4, 3}, {2, 3}, {2, 3}, {6, 3}, {5, 4}});
    auto image = [](uint8_t left, const Bytes& data) {
        Bytes b = {',', left, 0, 0, 0, 4, 0, 1, 0, 0, 2};
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    Bytes one = Single(2, kFourPixels);
    one[13 + 12 + 1] = 1;
    Bytes two(one.begin(), one.end() - 1);
    const Bytes second = image(0, twos);
    two.insert(two.end(), second.begin(), second.end());
    two.push_back(';');
    // Frame 0 fills the screen; frame 1 at x 2 reaches past it and is cut to it.
    Bytes late = Single(2, kFourPixels);
    late.pop_back();
    const Bytes beyond = image(2, twos);
    late.insert(late.end(), beyond.begin(), beyond.end());
    late.push_back(';');

    struct Case {
        const Bytes* file;
        long frame;
        std::vector<int> indices; // -1: nothing covers the pixel
    } cases[] = {
        {&one, 0, {1, 2, 3, 0}},        // a one-frame file: the frame as it is
        {&two, 0, {-1, 1, 2, 3, 0}},    // the screen grows to hold the frame
        {&two, 1, {2, 2, 2, 2, 0}},
        {&late, 0, {1, 2, 3, 0}},
        {&late, 1, {1, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        CpImageGIF img;
        img.SetFrame(c.frame);
        ASSERT_TRUE(fmt1::DecodeBytes(img, *c.file)) << c.frame << " " << img.GetLastError();
        EXPECT_EQ(img.GetNumFrames(), c.file == &one ? 1 : 2);
        ASSERT_EQ(img.GetWidth(), c.indices.size());
        for (long x = 0; x < long(c.indices.size()); ++x) {
            const int want = c.indices[size_t(x)];
            if (want >= 0)
                EXPECT_EQ(img.GetPixelIndex(x, 0), want) << c.frame << " x " << x;
            EXPECT_EQ(img.AlphaIsValid() ? img.AlphaGet(x, 0) : 255, want >= 0 ? 255 : 0)
                << c.frame << " x " << x;
        }
    }
}

TEST(GifDecode, SurvivesMutatedFiles)
{
    CpImage a, b;
    fmt1::FillIndexed(a, 12, 9, 8, [](long x, long y) { return BYTE(x * y); });
    fmt1::FillIndexed(b, 5, 4, 8, [](long x, long y) { return BYTE(x + 2 * y); });
    b.SetTransIndex(2);
    b.SetOffset(3, 2);
    CpImageGIF codec;
    codec.SetDisposalMethod(1);
    codec.SetLoops(3);
    codec.SetComment("seed");
    const Bytes animation = Animation(codec, {&a, &b});

    CpImageGIF rgb;
    fmt1::FillRgb(rgb, 36, 18, 4);
    CpImageGIF lzw;
    fmt1::FillIndexed(lzw, 40, 12, 4, [](long x, long y) { return BYTE((x * 5 + y) & 15); });
    lzw.SetEncodeOption(2);

    const std::vector<Bytes> seeds = {animation, fmt1::EncodeToBytes(rgb),
                                      fmt1::EncodeToBytes(lzw), InterlacedColumn(9),
                                      Single(2, kFourPixels)};
    fmt1::MutationLoop(seeds, 4000, 2, [](Bytes& data) {
        for (long frame : {0L, 1L}) {
            CpImageGIF img;
            img.SetFrame(frame);
            if (fmt1::DecodeBytes(img, data)) {
                EXPECT_TRUE(img.IsValid());
            } else {
                EXPECT_STRNE(img.GetLastError(), "") << "a refusal without a reason";
            }
        }
    });
}
