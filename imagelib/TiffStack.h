// A TIFF stack kept open from page to page: the chain of page directories is walked once
// when the file is opened (where each page's directory lies, and whether the chain ends
// where it should), and a page of 8- or 16-bit grey samples in strips is then decoded
// straight into a float plane, its rows as libtiff delivers them, with the sign its sample
// format states. Pages of any other kind are left to the decoder (CpImageTIF), which the
// caller runs by itself; what a stack's frames may hold is the caller's to judge (Describe
// says what each page holds). Plain C++.
#pragma once

#include "imagelib/CpFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct tiff TIFF;

class TiffStackFile
{
public:
    TiffStackFile();
    ~TiffStackFile();
    TiffStackFile(const TiffStackFile&) = delete;
    TiffStackFile& operator=(const TiffStackFile&) = delete;

    // Opens the file and walks its chain of pages. False, with the decoder's text in `error`,
    // when the file cannot be opened or is no TIFF. libtiff's messages go where they go while
    // the caller decodes (see TiffMessageSource, TiffMessageCapture).
    bool Open(const std::string& path, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return m_tif != nullptr; }
    const std::string& Path() const { return m_path; }

    // The pages found along the chain of directories, up to where it ends or breaks off.
    int Pages() const { return int(m_offsets.size()); }
    // The chain does not end as a TIFF file's does: a directory that cannot be read, one
    // that leads back to a page already seen, or a last directory cut off by the file's end.
    bool ChainBroken() const { return m_chainBroken; }
    // The first page whose strips or tiles do not lie whole inside the file; -1 when none.
    int FirstPageCut() const { return m_firstCut; }

    // What a page holds, as its directory states it.
    struct PageKind {
        enum class Samples { Unsigned, Signed, Float, Complex };
        Samples samples = Samples::Unsigned; // by the sample format (unstated or untyped: unsigned)
        // Grey levels or palette indices by the photometric interpretation; whether the
        // samples per pixel fit is left to the reading of the page.
        bool grey = false;
    };
    // False when the page cannot be selected.
    bool Describe(int page, PageKind& kind);

    enum class PageRead {
        Ok,          // the plane holds the page
        Failed,      // the page cannot be read (`error` says why)
        NotHandled,  // not a page of grey samples in strips as they stand: use the decoder
    };
    // Reads page `page` of `width` x `height` into `plane` (row-major, row 0 the first row
    // of the file): 8- and 16-bit samples (the first of each pixel) with the sign their
    // sample format states; unsigned 8-bit samples are the indices the decoder takes. A page
    // whose samples are neither unsigned nor signed integers is NotHandled. A page that is
    // not read leaves the plane as it was.
    PageRead ReadPage(int page, uint32_t width, uint32_t height, float* plane, std::string& error);

private:
    bool Select(int page);
    bool NextPointerInsideFile(uint64_t directory);

    std::string m_path;
    CpIOFile m_file;
    TIFF* m_tif = nullptr;
    uint64_t m_fileSize = 0;
    std::vector<uint64_t> m_offsets;   // directory offset of each page
    int m_current = -1;                // the page whose directory libtiff holds
    bool m_chainBroken = false;
    int m_firstCut = -1;
    std::vector<uint8_t> m_page;       // the stored rows of the page being read
};
