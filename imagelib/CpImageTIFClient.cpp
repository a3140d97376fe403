// The binding of libtiff onto CpFile streams, and libtiff's message handlers.
#include "imagelib/CpImageTIF.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

// Guards g_sink and the two sets below. The current source and capture need no lock because they
// are per thread.
std::mutex g_messageMutex;
TiffMessageSink g_sink;
std::set<std::string> g_shownWarnings; // file name + caption + text
std::set<std::string> g_errorFiles;    // files whose error was shown
// Innermost source and capture of this thread. Each object remembers the one it replaced and puts
// it back when destroyed, so they must be destroyed in reverse order on the thread that made them.
thread_local TiffMessageSource* g_source = nullptr;
thread_local TiffMessageCapture* g_capture = nullptr;

std::string FormatMessage(const char* fmt, va_list ap)
{
    if (!fmt)
        return std::string();
    va_list copy;
    // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
    // ap for the pass that writes.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    // One extra byte takes the terminating null that vsnprintf writes: a 7-character message needs
    // 8 bytes, then is cut back to 7.
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, ap);
    text.resize(size_t(n));
    return text;
}

std::string Caption(TiffMessageKind kind, const std::string& module)
{
    return (module.empty() ? std::string("TIFFLIB") : module) + (kind == TiffMessageKind::Warning ? " Warning" : " Error");
}

// Shows one message, or drops it when its file has had its say (see TiffMessageSource).
void Show(TiffMessageKind kind, const std::string& module, const std::string& text, TiffMessageSource* source,
          const std::string& fileName)
{
    const std::string caption = Caption(kind, module);
    TiffMessageSink sink;
    {
        std::lock_guard<std::mutex> lock(g_messageMutex);
        // This flag also limits a source without a file name to one error, which g_errorFiles
        // cannot do.
        if (source && source->ErrorShown())
            return;
        if (!fileName.empty() && g_errorFiles.count(fileName)) {
            if (source)
                source->SetErrorShown();
            return;
        }
        if (kind == TiffMessageKind::Error) {
            if (source)
                source->SetErrorShown();
            if (!fileName.empty())
                g_errorFiles.insert(fileName);
        } else if (!fileName.empty() && !g_shownWarnings.insert(fileName + '\n' + caption + '\n' + text).second) {
            return;
        }
        // Copied under the lock but called after its release, so a sink may itself raise a message
        // or call SetTiffMessageSink without deadlock.
        sink = g_sink;
    }
    const std::string shown = fileName.empty() ? text : fileName + ": " + text;
    if (sink)
        sink(kind, caption, shown);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), shown.c_str());
}

void Deliver(TiffMessageKind kind, const char* module, const char* fmt, va_list ap)
{
    const std::string name = module ? module : "";
    const std::string text = FormatMessage(fmt, ap);
    // A capture takes precedence over the source: nothing is shown or marked as shown until the
    // capture passes it on.
    if (g_capture) {
        g_capture->Keep(kind, name, text);
        return;
    }
    Show(kind, name, text, g_source, g_source ? g_source->FileName() : std::string());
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
    // toff_t is unsigned, so a negative offset that wrapped round appears as a huge value and is
    // refused here. All bits set is the failure value libtiff tests for.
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

// Returning 0 declines memory mapping, so libtiff uses the read and seek callbacks and the unmap
// callback has nothing to release.
int tiffCpFileMap(thandle_t, void**, toff_t*) { return 0; }
void tiffCpFileUnmap(thandle_t, void*, toff_t) {}

} // namespace

void SetTiffMessageSink(TiffMessageSink sink)
{
    std::lock_guard<std::mutex> lock(g_messageMutex);
    g_sink = std::move(sink);
}

TiffMessageSource::TiffMessageSource(const std::string& fileName) : m_file(fileName), m_previous(g_source)
{
    g_source = this;
}

TiffMessageSource::TiffMessageSource() : m_previous(g_source)
{
    // Only the name is inherited. The error flag starts false, so each unnamed decode can show an
    // error of its own even after an earlier one.
    if (m_previous)
        m_file = m_previous->m_file;
    g_source = this;
}

TiffMessageSource::~TiffMessageSource()
{
    // An error shown here also silences the enclosing source, but only when both stand for the
    // same file.
    if (m_previous && m_errorShown && m_previous->m_file == m_file)
        m_previous->m_errorShown = true;
    g_source = m_previous;
}

TiffMessageCapture::TiffMessageCapture() : m_previous(g_capture) { g_capture = this; }

