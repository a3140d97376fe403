/*
 * Converts between the bytes of an SPE stack and values in memory, assembling numbers byte by byte
 * so the header and samples read the same on any host. A reader takes the header fields first, has
 * an SpeLayout built from them, and then asks for frames; each frame read seeks for itself, so
 * frames may come in any order. The header writers start at the current file position and leave it
 * just past the header, where the caller appends the rows.
 */
#include "app/SpeFile.h"

#include <cstring>
#include <vector>

// Sign matters: bytes 00 80 give -32768, so a stored size above 32767 reads as negative and a
// check for sizes below 1 catches it.
int16_t GetLe16(const unsigned char* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

int32_t GetLe32(const unsigned char* p)
{
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would not fit when shifted by 24.
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

void PutLe16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

int64_t FileSize(std::FILE* f)
{
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(f);
    std::fseek(f, pos, SEEK_SET);
    return size;
}

bool ReadSpeHeader(std::FILE* f, SpeHeaderFields& out)
{
    unsigned char h[kSpeHeaderSize];
    // Seeks to the start itself, so the position on entry does not matter. On failure the fields
    // in out keep their former values.
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) != sizeof h)
        return false;
    out.width = GetLe16(h + kSpeOffsetWidth);
    out.dataType = GetLe16(h + kSpeOffsetDataType);
    out.height = GetLe16(h + kSpeOffsetHeight);
    out.frameCount = GetLe32(h + kSpeOffsetFrameCount);
    return true;
}

namespace {

void ConvertRow(const unsigned char* p, int bytesPerSample, int n, float* dst)
{
    if (bytesPerSample == 4) {
        for (int x = 0; x < n; ++x, p += 4) {
            const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
            // Copying the assembled bits keeps the float's exact pattern and avoids reading the
            // byte buffer through a float pointer, which could break alignment and aliasing rules.
            std::memcpy(&dst[x], &bits, 4);
        }
    } else {
        for (int x = 0; x < n; ++x, p += 2)
            dst[x] = float(unsigned(p[0]) | (unsigned(p[1]) << 8));
    }
}

} // namespace

bool ReadSpeFrame(std::FILE* f, const SpeLayout& l, int frame, float* plane)
{
    // The shown size may not exceed the file's, or reads would run into the next row or frame.
    // Other sample sizes are refused because ConvertRow treats everything but 4 as 2 bytes.
    if (frame < 0 || frame >= l.frameCount || l.width < 1 || l.height < 1 || l.width > l.fileWidth
        || l.height > l.fileHeight || (l.bytesPerSample != 2 && l.bytesPerSample != 4))
        return false;
    const int64_t rowBytes = int64_t(l.fileWidth) * l.bytesPerSample;
    const size_t shownRowBytes = size_t(l.width) * l.bytesPerSample;
    // Only the width matters here: with a clamped height the first l.height rows are still
    // contiguous.
    if (l.width == l.fileWidth) {
        // Whole rows are contiguous: one read per frame, converted once it is complete.
        std::vector<unsigned char> raw(shownRowBytes * l.height);
        if (std::fseek(f, long(l.FrameOffset(frame)), SEEK_SET) != 0
            || std::fread(raw.data(), 1, raw.size(), f) != raw.size())
            return false;
        for (int y = 0; y < l.height; ++y)
            ConvertRow(raw.data() + size_t(y) * shownRowBytes, l.bytesPerSample, l.width, plane + size_t(y) * l.width);
        return true;
    }
    // A clamped width: row by row with the file's own stride, into a frame of our own
    // so that a short file leaves the plane as it was.
    std::vector<unsigned char> raw(shownRowBytes);
    std::vector<float> out(size_t(l.width) * l.height);
    for (int y = 0; y < l.height; ++y) {
        // With 1500 two-byte samples per row and 1024 shown, rows start 3000 bytes apart and 2048
        // are read from each.
        if (std::fseek(f, long(l.FrameOffset(frame) + y * rowBytes), SEEK_SET) != 0
            || std::fread(raw.data(), 1, raw.size(), f) != raw.size())
            return false;
        ConvertRow(raw.data(), l.bytesPerSample, l.width, out.data() + size_t(y) * l.width);
    }
    std::memcpy(plane, out.data(), out.size() * sizeof(float));
    return true;
}

bool WriteSpeHeader(std::FILE* f, int channelWidth, int width, int height, int frameCount)
{
    // The zero fill also sets the data type at offset 108 to 0, which marks the samples as floats.
    unsigned char h[kSpeHeaderSize] = {};
    PutLe16(h + 0, uint16_t(channelWidth));
    PutLe16(h + 2, 1);
    PutLe16(h + 4, 0xFFFF);
    PutLe16(h + 16, 1);
    PutLe16(h + 34, 0xFFFF);
    PutLe16(h + kSpeOffsetWidth, uint16_t(width));
    h[116] = 3;
    PutLe16(h + kSpeOffsetHeight, uint16_t(height));
    PutLe16(h + 658, 1);
    PutLe32(h + 660, 1000);
    PutLe32(h + 668, 1);
    PutLe32(h + kSpeOffsetFrameCount, uint32_t(frameCount));
    PutLe32(h + kSpeOffsetId, uint32_t(kSpeIdValue));
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

bool WriteIfiConversionHeader(std::FILE* f, int width, int height, int frameCount)
{
    unsigned char h[kSpeHeaderSize];
    std::memset(h, 1, sizeof h);
    PutLe16(h + kSpeOffsetWidth, uint16_t(width));
    // Must be written explicitly: the fill would leave 0x0101 here, and a nonzero type is read as
    // 16-bit samples.
    PutLe16(h + kSpeOffsetDataType, 0);
    PutLe16(h + kSpeOffsetHeight, uint16_t(height));
    PutLe32(h + kSpeOffsetFrameCount, uint32_t(frameCount));
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}
