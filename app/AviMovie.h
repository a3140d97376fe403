// Recording the image view as an AVI movie: one movie at a time, kept in four
// process-wide variables. The movie level (AviOpenMovie, AviAddMovieFrame, AviCloseMovie)
// is what the frame loop calls; the library level (AVI_...) wraps one step each of our
// AVI file writer (AviRiff.h) and reports success as a boolean. Messages are modal boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AviFile;
struct AviStream;

// The movie: all zero while no movie is open. g_nAviFrameCount is also the index of the
// next frame; 0 means the streams are still to be created.
extern AviFile* g_pAviFile;
extern AviStream* g_pAviStream;
extern AviStream* g_pAviCompressedStream;
extern int g_nAviFrameCount;

// Compression options of a stream.
struct AviCompressOptions
{
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwKeyFrameEvery = 0;
    uint32_t dwQuality = 0;
    uint32_t dwBytesPerSecond = 0;
    uint32_t dwFlags = 0;
    const void* lpFormat = nullptr;
    uint32_t cbFormat = 0;
    const void* lpParms = nullptr;
    uint32_t cbParms = 0;
    uint32_t dwInterleaveEvery = 0;
};

constexpr uint32_t AVICOMPRESSF_INTERLEAVE = 0x01;
constexpr uint32_t AVICOMPRESSF_DATARATE = 0x02;
constexpr uint32_t AVICOMPRESSF_KEYFRAMES = 0x04;
constexpr uint32_t AVICOMPRESSF_VALID = 0x08;

// ---- movie level --------------------------------------------------------------------------
bool AviOpenMovie(const std::string& path);
// `dib`: a packed device-independent bitmap (40-byte header, colour table, rows).
bool AviAddMovieFrame(const void* dib, const char* codec, int framesPerSecond);
bool AviCloseMovie();

// ---- library level ------------------------------------------------------------------------
bool AVI_Init();
bool AVI_FileOpenWrite(AviFile*& file, const std::string& name);
bool AVI_CreateStream(AviFile* file, AviStream*& stream, int framesPerSecond, uint32_t bufferSize,
                      int width, int height, const char* codec);
bool AVI_SetOptions(AviStream* stream, AviStream*& compressed, const void* formatHeader, const char* codec);
bool AVI_AddFrame(AviStream* stream, int index, const void* dibHeader);
bool AVI_CreateTextStream(AviFile* file, AviStream*& text, int width, int top, int height);
bool AVI_AddText(AviStream* stream, int index, const char* text);
bool AVI_CloseStream(AviStream* a, AviStream* b, AviStream* c);
bool AVI_CloseFile(AviFile* file);
bool AVI_Exit();

// ---- codec codes --------------------------------------------------------------------------
uint32_t GetFourCC(const char* codec);
std::string FourCCToString(uint32_t code);
std::string DumpCompressOptions(const AviCompressOptions& options);

// The version of the video-file library (upper 16 bits major.minor: 0x010A or more).
uint32_t VideoForWindowsVersion();
// Tests: pretend another library version (0 restores the real one).
void AviSetLibraryVersionForTests(uint32_t version);
// Lets the user choose compression options for a codec name outside the table; false when
// the user cancels. The default offers uncompressed frames, the only ones this writer has.
void AviSetOptionsChooser(std::function<bool(AviCompressOptions&)> chooser);
// Tests: the size of one RIFF segment before the movie continues in the next.
void AviSetSegmentLimitForTests(uint64_t bytes);
