// TIFF stacks through their reader: every kind of grey page reads as the image library's
// decoder reads it, signed samples keep their sign, and files cut short or whose chain of
// pages breaks off or loops open with what can be read and say so once.
#include "stacks/StackReader.h"
#include "imagelib/CpImage.h"
#include "imagelib/TiffStack.h"
#include "tests/imagelib/TiffFixtures.h"
#include "tests/stacks/StackFixtures.h"
#include "tests/stacks/TiffBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace stackfix;

using TiffStacks = TiffStackTest;

// The same pages written big-endian (libtiff's "b" mode): 16-bit, one sample, strips.
bool WriteBigEndian(const std::string& path, const std::vector<tifffix::Page>& pages)
{
    TIFF* t = TIFFOpen(path.c_str(), "wb");
    if (!t)
        return false;
    bool ok = true;
    for (const tifffix::Page& p : pages) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bps);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        const size_t line = size_t(p.width) * p.bps / 8;
        for (uint32_t y = 0; y < p.height; ++y) {
            std::vector<uint8_t> row(p.data.begin() + ptrdiff_t(y * line), p.data.begin() + ptrdiff_t((y + 1) * line));
            ok = ok && TIFFWriteScanline(t, row.data(), y, 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(t) == 1;
    }
    TIFFClose(t);
    return ok;
}

// Frame f as the image library's decoder gives it (the reader's road for pages it does not
// read itself): 16-bit samples from the strided buffer, with the sign the page states, or
// 8-bit indices.
std::vector<float> Decoded(const std::string& path, int f, int w, int h, bool isSigned)
{
    CpImage img;
    img.SetFrame(f);
    std::vector<float> out(size_t(w) * h, -99999.f);
    if (!img.Load(path.c_str(), CPIMAGE_FORMAT_TIF) || !img.Flip())
        return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned short v = img.info.bBuf1Valid ? img.GetValueShort(y, x, h) : 0;
            out[size_t(y) * w + x] = !img.info.bBuf1Valid ? float(img.GetPixelIndex(x, y))
                                     : isSigned         ? float(int16_t(v))
                                                        : float(v);
        }
    return out;
}

// Every kind of grey page gives, read frame by frame through the stack's reader, the very
// samples the decoder gives: uncompressed rows read in one block (in either byte order),
// compressed strips, two samples a pixel, planes apart, 8-bit indices of every photometric,
// and pages the decoder itself reads (tiles, turned pages).
TEST_F(TiffStacks, EveryKindOfGreyPageReadsAsTheDecoderReadsIt)
{
    constexpr uint32_t W = 13, H = 9;
    std::mt19937 random(5);
    auto page = [&](uint16_t bps, uint16_t spp) {
        tifffix::Page p;
        p.width = W;
        p.height = H;
        p.bps = bps;
        p.spp = spp;
        p.data.resize(size_t(W) * H * spp * bps / 8);
        for (uint8_t& b : p.data)
            b = uint8_t(random());
        return p;
    };
    struct Case {
        const char* what;
        uint16_t bps, spp, compression, format, photometric, planar, orientation;
        uint32_t rowsPerStrip, tile;
        bool bigEndian;
        uint16_t alphaKind = EXTRASAMPLE_ASSOCALPHA;
    } cases[] = {
        {"16-bit, a strip per row", 16, 1, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 1, 0, false},
        {"16-bit, strips of 4 rows", 16, 1, COMPRESSION_NONE, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 4, 0, false},
        {"16-bit, deflate", 16, 1, COMPRESSION_ADOBE_DEFLATE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 2, 0, false},
        {"16-bit, LZW, signed", 16, 1, COMPRESSION_LZW, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 3, 0, false},
        {"16-bit big-endian", 16, 1, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 2, 0, true},
        {"16-bit big-endian, signed", 16, 1, COMPRESSION_NONE, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 9, 0, true},
        {"16-bit big-endian, deflate", 16, 1, COMPRESSION_ADOBE_DEFLATE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 4, 0, true},
        {"16-bit, two samples a pixel", 16, 2, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 3, 0, false},
        {"16-bit, two planes", 16, 2, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, 1, 4, 0, false},
        {"16-bit, tiled", 16, 1, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 0, 16, false},
        {"16-bit, turned", 16, 1, COMPRESSION_NONE, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 3, 4, 0, false},
        {"8-bit, black is 0", 8, 1, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 2, 0, false},
        {"8-bit, white is 0, deflate", 8, 1, COMPRESSION_ADOBE_DEFLATE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, 1, 5, 0, false},
        {"8-bit palette", 8, 1, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, 1, 9, 0, false},
        {"8-bit with alpha", 8, 2, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 3, 0, false},
        {"8-bit with straight alpha", 8, 2, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, 3, 0, false, EXTRASAMPLE_UNASSALPHA},
        {"8-bit, turned", 8, 1, COMPRESSION_NONE, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 2, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<tifffix::Page> pages;
        for (int f = 0; f < 3; ++f) {
            tifffix::Page p = page(c.bps, c.spp);
            p.compression = c.compression;
            p.sampleFormat = c.format;
            p.photometric = c.photometric;
            p.planar = c.planar;
            p.orientation = c.orientation;
            p.alphaKind = c.alphaKind;
            p.rowsPerStrip = c.rowsPerStrip;
            p.tileWidth = p.tileLength = c.tile;
            if (c.photometric == PHOTOMETRIC_PALETTE)
                for (int i = 0; i < 3 * 256; ++i)
                    p.map.push_back(uint16_t(i * 85));
            pages.push_back(p);
        }
        const std::string path = Path("kind.tif");
        ASSERT_TRUE(c.bigEndian ? WriteBigEndian(path, pages) : tifffix::Write(path, pages));
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        ASSERT_EQ(reader->FrameCount(), 3);
        ASSERT_EQ(reader->Width(), int(W));
        std::vector<float> plane(size_t(W) * H);
        for (int f : {0, 2, 1, 2}) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            EXPECT_EQ(plane, Decoded(path, f, int(W), int(H), c.format == SAMPLEFORMAT_INT)) << f;
        }
        reader->Close();
        ASSERT_TRUE(reader->ReadFrame(1, plane.data()));
        EXPECT_EQ(plane, Decoded(path, 1, int(W), int(H), c.format == SAMPLEFORMAT_INT));
    }
}

