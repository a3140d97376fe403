// CpImage: the image object of the image library.
//
// A device-independent bitmap held in one memory block (40-byte header,
// palette of RGBQUAD, bottom-up pixel rows padded to 4 bytes), an information
// block with the image's settings and last-error text, optional selection and
// alpha planes of one byte per pixel, an optional layer array, and a shared
// buffer of 1,048,576 unsigned 16-bit samples (info.pBuf1, info.bBuf1Valid)
// that the TIFF decoder fills for 16-bit frames.
//
// Pixel coordinates are DIB coordinates: x from 0 at the left, y from 0 at the
// bottom row of the picture.
//
// Where the members are implemented:
//   CpImage.cpp            lifecycle, Copy/Transfer/Ghost/CopyInfo, accessors
//   CpImageLoadCtors.cpp   the constructors that load or decode
//   CpImagePixels.cpp      pixels, palettes, 16-bit samples
//   CpImageGeometry.cpp    flips, rotations, skew, crop
//   CpImageColour.cpp      colour depth and colour operations
//   CpImageAlpha.cpp       alpha plane and palette alpha
//   CpImageSelection.cpp   selection mask
//   CpImageResample.cpp    resampling
// and, in the modules of the codec/dispatch/drawing owner:
//   format dispatch        Load, Save, Decode, Encode
//   BMP codec              Bitfield2RGB
//   drawing                Draw, Draw2, Stretch, Tile, DrawTextA
//   conversions            CreateFromHBITMAP, MakeBitmap, CopyToHandle,
//                          CreateFromHANDLE, CreateFromHICON, CreateFromARGB,
//                          LoadResource
// (see the marked block below).
//
// This header includes no Qt header: the drawing and conversion members name
// the platform's device context and image classes through forward
// declarations only.
#pragma once

#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagelib/CpFile.h"
#include "imagelib/CpTypes.h"

class QImage;
namespace pl {
class Dc;
}

class CpImage;

// Samples in the 16-bit sample buffer: 1024 x 1024.
inline constexpr DWORD CPIMAGE_BUF1_SAMPLES = 1048576;
// Largest DIB block that Create allocates (header + palette + pixels).
inline constexpr uint64_t CPIMAGE_MAX_DIB_BYTES = uint64_t(1) << 30;
// Length of the last-error text, NUL included.
inline constexpr int CPIMAGE_ERR_LEN = 256;

// The information block. Copy, CopyInfo, Ghost and Transfer copy it whole.
struct ImageInfoBlock {
    DWORD rowBytes;            // bytes per DIB row (GetEffWidth)
    BYTE* pImage;              // first pixel byte in the DIB block (GetpImage)
    uint16_t* pBuf1;           // 16-bit sample buffer, null when none
    int32_t bBuf1Valid;        // 1 while pBuf1 holds the last decoded frame
    CpImage* pGhost;           // non-null: this image is a ghost of that one
    CpImage* pParent;          // GetParent (layers)
    DWORD formatId;            // ImageFormatId (GetType)
    char lastError[CPIMAGE_ERR_LEN];
    int32_t progress;          // GetProgress, SetProgress
    int32_t escape;            // nonzero: long loops stop ("Cancelled")
    int32_t transIndex;        // transparent palette index, -1 none
    RGBQUAD transColor;        // transparent colour of images without palette
    BYTE jpegQuality;          // default 75
    int32_t frame;             // frame that the next decode reads
    int32_t numFrames;         // frames found by the last decode
    DWORD frameDelay;          // animation delay
    int32_t xDpi;              // default 96
    int32_t yDpi;              // default 96
    RECT selectionBox;         // left, top, right, bottom (DIB coordinates)
    BYTE alphaMax;             // default 255
    BYTE paletteAlpha;         // palette entries carry alpha when drawing
    BYTE enabled;              // default 1; drawing does nothing while 0
    int32_t xOffset;           // frame placement
    int32_t yOffset;
    DWORD codecOption;         // encoder choice
    RGBQUAD nearestColor;      // GetNearestIndex cache: colour,
    BYTE nearestIndex;         //   its index,
    BYTE nearestValid;         //   valid flag (cleared by every palette change)
    int32_t numLayers;         // GetNumLayers
    DWORD flags;               // GetFlags, SetFlags
};

