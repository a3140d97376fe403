/*
 * Writes an AVI file front to back, then seeks back to fill in the sizes and counts that are known
 * only later. WriteSample drives the work: its first call writes the headers, and later calls
 * append chunks and, when the segment limit would be passed, move on to a new RIFF through
 * EndSegment and StartSegment. Put and its variants append at m_pos, while Patch32 overwrites four
 * earlier bytes and returns to the end. A failed write or seek clears m_ok until the next Open, so
 * the many unchecked calls are judged by what WriteSample or Close finally returns.
 */
#include "app/AviRiff.h"

#include <cstring>

namespace {

constexpr uint32_t kRIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kLIST = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kAvihFlagHasIndex = 0x10;
constexpr uint32_t kIndexNotKeyFrame = 0x80000000u;
constexpr int kSuperIndexEntries = 256;   // segments of up to 1 GB each
constexpr uint32_t kAvihSize = 56;
constexpr uint32_t kStrhSize = 56;
constexpr uint32_t kDmlhSize = 248;
// 24 bytes of fields plus 16 per entry make 4120 bytes, reserved in full for each stream however
// few segments follow.
constexpr uint32_t kSuperIndexSize = 24 + 16 * kSuperIndexEntries;

} // namespace

// The result of Close is lost here, so a caller that must know whether the file is complete has to
// call Close itself.
AviRiffWriter::~AviRiffWriter()
{
    if (m_file)
        Close();
}

bool AviRiffWriter::Open(const std::string& path)
{
    if (m_file)
        return false;
    std::remove(path.c_str());
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    // The header and segment offsets are not reset because WriteHeaders sets them before they are
    // used. A limit given to SetSegmentLimit carries over from one file to the next.
    m_ok = true;
    m_headersWritten = false;
    m_pos = 0;
    m_streams.clear();
    m_firstSegment = true;
    m_firstSegmentFrames = 0;
    m_idx1.clear();
    m_idx1Stream.clear();
    return true;
}

int AviRiffWriter::CreateStream(const AviStreamInfo& info)
{
    // Chunk ids have room for two decimal digits, so only streams 0 to 99 can be named.
    if (!m_file || m_headersWritten || m_streams.size() >= 100)
        return -1;
    m_streams.emplace_back();
    m_streams.back().info = info;
    return int(m_streams.size()) - 1;
}

bool AviRiffWriter::SetFormat(int stream, const void* format, size_t size)
{
    // The format is stored inside the headers, so it is fixed once they are written; until then a
    // repeated call replaces the earlier bytes. The cap is 1 MiB.
    if (!m_file || m_headersWritten || stream < 0 || stream >= int(m_streams.size()) || size > (1u << 20))
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(format);
    m_streams[size_t(stream)].format.assign(p, p + size);
    return true;
}

// Stream 12 gives '12db' when its type is 'vids' and '12tx' for any other type.
uint32_t AviRiffWriter::ChunkId(int stream) const
{
    const char a = char('0' + stream / 10), b = char('0' + stream % 10);
    const uint32_t type = m_streams[size_t(stream)].info.fccType;
    return type == MakeFourCC('v', 'i', 'd', 's') ? MakeFourCC(a, b, 'd', 'b') : MakeFourCC(a, b, 't', 'x');
}

uint32_t AviRiffWriter::IndexId(int stream) const
{
    return MakeFourCC('i', 'x', char('0' + stream / 10), char('0' + stream % 10));
}

bool AviRiffWriter::Put(const void* p, size_t n)
{
    if (n && std::fwrite(p, 1, n, m_file) != n)
        m_ok = false;
    // The position advances even if the write failed. The return value is the state of the whole
    // file, so it is false after an earlier failure even when this write succeeded.
    m_pos += n;
    return m_ok;
}

bool AviRiffWriter::Put16(uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return Put(b, 2);
}

bool AviRiffWriter::Put32(uint32_t v)
{
    // Splitting by shifts gives the little-endian order RIFF needs, whatever the host's byte
    // order.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Put(b, 4);
}

bool AviRiffWriter::Put64(uint64_t v)
{
    return Put32(uint32_t(v)) && Put32(uint32_t(v >> 32));
}