// Signed 16-bit pages (SampleFormat 2, as tifffile writes int16) keep their sign, whether
// the page is read as it is stored or turned or tiled by the decoder; unsigned pages of the
// same bytes stay unsigned.
TEST_F(TiffStacks, SignedSamplesKeepTheirSign)
{
    struct Case {
        const char* what;
        uint16_t format, orientation;
        uint32_t tile, rowsPerStrip, spp;
        float first, last;   // sample (0, 0) and (3, 2) of frame 1 (stored -2001 + 100 and + 111)
    } cases[] = {
        {"signed, one strip", SAMPLEFORMAT_INT, ORIENTATION_TOPLEFT, 0, 3, 1, -1901.f, -1890.f},
        {"signed, a strip per row", SAMPLEFORMAT_INT, ORIENTATION_TOPLEFT, 0, 1, 1, -1901.f, -1890.f},
        {"signed, two samples a pixel", SAMPLEFORMAT_INT, ORIENTATION_TOPLEFT, 0, 3, 2, -1901.f, -1890.f},
        {"signed, tiled", SAMPLEFORMAT_INT, ORIENTATION_TOPLEFT, 16, 0, 1, -1901.f, -1890.f},
        {"signed, upside down", SAMPLEFORMAT_INT, ORIENTATION_BOTLEFT, 0, 3, 1, -1893.f, -1898.f},
        {"unsigned", SAMPLEFORMAT_UINT, ORIENTATION_TOPLEFT, 0, 3, 1, 63635.f, 63646.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<tifffix::Page> pages;
        for (int f = 0; f < 3; ++f) {
            tifffix::Page p = Page16(4, 3, -2001 + 100 * f, c.format);
            p.orientation = c.orientation;
            p.tileWidth = p.tileLength = c.tile;
            if (c.rowsPerStrip)
                p.rowsPerStrip = c.rowsPerStrip;
            if (c.spp == 2) {   // each sample followed by one of 7
                std::vector<uint8_t> two;
                for (size_t i = 0; i < p.data.size(); i += 2)
                    two.insert(two.end(), {p.data[i], p.data[i + 1], 7, 0});
                p.data = two;
                p.spp = 2;
            }
            pages.push_back(p);
        }
        const std::string path = Path("signed.tif");
        ASSERT_TRUE(tifffix::Write(path, pages));
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_TRUE(messages.empty());
        ASSERT_EQ(reader->FrameCount(), 3);
        std::vector<float> plane(12, 0.f);
        for (int f : {1, 0, 1}) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            EXPECT_EQ(plane[0], c.first - (f == 0 ? 100.f : 0.f));
            EXPECT_EQ(plane[11], c.last - (f == 0 ? 100.f : 0.f));
        }
    }
}

constexpr const char* kFloatPages = "its pages hold floating-point samples; a stack holds 8- or 16-bit integer samples";
constexpr const char* kColourPages = "its pages are colour images; a stack holds 8- or 16-bit grey samples";
constexpr const char* k32BitPages = "its pages hold 32-bit unsigned integer samples; a stack holds 8- or 16-bit integer samples";

