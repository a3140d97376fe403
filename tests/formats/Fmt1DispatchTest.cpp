// The GIF, ICO, TGA, PCX and WBMP codecs reached through the image's format dispatch.
#include "imagelib/CpImage.h"
#include "tests/formats/Fmt1Support.h"

#include <gtest/gtest.h>

#include <string>

using fmt1::Bytes;

namespace {

// The result travels separately through ok, so a test can look at both the verdict and whatever
// bytes the encoder had written by then.
Bytes Save(CpImage& img, DWORD id, bool* ok = nullptr)
{
    return fmt1::CollectBytes([&](CpFile* f) { return img.Encode(f, id); }, ok);
}

// The vector comes in by value: Decode gets a mutable buffer of its own, and the caller's bytes
// stay unchanged for the next decode. An empty vector is passed as null with length 0.
bool Load(CpImage& img, Bytes bytes, DWORD id)
{
    return img.Decode(bytes.empty() ? nullptr : bytes.data(), DWORD(bytes.size()), id);
}

struct Format {
    DWORD id;
    const char* name;
    DWORD bpp;
};

const Format kFormats[] = {{2, "GIF", 8}, {5, "ICO", 4}, {7, "TGA", 24}, {8, "PCX", 8}, {9, "WBMP", 1}};

// A picture every one of the formats above can hold at the given depth.
void Sample(CpImage& img, DWORD bpp)
{
    // Here the depth doubles as the random seed, so the 24-bit picture is the same on every run.
    if (bpp == 24) {
        fmt1::FillRgb(img, 19, 11, bpp);
        return;
    }
    // The mask keeps each index inside the palette. At 4 bits, pixel (18, 10) gives 54 + 50 = 104,
    // and 104 & 15 = 8; at 1 bit the mask is 1.
    fmt1::FillIndexed(img, 19, 11, bpp, [bpp](long x, long y) {
        return BYTE((x * 3 + y * 5) & ((1u << bpp) - 1));
    });
    // WBMP stores no palette, so the coloured entries set by FillIndexed would be lost in the file
    // and SamePicture, which compares colours, would fail. Black and white survive the trip.
    if (bpp == 1)
        img.SetGrayPalette();
}

} // namespace

TEST(Fmt1Dispatch, EveryFormatRoundTripsTypedAndUntyped)
{
    for (const Format& f : kFormats) {
        CpImage src;
        Sample(src, f.bpp);
        bool ok = false;
        const Bytes file = Save(src, f.id, &ok);
        ASSERT_TRUE(ok) << f.name << ": " << src.GetLastError();

        CpImage typed;
        ASSERT_TRUE(Load(typed, file, f.id)) << f.name << ": " << typed.GetLastError();
        EXPECT_EQ(typed.GetType(), f.id) << f.name;
        EXPECT_TRUE(fmt1::SamePicture(src, typed)) << f.name;

        // Id 0 names no format, so the type checked below has to come from the decoder that
        // accepted the bytes.
        CpImage any;
        ASSERT_TRUE(Load(any, file, 0)) << f.name << ": " << any.GetLastError();
        EXPECT_EQ(any.GetType(), f.id) << f.name;
        EXPECT_TRUE(fmt1::SamePicture(src, any)) << f.name;
    }
}

TEST(Fmt1Dispatch, FailuresBringBackTheCodecsTextAndFrameCount)
{
    struct Case {
        DWORD id;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {7, Bytes(10, 0), "Not a TGA"},
        {8, Bytes(200, 0), "Error: Not a PCX file"},
        {9, {1, 0, 4, 4}, "Unsupported WBMP type"},
    };
    for (const Case& c : cases) {
        CpImage img;
        EXPECT_FALSE(Load(img, c.bytes, c.id));
        EXPECT_STREQ(img.GetLastError(), c.error);
    }

    // Frame numbers start at 0: in this two-frame file frame 1 is the last and frame 2 is one too
    // many. The refused load must still report the count of 2.
    CpImage a, b;
    Sample(a, 8);
    Sample(b, 8);
    CpImage* frames[] = {&a, &b};
    bool ok = false;
    const Bytes gif = fmt1::CollectBytes([&](CpFile* f) { return a.Encode(f, frames, 2, 2); }, &ok);
    ASSERT_TRUE(ok);
    CpImage second;
    second.SetFrame(1);
    ASSERT_TRUE(Load(second, gif, 2));
    EXPECT_EQ(second.GetNumFrames(), 2);
    CpImage third;
    third.SetFrame(2);
    EXPECT_FALSE(Load(third, gif, 2));
    EXPECT_EQ(third.GetNumFrames(), 2);

    // The same rule for a one-entry icon: asking for frame 1 fails, yet the count reads 1.
    CpImage icon;
    Sample(icon, 4);
    const Bytes ico = Save(icon, 5);
    CpImage missing;
    missing.SetFrame(1);
    EXPECT_FALSE(Load(missing, ico, 5));
    EXPECT_EQ(missing.GetNumFrames(), 1);
}

TEST(Fmt1Dispatch, EncodersRefuseWhatTheirFormatCannotHold)
{
    struct Case {
        DWORD id, w, h, bpp;
        const char* error;
    } cases[] = {
        {9, 8, 8, 8, "Can't save this image as WBMP"},
        {7, 8, 8, 4, "Bit depth must be 8 or 24"},
        {5, 256, 4, 8, "Can't save this image as icon"},
        // Sizes beyond the 16-bit header fields.
        {2, 65536, 1, 8, "Can't save this image as GIF"},
        {2, 1, 65536, 24, "Can't save this image as GIF"},
        {7, 65536, 1, 8, "Can't save this image as TGA"},
        {8, 1, 65536, 24, "cannot write PCX header"},
    };
    for (const Case& c : cases) {
        CpImage img(c.w, c.h, c.bpp, 0);
        // Starting from true shows that the false seen below came from the encoder. The empty
        // result then proves the refusal happened before a single byte was written.
        bool ok = true;
        const Bytes file = Save(img, c.id, &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(file.empty()) << c.error;
        EXPECT_STREQ(img.GetLastError(), c.error);
    }
}

TEST(Fmt1Dispatch, MutatedFilesThroughTheDispatch)
{
    for (const Format& f : kFormats) {
        CpImage src;
        Sample(src, f.bpp);
        std::vector<Bytes> seeds = {Save(src, f.id)};
        // The GIF sample above has 8 bits, so a 24-bit picture is added as a second seed to mutate
        // what the encoder writes for true colour.
        if (f.id == 2) {
            CpImage rgb;
            fmt1::FillRgb(rgb, 30, 16, 5);
            seeds.push_back(Save(rgb, 2));
        }
        // Typed decodes reach the format's own decoder every time; the untyped pass lets every
        // decoder see every mutated file.
        fmt1::MutationLoop(seeds, 2000, f.id, [&](Bytes& data) {
            CpImage img;
            // The parity of the mutated length picks the frame: even sizes ask for frame 0, odd
            // ones for frame 1.
            img.SetFrame(long(data.size() % 2));
            Load(img, data, f.id);
        });
        // The offset of 100 gives this pass its own random sequence, for GIF seed 102 instead of
        // 2. A refusal is fine here, but an accepted file must leave a valid image.
        fmt1::MutationLoop(seeds, 500, 100 + f.id, [](Bytes& data) {
            CpImage img;
            if (Load(img, data, 0)) {
                EXPECT_TRUE(img.IsValid());
            }
        });
    }
}
