// JPEG-2000 files and code streams through the JPEG-2000 family codec: round trips,
// the component rules, the options of the encoder, and hostile input.
#include "imagelib/formats/CpImageJAS.h"

#include "tests/support/DataFiles.h"
#include "tests/formats/Fmt2Support.h"

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <unistd.h>

using namespace fmt2;

namespace {

// Fills a 24-bit picture whose channels follow different rules. RGBQUAD holds blue first, so blue
// grows with x, green with y, and red falls with x * y. A swapped channel or exchanged axes
// therefore change the pixels. The casts wrap on larger pictures: at x = 16 blue is 0 again.
void Colour(CpImage& img, DWORD w, DWORD h)
{
    img.Create(w, h, 24);
    for (long y = 0; y < long(h); ++y)
        for (long x = 0; x < long(w); ++x)
            img.SetPixelColor(x, y, RGBQUAD{BYTE(x * 16), BYTE(y * 20), BYTE(255 - x * y), 0});
}

// The grey palette makes each index its own grey level, so a decoded grey picture can be compared
// by index or by colour. At 13 x 9 the largest index is 12 * 13 + 8 * 7 = 212, so nothing wraps
// there.
void Grey(CpImage& img, DWORD w, DWORD h)
{
    img.Create(w, h, 8);
    img.SetGrayPalette();
    for (long y = 0; y < long(h); ++y)
        for (long x = 0; x < long(w); ++x)
            img.SetPixelIndex(x, y, BYTE(x * 13 + y * 7));
}

// Encodes the picture the codec itself holds and leaves the quality set on it, so a later read of
// the default would no longer see it. A failed encode is recorded without stopping the test, and
// the bytes are returned all the same.
Bytes Encode(CpImageJAS& codec, DWORD id, BYTE quality)
{
    codec.SetJpegQuality(quality);
    bool ok = false;
    Bytes out = EncodeWith([&](CpFile* f) { return codec.Encode(f, id); }, &ok);
    EXPECT_TRUE(ok) << codec.GetLastError();
    return out;
}

bool DecodeJas(CpImageJAS& codec, const Bytes& bytes, DWORD id = 0)
{
    ByteStream s(bytes);
    return codec.Decode(s.get(), id);
}

// The image encoded by the JPEG-2000 library itself (through a file of its own), then freed.
Bytes EncodedByTheLibrary(opj_image_t* image, opj_cparameters_t& params, OPJ_CODEC_FORMAT format,
                          const std::string& tag)
{
    opj_codec_t* codec = opj_create_compress(format);
    opj_setup_encoder(codec, &params, image);
    // The process id keeps test programs running at the same time apart, and the tag separates the
    // two callers within one process.
    const std::string path = "/tmp/fmt2_" + tag + "_" + std::to_string(getpid()) + ".j2k";
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    // The calls depend on each other in this order, and && skips the later ones once one has
    // failed.
    EXPECT_TRUE(opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                opj_end_compress(codec, stream));
    // Destroying the stream closes its file. This has to come before the file is opened for
    // reading below, or bytes still buffered could be missing.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    // The caller's image ends here, so its pointer must not be used after this call.
    opj_image_destroy(image);
    Bytes out;
    // A file that cannot be opened yields empty bytes, which the calling test then fails to
    // decode.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int keeps EOF apart from the byte 0xFF, which begins the markers of a code stream; a
        // char could end the copy at the first of them.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(uint8_t(c));
        std::fclose(f);
    }
    std::remove(path.c_str());
    return out;
}