// Every sample format a stack's pages may state: signed 8- and 16-bit samples keep their
// sign whichever road the page takes (rows read as stored, compressed strips, the decoder
// for tiled and turned pages), unsigned ones stay unsigned, and pages of floating-point
// (or complex) samples of any size are refused when the stack is opened, with the reason,
// instead of having their bits read as integers; so are pages of 32-bit integers, saying
// what they hold and what a stack takes.
TEST_F(TiffStacks, EverySampleFormatIsReadWithItsSignOrRefused)
{
    // Sample i of frame f is base(f) + i, i = 0..11 in file order: 8-bit samples run from
    // -6 to 5 in frame 0 (so -2 is among them), 16-bit ones from -2001.
    auto base8 = [](int f) { return -6 - 10 * f; };
    auto base16 = [](int f) { return -2001 + 100 * f; };
    struct Case {
        const char* what;
        uint16_t bps, format, compression, orientation;
        uint32_t tile;
        // sample i of frame f as read; nullptr: the stack is refused with `refused`
        float (*expected)(int base, int i);
        const char* refused;
    } cases[] = {
        {"signed 8-bit", 8, SAMPLEFORMAT_INT, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0,
         [](int b, int i) { return float(b + i); }, nullptr},
        {"signed 8-bit, deflate", 8, SAMPLEFORMAT_INT, COMPRESSION_ADOBE_DEFLATE, ORIENTATION_TOPLEFT, 0,
         [](int b, int i) { return float(b + i); }, nullptr},
        {"signed 8-bit, tiled", 8, SAMPLEFORMAT_INT, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 16,
         [](int b, int i) { return float(b + i); }, nullptr},
        {"signed 8-bit, turned half a turn", 8, SAMPLEFORMAT_INT, COMPRESSION_NONE, ORIENTATION_BOTRIGHT, 0,
         [](int b, int i) { return float(b + 11 - i); }, nullptr},
        {"unsigned 8-bit", 8, SAMPLEFORMAT_UINT, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0,
         [](int b, int i) { return float(uint8_t(b + i)); }, nullptr},
        {"unsigned 8-bit, turned half a turn", 8, SAMPLEFORMAT_UINT, COMPRESSION_NONE, ORIENTATION_BOTRIGHT, 0,
         [](int b, int i) { return float(uint8_t(b + 11 - i)); }, nullptr},
        {"signed 16-bit", 16, SAMPLEFORMAT_INT, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0,
         [](int b, int i) { return float(b + i); }, nullptr},
        {"unsigned 16-bit", 16, SAMPLEFORMAT_UINT, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0,
         [](int b, int i) { return float(uint16_t(b + i)); }, nullptr},
        {"16-bit floats", 16, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0, nullptr, kFloatPages},
        {"32-bit floats", 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0, nullptr, kFloatPages},
        {"64-bit floats", 64, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0, nullptr, kFloatPages},
        {"16-bit floats, deflate", 16, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE, ORIENTATION_TOPLEFT, 0, nullptr,
         kFloatPages},
        {"complex floats", 64, SAMPLEFORMAT_COMPLEXIEEEFP, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0, nullptr, kFloatPages},
        {"complex integers", 32, SAMPLEFORMAT_COMPLEXINT, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0, nullptr,
         "its pages hold complex samples; a stack holds 8- or 16-bit integer samples"},
        {"unsigned 32-bit", 32, SAMPLEFORMAT_UINT, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 0, nullptr, k32BitPages},
        {"unsigned 32-bit, tiled", 32, SAMPLEFORMAT_UINT, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 16, nullptr,
         k32BitPages},
        {"signed 32-bit, deflate", 32, SAMPLEFORMAT_INT, COMPRESSION_ADOBE_DEFLATE, ORIENTATION_TOPLEFT, 0, nullptr,
         "its pages hold 32-bit signed integer samples; a stack holds 8- or 16-bit integer samples"},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        std::vector<tifffix::Page> pages;
        for (int f = 0; f < 3; ++f) {
            const bool integers = c.format == SAMPLEFORMAT_UINT || c.format == SAMPLEFORMAT_INT;
            // 32-bit integer pages are refused before their samples are read: any 4 bytes do.
            tifffix::Page p = !integers || c.bps == 32 ? FloatPage(4, 3, c.bps)
                              : c.bps == 8 ? Page8(4, 3, base8(f), c.format)
                                           : Page16(4, 3, base16(f), c.format);
            p.sampleFormat = c.format;
            p.compression = c.compression;
            p.orientation = c.orientation;
            p.tileWidth = p.tileLength = c.tile;
            pages.push_back(p);
        }
        const std::string path = Path("format.tif");
        ASSERT_TRUE(tifffix::Write(path, pages));
        tifffix::MessageRecorder library;
        stacks::StackOpenStatus st;
        messages.clear();
        const std::unique_ptr<stacks::StackFrameReader> reader = stacks::OpenStackReader(
            path, stacks::StackKind::Tiff, [this](const std::string& m) { messages.push_back(m); }, &st);
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].text;
        if (c.refused) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_EQ(st.why, c.refused);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], "Cannot read the TIFF stack " + path + ": " + c.refused);
            return;
        }
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_TRUE(messages.empty()) << messages[0];
        ASSERT_EQ(reader->FrameCount(), 3);
        std::vector<float> plane(12, -99999.f);
        for (int f : {1, 0, 2, 1}) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f << " " << reader->LastReadError();
            const int b = c.bps == 8 ? base8(f) : base16(f);
            std::vector<float> want;
            for (int i = 0; i < 12; ++i)
                want.push_back(c.expected(b, i));
            EXPECT_EQ(plane, want) << "frame " << f;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// A page unlike the first one stops the stack at that page, with the reason, as a colour