// Overwrites a field already written. The second seek is essential: the next Put writes wherever
// the file stands and must continue at m_pos.
bool AviRiffWriter::Patch32(uint64_t at, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (std::fseek(m_file, long(at), SEEK_SET) != 0 || std::fwrite(b, 1, 4, m_file) != 4)
        m_ok = false;
    if (std::fseek(m_file, long(m_pos), SEEK_SET) != 0)
        m_ok = false;
    return m_ok;
}

// RIFF 'AVI ' { LIST hdrl { avih, LIST strl { strh, strf, indx }..., LIST odml { dmlh } },
// LIST movi { ... } }. Counts, lengths and the super indexes are filled in by Close.
bool AviRiffWriter::WriteHeaders()
{
    // Set before anything is written, because from here on CreateStream and SetFormat must refuse
    // changes.
    m_headersWritten = true;
    m_riffAt = Tell();
    Put32(kRIFF);
    Put32(0);
    Put32(MakeFourCC('A', 'V', 'I', ' '));

    const uint64_t hdrlAt = Tell();
    Put32(kLIST);
    Put32(0);
    Put32(MakeFourCC('h', 'd', 'r', 'l'));

    // The main header describes the first video stream.
    uint32_t usPerFrame = 0, width = 0, height = 0;
    for (const Stream& s : m_streams)
        if (s.info.fccType == MakeFourCC('v', 'i', 'd', 's')) {
            // Scale 1 and rate 25 give 40000 microseconds. The product is formed in 64 bits so
            // that a large scale does not overflow, and a zero rate gives 0 rather than a division
            // by zero.
            usPerFrame = s.info.rate ? uint32_t(1000000ull * s.info.scale / s.info.rate) : 0;
            width = uint32_t(s.info.right - s.info.left);
            height = uint32_t(s.info.bottom - s.info.top);
            break;
        }
    Put32(MakeFourCC('a', 'v', 'i', 'h'));
    Put32(kAvihSize);
    m_avihAt = Tell();
    Put32(usPerFrame);
    Put32(0);                    // max bytes per second
    Put32(0);                    // padding granularity
    Put32(kAvihFlagHasIndex);
    Put32(0);                    // total frames of the first segment (patched)
    Put32(0);                    // initial frames
    Put32(uint32_t(m_streams.size()));
    Put32(0);                    // suggested buffer size (patched)
    Put32(width);
    Put32(height);
    for (int i = 0; i < 4; ++i)
        Put32(0);

    for (size_t i = 0; i < m_streams.size(); ++i) {
        Stream& s = m_streams[i];
        const uint64_t strlAt = Tell();
        Put32(kLIST);
        Put32(0);
        Put32(MakeFourCC('s', 't', 'r', 'l'));

        Put32(MakeFourCC('s', 't', 'r', 'h'));
        Put32(kStrhSize);
        s.strhAt = Tell();
        Put32(s.info.fccType);
        Put32(s.info.fccHandler);
        Put32(0);                // flags
        Put16(0);                // priority
        Put16(0);                // language
        Put32(0);                // initial frames
        Put32(s.info.scale);
        Put32(s.info.rate);
        Put32(0);                // start
        Put32(0);                // length (patched)
        Put32(s.info.suggestedBufferSize);
        Put32(uint32_t(s.info.quality));
        Put32(0);                // sample size: variable
        Put16(uint16_t(s.info.left));
        Put16(uint16_t(s.info.top));
        Put16(uint16_t(s.info.right));
        Put16(uint16_t(s.info.bottom));

        Put32(MakeFourCC('s', 't', 'r', 'f'));
        Put32(uint32_t(s.format.size()));
        Put(s.format.data(), s.format.size());
        // RIFF chunks are padded to an even length; the pad byte is not counted in the size field
        // above.
        if (s.format.size() & 1)
            Put("", 1);

        Put32(MakeFourCC('i', 'n', 'd', 'x'));
        Put32(kSuperIndexSize);
        s.indxAt = Tell();
        Put16(4);                // longs per entry
        Put("\0\0", 2);          // sub-type 0, type 0: index of indexes
        Put32(0);                // entries in use (patched)
        Put32(ChunkId(int(i)));
        Put32(0);
        Put32(0);
        Put32(0);
        // The full table is reserved as zeros now, since Close can overwrite bytes in place but
        // cannot insert any.
        const std::vector<uint8_t> empty(16 * kSuperIndexEntries, 0);
        Put(empty.data(), empty.size());

        // A RIFF size counts the bytes after the size field, hence the 8 taken off for the id and
        // the size itself.
        Patch32(strlAt + 4, uint32_t(Tell() - strlAt - 8));
    }

    const uint64_t odmlAt = Tell();
    Put32(kLIST);
    Put32(0);
    Put32(MakeFourCC('o', 'd', 'm', 'l'));
    Put32(MakeFourCC('d', 'm', 'l', 'h'));
    Put32(kDmlhSize);
    m_dmlhAt = Tell();
    const std::vector<uint8_t> dmlh(kDmlhSize, 0);
    Put(dmlh.data(), dmlh.size());
    Patch32(odmlAt + 4, uint32_t(Tell() - odmlAt - 8));

    Patch32(hdrlAt + 4, uint32_t(Tell() - hdrlAt - 8));

    m_moviAt = Tell();
    Put32(kLIST);
    Put32(0);
    Put32(MakeFourCC('m', 'o', 'v', 'i'));
    // Old-style index offsets count from the 'movi' fourcc, 8 bytes into the list, so the first
    // chunk, at m_moviAt + 12, gets offset 4.
    m_firstMoviData = m_moviAt + 8;
    return m_ok;
}

