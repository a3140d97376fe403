/*
 * Writes packed bitmaps as frames of an AVI file through AviRiffWriter, with four process-wide
 * variables holding the movie in progress. AviOpenMovie creates the file. The first
 * AviAddMovieFrame creates the stream and records the bitmap format, which is known only once a
 * bitmap arrives, and later calls just write samples. AviCloseMovie frees the stream handles and
 * then has the writer complete the file. Failures come back as false, and the movie level also
 * reports most of them in a message box.
 */
#include "app/AviMovie.h"
#include "app/AviRiff.h"
#include "platform/Services.h"

#include <cctype>
#include <cstdio>
#include <cstring>

struct AviFile
{
    AviRiffWriter writer;
    int streams = 0;
};

// A handle on one stream of a file. It doesn't own the file, so it must not be used once
// AVI_CloseFile has deleted that. The source stream and its compressed counterpart carry the same
// number and therefore write to the same stream.
struct AviStream
{
    AviFile* file = nullptr;
    int number = -1;              // stream number in the file
    AviStreamInfo info;
    bool compressed = false;      // a compressed stream passes samples to its source
};

AviFile* g_pAviFile = nullptr;
AviStream* g_pAviStream = nullptr;
AviStream* g_pAviCompressedStream = nullptr;
int g_nAviFrameCount = 0;

namespace {

constexpr uint32_t kLibraryVersion = 0x010A0000;
constexpr uint32_t kVids = MakeFourCC('v', 'i', 'd', 's');
// Zero means no override, so the built-in version applies.
uint32_t g_versionOverride = 0;
uint64_t g_segmentLimit = AviRiffWriter::kDefaultSegmentLimit;
std::function<bool(AviCompressOptions&)> g_chooser;

struct DibHeader
{
    uint32_t size, compression, sizeImage, clrUsed;
    int32_t width, height;
    uint16_t bitCount;
};

// Assembled byte by byte, so the address needs no alignment and the host's byte order doesn't
// matter.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Reads the fields at their fixed offsets in a BITMAPINFOHEADER without checking anything, so at
// least 36 bytes must be readable. Width and height are signed: a negative height marks rows
// stored top-down.
DibHeader ReadDibHeader(const void* dib)
{
    const uint8_t* p = static_cast<const uint8_t*>(dib);
    DibHeader h;
    h.size = Le32(p);
    h.width = int32_t(Le32(p + 4));
    h.height = int32_t(Le32(p + 8));
    h.bitCount = uint16_t(p[14] | (p[15] << 8));
    h.compression = Le32(p + 16);
    h.sizeImage = Le32(p + 20);
    h.clrUsed = Le32(p + 32);
    return h;
}

// Header plus colour table, capped at 256 entries whatever the header claims.
uint32_t FormatBytes(const DibHeader& h)
{
    // With a 40-byte header and clrUsed 300 this gives 40 + 4 * 256 = 1064.
    return h.size + 4 * (h.clrUsed > 256 ? 256 : h.clrUsed);
}

// Stands in when no chooser has been installed: it accepts at once, without asking the user.
bool DefaultChooser(AviCompressOptions& o)
{
    o.fccHandler = GetFourCC("DIB");
    o.dwFlags = AVICOMPRESSF_VALID;
    return true;
}

void Message(const std::string& text, const std::string& caption = {})
{
    MsgBox::Show(text, MB_OK, caption);
}

} // namespace

uint32_t VideoForWindowsVersion() { return g_versionOverride ? g_versionOverride : kLibraryVersion; }
void AviSetLibraryVersionForTests(uint32_t version) { g_versionOverride = version; }
void AviSetOptionsChooser(std::function<bool(AviCompressOptions&)> chooser) { g_chooser = std::move(chooser); }
void AviSetSegmentLimitForTests(uint64_t bytes) { g_segmentLimit = bytes ? bytes : AviRiffWriter::kDefaultSegmentLimit; }