class CpImage {
public:
    // ---- Construction and lifecycle (CpImage.cpp) ----
    // Empty image of the format; allocates the 16-bit sample buffer.
    explicit CpImage(DWORD type = 0);
    // Create(width, height, bpp, type); no 16-bit buffer.
    CpImage(DWORD width, DWORD height, DWORD bpp, DWORD type = 0);
    CpImage(const CpImage& src, bool copypixels = true, bool copyselection = true,
            bool copyalpha = true);
    // CpImageLoadCtors.cpp: Load / Decode; the caller tests IsValid.
    CpImage(const char* filename, DWORD type);
    CpImage(FILE* file, DWORD type);
    CpImage(CpFile* stream, DWORD type);
    CpImage(BYTE* buffer, DWORD size, DWORD type);
    virtual ~CpImage();

    CpImage& operator=(const CpImage& src);

    // Returns the DIB block, or null when it cannot (or may not) be allocated.
    // Sizes are computed in 64 bits; a block above CPIMAGE_MAX_DIB_BYTES, or a
    // width or height beyond 32-bit signed range, is refused. The pixels are
    // zero-filled.
    void* Create(DWORD dwWidth, DWORD dwHeight, DWORD wBpp, DWORD imagetype = 0);
    bool Destroy();
    void Copy(const CpImage& src, bool copypixels = true, bool copyselection = true,
              bool copyalpha = true);
    bool Transfer(CpImage& from);

    // ---- Plain accessors (CpImage.cpp) ----
    DWORD GetWidth() const;
    DWORD GetHeight() const;
    WORD GetBpp() const;
    DWORD GetEffWidth() const;
    DWORD GetNumColors() const;
    DWORD GetPaletteSize() const;
    long GetSize() const;
    void* GetDIB() const;
    BYTE* GetBits() const;
    BYTE* GetpImage() const;
    bool IsValid() const;
    DWORD GetType() const;
    char* GetLastError();
    const char* GetVersion() const;
    bool IsEnabled() const;
    void Enable(bool enable = true);
    BYTE GetColorType() const;
    long GetFrame() const;
    void SetFrame(long nFrame);
    long GetNumFrames() const;
    DWORD GetFrameDelay() const;
    void SetFrameDelay(DWORD d);
    long GetXDPI() const;
    long GetYDPI() const;
    void SetXDPI(long dpi);
    void SetYDPI(long dpi);
    long GetTransIndex() const;
    void SetTransIndex(long idx);
    bool IsTransparent() const;
    RGBQUAD GetTransColor() const;
    void SetTransColor(RGBQUAD rgb);
    BYTE GetJpegQuality() const;
    void SetJpegQuality(BYTE q);
    DWORD GetEncodeOption() const;
    void SetEncodeOption(DWORD opt);
    long GetProgress() const;
    void SetProgress(long p);
    long GetEscape() const;
    void SetEscape(long i);
    void GetOffset(long* x, long* y) const;
    void SetOffset(long x, long y);
    DWORD GetFlags() const;
    void SetFlags(DWORD flags, bool bLockReservedFlags = true);
    CpImage* GetParent() const;
    long GetNumLayers() const;

    // ---- Pixels and palette (CpImagePixels.cpp) ----
    bool IsInside(long x, long y) const;
    BYTE GetPixelIndex(long x, long y) const;
    void SetPixelIndex(long x, long y, BYTE i);
    RGBQUAD GetPixelColor(long x, long y) const;
    void SetPixelColor(long x, long y, RGBQUAD c, bool bSetAlpha = false);
    void SetPixelColor(long x, long y, COLORREF cr);
    BYTE GetPixelGray(long x, long y) const;

    RGBQUAD* GetPalette() const;
    bool IsIndexed() const;
    void SetPalette(const RGBQUAD* pPal, DWORD nColors = 256);
    void SetPalette(const rgb_color* rgb, DWORD nColors = 256);
    void SetPalette(DWORD n, BYTE* r, BYTE* g = nullptr, BYTE* b = nullptr);
    void SetPaletteColor(BYTE idx, BYTE r, BYTE g, BYTE b, BYTE alpha = 0);
    void SetPaletteColor(BYTE idx, RGBQUAD c);
    void SetPaletteColor(BYTE idx, COLORREF cr);
    RGBQUAD GetPaletteColor(BYTE idx) const;
    bool GetPaletteColor(BYTE i, BYTE* r, BYTE* g, BYTE* b) const;
    void SetGrayPalette();
    void SetStdPalette();
    bool IsGrayScale() const;
    BYTE GetNearestIndex(RGBQUAD c);

