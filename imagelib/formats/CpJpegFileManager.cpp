/*
 * Moves JPEG data between libjpeg and a CpFile through one 4096-byte buffer, and turns library
 * errors into text and a jump. The constructor fills both hook tables; a hook finds its manager by
 * subtracting the offset of the part libjpeg holds. When writing, full buffers go out as they fill
 * and the end hook writes the rest and flushes. When reading, the buffer is refilled on demand,
 * also while skipping. The codec must call setjmp before a library call can fail.
 */
#include "imagelib/formats/CpJpegFileManager.h"

#include "imagelib/CpFile.h"

#include <cstdlib>
#include <cstring>

// The cast relies on jpeg_error_mgr being the record's first member. libjpeg requires that this
// function not return, so it jumps once the text is stored.
extern "C" void OnJpegError(j_common_ptr cinfo)
{
    JpegErrorRecord* err = reinterpret_cast<JpegErrorRecord*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::snprintf(err->buffer, 256, "%s", text);
    std::longjmp(err->setjmp_buffer, 1);
}

// A failed malloc leaves m_buffer null; check IsValid before use, because the hooks don't.
CpJpegFileManager::CpJpegFileManager(CpFile* stream)
    : m_pFile(stream), m_buffer(static_cast<JOCTET*>(std::malloc(kBufferSize))),
      m_bStartOfFile(true)
{
    std::memset(&dest, 0, sizeof dest);
    std::memset(&src, 0, sizeof src);
    dest.init_destination = OnDestinationInit;
    dest.empty_output_buffer = OnBufferFull;
    dest.term_destination = OnDestinationEnd;
    src.init_source = OnSourceInit;
    src.fill_input_buffer = OnBufferEmpty;
    src.skip_input_data = OnSkip;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = OnSourceEnd;
    src.next_input_byte = nullptr;
    src.bytes_in_buffer = 0;
}

CpJpegFileManager::~CpJpegFileManager()
{
    std::free(m_buffer);
}

CpJpegFileManager* CpJpegFileManager::FromDest(j_compress_ptr cinfo)
{
    return reinterpret_cast<CpJpegFileManager*>(reinterpret_cast<char*>(cinfo->dest) -
                                                offsetof(CpJpegFileManager, dest));
}

CpJpegFileManager* CpJpegFileManager::FromSrc(j_decompress_ptr cinfo)
{
    return reinterpret_cast<CpJpegFileManager*>(reinterpret_cast<char*>(cinfo->src) -
                                                offsetof(CpJpegFileManager, src));
}

void CpJpegFileManager::OnDestinationInit(j_compress_ptr cinfo)
{
    CpJpegFileManager* m = FromDest(cinfo);
    m->dest.next_output_byte = m->m_buffer;
    m->dest.free_in_buffer = kBufferSize;
}

boolean CpJpegFileManager::OnBufferFull(j_compress_ptr cinfo)
{
    CpJpegFileManager* m = FromDest(cinfo);
    // libjpeg calls this without updating free_in_buffer, so the whole buffer is written whatever
    // that field says.
    if (m->m_pFile->Write(m->m_buffer, 1, kBufferSize) != kBufferSize)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    m->dest.next_output_byte = m->m_buffer;
    m->dest.free_in_buffer = kBufferSize;
    return TRUE;
}

void CpJpegFileManager::OnDestinationEnd(j_compress_ptr cinfo)
{
    CpJpegFileManager* m = FromDest(cinfo);
    const size_t count = kBufferSize - m->dest.free_in_buffer;
    if (count > 0 && m->m_pFile->Write(m->m_buffer, 1, count) != count)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    m->m_pFile->Flush();
    if (m->m_pFile->Error())
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

void CpJpegFileManager::OnSourceInit(j_decompress_ptr cinfo)
{
    FromSrc(cinfo)->m_bStartOfFile = true;
}

boolean CpJpegFileManager::OnBufferEmpty(j_decompress_ptr cinfo)
{
    CpJpegFileManager* m = FromSrc(cinfo);
    size_t nbytes = m->m_pFile->Read(m->m_buffer, 1, kBufferSize);
    if (nbytes == 0) {
        // An empty file is an error; running dry after a first read is only a warning.
        if (m->m_bStartOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        m->m_bEndedEarly = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // A fake end-of-image marker lets the library finish what it has.
        m->m_buffer[0] = 0xFF;
        m->m_buffer[1] = JPEG_EOI;
        nbytes = 2;
    }
    m->src.next_input_byte = m->m_buffer;
    m->src.bytes_in_buffer = nbytes;
    m->m_bStartOfFile = false;
    return TRUE;
}

void CpJpegFileManager::OnSkip(j_decompress_ptr cinfo, long count)
{
    CpJpegFileManager* m = FromSrc(cinfo);
    if (count <= 0)
        return;
    // Skipping 5000 bytes with 100 buffered leaves 4900, then 804 after a full refill. At the end
    // of the file each refill supplies the two marker bytes, so the loop still ends.
    while (count > static_cast<long>(m->src.bytes_in_buffer)) {
        count -= static_cast<long>(m->src.bytes_in_buffer);
        OnBufferEmpty(cinfo);
    }
    m->src.next_input_byte += count;
    m->src.bytes_in_buffer -= static_cast<size_t>(count);
}

void CpJpegFileManager::OnSourceEnd(j_decompress_ptr)
{
}
