// TIFF stacks written byte by byte as other programs write them: each page's directory first,
// then its description and its strips or tiles, in either byte order; an ImageJ stack whose
// frames all follow its one directory; a page whose directory, or the values its entries do
// not hold, come after its data (as a page copied out of a stack by a tool is written) or
// between the frames after it; an EXIF directory that a page's directory points at; a page
// edited afterwards by a tool that writes its directory again at the end of the file. Where
// each page's data lies is kept, so that a test can cut the file inside any page.
// Uncompressed grey pages of 8 or 16 bits, of unsigned or signed integers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tiffbytes {

struct Page
{
    uint32_t width = 0, height = 0;
    uint16_t bps = 16;
    std::vector<int> samples;   // width x height, row after row, the top row first
    uint32_t tile = 0;          // square tiles of this size; 0: strips
    uint32_t rowsPerStrip = 0;  // 0: the whole page in one strip
    bool stripsReversed = false; // the strips stored last first (they do not follow one another)
    std::string description;
    std::vector<std::vector<int>> after; // frames stored right after this page's own rows
    // Where the directory lies: after this many frames (the page's own rows count as the
    // first); 0: before its rows. Where the values its entries do not hold lie: after this
    // many frames; -1: right after the directory; -2: right before it.
    int directoryAfter = 0;
    int valuesAfter = -1;
    uint16_t sampleFormat = 1;  // 1 unsigned, 2 signed integers (stated only when not 1)
    // An EXIF directory (of one entry) that the page's directory points at, after this many
    // frames; -1: none.
    int exifAfter = -1;
};

struct File
{
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint32_t>> data; // per page: where each strip or tile lies
};

class Writer
{
public:
    explicit Writer(bool bigEndian) : big_(bigEndian) {}

    File Write(const std::vector<Page>& pages)
    {
        File f;
        out_.clear();
        Put(big_ ? 0x4D4D : 0x4949, 2);
        Put(42, 2);
        size_t link = out_.size();
        Put(0, 4);
        for (const Page& p : pages)
            link = WritePage(p, f, link);
        f.bytes = out_;
        return f;
    }

private:
    struct Entry
    {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };

