#include "imagelib/formats/CpImageGIF.h"
#include "tests/formats/GifTestSupport.h"

#include <gtest/gtest.h>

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

TEST(GifDecode, FailsWithoutAFullyDecodedFrame)
{
    // Graphic control extension with a size byte of 5: the scan ends before the image.
    const Bytes badControl = {'!', 0xF9, 5, 0, 0, 0, 0, 0, 0};
    Bytes notGif = Single(2, kFourPixels);
    notGif[3] = '9';
    Bytes outside = Single(2, kFourPixels);
    outside[13 + 12 + 1] = 1; // left 1: the 4-pixel frame leaves the 4-pixel screen
    const Bytes whole = Single(2, kFourPixels);
    const Bytes truncated(whole.begin(), whole.end() - 4);
    const Bytes empty = Single(2, {});
    struct Case {
        const char* what;
        Bytes bytes;
        long frames;
    } cases[] = {
        {"signature", notGif, 0},
        {"control extension", Single(2, kFourPixels, badControl), 1},
        {"code size 1", Single(1, kFourPixels), 1},
        {"code size 10", Single(10, kFourPixels), 1},
        {"frame off the screen", outside, 1},
        {"file ends inside the data", truncated, 1},
        {"no data at all", Bytes(empty.begin(), empty.end() - 2), 1},
    };
    for (const Case& c : cases) {
        CpImageGIF img;
        EXPECT_FALSE(fmt1::DecodeBytes(img, c.bytes)) << c.what;
        EXPECT_EQ(img.GetNumFrames(), c.frames) << c.what;
    }
    CpImageGIF second;
    second.SetFrame(1);
    EXPECT_FALSE(fmt1::DecodeBytes(second, Single(2, kFourPixels)));
    EXPECT_EQ(second.GetNumFrames(), 1);
}

TEST(GifDecode, CircularCodeChainsDoNotOverrunTheStringStack)
{
    // Code 7 before its slot exists, then twice more: slot 7's prefix becomes 7 itself.
    const Bytes data = PackCodes({{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}, {5, 4}});
    CpImageGIF img;
    EXPECT_FALSE(fmt1::DecodeBytes(img, Single(2, data, {}, 16)));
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

TEST(GifDecode, DisposalOneDrawsAFrameOverThePreviousOne)
{
    CpImage base, patch;
    fmt1::FillIndexed(base, 6, 4, 8, [](long, long) { return BYTE(1); });
    // 2 x 2 patch: index 3 on its top row, index 0 (transparent) on its bottom row.
    fmt1::FillIndexed(patch, 2, 2, 8, [](long, long y) { return BYTE(y == 1 ? 3 : 0); });
    patch.SetOffset(2, 1);

    for (bool transparent : {true, false}) {
        patch.SetTransIndex(transparent ? 0 : -1);
        CpImageGIF codec;
        codec.SetDisposalMethod(1);
        const Bytes file = Animation(codec, {&base, &patch});
        CpImageGIF img;
        img.SetFrame(1);
        ASSERT_TRUE(fmt1::DecodeBytes(img, file));
        ASSERT_EQ(img.GetWidth(), 6u);
        ASSERT_EQ(img.GetHeight(), 4u);
        for (long y = 0; y < 4; ++y)
            for (long x = 0; x < 6; ++x) {
                BYTE want = 1;
                if (x >= 2 && x < 4 && y == 2)
                    want = 3; // the patch's top row: image row 1 from the top
                else if (!transparent && x < 4 && y <= 2)
                    want = 0; // without transparency the area left of and below it is cleared
                EXPECT_EQ(img.GetPixelIndex(x, y), want) << transparent << " " << x << "," << y;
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
            }
        }
    });
}
