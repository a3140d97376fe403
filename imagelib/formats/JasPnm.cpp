// PNM and PGX, the text-headed formats of the JPEG-2000 family codec.
#include "imagelib/formats/JasImage.h"
#include "imagelib/formats/JasStreamHelpers.h"

#include "imagelib/CpFile.h"

#include <cstdio>

using namespace jas;

// ---- PNM (P1 to P6 read; P5 and P6 written) ----

namespace {

// Moves pictures between text-headed raster files and image components that hold one integer per
// sample. A reader parses the header tokens, compares the size they claim with the bytes left in
// the stream, calls JasAllocate and then fills the components; the order matters, because the
// stream is consumed front to back and the size check has to precede the allocation. JasReadPnm
// wraps ReadPnmSamples and rescales its result when maxval calls for it. The writers put every
// sample through JasSample8 and send one row at a time. A false return can leave the image partly
// filled or the output partly written.
bool ReadPnmSamples(CpFile* f, JasImage& image, uint64_t* maxvalOut);

// Samples run from 0 to maxval. A maxval that is not all ones in its bits (e.g. 100) is no
// precision of its own: such samples are scaled to 8 bits (16 above 255), so that maxval
// is white.
void ScaleToFullRange(JasImage& image, uint64_t maxval)
{
    // Adding maxval / 2 rounds to nearest. With maxval 100, sample 50 becomes (50 * 255 + 50) /
    // 100 = 128 and sample 100 becomes 255. The product is formed in 64 bits because with a 16-bit
    // range it can exceed int32_t.
    const int prec = maxval > 255 ? 16 : 8;
    const uint64_t full = (uint64_t(1) << prec) - 1;
    for (JasComponent& c : image.comps) {
        for (int32_t& v : c.data)
            v = int32_t((uint64_t(v) * full + maxval / 2) / maxval);
        c.prec = prec;
    }
}

}  // namespace

bool JasReadPnm(CpFile* f, JasImage& image)
{
    uint64_t maxval = 1;
    if (!ReadPnmSamples(f, image, &maxval))
        return false;
    // A maxval of 255 needs 8 bits and equals 2^8 - 1, so its samples stay as read; 100 needs 7
    // bits, differs from 127 and is scaled.
    if (maxval != (uint64_t(1) << BitsFor(maxval)) - 1)
        ScaleToFullRange(image, maxval);
    return true;
}

