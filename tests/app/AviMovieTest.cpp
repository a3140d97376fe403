// AVI movies: the file parses back with its headers, frames and indexes; codec codes;
// the failure messages; movies that continue past a RIFF segment.
#include "app/AviMovie.h"
#include "app/AviRiff.h"
#include "platform/Services.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives the AVI writer through its frame-level calls and its lower-level file and stream calls,
// then checks the result by reading the bytes back with a small parser of its own. Parse walks the
// RIFF chunks of a finished file and collects headers, frame data and what both kinds of index
// point at, so a test can compare indexed data with the frames themselves. Dib24 makes input
// frames whose fill byte identifies them. The fixture scripts the message boxes, which lets tests
// compare the exact texts shown, and undoes process-wide overrides after each test. A movie has to
// be closed before it is parsed.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
std::string Cc(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); }

// What a reader finds in the file.
struct ParsedAvi
{
    // Becomes true only after the last index entry has been checked; with false, the other fields
    // hold whatever was read up to the point of failure.
    bool ok = false;
    uint32_t usPerFrame = 0, avihFrames = 0, streams = 0, width = 0, height = 0;
    std::string type, handler;
    // The stream's frame rate is rate / scale, so 25 frames a second is stored as rate 25 with
    // scale 1.
    uint32_t scale = 0, rate = 0, length = 0;
    int32_t quality = 0;
    int32_t bmWidth = 0, bmHeight = 0;
    // dmlhFrames covers the movie across its segments, while avihFrames above is compared with the
    // first segment's index only.
    uint32_t superEntries = 0, dmlhFrames = 0;
    int segments = 0;
    std::vector<std::vector<uint8_t>> frames;     // every '00db' chunk, in file order
    std::vector<uint32_t> idx1Flags;              // old-style index of the first segment
    std::vector<std::vector<uint8_t>> idx1Frames; // the data each idx1 entry points at
    std::vector<std::vector<uint8_t>> ixFrames;   // the data each standard index entry points at
    // Runs parallel to ixFrames: entry k tells whether frame k is marked as a key frame.
    std::vector<bool> ixKey;
};

