// TIFF directories read from the file's own bytes (see TiffRawDirectory.h), and the weighing
// of a file's tag data before the TIFF library reads it (TiffTagDataRefusal, TiffStack.h).
#include "imagelib/TiffRawDirectory.h"
#include "imagelib/TiffStack.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>

namespace tiffraw {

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

uint64_t Layout::Number(const uint8_t* p, uint64_t n) const
{
    uint64_t v = 0;
    for (uint64_t i = 0; i < n; ++i)
        v |= uint64_t(p[i]) << (8 * (bigEndian ? n - 1 - i : i));
    return v;
}

Entry EntryAt(const uint8_t* entry, const Layout& layout, uint64_t fileSize)
{
    Entry e;
    e.tag = uint16_t(layout.Number(entry, 2));
    e.type = uint16_t(layout.Number(entry + 2, 2));
    e.count = layout.Number(entry + 4, layout.FieldBytes());
    e.field = entry + 4 + layout.FieldBytes();
    const uint64_t each = TypeBytes(e.type);
    if (each == 0 || e.count > fileSize / each)
        return e;
    e.bytes = e.count * each;
    e.outside = e.bytes > layout.FieldBytes();
    if (e.outside)
        e.valuesAt = layout.Number(e.field, layout.FieldBytes());
    return e;
}

bool ReadAt(CpFile& file, uint64_t fileSize, uint64_t at, uint64_t n, std::vector<uint8_t>& out)
{
    out.resize(size_t(n));
    return at <= fileSize && n <= fileSize - at && file.Seek(long(at), SEEK_SET)
           && file.Read(out.data(), 1, size_t(n)) == size_t(n);
}

bool ReadHeader(CpFile& file, uint64_t fileSize, Layout& layout, uint64_t& first)
{
    std::vector<uint8_t> h;
    if (!ReadAt(file, fileSize, 0, 8, h) || h[0] != h[1] || (h[0] != 'I' && h[0] != 'M'))
        return false;
    layout.bigEndian = h[0] == 'M';
    const uint64_t magic = layout.Number(h.data() + 2, 2);
    layout.big = magic == 43;
    if (magic != 42 && !layout.big)
        return false;
    if (!layout.big) {
        first = layout.Number(h.data() + 4, 4);
        return true;
    }
    if (!ReadAt(file, fileSize, 0, 16, h))
        return false;
    first = layout.Number(h.data() + 8, 8);
    return true;
}

bool ReadDirectory(CpFile& file, uint64_t fileSize, const Layout& layout, uint64_t at, uint64_t mostEntries,
                   Directory& dir)
{
    dir = Directory();
    dir.at = at;
    std::vector<uint8_t> raw;
    if (!ReadAt(file, fileSize, at, layout.CountBytes(), raw))
        return false;
    dir.count = layout.Number(raw.data(), layout.CountBytes());
    if (dir.count > mostEntries || dir.Bytes(layout) > fileSize - at)
        return false;
    if (!ReadAt(file, fileSize, at + layout.CountBytes(), dir.count * layout.EntryBytes() + layout.FieldBytes(), raw))
        return false;
    dir.next = layout.Number(raw.data() + dir.count * layout.EntryBytes(), layout.FieldBytes());
    raw.resize(size_t(dir.count * layout.EntryBytes()));
    dir.entries.swap(raw);
    return true;
}

} // namespace tiffraw