uint32_t GetFourCC(const char* codec)
{
    // Upper case is required here, because only the caller's characters are converted before the
    // comparison.
    static const char* const kNames[] = {"DIB", "CVID", "IV32", "MSVC", "IV50"};
    if (!codec)
        return 0;
    for (const char* name : kNames) {
        size_t i = 0;
        while (name[i] && codec[i] && std::toupper(static_cast<unsigned char>(codec[i])) == name[i])
            ++i;
        // A match needs both strings to end together: "DIBX" stops at index 3 with 'X' left over
        // and is rejected, as is "DI".
        if (name[i] || codec[i])
            continue;
        // The characters as given, the first in the lowest byte; "DIB" gets a blank.
        return MakeFourCC(codec[0], codec[1], codec[2], codec[3] ? codec[3] : ' ');
    }
    // Zero means an unknown name, which AVI_SetOptions takes as the cue to ask the chooser.
    return 0;
}

std::string FourCCToString(uint32_t code)
{
    // The lowest byte becomes the first character, the order in which GetFourCC packs them. A code
    // of 0 gives four zero bytes, which the dump prints as empty text.
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((code >> (8 * i)) & 0xFF);
    return s;
}

std::string DumpCompressOptions(const AviCompressOptions& o)
{
    char line[160];
    std::string s = "Dump of AVICOMPRESSOPTIONS\n";
    auto add = [&](const char* format, auto value) {
        std::snprintf(line, sizeof line, format, value);
        s += line;
    };
    add("DWORD  fccType = streamtype(%s)\n", FourCCToString(o.fccType).c_str());
    add("DWORD  fccHandler = %s\n", FourCCToString(o.fccHandler).c_str());
    add("DWORD  dwKeyFrameEvery = %d\n", int(o.dwKeyFrameEvery));
    add("DWORD  dwQuality = %d\n", int(o.dwQuality));
    add("DWORD  dwBytesPerSecond = %d\n", int(o.dwBytesPerSecond));
    static const struct { uint32_t flag; const char* name; } kFlags[] = {
        {AVICOMPRESSF_DATARATE, "AVICOMPRESSF_DATARATE"},
        {AVICOMPRESSF_INTERLEAVE, "AVICOMPRESSF_INTERLEAVE"},
        {AVICOMPRESSF_KEYFRAMES, "AVICOMPRESSF_KEYFRAMES"},
        {AVICOMPRESSF_VALID, "AVICOMPRESSF_VALID"},
    };
    std::string names;
    // Flags 0x0A, for example, give "AVICOMPRESSF_DATARATE | AVICOMPRESSF_VALID". The number
    // itself is printed only when no known bit is set.
    for (const auto& f : kFlags)
        if (o.dwFlags & f.flag)
            names += names.empty() ? f.name : std::string(" | ") + f.name;
    if (names.empty())
        add("DWORD  dwFlags = Unknown(%d)\n", int(o.dwFlags));
    else
        s += "DWORD  dwFlags = " + names + "\n";
    add("LPVOID lpFormat = %d\n", int(reinterpret_cast<uintptr_t>(o.lpFormat)));
    add("DWORD  cbFormat = %d\n", int(o.cbFormat));
    add("LPVOID lpParms = %d\n", int(reinterpret_cast<uintptr_t>(o.lpParms)));
    add("DWORD  cbParms = %d\n", int(o.cbParms));
    add("DWORD  dwInterleaveEvery = %d\n", int(o.dwInterleaveEvery));
    return s;
}

bool AVI_Init()
{
    // Only the upper 16 bits count: 0x010A0000 gives 0x010A and passes, while 0x01090000 gives
    // 0x0109 and is refused.
    if ((VideoForWindowsVersion() >> 16) < 0x010A) {
        Message("Cant't init AVI File - Video for Windows version is to old");
        return false;
    }
    return true;
}

bool AVI_FileOpenWrite(AviFile*& file, const std::string& name)
{
    // The result is ignored because it is normal for no such file to exist yet.
    std::remove(name.c_str());
    AviFile* f = new AviFile;
    // The limit is read here only, so changing it doesn't affect a movie already open.
    f->writer.SetSegmentLimit(g_segmentLimit);
    if (!f->writer.Open(name)) {
        delete f;
        file = nullptr;
        return false;
    }
    file = f;
    return true;
}

