// TIFF codec over libtiff. Decoding keeps 16-bit samples at full depth in the image's
// 16-bit sample buffer (column-major, the frame height as stride); every other page becomes a
// 1-, 4-, 8- or 24-bit image. Encoding writes one page, several pages, or appends pages to a
// handle kept open between calls. libtiff reads and writes through the CpFile client below.
#pragma once

#include "imagelib/CpImage.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct tiff TIFF;

class CpImageTIF : public CpImage
{
public:
    CpImageTIF();
    CpImageTIF(const CpImageTIF& from);
    CpImageTIF& operator=(const CpImageTIF& from);
    ~CpImageTIF() override;

    bool Decode(CpFile* hFile);
    bool Decode(FILE* hFile);

    // One page. With bAppend true the handle stays open for the pages that follow; a call
    // with bAppend false (or the destruction of this object) finishes the file. libtiff reads
    // back what it wrote when it links a further page, so a file of several pages needs a
    // stream that can be read as well as written (a FILE opened "w+b", a CpMemFile).
    bool Encode(CpFile* hFile, bool bAppend = false);
    bool Encode(FILE* hFile, bool bAppend = false);
    // All the images as the pages of one file.
    bool Encode(CpFile* hFile, CpImage** pImages, int nCount);
    bool Encode(FILE* hFile, CpImage** pImages, int nCount);

    void SetValueShort(long a, long b, int w, unsigned short value);

protected:
    void TileToStrip(uint8_t* out, uint8_t* in, uint32_t rows, uint32_t cols, int outskew, int inskew);
    bool EncodeBody(TIFF* m_tif, bool multipage = false, int page = 0, int pagecount = 0);

private:
    bool Decode16(TIFF* tif, uint32_t width, uint32_t height, uint16_t spp, uint16_t planar);
    void Orient16(TIFF* tif, uint32_t width, uint32_t height);
    void DecodeRgba(TIFF* tif, uint32_t width, uint32_t height, uint16_t spp);
    void DecodeRgbTiles(TIFF* tif, uint32_t width, uint32_t height, uint16_t spp, bool separate,
                        bool premultiplied);
    void DecodeStrips(TIFF* tif, uint32_t width, uint32_t height, uint16_t bps, uint16_t spp,
                      uint16_t photometric, uint32_t rowsPerStrip);
    void CloseKept();

    TIFF* m_tif2 = nullptr;   // kept handle for page-by-page writing
    bool m_multipage = false;
    int m_pages = 0;
    std::unique_ptr<CpFile> m_keptFile; // the stream of a kept handle opened over a FILE
};

// libtiff handles over CpFile streams. The stream stays open when the handle is closed.
TIFF* TIFFOpenCpFile(CpFile* stream, const char* mode);
TIFF* TIFFCpFileClientOpen(CpFile* stream, const char* name, const char* mode);

// The fields of the current page that the decoder and the stack reader go by, as libtiff
// reports them; a field the page does not state keeps the value here (rows per strip: the
// whole page in one strip).
struct TiffPageFields {
    uint16_t compression = 1, spp = 1, bps = 1, photometric = 0, orientation = 1, planar = 1;
    uint16_t format = 1; // SAMPLEFORMAT_UINT
    uint32_t width = 0, height = 0, rowsPerStrip = 0xFFFFFFFF;
};
TiffPageFields ReadTiffPageFields(TIFF* tif);

// The check of a page against the file that comes before anything is sized from its header:
// a usable sample size, strips that lie in the file and could hold the page. Raises the
// decoder's text (a const char*).
void CheckTiffPageAgainstFile(TIFF* tif, uint64_t fileSize, uint32_t height, uint16_t bps, uint16_t spp,
                              uint16_t compression);

// Where libtiff's warnings and errors go. The application connects the sink to its message
// boxes; without a sink they are written to stderr. The caption is "<module> Warning" or
// "<module> Error" ("TIFFLIB" when libtiff names no module). The sink may be called on any
// thread that decodes.
enum class TiffMessageKind { Warning, Error };
using TiffMessageSink =
    std::function<void(TiffMessageKind kind, const std::string& caption, const std::string& text)>;
