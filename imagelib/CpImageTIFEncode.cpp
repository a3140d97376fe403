// TIFF encoding: one page, pages appended through a kept handle, or an array of pages.
#include "imagelib/CpImageTIF.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Writes images as TIFF through libtiff. Encode calls given a FILE* wrap it in a CpIOFile and
// forward to the CpFile* versions, and the array version drives a local writer one page at a time.
// The single-image version opens m_tif2 on first use, has EncodeBody set the tags and scanlines,
// then either ends the directory and keeps the handle (bAppend true) or flushes and closes
// (bAppend false). A series is therefore a run of appending calls ended by a non-appending one.
// Failures inside are thrown as string literals and end up as error text plus a false return.
void CopyError(char* dst, const char* message)
{
    std::strncpy(dst, message, 255);
    // strncpy adds no terminator when the message fills all 255 bytes, so dst must have room for
    // 256.
    dst[255] = 0;
}

} // namespace

void CpImageTIF::CloseKept()
{
    if (m_tif2)
        TIFFClose(m_tif2);
    // The stream is released last because TIFFClose may still write through it. Clearing the
    // counters lets the next Encode start again at page 1.
    m_tif2 = nullptr;
    m_multipage = false;
    m_pages = 0;
    m_keptFile.reset();
}

bool CpImageTIF::Encode(FILE* hFile, bool bAppend)
{
    if (!hFile) {
        CopyError(GetLastError(), "invalid file pointer");
        return false;
    }
    // With no series open and none starting, a local stream is enough, because the call below
    // closes the handle before it returns.
    if (!bAppend && !m_tif2) {
        CpIOFile file(hFile);
        return Encode(&file, false);
    }
    // A kept handle outlives this call: its stream lives in this object until the file is
    // finished.
    if (!m_tif2)
        m_keptFile.reset(new CpIOFile(hFile));
    return Encode(m_keptFile.get(), bAppend);
}

bool CpImageTIF::Encode(CpFile* hFile, bool bAppend)
{
    try {
        if (!hFile)
            throw "invalid file pointer";
        if (!m_tif2) {
            m_tif2 = TIFFOpenCpFile(hFile, "a");
            if (!m_tif2)
                throw "initialization fail";
        }
        // A nonzero m_pages marks the closing page of a series, which arrives with bAppend false
        // but still needs page tags. Two appends and a final call give pages 1, 2 and 3, all
        // multipage; a lone non-appending call stays single-page.
        if (bAppend || m_pages)
            m_multipage = true;
        m_pages++;
        // The total is not known while pages are still arriving, so the running count is passed
        // for both values: the third page gets 3 and 3.
        if (!EncodeBody(m_tif2, m_multipage, m_pages, m_pages))
            throw "Error saving TIFF file";
        // Writing the directory ends this page and leaves the handle ready for the next page's
        // tags.
        if (bAppend) {
            if (!TIFFWriteDirectory(m_tif2))
                throw "Error saving TIFF directory";
        } else {
            // Flushing writes the directory; a failed write is reported, not hidden by the close.
            const bool flushed = TIFFFlush(m_tif2) == 1;
            CloseKept();
            if (!flushed)
                throw "Error saving TIFF file";
        }
    } catch (const char* message) {
        CopyError(GetLastError(), message);
        // A failure abandons the whole series. After a failed flush the handle is already closed
        // and null, so this second call only resets state.
        CloseKept();
        return false;
    }
    return true;
}

bool CpImageTIF::Encode(FILE* hFile, CpImage** pImages, int nCount)
{
    CpIOFile file(hFile);
    return Encode(hFile ? &file : nullptr, pImages, nCount);
}

bool CpImageTIF::Encode(CpFile* hFile, CpImage** pImages, int nCount)
{
    try {
        if (!hFile)
            throw "invalid file pointer";
        if (!pImages || nCount <= 0)
            throw "multipage TIFF, no images!";
        // A separate writer holds the handle and page count, so a series kept open in this object
        // is not disturbed.
        CpImageTIF writer;
        for (int i = 0; i < nCount; i++) {
            if (!pImages[i])
                throw "Bad image pointer";
            writer.Ghost(pImages[i]);
            // Even the last page is appended, so an array of one image still gets page tags.
            if (!writer.Encode(hFile, true))
                throw "Error saving TIFF file";
        }
        // The writer's destruction closes its handle, which finishes the file.
    } catch (const char* message) {
        CopyError(GetLastError(), message);
        return false;
    }
    return true;
}

// True when the palette equals the grey ramp that decoding builds for this depth, so that
// the page can be written as grey levels and read back unchanged.
static bool IsDecodedGreyRamp(const RGBQUAD* pal, DWORD n)
{
    // Fewer than two entries would make the divisor below zero.
    if (!pal || n < 2)
        return false;
    // 16 entries give a step of 17 (0, 17, ... 255) and 256 entries give a step of 1.
    const DWORD step = 255 / (n - 1);
    for (DWORD i = 0; i < n; i++)
        if (pal[i].rgbRed != i * step || pal[i].rgbGreen != i * step || pal[i].rgbBlue != i * step)
            return false;
    return true;
}

