// The project file's byte layout: sizes and offsets of the three versions, round trips,
// and refusal of short and hostile files.
#include "app/ProjectData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

int32_t I32At(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void PutI32At(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

std::vector<uint8_t> Encode(const ProjectData& d)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeProject(d, bytes, error)) << error;
    return bytes;
}

ProjectDecode Decode(const std::vector<uint8_t>& b, ProjectData& out, std::string& error, int w = 4, int h = 3)
{
    return DecodeProject(b.data(), b.size(), w, h, out, error);
}

// A project with every list filled a little: two trajectories, one candidate, a region
// of three pixels and a triangle, a 4 x 3 frozen plane, a transform.
ProjectData Sample(int32_t version)
{
    ProjectData d;
    d.version = version;
    std::strcpy(d.stackName, "cells1.spe");
    d.frameTime = 0.033f;
    d.pixelSize = 0.107f;
    d.deathFrames = 4;
    d.trackingMode = 1;
    d.from = 3;
    d.to = 17;
    d.allFrames = 0;
    d.alex = 1;
    d.alexOrder12 = 0;
    d.showPsf = 1;
    d.regionDefined = 1;
    d.regionPixels = {{1, 1}, {2, 1}, {1, 2}};
    d.regionVertices = {{0, 0, 100, 0}, {3, 0, 97, 0}, {0, 3, 100, 3}};
    d.detectionFraction = 0.42f;
    d.liveFilter = 1;
    d.autoDelete = 1;
    d.searchNewAgain = 1;
    d.thresholdSlider = 63;
    d.transformFlags[0] = d.transformFlags[2] = 1;
    d.transformParams[0] = 0.0125;
    d.transformParams[1] = -3.5;
    d.alignChecks[0] = 1;
    d.alignChecks[5] = 1;
    d.alignOn = 1;
    d.fixRight = 1;
    d.planeWidth = 4;
    d.planeHeight = 3;
    for (int i = 0; i < 12; ++i)
        d.frozenPlane.push_back(100 * i - 7);
    d.colorMap = 3;
    d.delay = 250;
    d.particles.resize(2);
    d.candidates.resize(1);
    for (size_t k = 0; k < d.particles.size(); ++k) {
        tracking::TrackRecord& r = d.particles[k].record;
        r.firstFrame = 2;
        r.lastFrame = 5;
        r.points[3].x = 10.25f + float(k);
        r.points[3].chi2 = 1.5;
        d.particles[k].scores.score[3] = 0.75f;
    }
    d.candidates[0].record.points[0].y = 44.0f;
    d.frameCount = 20;
    d.currentFrame = 9;
    d.zoom[0] = d.zoom[1] = 2.0f;
    d.centreX = 12;
    d.scrollY = 30;
    return d;
}

} // namespace

TEST(ProjectData, EmptyFilesHaveTheirFixedSizes)
{
    for (int32_t version : {9876, 9877, 9878}) {
        ProjectData d;
        d.version = version;
        const std::vector<uint8_t> b = Encode(d);
        // 9877 and 9878 differ only in the score blocks of the records.
        EXPECT_EQ(int64_t(b.size()), version == 9876 ? kProjectEmptySize9876 : kProjectEmptySize9878) << version;
        EXPECT_EQ(I32At(b, 0), version);
    }
    ProjectData d;
    const std::vector<uint8_t> b = Encode(d);
    ASSERT_EQ(b.size(), 726u);
    EXPECT_EQ(b[0], 0x96);
    EXPECT_EQ(b[1], 0x26);
    EXPECT_EQ(b[2], 0x00);
    EXPECT_EQ(b[3], 0x00);
}

