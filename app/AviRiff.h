// A small writer of AVI files: the RIFF container with uncompressed or pre-encoded
// samples, one 'idx1' index, and past the first segment the OpenDML extension (further
// 'AVIX' segments, per-segment standard indexes and a super index per stream) so that a
// movie can grow beyond the 1 GB that a plain AVI file holds. Plain C++, no Qt.
//
// Use: Open, CreateStream (one or more), SetFormat per stream, then WriteSample in any
// stream order, Close. The headers are written when the first sample arrives, so every
// stream must exist and have its format by then.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16)
           | (uint32_t(uint8_t(d)) << 24);
}

constexpr uint32_t kAviKeyFrame = 0x10;  // index flag of a key frame

// The stream header fields a caller sets; the rest are zero.
struct AviStreamInfo
{
    uint32_t fccType = 0;        // 'vids' or 'txts'
    uint32_t fccHandler = 0;
    uint32_t scale = 1;
    uint32_t rate = 25;
    uint32_t suggestedBufferSize = 0;
    int32_t quality = -1;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};

class AviRiffWriter
{
public:
    AviRiffWriter() = default;
    ~AviRiffWriter();
    AviRiffWriter(const AviRiffWriter&) = delete;
    AviRiffWriter& operator=(const AviRiffWriter&) = delete;

    // Creates the file (an existing one is replaced). False when it cannot be created.
    bool Open(const std::string& path);
    // Adds a stream; its number, or -1 once samples have been written.
    int CreateStream(const AviStreamInfo& info);
    bool SetFormat(int stream, const void* format, size_t size);
    // Appends one sample of a stream; `index` must be the stream's next sample number.
    bool WriteSample(int stream, int64_t index, const void* data, uint32_t size, uint32_t flags);
    // Completes the indexes and headers and closes the file. True when every byte was written.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }

    // Largest size of one RIFF segment before the writer starts the next one.
    static constexpr uint64_t kDefaultSegmentLimit = 1000u * 1000u * 1000u;
    void SetSegmentLimit(uint64_t bytes) { m_segmentLimit = bytes; }

private:
    struct IndexEntry
    {
        uint64_t offset;   // file offset of the chunk header
        uint32_t size;     // data size
        uint32_t flags;
    };
    struct SuperEntry
    {
        uint64_t offset;   // file offset of the standard index chunk
        uint32_t size;     // its whole size, header included
        uint32_t duration; // samples it covers
    };
    struct Stream
    {
        AviStreamInfo info;
        std::vector<uint8_t> format;
        int64_t samples = 0;
        uint32_t largest = 0;
        std::vector<IndexEntry> segment;      // samples of the current segment
        std::vector<SuperEntry> superIndex;
        uint64_t strhAt = 0, indxAt = 0;      // where their headers were written
    };

    bool WriteHeaders();
    bool StartSegment(bool first);
    bool EndSegment();
    uint32_t ChunkId(int stream) const;
    uint32_t IndexId(int stream) const;

    bool Put(const void* p, size_t n);
    bool Put32(uint32_t v);
    bool Put16(uint16_t v);
    bool Put64(uint64_t v);
    bool Patch32(uint64_t at, uint32_t v);
    uint64_t Tell() const { return m_pos; }

    std::FILE* m_file = nullptr;
    bool m_ok = true;
    bool m_headersWritten = false;
    uint64_t m_pos = 0;
    std::vector<Stream> m_streams;
    uint64_t m_segmentLimit = kDefaultSegmentLimit;

    // Current segment.
    uint64_t m_riffAt = 0;       // offset of its 'RIFF'
    uint64_t m_moviAt = 0;       // offset of its 'LIST' movi
    bool m_firstSegment = true;
    int64_t m_firstSegmentFrames = 0;
    std::vector<IndexEntry> m_idx1;   // first segment, every stream (old-style index)
    std::vector<int> m_idx1Stream;
    uint64_t m_firstMoviData = 0;     // offset of the 'movi' fourcc of the first segment
    uint64_t m_avihAt = 0, m_dmlhAt = 0;
};