// Reads the whole file into memory and walks it in nested levels: RIFF segments, their chunks, the
// header lists and the stream lists. The standard indexes are followed last, through offsets
// gathered from the stream headers. Any mismatch in structure returns early with ok still false.
ParsedAvi Parse(const std::string& path)
{
    ParsedAvi r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return r;
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);

    size_t at = 0;
    size_t firstMovi = 0;
    // Filled while the first header list is read but used only after the walk, because the offsets
    // are absolute and may point into later segments.
    std::vector<std::pair<size_t, size_t>> ixChunks; // (offset, size)
    // A segment opens with 12 bytes: the id, the size and the form type. Fewer bytes than that end
    // the loop, so an empty file gives ok with segments 0.
    while (at + 12 <= b.size()) {
        if (Cc(b, at) != "RIFF")
            return r;
        // A RIFF size does not count the id and the size field themselves, hence the extra 8.
        const size_t riffEnd = at + 8 + Le32(b, at + 4);
        const std::string form = Cc(b, at + 8);
        // The first segment must have the form "AVI " and every later one "AVIX"; a segment
        // reaching past the end of the file is rejected before its chunks are read.
        if (riffEnd > b.size() || (r.segments == 0 ? form != "AVI " : form != "AVIX"))
            return r;
        ++r.segments;
        size_t p = at + 12;
        while (p + 8 <= riffEnd) {
            const std::string id = Cc(b, p);
            const size_t size = Le32(b, p + 4);
            // A LIST carries its type in the first four data bytes, so its children start at p +
            // 12 rather than p + 8.
            if (id == "LIST" && Cc(b, p + 8) == "hdrl") {
                size_t q = p + 12;
                while (q + 8 <= p + 8 + size) {
                    const std::string cid = Cc(b, q);
                    const size_t csize = Le32(b, q + 4);
                    if (cid == "avih") {
                        r.usPerFrame = Le32(b, q + 8);
                        // Offsets count from the chunk id: the data begins at q + 8, and the total
                        // frame count lies 16 bytes into it, at q + 24.
                        r.avihFrames = Le32(b, q + 24);
                        r.streams = Le32(b, q + 32);
                        r.width = Le32(b, q + 40);
                        r.height = Le32(b, q + 44);
                    } else if (cid == "LIST" && Cc(b, q + 8) == "strl") {
                        size_t s = q + 12;
                        while (s + 8 <= q + 8 + csize) {
                            const std::string sid = Cc(b, s);
                            const size_t ssize = Le32(b, s + 4);
                            // With several streams, each strl list overwrites these single fields,
                            // so they describe the last stream; only the index offsets accumulate
                            // over the streams.
                            if (sid == "strh") {
                                r.type = Cc(b, s + 8);
                                r.handler = Cc(b, s + 12);
                                r.scale = Le32(b, s + 28);
                                r.rate = Le32(b, s + 32);
                                r.length = Le32(b, s + 40);
                                r.quality = int32_t(Le32(b, s + 48));
                            } else if (sid == "strf") {
                                r.bmWidth = int32_t(Le32(b, s + 12));
                                r.bmHeight = int32_t(Le32(b, s + 16));
                            } else if (sid == "indx") {
                                r.superEntries = Le32(b, s + 12);
                                for (uint32_t k = 0; k < r.superEntries; ++k) {
                                    // The super index has a 32-byte head including its chunk
                                    // header, then 16 bytes per entry: a 64-bit file offset, a
                                    // size and a duration. Entry 2 therefore starts at s + 64.
                                    const size_t e = s + 32 + 16 * k;
                                    ixChunks.push_back({size_t(Le32(b, e)) | (size_t(Le32(b, e + 4)) << 32), Le32(b, e + 8)});
                                }
                            }
                            // Chunks are padded to an even length but the stored size leaves the
                            // pad byte out; without adding it, the walk would lose its place after
                            // an odd-sized chunk.
                            s += 8 + ssize + (ssize & 1);
                        }
                    } else if (cid == "LIST" && Cc(b, q + 8) == "odml") {
                        // The dmlh chunk is taken to be the first child of the list: its id is at
                        // q + 12, its size at q + 16 and its frame count at q + 20.
                        r.dmlhFrames = Le32(b, q + 20);
                    }
                    q += 8 + csize + (csize & 1);
                }
            } else if (id == "LIST" && Cc(b, p + 8) == "movi") {
                // The old-style index counts its offsets from the "movi" type code, not from the
                // start of the LIST, so that position is kept.
                if (r.segments == 1)
                    firstMovi = p + 8;
                size_t q = p + 12;
                while (q + 8 <= p + 8 + size) {
                    const size_t csize = Le32(b, q + 4);
                    // Index chunks and the chunks of other streams also lie in this list and are
                    // stepped over.
                    if (Cc(b, q) == "00db")
                        r.frames.emplace_back(b.begin() + long(q + 8), b.begin() + long(q + 8 + csize));
                    q += 8 + csize + (csize & 1);
                }
            } else if (id == "idx1") {
                // Each entry takes 16 bytes: chunk id, flags, offset and size.
                for (size_t e = p + 8; e + 16 <= p + 8 + size; e += 16) {
                    if (Cc(b, e) != "00db")
                        continue;
                    r.idx1Flags.push_back(Le32(b, e + 4));
                    const size_t chunk = firstMovi + Le32(b, e + 8);
                    // The entry must lead to a frame chunk whose own size field agrees with the
                    // index, otherwise the file is rejected.
                    if (Cc(b, chunk) != "00db" || Le32(b, chunk + 4) != Le32(b, e + 12))
                        return r;
                    r.idx1Frames.emplace_back(b.begin() + long(chunk + 8), b.begin() + long(chunk + 8 + Le32(b, e + 12)));
                }
            }
            p += 8 + size + (size & 1);
        }
        at = riffEnd;
    }
    for (const auto& ix : ixChunks) {
        // The size in the super index includes the 8-byte chunk header, while the size in the
        // chunk itself does not.
        if (Cc(b, ix.first).compare(0, 2, "ix") != 0 || Le32(b, ix.first + 4) + 8 != ix.second)
            return r;
        // Only the index of stream 0, the video stream in these tests, is followed; those of other
        // streams have passed the check above and need no more.
        if (Cc(b, ix.first) != "ix00")
            continue;
        const uint32_t entries = Le32(b, ix.first + 12);
        const size_t base = size_t(Le32(b, ix.first + 20)) | (size_t(Le32(b, ix.first + 24)) << 32);
        for (uint32_t k = 0; k < entries; ++k) {
            const size_t e = ix.first + 32 + 8 * k;
            // Standard index offsets are relative to a 64-bit base and point at the frame data,
            // not at its chunk header, so the id is found 8 bytes earlier.
            const size_t data = base + Le32(b, e);
            // The top bit of the size is a flag set for frames that are not key frames; it must be
            // masked off to get the length.
            const uint32_t size = Le32(b, e + 4) & 0x7FFFFFFF;
            if (Cc(b, data - 8) != "00db")
                return r;
            r.ixFrames.emplace_back(b.begin() + long(data), b.begin() + long(data + size));
            r.ixKey.push_back((Le32(b, e + 4) & 0x80000000u) == 0);
        }
    }
    r.ok = true;
    return r;
}

