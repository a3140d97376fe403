// Stack files for the readers' tests and for the tests of their callers: a stack of known
// samples written in every format, a TIFF stack's reader as opened, and TIFF stacks whose
// chain of pages is edited byte by byte.
#pragma once

#include "stacks/SpeFile.h"
#include "stacks/StackReader.h"
#include "tests/imagelib/TiffFixtures.h"
#include "tools/synth/SyntheticStack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace stackfix {

// A stack whose every sample is a distinct small integer (exact in every format, 8-bit
// TIFF included): sample (f, x, y) = 1 + (37 f + 11 y + 3 x) mod 250.
inline synth::Stack KnownStack(int width, int height, int frames)
{
    synth::Stack s;
    s.width = width;
    s.height = height;
    s.frames = frames;
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                s.data.push_back(float(1 + (37 * f + 11 * y + 3 * x) % 250));
    return s;
}

// Sample (x, y) of frame i of the TIFF stacks from another program in stacks/data (see the
// README there): a spot moving 2 px a frame on a ramp, 40 x 28 pixels.
inline int Spot(int i, int x, int y)
{
    const int dx = x - 8 - 2 * i, dy = y - 14;
    return int(uint16_t(200 + 10 * i + x + 3000 * std::exp(-double(dx * dx + dy * dy) / 10.0)));
}

inline bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// An ifi stack of one channel: a 256-byte header (type at 12, width at 14, height at 16),
// then the frames as floats.
inline bool WriteIfi(const std::string& path, const synth::Stack& s)
{
    std::vector<unsigned char> b(stacks::kIfiHeaderSize, 0);
    b[12] = 1;
    stacks::PutLe16(&b[14], uint16_t(s.width));
    stacks::PutLe16(&b[16], uint16_t(s.height));
    for (float v : s.data) {
        unsigned char p[4];
        std::memcpy(p, &v, 4);
        b.insert(b.end(), p, p + 4);
    }
    return WriteBytes(path, b);
}

// A raw frame: 256 x 256 signed 16-bit samples s, read as s + 32768.
inline bool WriteRaw(const std::string& path, const synth::Stack& s)
{
    std::vector<unsigned char> b;
    for (int i = 0; i < stacks::kRawSide * stacks::kRawSide; ++i) {
        const int stored = int(s.data[size_t(i)]) - 32768;
        b.push_back(uint8_t(stored & 0xFF));
        b.push_back(uint8_t((stored >> 8) & 0xFF));
    }
    return WriteBytes(path, b);
}

inline std::vector<float> Frame(const synth::Stack& s, int f)
{
    const size_t n = size_t(s.width) * s.height;
    return std::vector<float>(s.data.begin() + long(f * n), s.data.begin() + long((f + 1) * n));
}

struct FormatCase
{
    const char* name;
    std::function<bool(const std::string&, const synth::Stack&)> write;
    stacks::StackKind kind;
    int width, height, frames;
};

inline const FormatCase kFormats[] = {
    {"u16.spe", &synth::WriteSpe16, stacks::StackKind::Spe, 24, 10, 4},
    {"f32.spe", &synth::WriteSpeFloat, stacks::StackKind::Spe, 24, 10, 4},
    {"cells.fits", &synth::WriteFits, stacks::StackKind::Fits, 24, 10, 4},
    {"u16.tif", &synth::WriteTiff16, stacks::StackKind::Tiff, 24, 10, 4},
    {"u8.tif", &synth::WriteTiff8, stacks::StackKind::Tiff, 24, 10, 4},
    {"one.ifi", &WriteIfi, stacks::StackKind::Spe, 24, 10, 4},   // read as the SPE stack it becomes
    {"frame.raw", &WriteRaw, stacks::StackKind::Raw, stacks::kRawSide, stacks::kRawSide, 1},
};