TEST(ProjectData, FieldsSitAtTheirOffsets)
{
    ProjectData d = Sample(9878);
    d.showLabels = 0x5A;
    d.peakZoneSearch = 0x1234;
    d.playbackFrames = 77;
    d.defineRegion = 0xC3;
    const std::vector<uint8_t> b = Encode(d);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 4), "cells1.spe");
    float frameTime;
    std::memcpy(&frameTime, b.data() + 259, 4);
    EXPECT_FLOAT_EQ(frameTime, 0.033f);
    EXPECT_EQ(I32At(b, 279), 4);          // death frames
    EXPECT_EQ(I32At(b, 311), 3);          // from
    EXPECT_EQ(I32At(b, 319), 77);         // playback frames
    EXPECT_EQ(b[323], 0);                 // all frames
    EXPECT_EQ(I32At(b, 324), 1);          // alex
    EXPECT_EQ(I32At(b, 340), 0x1234);     // peak zone search
    EXPECT_EQ(b[345], 1);                 // show PSF
    EXPECT_EQ(b[346], 0x5A);              // show labels
    EXPECT_EQ(b[347], 0xC3);              // block B: define region
    EXPECT_EQ(I32At(b, 349), 3);          // region pixels
    EXPECT_EQ(I32At(b, 377), 3);          // vertices, after three pixels
    EXPECT_EQ(I32At(b, 381 + 8), 100);    // first vertex: x, y, then the mapped x
    EXPECT_EQ(I32At(b, 397), 3);          // second vertex x
}

// Every version reads back what it wrote, field for field and byte for byte; the older
// versions lack what they cannot hold.
TEST(ProjectData, RoundTripsOfEachVersion)
{
    for (int32_t version : {9876, 9877, 9878}) {
        SCOPED_TRACE(version);
        const ProjectData d = Sample(version);
        const std::vector<uint8_t> b = Encode(d);
        ProjectData back;
        std::string error;
        ASSERT_EQ(Decode(b, back, error), ProjectDecode::Ok) << error;
        EXPECT_EQ(Encode(back), b);
        EXPECT_STREQ(back.stackName, "cells1.spe");
        EXPECT_EQ(back.to, 17);
        EXPECT_DOUBLE_EQ(back.transformParams[1], -3.5);
        EXPECT_EQ(back.frozenPlane, d.frozenPlane);
        ASSERT_EQ(back.particles.size(), 2u);
        EXPECT_FLOAT_EQ(back.particles[1].record.points[3].x, 11.25f);
        EXPECT_EQ(back.candidates.size(), 1u);
        EXPECT_EQ(back.currentFrame, 9);
        EXPECT_EQ(back.scrollY, 30);
        const int64_t records = 3 * (version == 9878 ? 131088 : 122896);
        const int64_t region = version == 9876 ? 0 : 3 * 8 + 3 * 16 + 31;
        EXPECT_EQ(int64_t(b.size()), (version == 9876 ? 695 : 726 - 31) + region + 12 * 4 + records);
        EXPECT_EQ(back.regionPixels.size(), version == 9876 ? 0u : 3u);
        EXPECT_FLOAT_EQ(back.particles[0].scores.score[3], version == 9878 ? 0.75f : 0.0f);
    }
}

// A project of another version, older or newer, is read no further, and is told apart by
// its version number (which the decoder hands back).
TEST(ProjectData, OtherVersionsAreNotRead)
{
    for (int32_t version : {9875, 9879, 9800, 9999}) {
        std::vector<uint8_t> b = Encode(Sample(9878));
        PutI32At(b, 0, version);
        ProjectData out;
        std::string error;
        EXPECT_EQ(Decode(b, out, error), ProjectDecode::UnknownVersion) << version;
        EXPECT_EQ(out.version, version);
        EXPECT_TRUE(error.empty());
    }
}

