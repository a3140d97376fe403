// The transform file: byte layout, round trip and hostile files.
#include "tracking/TransformFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// The process id keeps test binaries running at the same time from sharing a file. Within one
// process the name alone tells paths apart, so each use needs its own. Nothing is created here.
std::string TempPath(const char* name)
{
    return std::string(::testing::TempDir()) + "/" + name + std::to_string(::getpid());
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller reads it back.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// 256 and 512 are 0x0100 and 0x0200, so only their second byte is set and a swapped byte order
// would show. 1.5 and -2.25 are exact in binary, so they can be compared with ==.
tracking::TransformFileData Sample()
{
    tracking::TransformFileData d;
    d.savedPath = "/data/set-up.trf";
    d.height = 256;
    d.width = 512;
    d.flags[0] = d.flags[1] = 1;
    d.params[0] = 1.5;
    d.params[1] = -2.25;
    d.checks[1] = 1; // two halves
    d.checks[5] = 1; // "Shift"
    d.alignOn = 1;
    return d;
}

} // namespace

TEST(TransformFile, FieldsSitAtTheirOffsetsLittleEndian)
{
    const std::string b = tracking::EncodeTransformFile(Sample());
    ASSERT_EQ(b.size(), 544u);
    EXPECT_EQ(uint8_t(b[0]), 0x90); // 9872 = 0x2690
    EXPECT_EQ(uint8_t(b[1]), 0x26);
    EXPECT_EQ(b.substr(4, 17), std::string("/data/set-up.trf") + '\0');
    // The path field takes 255 bytes from offset 4, which puts height at 259 and width at 263,
    // four bytes each. Twenty 4-byte flags from 267 then lead to the params at 347.
    EXPECT_EQ(uint8_t(b[259]), 0x00); // height 256
    EXPECT_EQ(uint8_t(b[260]), 0x01);
    EXPECT_EQ(uint8_t(b[264]), 0x02); // width 512
    EXPECT_EQ(uint8_t(b[267]), 1);    // flag 0
    EXPECT_EQ(uint8_t(b[271]), 1);    // flag 1
    double p0;
    // Offset 347 is not aligned for a double, so the bytes are copied out rather than read through
    // a cast pointer.
    std::memcpy(&p0, b.data() + 347, 8);
    EXPECT_EQ(p0, 1.5);
    // Twenty 8-byte params end at 507. Nine 4-byte checks follow up to 543, where alignOn is the
    // last of the 544 bytes.
    EXPECT_EQ(uint8_t(b[507 + 4]), 1);     // radio 1191
    EXPECT_EQ(uint8_t(b[507 + 5 * 4]), 1); // "Shift"
    EXPECT_EQ(uint8_t(b[543]), 1);
}

TEST(TransformFile, RoundTripKeepsEveryField)
{
    const std::string path = TempPath("roundtrip");
    tracking::TransformFileData d = Sample();
    d.savedPath = path;
    ASSERT_TRUE(tracking::WriteTransformFile(path, d));
    tracking::TransformFileData r;
    ASSERT_EQ(tracking::ReadTransformFile(path, r), tracking::TransformFileStatus::Ok);
    EXPECT_EQ(r.savedPath, path);
    EXPECT_EQ(r.height, 256);
    EXPECT_EQ(r.width, 512);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(r.flags[i], d.flags[i]);
        EXPECT_EQ(r.params[i], d.params[i]);
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r.checks[i], d.checks[i]);
    EXPECT_EQ(r.alignOn, 1);
    std::remove(path.c_str());
}

TEST(TransformFile, LongPathIsCutToTheField)
{
    tracking::TransformFileData d = Sample();
    d.savedPath = std::string(400, 'p');
    tracking::TransformFileData r;
    ASSERT_EQ(tracking::DecodeTransformFile(tracking::EncodeTransformFile(d), r), tracking::TransformFileStatus::Ok);
    // One of the field's 255 bytes is kept for the terminating NUL.
    EXPECT_EQ(r.savedPath, std::string(254, 'p'));
}

TEST(TransformFile, HostileFilesAreRefusedAndLeaveTheTargetAlone)
{
    const std::string good = tracking::EncodeTransformFile(Sample());
    std::string badMagic = good;
    badMagic[0] = 'B';
    std::string nanParam = good;
    const double nan = NAN;
    // Hits params[1], so testing just the first param for NaN would not be enough.
    std::memcpy(&nanParam[347 + 8], &nan, 8);
    std::string unterminated = good;
    // Fills the whole path field and stops short of height, so no NUL ends the path and the reader
    // has to stop at the field's length.
    std::memset(&unterminated[4], 'x', 255);
    struct Case {
        const char* name;
        std::string bytes;
        tracking::TransformFileStatus expected;
    } cases[] = {
        {"empty", "", tracking::TransformFileStatus::NotTransformFile},
        {"short", good.substr(0, 300), tracking::TransformFileStatus::NotTransformFile},
        {"long", good + "extra", tracking::TransformFileStatus::NotTransformFile},
        {"magic", badMagic, tracking::TransformFileStatus::NotTransformFile},
        {"nan", nanParam, tracking::TransformFileStatus::NotTransformFile},
        {"unterminated path", unterminated, tracking::TransformFileStatus::Ok},
    };
    for (const Case& c : cases) {
        const std::string path = TempPath(c.name);
        WriteBytes(path, c.bytes);
        tracking::TransformFileData r;
        // A marker no case stores: a refused read must leave it, while an accepted one replaces it
        // with the file's width.
        r.width = -5;
        EXPECT_EQ(tracking::ReadTransformFile(path, r), c.expected) << c.name;
        if (c.expected != tracking::TransformFileStatus::Ok) {
            EXPECT_EQ(r.width, -5) << c.name;
        }
        std::remove(path.c_str());
    }
    tracking::TransformFileData r;
    EXPECT_EQ(tracking::ReadTransformFile(TempPath("missing"), r), tracking::TransformFileStatus::CannotOpen);
    EXPECT_FALSE(tracking::WriteTransformFile("/nonexistent-dir/x.trf", Sample()));
}