bool AVI_CreateStream(AviFile* file, AviStream*& stream, int framesPerSecond, uint32_t bufferSize,
                      int width, int height, const char* codec)
{
    if (!file || framesPerSecond <= 0)
        return false;
    AviStreamInfo info;
    info.fccType = kVids;
    info.fccHandler = GetFourCC(codec);
    // Rate divided by scale is the frame rate, so 25 frames per second is stored as 25 over 1.
    info.scale = 1;
    info.rate = uint32_t(framesPerSecond);
    info.suggestedBufferSize = bufferSize;
    info.quality = -1;
    info.right = int16_t(width);
    info.bottom = int16_t(height);
    const int n = file->writer.CreateStream(info);
    if (n < 0)
        return false;
    stream = new AviStream{file, n, info, false};
    return true;
}

bool AVI_SetOptions(AviStream* stream, AviStream*& compressed, const void* formatHeader, const char* codec)
{
    if (!stream || !formatHeader)
        return false;
    AviCompressOptions o;
    o.fccType = kVids;
    o.fccHandler = GetFourCC(codec);
    if (o.fccHandler == 0) {
        const auto& choose = g_chooser ? g_chooser : std::function<bool(AviCompressOptions&)>(DefaultChooser);
        if (!choose(o))
            return false;
        // The box is modal, so recording waits here until it is dismissed.
        MsgBox::Show(DumpCompressOptions(o), MB_OK, "AVICOMPRESSOPTIONS");
    }
    // This writer stores uncompressed frames only: a compressor is not available.
    if (o.fccHandler != GetFourCC("DIB") && o.fccHandler != GetFourCC("dib"))
        return false;
    const DibHeader h = ReadDibHeader(formatHeader);
    // The size bounds keep the format block to at most 1024 + 1024 bytes.
    if (h.size < 40 || h.size > 1024 || !stream->file->writer.SetFormat(stream->number, formatHeader, FormatBytes(h)))
        return false;
    compressed = new AviStream{stream->file, stream->number, stream->info, true};
    return true;
}

bool AVI_AddFrame(AviStream* stream, int index, const void* dibHeader)
{
    if (!stream || !dibHeader)
        return false;
    const DibHeader h = ReadDibHeader(dibHeader);
    uint64_t size = h.sizeImage;
    // A 24-bit row 5 pixels wide has 120 bits: (120 + 31) / 32 = 4 words, or 16 bytes. Widening to
    // 64 bits before negating keeps the most negative 32-bit value from overflowing.
    if (size == 0) {
        // Rows padded to 4 bytes; the header gave no size.
        const uint64_t row = (uint64_t(h.width < 0 ? -int64_t(h.width) : h.width) * h.bitCount + 31) / 32 * 4;
        size = row * uint64_t(h.height < 0 ? -int64_t(h.height) : h.height);
    }
    // The pixel rows follow directly after the header and colour table.
    const uint8_t* data = static_cast<const uint8_t*>(dibHeader) + FormatBytes(h);
    // Each uncompressed frame stands on its own, hence the key frame flag.
    if (size > 0x7FFFFFFF || !stream->file->writer.WriteSample(stream->number, index, data, uint32_t(size), kAviKeyFrame)) {
        char text[64];
        std::snprintf(text, sizeof text, "Error: AVIStreamWrite, error %d", -1);
        Message(text);
        return false;
    }
    return true;
}

bool AVI_CreateTextStream(AviFile* file, AviStream*& text, int width, int top, int height)
{
    if (!file)
        return false;
    AviStreamInfo info;
    info.fccType = MakeFourCC('t', 'x', 't', 's');
    info.fccHandler = MakeFourCC('D', 'R', 'A', 'W');
    info.scale = 1;
    info.rate = 60;
    info.suggestedBufferSize = 4;
    info.quality = -1;
    info.top = int16_t(top);
    info.right = int16_t(width);
    info.bottom = int16_t(top + height);
    const int n = file->writer.CreateStream(info);
    const uint32_t format = 4;
    if (n < 0 || !file->writer.SetFormat(n, &format, 4))
        return false;
    text = new AviStream{file, n, info, false};
    return true;
}