// A file of `n` 8-bit components written with the library straight into a file and read
// back; component k holds sample(k, x) in every row.
// With alphaLast the last component is marked as opacity (a channel definition box).
Bytes LibraryJpeg2000(int n, uint32_t w, uint32_t h, bool jp2, OPJ_COLOR_SPACE space,
                      const std::function<int(int k, uint32_t x)>& sample, bool alphaLast = false)
{
    std::vector<opj_image_cmptparm_t> parms(static_cast<size_t>(n));
    for (auto& p : parms) {
        p = opj_image_cmptparm_t{};
        // A step of 1 in both directions means no component is subsampled, so all of them have w *
        // h samples.
        p.dx = p.dy = 1;
        p.w = w;
        p.h = h;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(n), parms.data(), space);
    // The library does not derive the extent of the image from the component sizes; without these
    // two values the image area would be empty.
    image->x1 = w;
    image->y1 = h;
    if (alphaLast)
        image->comps[n - 1].alpha = 1;
    // i % w is the column, so the sample function never sees the row and every row comes out the
    // same. Tests can then check a row without caring about the vertical order.
    for (int k = 0; k < n; ++k)
        for (uint32_t i = 0; i < w * h; ++i)
            image->comps[k].data[i] = OPJ_INT32(sample(k, i % w));
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    // Two resolutions need a single halving, which even the 2 x 2 picture of the YCbCr test
    // allows. The library's default of six halves five times and asks for at least 32 samples a
    // side.
    params.numresolution = 2;
    return EncodedByTheLibrary(image, params, jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K, "components");
}

// Writes one grey component cut into square tiles. Sample i is (i * 37) % 251, so neighbours
// differ by 37 modulo 251, and at width 64 each row is shifted by 109 against the one above. A
// tile that is missing or in the wrong place shows in the values.
Bytes TiledCodestream(uint32_t w, uint32_t h, uint32_t tile)
{
    opj_image_cmptparm_t p{};
    p.dx = p.dy = 1;
    p.w = w;
    p.h = h;
    p.prec = 8;
    opj_image_t* image = opj_image_create(1, &p, OPJ_CLRSPC_GRAY);
    image->x1 = w;
    image->y1 = h;
    for (uint32_t i = 0; i < w * h; ++i)
        image->comps[0].data[i] = OPJ_INT32((i * 37) % 251);
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.numresolution = 2;
    // The tile sizes below count only with this switch on; otherwise the whole image becomes one
    // tile.
    params.tile_size_on = OPJ_TRUE;
    params.cp_tdx = int(tile);
    params.cp_tdy = int(tile);
    return EncodedByTheLibrary(image, params, OPJ_CODEC_J2K, "tiled");
}

// A bare code stream with no colour space stated. Component k holds k * 40 + x, so for widths up
// to 40 the values of two components cannot overlap, and a sample tells which component it came
// from.
Bytes ComponentsCodestream(int n, uint32_t w, uint32_t h)
{
    return LibraryJpeg2000(n, w, h, false, OPJ_CLRSPC_UNSPECIFIED,
                           [](int k, uint32_t x) { return k * 40 + int(x); });
}

}  // namespace

TEST(Jp2Codec, LosslessRoundTripsOfFilesAndCodeStreams)
{
    struct Case {
        const char* what;
        DWORD id;
        bool colour;
        Bytes signature;
    };
    // The signature shows which wrapping the id selected: both kinds decode to the same pixels, so
    // the comparison below could not tell them apart.
    const std::vector<Case> cases = {
        {"JP2 colour", CPIMAGE_FORMAT_JP2, true, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20}},
        {"JP2 grey", CPIMAGE_FORMAT_JP2, false, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20}},
        {"code stream colour", CPIMAGE_FORMAT_JPC, true, {0xFF, 0x4F, 0xFF, 0x51}},
        {"code stream grey", CPIMAGE_FORMAT_JPC, false, {0xFF, 0x4F, 0xFF, 0x51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImageJAS codec;
        if (c.colour)
            Colour(codec, 13, 9);
        else
            Grey(codec, 13, 9);
        const Bytes file = Encode(codec, c.id, 100);  // rate 1.000: no rate limit
        // Guards the comparison below, which would read past the end of a shorter file.
        ASSERT_GE(file.size(), c.signature.size());
        EXPECT_TRUE(std::equal(c.signature.begin(), c.signature.end(), file.begin()));
        // A fresh codec is used, so pixels left over from the source cannot pass for decoded ones.
        CpImageJAS back;
        ASSERT_TRUE(DecodeJas(back, file, 0)) << back.GetLastError();
        EXPECT_EQ(back.GetType(), 0u);  // the id passed
        EXPECT_EQ(back.GetBpp(), codec.GetBpp());
        for (long y = 0; y < 9; ++y)
            for (long x = 0; x < 13; ++x)
                ASSERT_EQ(back.GetPixelColor(x, y), codec.GetPixelColor(x, y)) << x << "," << y;
    }
}