void SetTiffMessageSink(TiffMessageSink sink);
// Points the sink at the application's message boxes: information icon for warnings,
// exclamation icon for errors. Called once at start-up. Defined with the Qt adapters
// (imagelib/qt, target imagelib_qt).
void ConnectTiffMessageBoxes();

// While an object of this class lives on a thread, libtiff's messages raised on that thread
// belong to the named file (the dispatch's Load sets it for the file it opens). Of that file
// the user sees the first error only, with the file's name in front, until the file's
// messages are forgotten; a warning already shown for it is not shown again, and nothing
// more after its error. Each decode also shows at most one error of its own.
class TiffMessageSource
{
public:
    explicit TiffMessageSource(const std::string& fileName);
    TiffMessageSource(); // the file of the enclosing source (a decode inside a Load)
    ~TiffMessageSource();
    TiffMessageSource(const TiffMessageSource&) = delete;
    TiffMessageSource& operator=(const TiffMessageSource&) = delete;

    const std::string& FileName() const { return m_file; }
    bool ErrorShown() const { return m_errorShown; }
    void SetErrorShown() { m_errorShown = true; }

private:
    std::string m_file;
    bool m_errorShown = false;
    TiffMessageSource* m_previous;
};

// While an object of this class lives on a thread, libtiff's messages raised on that thread
// are kept in it and shown to no one: the caller that opens a file tells the user in one
// message what is wrong with it. When the file was read after all, PassOnWarnings shows the
// warnings kept, as they would have been shown.
class TiffMessageCapture
{
public:
    TiffMessageCapture();
    ~TiffMessageCapture();
    TiffMessageCapture(const TiffMessageCapture&) = delete;
    TiffMessageCapture& operator=(const TiffMessageCapture&) = delete;

    // The first error, as "<module>: <text>"; empty when libtiff raised none.
    const std::string& FirstError() const { return m_firstError; }
    // The first warning, in the same form; empty when libtiff raised none.
    std::string FirstWarning() const;
    // Shows the warnings kept, once per file as warnings are, and forgets them.
    void PassOnWarnings(const std::string& fileName);
    // Raises the messages kept (the first error, every warning) again in the order libtiff
    // raised them, as if nobody had kept them: to the capture around this one or, without
    // one, to the user under the current TiffMessageSource. Forgets them.
    void PassOn();
    // For a caller that refuses what it read with libtiff's first complaint (the first error,
    // else the first warning) as its own text: shows that one message to the user as libtiff
    // raised it, unless a capture around this one keeps the messages (its caller reports the
    // refusal, text included, in its own message). Forgets the rest.
    void ShowFirstComplaint();
    // Keeps only libtiff's first complaint (the first error, else the first warning): a read
    // that failed is told once, not once for each line a fax codec found damaged.
    void KeepFirstComplaintOnly();

    void Keep(TiffMessageKind kind, const std::string& module, const std::string& text);

private:
    struct Kept
    {
        TiffMessageKind kind;
        std::string module, text;
    };
    std::string m_firstError;
    std::vector<std::pair<std::string, std::string>> m_warnings; // module, text
    std::vector<Kept> m_kept; // the first error and every warning, in order
    TiffMessageCapture* m_previous;
};

// Forgets the messages shown for a file, so that they are shown again for it (called when a
// stack is opened). An empty name forgets them for every file.
void ForgetTiffMessages(const std::string& fileName = std::string());

// What the directory of one page says, read without decoding the page.
struct TiffPageInfo
{
    int frames = 0;                   // pages in the file
    uint32_t width = 0, height = 0;   // as the picture stands: orientations 5 to 8 swap them
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = 0;
    bool grey = false;                // grey levels or palette indices, no colour
};
// Reads the directory of page `frame` of the file. False, with the decoder's text in
// `error`, when the file cannot be opened, is no TIFF, or lacks the page.
bool ReadTiffPageInfo(const std::string& path, int frame, TiffPageInfo& info, std::string* error = nullptr);
