// Stack files: header rules, clamps and their messages, hostile headers, the formats'
// sample layouts, ifi conversion and the channel merge.
#include "stacks/SpeFile.h"
#include "stacks/StackPaths.h"
#include "stacks/StackReader.h"
#include "FitsFixture.h"
#include "SpeHeaderCheck.h"
#include "tools/synth/SyntheticStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class StackFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("stacks_" + std::to_string(::getpid()) + "_"
                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // An SPE file with the given header fields followed by `dataBytes` of samples; 16-bit
    // sample i holds (i * 7) % 65536.
    std::string Spe(const std::string& name, int w, int h, int type, int headerFrames, int64_t dataBytes)
    {
        std::vector<unsigned char> b(size_t(stacks::kSpeHeaderSize + dataBytes), 0);
        stacks::PutLe16(&b[stacks::kSpeOffsetWidth], uint16_t(w));
        stacks::PutLe16(&b[stacks::kSpeOffsetDataType], uint16_t(type));
        stacks::PutLe16(&b[stacks::kSpeOffsetHeight], uint16_t(h));
        stacks::PutLe32(&b[stacks::kSpeOffsetFrameCount], uint32_t(headerFrames));
        for (int64_t i = 0; 2 * i + 1 < dataBytes; ++i)
            stacks::PutLe16(&b[size_t(stacks::kSpeHeaderSize + 2 * i)], uint16_t((i * 7) % 65536));
        return Write(name, b);
    }

    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        const std::string p = Path(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }

    static std::vector<unsigned char> ReadAll(const std::string& p)
    {
        std::vector<unsigned char> b;
        if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
            unsigned char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                b.insert(b.end(), buf, buf + n);
            std::fclose(f);
        }
        return b;
    }

    stacks::StackOpenResult Open(const std::string& p, stacks::StackInfo& info)
    {
        messages.clear();
        return stacks::OpenStackFile(p, info, [this](const std::string& m) { messages.push_back(m); });
    }

    fs::path dir;
    std::vector<std::string> messages;
};

TEST(StackPaths, ExtensionsNamesAndTypes)
{
    EXPECT_EQ(stacks::FindExtension("D:\\run\\Cell1.SPE"), "SPE");
    EXPECT_EQ(stacks::FindExtension("C:\\data.old\\stack"), "old\\stack");
    EXPECT_EQ(stacks::FindExtension("noext"), "");
    EXPECT_EQ(stacks::FindFileName("D:\\run\\cell1.spe"), "cell1.spe");
    EXPECT_EQ(stacks::FindFileName("/home/u/run/cell1.spe"), "cell1.spe");
    EXPECT_EQ(stacks::FindFileName("cell1.spe"), "cell1.spe");
    EXPECT_EQ(stacks::RemoveExtension("a/b.c.spe"), "a/b.c");
    EXPECT_EQ(stacks::RemoveExtension("abc"), "");
    const struct { const char* ext; int id; } types[] = {
        {"bmp", 1}, {"jpeg", 3}, {"tiff", 6}, {"wbmp", 9}, {"emf", 10}, {"j2c", 12},
        {"ppm", 14}, {"ras", 15}, {"TIF", 0}, {"spe", 0}, {"", 0}};
    for (const auto& t : types)
        EXPECT_EQ(stacks::FindType(t.ext), t.id) << t.ext;
    uint16_t s = 0x1234;
    stacks::SwapBytes16(&s);
    EXPECT_EQ(s, 0x3412);
}

TEST(StackPaths, ChannelPairNames)
{
    EXPECT_TRUE(stacks::IsChannelOnePath("D:\\run\\cell1.spe", false));
    EXPECT_TRUE(stacks::IsChannelOnePath("/run/Cell1.SPE", false));
    EXPECT_FALSE(stacks::IsChannelOnePath("/run/cell2.spe", false));
    EXPECT_FALSE(stacks::IsChannelOnePath("/run/cell.spe", false));
    EXPECT_FALSE(stacks::IsChannelOnePath("/run/cell1.tiff", true)); // "." stands five from the end
    EXPECT_TRUE(stacks::IsChannelOnePath("/run/cell1.tif", true));
    EXPECT_EQ(stacks::ChannelTwoPath("D:\\run\\cell1.spe"), "D:\\run\\cell2.spe");
    EXPECT_EQ(stacks::ChannelTwoPath("/run/Cell1.SPE"), "/run/Cell2.SPE");
    EXPECT_EQ(stacks::MergedStackPath("D:\\run\\cell1.spe"), "D:\\run\\cell1-2.spe");
    EXPECT_EQ(stacks::MergedStackPath("D:\\run\\cell1.tif"), "D:\\run\\cell1-2.spe");
}

struct SpeCase
{
    const char* what;
    int w, h, type, headerFrames;
    int64_t dataBytes;
    stacks::StackOpenResult result;
    int width, height, frames;
    std::vector<std::string> messages;   // "*": any text; "incomplete": the message naming the file
    uint64_t footer = 0;                 // the footer offset at byte 678
};

TEST_F(StackFiles, SpeHeaderCases)
{
    const std::string tooMany = "Max allowed frames is 1024 !!!", cut = "incomplete";
    const int64_t footer = stacks::kSpeHeaderSize + 4 * 64;   // after four frames of 8 x 4 16-bit samples
    const SpeCase cases[] = {
        {"30 frames, header says 2000", 8, 4, 3, 2000, 30 * 64, stacks::StackOpenResult::Ok, 8, 4, 30, {tooMany, cut}},
        {"1100 frames, header says 2000", 8, 4, 3, 2000, 1100 * 64, stacks::StackOpenResult::Ok, 8, 4, 1024, {tooMany}},
        {"1000 frames, header says 2000", 8, 4, 3, 2000, 1000 * 64, stacks::StackOpenResult::Ok, 8, 4, 1000, {tooMany, cut}},
        // The header's count holds when the file has that many frames.
        {"12 frames, header says 10", 8, 4, 3, 10, 12 * 64, stacks::StackOpenResult::Ok, 8, 4, 10, {}},
        {"4 frames, header says 2", 8, 4, 3, 2, 4 * 64, stacks::StackOpenResult::Ok, 8, 4, 2, {}},
        {"4 frames, header says 4", 8, 4, 3, 4, 4 * 64, stacks::StackOpenResult::Ok, 8, 4, 4, {}},
        {"4 frames, header says 0", 8, 4, 3, 0, 4 * 64, stacks::StackOpenResult::Ok, 8, 4, 4, {}},
        {"4 frames, header says -3", 8, 4, 3, -3, 4 * 64, stacks::StackOpenResult::Ok, 8, 4, 4, {}},
        {"2 frames, header says 4", 8, 4, 3, 4, 2 * 64 + 10, stacks::StackOpenResult::Ok, 8, 4, 2, {cut}},
        // Bytes after the footer offset are no frames, whatever the header's count.
        {"footer after 4 frames, header says 4", 8, 4, 3, 4, 8 * 64, stacks::StackOpenResult::Ok, 8, 4, 4, {}, uint64_t(footer)},
        {"footer after 4 frames, header says 0", 8, 4, 3, 0, 8 * 64, stacks::StackOpenResult::Ok, 8, 4, 4, {}, uint64_t(footer)},
        {"footer after 4 frames, header says 6", 8, 4, 3, 6, 8 * 64, stacks::StackOpenResult::Ok, 8, 4, 4, {cut}, uint64_t(footer)},
        // A header not of version 3: no metadata between frames, whatever the count.
        {"footer after 4 frames, header says 2", 8, 4, 3, 2, 8 * 64, stacks::StackOpenResult::Ok, 8, 4, 2, {}, uint64_t(footer)},
        // A header not of version 3: the bytes at 678 are no footer offset.
        {"footer offset past the end", 8, 4, 3, 0, 3 * 64, stacks::StackOpenResult::Ok, 8, 4, 3, {}, uint64_t(footer)},
        {"footer offset of all-one bytes", 8, 4, 3, 3, 3 * 64, stacks::StackOpenResult::Ok, 8, 4, 3, {}, 0x0101010101010101ull},
        {"footer offset inside the header", 8, 4, 3, 0, 3 * 64, stacks::StackOpenResult::Ok, 8, 4, 3, {}, 100},
        {"float samples", 8, 4, 0, 2, 2 * 128, stacks::StackOpenResult::Ok, 8, 4, 2, {}},
        {"trailing bytes ignored", 8, 4, 3, 1, 64 + 63, stacks::StackOpenResult::Ok, 8, 4, 1, {}},
        {"width 1500", 1500, 2, 3, 1, 1500 * 2 * 2, stacks::StackOpenResult::Ok, 1024, 2, 1, {"Size max = 1024x1024"}},
        {"height 1100", 2, 1100, 3, 1, 2 * 1100 * 2, stacks::StackOpenResult::Ok, 2, 1024, 1, {"Size max = 1024x1024"}},
        {"header only", 8, 4, 3, 1, 0, stacks::StackOpenResult::Refused, 0, 0, 0, {"*"}},
        {"width 0", 0, 4, 3, 1, 64, stacks::StackOpenResult::Refused, 0, 0, 0, {"*"}},
        {"negative height", 8, -4, 3, 1, 64, stacks::StackOpenResult::Refused, 0, 0, 0, {"*"}},
        {"most negative width", -32768, 4, 3, 1, 64, stacks::StackOpenResult::Refused, 0, 0, 0, {"*"}},
        {"huge frame, short file", 32767, 32767, 0, 1 << 30, 4096, stacks::StackOpenResult::Refused, 0, 0, 0,
         {"Size max = 1024x1024", "Size max = 1024x1024", tooMany, "*"}},
    };
    for (const SpeCase& c : cases) {
        SCOPED_TRACE(c.what);
        stacks::StackInfo info;
        std::string p = Spe("s.spe", c.w, c.h, c.type, c.headerFrames, c.dataBytes);
        if (c.footer) {
            std::vector<unsigned char> b = ReadAll(p);
            stacks::PutLe32(&b[stacks::kSpeOffsetFooter], uint32_t(c.footer));
            stacks::PutLe32(&b[stacks::kSpeOffsetFooter + 4], uint32_t(c.footer >> 32));
            p = Write("s.spe", b);
        }
        ASSERT_EQ(Open(p, info), c.result);
        ASSERT_EQ(messages.size(), c.messages.size()) << (messages.empty() ? "" : messages[0]);
        for (size_t i = 0; i < messages.size(); ++i) {
            if (c.messages[i] == "incomplete") {
                EXPECT_EQ(messages[i], stacks::IncompleteStackMessage(p, "its header states " + stacks::FramesText(c.headerFrames),
                                                              c.frames));
                EXPECT_NE(messages[i].find(p), std::string::npos);
            } else if (c.messages[i] != "*") {
                EXPECT_EQ(messages[i], c.messages[i]);
            }
        }
        if (c.result != stacks::StackOpenResult::Ok)
            continue;
        EXPECT_EQ(info.kind, stacks::StackKind::Spe);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.frameCount, c.frames);
        EXPECT_EQ(info.bytesPerSample, c.type == 0 ? 4 : 2);
    }
}

