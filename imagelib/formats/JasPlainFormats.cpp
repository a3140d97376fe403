// PGX, PNM and Sun raster: the small formats of the JPEG-2000 family codec.
#include "imagelib/formats/JasImage.h"

#include "imagelib/CpFile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Reads the next whitespace-separated token of a text header; skips '#' comments when
// comments is true. False at the end of the data.
bool ReadToken(CpFile* f, std::string& token, bool comments)
{
    token.clear();
    long c = f->GetC();
    for (;;) {
        if (c < 0)
            return false;
        // After a comment, c holds the line end or the end-of-data value, and the next pass of the
        // loop deals with either.
        if (comments && c == '#') {
            while (c >= 0 && c != '\n' && c != '\r')
                c = f->GetC();
            continue;
        }
        if (!std::isspace(int(c)))
            break;
        c = f->GetC();
    }
    // The loop consumes the one whitespace character that ends the token and nothing after it.
    // Binary readers depend on this: their first sample byte may itself look like whitespace.
    while (c >= 0 && !std::isspace(int(c)) && !(comments && c == '#')) {
        token.push_back(char(c));
        if (token.size() > 32)
            return false;
        c = f->GetC();
    }
    // Without this step back, the '#' would be lost and the next call would take the comment's
    // text for a token.
    if (c == '#')
        f->Seek(-1, 1);
    return true;
}

// Accepts decimal digits only, so signs and empty text are refused. Because v is at most max
// before each multiplication, the 32-bit limits passed here can't overflow the 64-bit value.
bool ParseUnsigned(const std::string& s, uint64_t* out, uint64_t max)
{
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + uint64_t(ch - '0');
        if (v > max)
            return false;
    }
    *out = v;
    return true;
}

// Turns a PNM maxval into a sample precision: 15 needs 4 bits, 16 needs 5, 65535 needs 16.
int BitsFor(uint64_t maxval)
{
    int bits = 1;
    while (bits < 32 && (uint64_t(1) << bits) - 1 < maxval)
        ++bits;
    return bits;
}

uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Readers compare the size a header promises with this before they allocate. A position at or past
// the end gives 0, so such a promise fails.
uint64_t RemainingBytes(CpFile* f)
{
    const long size = f->Size(), pos = f->Tell();
    return size > pos && pos >= 0 ? uint64_t(size - pos) : 0;
}

// Zero bytes count as success without calling Write; a short write is a failure.
bool WriteAll(CpFile* f, const void* data, size_t n)
{
    return n == 0 || f->Write(data, 1, n) == n;
}

}  // namespace

// Refuses empty planes, precisions outside 1 to 32 and planes beyond the budget. The 64-bit
// product keeps two large 32-bit sizes from wrapping. Samples start at 0, and the budget is
// lowered only when the plane is accepted.
bool JasAllocate(JasComponent& comp, uint32_t width, uint32_t height, int prec, bool sgnd,
                 uint64_t* budget)
{
    const uint64_t samples = uint64_t(width) * height;
    if (width == 0 || height == 0 || prec < 1 || prec > 32 || samples > *budget)
        return false;
    *budget -= samples;
    comp.width = width;
    comp.height = height;
    comp.prec = prec;
    comp.sgnd = sgnd;
    comp.data.assign(size_t(samples), 0);
    return true;
}

uint32_t JasUnsignedSample(const JasComponent& comp, size_t index)
{
    int64_t v = comp.data[index];
    // At 12 bits the offset is 2048, so -2048 becomes 0 and 2047 becomes 4095.
    if (comp.sgnd)
        v += int64_t(1) << (comp.prec - 1);
    const int64_t maxv = comp.prec >= 32 ? int64_t(0xFFFFFFFF) : (int64_t(1) << comp.prec) - 1;
    if (v < 0)
        v = 0;
    if (v > maxv)
        v = maxv;
    return uint32_t(v);
}

uint8_t JasSample8(const JasComponent& comp, size_t index)
{
    const uint64_t v = JasUnsignedSample(comp, index);
    if (comp.prec == 8)
        return uint8_t(v);
    const uint64_t maxv = comp.prec >= 32 ? 0xFFFFFFFFull : (uint64_t(1) << comp.prec) - 1;
    // The largest value maps to exactly 255 at every precision: one-bit samples become 0 or 255,
    // and at 16 bits 32768 becomes 128.
    return uint8_t((v * 255 + maxv / 2) / maxv);
}

