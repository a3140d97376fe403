/*
 * Splits a GIF file into its blocks and an LZW stream into its codes without using the codec under
 * test. Parse walks the file with a Reader, which throws when the data ends inside a field, and
 * gathers the blocks in a Layout; Images then picks the picture blocks out of it. Codes takes the
 * joined data of one picture and follows only the code width, so it never rebuilds pixels.
 * ForEachCompressorCase supplies the pictures for round-trip tests.
 */
#include "tests/formats/GifTestSupport.h"

#include <stdexcept>

namespace gif {

namespace {

// Refers to the caller's buffer without copying it, so the buffer must outlive the reader. Both
// read methods check the range before moving pos, which therefore never passes the end.
struct Reader {
    const Bytes& f;
    size_t pos = 0;
    uint8_t Byte()
    {
        if (pos >= f.size())
            throw std::runtime_error("GIF ends early");
        return f[pos++];
    }
    Bytes Take(size_t n)
    {
        if (pos + n > f.size())
            throw std::runtime_error("GIF ends early");
        Bytes out(f.begin() + long(pos), f.begin() + long(pos + n));
        pos += n;
        return out;
    }
    // Each sub-block is a length byte followed by that many bytes, and a length of 0 ends the
    // chain. The length bytes are left out of the result.
    Bytes SubBlocks()
    {
        Bytes out;
        for (uint8_t n = Byte(); n != 0; n = Byte()) {
            const Bytes part = Take(n);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
};

} // namespace

Layout Parse(const Bytes& f)
{
    Layout l;
    Reader r{f};
    l.screen = r.Take(13);
    if (l.screen[10] & 0x80) {
        // A field of 3 means 2 << 3 = 16 entries, so 48 bytes of colours are stepped over.
        l.globalTable = size_t(2) << (l.screen[10] & 7);
        r.Take(3 * l.globalTable);
    }
    // Running out of data between blocks is not an error: the loop ends and trailer stays false
    // for the caller to check. Bytes after a trailer are ignored.
    while (r.pos < f.size()) {
        Block b;
        b.at = r.pos;
        b.kind = char(r.Byte());
        if (b.kind == ';') {
            l.trailer = true;
            break;
        }
        if (b.kind == '!') {
            b.label = r.Byte();
            b.body = r.SubBlocks();
        } else if (b.kind == ',') {
            b.descriptor = r.Take(9);
            if (b.descriptor[8] & 0x80) {
                b.localTable = size_t(2) << (b.descriptor[8] & 7);
                r.Take(3 * b.localTable);
            }
            b.minCodeSize = r.Byte();
            b.body = r.SubBlocks();
        } else {
            throw std::runtime_error("unexpected block introducer");
        }
        l.blocks.push_back(b);
    }
    return l;
}

std::vector<int> Codes(const Bytes& data, int minCodeSize)
{
    std::vector<int> codes;
    const int clear = 1 << minCodeSize, end = clear + 1;
    int size = minCodeSize + 1, next = clear + 2, limit = 1 << size;
    bool first = true;
    size_t bit = 0;
    // Leftover bits too few for a whole code are padding and end the loop.
    while (bit + size_t(size) <= data.size() * 8) {
        int code = 0;
        // GIF packs codes from the lowest bit of each byte upwards.
        for (int i = 0; i < size; ++i, ++bit)
            if (data[bit / 8] & (1 << (bit % 8)))
                code |= 1 << i;
        codes.push_back(code);
        if (code == end)
            break;
        if (code == clear) {
            size = minCodeSize + 1;
            next = clear + 2;
            limit = 1 << size;
            first = true;
            continue;
        }
        // The first code after a clear has no predecessor to combine with, so it adds no table
        // entry.
        if (first) {
            first = false;
            continue;
        }
        if (next < limit)
            ++next;
        // Codes widen once the table reaches the current limit. With 8-bit data the first 255
        // codes after a clear have 9 bits, then next reaches 512 and 10 bits follow. At 12 bits
        // both width and next stay put until a clear.
        if (next >= limit && size < 12) {
            limit <<= 1;
            ++size;
        }
    }
    return codes;
}

void ForEachCompressorCase(const std::function<void(CpImageGIF& img, DWORD option, DWORD bpp)>& check)
{
    auto noise = [](long x, long y) { return BYTE((x * 2654435761u + y * 40503u) >> 7); };
    auto runs = [](long x, long y) { return BYTE((x / 37 + y / 3) * 3); };
    // Unary plus turns both lambdas into plain function pointers, giving the list one element
    // type. The loops make 3 x 3 x 2 = 18 calls.
    for (DWORD option : {0u, 1u, 2u})
        for (DWORD bpp : {1u, 4u, 8u})
            for (auto pattern : {+noise, +runs}) {
                CpImageGIF img;
                fmt1::FillIndexed(img, 150, 60, bpp, [&](long x, long y) {
                    return BYTE(pattern(x, y) & ((1u << bpp) - 1));
                });
                img.SetEncodeOption(option);
                check(img, option, bpp);
            }
}

// The pointers refer into l.blocks, so the layout has to stay alive and unchanged while they are
// used.
std::vector<const Block*> Images(const Layout& l)
{
    std::vector<const Block*> out;
    for (const Block& b : l.blocks)
        if (b.kind == ',')
            out.push_back(&b);
    return out;
}

} // namespace gif