bool CpImageTIF::EncodeBody(TIFF* m_tif, bool multipage, int page, int pagecount)
{
    const long width = long(GetWidth()), height = long(GetHeight());
    uint16_t bitcount = GetBpp();
    uint16_t spp = (bitcount == 24 || bitcount == 32) ? 3 : 1;
    if (bitcount == 24 && AlphaIsValid()) {
        bitcount = 32;
        spp = 4;
    }
    const uint16_t bps = uint16_t(bitcount / spp);
    const RGBQUAD* pal = GetPalette();
    const DWORD nColors = GetNumColors();

    uint16_t photometric = PHOTOMETRIC_RGB;
    bool invert1 = false;
    if (bitcount == 1) {
        photometric = PHOTOMETRIC_MINISWHITE;
        // A 0 bit is white: when entry 0 is the darker one, the bits are written inverted.
        // The image itself stays untouched.
        invert1 = pal && CompareColors(&pal[0], &pal[1]) < 0;
    } else if (bitcount == 4 || bitcount == 8) {
        photometric = IsDecodedGreyRamp(pal, nColors) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
    }
    // This must follow the bps calculation: 8 / 1 keeps 8 bits per sample, while dividing by 2
    // would give 4.
    if (bitcount == 8 && AlphaIsValid())
        spp = 2;

    TIFFSetField(m_tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(m_tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(m_tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(m_tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(m_tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(m_tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(m_tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The default strip size is derived from the scanline size, so width, samples and bit depth
    // must be set first.
    uint32_t rowsPerStrip = TIFFDefaultStripSize(m_tif, 0xFFFFFFFF);
    TIFFSetField(m_tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(m_tif, TIFFTAG_XRESOLUTION, float(GetXDPI()));
    TIFFSetField(m_tif, TIFFTAG_YRESOLUTION, float(GetYDPI()));
    if (multipage) {
        TIFFSetField(m_tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(m_tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pagecount));
        char name[32];
        std::snprintf(name, sizeof(name), "Page %d", page);
        TIFFSetField(m_tif, TIFFTAG_PAGENAME, name);
    } else {
        TIFFSetField(m_tif, TIFFTAG_SUBFILETYPE, 0);
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        // Three tables of 256 entries lie one after another: red, green, blue. Values are scaled
        // from 8 to 16 bits, so 128 becomes 32896 and 255 becomes 65535.
        std::vector<uint16_t> map(3 * 256, 0);
        for (DWORD i = 0; i < nColors && i < 256; i++) {
            map[i] = uint16_t(pal[i].rgbRed * 65535u / 255u);
            map[256 + i] = uint16_t(pal[i].rgbGreen * 65535u / 255u);
            map[512 + i] = uint16_t(pal[i].rgbBlue * 65535u / 255u);
        }
        TIFFSetField(m_tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }

    uint16_t compression = uint16_t(GetEncodeOption());
    // Zero means no explicit choice, so the scheme follows the depth; 4-bit images fall through to
    // no compression.
    if (compression == 0) {
        switch (bitcount) {
        case 1:
            compression = COMPRESSION_CCITTFAX4;
            break;
        case 8:
            compression = COMPRESSION_PACKBITS;
            break;
        case 24:
        case 32:
            compression = COMPRESSION_JPEG;
            break;
        default:
            compression = COMPRESSION_NONE;
        }
    }
    // Set before the predictor and JPEG quality, since libtiff accepts those tags only once their
    // codec is selected.
    TIFFSetField(m_tif, TIFFTAG_COMPRESSION, compression);
    // Horizontal differencing exists only for samples of 8 bits and more.
    if (compression == COMPRESSION_LZW && bps >= 8)
        TIFFSetField(m_tif, TIFFTAG_PREDICTOR, 2);
    if (compression == COMPRESSION_JPEG) {
        TIFFSetField(m_tif, TIFFTAG_JPEGQUALITY, int(GetJpegQuality()));
        // JPEG works in blocks of 8 rows, so the strip height is rounded up: 21 becomes 24, and 24
        // stays 24.
        rowsPerStrip = (rowsPerStrip + 7) / 8 * 8;
    }
    TIFFSetField(m_tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    const BYTE* bits = GetBits();
    const size_t rowBytes = GetEffWidth();
    std::vector<uint8_t> buffer;
    try {
        // Sized for the widest layout: a 300-byte row of 100 RGB pixels gives 604 bytes, and RGBA
        // needs 400. A failed allocation becomes a false return.
        buffer.assign(rowBytes * 4 / 3 + 2 * size_t(width) + 4, 0);
    } catch (...) {
        return false;
    }
    for (long y = 0; y < height; y++) {
        // Rows are stored bottom-up but written top-down: with height 10, scanline 0 takes row 9.
        const long row = height - 1 - y;
        const BYTE* src = bits + size_t(row) * rowBytes;
        uint8_t* line = buffer.data();
        if (bitcount == 8 && spp == 2) {
            for (long x = 0; x < width; x++) {
                line[2 * x] = GetPixelIndex(x, row);
                line[2 * x + 1] = AlphaGet(x, row);
            }
        } else if (bitcount == 24) {
            std::memcpy(line, src, rowBytes);
            // Pixels are stored blue first and TIFF expects red first, so the outer bytes are
            // swapped in the copy.
            for (long x = 0; x < width; x++)
                std::swap(line[3 * x], line[3 * x + 2]);
        } else if (bitcount == 32) {
            for (long x = width - 1; x >= 0; x--) {
                const uint8_t b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
                line[4 * x] = r;
                line[4 * x + 1] = g;
                line[4 * x + 2] = b;
                line[4 * x + 3] = AlphaGet(x, row);
            }
        } else {
            std::memcpy(line, src, rowBytes);
            if (invert1)
                for (size_t i = 0; i < rowBytes; i++)
                    line[i] = uint8_t(~line[i]);
        }
        if (TIFFWriteScanline(m_tif, line, uint32_t(y), 0) == -1)
            return false;
    }
    return true;
}
