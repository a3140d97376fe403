/*
 * Reads JPEG marker segments into heap copies and turns the Exif one, a small TIFF file in itself,
 * into fields of an ExifInfoBlock. ReadJpegSections drives the work and hands an Exif segment to
 * ProcessExif, which sets the byte order and starts the directory walk; WalkDirectory checks
 * offsets and recurses, and ApplyTag stores single values. Byte order, visited offsets and largest
 * dimension are shared state that ProcessExif must set up before a walk. The thumbnail is not
 * copied: it points into a kept segment, so it lasts only as long as the reader.
 */
#include "imagelib/formats/CpExifReader.h"

#include "imagelib/CpFile.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace {

// Byte size of one value of each TIFF format code 1..12.
const int kFormatBytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Directories nest a few levels in real files (IFD0 -> EXIF -> interoperability, plus the
// thumbnail IFD); anything deeper is a hostile link chain.
const int kMaxDirectoryDepth = 8;

// Copies up to the first NUL, the end of the source or capacity - 1 bytes, whichever comes first,
// and terminates the result. Tag text need not carry a NUL of its own, hence the source length.
// Capacity must be at least 1.
void CopyText(char* dst, size_t capacity, const uint8_t* src, uint64_t srcLength)
{
    size_t n = 0;
    while (n + 1 < capacity && n < srcLength && src[n] != 0) {
        dst[n] = static_cast<char>(src[n]);
        ++n;
    }
    dst[n] = 0;
}

// Conversions of a tag's number that stay defined for any value a file may hold.
int32_t ToInt32(double v)
{
    // Only NaN differs from itself. It has to go first, because it would fail both range tests
    // below and reach the cast.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    // Now in range, so the cast just drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return int32_t(v);
}

uint32_t ToUint32(double v)
{
    // Written as a negated test so that NaN is caught together with zero and negative numbers.
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? UINT32_MAX : uint32_t(v);
}

float ToFloat(double v)
{
    if (!(v == v))
        return 0.0f;
    // Infinity ends here too and becomes the largest finite float.
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    return float(v);
}

// Stores the length of one unit in inches: codes 1 and 2 give an inch, 3 a centimetre, 4 a
// millimetre, 5 a micrometre. An unknown code leaves the field as it was.
bool SetUnitInches(float* field, int unit)
{
    switch (unit) {
    case 1:
    case 2: *field = 1.0f; return true;
    case 3: *field = 0.39370078f; return true;
    case 4: *field = 0.03937008f; return true;
    case 5: *field = 0.00003937008f; return true;
    default: return false;
    }
}

}  // namespace

CpExifReader::CpExifReader(ExifInfoBlock* block)
    : info(block), largest_dimension(0), big_endian(0), section_count(0), owns_info(false),
      visited_count(0)
{
    // Without a caller's block the reader allocates a zeroed one and frees it in the destructor. A
    // caller's block is not cleared here, and ApplyTag treats a nonzero exposure time or f-number
    // as already known, so pass it in zeroed.
    if (!info) {
        info = static_cast<ExifInfoBlock*>(std::calloc(1, sizeof(ExifInfoBlock)));
        owns_info = info != nullptr;
    }
    last_error[0] = 0;
    std::memset(sections, 0, sizeof(sections));
}

CpExifReader::~CpExifReader()
{
    for (int i = 0; i < kMaxSections; ++i) {
        std::free(sections[i].data);
        sections[i].data = nullptr;
    }
    // This writes to a caller's block as well, so that block must outlive the reader. Its
    // thumbnailLength is left alone; test the pointer, not the length.
    if (info) {
        // The thumbnail pointed into a kept segment, which is gone now.
        info->thumbnailData = nullptr;
    }
    if (owns_info)
        std::free(info);
}

bool CpExifReader::SetError(const char* text)
{
    std::snprintf(last_error, sizeof(last_error), "%s", text);
    return false;
}

// Undoes the latest append, so the slot is used again by the next segment. At least one section
// must be held, and nothing may still point into its data.
void CpExifReader::DropLastSection()
{
    --section_count;
    std::free(sections[section_count].data);
    sections[section_count] = Section{nullptr, 0, 0};
}

// For JPEG segment fields, which are big-endian whatever byte order the Exif data declares.
int CpExifReader::ReadBigEndian16(const uint8_t* p) const
{
    return (p[0] << 8) | p[1];
}