    void Put(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            out_.push_back(uint8_t(big_ ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
    }
    void Patch(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out_[at + size_t(i)] = uint8_t(big_ ? v >> (8 * (3 - i)) : v >> (8 * i));
    }
    void PutSample(int v, uint16_t bps) { Put(uint64_t(uint32_t(v)) & (bps == 8 ? 0xFFu : 0xFFFFu), bps / 8); }

    // The page's directory, its values, its data, the previous link pointed at its directory;
    // returns where its link to the next lies.
    size_t WritePage(const Page& p, File& f, size_t previousLink)
    {
        const uint32_t bytesPerSample = p.bps / 8u;
        // The blocks of data (strips or tiles), each a list of samples as stored.
        std::vector<std::vector<int>> blocks;
        if (p.tile) {
            for (uint32_t ty = 0; ty < p.height; ty += p.tile)
                for (uint32_t tx = 0; tx < p.width; tx += p.tile) {
                    std::vector<int> b;
                    for (uint32_t y = ty; y < ty + p.tile; ++y)
                        for (uint32_t x = tx; x < tx + p.tile; ++x)
                            b.push_back(y < p.height && x < p.width ? p.samples[size_t(y) * p.width + x] : 0);
                    blocks.push_back(b);
                }
        } else {
            const uint32_t rows = p.rowsPerStrip ? p.rowsPerStrip : p.height;
            for (uint32_t y0 = 0; y0 < p.height; y0 += rows) {
                const uint32_t y1 = std::min(p.height, y0 + rows);
                blocks.emplace_back(p.samples.begin() + long(size_t(y0) * p.width),
                                    p.samples.begin() + long(size_t(y1) * p.width));
            }
        }
        std::vector<uint32_t> counts;
        for (const std::vector<int>& b : blocks)
            counts.push_back(uint32_t(b.size()) * bytesPerSample);

        std::vector<Entry> entries = {
            {256, 4, {p.width}}, {257, 4, {p.height}}, {258, 3, {p.bps}}, {259, 3, {1}}, {262, 3, {1}}};
        const std::string text = p.description.empty() ? std::string() : p.description + '\0';
        if (!text.empty())
            entries.push_back({270, 2, {uint32_t(text.size())}});
        const uint16_t offsetsTag = p.tile ? 324 : 273;
        if (!p.tile) {
            entries.push_back({273, 4, std::vector<uint32_t>(blocks.size())});
            entries.push_back({277, 3, {1}});
            entries.push_back({278, 4, {p.rowsPerStrip ? p.rowsPerStrip : p.height}});
            entries.push_back({279, 4, counts});
        } else {
            entries.push_back({277, 3, {1}});
            entries.push_back({322, 4, {p.tile}});
            entries.push_back({323, 4, {p.tile}});
            entries.push_back({324, 4, std::vector<uint32_t>(blocks.size())});
            entries.push_back({325, 4, counts});
        }
        if (p.sampleFormat != 1)
            entries.push_back({339, 3, {p.sampleFormat}});
        if (p.exifAfter >= 0)
            entries.push_back({34665, 4, {0}});   // where the EXIF directory lies, set below
        // The parts of the page in the order they are written: the directory (-1), the values
        // that do not fit in their entries (-2), the frames (the page's own rows 0, then those
        // after it); then where each starts.
        const size_t frames = 1 + p.after.size();
        std::vector<int> order;
        for (size_t k = 0; k <= frames; ++k) {
            if (size_t(p.directoryAfter) == k && p.valuesAfter == -2)
                order.push_back(-2);
            if (size_t(p.directoryAfter) == k)
                order.push_back(-1);
            if (size_t(p.directoryAfter) == k && p.valuesAfter == -1)
                order.push_back(-2);
            if (p.valuesAfter >= 0 && size_t(p.valuesAfter) == k)
                order.push_back(-2);
            if (p.exifAfter >= 0 && size_t(p.exifAfter) == k)
                order.push_back(-3);
            if (k < frames)
                order.push_back(int(k));
        }
        // The values an entry does not hold, each padded to an even length: their bytes, and
        // where they lie from the start of the values (0 for values held in the entry).
        std::vector<size_t> where(entries.size(), 0), outside(entries.size(), 0);
        size_t valueBytes = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const size_t bytes = e.tag == 270 ? text.size() : e.values.size() * (e.type == 3 ? 2 : 4);
            if (bytes > 4 || e.tag == 270) {
                outside[i] = bytes;
                where[i] = valueBytes;
                valueBytes += bytes + (bytes & 1);
            }
        }
        const size_t dirBytes = 2 + 12 * entries.size() + 4;
        uint32_t ownBytes = 0;
        for (uint32_t c : counts)
            ownBytes += c;
        constexpr size_t kExifBytes = 2 + 12 + 4;
        size_t at = out_.size(), dir = 0, values = 0, own = 0, exif = 0;
        for (int part : order) {
            if (part == -1) {
                dir = at;
                at += dirBytes;
            } else if (part == -3) {
                exif = at;
                at += kExifBytes;
            } else if (part == -2) {
                values = at;
                at += valueBytes;
            } else {
                if (part == 0)
                    own = at;
                at += part == 0 ? ownBytes : p.after[size_t(part) - 1].size() * bytesPerSample;
            }
        }
        for (size_t i = 0; i < entries.size(); ++i)
            if (outside[i])
                where[i] += values;
        // Where the blocks go: in order, or the last first.
        std::vector<uint32_t> offsets(blocks.size());
        at = own;
        for (size_t k = 0; k < blocks.size(); ++k) {
            const size_t b = p.stripsReversed ? blocks.size() - 1 - k : k;
            offsets[b] = uint32_t(at);
            at += counts[b];
        }
        f.data.push_back(offsets);
        for (Entry& e : entries)
            if (e.tag == offsetsTag)
                e.values = offsets;
            else if (e.tag == 34665)
                e.values = {uint32_t(exif)};
        Patch(previousLink, uint32_t(dir));

        size_t link = 0;
        for (int part : order) {
            if (part == -1) {
                Put(entries.size(), 2);
                for (size_t i = 0; i < entries.size(); ++i) {
                    const Entry& e = entries[i];
                    Put(e.tag, 2);
                    Put(e.type, 2);
                    Put(e.tag == 270 ? text.size() : e.values.size(), 4);
                    if (outside[i]) {
                        Put(where[i], 4);
                    } else if (e.type == 3) {
                        Put(e.values[0], 2);
                        Put(0, 2);
                    } else {
                        Put(e.values[0], 4);
                    }
                }
                link = out_.size();
                Put(0, 4);
            } else if (part == -2) {
                for (size_t i = 0; i < entries.size(); ++i) {
                    if (!outside[i])
                        continue;
                    const Entry& e = entries[i];
                    if (e.tag == 270)
                        out_.insert(out_.end(), text.begin(), text.end());
                    else
                        for (uint32_t v : e.values)
                            Put(v, e.type == 3 ? 2 : 4);
                    if (outside[i] & 1)
                        out_.push_back(0);
                }
            } else if (part == -3) {
                Put(1, 2);      // one entry: the EXIF version, "0230", held in the entry
                Put(36864, 2);
                Put(7, 2);
                Put(4, 4);
                out_.insert(out_.end(), {'0', '2', '3', '0'});
                Put(0, 4);
            } else if (part == 0) {
                for (size_t k = 0; k < blocks.size(); ++k)
                    for (int v : blocks[p.stripsReversed ? blocks.size() - 1 - k : k])
                        PutSample(v, p.bps);
            } else {
                for (int v : p.after[size_t(part) - 1])
                    PutSample(v, p.bps);
            }
        }
        return link;
    }

    bool big_;
    std::vector<uint8_t> out_;
};

// A file of one page (classic TIFF, either byte order) edited as a tool that sets one tag does
// it, a description set afterwards: the page's directory is written again at the end of the
// file, with `description` as its description (added where it had none) and every value its
// entries do not hold written anew after it, and the header points at it; the old directory
// and its values stay where they were, no longer linked.
inline std::vector<uint8_t> EditedAfterwards(std::vector<uint8_t> b, const std::string& description)
{
    const bool big = b[0] == 'M';
    auto get = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(b[at + size_t(i)]) << (8 * (big ? n - 1 - i : i));
        return v;
    };
    auto put = [&](std::vector<uint8_t>& out, uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(uint8_t(big ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
    };
    auto typeBytes = [](uint64_t type) { return type == 3 ? 2u : type == 4 ? 4u : type == 5 ? 8u : 1u; };
    struct Entry
    {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> value;   // as stored
    };
    const size_t old = size_t(get(4, 4));
    std::vector<Entry> entries;
    for (size_t i = 0, n = size_t(get(old, 2)); i < n; ++i) {
        const size_t at = old + 2 + 12 * i;
        Entry e{uint16_t(get(at, 2)), uint16_t(get(at + 2, 2)), uint32_t(get(at + 4, 4)), {}};
        const size_t bytes = size_t(e.count) * typeBytes(e.type);
        const size_t from = bytes > 4 ? size_t(get(at + 8, 4)) : at + 8;
        e.value.assign(b.begin() + long(from), b.begin() + long(from + std::max<size_t>(bytes, 4)));
        if (e.tag != 270)
            entries.push_back(e);
    }
    const std::string text = description + '\0';
    entries.push_back({270, 2, uint32_t(text.size()), std::vector<uint8_t>(text.begin(), text.end())});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& c) { return a.tag < c.tag; });
    if (b.size() & 1)
        b.push_back(0);
    const size_t dir = b.size();
    size_t values = dir + 2 + 12 * entries.size() + 4;
    std::vector<uint8_t> block, after;
    put(block, entries.size(), 2);
    for (const Entry& e : entries) {
        put(block, e.tag, 2);
        put(block, e.type, 2);
        put(block, e.count, 4);
        if (e.value.size() > 4) {
            put(block, values + after.size(), 4);
            after.insert(after.end(), e.value.begin(), e.value.end());
            if (after.size() & 1)
                after.push_back(0);
        } else {
            block.insert(block.end(), e.value.begin(), e.value.begin() + 4);
        }
    }
    put(block, 0, 4);
    b.insert(b.end(), block.begin(), block.end());
    b.insert(b.end(), after.begin(), after.end());
    std::vector<uint8_t> link;
    put(link, dir, 4);
    std::copy(link.begin(), link.end(), b.begin() + 4);
    return b;
}