// A packed 24-bit DIB of w x h whose header gives no image size; every byte of the
// pixel rows is `fill`.
std::vector<uint8_t> Dib24(int w, int h, uint8_t fill)
{
    // Rows are rounded up to a multiple of 4 bytes: width 5 gives (15 + 3) / 4 * 4 = 16, width 20
    // gives 60.
    const int row = (3 * w + 3) / 4 * 4;
    std::vector<uint8_t> d(40 + size_t(row) * h, fill);
    // The vector starts out filled with the pixel value throughout, so the 40 header bytes are
    // cleared before the fields are set; this also leaves the image size at 0.
    std::memset(d.data(), 0, 40);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i)); };
    put32(0, 40);
    put32(4, uint32_t(w));
    put32(8, uint32_t(h));
    d[12] = 1;
    d[14] = 24;
    return d;
}

class AviMovie : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MsgBox::SetScripted(true);
        // The process id keeps test processes running at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("avi_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = (dir / "cells.spe.avi").string();
    }
    void TearDown() override
    {
        // These overrides outlive a single test, so they are reset here even when the test stopped
        // at a failed assertion.
        AviSetLibraryVersionForTests(0);
        AviSetSegmentLimitForTests(0);
        AviSetOptionsChooser(nullptr);
        MsgBox::SetScripted(false);
        fs::remove_all(dir);
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> t;
        for (const auto& m : MsgBox::Shown())
            t.push_back(m.text);
        return t;
    }

    fs::path dir;
    std::string path;
};

TEST_F(AviMovie, SixFramesParseBackWithKeyFrameIndexes)
{
    ASSERT_TRUE(AviOpenMovie(path));
    for (int i = 0; i < 6; ++i) {
        const auto dib = Dib24(5, 3, uint8_t(10 + i));
        ASSERT_TRUE(AviAddMovieFrame(dib.data(), "DIB", 25)) << i;
        EXPECT_EQ(g_nAviFrameCount, i + 1);
    }
    ASSERT_TRUE(AviCloseMovie());
    EXPECT_EQ(g_pAviFile, nullptr);
    EXPECT_TRUE(MsgBox::Shown().empty());

    const ParsedAvi a = Parse(path);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.segments, 1);
    // One million microseconds divided by 25 frames a second.
    EXPECT_EQ(a.usPerFrame, 40000u);
    EXPECT_EQ(a.avihFrames, 6u);
    EXPECT_EQ(a.streams, 1u);
    EXPECT_EQ(a.width, 5u);
    EXPECT_EQ(a.height, 3u);
    EXPECT_EQ(a.type, "vids");
    EXPECT_EQ(a.handler, "DIB ");
    EXPECT_EQ(a.scale, 1u);
    EXPECT_EQ(a.rate, 25u);
    EXPECT_EQ(a.length, 6u);
    EXPECT_EQ(a.quality, -1);
    EXPECT_EQ(a.bmWidth, 5);
    EXPECT_EQ(a.bmHeight, 3);
    EXPECT_EQ(a.dmlhFrames, 6u);
    ASSERT_EQ(a.frames.size(), 6u);
    ASSERT_EQ(a.idx1Frames.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        // Width 5 at 24 bits: 16 bytes per row.
        EXPECT_EQ(a.frames[size_t(i)], std::vector<uint8_t>(48, uint8_t(10 + i)));
        EXPECT_EQ(a.idx1Frames[size_t(i)], a.frames[size_t(i)]);
        EXPECT_EQ(a.idx1Flags[size_t(i)], kAviKeyFrame);
        EXPECT_TRUE(a.ixKey[size_t(i)]);
    }
}

