// EXIF reader: walks the marker segments at the head of a JPEG stream and fills an
// ExifInfoBlock from the APP1 "Exif" segment, the first comment and the frame header.
#pragma once

#include <cstdint>

class CpFile;

// Plain data with no constructor, so zeroed memory is a valid empty block. Zero then also stands
// for a value that was not found.
struct ExifInfoBlock {
    char exifVersion[5];
    char make[32];
    char model[40];
    char dateTimeOriginal[20];
    // Height, width, isColour and frameMarker come from the JPEG frame header, not from Exif tags,
    // so they can be set without an Exif segment.
    int32_t frameHeight;
    int32_t frameWidth;
    // 1 to 8, or 0 when absent or out of range.
    int32_t orientation;
    int32_t isColour;
    int32_t frameMarker;
    int32_t flashFired;
    float focalLength;
    float exposureTime;
    float fNumber;
    float subjectDistance;
    // In inches, computed from other fields; stays unset without a focal plane resolution.
    float sensorWidth;
    float exposureBias;
    int32_t lightSource;
    int32_t meteringMode;
    int32_t exposureProgram;
    int32_t isoSpeed;
    int32_t compressedBitsPerPixel;
    float focalPlaneXResolution;
    float focalPlaneYResolution;
    float focalPlaneUnitInches;
    float xResolution;
    float yResolution;
    float resolutionUnitInches;
    float brightness;
    // Shared by the JPEG comment and the Exif user comment; the later one read replaces the
    // earlier.
    char commentText[1000];
    uint8_t* thumbnailData;   // cleared when the reader releases its segments
    uint32_t thumbnailLength;
    // Result of the last Exif segment parsed; false can still come with some fields filled.
    bool hasExif;
};

// Owns the segment copies, and copying is disabled because two readers would free the same memory.
class CpExifReader {
public:
    // Counts segments kept, not segments read.
    static constexpr int kMaxSections = 20;

    explicit CpExifReader(ExifInfoBlock* info = nullptr);
    ~CpExifReader();
    CpExifReader(const CpExifReader&) = delete;
    CpExifReader& operator=(const CpExifReader&) = delete;

    bool ReadJpegSections(CpFile* stream);
    bool ProcessExif(uint8_t* payload, uint32_t length);
    bool ReadExifDirectory(uint8_t* dirStart, uint8_t* tiffStart, uint32_t tiffLength,
                           ExifInfoBlock* block, uint8_t** lastValueEnd);

    const char* GetLastError() const { return last_error; }
    // A block allocated by the reader is freed with it, so do not keep this pointer longer.
    ExifInfoBlock* GetInfo() const { return info; }
    int GetSectionCount() const { return section_count; }

    int ReadBigEndian16(const uint8_t* p) const;
    int Read16(const uint8_t* p) const;
    int32_t Read32Signed(const uint8_t* p) const;
    uint32_t Read32(const uint8_t* p) const;
    double ConvertNumber(const uint8_t* value, int format) const;
    void ReadComment(const uint8_t* data, uint32_t length);
    void ReadFrameHeader(const uint8_t* data, uint32_t length, int marker);

private:
    // Size includes the two length bytes at the start of data.
    struct Section {
        uint8_t* data;
        int32_t marker;
        uint32_t size;
    };

    bool WalkDirectory(uint8_t* dirStart, uint8_t* tiffStart, uint32_t tiffLength,
                       ExifInfoBlock* block, uint8_t** lastValueEnd, int depth);
    void ApplyTag(int tag, int format, uint8_t* value, uint64_t byteCount, ExifInfoBlock* block,
                  uint32_t* thumbOffset, uint32_t* thumbLength);
    bool SetError(const char* text);
    void DropLastSection();

    ExifInfoBlock* info;
    char last_error[256];
    int32_t largest_dimension;
    // Zero for "II" data, 1 for "MM"; Read16 and Read32 depend on it.
    int32_t big_endian;
    Section sections[kMaxSections];
    int32_t section_count;
    bool owns_info;
    // Directory offsets already walked in the current EXIF segment (loop guard).
    uint32_t visited[64];
    int visited_count;
};