TEST(Jp2Codec, QualityByteSetsTheRate)
{
    CpImageJAS codec;
    // This call gives the picture its size. Its smooth pattern is then overwritten with a busier
    // one that compresses badly, so that the rate limit has something to cut.
    Colour(codec, 64, 64);
    for (long y = 0; y < 64; ++y)
        for (long x = 0; x < 64; ++x)
            codec.SetPixelColor(x, y, RGBQUAD{BYTE(x * 37 + y * 11), BYTE(x * y), BYTE(y * 53), 0});
    // Has to be read before the first Encode, which replaces the default.
    EXPECT_EQ(codec.GetJpegQuality(), 75);
    const Bytes lossless = Encode(codec, CPIMAGE_FORMAT_JP2, 100);
    const Bytes q75 = Encode(codec, CPIMAGE_FORMAT_JP2, 75);
    const Bytes q10 = Encode(codec, CPIMAGE_FORMAT_JP2, 10);
    EXPECT_LT(q10.size(), q75.size());
    // Equality is allowed, since a limit that the data already meet removes nothing.
    EXPECT_LE(q75.size(), lossless.size());
    // "rate=0.100" keeps about a tenth of the 12,288 raw bytes.
    EXPECT_LT(q10.size(), 64u * 64u * 3u / 8u);
    CpImageJAS back;
    ASSERT_TRUE(DecodeJas(back, q75));
    EXPECT_EQ(back.GetBpp(), 24);
}