JasFormat JasRecognise(CpFile* stream)
{
    static const uint8_t jp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                             0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    uint8_t head[12] = {0};
    const long position = stream->Tell();
    const size_t n = stream->Read(head, 1, sizeof head);
    // Readers parse the signature again themselves, so the stream must be back at its start
    // whichever format is found.
    stream->Seek(position, 0);
    if (n >= 12 && std::memcmp(head, jp2Signature, 12) == 0)
        return JasFormat::JP2;
    if (n >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51)
        return JasFormat::JPC;
    if (n >= 4 && ReadBE32(head) == 0x59A66A95)
        return JasFormat::RAS;
    if (n >= 3 && head[0] == 'P' && head[1] == 'G' && std::isspace(head[2]))
        return JasFormat::PGX;
    if (n >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && std::isspace(head[2]))
        return JasFormat::PNM;
    return JasFormat::None;
}

// ---- PNM (P1 to P6 read; P5 and P6 written) ----

bool JasReadPnm(CpFile* f, JasImage& image)
{
    // Reads the header tokens, checks the promised size against the data left, allocates the
    // planes, then takes one of three paths: text samples, packed bits or whole bytes. A failure
    // part way can leave image partly filled, so callers must go by the return value.
    std::string tok;
    if (!ReadToken(f, tok, true) || tok.size() != 2 || tok[0] != 'P' || tok[1] < '1' ||
        tok[1] > '6')
        return false;
    const int kind = tok[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    const bool ascii = kind <= 3;
    const int ncomps = (kind == 3 || kind == 6) ? 3 : 1;
    // Bitmaps have no maxval in their header, so the 1 set here stays and gives a precision of one
    // bit.
    uint64_t width = 0, height = 0, maxval = 1;
    if (!ReadToken(f, tok, true) || !ParseUnsigned(tok, &width, 0xFFFFFFFFu) ||
        !ReadToken(f, tok, true) || !ParseUnsigned(tok, &height, 0xFFFFFFFFu))
        return false;
    if (!bitmap && (!ReadToken(f, tok, true) || !ParseUnsigned(tok, &maxval, 65535) ||
                    maxval == 0))
        return false;
    // The single whitespace byte after the header was consumed by ReadToken.
    const int prec = BitsFor(maxval);
    // Binary sizes are known in advance: a 10 by 3 bitmap needs 2 bytes a row, 6 in all. A text
    // sample takes at least one character, so for text width * height is only a lower bound.
    if (!ascii) {
        const uint64_t need = bitmap ? (width + 7) / 8 * height
                                     : width * height * uint64_t(ncomps) * (maxval > 255 ? 2 : 1);
        if (need > RemainingBytes(f))
            return false;
    } else if (width * height > RemainingBytes(f)) {
        return false;
    }
    // The components share this budget, so a colour picture may have at most a third as many
    // pixels as a grey one.
    uint64_t budget = kJasMaxSamples;
    image.comps.assign(size_t(ncomps), JasComponent());
    for (auto& c : image.comps)
        if (!JasAllocate(c, uint32_t(width), uint32_t(height), prec, false, &budget))
            return false;
    image.space = ncomps == 3 ? JasColourSpace::sRGB : JasColourSpace::Grey;

    const size_t w = size_t(width), h = size_t(height);
    if (ascii) {
        for (size_t i = 0; i < w * h; ++i) {
            for (int c = 0; c < ncomps; ++c) {
                uint64_t v = 0;
                // Text bitmaps may pack their digits without spaces, so they are read character by
                // character and anything but 0 and 1 is skipped. ReadToken would take "0110" as
                // one number.
                if (bitmap) {
                    long ch;
                    do {
                        ch = f->GetC();
                    } while (ch >= 0 && ch != '0' && ch != '1');
                    if (ch < 0)
                        return false;
                    v = ch == '1' ? 0 : 1;  // a set bit is black
                } else if (!ReadToken(f, tok, true) || !ParseUnsigned(tok, &v, maxval)) {
                    return false;
                }
                image.comps[size_t(c)].data[i] = int32_t(v);
            }
        }
        return true;
    }
    if (bitmap) {
        // Each row starts on a new byte and its leftmost pixel is the highest bit: pixel 10 is bit
        // 5 of the second byte.
        std::vector<uint8_t> row((w + 7) / 8);
        for (size_t y = 0; y < h; ++y) {
            if (f->Read(row.data(), 1, row.size()) != row.size())
                return false;
            for (size_t x = 0; x < w; ++x)
                image.comps[0].data[y * w + x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;
        }
        return true;
    }
    const size_t bytes = maxval > 255 ? 2 : 1;
    std::vector<uint8_t> row(w * size_t(ncomps) * bytes);
    for (size_t y = 0; y < h; ++y) {
        if (f->Read(row.data(), 1, row.size()) != row.size())
            return false;
        const uint8_t* p = row.data();
        for (size_t x = 0; x < w; ++x) {
            for (int c = 0; c < ncomps; ++c, p += bytes) {
                // Two-byte samples have the high byte first: 0x01 0x02 is 258. A binary value
                // above maxval is lowered to it, whereas a text value above maxval makes the read
                // fail.
                uint32_t v = bytes == 2 ? uint32_t((p[0] << 8) | p[1]) : p[0];
                if (v > maxval)
                    v = uint32_t(maxval);
                image.comps[size_t(c)].data[y * w + x] = int32_t(v);
            }
        }
    }
    return true;
}

// The size of the first component drives the loops and the index into the others, so all
// components must have that size. JasSample8 brings other precisions to the 255 that the header
// states.
bool JasWritePnm(CpFile* f, const JasImage& image)
{
    const size_t ncomps = image.comps.size();
    if (ncomps != 1 && ncomps != 3)
        return false;
    const JasComponent& c0 = image.comps[0];
    char header[64];
    const int n = std::snprintf(header, sizeof header, "P%c\n%u %u\n255\n", ncomps == 3 ? '6' : '5',
                                c0.width, c0.height);
    if (!WriteAll(f, header, size_t(n)))
        return false;
    std::vector<uint8_t> row(size_t(c0.width) * ncomps);
    for (size_t y = 0; y < c0.height; ++y) {
        for (size_t x = 0; x < c0.width; ++x)
            for (size_t c = 0; c < ncomps; ++c)
                row[x * ncomps + c] = JasSample8(image.comps[c], y * c0.width + x);
        if (!WriteAll(f, row.data(), row.size()))
            return false;
    }
    return true;
}

// ---- PGX: "PG ML + 8 width height\n" then the samples of one component ----

bool JasReadPgx(CpFile* f, JasImage& image)
{
    std::string tok;
    if (!ReadToken(f, tok, false) || tok != "PG" || !ReadToken(f, tok, false))
        return false;
    bool bigEndian;
    if (tok == "ML")
        bigEndian = true;
    else if (tok == "LM")
        bigEndian = false;
    else
        return false;
    if (!ReadToken(f, tok, false))
        return false;
    bool sgnd = false;
    // The sign may stand alone or touch the precision: both "- 8" and "-8" mean signed 8-bit. A
    // lone sign leaves an empty token, so the precision is read from the next one.
    if (tok[0] == '+' || tok[0] == '-') {
        sgnd = tok[0] == '-';
        tok.erase(0, 1);
        if (tok.empty() && !ReadToken(f, tok, false))
            return false;
    }
    uint64_t prec = 0, width = 0, height = 0;
    if (!ParseUnsigned(tok, &prec, 32) || prec == 0 || !ReadToken(f, tok, false) ||
        !ParseUnsigned(tok, &width, 0xFFFFFFFFu) || !ReadToken(f, tok, false) ||
        !ParseUnsigned(tok, &height, 0xFFFFFFFFu))
        return false;
    // Samples take one, two or four bytes, never three: a precision of 12 takes two and one of 20
    // takes four.
    if (width * height * (prec <= 8 ? 1 : (prec <= 16 ? 2 : 4)) > RemainingBytes(f))
        return false;
    uint64_t budget = kJasMaxSamples;
    image.comps.assign(1, JasComponent());
    JasComponent& c = image.comps[0];
    if (!JasAllocate(c, uint32_t(width), uint32_t(height), int(prec), sgnd, &budget))
        return false;
    image.space = JasColourSpace::Grey;
    const size_t bytes = prec <= 8 ? 1 : (prec <= 16 ? 2 : 4);
    std::vector<uint8_t> row(size_t(width) * bytes);
    for (size_t y = 0; y < height; ++y) {
        if (f->Read(row.data(), 1, row.size()) != row.size())
            return false;
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = row.data() + x * bytes;
            uint32_t v = 0;
            // Big-endian bytes push earlier ones up; little-endian bytes are placed by their
            // position. The bytes 0x01 0x02 give 258 for ML and 513 for LM.
            for (size_t b = 0; b < bytes; ++b)
                v = bigEndian ? (v << 8) | p[b] : v | (uint32_t(p[b]) << (8 * b));
            int64_t s = v;
            // Bits above the precision are dropped before the sign is worked out. With signed
            // 4-bit samples, the byte 0xFF is masked to 15, its bit 3 is set, and 15 - 16 gives
            // -1. At 32 bits there is nothing to mask and the cast gives the sign.
            if (prec < 32)
                s &= (int64_t(1) << prec) - 1;
            if (sgnd && prec < 32 && (s >> (prec - 1)) & 1)
                s -= int64_t(1) << prec;
            else if (sgnd && prec == 32)
                s = int32_t(v);
            c.data[y * size_t(width) + x] = int32_t(s);
        }
    }
    return true;
}

// Only a single component fits this format. The header's "+ 8" holds for any input because
// JasSample8 returns unsigned bytes, also for signed samples.
bool JasWritePgx(CpFile* f, const JasImage& image)
{
    if (image.comps.size() != 1)
        return false;
    const JasComponent& c = image.comps[0];
    char header[64];
    const int n = std::snprintf(header, sizeof header, "PG ML + 8 %u %u\n", c.width, c.height);
    if (!WriteAll(f, header, size_t(n)))
        return false;
    std::vector<uint8_t> row(c.width);
    for (size_t y = 0; y < c.height; ++y) {
        for (size_t x = 0; x < c.width; ++x)
            row[x] = JasSample8(c, y * c.width + x);
        if (!WriteAll(f, row.data(), row.size()))
            return false;
    }
    return true;
}

// ---- Sun raster ----

namespace {

// RasOld and RasStandard are read alike, as raw data with blue first. RasByteEncoded has the same
// order after decoding; only RasRgb puts red first.
enum : uint32_t { RasOld = 0, RasStandard = 1, RasByteEncoded = 2, RasRgb = 3 };

// Decodes the byte-encoded (run-length) data: 0x80 0 is one 0x80, 0x80 n v is n + 1 bytes v.
bool ReadRasRle(CpFile* f, std::vector<uint8_t>& out)
{
    size_t pos = 0;
    // The data have no end mark, so the size of out decides when to stop and must be set by the
    // caller. 0x80 0x02 0x41 gives three bytes of 0x41. Runs may cross rows, since row padding is
    // encoded along with the pixels.
    while (pos < out.size()) {
        long b = f->GetC();
        if (b < 0)
            return false;
        if (b != 0x80) {
            out[pos++] = uint8_t(b);
            continue;
        }
        long n = f->GetC();
        if (n < 0)
            return false;
        if (n == 0) {
            out[pos++] = 0x80;
            continue;
        }
        long v = f->GetC();
        if (v < 0)
            return false;
        // A run longer than the space left is cut, so the last one can't write past out.
        for (long i = 0; i <= n && pos < out.size(); ++i)
            out[pos++] = uint8_t(v);
    }
    return true;
}

}  // namespace

bool JasReadRas(CpFile* f, JasImage& image)
{
    uint8_t h[32];
    if (f->Read(h, 1, 32) != 32 || ReadBE32(h) != 0x59A66A95)
        return false;
    // Header fields are big-endian. The length field at offset 16 is not used: the data size is
    // computed from width, height and depth.
    const uint32_t width = ReadBE32(h + 4), height = ReadBE32(h + 8), depth = ReadBE32(h + 12);
    const uint32_t type = ReadBE32(h + 20), mapType = ReadBE32(h + 24), mapLength = ReadBE32(h + 28);
    if (type > RasRgb || (depth != 1 && depth != 8 && depth != 24 && depth != 32) || mapType > 2)
        return false;
    if (mapLength > 3 * 256 && mapType == 1)
        return false;
    std::vector<uint8_t> map;
    // The map is read even when it won't be used, because the pixels start right after it.
    if (mapLength > 0) {
        if (mapLength > (1u << 20))
            return false;
        map.resize(mapLength);
        if (f->Read(map.data(), 1, mapLength) != mapLength)
            return false;
    }
    // Only 8-bit pixels are looked up in a map. It holds all reds, then all greens, then all
    // blues, so 768 bytes make 256 entries.
    const bool useMap = mapType == 1 && mapLength >= 3 && depth == 8;
    const size_t mapEntries = useMap ? mapLength / 3 : 0;

    // Rows are padded to 16 bits: 3 pixels of 24 bits are 72 bits, which round up to 10 bytes.
    const uint64_t rowBytes = ((uint64_t(width) * depth + 15) / 16) * 2;
    const uint64_t total = rowBytes * height;
    // The pixel count is tested as well as total because width * height always fits 64 bits, while
    // total could wrap for huge sizes.
    if (width == 0 || height == 0 || uint64_t(width) * height > kJasMaxSamples ||
        total > kJasMaxSamples * 4)
        return false;
    std::vector<uint8_t> data;
    // A run-length byte triple yields at most 256 bytes.
    const uint64_t remaining = RemainingBytes(f);
    // Checked before data is sized, so a small file with a large header can't cause a large
    // allocation. For run-length data the factor 256 is a generous upper bound.
    if (total > (type == RasByteEncoded ? remaining * 256 : remaining))
        return false;
    data.resize(size_t(total));
    if (type == RasByteEncoded) {
        if (!ReadRasRle(f, data))
            return false;
    } else if (f->Read(data.data(), 1, data.size()) != data.size()) {
        return false;
    }

    const int ncomps = (depth >= 24 || useMap) ? 3 : 1;
    // The pixel count was limited above, so the budget is three times as large and doesn't refuse
    // a colour picture of the full size.
    uint64_t budget = kJasMaxSamples * 3;
    image.comps.assign(size_t(ncomps), JasComponent());
    for (auto& c : image.comps)
        if (!JasAllocate(c, width, height, depth == 1 ? 1 : 8, false, &budget))
            return false;
    image.space = ncomps == 3 ? JasColourSpace::sRGB : JasColourSpace::Grey;

    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = data.data() + y * size_t(rowBytes);
        for (size_t x = 0; x < width; ++x) {
            const size_t i = y * width + x;
            if (depth == 1) {
                image.comps[0].data[i] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;
            } else if (depth == 8) {
                const uint8_t v = row[x];
                if (useMap) {
                    // With 256 entries, pixel 5 takes bytes 5, 261 and 517. An index beyond a
                    // shorter map gives black.
                    const bool in = v < mapEntries;
                    image.comps[0].data[i] = in ? map[v] : 0;
                    image.comps[1].data[i] = in ? map[mapEntries + v] : 0;
                    image.comps[2].data[i] = in ? map[2 * mapEntries + v] : 0;
                } else {
                    image.comps[0].data[i] = v;
                }
            } else {
                const size_t step = depth / 8;
                // At 32 bits the first byte of each pixel is padding and is skipped; the three
                // colour bytes follow.
                const uint8_t* p = row + x * step + (depth == 32 ? 1 : 0);
                const bool rgb = type == RasRgb;
                image.comps[0].data[i] = rgb ? p[0] : p[2];
                image.comps[1].data[i] = p[1];
                image.comps[2].data[i] = rgb ? p[2] : p[0];
            }
        }
    }
    return true;
}

