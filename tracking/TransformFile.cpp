// Transform file encoding and decoding.
#include "tracking/TransformFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tracking {

namespace {

// Overwrites bytes in place and never grows the string, so out must already reach offset + n;
// nothing here checks it.
void PutBytes(std::string& out, int offset, const void* src, size_t n)
{
    std::memcpy(&out[size_t(offset)], src, n);
}

void PutI32(std::string& out, int offset, int32_t v)
{
    // Shifting the unsigned value puts the low byte first on any host: 9872 (0x2690) is stored as
    // 90 26 00 00.
    const uint32_t u = uint32_t(v);
    const unsigned char b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    PutBytes(out, offset, b, 4);
}

void PutF64(std::string& out, int offset, double v)
{
    uint64_t u;
    // Copies the bit pattern, not the numeric value, so a double comes back exactly as it was
    // saved.
    std::memcpy(&u, &v, 8);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(u >> (8 * i));
    PutBytes(out, offset, b, 8);
}

int32_t GetI32(const std::string& in, int offset)
{
    uint32_t u = 0;
    // Goes from the highest byte down. The uint8_t cast matters where char is signed: 0x90 would
    // otherwise sign-extend and set all the higher bits.
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | uint8_t(in[size_t(offset + i)]);
    return int32_t(u);
}

double GetF64(const std::string& in, int offset)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | uint8_t(in[size_t(offset + i)]);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

} // namespace

std::string EncodeTransformFile(const TransformFileData& d)
{
    std::string out(size_t(kTransformFileSize), '\0');
    PutI32(out, 0, kTransformFileMagic);
    // At most 254 bytes are copied, so the zero fill leaves a terminator in the 255-byte field; a
    // longer path is cut.
    const size_t n = std::min(d.savedPath.size(), size_t(kTransformPathField - 1));
    PutBytes(out, kTransformOffPath, d.savedPath.data(), n);
    PutI32(out, kTransformOffHeight, d.height);
    PutI32(out, kTransformOffWidth, d.width);
    for (int i = 0; i < 20; ++i)
        PutI32(out, kTransformOffFlags + 4 * i, d.flags[i]);
    for (int i = 0; i < 20; ++i)
        PutF64(out, kTransformOffParams + 8 * i, d.params[i]);
    for (int i = 0; i < 9; ++i)
        PutI32(out, kTransformOffChecks + 4 * i, d.checks[i]);
    out[size_t(kTransformOffAlignOn)] = char(d.alignOn);
    return out;
}

TransformFileStatus DecodeTransformFile(const std::string& bytes, TransformFileData& d)
{
    // The length is tested first, so the magic number and all the fixed offsets below are read
    // within the string.
    if (bytes.size() != size_t(kTransformFileSize) || GetI32(bytes, 0) != kTransformFileMagic)
        return TransformFileStatus::NotTransformFile;
    // Decoding into a local leaves d untouched when a later parameter is rejected.
    TransformFileData r;
    const char* path = bytes.data() + kTransformOffPath;
    // The bounded length keeps a field without a terminator from running on into the height.
    r.savedPath.assign(path, strnlen(path, size_t(kTransformPathField)));
    r.height = GetI32(bytes, kTransformOffHeight);
    r.width = GetI32(bytes, kTransformOffWidth);
    // Any nonzero value becomes 1, so a stored 5 is written back as 1.
    for (int i = 0; i < 20; ++i)
        r.flags[i] = GetI32(bytes, kTransformOffFlags + 4 * i) != 0;
    for (int i = 0; i < 20; ++i) {
        r.params[i] = GetF64(bytes, kTransformOffParams + 8 * i);
        if (!std::isfinite(r.params[i]))
            return TransformFileStatus::NotTransformFile;
    }
    for (int i = 0; i < 9; ++i)
        r.checks[i] = GetI32(bytes, kTransformOffChecks + 4 * i) != 0;
    r.alignOn = uint8_t(bytes[size_t(kTransformOffAlignOn)]) != 0;
    d = r;
    return TransformFileStatus::Ok;
}

bool WriteTransformFile(const std::string& path, const TransformFileData& d)
{
    const std::string bytes = EncodeTransformFile(d);
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that it runs even after a short write, and because buffered data may
    // fail only there. The rename happens only once both succeeded, so a failed write leaves an
    // existing file at path as it was.
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

TransformFileStatus ReadTransformFile(const std::string& path, TransformFileData& d)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return TransformFileStatus::CannotOpen;
    // One byte more than the layout: a longer file is not a transform file.
    std::string bytes(size_t(kTransformFileSize) + 1, '\0');
    // A short read, including one cut off by an error, is left to the decoder's length test and
    // reported as NotTransformFile, not CannotOpen.
    const size_t got = std::fread(&bytes[0], 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    return DecodeTransformFile(bytes, d);
}

} // namespace tracking
