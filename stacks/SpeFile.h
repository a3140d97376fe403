// The SPE stack file: a 4100-byte little-endian header, then the frames one after
// another, each `height` rows of `width` samples (row 0 the top of the picture). The
// header's data type gives the samples: 0 32-bit floats, 1 signed 32-bit, 2 signed 16-bit,
// 3 unsigned 16-bit, 5 64-bit floats, 6 unsigned bytes, 8 unsigned 32-bit integers.
// Plain C++, no Qt.
#pragma once

#include "stacks/StackReaderFormat.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace stacks {

constexpr int kSpeHeaderSize = 4100;
constexpr int kSpeOffsetWidth = 42;
constexpr int kSpeOffsetDataType = 108;
constexpr int kSpeOffsetHeight = 656;
constexpr int kSpeOffsetFrameCount = 1446;
constexpr int kSpeOffsetFooter = 678;   // 64-bit offset of the XML footer after the frames (0: none)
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
    uint64_t footerOffset = 0;   // where the XML footer starts; 0 when the file has none
};

// Where the frames lie in an SPE file and how much of each is shown: `fileWidth` and
// `fileHeight` are the file's own geometry (row stride and frame size); `width` and
// `height` are what is read of each frame (at most 1024 each).
using SpeLayout = StackLayout;

// Reads the four header fields; false when the file holds fewer than 4100 bytes.
bool ReadSpeHeader(std::FILE* f, SpeHeaderFields& out);

// The sample type that an SPE data type states; Unset for a value no SPE file uses.
StackSample SpeSampleType(int dataType);

// The layout of an SPE file of `fileSize` bytes with header `h`: width and height limited to
// 1024 (the file's own size kept as the row stride), the samples its data type states, the
// frame count at most 1024. The frames end where the XML footer starts, when the header
// gives a footer inside the file; the count is the header's when it is positive and the
// file holds that many frames, else the whole frames the file holds. False, with `why`,
// when the frame size is below 1 x 1, the data type is unknown, or the file holds no whole
// frame. No messages.
bool SpeLayoutFromHeader(const SpeHeaderFields& h, int64_t fileSize, SpeLayout& layout, std::string& why);

// Size of an open file in bytes (-1 on error); the position is kept.
int64_t FileSize(std::FILE* f);

// Reads frame `frame` into `plane` (layout.width x layout.height floats, row-major).
// Samples keep their value and sign as the data type states them. False when the frame lies outside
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

} // namespace stacks