bool AVI_AddText(AviStream* stream, int index, const char* text)
{
    if (!stream || !text)
        return false;
    // The terminating zero is stored too, so "abc" takes 4 bytes.
    return stream->file->writer.WriteSample(stream->number, index, text, uint32_t(std::strlen(text) + 1), kAviKeyFrame);
}

// Frees only the handles, and null is accepted for unused places. The written data belongs to the
// file's writer.
bool AVI_CloseStream(AviStream* a, AviStream* b, AviStream* c)
{
    delete a;
    delete b;
    delete c;
    return true;
}

bool AVI_CloseFile(AviFile* file)
{
    // The file object is released in every case; false when the movie could not be
    // completed on disk (its index or headers are missing).
    bool ok = true;
    // A null file counts as success, so AviCloseMovie returns true when no movie is open.
    if (file) {
        ok = file->writer.Close();
        delete file;
    }
    return ok;
}

bool AVI_Exit() { return true; }

bool AviOpenMovie(const std::string& path)
{
    // A movie still open is finished first, so that nothing it held is lost.
    if (g_pAviFile)
        AviCloseMovie();
    g_pAviFile = nullptr;
    g_pAviStream = nullptr;
    g_pAviCompressedStream = nullptr;
    g_nAviFrameCount = 0;
    if (!AVI_Init()) {
        Message("Error - AVI_Init");
        return false;
    }
    if (!AVI_FileOpenWrite(g_pAviFile, path)) {
        Message("Error - AVI_FileOpenWrite() ");
        return false;
    }
    return true;
}

// Codec and frame rate matter only while the streams are being set up. Later bitmaps should share
// the first one's format, since the stream records it just once.
bool AviAddMovieFrame(const void* dib, const char* codec, int framesPerSecond)
{
    if (!dib || !g_pAviFile)
        return false;
    // The counter stays 0 until a frame has been written, so a failed first attempt comes through
    // here again. The null tests below then keep what was already created instead of creating it
    // twice.
    if (g_nAviFrameCount == 0) {
        const DibHeader h = ReadDibHeader(dib);
        if (!g_pAviStream
            && !AVI_CreateStream(g_pAviFile, g_pAviStream, framesPerSecond, h.sizeImage, h.width,
                                 h.height < 0 ? -h.height : h.height, codec)) {
            Message("Error - AVI_CreateStream()");
            return false;
        }
        if (!g_pAviCompressedStream && !AVI_SetOptions(g_pAviStream, g_pAviCompressedStream, dib, codec)) {
            Message("Error - AVI_SetOptions()");
            return false;
        }
    }
    if (!AVI_AddFrame(g_pAviCompressedStream, g_nAviFrameCount, dib)) {
        Message("Error - AVI_AddFrame()");
        return false;
    }
    // Counted only after success, so the frame after a failed one reuses its index and the
    // numbering has no gap.
    ++g_nAviFrameCount;
    return true;
}

bool AviCloseMovie()
{
    if (!AVI_CloseStream(g_pAviStream, g_pAviCompressedStream, nullptr)) {
        Message("Error - AVI_CloseStream()");
        return false;
    }
    g_pAviStream = nullptr;
    g_pAviCompressedStream = nullptr;
    // The result is kept until the variables are cleared: the file object is gone even when
    // closing fails, and a leftover pointer would dangle.
    const bool closed = AVI_CloseFile(g_pAviFile);
    g_pAviFile = nullptr;
    g_nAviFrameCount = 0;
    if (!closed) {
        Message("Error - AVI_CloseFile()");
        return false;
    }
    if (!AVI_Exit()) {
        Message("Error - AVI_Exit()");
        return false;
    }
    return true;
}