TEST(Jp2Codec, ComponentsBeyondThreeDecodeOneAtATime)
{
    const Bytes file = ComponentsCodestream(4, 6, 2);
    struct Case {
        long frame;
        bool ok;
    };
    // Valid frames run from 0 to 3; 4 is the first one past the end and -1 lies below the range.
    for (const Case& c : {Case{0, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.frame);
        CpImageJAS img;
        // The frame must be chosen before decoding, because Decode extracts just that component.
        img.SetFrame(c.frame);
        ASSERT_EQ(DecodeJas(img, file, CPIMAGE_FORMAT_JPC), c.ok) << img.GetLastError();
        // The count is checked for refused frames too: a caller who asked for a wrong frame can
        // still learn how many there are.
        EXPECT_EQ(img.GetNumFrames(), 4);
        if (!c.ok) {
            EXPECT_STREQ(img.GetLastError(), "wrong frame!");
            continue;
        }
        EXPECT_EQ(img.GetBpp(), 8);
        EXPECT_TRUE(img.IsGrayScale());
        EXPECT_EQ(img.GetType(), DWORD(CPIMAGE_FORMAT_JPC));
        // For frame 2 the row reads 80 to 85.
        for (long x = 0; x < 6; ++x)
            EXPECT_EQ(img.GetPixelIndex(x, 1), c.frame * 40 + x);
    }
}

// Red, green, blue and opacity: a colour image with its alpha plane, not four grey frames.
TEST(Jp2Codec, ColourWithAlphaDecodesAsColourWithItsAlpha)
{
    // Red starts at 10, green at 100, blue at 190, and opacity runs from 0 to 250 in steps of 50.
    // The colour ranges do not overlap, and opacity follows its own slope, so a mixed-up component
    // is noticed.
    auto sample = [](int k, uint32_t x) { return k == 3 ? int(x) * 50 : k * 90 + 10 + int(x); };
    struct Case {
        const char* what;
        Bytes file;
    };
    // Both files hold the same samples. In the second nothing marks the fourth component as
    // opacity, so the decoder has to conclude it from the sRGB colour space.
    const Case cases[] = {
        {"opacity marked", LibraryJpeg2000(4, 6, 2, true, OPJ_CLRSPC_SRGB, sample, true)},
        {"fourth component of an sRGB file", LibraryJpeg2000(4, 6, 2, true, OPJ_CLRSPC_SRGB, sample)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImageJAS img;
        ASSERT_TRUE(DecodeJas(img, c.file)) << img.GetLastError();
        EXPECT_EQ(img.GetBpp(), 24);
        EXPECT_NE(img.GetNumFrames(), 4);
        ASSERT_TRUE(img.AlphaIsValid());
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < 6; ++x) {
                EXPECT_EQ(ColourAt(img, x, y), (Rgb3{BYTE(10 + x), BYTE(100 + x), BYTE(190 + x)})) << x;
                EXPECT_EQ(img.AlphaGet(x, y), x * 50) << x;
            }
    }

    // The same from a file of another program (37 x 23, with a channel definition box).
    const Bytes file = datafiles::Read("jp2_rgba_im.jp2");
    ASSERT_FALSE(file.empty());
    CpImage img;
    // Decode is handed a writable buffer, and the bytes read above are const.
    Bytes data = file;
    ASSERT_TRUE(img.Decode(data.data(), DWORD(data.size()), 0)) << img.GetLastError();
    EXPECT_EQ(img.GetWidth(), 37u);
    EXPECT_EQ(img.GetHeight(), 23u);
    EXPECT_EQ(img.GetBpp(), 24);
    EXPECT_NE(img.GetNumFrames(), 4);
    ASSERT_TRUE(img.AlphaIsValid());
    // The exact pixels of this file are not known here. One pixel that is not grey and one alpha
    // value below 255 are enough to rule out a grey frame and a fully opaque plane.
    bool colour = false, partlyTransparent = false;
    for (long y = 0; y < 23; ++y)
        for (long x = 0; x < 37; ++x) {
            const Rgb3 c = ColourAt(img, x, y);
            colour = colour || c.r != c.g || c.g != c.b;
            partlyTransparent = partlyTransparent || img.AlphaGet(x, y) < 255;
        }
    EXPECT_TRUE(colour);
    EXPECT_TRUE(partlyTransparent);
}

TEST(Jp2Codec, YCbCrSamplesBecomeRgb)
{
    // Y 128 everywhere; Cb 128; Cr 255 on the left column, 128 on the right.
    const Bytes file = LibraryJpeg2000(3, 2, 2, true, OPJ_CLRSPC_SYCC, [](int k, uint32_t x) {
        return k == 2 && x == 0 ? 255 : 128;
    });
    CpImageJAS img;
    ASSERT_TRUE(DecodeJas(img, file)) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 24);
    const Rgb3 red = ColourAt(img, 0, 1), grey = ColourAt(img, 1, 1);
    EXPECT_EQ(red.r, 255);  // 128 + 1.402 x 127, clamped
    // Green is 128 - 0.714 x 127, about 37.3; the tolerance covers rounding. Blue depends on Cb
    // alone, which is neutral, and stays at 128.
    EXPECT_NEAR(red.g, 37, 1);
    EXPECT_EQ(red.b, 128);
    EXPECT_EQ(grey, (Rgb3{128, 128, 128}));
}

TEST(Jp2Codec, HostileInputEndsCleanly)
{
    CpImageJAS colour, grey;
    Colour(colour, 16, 12);
    Grey(grey, 9, 7);
    // The seeds are valid data of three layouts: a colour file, a grey code stream and a stream of
    // two components. The JP2 id is passed for all of them, the bare streams included.
    const std::vector<Bytes> seeds = {Encode(colour, CPIMAGE_FORMAT_JP2, 75),
                                      Encode(grey, CPIMAGE_FORMAT_JPC, 90),
                                      ComponentsCodestream(2, 5, 3)};
    DispatchMutationLoop(seeds, 300, 1111, CPIMAGE_FORMAT_JP2);
}

