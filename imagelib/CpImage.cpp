// CpImage: construction, creation, destruction, the ways of passing state
// between images (Copy, Transfer, Ghost, CopyInfo) and the plain accessors.
#include "imagelib/CpImage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A real number as a 32-bit field, saturated at the field's range.
int32_t SaturatedInt32(double v)
{
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined.
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Absurd resolutions that files may hold saturate instead of wrapping.
LONG DpiToPelsPerMeter(long dpi)
{
    // One inch is 0.0254 m, and adding 0.5 before floor rounds to the nearest whole number: 96 dpi
    // gives 3779.53, stored as 3780.
    return SaturatedInt32(std::floor(double(dpi) * 10000.0 / 254.0 + 0.5));
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

CpImage::CpImage(DWORD type)
{
    // Startup has to come first, since it clears the info block in which AllocBuf1 then records
    // the buffer.
    Startup(type);
    AllocBuf1();
}

// No 16-bit buffer is allocated on this path, so info.pBuf1 stays null.
CpImage::CpImage(DWORD width, DWORD height, DWORD bpp, DWORD type)
{
    Startup(type);
    Create(width, height, bpp, type);
}

CpImage::CpImage(const CpImage& src, bool copypixels, bool copyselection, bool copyalpha)
{
    // Copy frees whatever the pointers hold, so they must be null before it runs.
    Startup(src.info.formatId);
    Copy(src, copypixels, copyselection, copyalpha);
}

CpImage::~CpImage()
{
    Destroy();
    // The 16-bit buffer holding (none for a ghost) goes with m_buf1Hold.
}

CpImage& CpImage::operator=(const CpImage& src)
{
    if (this != &src)
        Copy(src, true, true, true);
    return *this;
}

// Nulls the pointers without freeing them, so it suits only an image that owns nothing yet. The
// resolution is set last because the setters write into both blocks cleared above.
void CpImage::Startup(DWORD imagetype)
{
    pDib = nullptr;
    pSelection = nullptr;
    pAlpha = nullptr;
    pLayers = nullptr;
    m_buf1Hold.reset();
    std::memset(&head, 0, sizeof(head));
    head.biSize = sizeof(BITMAPINFOHEADER);
    std::memset(&info, 0, sizeof(info));
    info.formatId = imagetype;
    info.jpegQuality = 75;
    info.alphaMax = 255;
    info.transIndex = -1;
    info.enabled = 1;
    SetXDPI(96);
    SetYDPI(96);
}

// The shared holder owns the memory and info.pBuf1 is a plain pointer to it. Copies of the image
// share this one buffer instead of getting their own. If the allocation fails both are null.
void CpImage::AllocBuf1()
{
    auto* p = static_cast<uint16_t*>(std::calloc(CPIMAGE_BUF1_SAMPLES, sizeof(uint16_t)));
    if (p)
        m_buf1Hold.reset(p, [](uint16_t* q) { std::free(q); });
    else
        m_buf1Hold.reset();
    info.pBuf1 = p;
    info.bBuf1Valid = 0;
}

// Leaves info.pBuf1 pointing at the released memory, so a caller must overwrite or clear it
// straight away, as Transfer, Ghost and DestroyPBUF1 do.
void CpImage::ReleaseBuf1()
{
    m_buf1Hold.reset();
}

void CpImage::DestroyPBUF1()
{
    ReleaseBuf1();
    info.pBuf1 = nullptr;
    info.bBuf1Valid = 0;
}

// A ghost that is about to get pixels of its own forgets what it shares with
// its source (without freeing any of it) and stops being a ghost.
void CpImage::DetachGhost()
{
    // Images that own their pixels pass through untouched. For a ghost this must run before
    // Destroy, which refuses to act while the ghost mark is set.
    if (!info.pGhost)
        return;
    pDib = nullptr;
    pSelection = nullptr;
    pAlpha = nullptr;
    pLayers = nullptr;
    info.numLayers = 0;
    info.pImage = nullptr;
    info.pBuf1 = nullptr;
    info.bBuf1Valid = 0;
    info.pGhost = nullptr;
}

// ---------------------------------------------------------------------------
// Create and Destroy

DWORD NormalisedBpp(DWORD bpp)
{
    // Rounds up to the next supported depth, and anything above 8 becomes 24: 2 gives 4, 16 and 32
    // both give 24.
    if (bpp <= 1)
        return 1;
    if (bpp <= 4)
        return 4;
    if (bpp <= 8)
        return 8;
    return 24;
}

// Builds one block holding header, palette and pixel rows in that order, and returns it, or null
// on failure. The previous pixels, selection, alpha and layers are gone in either case.
void* CpImage::Create(DWORD dwWidth, DWORD dwHeight, DWORD wBpp, DWORD imagetype)
{
    DetachGhost();
    Destroy();

    const DWORD bpp = NormalisedBpp(wBpp);
    DWORD colors = 0;
    switch (bpp) {
    case 1: colors = 2; break;
    case 4: colors = 16; break;
    case 8: colors = 256; break;
    default: colors = 0; break;
    }

    // Sizes in 64 bits: a hostile width or height must never produce a small
    // block that a decoder then fills with full rows.
    const uint64_t rowBytes = ((uint64_t(bpp) * dwWidth + 31) / 32) * 4;
    const uint64_t imageSize = rowBytes * dwHeight;
    const uint64_t total = sizeof(BITMAPINFOHEADER) + uint64_t(colors) * 4 + imageSize;
    // The side limits matter beyond the signed header fields: with both sides below 2^31 the
    // 64-bit product above cannot wrap, so the comparison of the total can be relied on.
    const bool fits = dwWidth <= DWORD(std::numeric_limits<LONG>::max()) &&
                      dwHeight <= DWORD(std::numeric_limits<LONG>::max()) &&
                      total <= CPIMAGE_MAX_DIB_BYTES;

    info.formatId = imagetype;
    if (fits) {
        info.rowBytes = DWORD(rowBytes);
        head.biSize = sizeof(BITMAPINFOHEADER);
        head.biWidth = LONG(dwWidth);
        head.biHeight = LONG(dwHeight);
        head.biPlanes = 1;
        head.biBitCount = WORD(bpp);
        head.biCompression = BI_RGB;
        head.biSizeImage = DWORD(imageSize);
        head.biClrUsed = colors;
        head.biClrImportant = 0;
        // calloc: palette black and pixels zero, so a short file never shows
        // stale memory.
        pDib = std::calloc(1, size_t(total));
    }
    // Reached both for a refused size and for a failed calloc. Zeroed dimensions make the
    // accessors describe an empty image instead of one without memory behind it.
    if (!pDib) {
        info.rowBytes = 0;
        head.biWidth = 0;
        head.biHeight = 0;
        head.biBitCount = 0;
        head.biSizeImage = 0;
        head.biClrUsed = 0;
        info.pImage = nullptr;
        return nullptr;
    }

    std::free(pSelection);
    pSelection = nullptr;
    std::free(pAlpha);
    pAlpha = nullptr;

    std::memcpy(pDib, &head, sizeof(BITMAPINFOHEADER));
    // GetBits works from the header size and colour count, so it gives the right address only
    // after head is filled in.
    info.pImage = GetBits();
    info.nearestValid = 0; // the palette is new
    return pDib;
}

bool CpImage::Destroy()
{
    // A ghost's pointers belong to its source, so nothing is freed and false is returned.
    if (info.pGhost)
        return false;
    if (pLayers) {
        // The image owns both the pointer array and the images in it. Each layer's destructor
        // frees its own pixels.
        for (int32_t i = 0; i < info.numLayers; ++i)
            delete pLayers[i];
        delete[] pLayers;
        pLayers = nullptr;
        info.numLayers = 0;
    }
    std::free(pSelection);
    pSelection = nullptr;
    std::free(pAlpha);
    pAlpha = nullptr;
    std::free(pDib);
    pDib = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// Passing state between images

// The whole information block with the 16-bit buffer holding; the caller
// decides about the ghost mark. A ghost's buffer is held by its source.
void CpImage::CopyInfoFrom(const CpImage& src)
{
    // Ghost copies the plain pointer but not the holding, so the owner is looked for along the
    // chain of sources, which may take several steps for a ghost of a ghost.
    std::shared_ptr<uint16_t> hold;
    if (src.info.pBuf1) {
        for (const CpImage* s = &src; s; s = s->info.pGhost) {
            if (s->m_buf1Hold.get() == src.info.pBuf1) {
                hold = s->m_buf1Hold;
                break;
            }
        }
    }
    // The local copy keeps the buffer alive through this reset, which matters when src is a ghost
    // of this very image and the holding found is the one being dropped.
    m_buf1Hold.reset();
    info = src.info;
    m_buf1Hold = hold;
    // Without a holding nothing would keep the memory alive for this image, so the plain pointer
    // is dropped as well.
    if (!hold) {
        info.pBuf1 = nullptr;
        info.bBuf1Valid = 0;
    }
    // Layers and pixel pointers are never shared through the info block.
    info.numLayers = 0;
    info.pImage = GetBits();
}

void CpImage::Copy(const CpImage& src, bool copypixels, bool copyselection, bool copyalpha)
{
    if (&src == this)
        return;
    // Must precede the info copy, which overwrites the ghost mark. Destroy would otherwise take
    // the source's pixels for this image's own and free them.
    DetachGhost();
    CopyInfoFrom(src);
    // A ghost as src brings its mark along in the info block. Left in place, it would make Create
    // discard this image's old pixels without freeing them.
    info.pGhost = nullptr;
    if (!src.pDib) {
        Destroy();
        info.rowBytes = 0;
        info.pImage = nullptr;
        return;
    }
    // Set before Create because Create writes head into the new block, so the resolution reaches
    // the stored header too.
    head.biXPelsPerMeter = src.head.biXPelsPerMeter;
    head.biYPelsPerMeter = src.head.biYPelsPerMeter;
    if (!Create(src.GetWidth(), src.GetHeight(), src.GetBpp(), src.GetType()))
        return;

    // The block is copied whole, with header, palette and pixels. Without copypixels the pixels
    // stay at the zeros from Create and only the palette is passed on.
    if (copypixels && pDib && src.pDib)
        std::memcpy(pDib, src.pDib, size_t(GetSize()));
    else
        SetPalette(src.GetPalette(), 256);

    // Selection and alpha hold one byte per pixel with no row padding, so 10 x 5 pixels take 50
    // bytes. If either allocation fails, the copy simply lacks that plane.
    const size_t plane = size_t(GetWidth()) * GetHeight();
    if (copyselection && src.pSelection) {
        std::free(pSelection);
        pSelection = static_cast<BYTE*>(std::malloc(plane ? plane : 1));
        if (pSelection)
            std::memcpy(pSelection, src.pSelection, plane);
    }
    if (copyalpha && src.pAlpha) {
        std::free(pAlpha);
        pAlpha = static_cast<BYTE*>(std::malloc(plane ? plane : 1));
        if (pAlpha)
            std::memcpy(pAlpha, src.pAlpha, plane);
    }
}

bool CpImage::Transfer(CpImage& from)
{
    if (&from == this)
        return false;
    // Runs while info still describes this image, since Destroy reads the ghost mark and the layer
    // count from it.
    Destroy();
    ReleaseBuf1();

    head = from.head;
    // The ghost mark moves along, so taking over a ghost makes this image a ghost of the same
    // source.
    info = from.info;
    pDib = from.pDib;
    pSelection = from.pSelection;
    pAlpha = from.pAlpha;
    pLayers = from.pLayers;
    m_buf1Hold = std::move(from.m_buf1Hold);

    std::memset(&from.head, 0, sizeof(from.head));
    std::memset(&from.info, 0, sizeof(from.info));
    // With its pointers cleared, the emptied image frees nothing of what it gave away when it is
    // destroyed.
    from.pDib = nullptr;
    from.pSelection = nullptr;
    from.pAlpha = nullptr;
    from.pLayers = nullptr;
    from.m_buf1Hold.reset();
    return true;
}

// Shares every pointer of src without owning any of it. The source must outlive the ghost and keep
// its pixels, as nothing tells the ghost when they are freed or replaced.
void CpImage::Ghost(CpImage* src)
{
    if (!src || src == this)
        return;
    Destroy();
    ReleaseBuf1();
    head = src->head;
    info = src->info;
    pDib = src->pDib;
    pSelection = src->pSelection;
    pAlpha = src->pAlpha;
    pLayers = src->pLayers;
    // Set after the info copy, which would overwrite it with the source's own mark.
    info.pGhost = src;
}

void CpImage::CopyInfo(const CpImage& src)
{
    // An image that has pixels is left alone, since the copied info would describe another image's
    // row size and format.
    if (pDib || &src == this)
        return;
    // The info copy brings in the mark of src, so this image's own is put aside and restored.
    CpImage* ghost = info.pGhost;
    CopyInfoFrom(src);
    info.pGhost = ghost;
}

// ---------------------------------------------------------------------------
// Plain accessors

DWORD CpImage::GetWidth() const { return DWORD(head.biWidth); }
DWORD CpImage::GetHeight() const { return DWORD(head.biHeight); }
WORD CpImage::GetBpp() const { return head.biBitCount; }
// Bytes per row with the padding, not pixels.
DWORD CpImage::GetEffWidth() const { return info.rowBytes; }
DWORD CpImage::GetNumColors() const { return head.biClrUsed; }
DWORD CpImage::GetPaletteSize() const { return head.biClrUsed * DWORD(sizeof(RGBQUAD)); }

long CpImage::GetSize() const
{
    // Bytes of the whole block. An 8-bit image of 10 x 5 has 12-byte rows, so 40 + 60 + 1024 =
    // 1124.
    return long(head.biSize) + long(head.biSizeImage) + long(GetPaletteSize());
}

void* CpImage::GetDIB() const { return pDib; }

BYTE* CpImage::GetBits() const
{
    if (!pDib)
        return nullptr;
    // The pixels follow the palette: offset 40 + 1024 = 1064 at 8 bits, and 40 at 24 bits, which
    // has no palette.
    return static_cast<BYTE*>(pDib) + head.biSize + GetPaletteSize();
}

// Returns the address stored at creation, where GetBits works it out anew.
BYTE* CpImage::GetpImage() const { return info.pImage; }
bool CpImage::IsValid() const { return pDib != nullptr; }
DWORD CpImage::GetType() const { return info.formatId; }
char* CpImage::GetLastError() { return info.lastError; }
const char* CpImage::GetVersion() const { return "CpImage 5.71"; }
bool CpImage::IsEnabled() const { return info.enabled != 0; }
void CpImage::Enable(bool enable) { info.enabled = enable ? 1 : 0; }

BYTE CpImage::GetColorType() const
{
    // An alpha plane decides before the depth does, so an 8-bit image with alpha gives 4, not 1.
    if (pAlpha)
        return 4;
    return GetBpp() <= 8 ? 1 : 2;
}

long CpImage::GetFrame() const { return info.frame; }
void CpImage::SetFrame(long nFrame) { info.frame = int32_t(nFrame); }
long CpImage::GetNumFrames() const { return info.numFrames; }
DWORD CpImage::GetFrameDelay() const { return info.frameDelay; }
void CpImage::SetFrameDelay(DWORD d) { info.frameDelay = d; }
long CpImage::GetXDPI() const { return info.xDpi; }
long CpImage::GetYDPI() const { return info.yDpi; }

// Keeps the resolution twice, as dpi in info and per metre in head. The header already written
// into the pixel block is not updated.
void CpImage::SetXDPI(long dpi)
{
    info.xDpi = SaturatedInt32(double(dpi));
    head.biXPelsPerMeter = DpiToPelsPerMeter(dpi);
}

void CpImage::SetYDPI(long dpi)
{
    info.yDpi = SaturatedInt32(double(dpi));
    head.biYPelsPerMeter = DpiToPelsPerMeter(dpi);
}

long CpImage::GetTransIndex() const { return info.transIndex; }
void CpImage::SetTransIndex(long idx) { info.transIndex = int32_t(idx); }
bool CpImage::IsTransparent() const { return info.transIndex >= 0; }

RGBQUAD CpImage::GetTransColor() const
{
    // Below 24 bits the index selects a palette entry. For 24-bit images, or with the index at -1,
    // the separately stored colour is returned.
    if (GetBpp() < 24 && info.transIndex != -1)
        return GetPaletteColor(BYTE(info.transIndex));
    return info.transColor;
}

void CpImage::SetTransColor(RGBQUAD rgb) { info.transColor = rgb; }
BYTE CpImage::GetJpegQuality() const { return info.jpegQuality; }
void CpImage::SetJpegQuality(BYTE q) { info.jpegQuality = q; }
DWORD CpImage::GetEncodeOption() const { return info.codecOption; }
void CpImage::SetEncodeOption(DWORD opt) { info.codecOption = opt; }
long CpImage::GetProgress() const { return info.progress; }
void CpImage::SetProgress(long p) { info.progress = int32_t(p); }
long CpImage::GetEscape() const { return info.escape; }
void CpImage::SetEscape(long i) { info.escape = int32_t(i); }

void CpImage::GetOffset(long* x, long* y) const
{
    // Either pointer may be null when only one coordinate is wanted.
    if (x)
        *x = info.xOffset;
    if (y)
        *y = info.yOffset;
}

void CpImage::SetOffset(long x, long y)
{
    info.xOffset = int32_t(x);
    info.yOffset = int32_t(y);
}

DWORD CpImage::GetFlags() const { return info.flags; }

void CpImage::SetFlags(DWORD flags, bool bLockReservedFlags)
{
    // With the lock on, the upper 16 bits come out as zero and earlier values there are not kept:
    // 0x00012345 is stored as 0x00002345.
    info.flags = bLockReservedFlags ? (flags & 0x0000FFFFu) : flags;
}

CpImage* CpImage::GetParent() const { return info.pParent; }
// A ghost reports the count its source had when Ghost was called.
long CpImage::GetNumLayers() const { return info.numLayers; }