// page does: samples of the other sign, floating-point samples in a stack of integers,
// and colour pages of 16 bits as of 8. The pages before it are read; the stack opens
// without a word (its first page is sound).
TEST_F(TiffStacks, APageUnlikeTheFirstStopsTheStackThere)
{
    struct Case {
        const char* what;
        tifffix::Page (*page)(int f);    // pages 1, 2 and 4
        tifffix::Page odd;               // page 3
        std::string why;
        float first;                     // sample 0 of page 1 as read (of page 2: one more)
    } cases[] = {
        {"unsigned page in a signed 16-bit stack", [](int f) { return Page16(4, 3, -500 + f, SAMPLEFORMAT_INT); },
         Page16(4, 3, 7, SAMPLEFORMAT_UINT),
         "page 3 holds unsigned samples, the first page signed ones; a stack holds samples of one kind", -500.f},
        {"signed page in an unsigned 16-bit stack", [](int f) { return Page16(4, 3, 500 + f); },
         Page16(4, 3, 7, SAMPLEFORMAT_INT),
         "page 3 holds signed samples, the first page unsigned ones; a stack holds samples of one kind", 500.f},
        {"signed page in an unsigned 8-bit stack", [](int f) { return Page8(4, 3, 50 + f); },
         Page8(4, 3, 7, SAMPLEFORMAT_INT),
         "page 3 holds signed samples, the first page unsigned ones; a stack holds samples of one kind", 50.f},
        {"a float flag on one page of a signed 16-bit stack", [](int f) { return Page16(4, 3, -500 + f, SAMPLEFORMAT_INT); },
         FloatPage(4, 3, 16), kFloatPages, -500.f},
        {"32-bit floats in a signed 8-bit stack", [](int f) { return Page8(4, 3, -50 + f, SAMPLEFORMAT_INT); },
         FloatPage(4, 3, 32), kFloatPages, -50.f},
        {"32-bit unsigned page in a 16-bit stack", [](int f) { return Page16(4, 3, 500 + f); },
         [] {
             tifffix::Page p = FloatPage(4, 3, 32);
             p.sampleFormat = SAMPLEFORMAT_UINT;
             return p;
         }(),
         k32BitPages, 500.f},
        {"16-bit RGB page in a 16-bit grey stack", [](int f) { return Page16(4, 3, 500 + f); }, ColourPage16(4, 3, 900),
         kColourPages, 500.f},
        {"8-bit RGB page in a 16-bit grey stack", [](int f) { return Page16(4, 3, 500 + f); },
         tifffix::ColourPage(4, 3, 90), kColourPages, 500.f},
        {"8-bit RGB page in an 8-bit grey stack", [](int f) { return Page8(4, 3, 50 + f); },
         tifffix::ColourPage(4, 3, 90), kColourPages, 50.f},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        const std::string path = Path("odd.tif");
        ASSERT_TRUE(tifffix::Write(path, {c.page(0), c.page(1), c.odd, c.page(3)}));
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_TRUE(messages.empty()) << messages[0];
        ASSERT_EQ(reader->FrameCount(), 4);
        std::vector<float> plane(12, -99999.f);
        for (int f : {0, 1}) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            EXPECT_EQ(plane[0], c.first + float(f)) << f;
        }
        const std::vector<float> before = plane;
        EXPECT_FALSE(reader->ReadFrame(2, plane.data()));
        EXPECT_EQ(reader->LastReadError(), c.why);
        EXPECT_EQ(plane, before);
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].text;
        // Read again after the file was let go, as the frame loop reads it: the same.
        reader->Close();
        EXPECT_FALSE(reader->ReadFrame(2, plane.data()));
        EXPECT_EQ(reader->LastReadError(), c.why);
        EXPECT_EQ(plane, before);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// A stack that holds fewer frames than it should opens with what can be read and says so
