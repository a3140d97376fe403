// Opening a stack and reading its frames into float planes: one reader per stack format
// (SPE, FITS, TIFF, ifi, bin, raw) behind one small interface, used by the document's
// loader, the frame loop, the tracking session and the background loader, so that all of
// them get the same plane for the same frame. The channel merge of SPE pairs. Plain C++:
// messages go through the caller's function (the document turns them into message boxes).
//
// Sample values stored in the planes: SPE and FITS samples with the value and sign their
// header states (16-bit SPE samples of data type 3 as their unsigned value, FITS samples
// as BZERO + BSCALE x stored value), TIFF pages their 16-bit samples or 8-bit indices (signed
// samples with their sign), raw samples s + 32768.
#pragma once

#include "stacks/SpeFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CpImage;

namespace stacks {

// The kind a path names by its extension (lower case); Unknown for any other.
StackKind StackKindOfPath(const std::string& path);

// The kinds whose frames the frame loop reads (others keep the frame already held).
bool FrameLoopReadsKind(StackKind kind);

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
    StackKind kind = StackKind::Unknown;
    int width = 0;
    int height = 0;
    int frameCount = 0;
    int bytesPerSample = 4;
    bool sideBySide = false;       // an ifi stack of two channels
    std::string path;              // the file frames are read from (ifi: the converted SPE)
    StackLayout layout;            // SPE and FITS: where the frames lie and how they are coded
};

enum class StackOpenResult { Ok, CannotOpen, Refused };

// Why a stack was not opened, for callers that tell the failures apart.
enum class StackFault {
    None,
    CannotOpen,     // the file cannot be opened
    Damaged,        // a header too short, or no whole frame in the file
    Unsupported,    // a header stating data the program cannot read
    NotDecoded,     // a TIFF page the image library cannot decode
    ColourPages,    // a TIFF page of colours, not grey samples
    TooLarge,       // frames wider or taller than 1024 that are not cut
};

struct StackOpenStatus
{
    StackOpenResult result = StackOpenResult::Ok;
    StackFault fault = StackFault::None;
    std::string why;                     // what is wrong, in a few words
    bool sizeStated = false;             // the file's header was read as far as its frame size
    int storedWidth = 0, storedHeight = 0; // that size, as the file states it
};

// One open stack. Frames are read through the file's own reader; the file is opened on
// the first read and stays open for the reads that follow (sequential frames are read
// without seeking) until Close.
class StackFrameReader
{
public:
    virtual ~StackFrameReader();
    StackFrameReader(const StackFrameReader&) = delete;
    StackFrameReader& operator=(const StackFrameReader&) = delete;

    const StackInfo& Info() const { return info_; }
    StackKind Kind() const { return info_.kind; }
    int FrameCount() const { return info_.frameCount; }
    int Width() const { return info_.width; }
    int Height() const { return info_.height; }
    const std::string& Path() const { return info_.path; }

    // Reads frame `frame` into `plane` (Width() x Height() floats, row-major, row 0 the top
    // of the picture). False when the frame is not in the file, or no longer: the plane is
    // then left as it was. A bin stack's samples are not read (false).
    virtual bool ReadFrame(int frame, float* plane) = 0;
    // Opens the file again when it is closed and checks that it still holds the stack as
    // it was opened (a file cut short or replaced by another stack does not).
    virtual bool Reopen() { return true; }
    // Lets the file go; the next read opens it again.
    virtual void Close() {}
    // The image library's picture of a TIFF stack (nullptr for other kinds).
    virtual CpImage* TiffImage() { return nullptr; }
    // Why the last ReadFrame failed, when the reader knows more than the frame's number (a
    // TIFF page: the decoder's text and the TIFF library's first complaint); else empty.
    virtual std::string LastReadError() const { return std::string(); }

protected:
    explicit StackFrameReader(const StackInfo& info) : info_(info) {}
    StackInfo info_;
};

// Opens `path` as a stack of `kind` and reads its geometry. An ifi stack is converted into
// "<path>.spe" first and then opened as SPE. A file that cannot be opened gives CannotOpen
// without a message; a header or size that cannot be read safely gives Refused after a
// message; width, height or frame count above 1024 are clamped with "Size max = 1024x1024"
// and "Max allowed frames is %d !!!". Unknown kinds are refused with a message naming the
// file. `msg` may be empty (nothing is said). nullptr when the stack was not opened.
std::unique_ptr<StackFrameReader> OpenStackReader(const std::string& path, StackKind kind, const StackMessage& msg,
                                                  StackOpenStatus* status = nullptr);

// A reader over a stack already opened (its info as OpenStackReader gave it).
std::unique_ptr<StackFrameReader> MakeStackReader(const StackInfo& info);

// OpenStackReader with the kind the extension names, keeping only the stack's info.
StackOpenResult OpenStackFile(const std::string& path, StackInfo& info, const StackMessage& msg);

// Reads frame `frame` of an opened stack into `plane` (see StackFrameReader::ReadFrame).
bool ReadStackFrame(const StackInfo& info, int frame, float* plane);

// The one message for a stack holding fewer frames than it states, naming the file: what
// it states (`what`, e.g. "its header states 4 frames") and how many frames could be read.
std::string IncompleteStackMessage(const std::string& path, const std::string& what, int64_t framesRead);
// "1 frame", "4 frames".
std::string FramesText(int64_t n);

// The smallest and largest strictly positive sample, truncated; the sentinels
// kRangeMinStart / kRangeMaxStart when no sample is above 0.
void MeasurePositiveRange(const float* plane, int64_t count, int32_t& minimum, int32_t& maximum);

// "Open two channels" on an SPE pair: when `path` is the channel-1 file of a pair whose
// partner matches it in width, height, frame count and sample type, writes both side by
// side as a new float SPE stack and returns its path; otherwise returns `path` (after
// "fichiers différents (type,size) ??" when the two files differ). `merged` tells which.
std::string MergeChannelPair(const std::string& path, const StackMessage& msg, bool* merged);

// The TIFF stack's reader (stacks/TiffStackReader.cpp).
std::unique_ptr<StackFrameReader> OpenTiffStackReader(const std::string& path, const StackMessage& msg,
                                                      StackOpenStatus& status);
std::unique_ptr<StackFrameReader> MakeTiffStackReader(const StackInfo& info);

} // namespace stacks