// Damaged JPEG-2000 data is refused with its reason, not shown as a picture the library
// filled with zeros: a header whose width was changed to 100000 pixels (a few hundred bytes
// that would decode "OK" to a blank strip), a tile that lost part of its code-blocks, a file
// cut short. The intact tiled stream beside them decodes.
TEST(Jp2Codec, DamagedDataIsRefusedWithItsReason)
{
    const Bytes tiled = TiledCodestream(64, 48, 16);
    // Gives the offset of the marker at or after `from`, or the size of the data when there is
    // none, so a failed search must not be used as an index.
    auto find = [](const Bytes& b, std::initializer_list<uint8_t> marker, size_t from = 0) {
        const auto it = std::search(b.begin() + long(from), b.end(), marker.begin(), marker.end());
        return size_t(it - b.begin());
    };
    // Numbers in a code stream have their high byte first: 100000 is written as 00 01 86 A0.
    auto put32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    };
    auto get32 = [](const Bytes& b, size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    { // the intact stream, its 12 tiles in place
        CpImageJAS img;
        ASSERT_TRUE(DecodeJas(img, tiled)) << img.GetLastError();
        ASSERT_EQ(img.GetWidth(), 64u);
        ASSERT_EQ(img.GetHeight(), 48u);
        // Steps of 97 visit 32 samples in changing columns. The library counts rows from the top
        // and the image from the bottom, hence 47 - i / 64: sample 97 is column 33 of library row
        // 1, found at y = 46 with the value 75.
        for (uint32_t i = 0; i < 64 * 48; i += 97)
            ASSERT_EQ(img.GetPixelIndex(long(i % 64), long(47 - i / 64)), (i * 37) % 251) << i;
    }
    auto wide = [&](DWORD id) { // the width in the SIZ segment set to 100000
        CpImageJAS colour;
        Colour(colour, 37, 23);
        Bytes b = Encode(colour, id, 100);
        // The width follows two markers, the segment length and the capabilities, two bytes each,
        // so it lies 8 bytes in. Searching for the marker pair also works in a JP2 file, where
        // boxes precede the code stream and their own copy of the width stays unchanged.
        put32(b, find(b, {0xFF, 0x4F, 0xFF, 0x51}) + 8, 100000);
        return b;
    };
    Bytes cutTile = tiled; // tile 5 loses the second half of its data, its length told so
    // Each search starts one byte past the last hit, so the sixth hit is the header of tile 5.
    // Coded tile data cannot contain the pair FF 90, so it gives no false hits.
    size_t sot = 0;
    for (int t = 0; t <= 5; ++t)
        sot = find(cutTile, {0xFF, 0x90}, sot + 1);
    // The length of a tile-part lies 6 bytes into its header and counts from the header's first
    // byte. With a length of 200 it becomes 100 and bytes 100 to 199 are removed, so the next tile
    // follows directly and just tile 5 is damaged. The old length must be read before it is
    // overwritten.
    const uint32_t psot = get32(cutTile, sot + 6);
    put32(cutTile, sot + 6, psot / 2);
    cutTile.erase(cutTile.begin() + long(sot + psot / 2), cutTile.begin() + long(sot + psot));
    const Bytes half(tiled.begin(), tiled.begin() + long(tiled.size() / 2));

    const std::string base = "error: cannot load image data (";
    const std::string missing = base + "JPEG-2000 data missing: tiles of the image are not in the file)";
    struct Case {
        const char* what;
        Bytes file;
        std::string error; // whole text, or its start when it ends in '*'
    };
    const std::vector<Case> cases = {
        {"code stream 100000 pixels wide", wide(CPIMAGE_FORMAT_JPC), missing},
        {"JP2 file 100000 pixels wide", wide(CPIMAGE_FORMAT_JP2), base + "*"},
        {"tile that lost half its data", cutTile, base + "JPEG-2000: *"},
        {"stream cut in half", half, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImageJAS img;
        EXPECT_FALSE(DecodeJas(img, c.file));
        const std::string got = img.GetLastError();
        if (c.error.back() == '*') {
            // rfind limited to position 0 tests whether the text starts with the expected part,
            // the star left off.
            EXPECT_EQ(got.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << got;
            // The star counts in this size, so at least two more characters must follow: some
            // reason besides the closing bracket.
            EXPECT_GT(got.size(), c.error.size()) << got; // a reason follows
        } else {
            EXPECT_EQ(got, c.error);
        }
    }
}