// once, naming the file: cut short (its chain of pages breaks off), a chain that loops back,
// a page whose data lies past the end of the file. A whole stack says nothing.
TEST_F(TiffStacks, DamagedStacksOpenWithWhatCanBeReadAndSaySoOnce)
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> dirs;
    ASSERT_NO_FATAL_FAILURE(WriteTenPages(Path("whole.tif"), bytes, dirs));

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int frames;
        std::string said;   // empty: nothing
    } cases[] = {
        {"whole", bytes, 10, ""},
        {"cut after the fourth directory", {}, 4, "the chain of its pages breaks off after page 4"},
        {"cut inside the first page's directory chain", {}, 1, "the chain of its pages breaks off after page 1"},
        {"cut inside the link from page 4 to page 5", {}, 3, "the chain of its pages breaks off after page 3"},
        {"chain looping back to page 3", bytes, 6, "the chain of its pages breaks off after page 6"},
        {"page 8's strip past the end", bytes, 7, "page 8 lies partly past the end of the file"},
    };
    cases[1].bytes.assign(bytes.begin(), bytes.begin() + dirs[4] - 10);
    cases[2].bytes.assign(bytes.begin(), bytes.begin() + dirs[1] - 10);
    cases[3].bytes.assign(bytes.begin(), bytes.begin() + NextPointer(bytes, dirs[3]) + 3);
    PutLe32At(cases[4].bytes, NextPointer(bytes, dirs[5]), dirs[2]);
    const size_t strip = TagValue(bytes, dirs[7], TIFFTAG_STRIPOFFSETS);
    ASSERT_NE(strip, 0u);
    PutLe32At(cases[5].bytes, strip, uint32_t(bytes.size() - 20));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("cut.tif");
        WriteBytes(path, c.bytes);
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->FrameCount(), c.frames);
        if (c.said.empty()) {
            EXPECT_TRUE(messages.empty()) << messages[0];
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind(stacks::IncompleteStackMessage(path, c.said, c.frames), 0), 0u) << messages[0];
        }
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].text;
        // Every frame it opened with can be read, also after the file was let go and opened
        // again as the frame loop opens it before it plays: the damage was told once, and
        // the TIFF library's complaints about it are not shown on top.
        std::vector<float> plane(48);
        for (int f = 0; f < c.frames; ++f) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            EXPECT_EQ(plane[5], float(100 * f + 5)) << f;
        }
        reader->Close();
        ASSERT_TRUE(reader->Reopen());
        for (int f = c.frames - 1; f >= 0; --f) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            EXPECT_EQ(plane[5], float(100 * f + 5)) << f;
        }
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
        // The open file's pages, the last first: the page libtiff was left at by a chain
        // that broke off is none of them.
        TiffStackFile file;
        ASSERT_TRUE(file.Open(path));
        for (int f = c.frames - 1; f >= 0; --f) {
            std::string why;
            ASSERT_EQ(file.ReadPage(f, 8, 6, plane.data(), why), TiffStackFile::PageRead::Ok) << f << " " << why;
            EXPECT_EQ(plane[5], float(100 * f + 5)) << f;
        }
    }
}