TEST_F(AviMovie, MovieContinuesInFurtherSegmentsWithoutLosingFrames)
{
    // A 20 x 10 frame takes 60 * 10 = 600 bytes plus an 8-byte chunk header. Forty of them need
    // 24320 bytes, more than four segments of 6000 can hold, so the movie has to continue several
    // times.
    AviSetSegmentLimitForTests(6000);
    ASSERT_TRUE(AviOpenMovie(path));
    const int frames = 40;
    for (int i = 0; i < frames; ++i) {
        const auto dib = Dib24(20, 10, uint8_t(i));
        ASSERT_TRUE(AviAddMovieFrame(dib.data(), "DIB", 25)) << i;
    }
    ASSERT_TRUE(AviCloseMovie());
    const ParsedAvi a = Parse(path);
    ASSERT_TRUE(a.ok);
    EXPECT_GT(a.segments, 2);
    // The super index holds one entry per segment, each leading to that segment's own standard
    // index.
    EXPECT_EQ(a.superEntries, uint32_t(a.segments));
    EXPECT_EQ(a.length, uint32_t(frames));
    EXPECT_EQ(a.dmlhFrames, uint32_t(frames));
    // The main header and the old-style index agree on the first segment's frames only, fewer than
    // the total held by the stream and dmlh counts.
    EXPECT_EQ(a.avihFrames, uint32_t(a.idx1Frames.size()));
    EXPECT_LT(a.idx1Frames.size(), size_t(frames));
    ASSERT_EQ(a.frames.size(), size_t(frames));
    ASSERT_EQ(a.ixFrames.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(a.frames[size_t(i)], std::vector<uint8_t>(60 * 10, uint8_t(i))) << i;
        EXPECT_EQ(a.ixFrames[size_t(i)], a.frames[size_t(i)]) << i;
    }
    EXPECT_LE(fs::file_size(path), uint64_t(6000) * uint64_t(a.segments));
}

TEST(AviCodes, FourCharacterCodes)
{
    // Known codes keep their letter case, and the three-letter one is padded with a space.
    // Anything else gives 0, including strings that are a letter too short or too long.
    EXPECT_EQ(GetFourCC("DIB"), MakeFourCC('D', 'I', 'B', ' '));
    EXPECT_EQ(GetFourCC("dib"), MakeFourCC('d', 'i', 'b', ' '));
    EXPECT_EQ(GetFourCC("cvid"), MakeFourCC('c', 'v', 'i', 'd'));
    EXPECT_EQ(GetFourCC("IV50"), MakeFourCC('I', 'V', '5', '0'));
    EXPECT_EQ(GetFourCC("XVID"), 0u);
    EXPECT_EQ(GetFourCC("DI"), 0u);
    EXPECT_EQ(GetFourCC("DIBS"), 0u);
    EXPECT_EQ(GetFourCC(""), 0u);
    EXPECT_EQ(FourCCToString(MakeFourCC('v', 'i', 'd', 's')), "vids");
}

TEST(AviCodes, CompressOptionsText)
{
    AviCompressOptions o;
    o.fccType = MakeFourCC('v', 'i', 'd', 's');
    o.fccHandler = MakeFourCC('D', 'I', 'B', ' ');
    o.dwQuality = 7500;
    o.dwFlags = AVICOMPRESSF_VALID;
    const std::string t = DumpCompressOptions(o);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // beginning of the text.
    EXPECT_EQ(t.rfind("Dump of AVICOMPRESSOPTIONS\nDWORD  fccType = streamtype(vids)\nDWORD  fccHandler = DIB \n", 0), 0u);
    EXPECT_NE(t.find("DWORD  dwQuality = 7500\n"), std::string::npos);
    EXPECT_NE(t.find("AVICOMPRESSF_VALID"), std::string::npos);
    // A value that matches no known flag is printed in decimal: 0x40 appears as 64.
    o.dwFlags = 0x40;
    EXPECT_NE(DumpCompressOptions(o).find("DWORD  dwFlags = Unknown(64)\n"), std::string::npos);
    EXPECT_NE(t.find("DWORD  dwInterleaveEvery = 0\n"), std::string::npos);
}

