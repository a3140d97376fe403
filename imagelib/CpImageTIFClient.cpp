// The binding of libtiff onto CpFile streams, and libtiff's message handlers.
#include "imagelib/CpImageTIF.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

std::mutex g_messageMutex;
TiffMessageSink g_sink;
std::set<std::string> g_shownWarnings; // file name + caption + text
thread_local std::string g_sourceFile;

std::string FormatMessage(const char* fmt, va_list ap)
{
    if (!fmt)
        return std::string();
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, ap);
    text.resize(size_t(n));
    return text;
}

void Deliver(TiffMessageKind kind, const char* module, const char* fmt, va_list ap)
{
    const std::string caption =
        std::string(module ? module : "TIFFLIB") + (kind == TiffMessageKind::Warning ? " Warning" : " Error");
    const std::string text = FormatMessage(fmt, ap);
    TiffMessageSink sink;
    {
        std::lock_guard<std::mutex> lock(g_messageMutex);
        // A warning that every frame of one file raises reaches the user once per file.
        if (kind == TiffMessageKind::Warning && !g_sourceFile.empty() &&
            !g_shownWarnings.insert(g_sourceFile + '\n' + caption + '\n' + text).second)
            return;
        sink = g_sink;
    }
    if (sink)
        sink(kind, caption, text);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void TIFFMessageBoxWarningHandler(const char* module, const char* fmt, va_list ap)
{
    Deliver(TiffMessageKind::Warning, module, fmt, ap);
}

void TIFFMessageBoxErrorHandler(const char* module, const char* fmt, va_list ap)
{
    Deliver(TiffMessageKind::Error, module, fmt, ap);
}

void InstallHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(TIFFMessageBoxWarningHandler);
        TIFFSetErrorHandler(TIFFMessageBoxErrorHandler);
    });
}

// libtiff installs them as soon as the library is loaded, before any decode.
const bool g_installed = (InstallHandlers(), true);

CpFile* Stream(thandle_t h) { return static_cast<CpFile*>(h); }

tmsize_t tiffCpFileRead(thandle_t h, void* buf, tmsize_t size)
{
    return size > 0 ? tmsize_t(Stream(h)->Read(buf, 1, size_t(size))) : 0;
}

tmsize_t tiffCpFileWrite(thandle_t h, void* buf, tmsize_t size)
{
    return size > 0 ? tmsize_t(Stream(h)->Write(buf, 1, size_t(size))) : 0;
}

toff_t tiffCpFileSeek(thandle_t h, toff_t off, int whence)
{
    CpFile* f = Stream(h);
    if (off > toff_t(0x7FFFFFFFFFFFFFFF) || !f->Seek(long(off), whence))
        return toff_t(-1);
    switch (whence) {
    case SEEK_SET:
        return off;
    case SEEK_CUR:
    case SEEK_END:
        return toff_t(f->Tell());
    default:
        return 0;
    }
}

int tiffCpFileClose(thandle_t) { return 0; } // the stream's owner closes it

toff_t tiffCpFileSize(thandle_t h)
{
    const long n = Stream(h)->Size();
    return n < 0 ? 0 : toff_t(n);
}

int tiffCpFileMap(thandle_t, void**, toff_t*) { return 0; }
void tiffCpFileUnmap(thandle_t, void*, toff_t) {}

} // namespace

void SetTiffMessageSink(TiffMessageSink sink)
{
    std::lock_guard<std::mutex> lock(g_messageMutex);
    g_sink = std::move(sink);
}

TiffMessageSource::TiffMessageSource(const std::string& fileName) : m_previous(g_sourceFile)
{
    g_sourceFile = fileName;
}

TiffMessageSource::~TiffMessageSource() { g_sourceFile = m_previous; }

void ForgetTiffWarnings(const std::string& fileName)
{
    std::lock_guard<std::mutex> lock(g_messageMutex);
    if (fileName.empty()) {
        g_shownWarnings.clear();
        return;
    }
    const std::string prefix = fileName + '\n';
    for (auto it = g_shownWarnings.begin(); it != g_shownWarnings.end();)
        it = it->compare(0, prefix.size(), prefix) == 0 ? g_shownWarnings.erase(it) : std::next(it);
}

TIFF* TIFFCpFileClientOpen(CpFile* stream, const char* name, const char* mode)
{
    InstallHandlers();
    if (!stream)
        return nullptr;
    return TIFFClientOpen(name, mode, thandle_t(stream), tiffCpFileRead, tiffCpFileWrite, tiffCpFileSeek,
                          tiffCpFileClose, tiffCpFileSize, tiffCpFileMap, tiffCpFileUnmap);
}

TIFF* TIFFOpenCpFile(CpFile* stream, const char* mode)
{
    return TIFFCpFileClientOpen(stream, "TIFF IMAGE", mode);
}