// Pages of 8 x 8 16-bit samples (sample i of page p = 1 + i + 100 p; an ImageJ page's frames
// after its own rows go on so, frame f for page f) whose directories hold entries beside their
// own, as files made to cost their reader do: `entries` entries of type `type` from tag `tag`
// on (all of tag `tag` when `repeated`), of `count` values each, whose values all lie in one
// block of each page, filled with the offset of the page's own directory (a list of
// directories pointing back at it; or in the first page's, for every page); or one SubIFD
// entry naming `subDirectories` directories of one entry each, written before the page's rows,
// and `subDirectoryAt` too when not 0.
// Little-endian, classic TIFF or BigTIFF.
struct Tagged
{
    int pages = 1;
    bool bigTiff = false;
    uint16_t tag = 40000, type = 18;
    bool repeated = false;
    int entries = 0;
    uint64_t count = 0;
    int subDirectories = 0;
    uint64_t subDirectoryAt = 0;
    std::string description;    // of the first page
    int framesAfter = 0;        // frames after the first page's rows (an ImageJ stack)
    int heavyPage = -1;         // the page with those entries; -1: every page
    bool distinctPages = false; // the tags go on from page to page (each page's tags its own)
    bool shareBlock = false;    // the values of every page lie in the first page's block
};

// A page with `entries` further entries of type `type`, of `count` values each.
inline Tagged WithTags(int entries, uint16_t type, uint64_t count)
{
    Tagged t;
    t.entries = entries;
    t.type = type;
    t.count = count;
    return t;
}