namespace {

bool ReadPnmSamples(CpFile* f, JasImage& image, uint64_t* maxvalOut)
{
    // Stores the reason in image.error and yields false, so that each check can end with a single
    // return.
    auto fail = [&image](const char* why) {
        image.error = why;
        return false;
    };
    std::string tok;
    if (!ReadToken(f, tok, true) || tok.size() != 2 || tok[0] != 'P' || tok[1] < '1' ||
        tok[1] > '6')
        return fail("PNM kind not P1 to P6");
    const int kind = tok[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    // The kinds come in two runs of three: 1 to 3 hold bitmap, grey and colour as text, 4 to 6 the
    // same as binary.
    const bool ascii = kind <= 3;
    const int ncomps = (kind == 3 || kind == 6) ? 3 : 1;
    uint64_t width = 0, height = 0, maxval = 1;
    if (!ReadToken(f, tok, true) || !ParseUnsigned(tok, &width, 0xFFFFFFFFu) ||
        !ReadToken(f, tok, true) || !ParseUnsigned(tok, &height, 0xFFFFFFFFu))
        return fail("PNM width or height not readable");
    // Bitmaps have no maxval in their header, so it stays 1 and no token may be read for it. Zero
    // is refused because ScaleToFullRange divides by maxval.
    if (!bitmap && (!ReadToken(f, tok, true) || !ParseUnsigned(tok, &maxval, 65535) ||
                    maxval == 0))
        return fail("PNM maxval not between 1 and 65535");
    // The single whitespace byte after the header was consumed by ReadToken.
    *maxvalOut = maxval;
    const int prec = BitsFor(maxval);
    if (!ascii) {
        // Binary bitmap rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2
        // bytes. Bytes left over after the image are accepted.
        const uint64_t need = bitmap ? (width + 7) / 8 * height
                                     : width * height * uint64_t(ncomps) * (maxval > 255 ? 2 : 1);
        if (need > RemainingBytes(f))
            return fail("PNM file shorter than its image");
    } else if (width * height > RemainingBytes(f)) {
        // A text sample takes at least one character, so width * height is only a lower bound; a
        // file that passes can still run out in the loops below.
        return fail("PNM file shorter than its image");
    }
    uint64_t budget = kJasMaxSamples;
    image.comps.assign(size_t(ncomps), JasComponent());
    for (auto& c : image.comps)
        if (!JasAllocate(c, uint32_t(width), uint32_t(height), prec, false, &budget))
            return fail("PNM image empty or too large");
    image.space = ncomps == 3 ? JasColourSpace::sRGB : JasColourSpace::Grey;

    const size_t w = size_t(width), h = size_t(height);
    if (ascii) {
        for (size_t i = 0; i < w * h; ++i) {
            for (int c = 0; c < ncomps; ++c) {
                uint64_t v = 0;
                if (bitmap) {
                    long ch;
                    // Bitmap digits may stand next to each other without whitespace, as in 0110,
                    // so they are taken one character at a time; ReadToken would return the whole
                    // run as one token.
                    do {
                        ch = f->GetC();
                    } while (ch >= 0 && ch != '0' && ch != '1');
                    if (ch < 0)
                        return fail("PNM file shorter than its image");
                    v = ch == '1' ? 0 : 1;  // a set bit is black
                } else if (!ReadToken(f, tok, true) || !ParseUnsigned(tok, &v, maxval)) {
                    // Text samples above maxval are an error, whereas the binary branch below
                    // clamps them.
                    return fail("PNM sample missing or above maxval");
                }
                image.comps[size_t(c)].data[i] = int32_t(v);
            }
        }
        return true;
    }
    if (bitmap) {
        std::vector<uint8_t> row((w + 7) / 8);
        for (size_t y = 0; y < h; ++y) {
            if (f->Read(row.data(), 1, row.size()) != row.size())
                return fail("PNM file shorter than its image");
            // The highest bit of a byte is its leftmost pixel: x = 10 lies in byte 1 at shift 5.
            // The bit is inverted as in the text branch, so 0 is black in the component.
            for (size_t x = 0; x < w; ++x)
                image.comps[0].data[y * w + x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;
        }
        return true;
    }
    const size_t bytes = maxval > 255 ? 2 : 1;
    // File rows interleave the components (red, green, blue per pixel), while the image keeps each
    // in its own array; p therefore advances once per component.
    std::vector<uint8_t> row(w * size_t(ncomps) * bytes);
    for (size_t y = 0; y < h; ++y) {
        if (f->Read(row.data(), 1, row.size()) != row.size())
            return fail("PNM file shorter than its image");
        const uint8_t* p = row.data();
        for (size_t x = 0; x < w; ++x) {
            for (int c = 0; c < ncomps; ++c, p += bytes) {
                // Two-byte samples have the high byte first: 0x01 0x2C is 300.
                uint32_t v = bytes == 2 ? uint32_t((p[0] << 8) | p[1]) : p[0];
                // Keeps the later scaling in range: with maxval 100 an unclamped byte of 200 would
                // become 510, beyond 8 bits.
                if (v > maxval)
                    v = uint32_t(maxval);
                image.comps[size_t(c)].data[y * w + x] = int32_t(v);
            }
        }
    }
    return true;
}

}  // namespace

// Writes one component as P5 and three as P6, and refuses other counts. The size comes from
// component 0 and the same sample index is used for all, so the components must have equal
// dimensions.
bool JasWritePnm(CpFile* f, const JasImage& image)
{
    const size_t ncomps = image.comps.size();
    if (ncomps != 1 && ncomps != 3)
        return false;
    const JasComponent& c0 = image.comps[0];
    char header[64];
    // Two 10-digit numbers and the fixed text come to 29 characters, so the header always fits the
    // buffer.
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
    // The last call loads the byte-order token that is tested next.
    if (!ReadToken(f, tok, false) || tok != "PG" || !ReadToken(f, tok, false))
        return false;
    // ML puts the most significant byte first, LM the least significant.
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
    // The sign may be joined to the precision, as in +8, or stand alone, as in + 8. Once it is
    // removed, an empty token means that the number is in the next one. Without a sign the samples
    // are unsigned.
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
    // A sample occupies 1, 2 or 4 bytes, never 3: a precision of 12 takes 2 and one of 20 takes 4.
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
            // For the bytes 0x12 0x34 this gives 0x1234 in ML order and 0x3412 in LM order.
            for (size_t b = 0; b < bytes; ++b)
                v = bigEndian ? (v << 8) | p[b] : v | (uint32_t(p[b]) << (8 * b));
            int64_t s = v;
            // Drops the bits above the precision, which may hold copies of the sign; the sign test
            // below relies on their being zero.
            if (prec < 32)
                s &= (int64_t(1) << prec) - 1;
            // Two's complement by hand: at precision 8 the byte 0xF0 is 240, its top bit is set,
            // and 240 - 256 gives -16. At precision 32 the cast to int32_t does the same work.
            if (sgnd && prec < 32 && (s >> (prec - 1)) & 1)
                s -= int64_t(1) << prec;
            else if (sgnd && prec == 32)
                s = int32_t(v);
            c.data[y * size_t(width) + x] = int32_t(s);
        }
    }
    return true;
}

// Takes a single component only and declares it as unsigned 8-bit whatever its own precision,
// since JasSample8 supplies one byte per sample. With one byte the ML order has no effect on the
// data.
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