TEST_F(AviMovie, OldLibraryVersionIsRefused)
{
    AviSetLibraryVersionForTests(0x01090000);
    EXPECT_FALSE(AviOpenMovie(path));
    // Two messages are expected in this order: the reason first, then the step that failed. The
    // file must not exist afterwards, so the refusal comes before anything is created.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Cant't init AVI File - Video for Windows version is to old", "Error - AVI_Init"}));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(AviMovie, FileThatCannotBeCreated)
{
    EXPECT_FALSE(AviOpenMovie((dir / "no-such-folder" / "m.avi").string()));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error - AVI_FileOpenWrite() "});
}

// The disk refuses the rest of the movie when it is closed: the user is told, and the
// next movie starts from a clean state.
TEST_F(AviMovie, MovieThatCannotBeCompletedOnCloseIsReported)
{
    ASSERT_TRUE(AviOpenMovie(path));
    for (int i = 0; i < 3; ++i) {
        const auto dib = Dib24(5, 3, uint8_t(i));
        ASSERT_TRUE(AviAddMovieFrame(dib.data(), "DIB", 25));
    }
    // Nothing more may reach the file than what it already holds.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the closing code can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // afterwards. The limit applies to every file the process writes, which is why it is restored
    // before the checks.
    limit.rlim_cur = rlim_t(fs::file_size(path));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool closed = AviCloseMovie();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(closed);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error - AVI_CloseFile()"});
    EXPECT_EQ(g_pAviFile, nullptr);
    EXPECT_EQ(g_nAviFrameCount, 0);

    // Earlier messages are dropped so that the final check sees only what the second movie caused.
    MsgBox::ClearShown();
    ASSERT_TRUE(AviOpenMovie(path));
    const auto dib = Dib24(5, 3, 7);
    EXPECT_TRUE(AviAddMovieFrame(dib.data(), "DIB", 25));
    EXPECT_TRUE(AviCloseMovie());
    EXPECT_TRUE(MsgBox::Shown().empty());
    EXPECT_EQ(Parse(path).frames.size(), 1u);
}

TEST_F(AviMovie, ExistingMovieIsReplaced)
{
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("old movie", f);
        std::fclose(f);
    }
    ASSERT_TRUE(AviOpenMovie(path));
    // Closing without having added a frame must still leave a well-formed file in place of the old
    // text.
    ASSERT_TRUE(AviCloseMovie());
    const ParsedAvi a = Parse(path);
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(a.frames.empty());
}

TEST_F(AviMovie, CodecOutsideTheTableAsksTheUser)
{
    const auto dib = Dib24(4, 2, 1);
    // Cancelled: no stream options, the frame is refused.
    AviSetOptionsChooser([](AviCompressOptions&) { return false; });
    ASSERT_TRUE(AviOpenMovie(path));
    // The code is not in the table, so the chooser decides; its false result makes this first
    // frame fail at the options step.
    EXPECT_FALSE(AviAddMovieFrame(dib.data(), "XVID", 25));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error - AVI_SetOptions()"});
    AviCloseMovie();

    // Accepted: the options are shown, then frames are written uncompressed.
    MsgBox::ClearShown();
    // With the chooser removed, the default path accepts the options and shows them in one message
    // box, whose caption is checked below.
    AviSetOptionsChooser(nullptr);
    ASSERT_TRUE(AviOpenMovie(path));
    EXPECT_TRUE(AviAddMovieFrame(dib.data(), "XVID", 25));
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(MsgBox::Shown()[0].caption, "AVICOMPRESSOPTIONS");
    EXPECT_TRUE(AviCloseMovie());
    EXPECT_EQ(Parse(path).frames.size(), 1u);
}

TEST_F(AviMovie, CompressorsThatDoNotExistHereAreRefused)
{
    const auto dib = Dib24(4, 2, 1);
    ASSERT_TRUE(AviOpenMovie(path));
    EXPECT_FALSE(AviAddMovieFrame(dib.data(), "CVID", 25));
    // Unlike the unknown code in the test above, this one is refused without the options being
    // shown: the error is the only message.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error - AVI_SetOptions()"});
    EXPECT_EQ(g_nAviFrameCount, 0);
    AviCloseMovie();
}

TEST_F(AviMovie, TextStreamBesideTheVideo)
{
    AviFile* file = nullptr;
    AviStream *video = nullptr, *compressed = nullptr, *text = nullptr;
    const auto dib = Dib24(4, 2, 9);
    ASSERT_TRUE(AVI_FileOpenWrite(file, path));
    ASSERT_TRUE(AVI_CreateStream(file, video, 25, 0, 4, 2, "DIB"));
    // Setting the options turns the plain video stream into the compressed one, and frames are
    // then added to that second stream.
    ASSERT_TRUE(AVI_SetOptions(video, compressed, dib.data(), "DIB"));
    ASSERT_TRUE(AVI_CreateTextStream(file, text, 4, 0, 2));
    EXPECT_TRUE(AVI_AddFrame(compressed, 0, dib.data()));
    EXPECT_TRUE(AVI_AddText(text, 0, "frame 0"));
    // Frame 0 has been written, so the next index must be 1; the refused call must leave no chunk
    // behind, as the count of one frame below confirms.
    EXPECT_FALSE(AVI_AddFrame(compressed, 5, dib.data())); // indexes follow each other
    // The streams are closed before the file they belong to.
    EXPECT_TRUE(AVI_CloseStream(video, compressed, text));
    EXPECT_TRUE(AVI_CloseFile(file));
    const ParsedAvi a = Parse(path);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.frames.size(), 1u);
    EXPECT_EQ(a.streams, 2u);
}

} // namespace