// A file that is no project of any version is told apart from a project of another version:
// too short for the smallest layout, a version number far from ours, or no printable stack
// name ending in its field. Stacks are such files (their first bytes are no version of ours,
// or what follows is no name).
TEST(ProjectData, FilesThatAreNoProjectAtAll)
{
    const std::string text = "Frame\tx\ty\n1\t12.5\t10.0\n";
    std::string longText;
    while (longText.size() < 3000)
        longText += text;
    const std::vector<uint8_t> project = Encode(Sample(9878));
    auto edited = [&project](int32_t version, const char* name) {
        std::vector<uint8_t> b = project;
        PutI32At(b, 0, version);
        if (name) {
            std::fill(b.begin() + 4, b.begin() + 4 + kProjectNameBytes, uint8_t(0));
            std::memcpy(b.data() + 4, name, std::strlen(name));
        }
        return b;
    };
    std::vector<uint8_t> unnamed = edited(9879, nullptr);
    std::fill(unnamed.begin() + 4, unnamed.begin() + 4 + kProjectNameBytes, uint8_t('a'));
    // An SPE stack of 24 x 10 pixels as the program writes it: the channel width and 1 first,
    // then the header's zeros and 0xFFFF fields.
    std::vector<uint8_t> spe(4100 + 24 * 10 * 4, 0);
    spe[0] = 24;
    spe[2] = 1;
    spe[4] = spe[5] = spe[34] = spe[35] = 0xFF;
    spe[42] = 24;
    spe[656] = 10;
    spe[1446] = 1;
    // An SPE stack from another program: zeros where the program writes the channel width,
    // a comment text in the header.
    std::vector<uint8_t> foreignSpe(4100 + 24 * 10 * 2, 0);
    std::memcpy(foreignSpe.data() + 200, "acquired 12:00", 14);
    // The first bytes of a TIFF stack.
    std::vector<uint8_t> tiff(4000, 0);
    const uint8_t tiffStart[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 12, 0};
    std::memcpy(tiff.data(), tiffStart, sizeof tiffStart);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"two bytes of a version", {0x96, 0x26}},
        {"short text", std::vector<uint8_t>(text.begin(), text.end())},
        {"long text", std::vector<uint8_t>(longText.begin(), longText.end())},
        {"another version without a name", unnamed},
        {"another version, an empty name", edited(9879, "")},
        {"another version, a name with a control character", edited(9879, "cells\x01.spe")},
        {"version 0", edited(0, "cells1.spe")},
        {"version -9878", edited(-9878, "cells1.spe")},
        {"version 9878 + 65536", edited(9878 + 65536, "cells1.spe")},
        {"version 9799", edited(9799, "cells1.spe")},
        {"version 10000", edited(10000, "cells1.spe")},
        {"SPE stack written by the program", spe},
        {"SPE stack from another program", foreignSpe},
        {"TIFF stack", tiff},
    };
    for (const auto& [name, bytes] : cases) {
        ProjectData out;
        std::string error;
        EXPECT_EQ(Decode(bytes, out, error), ProjectDecode::NotAProject) << name;
    }
}

// Every prefix of a file is refused, without reading past what is there (the sanitizers
// watch the reads).
TEST(ProjectData, EveryTruncationIsRefused)
{
    ProjectData d = Sample(9878);
    d.particles.clear();
    d.candidates.clear();
    const std::vector<uint8_t> whole = Encode(d);
    for (size_t n = 4; n < whole.size(); ++n) {
        std::vector<uint8_t> b(whole.begin(), whole.begin() + long(n));
        ProjectData out;
        std::string error;
        ASSERT_EQ(Decode(b, out, error), ProjectDecode::Refused) << n;
        ASSERT_FALSE(error.empty());
    }
    // Cut inside a record, and one byte before the end of a file with records.
    const std::vector<uint8_t> full = Encode(Sample(9878));
    for (size_t n : {full.size() - 1, full.size() - 131088 + 17, size_t(1200)}) {
        std::vector<uint8_t> b(full.begin(), full.begin() + long(n));
        ProjectData out;
        std::string error;
        EXPECT_EQ(Decode(b, out, error), ProjectDecode::Refused) << n;
    }
}

