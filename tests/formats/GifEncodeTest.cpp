/*
 * Checks the GIF encoder from both ends. Small pictures are built in memory and encoded to bytes,
 * and the bytes are then split by gif::Parse and gif::Codes, so block layout, table sizes and
 * single LZW codes can be compared with expected values. Most tests also decode the same bytes and
 * compare the picture, which catches files that look well formed but hold wrong pixels. Animations
 * go through EncodeAnimation, while single pictures use the fmt1 helpers.
 */
#include "imagelib/formats/CpImageGIF.h"
#include "tests/formats/GifTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using fmt1::Bytes;

namespace {

// Takes the vector by value because Encode is handed a pointer to non-const elements. An empty
// list is passed as a null pointer with count 0, which is the "no images" case of the failure
// test.
Bytes EncodeAnimation(CpImageGIF& codec, std::vector<CpImage*> images, bool* ok = nullptr)
{
    return fmt1::CollectBytes(
        [&](CpFile* f) {
            return codec.Encode(f, images.empty() ? nullptr : images.data(), int(images.size()),
                                false);
        },
        ok);
}

} // namespace

TEST(GifEncode, HeaderPackedByteAndMinimumCodeSizeFollowTheDepth)
{
    // In the packed byte, bit 7 announces a global colour table and the low three bits n give its
    // size as 2 << n: 0xE3 gives 2 << 3 = 16 entries and 0xE7 gives 256. 0x11 has bit 7 clear, so
    // a 24-bit picture has no global table. One-bit pictures still use a minimum code size of 2,
    // the smallest GIF allows.
    struct Case {
        DWORD bpp;
        uint8_t packed;
        int minCodeSize;
        size_t table;
    } cases[] = {{1, 0x80, 2, 2}, {4, 0xE3, 4, 16}, {8, 0xE7, 8, 256}, {24, 0x11, 8, 0}};
    for (const Case& c : cases) {
        CpImageGIF img;
        if (c.bpp == 24)
            fmt1::FillRgb(img, 5, 3, 1);
        else
            fmt1::FillIndexed(img, 5, 3, c.bpp, [](long x, long y) { return BYTE(x & 1); });
        const Bytes file = fmt1::EncodeToBytes(img);
        // Signature and screen descriptor take 13 bytes, so this must hold before file[10] is
        // read.
        ASSERT_GT(file.size(), 13u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
        EXPECT_EQ(file[10], c.packed) << c.bpp;
        const gif::Layout l = gif::Parse(file);
        EXPECT_EQ(l.globalTable, c.table);
        ASSERT_FALSE(gif::Images(l).empty());
        EXPECT_EQ(gif::Images(l)[0]->minCodeSize, c.minCodeSize);
        EXPECT_TRUE(l.trailer);
    }
}

TEST(GifEncode, RunLengthCoderWritesARunOf1000PixelsAs45Codes)
{
    CpImageGIF img;
    // One colour throughout, so the code sequence depends on the run-length coder alone.
    fmt1::FillIndexed(img, 1000, 1, 8, [](long, long) { return BYTE(5); });
    const Bytes file = fmt1::EncodeToBytes(img);
    const gif::Layout layout = gif::Parse(file);
    const std::vector<int> codes = gif::Codes(gif::Images(layout)[0]->body, 8);
    std::vector<int> expected = {256, 5};
    // After the clear code and the literal 5, each code stands for a run one pixel longer than the
    // last: 258 is two pixels and 300 is 44. Together with the literal they cover 1 + (2 + ... +
    // 44) = 990 pixels.
    for (int n = 2; n <= 44; ++n)
        expected.push_back(258 + n - 2);
    // The 10 pixels left over reuse the existing code for a run of ten, 258 + 10 - 2 = 266. That
    // makes 1 + 43 + 1 = 45 codes between clear and end.
    expected.push_back(258 + 8);
    expected.push_back(257);
    EXPECT_EQ(codes, expected);

    CpImageGIF back;
    ASSERT_TRUE(fmt1::DecodeBytes(back, file));
    ASSERT_EQ(back.GetWidth(), 1000u);
    for (long x = 0; x < 1000; ++x)
        ASSERT_EQ(back.GetPixelIndex(x, 0), 5) << x;
}

TEST(GifEncode, PlainCodesClearAfter3839Pixels)
{
    CpImageGIF img;
    // Neighbouring pixels differ by 7 modulo 256, so there are no runs, and a pixel shifted by one
    // place shows up as a wrong code.
    fmt1::FillIndexed(img, 4000, 1, 8, [](long x, long) { return BYTE(x * 7); });
    img.SetEncodeOption(1);
    const Bytes file = fmt1::EncodeToBytes(img);
    const gif::Layout layout = gif::Parse(file);
    const std::vector<int> codes = gif::Codes(gif::Images(layout)[0]->body, 8);
    // Stops the test before the fixed indexes below could run past a stream that came out short.
    ASSERT_GE(codes.size(), 3843u);
    EXPECT_EQ(codes[0], 256);
    // Code 0 is the clear code, so pixel i - 1 sits at index i. The first literal adds no table
    // entry and the next 3838 fill entries 258 to 4095, so the table is full after 3839 pixels and
    // the clear code lands at index 3840.
    for (size_t i = 1; i <= 3839; ++i)
        ASSERT_EQ(codes[i], BYTE((i - 1) * 7)) << i;
    EXPECT_EQ(codes[3840], 256);
    // One opening clear, 4000 literals, one clear in the middle and the end code: 4003 in all.
    EXPECT_EQ(codes.size(), 1 + 4000 + 1 + 1u);
    EXPECT_EQ(codes.back(), 257);
}

TEST(GifEncode, EveryCompressorRoundTripsAtEveryIndexedDepth)
{
    gif::ForEachCompressorCase([](CpImageGIF& img, DWORD option, DWORD bpp) {
        CpImageGIF back;
        ASSERT_TRUE(fmt1::DecodeBytes(back, fmt1::EncodeToBytes(img)));
        EXPECT_EQ(back.GetBpp(), bpp);
        EXPECT_TRUE(fmt1::SamePicture(img, back)) << "option " << option << " bpp " << bpp;
    });
}

TEST(GifEncode, FramesWiderThan32767PixelsRoundTrip)
{
    CpImageGIF img;
    // 40000 does not fit a signed 16-bit number, so a width handled as one would turn negative.
    // Runs of seven equal pixels that shift with the row make misplaced pixels visible.
    fmt1::FillIndexed(img, 40000, 2, 8, [](long x, long y) { return BYTE((x / 7 + y) & 0xFF); });
    CpImageGIF back;
    ASSERT_TRUE(fmt1::DecodeBytes(back, fmt1::EncodeToBytes(img)));
    EXPECT_EQ(back.GetWidth(), 40000u);
    EXPECT_TRUE(fmt1::SamePicture(img, back));
}

TEST(GifEncode, TrueColourImagesAreWrittenAsTilesAndReassembled)
{
    CpImageGIF img;
    // A full tile is 17 x 15 = 255 pixels, so each pixel can have its own entry in a 256-entry
    // local table and no colour is lost. 40 x 20 splits into columns of 17, 17 and 6 and rows of
    // 15 and 5, giving six tiles.
    fmt1::FillRgb(img, 40, 20, 77);
    const Bytes file = fmt1::EncodeToBytes(img);
    const gif::Layout l = gif::Parse(file);
    EXPECT_EQ(l.screen[10], 0x11);
    const std::vector<const gif::Block*> tiles = gif::Images(l);
    ASSERT_EQ(tiles.size(), 6u);
    const int expected[6][4] = {{0, 0, 17, 15}, {17, 0, 17, 15}, {34, 0, 6, 15},
                                {0, 15, 17, 5}, {17, 15, 17, 5}, {34, 15, 6, 5}};
    for (size_t i = 0; i < 6; ++i) {
        // The descriptor holds left, top, width and height, each as two bytes with the low byte
        // first.
        const Bytes& d = tiles[i]->descriptor;
        EXPECT_EQ(d[0] | (d[1] << 8), expected[i][0]);
        EXPECT_EQ(d[2] | (d[3] << 8), expected[i][1]);
        EXPECT_EQ(d[4] | (d[5] << 8), expected[i][2]);
        EXPECT_EQ(d[6] | (d[7] << 8), expected[i][3]);
        EXPECT_EQ(tiles[i]->localTable, 256u);
    }
    CpImageGIF back;
    ASSERT_TRUE(fmt1::DecodeBytes(back, file));
    EXPECT_EQ(back.GetBpp(), 24);
    EXPECT_TRUE(fmt1::SamePicture(img, back));

    // Narrower than a tile: the first tile spans the whole width, so the file reads as an
    // animation of tiles; its frame 0 is the first tile in its place on the screen.
    CpImageGIF narrow;
    fmt1::FillRgb(narrow, 10, 30, 78);
    CpImageGIF first;
    ASSERT_TRUE(fmt1::DecodeBytes(first, fmt1::EncodeToBytes(narrow)));
    EXPECT_EQ(first.GetWidth(), 10u);
    EXPECT_EQ(first.GetHeight(), 30u);
    // Rows count from the bottom here, while tiles are written from the top. The first tile
    // therefore covers y 15 to 29, and row 14 already belongs to the second.
    EXPECT_EQ(first.GetPixelColor(3, 29).rgbRed, narrow.GetPixelColor(3, 29).rgbRed);
    ASSERT_TRUE(first.AlphaIsValid());
    EXPECT_EQ(first.AlphaGet(3, 15), 255);
    EXPECT_EQ(first.AlphaGet(3, 14), 0); // the second tile is frame 1
}

TEST(GifEncode, CommentsAreCutAt255CharactersAndOmittedWhenEmpty)
{
    struct Case {
        std::string text;
        size_t written;
    } cases[] = {{"", 0}, {"hello", 5}, {std::string(300, 'c'), 255}};
    for (const Case& c : cases) {
        CpImageGIF img;
        fmt1::FillIndexed(img, 2, 2, 1, [](long x, long) { return BYTE(x); });
        img.SetComment(c.text.c_str());
        const gif::Layout l = gif::Parse(fmt1::EncodeToBytes(img));
        // Stays 0 when no comment extension (label 0xFE) is present, which is what the empty text
        // expects.
        size_t found = 0;
        for (const gif::Block& b : l.blocks)
            if (b.kind == '!' && b.label == 0xFE)
                found = b.body.size();
        EXPECT_EQ(found, c.written);
        // Room for the 255 characters that are kept and the terminating zero.
        char out[256];
        img.GetComment(out);
        EXPECT_EQ(std::string(out), c.text.substr(0, 255));
    }
}

TEST(GifEncode, AnimationsCarryLoopCountsAndFrames)
{
    // The third frame has 4 bits while the others have 8, so frames of different depth share one
    // file.
    CpImage a, b, c;
    fmt1::FillIndexed(a, 6, 4, 8, [](long x, long y) { return BYTE(x + y); });
    fmt1::FillIndexed(b, 6, 4, 8, [](long x, long y) { return BYTE(x * y); });
    fmt1::FillIndexed(c, 6, 4, 4, [](long x, long) { return BYTE(x); });
    // The setting counts how often the animation plays, the file how often it repeats: 5 is
    // written as 4, and a single play needs no extension. 0 is written unchanged.
    struct Case {
        int loops;
        int written; // -1: no loop extension
    } cases[] = {{1, -1}, {0, 0}, {5, 4}};
    for (const Case& lc : cases) {
        CpImageGIF codec;
        codec.SetLoops(lc.loops);
        bool ok = false;
        const Bytes file = EncodeAnimation(codec, {&a, &b, &c}, &ok);
        EXPECT_TRUE(ok);
        const gif::Layout l = gif::Parse(file);
        int loops = -1;
        // The joined body starts with 11 identifier bytes and one sub-block id, so the count is at
        // 12 and 13, low byte first.
        for (const gif::Block& blk : l.blocks)
            if (blk.kind == '!' && blk.label == 0xFF)
                loops = blk.body[12] | (blk.body[13] << 8);
        EXPECT_EQ(loops, lc.written);
        EXPECT_EQ(gif::Images(l).size(), 3u);

        for (long frame = 0; frame < 3; ++frame) {
            CpImageGIF back;
            // The frame must be chosen before decoding, because the decoder stops with that frame
            // as its picture.
            back.SetFrame(frame);
            ASSERT_TRUE(fmt1::DecodeBytes(back, file)) << frame;
            EXPECT_EQ(back.GetNumFrames(), 3);
            EXPECT_TRUE(fmt1::SamePicture(frame == 0 ? a : frame == 1 ? b : c, back)) << frame;
        }
        CpImageGIF past;
        // Valid frames are 0 to 2. Asking for 3 fails, yet the frame count is still reported.
        past.SetFrame(3);
        EXPECT_FALSE(fmt1::DecodeBytes(past, file));
        EXPECT_EQ(past.GetNumFrames(), 3);
    }
}

TEST(GifEncode, AnimationFailuresLeaveTheirText)
{
    // 65536 is one more than the 16-bit width field of a GIF can hold.
    CpImage a, rgb, wide(65536, 1, 8, 0);
    fmt1::FillIndexed(a, 3, 3, 8, [](long x, long) { return BYTE(x); });
    fmt1::FillRgb(rgb, 3, 3, 2);
    // A bad first image is refused before any picture data goes out. A bad later one is only found
    // when its turn comes, so the first frame is already in the output and a failed call can leave
    // a partial file.
    struct Case {
        std::vector<CpImage*> images;
        const char* error;
        bool firstFrameWritten;
    } cases[] = {
        {{}, "multipage GIF, no images!", false},
        {{nullptr, &a}, "multipage GIF, no images!", false},
        {{&a, nullptr}, "Bad image pointer", true},
        {{&a, &rgb}, "multipage GIF, images must have at most 8 bits per pixel", true},
        {{&a, &wide}, "Can't save this image as GIF", true},
    };
    for (const Case& c : cases) {
        CpImageGIF codec;
        // Starts as true so that the false expected below has to come from the call.
        bool ok = true;
        const Bytes file = EncodeAnimation(codec, c.images, &ok);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(codec.GetLastError(), c.error);
        EXPECT_EQ(file.size() > 13, c.firstFrameWritten);
    }
    CpImageGIF codec;
    // The list is valid here, so the null file is the only reason to refuse. The animation and
    // single-image overloads report it with different texts.
    CpImage* list[] = {&a};
    EXPECT_FALSE(codec.Encode(static_cast<CpFile*>(nullptr), list, 1, false));
    EXPECT_STREQ(codec.GetLastError(), "invalid file pointer");
    EXPECT_FALSE(codec.Encode(static_cast<CpFile*>(nullptr)));
    EXPECT_STREQ(codec.GetLastError(), "Can't open GIF for writing");
}

TEST(GifEncode, CopiesCarryThePictureAndTheCodecSettings)
{
    CpImageGIF src;
    fmt1::FillIndexed(src, 7, 3, 8, [](long x, long y) { return BYTE(x + 10 * y); });
    src.SetLoops(4);
    src.SetDisposalMethod(1);
    src.SetComment("copied");
    CpImageGIF copy(src);
    CpImageGIF assigned;
    assigned = src;
    // The copy constructor and the assignment operator are separate paths, and both must carry the
    // settings along with the pixels.
    for (CpImageGIF* c : {&copy, &assigned}) {
        EXPECT_TRUE(fmt1::SamePicture(src, *c));
        EXPECT_EQ(c->GetLoops(), 4);
        EXPECT_EQ(c->GetDisposalMethod(), 1);
        char text[256];
        c->GetComment(text);
        EXPECT_STREQ(text, "copied");
        // Both write the same file as the original.
        EXPECT_EQ(fmt1::EncodeToBytes(*c), fmt1::EncodeToBytes(src));
    }
}
