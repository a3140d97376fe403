// TIFF stacks kept open from page to page (see TiffStack.h).
#include "imagelib/TiffStack.h"
#include "imagelib/CpImageTIF.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Whether every strip (or tile) of the directory libtiff holds lies whole inside the file.
// A tiled page counts its tiles: libtiff's count of strips is 1 for it.
bool DataInsideFile(TIFF* tif, uint64_t fileSize)
{
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
        if (bytes > 0 && (offset > fileSize || bytes > fileSize - offset))
            return false;
    }
    return true;
}

// Whether the strips of the first sample plane hold exactly their rows and follow one
// another in the file, so that the page's rows can be read in one block.
bool StripsFollowOneAnother(TIFF* tif, uint32_t height, uint32_t rowsPerStrip, uint64_t lineBytes)
{
    uint64_t next = TIFFGetStrileOffset(tif, 0);
    for (uint32_t r = 0, s = 0; r < height; r += rowsPerStrip, ++s) {
        const uint64_t bytes = lineBytes * std::min(rowsPerStrip, height - r);
        if (TIFFGetStrileOffset(tif, s) != next || TIFFGetStrileByteCount(tif, s) != bytes)
            return false;
        next += bytes;
    }
    return true;
}

// Bytes of one value of a TIFF field type; 0 for a type the format does not define.
uint64_t TypeBytes(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;        // bytes, text, undefined
    case 3: case 8: return 2;                        // shorts
    case 4: case 9: case 11: case 13: return 4;      // longs, floats, directory offsets
    case 5: case 10: case 12: case 16: case 17: case 18: return 8; // rationals, doubles, 64-bit
    default: return 0;
    }
}

// Types that offsets and lengths are stored in (shorts, longs, 64-bit and directory offsets).
bool OffsetType(uint16_t type) { return type == 3 || type == 4 || type == 13 || type == 16 || type == 18; }

// Tags whose values are offsets of further directories (sub-images, EXIF, GPS, interoperability).
bool PointsAtDirectories(uint16_t tag, uint16_t type)
{
    return tag == 330 || tag == 34665 || tag == 34853 || tag == 40965 || type == 13 || type == 18;
}

template <typename Sample>
void PutRows(const uint8_t* rows, uint32_t count, size_t lineBytes, uint32_t width, uint32_t stride, float* plane)
{
    for (uint32_t r = 0; r < count; ++r) {
        const uint8_t* line = rows + r * lineBytes;
        float* out = plane + size_t(r) * width;
        if (stride == 1) {
            for (uint32_t x = 0; x < width; ++x) {
                Sample s;
                std::memcpy(&s, line + x * sizeof(Sample), sizeof(Sample));
                out[x] = float(s);
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                Sample s;
                std::memcpy(&s, line + size_t(x) * stride * sizeof(Sample), sizeof(Sample));
                out[x] = float(s);
            }
        }
    }
}

} // namespace

TiffStackFile::TiffStackFile() = default;

TiffStackFile::~TiffStackFile() { Close(); }

void TiffStackFile::Close()
{
    if (m_tif)
        TIFFClose(m_tif);
    m_tif = nullptr;
    m_file.Close();
    m_offsets.clear();
    m_current = -1;
    m_chainBroken = false;
    m_firstCut = -1;
    m_description = TiffStackDescription();
    m_afterOne = FramesAfterOneDirectory();
    m_frameBytes = 0;
}

int TiffStackFile::Pages() const
{
    if (m_afterOne.plain)
        return int(std::min<int64_t>(m_afterOne.held, INT32_MAX));
    return int(m_offsets.size());
}

bool TiffStackFile::Open(const std::string& path, std::string* error)
{
    Close();
    m_path = path;
    TiffMessageSource messages(path);
    if (!m_file.Open(path.c_str(), "rb")) {
        if (error)
            *error = "Cannot open the file";
        return false;
    }
    m_fileSize = uint64_t(std::max(m_file.Size(), 0L));
    m_tif = TIFFOpenCpFile(&m_file, "rb");
    if (!m_tif) {
        m_file.Close();
        if (error)
            *error = "Error encountered while opening TIFF file";
        return false;
    }
    // The first directory is read by the open; each further one by the walk. A chain that
    // leads back to a directory already seen, or to bytes that are no directory, ends there.
    std::unordered_set<uint64_t> seen;
    for (;;) {
        const uint64_t at = TIFFCurrentDirOffset(m_tif);
        if (!seen.insert(at).second) {
            m_chainBroken = true;
            break;
        }
        m_offsets.push_back(at);
        if (m_firstCut < 0 && !DataInsideFile(m_tif, m_fileSize))
            m_firstCut = int(m_offsets.size()) - 1;
        if (TIFFLastDirectory(m_tif)) {
            // libtiff takes a link to the next directory that the file no longer holds for
            // the end of the chain, but does not count a page whose link is cut off (nor
            // can its decoder select it): the chain breaks off before that page.
            if (!NextPointerInsideFile(at)) {
                m_chainBroken = true;
                m_offsets.pop_back();
                if (m_firstCut >= Pages())
                    m_firstCut = -1;
            }
            break;
        }
        if (!TIFFReadDirectory(m_tif)) {
            m_chainBroken = true;
            break;
        }
    }
    // libtiff holds the last page found, unless the chain broke off: it then holds the
    // directory it could not take (a page dropped above, one seen before, or none whole).
    m_current = m_chainBroken ? -1 : int(m_offsets.size()) - 1;
    ReadDescription();
    FindFramesAfterOneDirectory();
    return true;
}