// Opens a further segment, which has no headers of its own. EndSegment must have run before, as it
// patches sizes through the m_riffAt and m_moviAt that are replaced here.
bool AviRiffWriter::StartSegment(bool first)
{
    m_firstSegment = first;
    m_riffAt = Tell();
    Put32(kRIFF);
    Put32(0);
    Put32(MakeFourCC('A', 'V', 'I', 'X'));
    m_moviAt = Tell();
    Put32(kLIST);
    Put32(0);
    Put32(MakeFourCC('m', 'o', 'v', 'i'));
    return m_ok;
}

// Writes each stream's standard index of this segment inside 'movi', closes 'movi',
// adds the old-style index to the first segment and closes the RIFF.
bool AviRiffWriter::EndSegment()
{
    const uint64_t base = m_moviAt;
    for (size_t i = 0; i < m_streams.size(); ++i) {
        Stream& s = m_streams[i];
        if (s.segment.empty())
            continue;
        // The reserved super index is full, so this segment could not be found through it. The
        // file is marked as failed, yet the sizes below are still patched.
        if (s.superIndex.size() >= size_t(kSuperIndexEntries)) {
            m_ok = false;
            break;
        }
        const uint64_t at = Tell();
        const uint32_t cb = uint32_t(24 + 8 * s.segment.size());
        Put32(IndexId(int(i)));
        Put32(cb);
        Put16(2);                // longs per entry
        Put("\0\1", 2);          // sub-type 0, type 1: index of chunks
        Put32(uint32_t(s.segment.size()));
        Put32(ChunkId(int(i)));
        Put64(base);
        Put32(0);
        for (const IndexEntry& e : s.segment) {
            // Points at the data, past the 8-byte chunk header, and relative to the 'movi' list so
            // that it fits in 32 bits. A chunk at base + 12 gives 20.
            Put32(uint32_t(e.offset + 8 - base));
            // The top bit marks a sample that is not a key frame: 1000 bytes without the flag
            // become 0x800003E8.
            Put32(e.size | ((e.flags & kAviKeyFrame) ? 0u : kIndexNotKeyFrame));
        }
        s.superIndex.push_back({at, cb + 8, uint32_t(s.segment.size())});
        s.segment.clear();
    }
    // Patched before 'idx1' is written, because that index lies after the 'movi' list and must not
    // count in its size.
    Patch32(m_moviAt + 4, uint32_t(Tell() - m_moviAt - 8));

    if (m_firstSegment) {
        Put32(MakeFourCC('i', 'd', 'x', '1'));
        Put32(uint32_t(16 * m_idx1.size()));
        for (size_t k = 0; k < m_idx1.size(); ++k) {
            Put32(ChunkId(m_idx1Stream[k]));
            Put32(m_idx1[k].flags);
            Put32(uint32_t(m_idx1[k].offset - m_firstMoviData));
            Put32(m_idx1[k].size);
        }
    }
    Patch32(m_riffAt + 4, uint32_t(Tell() - m_riffAt - 8));
    return m_ok;
}