TEST_F(StackFiles, HeaderShorterThan4100BytesIsRefused)
{
    stacks::StackInfo info;
    EXPECT_EQ(Open(Write("short.spe", std::vector<unsigned char>(1000, 0)), info), stacks::StackOpenResult::Refused);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Open(Path("missing.spe"), info), stacks::StackOpenResult::CannotOpen);
    EXPECT_TRUE(messages.empty());
}

TEST_F(StackFiles, AFolderNamedLikeAStackCannotBeOpened)
{
    for (const char* name : {"d.spe", "d.fits", "d.bin", "d.raw", "d.ifi"}) {
        SCOPED_TRACE(name);
        fs::create_directories(Path(name));
        stacks::StackInfo info;
        EXPECT_EQ(Open(Path(name), info), stacks::StackOpenResult::CannotOpen);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(StackFiles, WideSpeIsReadWithItsOwnRowStride)
{
    const int w = 1500, h = 2;
    stacks::StackInfo info;
    ASSERT_EQ(Open(Spe("wide.spe", w, h, 3, 2, int64_t(w) * h * 2 * 2), info), stacks::StackOpenResult::Ok);
    ASSERT_EQ(info.frameCount, 2);
    std::vector<float> plane(size_t(info.width) * info.height);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 1, plane.data()));
    // Sample (x, y) of frame 1 is file sample index (w*h + y*w + x).
    for (int y = 0; y < h; ++y)
        for (int x : {0, 1, 1023}) {
            const int64_t i = int64_t(w) * h + int64_t(y) * w + x;
            EXPECT_EQ(plane[size_t(y) * 1024 + x], float((i * 7) % 65536)) << x << "," << y;
        }
}

TEST_F(StackFiles, SixteenBitSamplesAreStoredUnsigned)
{
    std::vector<unsigned char> b(stacks::kSpeHeaderSize + 4, 0);
    stacks::PutLe16(&b[stacks::kSpeOffsetWidth], 2);
    stacks::PutLe16(&b[stacks::kSpeOffsetDataType], 3);
    stacks::PutLe16(&b[stacks::kSpeOffsetHeight], 1);
    stacks::PutLe16(&b[stacks::kSpeHeaderSize], 40000);
    stacks::PutLe16(&b[stacks::kSpeHeaderSize + 2], 5);
    stacks::StackInfo info;
    ASSERT_EQ(Open(Write("u.spe", b), info), stacks::StackOpenResult::Ok);
    float plane[2] = {-1, -1};
    ASSERT_TRUE(stacks::ReadStackFrame(info, 0, plane));
    EXPECT_EQ(plane[0], 40000.0f);
    EXPECT_EQ(plane[1], 5.0f);
    EXPECT_FALSE(stacks::ReadStackFrame(info, 1, plane)); // past the end
    EXPECT_FALSE(stacks::ReadStackFrame(info, -1, plane));
}

TEST_F(StackFiles, GeneratedStacksReadBackSampleForSample)
{
    synth::StackConfig c;
    c.width = 40;
    c.height = 24;
    c.frames = 5;
    c.particles = 3;
    c.margin = 5;
    const synth::Stack s = synth::Generate(c);
    for (bool asFloat : {false, true}) {
        const std::string p = Path(asFloat ? "g_float.spe" : "g16.spe");
        ASSERT_TRUE(asFloat ? synth::WriteSpeFloat(p, s) : synth::WriteSpe16(p, s));
        stacks::StackInfo info;
        ASSERT_EQ(Open(p, info), stacks::StackOpenResult::Ok);
        ASSERT_EQ(info.width, 40);
        ASSERT_EQ(info.height, 24);
        ASSERT_EQ(info.frameCount, 5);
        std::vector<float> plane(40 * 24);
        for (int f = 0; f < 5; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(plane[size_t(y) * 40 + x], asFloat ? s.at(f, x, y) : float(uint16_t(s.at(f, x, y))))
                        << "frame " << f << " at " << x << "," << y;
        }
    }
}

TEST_F(StackFiles, GeneratedFitsStackReadsBackSampleForSample)
{
    synth::StackConfig c;
    c.width = c.height = 512;
    c.frames = 2;
    c.particles = 4;
    c.amplitude = 40000; // peaks above 32767 stay unsigned
    const synth::Stack s = synth::Generate(c);
    const std::string p = Path("g.fits");
    ASSERT_TRUE(synth::WriteFits(p, s));
    stacks::StackInfo info;
    ASSERT_EQ(Open(p, info), stacks::StackOpenResult::Ok);
    ASSERT_EQ(info.frameCount, 2);
    std::vector<float> plane(512 * 512);
    float peak = 0;
    for (int f = 0; f < 2; ++f) {
        ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) {
                const float want = float(std::min(std::lround(s.at(f, x, y)), 65535L));
                ASSERT_EQ(plane[size_t(y) * 512 + x], want) << "frame " << f << " at " << x << "," << y;
                peak = std::max(peak, want);
            }
    }
    EXPECT_GT(peak, 32767.0f);
}

TEST_F(StackFiles, FitsFramesAreMirroredBigEndianUnsigned)
{
    std::vector<unsigned char> b(stacks::kFitsHeaderSize + 3 * size_t(stacks::kFitsFrameBytes), 0);
    auto put = [&](int frame, int row, int fileColumn, uint16_t v) {
        unsigned char* p = &b[stacks::kFitsHeaderSize + size_t(frame) * stacks::kFitsFrameBytes + (size_t(row) * 512 + fileColumn) * 2];
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    };
    put(2, 7, 0, 60000);
    put(2, 7, 511, 3);
    stacks::StackInfo info;
    ASSERT_EQ(Open(Write("f.fits", b), info), stacks::StackOpenResult::Ok);
    EXPECT_EQ(info.kind, stacks::StackKind::Fits);
    EXPECT_EQ(info.frameCount, 3);
    EXPECT_EQ(info.width, 512);
    std::vector<float> plane(512 * 512);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 2, plane.data()));
    EXPECT_EQ(plane[7 * 512 + 511], 60000.0f); // the first sample of a row is shown at the right
    EXPECT_EQ(plane[7 * 512 + 0], 3.0f);

    EXPECT_EQ(Open(Write("short.fits", std::vector<unsigned char>(stacks::kFitsHeaderSize + 10, 0)), info),
              stacks::StackOpenResult::Refused);
}

TEST_F(StackFiles, BinGeometryComesFromTheFileSize)
{
    stacks::StackInfo info;
    ASSERT_EQ(Open(Write("b.bin", std::vector<unsigned char>(409600, 0)), info), stacks::StackOpenResult::Ok);
    EXPECT_EQ(info.kind, stacks::StackKind::Bin);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 64);
    EXPECT_EQ(info.frameCount, 50);
    EXPECT_EQ(Open(Write("tiny.bin", std::vector<unsigned char>(50, 0)), info), stacks::StackOpenResult::Refused);
}

TEST_F(StackFiles, RawFramesStoreSignedSamplePlus32768)
{
    std::vector<unsigned char> b(256 * 256 * 2, 0);
    stacks::PutLe16(&b[0], uint16_t(int16_t(-32768)));
    stacks::PutLe16(&b[2], 100);
    stacks::PutLe16(&b[4], uint16_t(int16_t(-1)));
    stacks::StackInfo info;
    ASSERT_EQ(Open(Write("r.raw", b), info), stacks::StackOpenResult::Ok);
    EXPECT_EQ(info.width, 256);
    std::vector<float> plane(256 * 256);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 0, plane.data()));
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 32868.0f);
    EXPECT_EQ(plane[2], 32767.0f);
    EXPECT_EQ(Open(Write("short.raw", std::vector<unsigned char>(100, 0)), info), stacks::StackOpenResult::Refused);
}

// A file of no stack kind (a text file, a path whose only "." is in a folder name) holds no
// frame: it is refused with a message that names it.
TEST_F(StackFiles, FilesOfNoStackKindAreRefusedWithTheirName)
{
    const std::string text = Write("notes.txt", std::vector<unsigned char>{'h', 'i', '\n'});
    for (const std::string& p : {text, Path("data.old") + "/stack"}) {
        SCOPED_TRACE(p);
        stacks::StackInfo info;
        EXPECT_EQ(Open(p, info), stacks::StackOpenResult::Refused);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(p), std::string::npos) << messages[0];
        EXPECT_EQ(info.frameCount, 0);
    }
}

std::vector<unsigned char> Ifi(int type, int w, int h, int frames)
{
    std::vector<unsigned char> b(stacks::kIfiHeaderSize + size_t(w) * h * 4 * frames, 0);
    b[12] = uint8_t(type);
    stacks::PutLe16(&b[14], uint16_t(w));
    stacks::PutLe16(&b[16], uint16_t(h));
    for (size_t i = 0; i < size_t(w) * h * frames; ++i) {
        const float v = float(i);
        std::memcpy(&b[stacks::kIfiHeaderSize + 4 * i], &v, 4);
    }
    return b;
}

TEST_F(StackFiles, IfiIsConvertedToSpe)
{
    stacks::StackInfo info;
    const std::string p = Write("one.ifi", Ifi(1, 3, 2, 4));
    ASSERT_EQ(Open(p, info), stacks::StackOpenResult::Ok);
    EXPECT_EQ(info.path, p + ".spe");
    EXPECT_EQ(info.kind, stacks::StackKind::Spe);
    EXPECT_FALSE(info.sideBySide);
    EXPECT_EQ(info.frameCount, 4);
    std::vector<float> plane(6);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 2, plane.data()));
    EXPECT_EQ(plane[0], 12.0f);
    EXPECT_EQ(plane[5], 17.0f);
    // The converted header is all ones but the four fields.
    std::FILE* f = std::fopen(info.path.c_str(), "rb");
    unsigned char h[stacks::kSpeHeaderSize];
    ASSERT_EQ(std::fread(h, 1, sizeof h, f), sizeof h);
    std::fclose(f);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[2996], 1);
    EXPECT_EQ(stacks::GetLe16(h + stacks::kSpeOffsetDataType), 0);
}