    static RGBQUAD RGBtoRGBQUAD(COLORREF cr);
    static COLORREF RGBQUADtoRGB(RGBQUAD c);
    static int CompareColors(const void* elem1, const void* elem2);

    // 16-bit sample buffer: the sample at index b * w + a (0 outside the buffer).
    unsigned short GetValueShort(long a, long b, int w) const;
    void DestroyPBUF1();

    // ---- Geometric transformations (CpImageGeometry.cpp) ----
    // A null destination means in place.
    bool Flip();
    bool Mirror();
    bool RotateLeft(CpImage* iDst = nullptr);
    bool RotateRight(CpImage* iDst = nullptr);
    bool Rotate180(CpImage* iDst = nullptr);
    bool Rotate(float angle, CpImage* iDst = nullptr);
    bool Skew(float xgain, float ygain, long xpivot = 0, long ypivot = 0);
    bool Crop(long left, long top, long right, long bottom, CpImage* iDst = nullptr);
    bool Crop(const RECT& rect, CpImage* iDst = nullptr);

    // ---- Colour depth and colour operations (CpImageColour.cpp) ----
    bool DecreaseBpp(DWORD nbit, bool errordiffusion, RGBQUAD* ppal = nullptr);
    bool IncreaseBpp(DWORD nbit);
    bool Dither(long method = 0);
    bool GrayScale();
    bool Negative();
    void SwapIndex(BYTE idx1, BYTE idx2);
    void BlendPalette(COLORREF cr, long perc);
    void Clear(BYTE bval = 0);

    // ---- Alpha channel (CpImageAlpha.cpp) ----
    bool AlphaIsValid() const;
    bool AlphaCreate();
    void AlphaDelete();
    void AlphaClear();
    void AlphaSet(BYTE level);
    void AlphaInvert();
    BYTE AlphaGet(long x, long y) const;
    void AlphaSet(long x, long y, BYTE level);
    BYTE AlphaGetMax() const;
    void AlphaSetMax(BYTE nAlphaMax);
    void AlphaPaletteEnable(bool enable = true);
    bool AlphaPaletteIsEnabled() const;
    bool AlphaPaletteIsValid() const;
    void AlphaPaletteClear();
    bool AlphaFlip();
    bool AlphaMirror();
    bool AlphaCopy(CpImage& from);
    bool AlphaSet(CpImage& from);
    void AlphaStrip();
    bool AlphaSplit(CpImage* dest);
    bool AlphaPaletteSplit(CpImage* dest);

    // ---- Selection (CpImageSelection.cpp) ----
    bool SelectionCreate();
    bool SelectionDelete();
    bool SelectionClear();
    bool SelectionInvert();
    bool SelectionCopy(CpImage& from);
    bool SelectionIsValid() const;
    void SelectionGetBox(RECT& r) const;
    bool SelectionIsInside(long x, long y) const;
    bool SelectionAddRect(RECT r);
    bool SelectionAddEllipse(RECT r);
    bool SelectionAddPolygon(POINT* points, long npoints);
    bool SelectionAddColor(RGBQUAD c);
    // Adds one rectangle per run of selected pixels of a row (DIB rows as
    // they stand); false without mask or with a null region.
    bool SelectionToHRGN(CpRegion* region) const;

    // ---- Resampling (CpImageResample.cpp) ----
    // mode 1 nearest neighbour, 2 cubic B-spline, other: area averaging for
    // 24-bit images shrinking both ways, else bilinear.
    bool Resample(long newx, long newy, int mode = 1, CpImage* iDst = nullptr);

    // ==== Format dispatch (implemented in the dispatch module) ====
    bool Load(const char* filename, DWORD imagetype = 0);
    bool Load(const wchar_t* filename, DWORD imagetype = 0);
    bool Decode(FILE* hFile, DWORD imagetype);
    bool Decode(CpFile* hFile, DWORD imagetype);
    bool Decode(BYTE* buffer, DWORD size, DWORD imagetype);
    bool Save(const char* filename, DWORD imagetype);
    bool Save(const wchar_t* filename, DWORD imagetype);
    bool Encode(FILE* hFile, DWORD imagetype);
    bool Encode(CpFile* hFile, DWORD imagetype);
    // Encodes into memory; false at once when buffer is not null on entry.
    // On success the caller owns buffer (free() it).
    bool Encode(BYTE*& buffer, long& size, DWORD imagetype);
    bool Encode(FILE* hFile, CpImage** pImages, int pagecount, DWORD imagetype);
    bool Encode(CpFile* hFile, CpImage** pImages, int pagecount, DWORD imagetype);

