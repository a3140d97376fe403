// The SPE stack file: a 4100-byte little-endian header, then the frames one after
// another, each `height` rows of `width` samples (row 0 the top of the picture). The
// header's data type gives the samples: 0 32-bit floats, 1 signed 32-bit, 2 signed 16-bit,
// 3 unsigned 16-bit, 5 64-bit floats, 6 unsigned bytes, 8 unsigned 32-bit integers.
// Files of version 3 may end in an XML footer (its offset at byte 678); its frame block
// (`<DataBlock type="Frame" count=".." size=".." stride="..">`) states how far apart the
// frames lie when the acquisition stores metadata (time stamps, frame counters) after each.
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
constexpr int kSpeOffsetVersion = 1992; // float: the header's version (3.0 for files with a footer)
constexpr int kSpeOffsetId = 2996;
constexpr int32_t kSpeIdValue = 0x01234567;
constexpr int kStackMaxSize = 1024;   // pixels per side
constexpr int kStackMaxFrames = 1024;

// The numbers of the XML footer's frame block; -1 where the footer states none (or a value
// that is no plain decimal number).
struct SpeFooterFrames
{
    bool found = false;   // the footer holds a frame block
    int64_t count = -1;
    int64_t size = -1;    // bytes of pixels per frame
    int64_t stride = -1;  // bytes from the start of one frame to the next
};

// At most this much of the footer is searched for the frame block (it comes first there).
constexpr int64_t kSpeFooterSearchBytes = 64 * 1024;
// Footer offsets above this are taken as no offset at all.
constexpr uint64_t kSpeMaxFooterOffset = uint64_t(1) << 60;

// The fields a reader takes from the header, as stored (signed), and the footer's frame block.
struct SpeHeaderFields
{
    int16_t width = 0;
    int16_t dataType = 0;
    int16_t height = 0;
    int32_t frameCount = 0;
    uint64_t footerOffset = 0;   // where the XML footer starts; 0 when the file has none
    float version = 0.0f;        // the header's version field
    SpeFooterFrames footer;      // read when the footer offset lies inside the file
};

// Finds the first `<DataBlock ... type="Frame" ...>` element in the `n` bytes at `text` and
// takes its count, size and stride. Reads nothing outside the buffer; false when there is none.
bool ParseSpeFooterFrames(const char* text, size_t n, SpeFooterFrames& out);

// Where the frames lie in an SPE file and how much of each is shown: `fileWidth` and
// `fileHeight` are the file's own geometry (row stride and frame size); `width` and
// `height` are what is read of each frame (at most 1024 each).
using SpeLayout = StackLayout;

// Reads the header fields, and the footer's frame block when the footer offset lies inside
// the file; false when the file holds fewer than 4100 bytes.
bool ReadSpeHeader(std::FILE* f, SpeHeaderFields& out);

// The sample type that an SPE data type states; Unset for a value no SPE file uses.
StackSample SpeSampleType(int dataType);

// How the frames of an SPE file were placed when a count its header or its XML footer states
// is not the count taken (all 0 when every stated count is taken, or none is stated).
struct SpeCountsDisagree
{
    int64_t header = 0;          // the header's count (0: it states none)
    int64_t footer = 0;          // the footer's count (0: it states none)
    int64_t count = 0;           // the count taken: one of them, or the one the data give
    bool atFooterStride = false; // its frames at the footer's stride fill the bytes before the footer,
                                 // but for less than a frame after the last
    int64_t footerStride = -1;   // the footer's frame stride (-1: it states none of a frame or more)
    int64_t roomy = 0;           // a spacing passed over because it leaves room for a whole frame
                                 // between two frames (0: none); the frames lie at the finest split
    int64_t roomyCount = 0;      // the stated count that gives that spacing (0: the footer's stride)
    int64_t span = 0;            // the bytes before the footer
    int64_t stride = 0;          // how far apart the frames are read
    int64_t cutAt = 0;           // where the footer should start, in a file cut before it (0: not cut)
};

// The layout of an SPE file of `fileSize` bytes with header `h`: width and height limited to
// 1024 (the file's own size kept as the row stride), the samples its data type states, the
// frame count at most 1024. The frames end where the XML footer starts, when the header
// gives a footer inside the file. In a file of version 3 (or whose footer has a frame block)
// the frames fill the bytes before the footer: at the footer's stride, as many as a stated
// count (the footer's, else the header's) when they fit in them at that stride and leave no
// room for another frame after the last (bytes there are no frame and are not read); else at that
// stride, as many as fill them, when they leave no room for another frame between two; else
// as far apart as the bytes divided by a stated count, when that gives parts of a frame or
// more with no room for another (of two such counts, the one whose frames lie the nearest to
// the stated stride, or to the frame size when none is stated); else, where a count is stated,
// at the finest split of the bytes into whole frames (a spacing with room for a frame between
// two is taken only where two statements agree on it, or where it is the footer's stride and
// no count is stated). In older files the frames lie one after another. The count so found is
// the stated one (`framesStated`); where a stated count is not taken, `counts` (when given)
// says which counts were stated and why the one taken holds. A version-3 header whose footer
// offset lies past the end gives a file cut short: its frames lie as that offset says, and
// the count it implies is the stated one. The count is the stated one when it is positive and
// the file holds that many frames, else the whole frames the file holds. False, with `why`,
// when the frame size is below 1 x 1, the data type is unknown, the frames' places before a
// footer cannot be known (neither a stride that fits nor a count that divides the bytes before
// it, or a file cut before its footer with no count to divide by), or the file holds no whole
// frame. No messages.
bool SpeLayoutFromHeader(const SpeHeaderFields& h, int64_t fileSize, SpeLayout& layout, std::string& why,
                         SpeCountsDisagree* counts = nullptr);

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