namespace {

std::string PagesText(uint64_t page)
{
    return page == 1 ? std::string("page 1") : "pages 1 to " + std::to_string(page);
}

TiffTagDataWalk WalkTagData(CpFile& file)
{
    TiffTagDataWalk walk;
    const long size = file.Size();
    const uint64_t fileSize = uint64_t(std::max(size, 0L));
    tiffraw::Layout layout;
    uint64_t at = 0;
    if (!tiffraw::ReadHeader(file, fileSize, layout, at))
        return walk;   // the TIFF library says what is wrong with it
    auto refuse = [&walk](const std::string& why) {
        walk.refusal = why;
        return walk;
    };
    std::unordered_set<uint64_t> seen;
    std::unordered_set<uint16_t> tags;   // the tags of the pages so far
    // The blocks of values the pages' tags place outside their entries, each counted once
    // however many entries and pages point at it (the TIFF format lets pages share one).
    struct Block
    {
        uint64_t at, bytes;
        bool operator==(const Block& o) const { return at == o.at && bytes == o.bytes; }
    };
    struct BlockHash
    {
        size_t operator()(const Block& b) const { return std::hash<uint64_t>()(b.at * 0x9E3779B97F4A7C15ull ^ b.bytes); }
    };
    std::unordered_set<Block, BlockHash> blocks;
    uint64_t blockBytes = 0;   // of the distinct blocks
    uint64_t read = 0;         // bytes of values the library reads walking the pages once
    uint64_t unknownTags = 0, unknownCost = 0;   // tags the TIFF library does not know, on all pages
    const uint64_t mostUnknownCost = kMostUnknownTagCost + fileSize / kFileBytesPerUnknownTagCost;
    const uint64_t mostRead = kMostRepeatedTagBytes + kRepeatedTagBytesPerFileByte * fileSize;
    tiffraw::Directory dir;
    for (uint64_t page = 1; at != 0 && seen.insert(at).second; ++page) {
        if (!tiffraw::ReadDirectory(file, fileSize, layout, at, kMostPageTags, dir)) {
            if (page > 1) {
                // A later page whose directory cannot be read ends the chain there: the
                // pages before it are a stack.
                walk.pages = page - 1;
                walk.cut = true;
                break;
            }
            if (dir.count > kMostPageTags)
                return refuse("the directory of page 1 holds " + std::to_string(dir.count)
                              + " tags, where a stack's page holds a few dozen; a page of more than "
                              + std::to_string(kMostPageTags) + " tags is not read");
            break;   // the chain ends here: the TIFF library says so
        }
        uint64_t stated = 0;   // bytes of values this page's tags place outside their entries
        uint64_t unknown = 0;
        for (uint64_t i = 0; i < dir.count; ++i) {
            const tiffraw::Entry e = tiffraw::EntryAt(dir.entries.data() + i * layout.EntryBytes(), layout, fileSize);
            if (e.outside && e.valuesAt <= fileSize && e.bytes <= fileSize - e.valuesAt) {
                stated += e.bytes;
                if (blocks.insert({e.valuesAt, e.bytes}).second)
                    blockBytes += e.bytes;
            }
            tags.insert(e.tag);
            unknown += TiffLibraryKnowsTag(e.tag) ? 0 : 1;
        }
        read += stated;
        unknownTags += unknown;
        unknownCost += UnknownTagCost(unknown);
        // The TIFF library keeps a description of every tag it meets that it does not know,
        // at a cost that grows faster than their number: the pages of a stack hold one set of
        // tags between them.
        if (tags.size() > kMostPageTags)
            return refuse("pages 1 to " + std::to_string(page) + " hold " + std::to_string(tags.size())
                          + " different tags, where the pages of a stack hold a few dozen between them; pages of more than "
                          + std::to_string(kMostPageTags) + " different tags are not read");
        // It describes anew every tag it does not know on every page it reads.
        if (unknownCost > mostUnknownCost)
            return refuse(PagesText(page) + " hold " + std::to_string(unknownTags)
                          + " tags the TIFF library does not know, where a stack's page holds a few: it would take "
                            "seconds to read them");
        // It holds the values of all of a page's tags at once, and reads them again for every page.
        if (stated > fileSize + kMostSharedTagBytes || blockBytes > fileSize + kMostSharedTagBytes || read > mostRead) {
            const bool one = stated > fileSize + kMostSharedTagBytes;
            return refuse("the tags of " + (one ? "page " + std::to_string(page) : PagesText(page)) + " state "
                          + std::to_string(one ? stated : read) + " bytes of values in a file of " + std::to_string(fileSize)
                          + " bytes: they point at the same bytes over and over, as no stack's tags do");
        }
        at = dir.next;
    }
    return walk;
}

} // namespace

TiffTagDataWalk WalkTiffTagData(CpFile& file)
{
    // A small file is walked in memory: its directories may be many, each read apart.
    constexpr long kReadWhole = 1 << 20;
    const long size = file.Size();
    std::vector<uint8_t> bytes;
    TiffTagDataWalk walk;
    if (size > 0 && size <= kReadWhole && tiffraw::ReadAt(file, uint64_t(size), 0, uint64_t(size), bytes)) {
        CpMemFile memory(bytes.data(), DWORD(bytes.size()));
        walk = WalkTagData(memory);
    } else {
        walk = WalkTagData(file);
    }
    file.Seek(0, SEEK_SET);   // where the TIFF library starts reading
    return walk;
}

std::string TiffTagDataRefusal(CpFile& file) { return WalkTiffTagData(file).refusal; }

std::string TiffTagDataRefusal(const std::string& path)
{
    CpIOFile file;
    if (!file.Open(path.c_str(), "rb"))
        return std::string();   // the caller finds that it cannot be opened
    return TiffTagDataRefusal(file);
}