    // ==== Drawing and window-system conversions ====
    // Defined with the image library's Qt adapters (imagelib/qt, target imagelib_qt)
    // over the platform layer's device context (pl::Dc) and Qt images, except the
    // packed-DIB and ARGB conversions (CpImagePackedDib.cpp). Signatures in this block
    // belong to those modules and may be adjusted there.
    long Draw(pl::Dc* hdc, long x = 0, long y = 0, long cx = -1, long cy = -1,
              RECT* pClipRect = nullptr);
    long Draw(pl::Dc* hdc, const RECT& rect, RECT* pClipRect = nullptr);
    long Draw2(pl::Dc* hdc, long x = 0, long y = 0, long cx = -1, long cy = -1);
    long Draw2(pl::Dc* hdc, const RECT& rect);
    long Stretch(pl::Dc* hdc, long xoffset, long yoffset, long xsize, long ysize);
    long Stretch(pl::Dc* hdc, const RECT& rect);
    long Tile(pl::Dc* hdc, RECT* rc);
    long DrawTextA(pl::Dc* hdc, long x, long y, const char* text, RGBQUAD color,
                   const char* font, long lSize = 0, long lWeight = 400, BYTE bItalic = 0,
                   BYTE bUnderline = 0);
    // A window bitmap (e.g. a captured widget) becomes this image.
    void CreateFromHBITMAP(const QImage* hbitmap);
    // A bitmap with this image's pixels; a null image without DIB.
    QImage MakeBitmap(pl::Dc* hdc);
    // The packed DIB (header, colour table, pixels); empty without DIB.
    std::vector<BYTE> CopyToHandle() const;
    bool CreateFromHANDLE(const BYTE* packedDib, size_t size);
    void CreateFromHICON(const QImage* hicon);
    bool CreateFromARGB(DWORD dwWidth, DWORD dwHeight, BYTE* pArgb);
    bool LoadResource(const char* resourceName, DWORD imagetype);

protected:
    // ---- Lifecycle helpers (CpImage.cpp) ----
    void Startup(DWORD imagetype);
    void CopyInfo(const CpImage& src);
    void Ghost(CpImage* src);

    // ---- Pixels (CpImagePixels.cpp) ----
    void RGBtoBGR(BYTE* buffer, int length);
    // Byte of pixel (x, y) for the current depth; caller checks IsInside.
    BYTE* PixelAddress(long x, long y) const;

    // ---- Resampling (CpImageResample.cpp) ----
    float b3spline(float x);

    // ---- BMP codec support (BMP codec module) ----
    // 16- or 32-bit pixels through bit-field masks into the 24-bit rows, each channel scaled
    // so that its largest value gives 255. 32 bits without masks (all 0): blue, green, red.
    void Bitfield2RGB(BYTE* src, DWORD redmask, DWORD greenmask, DWORD bluemask, BYTE bpp);

public:
    // Read and written directly by callers (bBuf1Valid, pBuf1) and codecs.
    ImageInfoBlock info;

protected:
    void* pDib = nullptr;           // DIB block: header, palette, pixels
    BITMAPINFOHEADER head;          // copy of the header
    BYTE* pSelection = nullptr;     // selection mask, width x height bytes
    BYTE* pAlpha = nullptr;         // alpha plane, width x height bytes
    CpImage** pLayers = nullptr;    // layer images, info.numLayers of them

private:
    // The holding of the shared 16-bit sample buffer that info.pBuf1 points
    // at; empty for ghosts and images without buffer.
    std::shared_ptr<uint16_t> m_buf1Hold;

    void AllocBuf1();
    void ReleaseBuf1();
    void CopyInfoFrom(const CpImage& src);
    void DetachGhost();
    void SetEmptySelectionBox();
    void MergeSelectionBox(long left, long top, long right, long bottom);
};

// The depth an image asked for with `bpp` bits per pixel is made with: 1, 4, 8 or 24.
DWORD NormalisedBpp(DWORD bpp);