// Files whose directories hold tag data that no stack needs, as files made to cost their
// reader are (a few kilobytes that would cost the TIFF library seconds and hundreds of
// megabytes): a first page of more than 512 tags, pages of more than 512 different tags between
// them, or tags that state more bytes of values than the whole file holds (and a megabyte more), pointing at the same bytes over and over, whether on
// one page or over several, in classic TIFF or BigTIFF, are refused in one message that says
// so, before the library reads them. Pages within those bounds open with every frame. A
// stack whose file is replaced by such a file after it was opened reads no more frames.
TEST_F(TiffStacks, DirectoriesWhoseTagDataNoStackNeedsAreRefusedBeforeTheyAreRead)
{
    using tiffbytes::Tagged;
    const auto tagged = tiffbytes::WithTags;
    Tagged subIfds = tagged(2000, 4, 7000);
    subIfds.tag = 330;
    subIfds.repeated = true;
    Tagged bigTiff = tagged(400, 18, 4000);
    bigTiff.bigTiff = true;
    Tagged twoPages = tagged(100, 18, 1000);
    twoPages.pages = 2;
    Tagged threePages = tagged(100, 16, 100);
    threePages.pages = 3;
    Tagged sixPages = tagged(100, 3, 1);   // each page's 100 private tags its own
    sixPages.pages = 6;
    sixPages.distinctPages = true;
    Tagged fivePages = sixPages;
    fivePages.pages = 5;
    // `tags`: the page's directory holds that many; `stated`: its tags state that many bytes of
    // values (over `pages` pages); `different`: `pages` pages hold that many different tags;
    // none: the file opens.
    struct Case {
        const char* what;
        Tagged file;
        int page = 0, tags = 0, pages = 0;
        uint64_t stated = 0;
        int different = 0;
    } cases[] = {
        {"1,500 private IFD8 tags of 4,000 values on one block", tagged(1500, 18, 4000), 1, 1509},
        {"a SubIFD entry 2,000 times over 7,000 offsets", subIfds, 1, 2009},
        {"513 tags", tagged(504, 3, 1), 1, 513},
        {"400 private IFD8 tags of 4,000 values on one block", tagged(400, 18, 4000), 1, 0, 1, 12800000},
        {"400 private texts of 30,000 characters on one block", tagged(400, 2, 30000), 1, 0, 1, 12000000},
        {"BigTIFF: 400 private IFD8 tags of 4,000 values on one block", bigTiff, 1, 0, 1, 12800000},
        {"six pages of 100 private tags each, each page's its own", sixPages, 6, 0, 6, 0, 609},
        // Within the bounds: they open.
        {"512 tags", tagged(503, 3, 1)},
        {"one page of 100 private IFD8 tags of 1,000 values on one block", tagged(100, 18, 1000)},
        {"three pages of 100 private tags of 100 64-bit values", threePages},
        {"two pages of 100 private IFD8 tags of 1,000 values, each on one block", twoPages},
        {"five pages of 100 private tags each, each page's its own", fivePages},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        const std::vector<uint8_t> bytes = tiffbytes::WriteTagged(c.file);
        ASSERT_LT(bytes.size(), 65536u);
        const std::string path = Path("tags.tif");
        ASSERT_TRUE(WriteBytes(path, bytes));
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        if (c.tags == 0 && c.stated == 0 && c.different == 0) {
            ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
            EXPECT_TRUE(messages.empty()) << messages[0];
            ASSERT_EQ(reader->FrameCount(), c.file.pages);
            std::vector<float> plane(64);
            for (int f = 0; f < c.file.pages; ++f) {
                ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
                EXPECT_EQ(plane[0], float(1 + 100 * f));
                EXPECT_EQ(plane[63], float(64 + 100 * f));
            }
            return;
        }
        EXPECT_EQ(reader, nullptr);
        const std::string page = "page " + std::to_string(c.page);
        const std::string why =
            c.tags > 0        ? "the directory of " + page + " holds " + std::to_string(c.tags)
                                    + " tags, where a stack's page holds a few dozen; a page of more than 512 tags is not read"
            : c.different > 0 ? "pages 1 to " + std::to_string(c.pages) + " hold " + std::to_string(c.different)
                                    + " different tags, where the pages of a stack hold a few dozen between them; pages "
                                      "of more than 512 different tags are not read"
                              : "the tags of " + (c.pages == 1 ? page : "pages 1 to " + std::to_string(c.pages)) + " state "
                             + std::to_string(c.stated) + " bytes of values in a file of "
                             + std::to_string(bytes.size())
                             + " bytes: they point at the same bytes over and over, as no stack's tags do";
        EXPECT_EQ(messages, std::vector<std::string>{"Cannot read the TIFF stack " + path + ": " + why});
        EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }

    // A stack opened, then its file replaced by one of 1,509 tags on its page: the file is not
    // given to the TIFF library again, and the frame read says why.
    const std::string path = Path("replaced.tif");
    ASSERT_TRUE(WriteBytes(path, tiffbytes::WriteTagged(Tagged())));
    const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
    ASSERT_NE(reader, nullptr);
    std::vector<float> plane(64);
    ASSERT_TRUE(reader->ReadFrame(0, plane.data()));
    reader->Close();
    ASSERT_TRUE(WriteBytes(path, tiffbytes::WriteTagged(tagged(1500, 18, 4000))));
    tifffix::MessageRecorder library;
    EXPECT_FALSE(reader->ReadFrame(0, plane.data()));
    EXPECT_NE(reader->LastReadError().find("the directory of page 1 holds 1509 tags"), std::string::npos)
        << reader->LastReadError();
    EXPECT_TRUE(library.messages.empty()) << library.messages[0].caption << ": " << library.messages[0].text;
}

