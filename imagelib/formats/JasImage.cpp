// Samples, recognition and stream helpers of the JPEG-2000 family codec.
#include "imagelib/formats/JasImage.h"
#include "imagelib/formats/JasStreamHelpers.h"

#include "imagelib/CpFile.h"

#include <cctype>
#include <cstring>

namespace jas {

// The whitespace that ends a token is consumed, so after a binary header the stream stands on the
// first data byte. A token ended by the end of the data still counts; one longer than 32
// characters is refused.
bool ReadToken(CpFile* f, std::string& token, bool comments)
{
    token.clear();
    long c = f->GetC();
    for (;;) {
        if (c < 0)
            return false;
        if (comments && c == '#') {
            while (c >= 0 && c != '\n' && c != '\r')
                c = f->GetC();
            continue;
        }
        if (!std::isspace(int(c)))
            break;
        c = f->GetC();
    }
    while (c >= 0 && !std::isspace(int(c)) && !(comments && c == '#')) {
        token.push_back(char(c));
        if (token.size() > 32)
            return false;
        c = f->GetC();
    }
    // The '#' is put back so that the next call sees the comment from its start: "640#x" yields
    // 640, then the comment is skipped.
    if (c == '#')
        f->Seek(-1, 1);
    return true;
}

// Testing the limit after each digit stops early: with max 65535, "70000" fails at its fifth
// digit. The result is written only on success.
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

// Smallest width, from 1 to 32, whose largest value reaches maxval: 1 gives 1, 255 gives 8, 256
// gives 9.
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

uint64_t RemainingBytes(CpFile* f)
{
    const long size = f->Size(), pos = f->Tell();
    return size > pos && pos >= 0 ? uint64_t(size - pos) : 0;
}

bool WriteAll(CpFile* f, const void* data, size_t n)
{
    return n == 0 || f->Write(data, 1, n) == n;
}


}  // namespace jas

using jas::ReadBE32;

// The samples are charged to the caller's budget, which the components of one image can share,
// before memory is taken. On refusal neither comp nor the budget changes.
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
    // Unsigned 32-bit samples are kept in the 32-bit store as their bit pattern.
    int64_t v = !comp.sgnd && comp.prec >= 32 ? int64_t(uint32_t(comp.data[index])) : comp.data[index];
    // Adding half the range moves the lowest signed value to 0: at 8 bits, -128 gives 0 and 127
    // gives 255.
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
    // Adding half of maxv rounds to nearest: at 4 bits, 7 gives (1785 + 7) / 15 = 119.
    return uint8_t((v * 255 + maxv / 2) / maxv);
}

JasFormat JasRecognise(CpFile* stream)
{
    static const uint8_t jp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                             0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    uint8_t head[12] = {0};
    const long position = stream->Tell();
    const size_t n = stream->Read(head, 1, sizeof head);
    // Seeking back before the tests covers every return. Each test also checks n, because a short
    // read leaves zeros in the rest of head.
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

