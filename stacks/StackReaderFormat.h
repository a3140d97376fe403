// How the frames of an SPE or FITS stack lie in their file, and how they are decoded into
// float planes. The stack loader, the frame loop and the background loader all read
// frames through this one piece, so that they agree on every sample. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace stacks {

// The kinds of stack. The values are the document's stack kinds, which project files and
// the frame loop's callers compare against: keep them.
enum class StackKind : int {
    Raw = -1,       // never stored: a raw stack leaves the document's kind as it was
    Unknown = 0,
    Spe = 1,
    Ifi = 3,        // converted into an SPE stack when opened, then read as SPE
    Bin = 4,
    Tiff = 123,
    Fits = 1111,
};

// The sample types a stack file can hold.
enum class StackSample {
    Unset,    // not stated: 4 bytes per sample are floats, 2 bytes unsigned 16-bit values
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Float32,
    Float64,
};

int StackSampleBytes(StackSample sample);

// The frames of a stack in its file: frame f starts at dataOffset + f x FrameStride() and
// holds fileHeight rows of fileWidth samples, row 0 the top of the picture; bytes between the
// end of a frame and the start of the next (per-frame metadata) are not read. `width` and
// `height` are what is read of each frame (at most the file's own size).
struct StackLayout
{
    int fileWidth = 0;
    int fileHeight = 0;
    int width = 0;
    int height = 0;
    int bytesPerSample = 4;
    int frameCount = 0;
    int64_t framesStated = 0;  // the frame count the header states (0: it states none)
    int64_t framesHeld = 0;    // the whole frames the file holds, before any limit
    StackSample sample = StackSample::Unset;
    int64_t dataOffset = 4100;
    int64_t frameStride = 0;   // bytes from the start of one frame to the next (0: FrameBytes())
    bool bigEndian = false;
    bool mirrorRows = false;   // the first stored sample of a row goes to the last column
    double scale = 1.0;        // value = zero + scale x stored sample
    double zero = 0.0;

    StackSample Sample() const;
    void SetSample(StackSample s)
    {
        sample = s;
        bytesPerSample = StackSampleBytes(s);
    }
    int64_t FrameBytes() const { return int64_t(fileWidth) * fileHeight * StackSampleBytes(Sample()); }
    int64_t FrameStride() const { return frameStride > 0 ? frameStride : FrameBytes(); }
    int64_t FrameOffset(int frame) const { return dataOffset + int64_t(frame) * FrameStride(); }
    // The geometry and sample coding make sense (the frame count is not looked at).
    bool Usable() const;
};

// The same frames in the same places with the same values (the frame count aside).
bool SameStorage(const StackLayout& a, const StackLayout& b);

// Decodes one whole stored frame (FrameBytes() bytes) into `plane` (width x height floats,
// row-major). Integers keep their sign as stored; values beyond the float range become
// infinite.
void DecodeStackFrame(const unsigned char* frame, const StackLayout& layout, float* plane);

// Reads frame `frame` from the file into `plane`. False when the frame lies outside the
// file or cannot be read whole; the plane is then left as it was.
bool ReadLayoutFrame(std::FILE* f, const StackLayout& layout, int frame, float* plane);

// The FITS stack: header cards of 80 characters in 2880-byte blocks up to the END card,
// then the samples (BITPIX 8, 16, 32, -32 or -64, big-endian), NAXIS1 x NAXIS2 per frame,
// NAXIS3 frames, value = BZERO + BSCALE x stored sample. Rows are shown as the program's
// own FITS files hold them: the first stored row at the top, each row mirrored.
constexpr int kFitsBlock = 2880;
constexpr int kFitsFixedHeader = 5760;   // files without header cards: 512 x 512 unsigned
constexpr int kFitsFixedSide = 512;

enum class FitsHeaderRead {
    Ok,
    NoCards,    // no usable header: not a FITS header, or no END card
    Refused,    // a FITS header describing data the program cannot hold (why says what)
};

// Reads the header of the open file (of `fileSize` bytes) into `layout`: geometry, sample
// coding, data offset and the frame count the file holds whole (NAXIS3 or fewer, not
// limited to 1024).
FitsHeaderRead ReadFitsLayout(std::FILE* f, int64_t fileSize, StackLayout& layout, std::string& why);

// The layout of a file without header cards: 5760 bytes skipped, then frames of
// 512 x 512 big-endian unsigned 16-bit samples, as many as the file holds whole.
StackLayout FixedFitsLayout(int64_t fileSize);

// Where the frames of an open SPE or FITS stack file lie, as the stack loader finds them
// (limits and clamps included, messages left out): SPE or FITS.
// False, with `why`, when the file holds no frame the program can read. `framesHeld`
// (FITS) receives the frame count before the limit.
bool FindStackLayout(std::FILE* f, StackKind kind, StackLayout& layout, std::string& why, int* framesHeld = nullptr);

} // namespace stacks