// The reader of a TIFF stack of w x h pages, as opened; its pages are read as they come.
inline std::unique_ptr<stacks::StackFrameReader> TiffReader(const std::string& path, int w, int h, int frames)
{
    stacks::StackInfo info;
    info.kind = stacks::StackKind::Tiff;
    info.path = path;
    info.width = w;
    info.height = h;
    info.frameCount = frames;
    return stacks::MakeStackReader(info);
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline void PutLe32At(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Where the next-directory pointer of the directory at `at` lies.
inline size_t NextPointer(const std::vector<uint8_t>& b, uint32_t at) { return at + 2 + 12 * size_t(b[at] | b[at + 1] << 8); }

// The directory offsets of a little-endian classic TIFF file, in chain order.
inline std::vector<uint32_t> Directories(const std::vector<uint8_t>& b)
{
    std::vector<uint32_t> out;
    for (uint32_t at = Le32(b, 4); at != 0 && out.size() < 10000;) {
        if (size_t(at) + 2 > b.size() || NextPointer(b, at) + 4 > b.size())
            break;   // cut off inside this directory
        out.push_back(at);
        at = Le32(b, NextPointer(b, at));
    }
    return out;
}

// Where the value of tag `tag` (one LONG, held in the entry) of the directory at `at` lies.
inline size_t TagValue(const std::vector<uint8_t>& b, uint32_t at, uint16_t tag)
{
    const size_t n = size_t(b[at] | b[at + 1] << 8);
    for (size_t i = 0; i < n; ++i) {
        const size_t e = at + 2 + 12 * i;
        if ((b[e] | b[e + 1] << 8) == tag)
            return e + 8;
    }
    return 0;
}

// A grey page of w x h in one strip of `bps`-bit samples: sample (x, y) = base + y x w + x,
// stored as the sample format says (signed samples as two's complement).
inline tifffix::Page RampPage(uint32_t w, uint32_t h, uint16_t bps, int base, uint16_t format)
{
    tifffix::Page p;
    p.width = w;
    p.height = h;
    p.bps = bps;
    p.sampleFormat = format;
    p.rowsPerStrip = h;
    std::vector<uint16_t> v(size_t(w) * h);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint16_t(int16_t(base + int(i)));
    if (bps == 16) {
        p.data = tifffix::Samples16(v);
    } else {
        for (uint16_t sample : v)
            p.data.push_back(uint8_t(sample));
    }
    return p;
}

inline tifffix::Page Page16(uint32_t w, uint32_t h, int base, uint16_t format = SAMPLEFORMAT_UINT)
{
    return RampPage(w, h, 16, base, format);
}

inline tifffix::Page Page8(uint32_t w, uint32_t h, int base, uint16_t format = SAMPLEFORMAT_UINT)
{
    return RampPage(w, h, 8, base, format);
}

// A grey page of w x h whose every sample is the floating-point number 68.4, stored in
// `bps` bits (16: half precision, 32, 64).
inline tifffix::Page FloatPage(uint32_t w, uint32_t h, uint16_t bps)
{
    tifffix::Page p;
    p.width = w;
    p.height = h;
    p.bps = bps;
    p.sampleFormat = SAMPLEFORMAT_IEEEFP;
    p.rowsPerStrip = h;
    const float single = 68.4f;
    const double twice = 68.4;
    uint8_t bytes[8] = {0x46, 0x54}; // 68.4 in half precision: 0x5446
    if (bps == 32)
        std::memcpy(bytes, &single, 4);
    else if (bps == 64)
        std::memcpy(bytes, &twice, 8);
    for (uint32_t i = 0; i < w * h; ++i)
        p.data.insert(p.data.end(), bytes, bytes + bps / 8);
    return p;
}

// Ten pages of 8 x 6 (page f's samples from 100 f) written to `path`: the file's bytes and
// where each page's directory starts.
inline void WriteTenPages(const std::string& path, std::vector<uint8_t>& bytes, std::vector<uint32_t>& dirs)
{
    std::vector<tifffix::Page> pages;
    for (int f = 0; f < 10; ++f)
        pages.push_back(Page16(8, 6, 100 * f));
    ASSERT_TRUE(tifffix::Write(path, pages));
    bytes = ReadBytes(path);
    dirs = Directories(bytes);
    ASSERT_EQ(dirs.size(), 10u);
}

// A 16-bit RGB page of w x h, every sample `value`.
inline tifffix::Page ColourPage16(uint32_t w, uint32_t h, uint16_t value)
{
    tifffix::Page p;
    p.width = w;
    p.height = h;
    p.bps = 16;
    p.spp = 3;
    p.photometric = PHOTOMETRIC_RGB;
    p.rowsPerStrip = h;
    p.data = tifffix::Samples16(std::vector<uint16_t>(size_t(w) * h * 3, value));
    return p;
}

// A folder of the test's own for the TIFF stacks it writes, and their reader with the
// messages it gives on opening.
class TiffStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("tiffstacks_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    std::unique_ptr<stacks::StackFrameReader> Open(const std::string& path)
    {
        messages.clear();
        return stacks::OpenStackReader(path, stacks::StackKind::Tiff,
                                       [this](const std::string& m) { messages.push_back(m); });
    }

    std::filesystem::path dir;
    std::vector<std::string> messages;
};

} // namespace stackfix
