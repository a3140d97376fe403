// libjpeg source and destination managers over a CpFile, and the error record that
// turns a library error into an image's last-error text and a jump back into the codec.
//
// The hooks run inside libjpeg and may leave by longjmp: none of them holds an object
// with a destructor. The manager itself lives in the codec's frame, outside the jump.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

class CpFile;

struct JpegErrorRecord {
    jpeg_error_mgr pub;
    std::jmp_buf setjmp_buffer;
    char* buffer;  // the image's last-error text (256 characters)
};

// error_exit of the error record: the library's message into the text, then the jump.
extern "C" void OnJpegError(j_common_ptr cinfo);

class CpJpegFileManager {
public:
    static constexpr size_t kBufferSize = 4096;

    explicit CpJpegFileManager(CpFile* stream);
    ~CpJpegFileManager();
    CpJpegFileManager(const CpJpegFileManager&) = delete;
    CpJpegFileManager& operator=(const CpJpegFileManager&) = delete;

    bool IsValid() const { return m_buffer != nullptr; }

    // Plain data, first the two parts that libjpeg points at: a hook finds the manager
    // from its part.
    jpeg_destination_mgr dest;
    jpeg_source_mgr src;
    CpFile* m_pFile;
    JOCTET* m_buffer;
    bool m_bStartOfFile;
    // Set when the data ended before the end-of-image marker.
    bool m_bEndedEarly = false;

private:
    static CpJpegFileManager* FromDest(j_compress_ptr cinfo);
    static CpJpegFileManager* FromSrc(j_decompress_ptr cinfo);

    static void OnDestinationInit(j_compress_ptr cinfo);
    static boolean OnBufferFull(j_compress_ptr cinfo);
    static void OnDestinationEnd(j_compress_ptr cinfo);
    static void OnSourceInit(j_decompress_ptr cinfo);
    static boolean OnBufferEmpty(j_decompress_ptr cinfo);
    static void OnSkip(j_decompress_ptr cinfo, long count);
    static void OnSourceEnd(j_decompress_ptr cinfo);
};