// A stack whose later page's directory cannot be read (its count damaged: more tags than a
// page holds, or more than the file could hold; or a page of more tags than are read) opens
// with the pages before it and the message of a chain that breaks off, every frame right,
// also when reopened; only a first page at fault refuses the file.
TEST_F(TiffStacks, ALaterPageWhoseDirectoryCannotBeReadEndsTheStackBeforeIt)
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> dirs;
    ASSERT_NO_FATAL_FAILURE(WriteTenPages(Path("whole.tif"), bytes, dirs));
    auto counted = [&](int page, uint16_t count) {
        std::vector<uint8_t> b = bytes;
        b[dirs[size_t(page - 1)]] = uint8_t(count);
        b[dirs[size_t(page - 1)] + 1] = uint8_t(count >> 8);
        return b;
    };
    tiffbytes::Tagged secondPage = tiffbytes::WithTags(600, 3, 1);
    secondPage.pages = 3;
    secondPage.heavyPage = 1;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int frames;          // 0: refused
        std::string said;    // the damage said, or why it is refused
    } cases[] = {
        {"page 10's count 513", counted(10, 513), 9, "the chain of its pages breaks off after page 9"},
        {"page 6's count 65,535", counted(6, 65535), 5, "the chain of its pages breaks off after page 5"},
        {"page 2's count 600", counted(2, 600), 1, "the chain of its pages breaks off after page 1"},
        {"a page of 9 tags, then one of 609", tiffbytes::WriteTagged(secondPage), 1,
         "the chain of its pages breaks off after page 1"},
        {"page 1's count 513", counted(1, 513), 0,
         "the directory of page 1 holds 513 tags, where a stack's page holds a few dozen; a page of more than 512 "
         "tags is not read"},
        {"page 1's count 65,535", counted(1, 65535), 0,
         "the directory of page 1 holds 65535 tags, where a stack's page holds a few dozen; a page of more than 512 "
         "tags is not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("damaged.tif");
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        tifffix::MessageRecorder library;
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        if (c.frames == 0) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_EQ(messages, std::vector<std::string>{"Cannot read the TIFF stack " + path + ": " + c.said});
            continue;
        }
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->FrameCount(), c.frames);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(stacks::IncompleteStackMessage(path, c.said, c.frames), 0), 0u) << messages[0];
        const bool tagged = c.bytes.size() != bytes.size();
        std::vector<float> plane(tagged ? 64 : 48);
        for (int pass = 0; pass < 2; ++pass) {
            for (int f = 0; f < c.frames; ++f) {
                ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
                EXPECT_EQ(plane[5], tagged ? float(6 + 100 * f) : float(100 * f + 5)) << f;
            }
            reader->Close();
        }
    }
}

// Pages may point at one block of tag values (one ICC profile, one colour map): the block
// costs its bytes once however many pages point at it, and such files open with every frame.
// Pages that would have the TIFF library read more than the file holds many times over are
// still refused.
TEST_F(TiffStacks, PagesThatShareOneBlockOfTagValuesOpen)
{
    struct Case {
        const char* what;
        int pages;
        uint16_t tag, type;
        uint64_t count;
        bool opens;
    } cases[] = {
        {"30 pages sharing one ICC profile of 120 KB", 30, 34675, 7, 120000, true},
        {"20 pages sharing one private block of 64 KB", 20, 40000, 7, 65536, true},
        {"1,000 pages sharing one colour map", 1000, 320, 3, 768, true},
        {"600 pages sharing one block of 600 KB", 600, 40000, 7, 600000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tiffbytes::Tagged t = tiffbytes::WithTags(1, c.type, c.count);
        t.tag = c.tag;
        t.pages = c.pages;
        t.shareBlock = true;
        const std::vector<uint8_t> bytes = tiffbytes::WriteTagged(t);
        const std::string path = Path("shared.tif");
        ASSERT_TRUE(WriteBytes(path, bytes));
        tifffix::MessageRecorder library;   // the TIFF library's words about the tags it does not know
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        if (!c.opens) {
            EXPECT_EQ(reader, nullptr);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind("Cannot read the TIFF stack " + path + ": the tags of pages 1 to ", 0), 0u)
                << messages[0];
            EXPECT_NE(messages[0].find(" bytes of values in a file of " + std::to_string(bytes.size())
                                       + " bytes: they point at the same bytes over and over"),
                      std::string::npos)
                << messages[0];
            continue;
        }
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_TRUE(messages.empty()) << messages[0];
        ASSERT_EQ(reader->FrameCount(), c.pages);
        std::vector<float> plane(64);
        for (int f = 0; f < c.pages; ++f) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            EXPECT_EQ(plane[0], float((1 + 100 * f) % 65536));   // as the pages hold them: 16 bits
            EXPECT_EQ(plane[63], float((64 + 100 * f) % 65536));
        }
    }
}