inline std::vector<uint8_t> WriteTagged(const Tagged& t)
{
    const bool big = t.bigTiff;
    const size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, field = big ? 8 : 4;
    std::vector<uint8_t> out;
    auto put = [&out](uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto patch = [&out](size_t at, uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    };
    auto typeBytes = [](uint16_t type) -> uint64_t {
        return type == 1 || type == 2 || type == 7 ? 1 : type == 3 ? 2 : type == 4 || type == 13 ? 4 : 8;
    };
    out.insert(out.end(), {'I', 'I'});
    put(big ? 43 : 42, 2);
    if (big) {
        put(8, 2);
        put(0, 2);
    }
    size_t link = out.size(), firstBlock = 0;
    put(0, field);
    for (int p = 0; p < t.pages; ++p) {
        struct Entry
        {
            uint16_t tag, type;
            uint64_t count, value;   // the value, or where the values lie (patched below)
        };
        const bool heavy = t.heavyPage < 0 || t.heavyPage == p;
        const std::string text = p == 0 && !t.description.empty() ? t.description + '\0' : std::string();
        std::vector<Entry> entries = {{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 16}, {259, 3, 1, 1}, {262, 3, 1, 1}};
        if (!text.empty())
            entries.push_back({270, 2, text.size(), 0});
        entries.push_back({273, 4, 1, 0});
        entries.push_back({277, 3, 1, 1});
        entries.push_back({278, 3, 1, 8});
        entries.push_back({279, 4, 1, 128});
        const size_t named = size_t(t.subDirectories) + (t.subDirectoryAt ? 1 : 0);
        if (heavy && named > 0)
            entries.push_back({330, uint16_t(big ? 18 : 4), named, 0});
        for (int e = 0; heavy && e < t.entries; ++e)
            entries.push_back({uint16_t(t.repeated ? t.tag : t.tag + e + (t.distinctPages ? p * t.entries : 0)), t.type,
                               t.count, 0});
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        // The directory, the block of shared values, the description, the directories named, the rows.
        const size_t dir = out.size(), dirBytes = countBytes + entries.size() * entryBytes + field;
        const uint64_t blockBytes = heavy && !(t.shareBlock && p > 0) ? t.count * typeBytes(t.type) : 0;
        const size_t block = t.shareBlock && p > 0 ? firstBlock : dir + dirBytes;
        const size_t textAt = dir + dirBytes + size_t(blockBytes);
        if (p == 0)
            firstBlock = block;
        const size_t subs = textAt + text.size() + (text.size() & 1), subBytes = countBytes + entryBytes + field;
        const size_t listAt = subs + (heavy ? size_t(t.subDirectories) * subBytes : 0);
        const size_t rows = listAt + (heavy && named * field > field ? named * field : 0);
        patch(link, dir, field);
        put(entries.size(), countBytes);
        for (const Entry& e : entries) {
            put(e.tag, 2);
            put(e.type, 2);
            put(e.count, field);
            const uint64_t value = e.tag == 270 ? textAt
                                   : e.tag == 273 ? rows
                                   : e.tag == 330 && named > 0 ? (named == 1 ? (t.subDirectoryAt ? t.subDirectoryAt : subs) : listAt)
                                   : e.count * typeBytes(e.type) > field ? block : e.value;
            put(value, field);
        }
        link = out.size();
        put(0, field);
        for (uint64_t v = 0; v < blockBytes; v += typeBytes(t.type) >= field ? field : 1)
            put(typeBytes(t.type) >= field ? dir : 'a', typeBytes(t.type) >= field ? field : 1);
        out.insert(out.end(), text.begin(), text.end());
        if (text.size() & 1)
            out.push_back(0);
        for (int d = 0; heavy && d < t.subDirectories; ++d) {
            put(1, countBytes);   // one entry: NewSubfileType 1, a reduced image
            put(254, 2);
            put(4, 2);
            put(1, field);
            put(1, field);
            put(0, field);
        }
        if (heavy && named > 1) {
            for (int d = 0; d < t.subDirectories; ++d)
                put(subs + size_t(d) * subBytes, field);
            if (t.subDirectoryAt)
                put(t.subDirectoryAt, field);
        }
        const int frames = p == 0 ? 1 + t.framesAfter : 1;
        for (int f = 0; f < frames; ++f)
            for (int i = 0; i < 64; ++i)
                put(uint64_t(1 + i + 100 * (p + f)), 2);
    }
    return out;
}

} // namespace tiffbytes
