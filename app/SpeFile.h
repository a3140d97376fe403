// The SPE stack file: a 4100-byte little-endian header, then the frames one after
// another, each `height` rows of `width` samples (row 0 the top of the picture). Samples
// are 32-bit floats when the header's data type is 0, else 16-bit unsigned values.
// Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int kSpeHeaderSize = 4100;
constexpr int kSpeOffsetWidth = 42;
constexpr int kSpeOffsetDataType = 108;
constexpr int kSpeOffsetHeight = 656;
constexpr int kSpeOffsetFrameCount = 1446;
constexpr int kSpeOffsetId = 2996;
constexpr int32_t kSpeIdValue = 0x01234567;
constexpr int kStackMaxSize = 1024;   // pixels per side
constexpr int kStackMaxFrames = 1024;

// The four fields a reader takes from the header, as stored (signed).
struct SpeHeaderFields
{
    int16_t width = 0;
    int16_t dataType = 0;
    int16_t height = 0;
    int32_t frameCount = 0;
};

// Where frames lie in an SPE file and how much of each is shown. `fileWidth` and
// `fileHeight` are the file's own geometry (row stride and frame size); `width` and
// `height` are what is read of each frame (at most 1024 each).
struct SpeLayout
{
    int fileWidth = 0;
    int fileHeight = 0;
    int width = 0;
    int height = 0;
    int bytesPerSample = 4;
    int frameCount = 0;

    int64_t FrameBytes() const { return int64_t(fileWidth) * fileHeight * bytesPerSample; }
    int64_t FrameOffset(int frame) const { return kSpeHeaderSize + int64_t(frame) * FrameBytes(); }
};

// Reads the four header fields; false when the file holds fewer than 4100 bytes.
bool ReadSpeHeader(std::FILE* f, SpeHeaderFields& out);

// Size of an open file in bytes (-1 on error); the position is kept.
int64_t FileSize(std::FILE* f);

// Reads frame `frame` into `plane` (layout.width x layout.height floats, row-major).
// 16-bit samples are stored as their unsigned value. False when the frame lies outside
// the file or cannot be read whole; the plane is then left as it was.
bool ReadSpeFrame(std::FILE* f, const SpeLayout& layout, int frame, float* plane);

// Writes the program's 4100-byte header: zeros but the fixed fields, the width of one
// channel at 0, the stored width at 42, the height and the frame count, float samples.
bool WriteSpeHeader(std::FILE* f, int channelWidth, int width, int height, int frameCount);
// The header of a stack converted from ifi: all bytes 1 but width, type 0, height, count.
bool WriteIfiConversionHeader(std::FILE* f, int width, int height, int frameCount);

// Little-endian helpers over a byte buffer.
int16_t GetLe16(const unsigned char* p);
int32_t GetLe32(const unsigned char* p);
void PutLe16(unsigned char* p, uint16_t v);
void PutLe32(unsigned char* p, uint32_t v);
