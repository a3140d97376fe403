// TIFF stacks written byte by byte as other programs write them: each page's directory first,
// then its description and its strips or tiles, in either byte order; an ImageJ stack whose
// frames all follow its one directory; a page whose directory, or the values its entries do
// not hold, come after its data (as a page copied out of a stack by a tool is written) or
// between the frames after it; an EXIF directory that a page's directory points at. Where each page's data lies is kept, so that a test can cut
// the file inside any page. Uncompressed grey pages of 8 or 16 bits.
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
    // many frames; -1: right after the directory.
    int directoryAfter = 0;
    int valuesAfter = -1;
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
        if (p.exifAfter >= 0)
            entries.push_back({34665, 4, {0}});   // where the EXIF directory lies, set below
        // The parts of the page in the order they are written: the directory (-1), the values
        // that do not fit in their entries (-2), the frames (the page's own rows 0, then those
        // after it); then where each starts.
        const size_t frames = 1 + p.after.size();
        std::vector<int> order;
        for (size_t k = 0; k <= frames; ++k) {
            if (size_t(p.directoryAfter) == k)
                order.push_back(-1);
            if (size_t(p.directoryAfter) == k && p.valuesAfter < 0)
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

} // namespace tiffbytes
