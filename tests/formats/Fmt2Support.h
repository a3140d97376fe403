#pragma once
// Helpers shared by the JPEG, EXIF, PNG, JPEG-2000 family and WMF/EMF codec tests:
// streams over byte vectors, little builders for binary fixtures, and the seeded
// mutation loop for hostile input.
#include "imagelib/CpFile.h"
#include "imagelib/CpImage.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fmt2 {

using Bytes = std::vector<uint8_t>;

// Runs an encoder callable on an opened memory stream and returns the bytes written.
Bytes EncodeWith(const std::function<bool(CpFile*)>& encode, bool* ok = nullptr);

// A memory stream over a copy of the bytes (the stream owns nothing of the caller).
class ByteStream {
public:
    explicit ByteStream(Bytes bytes) : m_bytes(std::move(bytes)),
        m_file(m_bytes.empty() ? nullptr : m_bytes.data(), DWORD(m_bytes.size())) {}
    CpFile* operator->() { return &m_file; }
    CpFile* get() { return &m_file; }

private:
    Bytes m_bytes;
    CpMemFile m_file;
};

// A stream that accepts `limit` bytes and then fails every write.
class FailingWriteFile : public CpMemFile {
public:
    explicit FailingWriteFile(size_t limit) : m_limit(limit) { Open(); }
    size_t Write(const void* buffer, size_t size, size_t count) override;

private:
    size_t m_limit;
};

// Little- and big-endian appenders for building fixtures.
void Put16(Bytes& b, uint32_t v, bool bigEndian = false);
void Put32(Bytes& b, uint32_t v, bool bigEndian = false);
void PutText(Bytes& b, const std::string& s);

// The colour of a pixel as (red, green, blue).
struct Rgb3 {
    int r, g, b;
};
Rgb3 ColourAt(const CpImage& img, long x, long y);
inline bool operator==(const Rgb3& a, const Rgb3& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
void PrintTo(const Rgb3& c, std::ostream* os);

// Feeds `iterations` mutated copies of the seeds to `decode`: byte flips, byte rewrites,
// truncations, insertions and 16/32-bit field rewrites near the start, all from a fixed
// seed. The decoder must neither crash nor leak (the sanitizers judge); results are not.
// `repair`, when given, runs on each mutated copy first (e.g. to restore checksums, so
// that the mutations reach what lies behind them).
void MutationLoop(const std::vector<Bytes>& seeds, int iterations, uint32_t seed,
                  const std::function<void(const Bytes&)>& decode,
                  const std::function<void(Bytes&)>& repair = nullptr);

// The mutation loop through the format dispatch: each mutated copy is decoded with the
// typed id and then by the try-every-decoder pass. libtiff's messages are muted meanwhile.
void DispatchMutationLoop(const std::vector<Bytes>& seeds, int iterations, uint32_t seed,
                          DWORD typedId, const std::function<void(Bytes&)>& repair = nullptr);

// Repairs: the CRC of every whole PNG chunk; the checksum of a placeable metafile header.
void RepairPngCrcs(Bytes& png);
void RepairPlaceableChecksum(Bytes& wmf);

}  // namespace fmt2
