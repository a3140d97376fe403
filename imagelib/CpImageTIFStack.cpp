// TIFF stacks kept open from page to page (see TiffStack.h).
#include "imagelib/TiffStack.h"
#include "imagelib/CpImageTIF.h"

#include "imagelib/TiffRawDirectory.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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

// Tags whose values are offsets of further directories (sub-images, EXIF, GPS, interoperability).
bool PointsAtDirectories(uint16_t tag, uint16_t type)
{
    return tag == 330 || tag == 34665 || tag == 34853 || tag == 40965 || type == 13 || type == 18;
}

// Types that offsets and lengths are stored in (shorts, longs, 64-bit and directory offsets).
bool OffsetType(uint16_t type) { return type == 3 || type == 4 || type == 13 || type == 16 || type == 18; }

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

bool TiffLibraryKnowsTag(uint16_t tag)
{
    // Asked once of a handle on a file of one small page, whose own tags are all known.
    static const std::vector<bool> known = [] {
        std::vector<bool> k(65536, false);
        const uint8_t page[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0,
                                0, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,      // width 1
                                1, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,      // height 1
                                17, 1, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0,     // the strip: the header
                                0, 0, 0, 0};
        std::vector<uint8_t> bytes(std::begin(page), std::end(page));
        CpMemFile memory(bytes.data(), DWORD(bytes.size()));
        TiffMessageCapture quiet;
        TIFF* tif = TIFFOpenCpFile(&memory, "rb");
        if (!tif)
            return k;
        for (uint32_t t = 0; t < 65536; ++t)
            k[t] = TIFFFindField(tif, t, TIFF_ANY) != nullptr;
        TIFFClose(tif);
        return k;
    }();
    return known[tag];
}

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
    m_refusal.clear();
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
    std::error_code failed;
    const int64_t changed =
        int64_t(std::filesystem::last_write_time(std::filesystem::u8path(path), failed).time_since_epoch().count());
    const bool known = m_found.known && !failed && m_found.path == path && m_found.size == m_fileSize
                       && m_found.changed == changed;
    // Directories whose tag data no stack needs are not given to the TIFF library at all; a
    // later page whose directory cannot be read ends the chain before it.
    TiffTagDataWalk walk;
    if (!known) {
        walk = WalkTiffTagData(m_file);
        if (!walk.refusal.empty()) {
            m_file.Close();
            m_refusal = walk.refusal;
            if (error)
                *error = walk.refusal;
            return false;
        }
    }
    m_tif = TIFFOpenCpFile(&m_file, "rb");
    if (!m_tif) {
        m_file.Close();
        if (error)
            *error = "Error encountered while opening TIFF file";
        return false;
    }
    if (known && !m_found.offsets.empty()) {
        m_offsets = m_found.offsets;
        m_chainBroken = m_found.chainBroken;
        m_firstCut = m_found.firstCut;
        m_description = m_found.description;
        m_afterOne = m_found.afterOne;
        m_frameBytes = m_found.frameBytes;
        m_current = TIFFCurrentDirOffset(m_tif) == m_offsets[0] ? 0 : -1;
        return true;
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
        if ((walk.cut && m_offsets.size() >= walk.pages) || !TIFFReadDirectory(m_tif)) {
            m_chainBroken = true;
            break;
        }
    }
    // libtiff holds the last page found, unless the chain broke off: it then holds the
    // directory it could not take (a page dropped above, one seen before, or none whole).
    m_current = m_chainBroken ? -1 : int(m_offsets.size()) - 1;
    ReadDescription();
    FindFramesAfterOneDirectory();
    m_found = Found{!failed, path, m_fileSize, changed, m_offsets, m_chainBroken, m_firstCut, m_description, m_afterOne,
                    m_frameBytes};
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
    // its directory, the values of its tags or what they point at would lie under one, or a
    // directory it held before (and the values of its tags).
    std::vector<ByteRange> used;
    const uint64_t inFile = std::min<uint64_t>(uint64_t(m_afterOne.stated), (m_fileSize - start) / frameBytes);
    const bool followed = StructuresFromDirectory(m_offsets[0], used) && DirectoriesLeftBehind(start + frameBytes, used);
    uint64_t free = followed ? inFile : 1;
    for (const ByteRange& r : used)
        if (r.end > r.begin && r.end > start + frameBytes)
            free = std::min<uint64_t>(free, (std::max(r.begin, start + frameBytes) - start) / frameBytes);
    m_frameBytes = frameBytes;
    m_afterOne.plain = true;
    m_afterOne.held = int64_t(std::min(inFile, free));
    m_afterOne.onStructures = followed && free < inFile;
    m_afterOne.unfollowed = !followed && inFile > 1;
}

tiffraw::Layout TiffStackFile::RawLayout() const
{
    tiffraw::Layout layout;
    layout.big = TIFFIsBigTIFF(m_tif) != 0;
    layout.bigEndian = TIFFIsBigEndian(m_tif) != 0;
    return layout;
}

