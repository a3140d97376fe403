// Opening the camera stack formats (SPE, ifi, bin, FITS, raw) and reading their frames
// into float planes; the channel merge of SPE pairs. Plain C++: messages go through the
// caller's function (the document turns them into message boxes).
//
// Sample values stored in the planes: SPE and FITS samples with the value and sign their
// header states (16-bit SPE samples of data type 3 as their unsigned value, FITS samples
// as BZERO + BSCALE x stored value), raw samples s + 32768.
#pragma once

#include "stacks/SpeFile.h"

#include <cstdint>
#include <functional>
#include <string>

// The document's stack kinds.
enum StackFileKind : int {
    kStackUnknown = 0,
    kStackSpe = 1,
    kStackIfi = 3,
    kStackBin = 4,
    kStackTiff = 123,
    kStackFits = 1111,
};

constexpr int kFitsHeaderSize = kFitsFixedHeader;
constexpr int kFitsSide = kFitsFixedSide;
constexpr int kFitsFrameBytes = kFitsSide * kFitsSide * 2;
constexpr int kIfiHeaderSize = 256;
constexpr int kRawSide = 256;
constexpr int kBinFrameCount = 50;

// Display-range sentinels: the start of a measured minimum and maximum.
constexpr int32_t kRangeMinStart = 1874919424;
constexpr int32_t kRangeMaxStart = -1874919424;

using StackMessage = std::function<void(const std::string&)>;

struct StackInfo
{
    int fileKind = kStackUnknown;  // -1 for "raw", which keeps the document's kind
    int width = 0;
    int height = 0;
    int frameCount = 0;
    int bytesPerSample = 4;
    bool sideBySide = false;       // an ifi stack of two channels
    std::string path;              // the file frames are read from (ifi: the converted SPE)
    StackLayout layout;            // SPE and FITS: where the frames lie and how they are coded
};

enum class StackOpenResult { Ok, CannotOpen, Refused };

// Recognises the stack by the extension of `path` (lower case) and reads its geometry.
// An ifi stack is converted into "<path>.spe" first and then opened as SPE. A file
// that cannot be opened gives CannotOpen without a message; a header or size that
// cannot be read safely gives Refused after a message; width, height or frame count
// above 1024 are clamped with "Size max = 1024x1024" and "Max allowed frames is %d !!!".
// Any other extension is refused with a message naming the file. TIFF stacks are not
// handled here (kind 123 is returned with no geometry).
StackOpenResult OpenStackFile(const std::string& path, StackInfo& info, const StackMessage& msg);

// Reads frame `frame` of an opened SPE, FITS or raw stack into `plane` (width x height
// floats, row-major, row 0 the top of the picture). False when the frame is not in the
// file; the plane is then untouched. A bin stack's samples are not read (false).
bool ReadStackFrame(const StackInfo& info, int frame, float* plane);

// The smallest and largest strictly positive sample, truncated; the sentinels
// kRangeMinStart / kRangeMaxStart when no sample is above 0.
void MeasurePositiveRange(const float* plane, int64_t count, int32_t& minimum, int32_t& maximum);

// "Open two channels" on an SPE pair: when `path` is the channel-1 file of a pair whose
// partner matches it in width, height, frame count and sample type, writes both side by
// side as a new float SPE stack and returns its path; otherwise returns `path` (after
// "fichiers différents (type,size) ??" when the two files differ). `merged` tells which.
std::string MergeChannelPair(const std::string& path, const StackMessage& msg, bool* merged);
