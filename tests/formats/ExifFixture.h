#pragma once
// Builds EXIF segments and minimal JPEG marker sequences for the EXIF and JPEG tests.
#include "tests/formats/Fmt2Support.h"

#include <string>
#include <vector>

namespace fmt2 {

struct ExifEntry {
    uint16_t tag;
    uint16_t format;  // TIFF format code
    uint32_t count;
    Bytes value;      // count x the format's size, in the builder's byte order
};

class ExifBuilder {
public:
    explicit ExifBuilder(bool bigEndian) : m_be(bigEndian) {}

    ExifEntry Short(uint16_t tag, uint16_t v) const;
    ExifEntry Long(uint16_t tag, uint32_t v) const;
    ExifEntry Rational(uint16_t tag, uint32_t num, uint32_t den) const;
    ExifEntry SRational(uint16_t tag, int32_t num, int32_t den) const;
    ExifEntry Ascii(uint16_t tag, const std::string& s) const;
    ExifEntry Undefined(uint16_t tag, const Bytes& bytes) const;

    std::vector<ExifEntry> ifd0, exif, ifd1;
    uint32_t firstIfdOffset = 8;  // stored in the TIFF header

    // The TIFF-structured data (header, IFD0 with a link to the EXIF IFD when it has
    // entries, IFD1 through the next-IFD link).
    Bytes Tiff() const;
    // The whole APP1 segment: FF E1, length, "Exif\0\0", TIFF data.
    Bytes Segment() const;

private:
    bool m_be;
};

// A marker segment: FF marker, big-endian length, payload.
Bytes MarkerSegment(uint8_t marker, const Bytes& payload);
// SOI, the segments given, then a start-of-scan segment (where the walk ends).
Bytes MarkerStream(const std::vector<Bytes>& segments);
// A JPEG file with `segment` inserted right after its start-of-image marker.
Bytes InsertAfterSoi(const Bytes& jpeg, const Bytes& segment);

}  // namespace fmt2