bool TiffStackFile::StructuresFromDirectory(uint64_t first, std::vector<ByteRange>& used)
{
    const tiffraw::Layout layout = RawLayout();
    constexpr uint64_t kMostEntries = 1 << 16, kMostValues = 1 << 16;
    constexpr size_t kMostDirectories = 64;
    // The walk reads no more than the file's own bytes, and a little more, of directories and
    // the values of their tags: a file whose entries point at the same bytes over and over
    // costs it no more than one that does not.
    uint64_t budget = m_fileSize + kMostSharedTagBytes;
    used.push_back({0, layout.HeaderBytes()});   // the file's header
    std::vector<uint64_t> directories{first};
    std::unordered_set<uint64_t> seen{first};
    tiffraw::Directory dir;
    std::vector<uint8_t> values;
    for (size_t d = 0; d < directories.size(); ++d) {
        const uint64_t at = directories[d];
        if (at < layout.HeaderBytes())
            continue;   // the header is no directory: such an offset names none
        if (!tiffraw::ReadDirectory(m_file, m_fileSize, layout, at, kMostEntries, dir)) {
            // A directory that the file does not hold whole: it holds no more of it than up
            // to its end, and the entries that would lie past the end place nothing.
            if (at < m_fileSize)
                used.push_back({at, m_fileSize});
            continue;
        }
        const uint64_t bytes = dir.Bytes(layout);
        if (bytes > budget)
            return false;
        budget -= bytes;
        used.push_back({at, at + bytes});
        // Each entry's values where they do not fit in the entry; the offsets of directories it
        // points at; the strips or tiles it places (the first page's own lie before its frames).
        std::vector<uint64_t> offsets, lengths;
        for (uint64_t i = 0; i < dir.count; ++i) {
            const tiffraw::Entry e = tiffraw::EntryAt(dir.entries.data() + i * layout.EntryBytes(), layout, m_fileSize);
            if (e.bytes == 0)
                continue;   // a type of no known size, or more values than the file has bytes
            if (e.outside)
                used.push_back({e.valuesAt, e.valuesAt <= UINT64_MAX - e.bytes ? e.valuesAt + e.bytes : UINT64_MAX});
            const bool directoriesNamed = PointsAtDirectories(e.tag, e.type);
            const bool dataPlaced = e.tag == 273 || e.tag == 279 || e.tag == 324 || e.tag == 325;
            if ((!directoriesNamed && !dataPlaced) || !OffsetType(e.type))
                continue;
            if (e.count > kMostValues)
                return false;
            if (e.outside) {
                if (e.bytes > budget)
                    return false;
                budget -= e.bytes;
                if (!tiffraw::ReadAt(m_file, m_fileSize, e.valuesAt, e.bytes, values))
                    continue;   // values the file does not hold place nothing in it
            } else {
                values.assign(e.field, e.field + e.bytes);
            }
            const uint64_t each = tiffraw::TypeBytes(e.type);
            std::vector<uint64_t> list;
            for (uint64_t v = 0; v < e.count; ++v)
                list.push_back(layout.Number(values.data() + v * each, each));
            if (directoriesNamed) {
                for (uint64_t offset : list)
                    if (seen.insert(offset).second) {
                        if (seen.size() > kMostDirectories)
                            return false;
                        directories.push_back(offset);
                    }
            } else if (e.tag == 273 || e.tag == 324) {
                offsets.swap(list);
            } else {
                lengths.swap(list);
            }
        }
        for (size_t i = 0; i < offsets.size() && i < lengths.size(); ++i)
            if (offsets[i] <= UINT64_MAX - lengths[i])
                used.push_back({offsets[i], offsets[i] + lengths[i]});
    }
    return true;
}