TEST_F(StackFiles, TwoChannelIfiIsPutSideBySide)
{
    // 2 frames per channel of 2 x 1: channel 1 frames hold 0,1 | 2,3; channel 2: 4,5 | 6,7.
    stacks::StackInfo info;
    ASSERT_EQ(Open(Write("two.ifi", Ifi(3, 2, 1, 4)), info), stacks::StackOpenResult::Ok);
    EXPECT_TRUE(info.sideBySide);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.frameCount, 2);
    float plane[4];
    ASSERT_TRUE(stacks::ReadStackFrame(info, 1, plane));
    EXPECT_EQ(plane[0], 2.0f);
    EXPECT_EQ(plane[1], 3.0f);
    EXPECT_EQ(plane[2], 6.0f);
    EXPECT_EQ(plane[3], 7.0f);
}

TEST_F(StackFiles, TwoChannelIfiOverTheFrameLimitTakesChannelTwoAfterAllOfChannelOne)
{
    // 1030 frames of 1 x 1 per channel: 1024 are shown; channel 2 still starts at file frame 1030.
    stacks::StackInfo info;
    ASSERT_EQ(Open(Write("long.ifi", Ifi(3, 1, 1, 2 * 1030)), info), stacks::StackOpenResult::Ok);
    EXPECT_EQ(messages, std::vector<std::string>{"Max allowed frames is 1024 !!!"});
    ASSERT_EQ(info.frameCount, 1024);
    float plane[2];
    for (int f : {0, 1023}) {
        ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane));
        EXPECT_EQ(plane[0], float(f)) << f;
        EXPECT_EQ(plane[1], float(1030 + f)) << f;
    }
}

TEST_F(StackFiles, HostileIfiHeadersAreRefused)
{
    stacks::StackInfo info;
    for (auto b : {Ifi(1, 0, 2, 0), Ifi(1, 3, -2, 0), Ifi(3, 600, 1, 0), Ifi(1, 3, 2, 0)}) {
        EXPECT_EQ(Open(Write("bad.ifi", b), info), stacks::StackOpenResult::Refused);
        EXPECT_EQ(messages.size(), 1u);
    }
    // A good ifi file whose converted stack cannot be created is refused with a message,
    // not dropped without a word.
    const std::string p = Write("blocked.ifi", Ifi(1, 3, 2, 4));
    ASSERT_TRUE(std::filesystem::create_directory(p + ".spe"));
    EXPECT_EQ(Open(p, info), stacks::StackOpenResult::Refused);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Could not convert the ifi file: " + p, 0), 0u) << messages[0];
    std::filesystem::remove(p + ".spe");
}

TEST(StackRange, PositiveSamplesOnly)
{
    const float a[] = {0.0f, -5.0f, 3.7f, 250.2f, 12.0f};
    int32_t mn, mx;
    stacks::MeasurePositiveRange(a, 5, mn, mx);
    EXPECT_EQ(mn, 3);
    EXPECT_EQ(mx, 250);
    const float z[] = {0.0f, -1.0f};
    stacks::MeasurePositiveRange(z, 2, mn, mx);
    EXPECT_EQ(mn, stacks::kRangeMinStart);
    EXPECT_EQ(mx, stacks::kRangeMaxStart);
}

TEST_F(StackFiles, ChannelMerge)
{
    const int w = 4, h = 2, frames = 3;
    const std::string one = Spe("cell1.spe", w, h, 3, frames, int64_t(w) * h * 2 * frames);
    Spe("cell2.spe", w, h, 3, frames, int64_t(w) * h * 2 * frames);
    bool merged = false;
    std::vector<std::string> said;
    auto msg = [&](const std::string& m) { said.push_back(m); };
    const std::string out = stacks::MergeChannelPair(one, msg, &merged);
    ASSERT_TRUE(merged);
    EXPECT_EQ(out, Path("cell1-2.spe"));
    ExpectWrittenSpeHeader(out, w, 2 * w, h, frames);
    stacks::StackInfo info;
    ASSERT_EQ(Open(out, info), stacks::StackOpenResult::Ok);
    EXPECT_EQ(info.width, 2 * w);
    EXPECT_EQ(info.frameCount, frames);
    EXPECT_EQ(info.bytesPerSample, 4);
    std::vector<float> plane(2 * w * h);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 2, plane.data()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = float(((2 * w * h) + y * w + x) * 7 % 65536);
            EXPECT_EQ(plane[size_t(y) * 2 * w + x], v);
            EXPECT_EQ(plane[size_t(y) * 2 * w + w + x], v);
        }
    EXPECT_TRUE(said.empty());

    // Not a channel-1 name, or no partner: the path comes back unchanged.
    EXPECT_EQ(stacks::MergeChannelPair(Path("cell2.spe"), msg, &merged), Path("cell2.spe"));
    EXPECT_FALSE(merged);
    EXPECT_EQ(stacks::MergeChannelPair(Path("other1.spe"), msg, &merged), Path("other1.spe"));
    EXPECT_TRUE(said.empty());
}

TEST_F(StackFiles, MismatchedPairIsRefusedWithoutLeavingAFile)
{
    const int w = 4, h = 2;
    const std::string one = Spe("run1.spe", w, h, 3, 3, int64_t(w) * h * 2 * 3);
    struct Partner
    {
        const char* what;
        int w, h, type;
        int64_t dataBytes;
    };
    const Partner partners[] = {
        {"one frame more", w, h, 3, int64_t(w) * h * 2 * 4},
        {"wider", w + 1, h, 3, int64_t(w + 1) * h * 2 * 3},
        {"other 16-bit type", w, h, 1, int64_t(w) * h * 2 * 3},
        {"float samples", w, h, 0, int64_t(w) * h * 4 * 3},
        {"header cut short", w, h, 3, -4000},
    };
    std::vector<std::string> said;
    bool merged = true;
    for (const Partner& k : partners) {
        SCOPED_TRACE(k.what);
        if (k.dataBytes < 0)
            Write("run2.spe", std::vector<unsigned char>(100, 0));
        else
            Spe("run2.spe", k.w, k.h, k.type, int(k.dataBytes / (int64_t(k.w) * k.h * (k.type == 0 ? 4 : 2))),
                k.dataBytes);
        said.clear();
        EXPECT_EQ(stacks::MergeChannelPair(one, [&](const std::string& m) { said.push_back(m); }, &merged), one);
        EXPECT_FALSE(merged);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], "fichiers différents (type,size) ??");
        EXPECT_FALSE(fs::exists(Path("run1-2.spe")));
    }

    // A matching pair without one whole frame is not merged, and is no mismatch either.
    const std::string e1 = Spe("empty1.spe", w, h, 3, 3, 10), e2 = Spe("empty2.spe", w, h, 3, 3, 10);
    said.clear();
    EXPECT_EQ(stacks::MergeChannelPair(e1, [&](const std::string& m) { said.push_back(m); }, &merged), e1);
    EXPECT_FALSE(merged);
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(fs::exists(Path("empty1-2.spe")));
}

} // namespace

namespace {

// Test data beside this file.
std::string DataPath(const std::string& name)
{
    return std::string(QUENDIL_TESTS_DIR) + "/stacks/data/" + name;
}

} // namespace

// Every data type an SPE header states gives its samples' own values (a stack of two 3 x 2
// frames, sample i of the file holding values[i % 6] coded in that type); types no SPE
// file uses are refused with a message.
TEST_F(StackFiles, SpeDataTypesAreReadAsTheirHeaderStates)
{
    struct Case {
        int type, bytes;
        std::vector<double> values;
    } cases[] = {
        {0, 4, {1.5, -2.25, 0, 65536.5, -1e6, 3}},
        {1, 4, {-32, 100000, -2000000000, 7, 0, 2000000}},
        {2, 2, {-32, -1, 0, 32766, -32768, 5}},
        {3, 2, {65504, 65534, 0, 32768, 1, 5}},
        {5, 8, {0.125, -1e10, 3, 4, 5, 6}},
        {6, 1, {0, 255, 128, 1, 2, 3}},
        {8, 4, {4294967040.0, 0, 1, 2, 3, 4000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<unsigned char> b(stacks::kSpeHeaderSize, 0);
        stacks::PutLe16(&b[stacks::kSpeOffsetWidth], 3);
        stacks::PutLe16(&b[stacks::kSpeOffsetHeight], 2);
        stacks::PutLe16(&b[stacks::kSpeOffsetDataType], uint16_t(c.type));
        stacks::PutLe32(&b[stacks::kSpeOffsetFrameCount], 2);
        for (int i = 0; i < 12; ++i) {
            const double v = c.values[size_t(i % 6)] + (i >= 6 && c.type != 6 ? 1 : 0);
            uint64_t bits = 0;
            if (c.type == 0) {
                const float f = float(v);
                uint32_t u;
                std::memcpy(&u, &f, 4);
                bits = u;
            } else if (c.type == 5) {
                std::memcpy(&bits, &v, 8);
            } else {
                bits = uint64_t(int64_t(v));
            }
            for (int k = 0; k < c.bytes; ++k)
                b.push_back(uint8_t(bits >> (8 * k)));
        }
        stacks::StackInfo info;
        ASSERT_EQ(Open(Write("t.spe", b), info), stacks::StackOpenResult::Ok);
        EXPECT_TRUE(messages.empty());
        ASSERT_EQ(info.frameCount, 2);   // never two frames out of one
        std::vector<float> plane(6);
        for (int f = 0; f < 2; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(plane[size_t(i)], float(c.values[size_t(i)] + (f == 1 && c.type != 6 ? 1 : 0)))
                    << "frame " << f << " sample " << i;
        }
    }
    for (int type : {4, 7, 9, -1}) {
        SCOPED_TRACE(type);
        stacks::StackInfo info;
        ASSERT_EQ(Open(Spe("odd.spe", 3, 2, type, 1, 64), info), stacks::StackOpenResult::Refused);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("data type " + std::to_string(type)), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(Path("odd.spe")), std::string::npos) << messages[0];
    }
}

// Files from another program: 32-bit integers (one 8 x 8 frame, sample i = i x 100000) and
// signed 16-bit samples (sample i = i - 32).
TEST_F(StackFiles, SpeFilesOfIntegerAndSignedSamplesFromAnotherProgram)
{
    struct Case {
        const char* file;
        double step, first;
    } cases[] = {{"spe_dtype1_int32.spe", 100000, 0}, {"spe_dtype2_int16neg.spe", 1, -32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        stacks::StackInfo info;
        ASSERT_EQ(Open(DataPath(c.file), info), stacks::StackOpenResult::Ok);
        ASSERT_EQ(info.frameCount, 1);
        ASSERT_EQ(info.width, 8);
        ASSERT_EQ(info.height, 8);
        std::vector<float> plane(64);
        ASSERT_TRUE(stacks::ReadStackFrame(info, 0, plane.data()));
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(plane[size_t(i)], float(c.first + c.step * i)) << i;
    }
}

// The channel merge writes what the loader reads: signed samples keep their sign.
TEST_F(StackFiles, ChannelMergeKeepsSignedSamples)
{
    for (const char* name : {"m1.spe", "m2.spe"})
        fs::copy_file(DataPath("spe_dtype2_int16neg.spe"), Path(name));
    const std::string out = stacks::MergeChannelPair(Path("m1.spe"), nullptr, nullptr);
    ASSERT_EQ(out, Path("m1-2.spe"));
    stacks::StackInfo info;
    ASSERT_EQ(Open(out, info), stacks::StackOpenResult::Ok);
    ASSERT_EQ(info.width, 16);
    std::vector<float> plane(16 * 8);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 0, plane.data()));
    EXPECT_EQ(plane[0], -32.0f);
    EXPECT_EQ(plane[8], -32.0f);
    EXPECT_EQ(plane[16 + 9], -23.0f);
}

