// Streams: CpFile's base PutC, CpIOFile over a C FILE, CpMemFile over memory.
#include "imagelib/CpFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// Gives codecs one byte-stream interface over two backings: a C FILE, where calls pass to the C
// library after a null check, and a memory block with its own position, size and capacity. Each
// stream carries a flag saying whether it must release what it holds, and copying or assigning
// leaves that flag off, so the original has to outlive its copies. Memory writes go through Alloc
// when they pass the capacity, which may move the data to a new block. Pointers into the old block
// are then stale.
bool CpFile::PutC(BYTE c)
{
    return Write(&c, 1, 1) == 1;
}

// ---------------------------------------------------------------------------
// CpIOFile

CpIOFile::CpIOFile(FILE* fp) : m_fp(fp), m_bCloseFile(fp == nullptr) {}

// A copy refers to the same file but never closes it.
CpIOFile::CpIOFile(const CpIOFile& other) : CpFile(other), m_fp(other.m_fp), m_bCloseFile(false) {}

// Releases the file held so far, then borrows the other's. The source keeps the duty to close it,
// so it must stay open while this stream is used.
CpIOFile& CpIOFile::operator=(const CpIOFile& other)
{
    if (this != &other) {
        Close();
        m_fp = other.m_fp;
        m_bCloseFile = false;
    }
    return *this;
}

CpIOFile::~CpIOFile()
{
    Close();
}

bool CpIOFile::Open(const char* name, const char* mode)
{
    // Refusing while a file is held keeps an open handle from being overwritten and lost.
    if (m_fp || !name || !mode)
        return false;
    m_fp = std::fopen(name, mode);
    if (!m_fp)
        return false;
    m_bCloseFile = true;
    return true;
}

// A borrowed file stays attached and usable after Close, so Open goes on refusing. An owned one is
// forgotten even when fclose reports failure, because the FILE may not be used again either way.
bool CpIOFile::Close()
{
    if (m_fp && m_bCloseFile) {
        const int r = std::fclose(m_fp);
        m_fp = nullptr;
        return r == 0;
    }
    return true;
}

size_t CpIOFile::Read(void* buffer, size_t size, size_t count)
{
    if (!m_fp || !buffer)
        return 0;
    return std::fread(buffer, size, count, m_fp);
}

size_t CpIOFile::Write(const void* buffer, size_t size, size_t count)
{
    if (!m_fp || !buffer)
        return 0;
    return std::fwrite(buffer, size, count, m_fp);
}

bool CpIOFile::Seek(long offset, int origin)
{
    if (!m_fp)
        return false;
    return std::fseek(m_fp, offset, origin) == 0;
}

long CpIOFile::Tell()
{
    if (!m_fp)
        return 0;
    return std::ftell(m_fp);
}

// Measures by seeking to the end and back, so the read position survives.
long CpIOFile::Size()
{
    if (!m_fp)
        return -1;
    const long pos = std::ftell(m_fp);
    std::fseek(m_fp, 0, SEEK_END);
    const long size = std::ftell(m_fp);
    std::fseek(m_fp, pos, SEEK_SET);
    return size;
}

bool CpIOFile::Flush()
{
    if (!m_fp)
        return false;
    return std::fflush(m_fp) == 0;
}

bool CpIOFile::Eof()
{
    if (!m_fp)
        return true;
    // feof turns true only after a read has hit the end. After exactly 10 bytes of a 10-byte file
    // this is still false, while CpMemFile already answers true.
    return std::feof(m_fp) != 0;
}

long CpIOFile::Error()
{
    if (!m_fp)
        return -1;
    return std::ferror(m_fp);
}

bool CpIOFile::PutC(BYTE c)
{
    if (!m_fp)
        return false;
    return std::fputc(c, m_fp) == c;
}

long CpIOFile::GetC()
{
    if (!m_fp)
        return -1;
    return std::getc(m_fp);
}

// ---------------------------------------------------------------------------
// CpMemFile

CpMemFile::CpMemFile(BYTE* buffer, DWORD size)
    : m_pBuffer(buffer), m_Size(size), m_bFreeOnClose(buffer == nullptr), m_Position(0),
      m_Edge(size)
{
}

// A copy refers to the same buffer but never frees it.
CpMemFile::CpMemFile(const CpMemFile& other)
    : CpFile(other), m_pBuffer(other.m_pBuffer), m_Size(other.m_Size), m_bFreeOnClose(false),
      m_Position(other.m_Position), m_Edge(other.m_Edge)
{
}

// Both streams then use the same memory, each with its own position and size, until one of them
// has to grow and moves away.
CpMemFile& CpMemFile::operator=(const CpMemFile& other)
{
    if (this != &other) {
        Close();
        m_pBuffer = other.m_pBuffer;
        m_Size = other.m_Size;
        m_bFreeOnClose = false;
        m_Position = other.m_Position;
        m_Edge = other.m_Edge;
    }
    return *this;
}

CpMemFile::~CpMemFile()
{
    Close();
}

bool CpMemFile::Open()
{
    if (m_pBuffer)
        return false;
    m_Size = 0;
    m_Position = 0;
    m_Edge = 0;
    // One byte is enough to make the pointer non-null, which is what marks the stream as open. The
    // capacity stays 0, so the first write goes through Alloc.
    m_pBuffer = static_cast<BYTE*>(std::malloc(1));
    m_bFreeOnClose = true;
    return m_pBuffer != nullptr;
}

bool CpMemFile::Close()
{
    if (m_pBuffer && m_bFreeOnClose) {
        std::free(m_pBuffer);
        m_pBuffer = nullptr;
        m_Size = 0;
        m_Position = 0;
        m_Edge = 0;
    }
    return true;
}