bool AviRiffWriter::WriteSample(int stream, int64_t index, const void* data, uint32_t size, uint32_t flags)
{
    if (!m_file || !m_ok || stream < 0 || stream >= int(m_streams.size()))
        return false;
    Stream& s = m_streams[size_t(stream)];
    // A skipped or repeated number is refused without touching m_ok, so the caller can still go on
    // with the right one.
    if (index != s.samples)
        return false;
    if (!m_headersWritten && !WriteHeaders())
        return false;

    // Room left in this segment for the chunk and the indexes still to come.
    uint64_t pending = 0;
    // For each stream, 8 bytes of chunk header, 24 of index fields and 8 per entry, with one entry
    // more for the sample about to be added. The old-style index likewise takes 8 bytes plus 16
    // per entry.
    for (const Stream& t : m_streams)
        pending += 32 + 8 * (t.segment.size() + 1);
    if (m_firstSegment)
        pending += 8 + 16 * (m_idx1.size() + 1);
    const uint64_t chunk = 8 + uint64_t(size) + (size & 1);
    // A stream with no sample in this segment does not start a new one, so a single sample larger
    // than the limit is still written instead of splitting again and again.
    if (Tell() - m_riffAt + chunk + pending > m_segmentLimit && !s.segment.empty()) {
        if (!EndSegment() || !StartSegment(false))
            return false;
    }

    const IndexEntry e{Tell(), size, flags};
    Put32(ChunkId(stream));
    Put32(size);
    Put(data, size);
    if (size & 1)
        Put("", 1);
    if (!m_ok)
        return false;
    // Recorded only after the whole chunk was written, so the indexes never name a partial one.
    s.segment.push_back(e);
    if (m_firstSegment) {
        m_idx1.push_back(e);
        m_idx1Stream.push_back(stream);
        if (stream == 0)
            ++m_firstSegmentFrames;
    }
    ++s.samples;
    if (size > s.largest)
        s.largest = size;
    return true;
}

bool AviRiffWriter::Close()
{
    if (!m_file)
        return false;
    // Without any sample the headers are still missing, and the patches below need their offsets.
    if (!m_headersWritten)
        WriteHeaders();
    // Must come before the loop, as it adds the last segment's entry to each super index and
    // completes the sizes.
    EndSegment();

    uint32_t largest = 0;
    for (Stream& s : m_streams) {
        Patch32(s.strhAt + 32, uint32_t(s.samples));          // length
        // The caller's suggested size stands unless a sample turned out larger.
        if (s.largest > s.info.suggestedBufferSize)
            Patch32(s.strhAt + 36, s.largest);
        if (s.largest > largest)
            largest = s.largest;
        Patch32(s.indxAt + 4, uint32_t(s.superIndex.size()));
        for (size_t k = 0; k < s.superIndex.size(); ++k) {
            const uint64_t at = s.indxAt + 24 + 16 * k;
            Patch32(at, uint32_t(s.superIndex[k].offset));
            Patch32(at + 4, uint32_t(s.superIndex[k].offset >> 32));
            Patch32(at + 8, s.superIndex[k].size);
            Patch32(at + 12, s.superIndex[k].duration);
        }
    }
    Patch32(m_avihAt + 16, uint32_t(m_firstSegmentFrames));
    Patch32(m_avihAt + 28, largest);
    // Stream 0 alone supplies both frame counts: this one covers all segments, the one in 'avih'
    // only the first.
    Patch32(m_dmlhAt, uint32_t(m_streams.empty() ? 0 : m_streams[0].samples));

    if (std::fclose(m_file) != 0)
        m_ok = false;
    // Cleared even after a failure, so the writer can be opened again and the destructor does not
    // close twice.
    m_file = nullptr;
    return m_ok;
}