// Writes uncompressed data without a map: 8-bit for one component, 24-bit for three. All
// components must have the size of the first, which supplies the header and the index.
bool JasWriteRas(CpFile* f, const JasImage& image)
{
    const size_t ncomps = image.comps.size();
    if (ncomps != 1 && ncomps != 3)
        return false;
    const JasComponent& c0 = image.comps[0];
    const uint32_t depth = ncomps == 3 ? 24 : 8;
    const uint64_t rowBytes = ((uint64_t(c0.width) * depth + 15) / 16) * 2;
    uint8_t h[32];
    PutBE32(h, 0x59A66A95);
    PutBE32(h + 4, c0.width);
    PutBE32(h + 8, c0.height);
    PutBE32(h + 12, depth);
    PutBE32(h + 16, uint32_t(rowBytes * c0.height));
    PutBE32(h + 20, RasStandard);
    PutBE32(h + 24, 0);
    PutBE32(h + 28, 0);
    if (!WriteAll(f, h, 32))
        return false;
    // The row is reused and the loops touch only pixel bytes, so the padding stays 0. A grey row
    // of 3 pixels is written as 4 bytes.
    std::vector<uint8_t> row(size_t(rowBytes), 0);
    for (size_t y = 0; y < c0.height; ++y) {
        for (size_t x = 0; x < c0.width; ++x) {
            const size_t i = y * c0.width + x;
            if (ncomps == 1) {
                row[x] = JasSample8(c0, i);
            } else {  // standard type: blue, green, red
                row[3 * x + 0] = JasSample8(image.comps[2], i);
                row[3 * x + 1] = JasSample8(image.comps[1], i);
                row[3 * x + 2] = JasSample8(image.comps[0], i);
            }
        }
        if (!WriteAll(f, row.data(), row.size()))
            return false;
    }
    return true;
}