// The TIFF library describes anew every tag it does not know on every page it reads, at a
// cost that grows with their number on the page: a file of many pages of such tags (a megabyte
// of directories) is refused before it costs seconds, by the cost of those tags over all its
// pages; pages of a stack's few such tags open however many they are, and so do a few pages
// of hundreds.
TEST_F(TiffStacks, ManyPagesOfTagsTheLibraryDoesNotKnowAreRefusedByTheirCostOverAllPages)
{
    struct Case {
        const char* what;
        int pages, tags;  // each page's tags: 9 the library knows, the others private
        int refusedAt;    // 0: opens
    } cases[] = {
        {"164 pages of 512 tags", 164, 512, 4},
        {"36 pages of 512 tags", 36, 512, 3},
        {"1,000 pages of 64 tags", 1000, 64, 76},
        {"2 pages of 512 tags", 2, 512, 0},
        {"4,000 pages of 10 tags", 4000, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tiffbytes::Tagged t = tiffbytes::WithTags(c.tags - 9, 3, 1);
        t.pages = c.pages;
        const std::vector<uint8_t> bytes = tiffbytes::WriteTagged(t);
        ASSERT_LT(bytes.size(), size_t(1) << 20);
        const std::string path = Path("pages.tif");
        ASSERT_TRUE(WriteBytes(path, bytes));
        tifffix::MessageRecorder library;   // the TIFF library's words about the tags it does not know
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        if (c.refusedAt > 0) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_EQ(messages, std::vector<std::string>{"Cannot read the TIFF stack " + path + ": pages 1 to "
                                                         + std::to_string(c.refusedAt) + " hold "
                                                         + std::to_string(c.refusedAt * (c.tags - 9))
                                                         + " tags the TIFF library does not know, where a stack's "
                                                           "page holds a few: it would take seconds to read them"});
            continue;
        }
        ASSERT_NE(reader, nullptr) << (messages.empty() ? "" : messages[0]);
        ASSERT_EQ(reader->FrameCount(), std::min(c.pages, stacks::kStackMaxFrames));
        std::vector<float> plane(64);
        for (int f = 0; f < reader->FrameCount(); f += 7) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            EXPECT_EQ(plane[63], float((64 + 100 * f) % 65536));
        }
    }
}

// A stack's file is opened again before every run over its frames (Detect, each Play): its
// pages are found when the stack is opened and kept while the file stays the one opened (its
// size and time of last change as they were), and found anew when it changed. Shown by a file
// cut after page 4 and then made whole again in place: kept, it still holds the 4 pages found.
TEST_F(TiffStacks, AStacksPagesAreFoundOnceWhileItsFileStaysTheSame)
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> dirs;
    ASSERT_NO_FATAL_FAILURE(WriteTenPages(Path("whole.tif"), bytes, dirs));
    std::vector<uint8_t> cut = bytes;   // page 5's directory count more than a page holds
    cut[dirs[4]] = 0xFF;
    cut[dirs[4] + 1] = 0xFF;

    struct Case {
        const char* what;
        bool sameTime;
        std::vector<uint8_t> after;   // the file's bytes when it is opened again
        int pages;
    } cases[] = {
        {"the file as it was", true, cut, 4},
        {"mended in place, its size and time of last change kept", true, bytes, 4},
        {"mended in place at another time", false, bytes, 10},
        {"one byte longer, its time kept", true, [&] { std::vector<uint8_t> b = bytes; b.push_back(0); return b; }(), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("kept.tif");
        ASSERT_TRUE(WriteBytes(path, cut));
        const fs::file_time_type written = fs::last_write_time(path);
        const std::unique_ptr<stacks::StackFrameReader> reader = Open(path);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->FrameCount(), 4);
        std::vector<float> plane(48);
        ASSERT_TRUE(reader->ReadFrame(3, plane.data()));
        reader->Close();
        TiffStackFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_EQ(file.Pages(), 4);
        file.Close();

        ASSERT_TRUE(WriteBytes(path, c.after));
        fs::last_write_time(path, c.sameTime ? written : written + std::chrono::seconds(2));
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.Pages(), c.pages);
        EXPECT_EQ(file.ChainBroken(), c.pages == 4);
        // The reader reads the frames it opened with either way.
        for (int f = 3; f >= 0; --f) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            EXPECT_EQ(plane[5], float(100 * f + 5)) << f;
        }
    }
}

} // namespace
