// Streams of the image library: every codec reads and writes through the
// abstract CpFile, so one decoder serves files and memory alike.
//   CpIOFile  - over a C library FILE (closes only a file it opened itself)
//   CpMemFile - over a memory buffer that grows on writing
// No stream operation raises or writes an error text: failures answer false,
// 0 or -1 as documented per member.
#pragma once

#include <cstddef>
#include <cstdio>

#include "imagelib/CpTypes.h"

class CpFile {
public:
    CpFile() = default;
    CpFile(const CpFile&) {}
    CpFile& operator=(const CpFile&) { return *this; }
    virtual ~CpFile() = default;

    virtual bool Close() = 0;
    // Whole items read.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    // Items written.
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    // origin: 0 from the start, 1 from the position, 2 from the end.
    virtual bool Seek(long offset, int origin) = 0;
    virtual long Tell() = 0;
    virtual long Size() = 0;
    virtual bool Flush() = 0;
    virtual bool Eof() = 0;
    virtual long Error() = 0;
    // Base form: Write(&c, 1, 1) and true when one item was written.
    virtual bool PutC(BYTE c);
    // The byte 0..255, or -1.
    virtual long GetC() = 0;
};

class CpIOFile : public CpFile {
public:
    // A file handed in is never closed by the stream.
    explicit CpIOFile(FILE* fp = nullptr);
    CpIOFile(const CpIOFile& other);
    CpIOFile& operator=(const CpIOFile& other);
    ~CpIOFile() override;

    bool Open(const char* name, const char* mode);
    bool Close() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(long offset, int origin) override;
    long Tell() override;
    long Size() override;
    bool Flush() override;
    bool Eof() override;
    long Error() override;
    bool PutC(BYTE c) override;
    long GetC() override;

protected:
    FILE* m_fp = nullptr;
    bool m_bCloseFile = false;
};

class CpMemFile : public CpFile {
public:
    // A caller's buffer is never freed nor reallocated by the stream: when a
    // write needs more room the data move into a buffer of the stream's own.
    explicit CpMemFile(BYTE* buffer = nullptr, DWORD size = 0);
    CpMemFile(const CpMemFile& other);
    CpMemFile& operator=(const CpMemFile& other);
    ~CpMemFile() override;

    // Starts an empty owned buffer; false when a buffer is already held.
    bool Open();
    bool Close() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(long offset, int origin) override;
    long Tell() override;
    long Size() override;
    bool Flush() override;
    bool Eof() override;
    long Error() override;
    bool PutC(BYTE c) override;
    long GetC() override;

    // Hands the buffer to the caller (free() it), who owns it from now on.
    BYTE* GetBuffer();
    // Bytes allocated for the buffer.
    DWORD GetCapacity() const { return m_Edge; }

protected:
    // Grows the capacity in 4096-byte steps to at least n; false when the
    // memory cannot be had (the stream is then unchanged).
    bool Alloc(DWORD n);
    void Free();

    BYTE* m_pBuffer = nullptr;
    DWORD m_Size = 0;
    bool m_bFreeOnClose = false;
    DWORD m_Position = 0;
    DWORD m_Edge = 0;
};