void CpMemFile::Free()
{
    Close();
}

// The stream goes on reading and writing the same block. A later write beyond the capacity moves
// it to a new block, and the caller's then stops receiving data.
BYTE* CpMemFile::GetBuffer()
{
    m_bFreeOnClose = false;
    return m_pBuffer;
}

bool CpMemFile::Alloc(DWORD n)
{
    if (n <= m_Edge && m_pBuffer)
        return true;
    // Counting in 64 bits keeps the steps from wrapping near the DWORD limit, where the loop would
    // never end. From capacity 100 a request for 5000 gives 4196, then 8292.
    uint64_t edge = m_Edge;
    while (edge < n)
        edge += 4096;
    if (edge > std::numeric_limits<DWORD>::max())
        return false;

    BYTE* grown = nullptr;
    if (m_pBuffer && m_bFreeOnClose) {
        // The result goes to a separate variable because a failed realloc leaves the old block
        // alive, and the stream must still point to it.
        grown = static_cast<BYTE*>(std::realloc(m_pBuffer, size_t(edge)));
        if (!grown)
            return false;
    } else {
        // Never reallocate a buffer the stream does not own: copy the data
        // into a buffer of its own and leave the caller's alone.
        grown = static_cast<BYTE*>(std::malloc(size_t(edge)));
        if (!grown)
            return false;
        if (m_pBuffer)
            std::memcpy(grown, m_pBuffer, std::min(m_Size, m_Edge));
        m_bFreeOnClose = true;
    }
    // Bytes beyond the data read as zeros, also after a seek past the end.
    const DWORD keep = m_pBuffer ? std::min(m_Size, m_Edge) : 0;
    std::memset(grown + keep, 0, size_t(edge - keep));
    m_pBuffer = grown;
    m_Edge = DWORD(edge);
    return true;
}

size_t CpMemFile::Read(void* buffer, size_t size, size_t count)
{
    if (!m_pBuffer || !buffer || m_Position > m_Size)
        return 0;
    if (size == 0 || count == 0 || count > std::numeric_limits<size_t>::max() / size)
        return 0;
    const size_t want = size * count;
    // A position equal to the size gives 0 bytes here. Positions beyond it were turned away above,
    // so the subtraction cannot wrap.
    const size_t bytes = std::min<size_t>(want, m_Size - m_Position);
    std::memcpy(buffer, m_pBuffer + m_Position, bytes);
    m_Position += DWORD(bytes);
    // Only whole items count, but the position moves over a partial one too. With 10 bytes left, 3
    // items of 4 copy 10 bytes and return 2.
    return bytes / size;
}

size_t CpMemFile::Write(const void* buffer, size_t size, size_t count)
{
    if (!m_pBuffer || !buffer)
        return 0;
    if (size == 0 || count == 0 || count > std::numeric_limits<size_t>::max() / size)
        return 0;
    const uint64_t bytes = uint64_t(size) * count;
    const uint64_t end = uint64_t(m_Position) + bytes;
    if (end > std::numeric_limits<DWORD>::max())
        return 0;
    // Growth comes before the copy and before any change of position, so a failed allocation
    // leaves the stream as it was.
    if (end > m_Edge && !Alloc(DWORD(end)))
        return 0;
    std::memcpy(m_pBuffer + m_Position, buffer, size_t(bytes));
    m_Position = DWORD(end);
    // The size only ever rises here: overwriting bytes in the middle does not shorten the data.
    if (m_Position > m_Size)
        m_Size = m_Position;
    return count;
}

// A position past the end is accepted without allocating. Reads there return 0 and Error gives 1
// until a write extends the data or the position moves back. With size 100, offset -30 from origin
// 2 lands at 70.
bool CpMemFile::Seek(long offset, int origin)
{
    if (!m_pBuffer)
        return false;
    int64_t pos = 0;
    switch (origin) {
    case 0: pos = offset; break;
    case 1: pos = int64_t(m_Position) + offset; break;
    case 2: pos = int64_t(m_Size) + offset; break;
    default: return false;
    }
    if (pos < 0 || pos > int64_t(std::numeric_limits<DWORD>::max()))
        return false;
    m_Position = DWORD(pos);
    return true;
}

long CpMemFile::Tell()
{
    return m_pBuffer ? long(m_Position) : -1;
}

long CpMemFile::Size()
{
    return m_pBuffer ? long(m_Size) : -1;
}

bool CpMemFile::Flush()
{
    return m_pBuffer != nullptr;
}

bool CpMemFile::Eof()
{
    return !m_pBuffer || m_Position >= m_Size;
}

long CpMemFile::Error()
{
    if (!m_pBuffer)
        return -1;
    // Derived from the position alone, so no error is remembered once the position is back within
    // the data.
    return m_Position > m_Size ? 1 : 0;
}

bool CpMemFile::PutC(BYTE c)
{
    if (!m_pBuffer)
        return false;
    // At the top position the + 1 below would wrap to 0 and pass the capacity test.
    if (m_Position == std::numeric_limits<DWORD>::max())
        return false;
    if (m_Position + 1 > m_Edge && !Alloc(m_Position + 1))
        return false;
    m_pBuffer[m_Position++] = c;
    if (m_Position > m_Size)
        m_Size = m_Position;
    return true;
}

long CpMemFile::GetC()
{
    // Eof covers both a missing buffer and a position at or past the end, so the index below stays
    // within the data.
    if (Eof())
        return -1;
    return m_pBuffer[m_Position++];
}