// Follows the byte order found by ProcessExif: bytes 01 02 give 258 in big-endian data and 513 in
// little-endian. The result is 0 to 65535, never negative.
int CpExifReader::Read16(const uint8_t* p) const
{
    return big_endian ? ((p[0] << 8) | p[1]) : ((p[1] << 8) | p[0]);
}

uint32_t CpExifReader::Read32(const uint8_t* p) const
{
    if (big_endian)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

int32_t CpExifReader::Read32Signed(const uint8_t* p) const
{
    return static_cast<int32_t>(Read32(p));
}

// Reads the first value only, and the caller must have checked that its bytes, up to 8, are there.
// A double holds every 32-bit integer exactly, so one return type serves the integer formats. Text
// and undefined data (2 and 7) give 0.
double CpExifReader::ConvertNumber(const uint8_t* value, int format) const
{
    switch (format) {
    case 1: return value[0];
    case 3: return Read16(value);
    case 4: return Read32(value);
    case 5:
    case 10: {
        int32_t num = Read32Signed(value);
        int32_t den = Read32Signed(value + 4);
        // A zero denominator yields 0, which the block's fields also hold when a tag is absent.
        return den == 0 ? 0.0 : double(num) / double(den);
    }
    case 6: return static_cast<int8_t>(value[0]);
    case 8: return static_cast<int16_t>(Read16(value));
    case 9: return Read32Signed(value);
    case 11: {
        float f;
        std::memcpy(&f, value, sizeof f);
        return f;
    }
    case 12: {
        double d;
        std::memcpy(&d, value, sizeof d);
        return d;
    }
    default: return 0.0;
    }
}

// Data starts with the two length bytes, so text begins at index 2. At most the first 1000 bytes
// of the segment are looked at. CR LF becomes LF, and other bytes outside printable ASCII, newline
// and tab become '?'. Any text already in commentText is replaced.
void CpExifReader::ReadComment(const uint8_t* data, uint32_t length)
{
    uint32_t n = length < 1000 ? length : 1000;
    size_t out = 0;
    for (uint32_t a = 2; a < n && out + 1 < sizeof(info->commentText); ++a) {
        uint8_t c = data[a];
        if (c == '\r' && a + 1 < length && data[a + 1] == '\n')
            continue;
        if ((c >= 32 && c < 127) || c == '\n' || c == '\t')
            info->commentText[out++] = static_cast<char>(c);
        else
            info->commentText[out++] = '?';
    }
    info->commentText[out] = 0;
}

void CpExifReader::ReadFrameHeader(const uint8_t* data, uint32_t length, int marker)
{
    // The fields used end at index 7: length in 0-1, sample precision in 2, height in 3-4, width
    // in 5-6, component count in 7. A shorter segment leaves the block unchanged.
    if (length < 8)
        return;
    info->frameHeight = ReadBigEndian16(data + 3);
    info->frameWidth = ReadBigEndian16(data + 5);
    info->isColour = data[7] == 3 ? 1 : 0;
    info->frameMarker = marker;
}

// Returns true once the start-of-scan header has been read, leaving the stream at the compressed
// data. A bad Exif segment does not make it fail; that shows in hasExif and the error text.
bool CpExifReader::ReadJpegSections(CpFile* stream)
{
    if (!stream)
        return false;
    if (stream->GetC() != 0xFF || stream->GetC() != 0xD8)
        return false;

    bool commentRead = false;
    while (section_count < kMaxSections) {
        long marker = 0;
        int a = 0;
        // Skips 0xFF fill bytes before the marker code. Up to six are accepted; a seventh ends the
        // read with an error.
        for (a = 0; a < 7; ++a) {
            marker = stream->GetC();
            if (marker != 0xFF)
                break;
        }
        if (a >= 7) {
            std::printf("too many padding bytes\n");
            return SetError("too many padding bytes");
        }
        if (marker < 0)
            return SetError("Premature end of file?");

        long hi = stream->GetC();
        long lo = stream->GetC();
        if (hi < 0 || lo < 0)
            return SetError("Premature end of file?");
        uint32_t length = static_cast<uint32_t>((hi << 8) | lo);
        // The stored length counts its own two bytes, so less than 2 is impossible, and length - 2
        // below would wrap around.
        if (length < 2)
            return SetError("invalid marker");

        // The copy keeps the length bytes at the front, so offsets in the segment handlers count
        // from them.
        uint8_t* data = static_cast<uint8_t*>(std::malloc(length));
        if (!data)
            return SetError("Could not allocate memory");
        data[0] = static_cast<uint8_t>(hi);
        data[1] = static_cast<uint8_t>(lo);
        if (stream->Read(data + 2, 1, length - 2) != length - 2) {
            std::free(data);
            return SetError("Premature end of file?");
        }
        // Appended before it is examined, so the reader owns the memory from here on and the
        // destructor frees it on any return.
        sections[section_count++] = Section{data, static_cast<int32_t>(marker), length};

        switch (marker) {
        case 0xDA:
            return true;
        case 0xD9:
            std::printf("No image in jpeg!\n");
            return SetError("No image in jpeg!");
        // Segments that are not needed give their slot back and do not count toward kMaxSections.
        case 0xE0:
            DropLastSection();
            break;
        case 0xE1:
            // Six bytes cover the length field and the four letters compared. An Exif segment
            // stays in its slot even when parsing fails, since thumbnailData may point into it.
            if (length >= 6 && std::memcmp(data + 2, "Exif", 4) == 0)
                info->hasExif = ProcessExif(data + 2, length);
            else
                DropLastSection();
            break;
        case 0xFE:
            // Only the first comment is used; later ones are dropped.
            if (!commentRead) {
                commentRead = true;
                ReadComment(data, length);
            } else {
                DropLastSection();
            }
            break;
        // The start-of-frame markers. 0xC4, 0xC8 and 0xCC are left out of the range because they
        // are not frame headers; they go to the default case and are just kept.
        case 0xC0: case 0xC1: case 0xC2: case 0xC3:
        case 0xC5: case 0xC6: case 0xC7:
        case 0xC9: case 0xCA: case 0xCB:
        case 0xCD: case 0xCE: case 0xCF:
            ReadFrameHeader(data, length, static_cast<int>(marker));
            break;
        default:
            break;
        }
    }
    return SetError("Too many sections in jpg file");
}

// Length is the segment's full length with the two length bytes, although payload starts after
// them. Results of an earlier segment that would disturb this one are reset first; without
// clearing visited_count, equal offsets in a second segment would look like loops.
bool CpExifReader::ProcessExif(uint8_t* payload, uint32_t length)
{
    info->flashFired = 0;
    info->commentText[0] = 0;
    largest_dimension = 0;
    visited_count = 0;

    // payload = segment minus its two length bytes: "Exif\0\0" + 8-byte TIFF header at least.
    if (length < 2 + 6 + 8 || std::memcmp(payload, "Exif\0\0", 6) != 0)
        return SetError("Incorrect Exif header");
    if (std::memcmp(payload + 6, "II", 2) == 0)
        big_endian = 0;
    else if (std::memcmp(payload + 6, "MM", 2) == 0)
        big_endian = 1;
    else
        return SetError("Invalid Exif alignment marker.");
    if (Read16(payload + 8) != 0x2A)
        return SetError("Invalid Exif start (1)");
    uint32_t first = Read32(payload + 10);
    if (first < 8 || first > 16)
        return SetError("Suspicious offset of first IFD value");

    uint8_t* tiff = payload + 6;
    // Segment length less 2 length bytes and 6 bytes of "Exif\0\0". Offsets in the directories
    // count from tiff and are checked against this size.
    uint32_t tiffLength = length - 8;
    uint8_t* lastValueEnd = tiff;
    if (!ReadExifDirectory(tiff + 8, tiff, tiffLength, info, &lastValueEnd))
        return false;

    // Done after the walk because the size, unit and resolution tags may come in any order. For
    // 4000 pixels at 2000 per centimetre this gives 4000 * 0.3937 / 2000, about 0.79 inch. The
    // test avoids a division by zero.
    if (info->focalPlaneXResolution != 0.0f)
        info->sensorWidth = float(largest_dimension * info->focalPlaneUnitInches /
                                  info->focalPlaneXResolution);
    return true;
}

// Starts at depth 0 but does not reset the visited list or the byte order. Both come from
// ProcessExif, and a directory already walked since then is refused.
bool CpExifReader::ReadExifDirectory(uint8_t* dirStart, uint8_t* tiffStart, uint32_t tiffLength,
                                     ExifInfoBlock* block, uint8_t** lastValueEnd)
{
    return WalkDirectory(dirStart, tiffStart, tiffLength, block, lastValueEnd, 0);
}

// Handles one directory: its entries, then the linked next directory, then its thumbnail. On an
// error it stops, but values already stored stay in the block.
bool CpExifReader::WalkDirectory(uint8_t* dirStart, uint8_t* tiffStart, uint32_t tiffLength,
                                 ExifInfoBlock* block, uint8_t** lastValueEnd, int depth)
{
    if (depth > kMaxDirectoryDepth)
        return SetError("Illegal subdirectory link");
    const uint64_t dirOffset = static_cast<uint64_t>(dirStart - tiffStart);
    // Refusing a repeated offset ends loops and also keeps shared directories from being walked
    // twice. A full list counts as an error, which bounds the total work.
    for (int i = 0; i < visited_count; ++i)
        if (visited[i] == dirOffset)
            return SetError("Illegal subdirectory link");
    if (visited_count < int(sizeof(visited) / sizeof(visited[0])))
        visited[visited_count++] = static_cast<uint32_t>(dirOffset);
    else
        return SetError("Illegal subdirectory link");

    // The count itself must fit before it is read, then the 12-byte entries it announces. Sums are
    // made in 64 bits so that large file values cannot wrap past the checks.
    if (dirOffset + 2 > tiffLength)
        return SetError("Illegally sized directory");
    const int entries = Read16(dirStart);
    if (dirOffset + 2 + 12ull * entries > tiffLength)
        return SetError("Illegally sized directory");

    uint32_t thumbOffset = 0, thumbLength = 0;
    for (int de = 0; de < entries; ++de) {
        uint8_t* entry = dirStart + 2 + 12 * de;
        const int tag = Read16(entry);
        const int format = Read16(entry + 2);
        const uint32_t components = Read32(entry + 4);
        if (format < 1 || format > 12)
            return SetError("Illegal format code in EXIF dir");

        // Needs 64 bits: 0xFFFFFFFF values of 8 bytes would wrap to a smaller number in 32 bits.
        const uint64_t byteCount = uint64_t(components) * kFormatBytes[format];
        uint8_t* value;
        // Values of up to 4 bytes sit in the entry itself, larger ones at an offset: two 16-bit
        // numbers are inline, three take 6 bytes elsewhere.
        if (byteCount > 4) {
            const uint64_t offset = Read32(entry + 8);
            if (offset + byteCount > tiffLength)
                return SetError("Illegal pointer offset value in EXIF.");
            value = tiffStart + offset;
            if (value + byteCount > *lastValueEnd)
                *lastValueEnd = value + byteCount;
        } else {
            value = entry + 8;
        }

        // Links to the EXIF and interoperability directories. The result of the nested walk is
        // ignored on purpose of flow: a broken subdirectory leaves an error text, while the
        // remaining entries here are still read.
        if (tag == 34665 || tag == 40965) {
            const uint32_t sub = Read32(value);
            if (sub > tiffLength)
                return SetError("Illegal subdirectory link");
            WalkDirectory(tiffStart + sub, tiffStart, tiffLength, block, lastValueEnd, depth + 1);
            continue;
        }
        ApplyTag(tag, format, value, byteCount, block, &thumbOffset, &thumbLength);
    }

    // The 4-byte link follows the last entry. If the data ends before it, the directory counts as
    // the last one; zero also means no next.
    const uint64_t linkOffset = dirOffset + 2 + 12ull * entries;
    if (linkOffset + 4 <= tiffLength) {
        const uint32_t next = Read32(dirStart + 2 + 12 * entries);
        if (next != 0) {
            if (next > tiffLength)
                return SetError("Illegal subdirectory link");
            WalkDirectory(tiffStart + next, tiffStart, tiffLength, block, lastValueEnd, depth + 1);
        }
    }

    // Offset and length arrive as separate tags, so they are joined only now. This runs after
    // nested and linked walks, so a valid pair in an outer directory replaces one found deeper.
    if (thumbOffset != 0 && thumbLength != 0 && uint64_t(thumbOffset) + thumbLength <= tiffLength) {
        block->thumbnailData = tiffStart + thumbOffset;
        block->thumbnailLength = thumbLength;
    }
    return true;
}

// Format must be 1 to 12, and value must have byteCount readable bytes; WalkDirectory ensures
// both. The number is converted up front for every tag, and text tags ignore it.
void CpExifReader::ApplyTag(int tag, int format, uint8_t* value, uint64_t byteCount,
                            ExifInfoBlock* block, uint32_t* thumbOffset, uint32_t* thumbLength)
{
    // Numeric tags read one value of their format; a zero-count entry carries none.
    const bool hasNumber = byteCount >= uint64_t(kFormatBytes[format]) && byteCount > 0;
    const double number = hasNumber ? ConvertNumber(value, format) : 0.0;
    const int32_t whole = ToInt32(number);
    const float real = ToFloat(number);

    switch (tag) {
    case 271: CopyText(block->make, 32, value, byteCount); break;
    case 272: CopyText(block->model, 40, value, byteCount); break;
    case 36867: CopyText(block->dateTimeOriginal, 20, value, byteCount); break;
    case 36864: CopyText(block->exifVersion, 5, value, byteCount < 4 ? byteCount : 4); break;
    case 274: {
        int o = whole;
        if (o < 1 || o > 8) {
            o = 0;
            // Only leaves a message; the walk goes on and can still succeed, so a nonempty error
            // text does not prove failure.
            SetError("Undefined rotation value");
        }
        block->orientation = o;
        break;
    }
    case 282: block->xResolution = real; break;
    case 283: block->yResolution = real; break;
    case 296: SetUnitInches(&block->resolutionUnitInches, whole); break;
    case 41488: SetUnitInches(&block->focalPlaneUnitInches, whole); break;
    case 513: *thumbOffset = ToUint32(number); break;
    case 514: *thumbLength = ToUint32(number); break;
    case 33434: block->exposureTime = real; break;
    case 33437: block->fNumber = real; break;
    // Shutter speed as a power of two, used only if no exposure time is known: 5 gives 1/32 s. A
    // direct exposure time (33434) wins in either order, as it overwrites without a test.
    case 37377:
        if (block->exposureTime == 0.0f)
            block->exposureTime = ToFloat(1.0 / std::exp(number * std::log(2.0)));
        break;
    // Aperture as a power of the square root of two: 4 gives f-number 4. Like the shutter speed,
    // it only fills a gap left by 33437.
    case 37378:
    case 37381:
        if (block->fNumber == 0.0f)
            block->fNumber = ToFloat(std::exp(number * std::log(2.0) * 0.5));
        break;
    case 34850: block->exposureProgram = whole; break;
    case 37383: block->meteringMode = whole; break;
    case 37384: block->lightSource = whole; break;
    case 37122: block->compressedBitsPerPixel = whole; break;
    case 34855: {
        const int64_t iso = whole;
        // Values under 50 are taken as a scale and multiplied by 200, so 2 becomes 400 while 100
        // stays 100. The product is made in 64 bits and then limited, because a large negative
        // value would overflow 32.
        block->isoSpeed = int32_t(iso < 50 ? std::max<int64_t>(iso * 200, INT32_MIN) : iso);
        break;
    }
    case 37379: block->brightness = real; break;
    case 37380: block->exposureBias = real; break;
    case 37382: block->subjectDistance = real; break;
    case 37386: block->focalLength = real; break;
    // Any of the low three bits counts as fired: 1 and 25 give 1, while 16 and 24 give 0.
    case 37385: block->flashFired = (whole & 7) ? 1 : 0; break;
    case 37510: {
        // Trailing blanks become NUL bytes in the kept segment.
        for (uint64_t a = byteCount; a > 0; --a) {
            if (value[a - 1] == ' ')
                value[a - 1] = 0;
            else
                break;
        }
        uint64_t start = 0;
        // Skips an "ASCII" prefix and its padding by finding the first text byte at index 5 to 9.
        // For "ASCII", three NULs and "Hello", start becomes 8.
        if (byteCount >= 5 && std::memcmp(value, "ASCII", 5) == 0) {
            start = byteCount;  // nothing copied unless a text byte follows
            for (uint64_t a = 5; a < 10 && a < byteCount; ++a) {
                if (value[a] != 0 && value[a] != ' ') {
                    start = a;
                    break;
                }
            }
        }
        if (start < byteCount)
            CopyText(block->commentText, 200, value + start, byteCount - start);
        break;
    }
    // Width and height both come here; the larger one is kept for the sensor width.
    case 40962:
    case 40963: {
        const int32_t dim = whole;
        if (dim > largest_dimension)
            largest_dimension = dim;
        break;
    }
    case 41486: block->focalPlaneXResolution = real; break;
    case 41487: block->focalPlaneYResolution = real; break;
    default: break;
    }
}