// FITS files with header cards: BITPIX 8, 16, 32, -32 and -64, BZERO and BSCALE, NAXIS3
// frames. Frames of 3 x 2: sample (x, y) of frame f is stored at file column 2 - x
// (rows are shown mirrored, as in the program's own files).
TEST_F(StackFiles, FitsHeaderCardsGiveGeometrySamplesAndFrames)
{
    using namespace fitsfixture;
    struct Case {
        const char* what;
        int bitpix, frames;                 // frames 0: NAXIS 2
        std::vector<std::string> extra;
        std::vector<double> stored;         // one frame in file order; frame f adds f
        std::vector<float> shown;           // frame 0 as shown, row-major
    } cases[] = {
        {"8-bit", 8, 2, {}, {1, 2, 3, 4, 5, 255}, {3, 2, 1, 255, 5, 4}},
        {"16-bit signed", 16, 3, {}, {-5, 0, 7, 32765, -32768, 1}, {7, 0, -5, 1, -32768, 32765}},
        {"16-bit with BZERO 32768 (unsigned)", 16, 2, {Card("BZERO", "32768")},
         {-32768, 0, 32766, 1, 2, 3}, {65534, 32768, 0, 32771, 32770, 32769}},
        {"32-bit with BSCALE and BZERO", 32, 2, {Card("BSCALE", "0.5"), Card("BZERO", "1.0D2")},
         {10, -4, 0, 100000, 3, 1}, {100, 98, 105, 100.5, 101.5, 50100}},
        {"float", -32, 2, {}, {1.5, -2.5, 0.25, 3, 4, 5}, {0.25, -2.5, 1.5, 5, 4, 3}},
        {"double, two axes", -64, 0, {Card("COMMENT", ""), Card("OBJECT", "'a / b'")},
         {1e-3, 2, 3, 4, 5, 6}, {3, 2, float(1e-3), 6, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int frames = c.frames > 0 ? c.frames : 1;
        std::vector<double> stored;
        for (int f = 0; f < frames; ++f)
            for (double v : c.stored)
                stored.push_back(v + (c.bitpix == 8 && v == 255 ? 0 : f));
        stacks::StackInfo info;
        ASSERT_EQ(Open(Write("s.fits", Build(StackCards(c.bitpix, 3, 2, c.frames, c.extra), c.bitpix, stored)), info),
                  stacks::StackOpenResult::Ok);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(info.kind, stacks::StackKind::Fits);
        ASSERT_EQ(info.width, 3);
        ASSERT_EQ(info.height, 2);
        ASSERT_EQ(info.frameCount, frames);
        std::vector<float> plane(6);
        ASSERT_TRUE(stacks::ReadStackFrame(info, 0, plane.data()));
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(plane[size_t(i)], c.shown[size_t(i)]) << i;
        ASSERT_TRUE(stacks::ReadStackFrame(info, frames - 1, plane.data()));
        const double scale = c.bitpix == 32 ? 0.5 : 1.0;
        EXPECT_FLOAT_EQ(plane[2], float(c.shown[2] + (frames - 1) * scale));
    }
}

// FITS files the program cannot hold, or that are no FITS file, are refused with a message
// naming the file; a file without header cards of exactly 5760 + n x 524,288 bytes still
// reads as 512 x 512 frames.
TEST_F(StackFiles, FitsFilesThatCannotBeHeldAreRefused)
{
    using namespace fitsfixture;
    const std::vector<double> six(6, 1.0);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;   // part of the message
    } cases[] = {
        {"64-bit integers", Build(StackCards(64, 3, 2, 1), 8, std::vector<double>(48, 1.0)), "BITPIX 64"},
        {"one axis", Build({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "1"), Card("NAXIS1", "6")}, 16, six),
         "NAXIS 1"},
        {"four axes",
         Build({Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "4"), Card("NAXIS1", "3"),
                Card("NAXIS2", "2"), Card("NAXIS3", "1"), Card("NAXIS4", "2")},
               16, std::vector<double>(12, 1.0)),
         "NAXIS 4"},
        {"too wide", Build(StackCards(8, 2000, 1, 1), 8, std::vector<double>(2000, 1.0)), "1024"},
        {"no frame", Build(StackCards(16, 3, 2, 0, {}), 16, {}), "no complete frame"},
        {"no END, not the fixed size", Build(StackCards(16, 3, 2, 1), 16, six, false), "END"},
        {"text", std::vector<unsigned char>(3000, 'a'), "no FITS header"},
        {"zero header of the fixed size but one byte short",
         std::vector<unsigned char>(stacks::kFitsHeaderSize + stacks::kFitsFrameBytes - 1, 0), "no FITS header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stacks::StackInfo info;
        const std::string p = Write("bad.fits", c.bytes);
        ASSERT_EQ(Open(p, info), stacks::StackOpenResult::Refused);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(p), std::string::npos) << messages[0];
    }
    // A header that declares three frames in a file that holds one: one frame.
    std::vector<unsigned char> cut = Build(StackCards(16, 3, 2, 3), 16, six);
    cut.resize(2880 + 12 + 5);
    stacks::StackInfo info;
    const std::string cutPath = Write("cut.fits", cut);
    ASSERT_EQ(Open(cutPath, info), stacks::StackOpenResult::Ok);
    EXPECT_EQ(info.frameCount, 1);
    // ... and says so once, naming the file.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], stacks::IncompleteStackMessage(cutPath, "its header states 3 frames (NAXIS3)", 1));
}

// A FITS file in the program's fixed layout (512 x 512 16-bit samples at byte 5760) that
// states no BZERO holds unsigned samples, as the program's earlier generator and
// instruments write it; any other file follows the standard (BITPIX 16 is signed).
TEST_F(StackFiles, FitsInTheFixedLayoutWithoutBzeroIsUnsigned)
{
    using namespace fitsfixture;
    struct Case {
        const char* what;
        int side;
        std::vector<std::string> extra;
        bool pad;          // cards padded with blanks to 5760 bytes
        float shown;       // stored 0x9C40 (40000 unsigned, -25536 signed)
    } cases[] = {
        {"fixed layout, padded header", 512, {}, true, 40000.f},
        {"fixed layout, two-block header", 512, std::vector<std::string>(40, Card("COMMENT", "")), false, 40000.f},
        {"fixed layout with BZERO 0", 512, {Card("BZERO", "0")}, true, -25536.f},
        {"fixed layout with BZERO 32768", 512, {Card("BZERO", "32768")}, true, 7232.f},
        {"another size", 256, {}, true, -25536.f},
        {"data right after one block", 512, {}, false, -25536.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> b = Build(StackCards(16, c.side, c.side, 1, c.extra), 16, {});
        if (c.pad)
            b.resize(stacks::kFitsHeaderSize, ' ');
        const size_t data = b.size();
        b.resize(data + size_t(c.side) * c.side * 2, 0);
        b[data + 2 * (c.side - 1)] = 0x9C;   // first stored sample of row 0, shown at column 0
        b[data + 2 * (c.side - 1) + 1] = 0x40;
        stacks::StackInfo info;
        ASSERT_EQ(Open(Write("u.fits", b), info), stacks::StackOpenResult::Ok);
        ASSERT_EQ(info.width, c.side);
        std::vector<float> plane(size_t(c.side) * c.side);
        ASSERT_TRUE(stacks::ReadStackFrame(info, 0, plane.data()));
        EXPECT_EQ(plane[0], c.shown);
    }
}

// Files from current acquisition software: an XML footer after the frames (its offset at
// byte 678) is no frame; a header count below what the file holds is the stack's count.
TEST_F(StackFiles, SpeFramesEndAtTheFooterAndTheHeaderCountHolds)
{
    struct Case {
        const char* file;
        int frames;
    } cases[] = {{"spe3_u16_xmlfooter.spe", 4}, {"spe_header2frames_file4.spe", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        stacks::StackInfo info;
        ASSERT_EQ(Open(DataPath(c.file), info), stacks::StackOpenResult::Ok);
        EXPECT_TRUE(messages.empty());
        ASSERT_EQ(info.width, 32);
        ASSERT_EQ(info.height, 24);
        EXPECT_EQ(info.frameCount, c.frames);
        std::vector<float> plane(32 * 24);
        ASSERT_TRUE(stacks::ReadStackFrame(info, 1, plane.data()));
        EXPECT_EQ(plane[0], 17660.f);
        EXPECT_EQ(plane[2], 39420.f);
        EXPECT_FALSE(stacks::ReadStackFrame(info, c.frames, plane.data()));
    }
}

namespace {

constexpr int kSpe3W = 8, kSpe3H = 4, kSpe3FrameBytes = kSpe3W * kSpe3H * 2;

// An SPE 3.0 file: the version 3.0 at byte 1992, `frames` frames of `width` x `height`
// unsigned 16-bit samples (sample i of frame f holds 1000 f + i + 1), each followed by `meta`
// bytes of metadata (0xE0 + f, far from any sample), then `tail` bytes of 0xFF, then the XML
// footer `xml`, its offset at 678; cut to `keep` bytes when that is not negative; another
// header version when `version` says.
struct Spe3File
{
    int headerCount = 4;
    int frames = 4;
    int meta = 0;
    std::string xml;
    int64_t keep = -1;
    float version = 3.0f;
    int width = kSpe3W, height = kSpe3H;
    int tail = 0;
};

std::vector<unsigned char> Spe3Bytes(const Spe3File& s)
{
    std::vector<unsigned char> b(stacks::kSpeHeaderSize, 0);
    stacks::PutLe16(&b[stacks::kSpeOffsetWidth], uint16_t(s.width));
    stacks::PutLe16(&b[stacks::kSpeOffsetDataType], 3);
    stacks::PutLe16(&b[stacks::kSpeOffsetHeight], uint16_t(s.height));
    stacks::PutLe32(&b[stacks::kSpeOffsetFrameCount], uint32_t(s.headerCount));
    std::memcpy(&b[stacks::kSpeOffsetVersion], &s.version, 4);
    for (int f = 0; f < s.frames; ++f) {
        for (int i = 0; i < s.width * s.height; ++i) {
            const int v = 1000 * f + i + 1;
            b.push_back(uint8_t(v & 0xFF));
            b.push_back(uint8_t(v >> 8));
        }
        b.insert(b.end(), size_t(s.meta), uint8_t(0xE0 + f));
    }
    b.insert(b.end(), size_t(s.tail), uint8_t(0xFF));
    stacks::PutLe32(&b[stacks::kSpeOffsetFooter], uint32_t(b.size()));
    b.insert(b.end(), s.xml.begin(), s.xml.end());
    if (s.keep >= 0)
        b.resize(size_t(s.keep));
    return b;
}

// Every frame of the `opened` that `info` holds holds the samples Spe3Bytes wrote there, and
// the frame after them cannot be read.
void ExpectSpe3Frames(const stacks::StackInfo& info, int opened)
{
    std::vector<float> plane(size_t(info.width) * info.height);
    for (int f = 0; f < opened; ++f) {
        ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data())) << f;
        int wrong = 0;
        for (size_t i = 0; i < plane.size(); ++i)
            wrong += plane[i] != float(1000 * f + int(i) + 1);
        EXPECT_EQ(wrong, 0) << "frame " << f << " starts with " << plane[0];
    }
    EXPECT_FALSE(stacks::ReadStackFrame(info, opened, plane.data()));
}

// A footer as acquisition software writes it; `count` or `stride` < 0 leaves it out.
std::string FrameFooter(int count, int size, int stride)
{
    std::string frame = "<DataBlock type=\"Frame\"";
    if (count >= 0)
        frame += " count=\"" + std::to_string(count) + "\"";
    frame += " pixelFormat=\"MonochromeUnsigned16\" size=\"" + std::to_string(size) + "\"";
    if (stride >= 0)
        frame += " stride=\"" + std::to_string(stride) + "\"";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><SpeFormat version=\"3.0\"><DataFormat>" + frame
           + "><DataBlock type=\"Region\" count=\"1\" width=\"8\" height=\"4\" size=\"64\" stride=\"64\"/>"
             "</DataBlock></DataFormat><MetaFormat><MetaBlock type=\"TimeStamp\"/></MetaFormat></SpeFormat>";
}

} // namespace