bool TiffStackFile::DirectoriesLeftBehind(uint64_t from, std::vector<ByteRange>& used)
{
    const tiffraw::Layout layout = RawLayout();
    // A directory left behind lies where the file ended when it was written: right after the
    // data of the page copied, or after what an earlier edit wrote; the values of its tags may
    // lie before it. The first kSearched bytes from `from` on are searched; no more than
    // kMostLooks entries are looked at.
    constexpr uint64_t kSearched = uint64_t(4) << 20, kMostLooks = uint64_t(1) << 22;
    constexpr uint64_t kMostTags = 4096; // no directory of more is read by the TIFF library
    const uint64_t to = std::min(m_fileSize, from <= UINT64_MAX - kSearched ? from + kSearched : UINT64_MAX);
    if (from >= to)
        return true;
    // The bytes searched, and as many after them as the longest directory starting among them takes.
    const uint64_t longest = layout.CountBytes() + kMostTags * layout.EntryBytes() + layout.FieldBytes();
    const uint64_t end = std::min(m_fileSize, to + longest);
    std::vector<uint8_t> bytes;
    if (!tiffraw::ReadAt(m_file, m_fileSize, from, end - from, bytes))
        return true;   // no frame is read from bytes the file does not hold
    uint64_t looks = 0;
    const uint64_t C = layout.CountBytes(), E = layout.EntryBytes();
    // Whether a page's directory starts at p (from <= p < to); its blocks go to `used`.
    auto directoryAt = [&](uint64_t p) {
        const uint8_t* at = bytes.data() + (p - from);
        const uint64_t count = layout.Number(at, C);
        if (count < 3 || count > kMostTags || C + count * E + layout.FieldBytes() > end - p)
            return true;
        // A page's directory: entries of known types in ascending order of their tags, their
        // values inside the file; a width, a height, and where the page's data lie.
        bool width = false, height = false, data = false, ok = true;
        std::vector<ByteRange> values;
        for (uint64_t i = 0; i < count && ok; ++i) {
            if (++looks > kMostLooks)
                return false;
            const tiffraw::Entry e = tiffraw::EntryAt(at + C + i * E, layout, m_fileSize);
            const uint16_t previous = i == 0 ? 0 : uint16_t(layout.Number(at + C + (i - 1) * E, 2));
            ok = (i == 0 || e.tag > previous) && tiffraw::TypeBytes(e.type) > 0 && (e.count == 0 || e.bytes > 0)
                 && (!e.outside || e.bytes <= m_fileSize - std::min(e.valuesAt, m_fileSize));
            // The tags ascend: past 256, 257 or 324 the one missing cannot come any more.
            ok = ok && (width || e.tag <= 256) && (height || e.tag <= 257) && (data || e.tag <= 324);
            if (!ok)
                break;
            if (e.outside)
                values.push_back({e.valuesAt, e.valuesAt + e.bytes});
            const bool single = e.count == 1 && (e.type == 3 || e.type == 4 || e.type == 16);
            width = width || (e.tag == 256 && single);
            height = height || (e.tag == 257 && single);
            if ((e.tag == 273 || e.tag == 324) && OffsetType(e.type) && e.count > 0)
                data = data || e.outside || layout.Number(e.field, tiffraw::TypeBytes(e.type)) < m_fileSize;
        }
        const uint64_t next = layout.Number(at + C + count * E, layout.FieldBytes());
        if (!ok || !width || !height || !data || next >= m_fileSize)
            return true;
        used.push_back({p, p + C + count * E + layout.FieldBytes()});
        used.insert(used.end(), values.begin(), values.end());
        return true;
    };
    // As the tags ascend, a page's directory holds its width (tag 256) and right after it its
    // height (257): the bytes are searched a block at a time for that pair of tags, and each
    // place before it where the directory could start is tried, as far back as the entries
    // before the width are of known types with ascending tags.
    const uint8_t w0 = layout.bigEndian ? 1 : 0, w1 = layout.bigEndian ? 0 : 1;   // 256; 257 is 1, 1
    const uint8_t* b = bytes.data();
    const uint64_t n = bytes.size();
    const uint64_t first = C, last = n > E + 2 ? n - E - 2 : 0;   // where a width entry may lie, from `from`
    constexpr uint64_t kBlock = 64;
    for (uint64_t block = first; block <= last; block += kBlock) {
        const uint64_t stop = std::min(last + 1, block + kBlock);
        uint8_t any = 0;
        for (uint64_t q = block; q < stop; ++q)
            any |= uint8_t((b[q] == w0) & (b[q + 1] == w1) & (b[q + E] == 1) & (b[q + E + 1] == 1));
        if (!any)
            continue;
        for (uint64_t q = block; q < stop; ++q) {
            if (b[q] != w0 || b[q + 1] != w1 || b[q + E] != 1 || b[q + E + 1] != 1)
                continue;
            uint16_t above = 256;   // the tag of the entry after the one looked at
            for (uint64_t k = 0; q >= C + k * E; ++k) {
                const uint64_t p = q - C - k * E;   // from the start of `bytes`
                if (k > 0) {
                    const uint8_t* entry = b + (q - k * E);
                    const uint16_t tag = uint16_t(layout.Number(entry, 2));
                    if (tag >= above || tiffraw::TypeBytes(uint16_t(layout.Number(entry + 2, 2))) == 0)
                        break;
                    above = tag;
                }
                if (from + p >= to)
                    continue;
                if (!directoryAt(from + p))
                    return false;
            }
        }
    }
    return true;
}

bool TiffStackFile::NextPointerInsideFile(uint64_t directory)
{
    const tiffraw::Layout layout = RawLayout();
    std::vector<uint8_t> raw;
    if (!tiffraw::ReadAt(m_file, m_fileSize, directory, layout.CountBytes(), raw))
        return false;
    const uint64_t count = layout.Number(raw.data(), layout.CountBytes());
    tiffraw::Directory dir;
    dir.count = count;
    return count < (uint64_t(1) << 32) && dir.Bytes(layout) <= m_fileSize - directory;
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
    // libtiff numbers the directory by walking the chain to it: what it says of a chain that
    // breaks off or loops was told when the stack was opened.
    TiffMessageCapture chainDamage;
    const bool selected = TIFFSetSubDirectory(m_tif, m_offsets[size_t(directory)]) != 0;
    if (!m_chainBroken)
        chainDamage.PassOn();
    if (!selected)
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
    kind.width = fields.width;
    kind.height = fields.height;
    // The decoder turns pages of orientations 5 to 8 a quarter.
    if (fields.orientation >= ORIENTATION_LEFTTOP && fields.orientation <= ORIENTATION_LEFTBOT)
        std::swap(kind.width, kind.height);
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
