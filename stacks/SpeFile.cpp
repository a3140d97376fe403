#include "stacks/SpeFile.h"

#include <cstring>
#include <vector>

namespace stacks {

int16_t GetLe16(const unsigned char* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

int32_t GetLe32(const unsigned char* p)
{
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
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) != sizeof h)
        return false;
    out.width = GetLe16(h + kSpeOffsetWidth);
    out.dataType = GetLe16(h + kSpeOffsetDataType);
    out.height = GetLe16(h + kSpeOffsetHeight);
    out.frameCount = GetLe32(h + kSpeOffsetFrameCount);
    out.footerOffset = uint64_t(uint32_t(GetLe32(h + kSpeOffsetFooter)))
                       | uint64_t(uint32_t(GetLe32(h + kSpeOffsetFooter + 4))) << 32;
    return true;
}

StackSample SpeSampleType(int dataType)
{
    switch (dataType) {
    case 0: return StackSample::Float32;
    case 1: return StackSample::Int32;
    case 2: return StackSample::Int16;
    case 3: return StackSample::UInt16;
    case 5: return StackSample::Float64;
    case 6: return StackSample::UInt8;
    case 8: return StackSample::UInt32;
    default: return StackSample::Unset;
    }
}

bool SpeLayoutFromHeader(const SpeHeaderFields& h, int64_t fileSize, SpeLayout& l, std::string& why)
{
    l = SpeLayout();
    if (h.width < 1 || h.height < 1) {
        why = "frame size " + std::to_string(h.width) + " x " + std::to_string(h.height);
        return false;
    }
    const StackSample sample = SpeSampleType(h.dataType);
    if (sample == StackSample::Unset) {
        why = "unknown data type " + std::to_string(h.dataType);
        return false;
    }
    l.SetSample(sample);
    l.dataOffset = kSpeHeaderSize;
    l.fileWidth = h.width;
    l.fileHeight = h.height;
    l.width = h.width > kStackMaxSize ? kStackMaxSize : h.width;
    l.height = h.height > kStackMaxSize ? kStackMaxSize : h.height;
    // Data past the frames (the XML footer of newer files) is no frame. A footer offset
    // outside the file (the bytes of a header that has no such field) is not one.
    int64_t dataEnd = fileSize;
    if (h.footerOffset > uint64_t(kSpeHeaderSize) && fileSize >= 0 && h.footerOffset <= uint64_t(fileSize))
        dataEnd = int64_t(h.footerOffset);
    const int64_t held = dataEnd < kSpeHeaderSize ? 0 : (dataEnd - kSpeHeaderSize) / l.FrameBytes();
    l.framesStated = h.frameCount > 0 ? h.frameCount : 0;
    l.framesHeld = held;
    const int64_t frames = l.framesStated > 0 && held >= l.framesStated ? l.framesStated : held;
    l.frameCount = int(frames > kStackMaxFrames ? kStackMaxFrames : frames);
    if (l.frameCount < 1) {
        why = "no complete frame";
        return false;
    }
    return true;
}

bool ReadSpeFrame(std::FILE* f, const SpeLayout& l, int frame, float* plane)
{
    return ReadLayoutFrame(f, l, frame, plane);
}

bool WriteSpeHeader(std::FILE* f, int channelWidth, int width, int height, int frameCount)
{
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
    PutLe16(h + kSpeOffsetDataType, 0);
    PutLe16(h + kSpeOffsetHeight, uint16_t(height));
    PutLe32(h + kSpeOffsetFrameCount, uint32_t(frameCount));
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

} // namespace stacks