// SPE 3.0 files: frame f lies at 4100 + f x the stride the footer's frame block states when
// the stated count at that stride fits in the bytes before the footer with no room for another
// frame after the last, else at the bytes before the footer divided by the stated count; the
// metadata between frames is never read as pixels. When neither tells where the frames lie,
// the file is refused with the reason. A file cut before its footer opens with the frames it
// holds and says so, also when its header states no count, as long as the frames' places are
// plain.
TEST_F(StackFiles, Spe3FramesLieAtTheFooterStride)
{
    const std::string noFrameBlock = "<?xml version=\"1.0\"?><SpeFormat version=\"3.0\"><DataFormat/></SpeFormat>";
    const std::string refused = "refused";
    const int64_t past = stacks::kSpeHeaderSize + 4 * kSpe3FrameBytes;   // footer offset of 4 frames without metadata
    const int64_t past24 = stacks::kSpeHeaderSize + 4 * (kSpe3FrameBytes + 24);   // ... with 24 bytes of metadata each
    struct Case
    {
        const char* what;
        Spe3File file;
        int frames;             // frames opened (0: refused)
        std::string message;    // "": none; "refused": the refusal; else the incomplete stack's statement
        std::string why = "";   // the refusal's reason, where the case names it
    } cases[] = {
        {"stride equals size", {4, 4, 0, FrameFooter(4, 64, 64)}, 4, ""},
        {"16 bytes of metadata after each frame", {4, 4, 16, FrameFooter(4, 64, 80)}, 4, ""},
        {"metadata, header count 0, the footer states count and stride", {0, 4, 16, FrameFooter(4, 64, 80)}, 4, ""},
        {"metadata, the footer states no stride: its count divides", {4, 4, 16, FrameFooter(4, 64, -1)}, 4, ""},
        {"metadata, no frame block: the header's count divides", {4, 4, 16, noFrameBlock}, 4, ""},
        {"metadata, a header of version 2.5 whose footer states the stride",
         {4, 4, 16, FrameFooter(4, 64, 80), -1, 2.5f}, 4, ""},
        {"metadata, footer cut before its frame block", {4, 4, 16, FrameFooter(4, 64, 80), 4100 + 4 * 80 + 30}, 4, ""},
        {"metadata, no frame block, a count that does not divide", {3, 4, 16, noFrameBlock}, 0, refused,
         "the places of its frames are not known: the XML footer states no usable frame stride, and the 320 bytes "
         "before it do not divide into 3 frames of 64 bytes or more"},
        {"metadata, no count anywhere, no whole frames", {0, 4, 6, noFrameBlock}, 0, refused,
         "the places of its frames are not known: the XML footer states no usable frame stride, and neither the "
         "footer nor the header states how many frames there are"},
        {"a stride below the frame size is none", {3, 4, 16, FrameFooter(3, 64, 32)}, 0, refused},
        // A stated stride that the bytes before the footer contradict (the stated count's
        // frames at it would not fit, or would leave room for another frame) is not taken: the
        // stated count divides them, or the file is refused. (A stride a little short of the
        // frames' distance is not told apart from frames at that stride followed by a few bytes
        // of padding: those are read at the stride.)
        {"a stride 2 bytes beyond the frames' distance", {4, 4, 16, FrameFooter(4, 64, 82)}, 4, ""},
        {"a stride of two frames' distance", {4, 4, 16, FrameFooter(4, 64, 160)}, 4, ""},
        {"no metadata, a stride beyond the frame size", {4, 4, 0, FrameFooter(4, 64, 70)}, 4, ""},
        {"a stride beyond all the bytes before the footer", {4, 4, 16, FrameFooter(4, 64, 400)}, 4, ""},
        {"a stride that does not fit, a count that does not divide", {3, 4, 16, FrameFooter(3, 64, 78)}, 0, refused,
         "the places of its frames are not known: the XML footer's frame stride of 78 bytes does not fit the 320 "
         "bytes before it, and the 320 bytes before it do not divide into 3 frames of 64 bytes or more"},
        // Cut before the footer: the frames it holds, at the stride the footer offset gives.
        {"cut, header count 0", {0, 4, 0, FrameFooter(4, 64, 64), past - 64 + 10}, 3,
         "its XML footer offset (byte " + std::to_string(past) + ", past the end of the file) states 4 frames"},
        {"cut, metadata, header count 4", {4, 4, 16, FrameFooter(4, 64, 80), 4100 + 2 * 80 + 64 + 5}, 3,
         "its header states 4 frames"},
        {"cut inside frame 0, header count 0", {0, 4, 0, FrameFooter(4, 64, 64), 4100 + 20}, 0, refused},
        {"cut, metadata, header count 0", {0, 4, 24, FrameFooter(4, 64, 88), 4100 + 2 * 88 + 30}, 0, refused,
         "the file is cut short before its XML footer, which should start at byte " + std::to_string(past24)
             + "; as its header states no frame count, the places of its frames are not known"},
        {"cut, metadata, a header count that does not divide", {3, 4, 24, FrameFooter(4, 64, 88), 4100 + 2 * 88 + 30},
         0, refused,
         "the places of its frames are not known: its XML footer (at byte " + std::to_string(past24)
             + ") lies past the end of the file, and the 352 bytes before it do not divide into 3 frames of 64 bytes "
               "or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = Write("s3.spe", Spe3Bytes(c.file));
        stacks::StackInfo info;
        const stacks::StackOpenResult r = Open(p, info);
        if (c.message == refused) {
            EXPECT_EQ(r, stacks::StackOpenResult::Refused);
            EXPECT_EQ(messages.size(), 1u);
            if (!messages.empty()) {
                EXPECT_EQ(messages[0].rfind("Not a valid SPE file (", 0), 0u) << messages[0];
                EXPECT_NE(messages[0].find(p), std::string::npos) << messages[0];
                if (!c.why.empty()) {
                    EXPECT_EQ(messages[0], "Not a valid SPE file (" + c.why + "): " + p);
                }
            }
            continue;
        }
        ASSERT_EQ(r, stacks::StackOpenResult::Ok);
        if (c.message.empty())
            EXPECT_TRUE(messages.empty()) << messages[0];
        else
            EXPECT_EQ(messages, std::vector<std::string>{stacks::IncompleteStackMessage(p, c.message, c.frames)});
        ASSERT_EQ(info.frameCount, c.frames);
        // Every sample of every frame, in order and out of order, through one reader.
        const std::unique_ptr<stacks::StackFrameReader> reader = stacks::MakeStackReader(info);
        ASSERT_TRUE(reader);
        std::vector<float> plane(kSpe3W * kSpe3H);
        for (int k = 0; k < 2 * c.frames; ++k) {
            const int f = k < c.frames ? k : 2 * c.frames - 1 - k;
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << f;
            int wrong = 0;
            for (int i = 0; i < kSpe3W * kSpe3H; ++i)
                wrong += plane[size_t(i)] != float(1000 * f + i + 1);
            EXPECT_EQ(wrong, 0) << "frame " << f << " starts with " << plane[0];
        }
        EXPECT_FALSE(reader->ReadFrame(c.frames, plane.data()));
    }
}

// The footer's frame block as acquisition software and hand-edited files state it: the first
// `DataBlock` of type "Frame", its numbers plain decimals; nothing past the buffer is read.
TEST(SpeFooter, FrameBlockIsFoundAndItsNumbersTaken)
{
    struct Case
    {
        const char* what;
        std::string xml;
        bool found;
        int64_t count, size, stride;
    } cases[] = {
        {"as written", FrameFooter(4, 1536, 1552), true, 4, 1536, 1552},
        {"no stride", FrameFooter(4, 1536, -1), true, 4, 1536, -1},
        {"region first, quotes and spaces",
         "<DataBlock type='Region' size='9'/><DataBlock  stride = '1552'\ncount='4' type = 'Frame' size=\"1536\">", true,
         4, 1536, 1552},
        {"a name that only starts alike", "<DataBlocks type=\"Frame\" count=\"4\">", false, -1, -1, -1},
        {"no plain numbers", "<DataBlock type=\"Frame\" count=\"-4\" size=\"1e3\" stride=\"1234567890123456789\">", true,
         -1, -1, -1},
        {"cut inside the tag", "<DataBlock type=\"Frame\" count=\"4\" stride=\"15", false, -1, -1, -1},
        {"cut after the name", "<DataBlock", false, -1, -1, -1},
        {"a malformed attribute ends the element", "<DataBlock type=\"Frame\" count=4><DataBlock type=\"Frame\" count=\"5\">",
         true, 5, -1, -1},
        {"empty", "", false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the text's bytes, so that the sanitizer sees any read past them.
        std::vector<char> text(c.xml.begin(), c.xml.end());
        stacks::SpeFooterFrames got;
        EXPECT_EQ(stacks::ParseSpeFooterFrames(text.data(), text.size(), got), c.found);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.count, c.count);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(got.stride, c.stride);
    }
}

// SPE 3.0 files written by other programs, metadata after each frame: 32 bytes of time
// stamps, footer stride 2432 as the frames lie; 16 bytes, frames 2256 bytes apart while the
// footer states stride 2260 (the 3 frames fill the 6768 bytes before the footer at 2256).
TEST_F(StackFiles, Spe3FilesWithTimeStampsFromAnotherProgram)
{
    struct Case
    {
        const char* file;
        int width, height, frames;
        std::function<int(int f, int x, int y)> sample;
    } cases[] = {
        {"spe3_frames_with_metadata.spe", 40, 30, 3,
         [](int f, int x, int y) { return (13 * (f * 1200 + y * 40 + x) + 500) % 50000; }},
        {"spe3_stride_disagrees.spe", 40, 28, 3,
         [](int f, int x, int y) {
             const double spot = 3000 * std::exp(-((x - 8.0 - 2 * f) * (x - 8.0 - 2 * f) + (y - 14.0) * (y - 14.0)) / 10.0);
             return int(200 + 10 * f + x + spot);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        stacks::StackInfo info;
        ASSERT_EQ(Open(DataPath(c.file), info), stacks::StackOpenResult::Ok);
        EXPECT_TRUE(messages.empty()) << messages[0];
        ASSERT_EQ(info.width, c.width);
        ASSERT_EQ(info.height, c.height);
        ASSERT_EQ(info.frameCount, c.frames);
        std::vector<float> plane(size_t(c.width) * c.height);
        for (int f = 0; f < c.frames; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    ASSERT_EQ(plane[size_t(y) * c.width + x], float(c.sample(f, x, y)))
                        << "frame " << f << " at " << x << "," << y;
        }
        EXPECT_FALSE(stacks::ReadStackFrame(info, c.frames, plane.data()));
    }
}

// SPE 3.0 files whose header and XML footer state different frame counts: the count whose
// frames fill the bytes before the footer at the footer's stride holds, the header's or the
// footer's; where neither does, the one that divides those bytes into frames lying the
// nearest to the stated stride (or to the frame size when none is stated). One message names
// both counts and says which was used; every frame opened holds its own samples, never the
// metadata or another frame's. Counts that agree, or only one stated, say nothing.
TEST_F(StackFiles, Spe3HeaderAndFooterCountsThatDisagreeTheOneThatFitsTheDataHolds)
{
    const std::string header = "header", footer = "footer", none = "";
    struct Case
    {
        const char* what;
        int headerCount, footerCount, frames, meta, stride;   // stride < 0: the footer states none
        int opened;              // frames opened (0: refused)
        std::string holds;       // whose count holds: "header", "footer", "" (no message)
        std::string how = "";    // the message after "count is used: ", or the refusal's reason, where named
    } cases[] = {
        {"header 3 fills at the stride, footer 2", 3, 2, 3, 16, 80, 3, header,
         "3 frames at the footer's frame stride of 80 bytes fill the 240 bytes before the footer. 3 frames are opened."},
        {"header 3 fills at the stride, footer 5", 3, 5, 3, 16, 80, 3, header},
        {"header 1, footer 3 fills at the stride", 1, 3, 3, 16, 80, 3, footer,
         "3 frames at the footer's frame stride of 80 bytes fill the 240 bytes before the footer. 3 frames are opened."},
        {"header 2, footer 4 fills at the stride", 2, 4, 4, 16, 80, 4, footer},
        {"header 6, footer 4 fills at the stride", 6, 4, 4, 16, 80, 4, footer},
        {"one frame: header 1 fills, footer 2", 1, 2, 1, 16, 80, 1, header,
         "1 frame at the footer's frame stride of 80 bytes fills the 80 bytes before the footer. 1 frame is opened."},
        {"no metadata: header 4 fills, footer 2", 4, 2, 4, 0, 64, 4, header},
        {"no metadata: header 1, footer 4 fills", 1, 4, 4, 0, 64, 4, footer},
        // No count fills at the stated stride: of two counts that divide the bytes, the one
        // whose frames lie the nearest to the stated stride, or to the frame size.
        {"a stride that fits neither: header 4 nearer", 4, 2, 4, 16, 82, 4, header,
         "the 320 bytes before the footer divide into 4 frames 80 bytes apart, while the footer's frame stride of 82 "
         "bytes fits neither count. 4 frames are opened."},
        {"a stride that fits neither: footer 4 nearer", 2, 4, 4, 16, 81, 4, footer},
        {"no stride: footer 4 nearer the frame size", 2, 4, 4, 16, -1, 4, footer,
         "the 320 bytes before the footer divide into 4 frames 80 bytes apart; the footer states no frame stride. "
         "4 frames are opened."},
        {"no stride: header 4 nearer the frame size", 4, 2, 4, 16, -1, 4, header},
        {"only the header's count divides", 4, 3, 4, 16, 82, 4, header},
        {"only the footer's count divides", 3, 4, 4, 16, 82, 4, footer},
        {"neither count divides", 3, 6, 4, 16, 78, 0, none,
         "the places of its frames are not known: the XML footer's frame stride of 78 bytes does not fit the 320 bytes "
         "before it, and the 320 bytes before it divide neither into 6 frames, as the footer states, nor into 3 "
         "frames, as the header states, of 64 bytes or more"},
        // Counts that agree, or one of them not stated: nothing to say.
        {"both 3", 3, 3, 3, 16, 80, 3, none},
        {"header 0, footer 3", 0, 3, 3, 16, 80, 3, none},
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        const std::string p =
            Write("counts.spe", Spe3Bytes({c.headerCount, c.frames, c.meta, FrameFooter(c.footerCount, 64, c.stride)}));
        stacks::StackInfo info;
        const stacks::StackOpenResult r = Open(p, info);
        if (c.opened == 0) {
            EXPECT_EQ(r, stacks::StackOpenResult::Refused);
            EXPECT_EQ(messages, std::vector<std::string>{"Not a valid SPE file (" + c.how + "): " + p});
            return;
        }
        ASSERT_EQ(r, stacks::StackOpenResult::Ok);
        ASSERT_EQ(info.frameCount, c.opened);
        if (c.holds.empty()) {
            EXPECT_TRUE(messages.empty()) << messages[0];
        } else {
            ASSERT_EQ(messages.size(), 1u);
            const std::string start = "The SPE file " + p + " states two frame counts: its header "
                                      + stacks::FramesText(c.headerCount) + ", its XML footer "
                                      + stacks::FramesText(c.footerCount) + ". The "
                                      + (c.holds == header ? "header's" : "XML footer's") + " count is used: ";
            EXPECT_EQ(messages[0].substr(0, start.size()), start);
            if (!c.how.empty()) {
                EXPECT_EQ(messages[0].substr(start.size()), c.how);
            }
        }
        ExpectSpe3Frames(info, c.opened);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// The same from another program: 3 frames of 40 x 28 with 16 bytes of time stamps after
// each (2256 bytes apart, as the footer states). Header 3 and footer 2 or 5: the header's
// count fills the data; header 1 and footer 3: the footer's does.
TEST_F(StackFiles, Spe3FilesFromAnotherProgramWhoseCountsDisagree)
{
    struct Case
    {
        const char* file;
        const char* counts;   // the message's start after the path
    } cases[] = {
        {"spe3_header3_footer2.spe", " states two frame counts: its header 3 frames, its XML footer 2 frames. The header's"},
        {"spe3_header3_footer5.spe", " states two frame counts: its header 3 frames, its XML footer 5 frames. The header's"},
        {"spe3_header1_footer3.spe", " states two frame counts: its header 1 frame, its XML footer 3 frames. The XML footer's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        stacks::StackInfo info;
        const std::string p = DataPath(c.file);
        ASSERT_EQ(Open(p, info), stacks::StackOpenResult::Ok);
        EXPECT_EQ(messages, std::vector<std::string>{
                                "The SPE file " + p + c.counts
                                + " count is used: 3 frames at the footer's frame stride of 2256 bytes fill the 6768 "
                                  "bytes before the footer. 3 frames are opened."});
        ASSERT_EQ(info.width, 40);
        ASSERT_EQ(info.height, 28);
        ASSERT_EQ(info.frameCount, 3);
        std::vector<float> plane(40 * 28);
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
            for (int y = 0; y < 28; ++y)
                for (int x = 0; x < 40; ++x) {
                    const double dx = x - 8.0 - 2 * f, dy = y - 14.0;
                    ASSERT_EQ(plane[size_t(y) * 40 + x], float(int(200 + 10 * f + x + 3000 * std::exp(-(dx * dx + dy * dy) / 10.0))))
                        << "frame " << f << " at " << x << "," << y;
                }
        }
        EXPECT_FALSE(stacks::ReadStackFrame(info, 3, plane.data()));
    }
}

// SPE 3.0 files of 32 x 24 frames whose counts the data deny. Where the footer states a
// stride at which whole frames fill the bytes before the footer, frames are read only at that
// stride, as many as fill them; a stated count that disagrees is named in one message. Where
// no stride fits, a stated count whose frames would lie with room for a whole frame between
// two is not taken: the frames lie at the closest spacing that leaves none, said once. A
// refusal's reason is true. Every sample of every frame opened is the one written there.
TEST_F(StackFiles, Spe3FramesAreReadOnlyAtTheStrideTheDataBearAndACountTheyDenyIsSaid)
{
    // `frames` frames with `meta` bytes after each; the footer's count and stride (< 0: none).
    auto spe = [](int header, int frames, int meta, int count, int stride, int64_t keep = -1) {
        return Spe3File{header, frames, meta, FrameFooter(count, 1536, stride), keep, 3.0f, 32, 24};
    };
    const std::string fill = " at the footer's frame stride of 1560 bytes fill the 6240 bytes before the footer. 4 frames are opened.";
    // Where a stated spacing leaves room for a whole frame of 1536 bytes between two frames:
    // `passed` says which spacing, `count` frames `apart` bytes apart are read instead.
    auto finest = [](const std::string& passed, int count, int apart) {
        return passed + ". The frames are read at the closest spacing that divides those bytes into whole frames: "
               + stacks::FramesText(count) + " " + std::to_string(apart) + " bytes apart.";
    };
    const std::string room = finest("2 frames would lie 3120 bytes apart in the 6240 bytes before the footer, room for a "
                                    "whole frame of 1536 bytes between two of them, and the footer states no frame stride",
                                    4, 1560)
                             + " 4 frames are opened.";
    struct Case
    {
        const char* what;
        Spe3File file;
        int opened;          // frames opened (0: refused)
        std::string said;    // the message after "The SPE file <path> states ", or the refusal's reason; "": none
    } cases[] = {
        // A stride at which 4 frames fill the data.
        {"stride: header 3, footer 5", spe(3, 4, 24, 5, 1560), 4,
         "two frame counts: its header 3 frames, its XML footer 5 frames. Neither is used: 4 frames" + fill},
        {"stride: header 2, footer 3", spe(2, 4, 24, 3, 1560), 4,
         "two frame counts: its header 2 frames, its XML footer 3 frames. Neither is used: 4 frames" + fill},
        {"stride: header 2, footer 0", spe(2, 4, 24, 0, 1560), 4, "2 frames in its header, but 4 frames" + fill},
        {"stride: header 2, no footer count", spe(2, 4, 24, -1, 1560), 4, "2 frames in its header, but 4 frames" + fill},
        {"stride: header 0, footer 2", spe(0, 4, 24, 2, 1560), 4, "2 frames in its XML footer, but 4 frames" + fill},
        {"stride: header -1, footer 2", spe(-1, 4, 24, 2, 1560), 4, "2 frames in its XML footer, but 4 frames" + fill},
        {"stride: header 0, footer 1", spe(0, 4, 24, 1, 1560), 4, "1 frame in its XML footer, but 4 frames" + fill},
        {"stride: header 7, footer 0", spe(7, 4, 24, 0, 1560), 4, "7 frames in its header, but 4 frames" + fill},
        {"stride: header 0, footer 7", spe(0, 4, 24, 7, 1560), 4, "7 frames in its XML footer, but 4 frames" + fill},
        {"stride: header and footer 3", spe(3, 4, 24, 3, 1560), 4,
         "3 frames in its header and in its XML footer, but 4 frames" + fill},
        {"stride: 10 frames, footer 5", spe(0, 10, 24, 5, 1560), 10,
         "5 frames in its XML footer, but 10 frames at the footer's frame stride of 1560 bytes fill the 15600 bytes "
         "before the footer. 10 frames are opened."},
        {"stride, no metadata: header 2", spe(2, 4, 0, -1, 1536), 4,
         "2 frames in its header, but 4 frames at the footer's frame stride of 1536 bytes fill the 6144 bytes before "
         "the footer. 4 frames are opened."},
        {"stride, no metadata: footer 3", spe(0, 4, 0, 3, 1536), 4,
         "3 frames in its XML footer, but 4 frames at the footer's frame stride of 1536 bytes fill the 6144 bytes "
         "before the footer. 4 frames are opened."},
        {"stride: header and footer 4", spe(4, 4, 24, 4, 1560), 4, ""},
        {"stride: no count", spe(0, 4, 24, -1, 1560), 4, ""},
        {"a stride with room for a frame between two, no count", spe(0, 2, 1600, -1, 3136), 2, ""},
        // 3 frames 2080 bytes apart (544 bytes of metadata) fill the 6240 bytes as 4 x 1560 would.
        {"several splits, stride 2080: footer 4", spe(0, 3, 544, 4, 2080), 3,
         "4 frames in its XML footer, but 3 frames at the footer's frame stride of 2080 bytes fill the 6240 bytes "
         "before the footer. 3 frames are opened."},
        {"several splits, no stride: header 3", spe(3, 3, 544, -1, -1), 3, ""},
        // No stride: a count whose frames would leave room for another between two.
        {"no stride: header 0, footer 2", spe(0, 4, 24, 2, -1), 4, "2 frames in its XML footer, but " + room},
        {"no stride: header 2, no footer count", spe(2, 4, 24, -1, -1), 4, "2 frames in its header, but " + room},
        {"no stride: header and footer 2", spe(2, 4, 24, 2, -1), 4,
         "2 frames in its header and in its XML footer, but " + room},
        {"no stride: header 1, footer 2", spe(1, 4, 24, 2, -1), 4,
         "two frame counts: its header 1 frame, its XML footer 2 frames. Neither is used: " + room},
        {"no stride: 10 frames, footer 5", spe(0, 10, 24, 5, -1), 10,
         "5 frames in its XML footer, but "
             + finest("5 frames would lie 3120 bytes apart in the 15600 bytes before the footer, room for a whole frame "
                      "of 1536 bytes between two of them, and the footer states no frame stride",
                      10, 1560)
             + " 10 frames are opened."},
        {"no stride, no metadata: header 2", spe(2, 4, 0, -1, -1), 4,
         "2 frames in its header, but "
             + finest("2 frames would lie 3072 bytes apart in the 6144 bytes before the footer, room for a whole frame "
                      "of 1536 bytes between two of them, and the footer states no frame stride",
                      4, 1536)
             + " 4 frames are opened."},
        {"a stride that does not fit: footer 2", spe(0, 4, 24, 2, 1561), 4,
         "2 frames in its XML footer, but "
             + finest("2 frames would lie 3120 bytes apart in the 6240 bytes before the footer, room for a whole frame "
                      "of 1536 bytes between two of them, and the footer's frame stride of 1561 bytes does not fit "
                      "those bytes",
                      4, 1560)
             + " 4 frames are opened."},
        // A stride that leaves room for a frame between two, which a stated count denies.
        {"a stride of two frames, footer 1", spe(0, 4, 0, 1, 3072), 4,
         "1 frame in its XML footer, but "
             + finest("1 frame would lie 6144 bytes apart in the 6144 bytes before the footer, room for a whole frame "
                      "of 1536 bytes between two of them, as would frames at the footer's frame stride of 3072 bytes",
                      4, 1536)
             + " 4 frames are opened."},
        {"a stride of two frames, footer 7", spe(0, 4, 0, 7, 3072), 4,
         "7 frames in its XML footer, but "
             + finest("frames at the footer's frame stride of 3072 bytes would leave room for a whole frame of 1536 "
                      "bytes between two frames in the 6144 bytes before the footer",
                      4, 1536)
             + " 4 frames are opened."},
        {"cut in frame 4, no stride: header 2", spe(2, 4, 24, 2, -1, 4100 + 3 * 1560 + 100), 3,
         "2 frames in its header, but "
             + finest("2 frames would lie 3120 bytes apart in the 6240 bytes before where its XML footer should start "
                      "(byte 10340, past the end of the file), room for a whole frame of 1536 bytes between two of "
                      "them, and no footer states a frame stride",
                      4, 1560)
             + " The file is cut short: 3 frames could be read. These frames are opened."},
        {"no stride: footer 4", spe(0, 4, 24, 4, -1), 4, ""},
        // Refused, with a true reason.
        {"no stride: header 7", spe(7, 4, 24, -1, -1), 0,
         "the places of its frames are not known: the XML footer states no usable frame stride, and the 6240 bytes "
         "before it do not divide into 7 frames of 1536 bytes or more"},
        {"a stride that does not fit: footer 7", spe(0, 4, 24, 7, 1561), 0,
         "the places of its frames are not known: the XML footer's frame stride of 1561 bytes does not fit the 6240 "
         "bytes before it, and the 6240 bytes before it do not divide into 7 frames of 1536 bytes or more"},
    };
    auto check = [&](const Case& c) {
        const std::string p = Write("denied.spe", Spe3Bytes(c.file));
        stacks::StackInfo info;
        const stacks::StackOpenResult r = Open(p, info);
        if (c.opened == 0) {
            EXPECT_EQ(r, stacks::StackOpenResult::Refused);
            EXPECT_EQ(messages, std::vector<std::string>{"Not a valid SPE file (" + c.said + "): " + p});
            return;
        }
        ASSERT_EQ(r, stacks::StackOpenResult::Ok);
        if (c.said.empty())
            EXPECT_TRUE(messages.empty()) << messages[0];
        else
            EXPECT_EQ(messages, std::vector<std::string>{"The SPE file " + p + " states " + c.said});
        ASSERT_EQ(info.frameCount, c.opened);
        ExpectSpe3Frames(info, c.opened);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

namespace {

// The frames of a NumPy file of 32-bit little-endian floats (frames x rows x columns, C order);
// empty when the file is not one.
std::vector<float> NpyFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 10 || std::memcmp(b.data(), "\x93NUMPY", 6) != 0)
        return {};
    const size_t start = 10 + size_t(b[8] | b[9] << 8);
    if (start > b.size())
        return {};
    const std::string header(b.begin() + 10, b.begin() + long(start));
    if (header.find("'<f4'") == std::string::npos || header.find("'fortran_order': False") == std::string::npos)
        return {};
    std::vector<float> v((b.size() - start) / 4);
    std::memcpy(v.data(), &b[start], v.size() * 4);
    return v;
}

} // namespace

// Files from another program: 4 frames of 32 x 24 with 24 bytes of metadata after each, the
// header's count 0 and the footer's 2 or 7, with the stride 1560 at which the 4 frames fill
// the bytes before the footer, or without a stride. All 4 frames open, each as written
// (spe3_header0_footer_frames.npy), and one message names the count the data deny.
TEST_F(StackFiles, Spe3FilesFromAnotherProgramWhoseFooterCountTheDataDeny)
{
    const std::vector<float> written = NpyFloats(DataPath("spe3_header0_footer_frames.npy"));
    ASSERT_EQ(written.size(), 4u * 24 * 32);
    const std::string fill = " at the footer's frame stride of 1560 bytes fill the 6240 bytes before the footer. 4 frames are opened.";
    struct Case
    {
        const char* file;
        std::string said;   // after "The SPE file <path> states "
    } cases[] = {
        {"spe3_header0_footer2.spe", "2 frames in its XML footer, but 4 frames" + fill},
        {"spe3_header0_footer7.spe", "7 frames in its XML footer, but 4 frames" + fill},
        {"spe3_header0_footer2_nostride.spe",
         "2 frames in its XML footer, but 2 frames would lie 3120 bytes apart in the 6240 bytes before the footer, "
         "room for a whole frame of 1536 bytes between two of them, and the footer states no frame stride. The "
         "frames are read at the closest spacing that divides those bytes into whole frames: 4 frames 1560 bytes apart. "
         "4 frames are opened."},
    };
    // Each file on its own: a failed assertion ends only its case.
    auto check = [&](const Case& c) {
        stacks::StackInfo info;
        const std::string p = DataPath(c.file);
        ASSERT_EQ(Open(p, info), stacks::StackOpenResult::Ok);
        EXPECT_EQ(messages, std::vector<std::string>{"The SPE file " + p + " states " + c.said});
        ASSERT_EQ(info.width, 32);
        ASSERT_EQ(info.height, 24);
        ASSERT_EQ(info.frameCount, 4);
        std::vector<float> plane(32 * 24);
        for (int f = 0; f < 4; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
            for (size_t i = 0; i < plane.size(); ++i)
                ASSERT_EQ(plane[i], written[size_t(f) * plane.size() + i]) << "frame " << f << " sample " << i;
        }
        EXPECT_FALSE(stacks::ReadStackFrame(info, 4, plane.data()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        check(c);
    }
}

// SPE 3.0 files of 4 frames of 32 x 24 whose footer's stride and stated counts agree, with
// bytes left between the last frame and the footer (0xFF, which no frame holds): the stated
// count of frames is read at the stride, every sample as written, and the bytes after the last
// are never read, as long as they leave no room for another frame. A stated count that
// disagrees is named, with the bytes the frames fill.
TEST_F(StackFiles, Spe3FramesAtTheFooterStrideAreReadThereWhateverBytesFollowTheLast)
{
    struct Case
    {
        std::string what;
        Spe3File file;
        int opened;         // frames opened; the first file.frames of them as written
        std::string said;   // the message after "The SPE file <path> states "; "": none
    };
    std::vector<Case> cases;
    // Every tail that leaves no room for another frame, with metadata after each frame or
    // none, and the count stated in the header and the footer, in the header only (footer:
    // no count) or in the footer only (header: 0).
    const struct
    {
        const char* what;
        int header, footer;
    } stated[] = {{"counts 4 / 4", 4, 4}, {"header 4 only", 4, -1}, {"footer 4 only", 0, 4}};
    for (int meta : {0, 24})
        for (int tail : {0, 6, 8, 16, 100, 1535})
            for (const auto& k : stated)
                cases.push_back({std::string(k.what) + ", metadata " + std::to_string(meta) + ", tail "
                                     + std::to_string(tail),
                                 Spe3File{k.header, 4, meta, FrameFooter(k.footer, 1536, 1536 + meta), -1, 3.0f, 32,
                                          24, tail},
                                 4, ""});
    // Small frames whose 14 bytes of metadata and 8 bytes of tail make 4 frames of 80 bytes.
    cases.push_back({"8 x 4, metadata 14, tail 8",
                     Spe3File{4, 4, 14, FrameFooter(4, 64, 78), -1, 3.0f, 8, 4, 8}, 4, ""});
    // Metadata of more than a frame after each (a roomy stride the counts agree on).
    cases.push_back({"2 frames, metadata 1600, tail 100",
                     Spe3File{2, 2, 1600, FrameFooter(2, 1536, 3136), -1, 3.0f, 32, 24, 100}, 2, ""});
    // A tail of more than a frame but less than a stride, where both counts agree.
    cases.push_back({"counts 4 / 4, metadata 24, tail 1540",
                     Spe3File{4, 4, 24, FrameFooter(4, 1536, 1560), -1, 3.0f, 32, 24, 1540}, 4, ""});
    cases.push_back({"2 frames, metadata 1600, tail 2000",
                     Spe3File{2, 2, 1600, FrameFooter(2, 1536, 3136), -1, 3.0f, 32, 24, 2000}, 2, ""});
    // Counts that disagree: the one whose frames fit at the stride holds, and is said.
    cases.push_back({"header 3, footer 4, metadata 24, tail 8",
                     Spe3File{3, 4, 24, FrameFooter(4, 1536, 1560), -1, 3.0f, 32, 24, 8}, 4,
                     "two frame counts: its header 3 frames, its XML footer 4 frames. The XML footer's count is used: "
                     "4 frames at the footer's frame stride of 1560 bytes fill 6240 of the 6248 bytes before the "
                     "footer. 4 frames are opened."});
    cases.push_back({"header 4, footer 5, no metadata, tail 100",
                     Spe3File{4, 4, 0, FrameFooter(5, 1536, 1536), -1, 3.0f, 32, 24, 100}, 4,
                     "two frame counts: its header 4 frames, its XML footer 5 frames. The header's count is used: "
                     "4 frames at the footer's frame stride of 1536 bytes fill 6144 of the 6244 bytes before the "
                     "footer. 4 frames are opened."});
    // A tail of a whole frame at the stride is a frame the counts deny.
    cases.push_back({"counts 4 / 4, no metadata, tail 1536",
                     Spe3File{4, 4, 0, FrameFooter(4, 1536, 1536), -1, 3.0f, 32, 24, 1536}, 5,
                     "4 frames in its header and in its XML footer, but 5 frames at the footer's frame stride of 1536 "
                     "bytes fill the 7680 bytes before the footer. 5 frames are opened."});
    auto check = [&](const Case& c) {
        const std::string p = Write("tail.spe", Spe3Bytes(c.file));
        stacks::StackInfo info;
        ASSERT_EQ(Open(p, info), stacks::StackOpenResult::Ok) << (messages.empty() ? "" : messages[0]);
        if (c.said.empty())
            EXPECT_TRUE(messages.empty()) << messages[0];
        else
            EXPECT_EQ(messages, std::vector<std::string>{"The SPE file " + p + " states " + c.said});
        ASSERT_EQ(info.frameCount, c.opened);
        if (c.opened == c.file.frames) {
            ExpectSpe3Frames(info, c.opened);
            return;
        }
        std::vector<float> plane(size_t(info.width) * info.height);
        for (int f = 0; f < c.file.frames; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
            EXPECT_EQ(plane[0], float(1000 * f + 1)) << f;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// Files from another program whose counts and stride agree, with bytes before the footer: 5
// frames of 40 x 30 with 16 bytes of metadata after each (stride 2416), then 16 zero bytes;
// 3 frames of 20 x 10 without metadata (stride 400), then 6 bytes of 0xFF. Every frame opens
// as written (`.ref.npy` beside each file), with no message.
TEST_F(StackFiles, Spe3FilesFromAnotherProgramWithBytesBeforeTheFooter)
{
    struct Case
    {
        const char* file;
        int width, height, frames;
    } cases[] = {
        {"spe3_tail16_meta16_5f.spe", 40, 30, 5},
        {"spe3_tail6_3f.spe", 20, 10, 3},
    };
    auto check = [&](const Case& c) {
        const std::string p = DataPath(c.file);
        const std::vector<float> written = NpyFloats(p + ".ref.npy");
        ASSERT_EQ(written.size(), size_t(c.frames) * c.width * c.height);
        stacks::StackInfo info;
        ASSERT_EQ(Open(p, info), stacks::StackOpenResult::Ok) << (messages.empty() ? "" : messages[0]);
        EXPECT_TRUE(messages.empty()) << messages[0];
        ASSERT_EQ(info.width, c.width);
        ASSERT_EQ(info.height, c.height);
        ASSERT_EQ(info.frameCount, c.frames);
        std::vector<float> plane(size_t(c.width) * c.height);
        for (int f = 0; f < c.frames; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
            int wrong = 0;
            for (size_t i = 0; i < plane.size(); ++i)
                wrong += plane[i] != written[size_t(f) * plane.size() + i];
            EXPECT_EQ(wrong, 0) << "frame " << f << " starts with " << plane[0];
        }
        EXPECT_FALSE(stacks::ReadStackFrame(info, c.frames, plane.data()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        check(c);
    }
}

// A channel pair of SPE 3.0 files with metadata merges frame by frame, without the metadata;
// a file whose stated count its data deny merges the frames the data hold and says so, once
// for each file, as when it is opened alone.
TEST_F(StackFiles, ChannelMergeOfSpe3FilesWithMetadata)
{
    struct Case
    {
        const char* what;
        Spe3File file;
        int frames;
        std::string said;   // after "The SPE file <path> states " for each file; "": nothing
    } cases[] = {
        {"counts that fill at the stride", {4, 4, 16, FrameFooter(4, 64, 80)}, 4, ""},
        {"a footer count the data deny", {0, 4, 24, FrameFooter(2, 1536, 1560), -1, 3.0f, 32, 24}, 4,
         "2 frames in its XML footer, but 4 frames at the footer's frame stride of 1560 bytes fill the 6240 bytes "
         "before the footer. 4 frames are opened."},
    };
    auto check = [&](const Case& c) {
        const std::string one = Write("cell1.spe", Spe3Bytes(c.file)), two = Write("cell2.spe", Spe3Bytes(c.file));
        std::vector<std::string> said;
        bool merged = false;
        const std::string out = stacks::MergeChannelPair(one, [&](const std::string& m) { said.push_back(m); }, &merged);
        ASSERT_TRUE(merged);
        if (c.said.empty())
            EXPECT_TRUE(said.empty()) << said[0];
        else
            EXPECT_EQ(said, (std::vector<std::string>{"The SPE file " + one + " states " + c.said,
                                                      "The SPE file " + two + " states " + c.said}));
        stacks::StackInfo info;
        ASSERT_EQ(Open(out, info), stacks::StackOpenResult::Ok);
        ASSERT_EQ(info.frameCount, c.frames);
        const int w = c.file.width, h = c.file.height;
        std::vector<float> plane(size_t(2 * w) * h);
        for (int f = 0; f < c.frames; ++f) {
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, plane.data()));
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    wrong += (plane[size_t(y) * 2 * w + x] != float(1000 * f + 1 + y * w + x))
                             + (plane[size_t(y) * 2 * w + w + x] != float(1000 * f + 1 + y * w + x));
            EXPECT_EQ(wrong, 0) << "frame " << f;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// Files this program wrote before its FITS headers carried BZERO: the header cards end in
// the first block, blanks fill it to 5760 bytes, and the samples follow there.
TEST_F(StackFiles, FitsHeaderPaddedWithBlanksTo5760Bytes)
{
    using namespace fitsfixture;
    std::vector<unsigned char> b = Build(StackCards(16, 3, 2, 2), 16, {});
    b.resize(stacks::kFitsHeaderSize, ' ');
    for (int i = 0; i < 12; ++i) {
        b.push_back(0);
        b.push_back(uint8_t(10 + i));
    }
    stacks::StackInfo info;
    ASSERT_EQ(Open(Write("old.fits", b), info), stacks::StackOpenResult::Ok);
    ASSERT_EQ(info.frameCount, 2);
    std::vector<float> plane(6);
    ASSERT_TRUE(stacks::ReadStackFrame(info, 1, plane.data()));
    EXPECT_EQ(plane[0], 18.0f);
    EXPECT_EQ(plane[2], 16.0f);
}
