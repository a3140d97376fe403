// TIFF directories read from the file's own bytes, without the TIFF library: the header, a
// directory's entries and where each puts its values, the link to the next directory. The
// stack reader uses them to weigh what the library would load before it reads a directory,
// and to find where a page's directories and tag data lie in the file. Plain C++.
#pragma once

#include "imagelib/CpFile.h"

#include <cstdint>
#include <vector>

namespace tiffraw {

// Bytes of one value of a TIFF field type; 0 for a type the format does not define.
uint64_t TypeBytes(uint16_t type);

// How the file lays out its numbers: byte order, classic TIFF or BigTIFF.
struct Layout
{
    bool big = false, bigEndian = false;
    uint64_t HeaderBytes() const { return big ? 16 : 8; }
    uint64_t CountBytes() const { return big ? 8 : 2; }
    uint64_t EntryBytes() const { return big ? 20 : 12; }
    uint64_t FieldBytes() const { return big ? 8 : 4; } // an entry's value field, and a link
    uint64_t Number(const uint8_t* p, uint64_t n) const;
};

// One entry as the directory stores it.
struct Entry
{
    uint16_t tag = 0, type = 0;
    uint64_t count = 0;
    // count x the size of the type: the bytes of its values; 0 for a type of no known size, or
    // for more values than `fileSize` bytes could hold (no such values are in the file).
    uint64_t bytes = 0;
    bool outside = false;          // the values do not fit the entry's field: they lie at valuesAt
    uint64_t valuesAt = 0;
    const uint8_t* field = nullptr; // the entry's field (FieldBytes), its values when they fit
};
Entry EntryAt(const uint8_t* entry, const Layout& layout, uint64_t fileSize);

// A directory: where it lies, its entries as stored, where the next one lies.
struct Directory
{
    uint64_t at = 0, count = 0, next = 0;
    std::vector<uint8_t> entries; // count x EntryBytes
    uint64_t Bytes(const Layout& layout) const
    {
        return layout.CountBytes() + count * layout.EntryBytes() + layout.FieldBytes();
    }
};

// Reads `n` bytes at `at` of a stream of `fileSize` bytes; false when they are not all there.
bool ReadAt(CpFile& file, uint64_t fileSize, uint64_t at, uint64_t n, std::vector<uint8_t>& out);
// The file's byte order, kind and where its first directory lies; false for no TIFF header.
bool ReadHeader(CpFile& file, uint64_t fileSize, Layout& layout, uint64_t& first);
// The directory at `at`, when it lies whole inside the file and holds at most `mostEntries`
// entries (`count` is set whenever the count itself could be read).
bool ReadDirectory(CpFile& file, uint64_t fileSize, const Layout& layout, uint64_t at, uint64_t mostEntries,
                   Directory& dir);

} // namespace tiffraw