void TiffStackFile::ReadDescription()
{
    char* text = nullptr;
    if (Select(0) && TIFFGetField(m_tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text)
        m_description = ParseTiffStackDescription(text);
}

void TiffStackFile::FindFramesAfterOneDirectory()
{
    if (m_offsets.size() != 1 || m_chainBroken || m_firstCut >= 0
        || m_description.source != TiffStackDescription::Source::ImageJ || m_description.images < 2 || !Select(0))
        return;
    m_afterOne.stated = m_description.images;
    // Plainly there: one grey sample a pixel, 8 or 16 bits of integers, rows uncompressed and
    // as they stand, in strips that hold exactly their rows and follow one another.
    const TiffPageFields f = ReadTiffPageFields(m_tif);
    const bool grey = f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE
                      || f.photometric == PHOTOMETRIC_PALETTE;
    const bool integers = f.format == SAMPLEFORMAT_UINT || f.format == SAMPLEFORMAT_INT;
    if (f.compression != COMPRESSION_NONE || TIFFIsTiled(m_tif) || f.spp != 1 || (f.bps != 8 && f.bps != 16)
        || !integers || !grey || f.orientation != ORIENTATION_TOPLEFT || f.width == 0 || f.height == 0)
        return;
    const uint64_t lineBytes = uint64_t(TIFFScanlineSize64(m_tif));
    if (lineBytes != uint64_t(f.width) * (f.bps / 8))
        return;
    const uint32_t rowsPerStrip = f.rowsPerStrip == 0 || f.rowsPerStrip > f.height ? f.height : f.rowsPerStrip;
    if (!StripsFollowOneAnother(m_tif, f.height, rowsPerStrip, lineBytes))
        return;
    const uint64_t start = TIFFGetStrileOffset(m_tif, 0), frameBytes = lineBytes * f.height;
    if (start > m_fileSize || m_fileSize - start < frameBytes)
        return;
    // No frame is read from bytes the file uses for its own structures: the frames end where
    // its directory, the values of its tags or what they point at would lie under one.
    std::vector<ByteRange> used;
    const uint64_t inFile = std::min<uint64_t>(uint64_t(m_afterOne.stated), (m_fileSize - start) / frameBytes);
    uint64_t free = inFile;
    if (!StructuresFromDirectory(m_offsets[0], used))
        free = 1;
    for (const ByteRange& r : used)
        if (r.end > r.begin && r.end > start + frameBytes)
            free = std::min<uint64_t>(free, (std::max(r.begin, start + frameBytes) - start) / frameBytes);
    m_frameBytes = frameBytes;
    m_afterOne.plain = true;
    m_afterOne.held = int64_t(std::min(inFile, free));
    m_afterOne.onStructures = free < inFile;
}

bool TiffStackFile::StructuresFromDirectory(uint64_t first, std::vector<ByteRange>& used)
{
    const bool big = TIFFIsBigTIFF(m_tif) != 0, bigEndian = TIFFIsBigEndian(m_tif) != 0;
    const uint64_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    constexpr uint64_t kMostEntries = 1 << 16, kMostValues = 1 << 16;
    constexpr size_t kMostDirectories = 64;
    auto number = [&](const uint8_t* p, uint64_t n) {
        uint64_t v = 0;
        for (uint64_t i = 0; i < n; ++i)
            v |= uint64_t(p[i]) << (8 * (bigEndian ? n - 1 - i : i));
        return v;
    };
    auto read = [&](uint64_t at, uint64_t n, std::vector<uint8_t>& out) {
        out.resize(size_t(n));
        return at <= m_fileSize && n <= m_fileSize - at && m_file.Seek(long(at), SEEK_SET)
               && m_file.Read(out.data(), 1, size_t(n)) == size_t(n);
    };
    used.push_back({0, big ? 16u : 8u});   // the file's header
    std::vector<uint64_t> directories{first};
    std::unordered_set<uint64_t> seen;
    std::vector<uint8_t> block, values;
    for (size_t d = 0; d < directories.size(); ++d) {
        const uint64_t at = directories[d];
        if (!seen.insert(at).second)
            continue;
        if (seen.size() > kMostDirectories || !read(at, countBytes, block))
            return false;
        const uint64_t count = number(block.data(), countBytes);
        if (count > kMostEntries || !read(at + countBytes, count * entryBytes, block))
            return false;
        used.push_back({at, at + countBytes + count * entryBytes + fieldBytes});
        // Each entry's values where they do not fit in the entry; the offsets of directories it
        // points at; the strips or tiles it places (the first page's own lie before its frames).
        std::vector<uint64_t> offsets, lengths;
        for (uint64_t e = 0; e < count; ++e) {
            const uint8_t* entry = block.data() + e * entryBytes;
            const uint16_t tag = uint16_t(number(entry, 2)), type = uint16_t(number(entry + 2, 2));
            const uint64_t n = number(entry + 4, fieldBytes), each = TypeBytes(type);
            if (each == 0 || n > m_fileSize / each)
                continue;   // a type of no known size, or more values than the file has bytes: no values read
            const uint64_t bytes = n * each;
            const uint8_t* field = entry + 4 + fieldBytes;
            uint64_t valuesAt = 0;
            if (bytes > fieldBytes) {
                valuesAt = number(field, fieldBytes);
                used.push_back({valuesAt, valuesAt <= UINT64_MAX - bytes ? valuesAt + bytes : UINT64_MAX});
            }
            const bool directoriesNamed = PointsAtDirectories(tag, type);
            const bool dataPlaced = tag == 273 || tag == 279 || tag == 324 || tag == 325;
            if ((!directoriesNamed && !dataPlaced) || !OffsetType(type))
                continue;
            if (n > kMostValues)
                return false;
            if (bytes > fieldBytes) {
                if (!read(valuesAt, bytes, values))
                    return false;
            } else {
                values.assign(field, field + bytes);
            }
            std::vector<uint64_t> list;
            for (uint64_t i = 0; i < n; ++i)
                list.push_back(number(values.data() + i * each, each));
            if (directoriesNamed)
                directories.insert(directories.end(), list.begin(), list.end());
            else if (tag == 273 || tag == 324)
                offsets = list;
            else
                lengths = list;
        }
        for (size_t i = 0; i < offsets.size() && i < lengths.size(); ++i)
            if (offsets[i] <= UINT64_MAX - lengths[i])
                used.push_back({offsets[i], offsets[i] + lengths[i]});
    }
    return true;
}

bool TiffStackFile::NextPointerInsideFile(uint64_t directory)
{
    const bool big = TIFFIsBigTIFF(m_tif) != 0;
    const uint64_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, pointerBytes = big ? 8 : 4;
    uint8_t raw[8] = {};
    if (directory > m_fileSize || m_fileSize - directory < countBytes || !m_file.Seek(long(directory), SEEK_SET)
        || m_file.Read(raw, 1, size_t(countBytes)) != countBytes)
        return false;
    uint64_t count = 0;
    for (uint64_t i = 0; i < countBytes; ++i)
        count |= uint64_t(raw[i]) << (8 * (TIFFIsBigEndian(m_tif) ? countBytes - 1 - i : i));
    const uint64_t end = directory + countBytes + count * entryBytes + pointerBytes;
    return count < (uint64_t(1) << 32) && end <= m_fileSize;
}

bool TiffStackFile::Select(int page)
{
    if (!m_tif || page < 0 || page >= Pages())
        return false;
    // The frames stored after the one directory are described by it.
    const int directory = m_afterOne.plain ? 0 : page;
    if (directory == m_current)
        return true;
    m_current = -1;
    if (!TIFFSetSubDirectory(m_tif, m_offsets[size_t(directory)]))
        return false;
    m_current = directory;
    return true;
}

bool TiffStackFile::Describe(int page, PageKind& kind)
{
    TiffMessageSource messages(m_path);
    if (!Select(page))
        return false;
    const TiffPageFields fields = ReadTiffPageFields(m_tif);
    switch (fields.format) {
    case SAMPLEFORMAT_INT: kind.samples = PageKind::Samples::Signed; break;
    case SAMPLEFORMAT_IEEEFP:
    case SAMPLEFORMAT_COMPLEXIEEEFP: kind.samples = PageKind::Samples::Float; break;
    case SAMPLEFORMAT_COMPLEXINT: kind.samples = PageKind::Samples::Complex; break;
    default: kind.samples = PageKind::Samples::Unsigned; break;
    }
    const uint16_t p = fields.photometric;
    kind.grey = p == PHOTOMETRIC_MINISWHITE || p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_PALETTE;
    kind.bits = fields.bps;
    return true;
}

TiffStackFile::PageRead TiffStackFile::ReadPage(int page, uint32_t width, uint32_t height, float* plane,
                                                std::string& error)
{
    TiffMessageSource messages(m_path);
    if (!Select(page)) {
        error = "Error: page not present in TIFF file";
        return PageRead::Failed;
    }
    TIFF* tif = m_tif;
    const TiffPageFields fields = ReadTiffPageFields(tif);
    const uint16_t compression = fields.compression, spp = fields.spp, bps = fields.bps, photometric = fields.photometric,
                   orientation = fields.orientation, planar = fields.planar, format = fields.format;
    const uint32_t w = fields.width, h = fields.height;
    // What the decoder reads as grey samples, standing as stored: 16-bit pages (the first
    // sample of each pixel, whatever the photometric) and pages of 8-bit indices; 8-bit
    // samples that are signed integers are read here with their sign.
    const bool integers = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT;
    const bool grey8 = bps == 8 && integers && (spp == 1 || (spp == 2 && planar == PLANARCONFIG_CONTIG))
                       && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK
                           || photometric == PHOTOMETRIC_PALETTE);
    const bool grey16 = bps == 16 && spp >= 1 && spp <= 4 && integers;
    // An 8-bit grey level stored multiplied by its alpha is divided back by the decoder.
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    const bool premultiplied = bps == 8 && spp == 2 && photometric == PHOTOMETRIC_MINISBLACK &&
                               TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount >= 1 &&
                               extraKinds && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    // A frame stored after the one directory lies this far past the first page's rows.
    const uint64_t shift = m_afterOne.plain ? uint64_t(page) * m_frameBytes : 0;
    if (premultiplied || w != width || h != height || TIFFIsTiled(tif) || orientation != ORIENTATION_TOPLEFT
        || !(grey8 || grey16)) {
        if (shift == 0)
            return PageRead::NotHandled;
        error = "the page is not of the stack's frame size";
        return PageRead::Failed;
    }
    try {
        CheckTiffPageAgainstFile(tif, m_fileSize, h, bps, spp, compression);
    } catch (const char* text) {
        error = text;
        return PageRead::Failed;
    }
    const uint32_t stride = planar == PLANARCONFIG_CONTIG ? spp : 1;
    const uint64_t lineBytes = uint64_t(TIFFScanlineSize64(tif));
    if (lineBytes == 0 || uint64_t(w) * stride * (bps / 8) > lineBytes) {
        error = "Corrupted TIFF file!";
        return PageRead::Failed;
    }
    uint32_t rowsPerStrip = fields.rowsPerStrip;
    if (rowsPerStrip == 0 || rowsPerStrip > h)
        rowsPerStrip = h;
    // The strips of the first sample plane, row after row, all read before any sample is
    // stored: a page that cannot be read whole leaves the plane as it was.
    const uint64_t pageBytes = lineBytes * h;
    if (m_page.size() < pageBytes)
        m_page.resize(size_t(pageBytes));
    const bool together = compression == COMPRESSION_NONE && StripsFollowOneAnother(tif, h, rowsPerStrip, lineBytes);
    const uint64_t first = TIFFGetStrileOffset(tif, 0) + shift;
    if (shift > 0 && (!together || pageBytes != m_frameBytes || first > m_fileSize || m_fileSize - first < pageBytes)) {
        error = "TIFF file shorter than its page";
        return PageRead::Failed;
    }
    if (together) {
        // Uncompressed rows that lie one after another in the file: one read, as libtiff
        // would deliver them (samples in this machine's byte order).
        if (!m_file.Seek(long(first), SEEK_SET)
            || m_file.Read(m_page.data(), 1, size_t(pageBytes)) != size_t(pageBytes)) {
            error = "Corrupted TIFF file!";
            return PageRead::Failed;
        }
        if (bps == 16 && TIFFIsByteSwapped(tif))
            TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(m_page.data()), tmsize_t(pageBytes / 2));
    } else {
        for (uint32_t r = 0, s = 0; r < h; r += rowsPerStrip, ++s) {
            const tmsize_t want = tmsize_t(lineBytes * std::min(rowsPerStrip, h - r));
            if (TIFFReadEncodedStrip(tif, s, m_page.data() + size_t(r) * lineBytes, want) != want) {
                error = "Corrupted TIFF file!"; // a page that lost rows is not a frame
                return PageRead::Failed;
            }
        }
    }
    if (bps == 8 && format == SAMPLEFORMAT_INT)
        PutRows<int8_t>(m_page.data(), h, size_t(lineBytes), w, stride, plane);
    else if (bps == 8)
        PutRows<uint8_t>(m_page.data(), h, size_t(lineBytes), w, stride, plane);
    else if (format == SAMPLEFORMAT_INT)
        PutRows<int16_t>(m_page.data(), h, size_t(lineBytes), w, stride, plane);
    else
        PutRows<uint16_t>(m_page.data(), h, size_t(lineBytes), w, stride, plane);
    return PageRead::Ok;
}