TiffMessageCapture::~TiffMessageCapture() { g_capture = m_previous; }

void TiffMessageCapture::Keep(TiffMessageKind kind, const std::string& module, const std::string& text)
{
    if (kind == TiffMessageKind::Error) {
        // m_firstError is never cleared, so after PassOn has emptied m_kept, FirstError still
        // answers and further errors are still dropped.
        if (!m_firstError.empty())
            return;
        m_firstError = (module.empty() ? std::string("TIFFLIB") : module) + ": " + text;
    } else {
        m_warnings.emplace_back(module, text);
    }
    m_kept.push_back({kind, module, text});
}

std::string TiffMessageCapture::FirstWarning() const
{
    if (m_warnings.empty())
        return std::string();
    const auto& [module, text] = m_warnings.front();
    return (module.empty() ? std::string("TIFFLIB") : module) + ": " + text;
}

void TiffMessageCapture::PassOn()
{
    std::vector<Kept> kept;
    kept.swap(m_kept);
    m_warnings.clear();
    TiffMessageCapture* self = g_capture;
    // Steps out of this capture while replaying, so that anything raised meanwhile goes to the
    // outer one instead of back into this list.
    g_capture = m_previous;
    for (const Kept& k : kept) {
        if (g_capture)
            g_capture->Keep(k.kind, k.module, k.text);
        else
            Show(k.kind, k.module, k.text, g_source, g_source ? g_source->FileName() : std::string());
    }
    g_capture = self;
}

void TiffMessageCapture::KeepFirstComplaintOnly()
{
    const Kept* first = nullptr;
    for (const Kept& k : m_kept)
        if (!first || (k.kind == TiffMessageKind::Error && first->kind != TiffMessageKind::Error))
            first = &k;
    std::vector<Kept> kept;
    if (first)
        kept.push_back(*first);
    // first points into m_kept, so its entry was copied before this swap.
    m_kept.swap(kept);
    // FirstWarning is empty from here on, so a caller that needs its text must read it beforehand.
    m_warnings.clear();
}

void TiffMessageCapture::ShowFirstComplaint()
{
    KeepFirstComplaintOnly();
    // With the list emptied, PassOn has nothing to hand to the outer capture.
    if (m_previous)
        m_kept.clear();
    PassOn();
}

void TiffMessageCapture::PassOnWarnings(const std::string& fileName)
{
    std::vector<std::pair<std::string, std::string>> warnings;
    warnings.swap(m_warnings);
    // Warnings are held in both lists. Removing them here keeps a later PassOn from repeating
    // them, while a kept error stays.
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                [](const Kept& k) { return k.kind == TiffMessageKind::Warning; }),
                 m_kept.end());
    TiffMessageCapture* self = g_capture;
    g_capture = m_previous; // shown as if nobody kept them
    for (const auto& [module, text] : warnings) {
        if (g_capture)
            g_capture->Keep(TiffMessageKind::Warning, module, text);
        else
            Show(TiffMessageKind::Warning, module, text, nullptr, fileName);
    }
    g_capture = self;
}

void ForgetTiffMessages(const std::string& fileName)
{
    std::lock_guard<std::mutex> lock(g_messageMutex);
    if (fileName.empty()) {
        g_shownWarnings.clear();
        g_errorFiles.clear();
        return;
    }
    g_errorFiles.erase(fileName);
    // The newline ends the name, so forgetting "a.tif" leaves the entries of "a.tiff" alone.
    const std::string prefix = fileName + '\n';
    for (auto it = g_shownWarnings.begin(); it != g_shownWarnings.end();)
        it = it->compare(0, prefix.size(), prefix) == 0 ? g_shownWarnings.erase(it) : std::next(it);
}

TIFF* TIFFCpFileClientOpen(CpFile* stream, const char* name, const char* mode)
{
    // Repeated here for a file opened during static initialisation, possibly before g_installed is
    // set. The once flag makes further calls harmless.
    InstallHandlers();
    if (!stream)
        return nullptr;
    // The handle holds only the raw stream pointer, so the stream must outlive it, including the
    // writes TIFFClose may still make.
    return TIFFClientOpen(name, mode, thandle_t(stream), tiffCpFileRead, tiffCpFileWrite, tiffCpFileSeek,
                          tiffCpFileClose, tiffCpFileSize, tiffCpFileMap, tiffCpFileUnmap);
}

TIFF* TIFFOpenCpFile(CpFile* stream, const char* mode)
{
    return TIFFCpFileClientOpen(stream, "TIFF IMAGE", mode);
}
