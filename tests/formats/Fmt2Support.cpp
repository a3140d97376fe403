/*
 * Captures encoder output, builds binary fixtures and drives decoders over damaged files. The
 * mutation loop edits a copy of a seed file, lets an optional repair step restore checksums, and
 * then hands the copy to the decoder. The dispatch variant wraps that loop and decodes each copy
 * twice, by typed id and by trying every decoder. One generator per call supplies the randomness,
 * so equal seeds give equal runs.
 */
#include "tests/formats/Fmt2Support.h"

#include "imagelib/CpImageTIF.h"

#include <zlib.h>

#include <algorithm>
#include <random>

namespace fmt2 {

Bytes EncodeWith(const std::function<bool(CpFile*)>& encode, bool* ok)
{
    CpMemFile mem;
    mem.Open();
    const bool result = encode(&mem);
    if (ok)
        *ok = result;
    Bytes out;
    const long size = mem.Size();
    BYTE* p = mem.GetBuffer();
    if (p && size > 0)
        out.assign(p, p + size);
    // Freed on every path, since free accepts null.
    std::free(p);
    return out;
}

size_t FailingWriteFile::Write(const void* buffer, size_t size, size_t count)
{
    const size_t bytes = size * count;
    // A write that would cross the limit is refused whole: with a limit of 10 and 8 bytes stored,
    // a 4-byte write stores nothing and returns 0. The sign test comes first because a negative
    // size would turn huge in the cast.
    if (Size() >= 0 && size_t(Size()) + bytes > m_limit)
        return 0;
    return CpMemFile::Write(buffer, size, count);
}

void Put16(Bytes& b, uint32_t v, bool be)
{
    if (be) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    } else {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
}

// Built from two halves in the chosen order: 0x01020304 becomes 04 03 02 01 in little-endian and
// 01 02 03 04 in big-endian.
void Put32(Bytes& b, uint32_t v, bool be)
{
    if (be) {
        Put16(b, v >> 16, true);
        Put16(b, v & 0xFFFF, true);
    } else {
        Put16(b, v & 0xFFFF, false);
        Put16(b, v >> 16, false);
    }
}

void PutText(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
}

Rgb3 ColourAt(const CpImage& img, long x, long y)
{
    const RGBQUAD c = img.GetPixelColor(x, y);
    return Rgb3{c.rgbRed, c.rgbGreen, c.rgbBlue};
}

// GoogleTest finds this by its name and namespace and uses it to show colours in failure messages.
void PrintTo(const Rgb3& c, std::ostream* os)
{
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

void MutationLoop(const std::vector<Bytes>& seeds, int iterations, uint32_t seed,
                  const std::function<void(const Bytes&)>& decode,
                  const std::function<void(Bytes&)>& repair)
{
    std::mt19937 rng(seed);
    for (int it = 0; it < iterations; ++it) {
        // Seeds take turns, so with three of them iteration 4 uses seed 1. The list must hold at
        // least one, or the modulo divides by zero.
        Bytes b = seeds[size_t(it) % seeds.size()];
        if (b.empty())
            continue;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && !b.empty(); ++e) {
            // Headers hold the sizes: aim half of the edits at the first 64 bytes.
            const size_t span = (rng() & 1) ? std::min<size_t>(b.size(), 64) : b.size();
            const size_t at = rng() % span;
            switch (rng() % 6) {
            case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: b[at] = uint8_t(rng()); break;
            case 2: b.resize(at); break;
            case 3: b.insert(b.begin() + long(at), uint8_t(rng())); break;
            case 4:  // a 16-bit field to an extreme
                // An edit that would run past the end is skipped. Otherwise the field becomes
                // 0xFFFF or a value from 0 to 2, low byte first.
                if (at + 2 <= b.size()) {
                    const uint16_t v = (rng() & 1) ? 0xFFFF : uint16_t(rng() % 3);
                    b[at] = uint8_t(v);
                    b[at + 1] = uint8_t(v >> 8);
                }
                break;
            default:  // a 32-bit field to an extreme
                if (at + 4 <= b.size()) {
                    // The large values run from 0x7FFFFFF0 to 0x7FFFFFFF, just under the signed
                    // 32-bit limit, where adding a small header size overflows.
                    const uint32_t v = (rng() & 1) ? 0x7FFFFFF0u + (rng() % 16) : rng() % 3;
                    for (int k = 0; k < 4; ++k)
                        b[at + size_t(k)] = uint8_t(v >> (8 * k));
                }
                break;
            }
        }
        if (repair)
            repair(b);
        decode(b);
    }
}

void RepairPngCrcs(Bytes& png)
{
    // Chunks start after the 8-byte signature: length, type, data, CRC. For a 13-byte IHDR at 8,
    // the CRC covers 17 bytes from 12 (type and data), is stored at 29, and the next chunk starts
    // at 33.
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint64_t length = (uint64_t(png[at]) << 24) | (uint64_t(png[at + 1]) << 16) |
                                (uint64_t(png[at + 2]) << 8) | png[at + 3];
        // The loop condition keeps this subtraction from wrapping. A length reaching past the end
        // stops the walk, and the bytes from there on stay as they are.
        if (length > png.size() - at - 12)
            break;
        const uint32_t crc = uint32_t(crc32(0, png.data() + at + 4, uInt(length + 4)));
        const size_t c = at + 8 + size_t(length);
        for (int k = 0; k < 4; ++k)
            png[c + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        at = c + 4;
    }
}

void RepairPlaceableChecksum(Bytes& wmf)
{
    if (wmf.size() < 22)
        return;
    // The checksum is the XOR of the ten 16-bit words before it, stored low byte first at offset
    // 20.
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(wmf[i] | (wmf[i + 1] << 8));
    wmf[20] = uint8_t(sum);
    wmf[21] = uint8_t(sum >> 8);
}

void DispatchMutationLoop(const std::vector<Bytes>& seeds, int iterations, uint32_t seed,
                          DWORD typedId, const std::function<void(Bytes&)>& repair)
{
    // The untyped pass also reaches the TIFF decoder, whose messages would flood the output. On
    // return the sink is null, whatever was set before.
    SetTiffMessageSink([](TiffMessageKind, const std::string&, const std::string&) {});
    MutationLoop(seeds, iterations, seed, [typedId](const Bytes& bytes) {
        CpImage typed;
        CpMemFile f1(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
        typed.Decode(&f1, typedId);
        CpImage any;
        // A second stream over the same bytes, because the typed decode has moved the first one's
        // position.
        CpMemFile f2(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
        any.Decode(&f2, 0);
    }, repair);
    SetTiffMessageSink(nullptr);
}

}  // namespace fmt2