// Counts and values that would overrun what receives them are refused.
TEST(ProjectData, HostileValuesAreRefused)
{
    const ProjectData base = Sample(9878);
    const std::vector<uint8_t> good = Encode(base);
    const size_t pixelCount = 349, vertexCount = 353 + 3 * 8;
    const size_t afterB = vertexCount + 4 + 3 * 16 + 4 + 1 + 16;
    const size_t afterPlane = afterB + 80 + 160 + 36 + 2 + 4 + 4 + 4 + 1 + 12 * 4;
    const size_t particleCount = afterPlane + 1 + 4 + 4;
    const size_t firstRecord = particleCount + 4;
    ASSERT_EQ(I32At(good, particleCount), 2);
    ASSERT_EQ(I32At(good, firstRecord + 122880), 2);   // first frame of record 0
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
        const char* says;
    };
    const Case cases[] = {
        {"negative pixel count", pixelCount, -1, "region pixels"},
        {"pixels beyond capacity", pixelCount, 1000001, "at most 1000000"},
        {"pixels beyond the file", pixelCount, 999999, "ends before"},
        {"vertices beyond capacity", vertexCount, 100001, "region vertices"},
        {"too many trajectories", particleCount, 211, "at most 210"},
        {"negative trajectories", particleCount, -3, "trajectories"},
        {"first frame past the slots", firstRecord + 122880, 1024, "spans frames"},
        {"negative first frame", firstRecord + 122880, -1, "spans frames"},
        {"last frame past the slots", firstRecord + 122884, 1024, "spans frames"},
        {"last frame well before the first", firstRecord + 122884, 0, "spans frames"},
        {"frame count past the stack limit", good.size() - 40, 1025, "frames"},
        {"region pixel far outside", pixelCount + 4 + 8, -2000000000, "region lies far outside"},
        {"region vertex near the int limit", vertexCount + 4 + 16 + 8, 2147483647, "region lies far outside"},
        {"integer position far outside", firstRecord + 3 * 120 + 16, 2147483600, "at frame 3"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        PutI32At(b, c.at, c.value);
        ProjectData out;
        std::string error;
        EXPECT_EQ(Decode(b, out, error), ProjectDecode::Refused) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    // Positions and transform values that are not finite numbers.
    struct FloatCase {
        const char* what;
        size_t at;
        bool isDouble;
        double value;
        const char* says;
    };
    const size_t params = afterB + 80;
    const FloatCase floats[] = {
        {"NaN position", firstRecord + 3 * 120, false, std::nan(""), "at frame 3"},
        {"infinite y", firstRecord + 131088 + 5 * 120 + 4, false, -INFINITY, "record 1 of the trajectories"},
        {"position far outside", firstRecord + 2 * 120, false, 3e9, "at frame 2"},
        {"NaN transform parameter", params + 8, true, std::nan(""), "transform"},
        {"infinite transform parameter", params + 19 * 8, true, INFINITY, "transform"},
        {"infinite frame time", 259, false, INFINITY, "tracking parameters"},
        {"NaN pixel size", 263, false, std::nan(""), "tracking parameters"},
        {"NaN largest eccentricity", 275, false, std::nan(""), "tracking parameters"},
        {"NaN detection threshold", vertexCount + 4 + 3 * 16, false, std::nan(""), "detection threshold"},
    };
    for (const FloatCase& c : floats) {
        std::vector<uint8_t> b = good;
        if (c.isDouble) {
            std::memcpy(b.data() + c.at, &c.value, 8);
        } else {
            const float f = float(c.value);
            std::memcpy(b.data() + c.at, &f, 4);
        }
        ProjectData out;
        std::string error;
        EXPECT_EQ(Decode(b, out, error), ProjectDecode::Refused) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    // Outside the record's frame range the slots carry no meaning: whatever they hold, the
    // file is read and their positions are cleared.
    {
        std::vector<uint8_t> b = good;
        const float nan = std::nanf(""), kept = 7.5f;
        std::memcpy(b.data() + firstRecord + 900 * 120, &nan, 4);
        PutI32At(b, firstRecord + 900 * 120 + 20, -2000000000);
        std::memcpy(b.data() + firstRecord + 901 * 120, &kept, 4);
        ProjectData out;
        std::string error;
        ASSERT_EQ(Decode(b, out, error), ProjectDecode::Ok) << error;
        const tracking::TrackPoint& cleared = out.particles[0].record.points[900];
        EXPECT_TRUE(cleared.x == 0 && cleared.y == 0 && cleared.ix == 0 && cleared.iy == 0);
        EXPECT_EQ(out.particles[0].record.points[901].x, kept) << "a usable slot stays as it is";
    }
    // A record that has not started yet (last = first - 1) is fine.
    std::vector<uint8_t> b = good;
    PutI32At(b, firstRecord + 122884, 1);
    ProjectData out;
    std::string error;
    EXPECT_EQ(Decode(b, out, error), ProjectDecode::Ok) << error;
}

// The frozen plane has the open frame's size: a file saved for another size, or read
// without a frame, does not line up and is refused.
TEST(ProjectData, FrozenPlaneMustMatchTheOpenFrame)
{
    const std::vector<uint8_t> b = Encode(Sample(9878));
    struct Case {
        int w, h;
        ProjectDecode result;
    };
    for (const Case& c : {Case{4, 3, ProjectDecode::Ok}, Case{3, 4, ProjectDecode::Ok}, Case{4, 2, ProjectDecode::Refused},
                          Case{0, 0, ProjectDecode::Refused}, Case{2000, 3, ProjectDecode::Refused}}) {
        ProjectData out;
        std::string error;
        EXPECT_EQ(Decode(b, out, error, c.w, c.h), c.result) << c.w << " x " << c.h << ": " << error;
    }
    // Trailing bytes are refused too.
    std::vector<uint8_t> longer = b;
    longer.push_back(0);
    ProjectData out;
    std::string error;
    EXPECT_EQ(Decode(longer, out, error), ProjectDecode::Refused);
    EXPECT_NE(error.find("1 bytes follow"), std::string::npos) << error;
}

TEST(ProjectData, NameWithoutTerminatorIsCutAt254)
{
    std::vector<uint8_t> b = Encode(ProjectData{});
    std::memset(b.data() + 4, 'a', 255);
    ProjectData out;
    std::string error;
    ASSERT_EQ(Decode(b, out, error), ProjectDecode::Ok);
    EXPECT_EQ(std::strlen(out.stackName), 254u);
}

TEST(ProjectData, EncodeRefusesWhatTheFileCannotHold)
{
    ProjectData d;
    d.particles.resize(211);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(EncodeProject(d, bytes, error));
    ProjectData plane;
    plane.fixLeft = 1;
    plane.planeWidth = 4;
    plane.planeHeight = 3;
    plane.frozenPlane.resize(11);
    EXPECT_FALSE(EncodeProject(plane, bytes, error));
}

TEST(ProjectData, SavingReplacesTheFileWholeOrNotAtAll)
{
    const std::string path = testing::TempDir() + "project_atomic.prj";
    std::remove(path.c_str());
    bool opened = false;
    ASSERT_TRUE(WriteFileAtomically(path, {1, 2, 3}, opened));
    ASSERT_TRUE(WriteFileAtomically(path, {4, 5}, opened));
    std::vector<uint8_t> back;
    std::string error;
    ASSERT_TRUE(ReadProjectBytes(path, back, error, opened));
    EXPECT_EQ(back, (std::vector<uint8_t>{4, 5}));
    std::FILE* temp = std::fopen((path + ".saving").c_str(), "rb");
    EXPECT_EQ(temp, nullptr);
    if (temp)
        std::fclose(temp);
    // A folder that does not exist: nothing is opened and nothing is written.
    EXPECT_FALSE(WriteFileAtomically(testing::TempDir() + "no/such/folder/p.prj", {1}, opened));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(ReadProjectBytes(testing::TempDir() + "no/such/file.prj", back, error, opened));
    EXPECT_FALSE(opened);
    std::remove(path.c_str());
}
