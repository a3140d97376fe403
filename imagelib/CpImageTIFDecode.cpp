// TIFF decoding: the 16-bit sample path, the RGBA path and the strip and tile path.
#include "imagelib/CpImageTIF.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint64_t kSampleBufferSize = 1048576; // samples of the 16-bit buffer

long ToLong(float v)
{
    if (!(v == v))
        return 0;
    if (v > 2147483647.0f)
        return 2147483647L;
    if (v < -2147483647.0f)
        return -2147483647L;
    return long(v);
}

template <class T>
std::vector<T> Buffer(uint64_t count)
{
    if (count == 0 || count > (uint64_t(1) << 32))
        throw "Corrupted TIFF file!";
    try {
        return std::vector<T>(size_t(count));
    } catch (const std::bad_alloc&) {
        throw "No space for raster buffer";
    }
}

// The buffer of one tile. A tile larger than its page (rounded up to whole 16-pixel steps)
// is plausible only while it stays small: otherwise a few header bytes would size a buffer
// of gigabytes for a tiny file.
std::vector<uint8_t> TileBuffer(TIFF* tif, uint32_t width, uint32_t height, uint32_t tw, uint32_t tl)
{
    const uint64_t bytes = uint64_t(TIFFTileSize64(tif));
    const bool beyondPage = tw > ((uint64_t(width) + 15) & ~uint64_t(15)) || tl > ((uint64_t(height) + 15) & ~uint64_t(15));
    if (beyondPage && bytes > (uint64_t(64) << 20))
        throw "TIFF tiles far larger than the page";
    return Buffer<uint8_t>(bytes);
}

// The page's strips (or tiles) against the file, before anything is sized from the header:
// each must lie whole inside the file, an uncompressed one must hold all its rows, and the
// page must not decode to more than 4096 times its stored bytes (no compression scheme packs
// tighter), so that a file of a few kilobytes claiming millions of rows is refused at once
// instead of decoding half a gigabyte of nothing.
void CheckPageAgainstFile(TIFF* tif, uint64_t fileSize, uint32_t height, uint16_t bps, uint16_t spp,
                          uint16_t compression)
{
    if (bps == 0 || bps > 64 || spp == 0)
        throw "Unsupported TIFF sample layout"; // before the image is sized from the header
    if (height == 0)
        return; // sizes nothing
    constexpr uint64_t kDenseRatio = 4096, kSmallPage = 1024;
    const bool tiled = TIFFIsTiled(tif);
    uint32_t rowsPerStrip = height;
    if (!tiled) {
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        if (rowsPerStrip == 0 || rowsPerStrip > height)
            rowsPerStrip = height;
    }
    const uint32_t stripsPerPlane = (height - 1) / rowsPerStrip + 1;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint64_t tileBytes = tiled ? uint64_t(TIFFTileSize64(tif)) : 0;
    uint64_t stored = 0, decoded = 0;
    bool shortStrip = false, atZero = false;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t need = tileBytes;
        if (!tiled) {
            const uint32_t first = (i % stripsPerPlane) * rowsPerStrip;
            need = uint64_t(TIFFVStripSize64(tif, std::min(rowsPerStrip, height - first)));
        }
        const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
        atZero = atZero || offset == 0; // where the file's header stands: no data was written there
        if (bytes > 0 && (offset > fileSize || bytes > fileSize - offset))
            throw "TIFF file shorter than its page";
        shortStrip = shortStrip || (compression == COMPRESSION_NONE && bytes < need);
        stored += bytes;
        decoded += need;
    }
    if (count == 0 || decoded > std::max(stored, kSmallPage) * kDenseRatio ||
        (compression == COMPRESSION_NONE && decoded > fileSize))
        throw "TIFF file shorter than its page";
    if (atZero)
        throw "Corrupted TIFF file: strip or tile data at offset 0";
    if (shortStrip) // rows of the page are missing
        throw "Corrupted TIFF file!";
}

// The photometric interpretations this decoder knows how to turn into pixels: grey, palette,
// RGB and what libtiff's RGBA reader converts (CMYK, YCbCr, LogL, LogLuv), and CIE L*a*b*.
bool KnownPhotometric(uint16_t photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        return true;
    default:
        return false;
    }
}

// Turns a decoded page that stands as the file stores it (file row 0 at the top) into the
// picture its orientation tag describes.
void ApplyOrientation(CpImage& image, uint16_t orientation)
{
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        image.Mirror();
        break;
    case ORIENTATION_BOTRIGHT:
        image.Flip();
        image.Mirror();
        break;
    case ORIENTATION_BOTLEFT:
        image.Flip();
        break;
    case ORIENTATION_LEFTTOP:
        image.RotateRight();
        image.Mirror();
        break;
    case ORIENTATION_RIGHTTOP:
        image.RotateRight();
        break;
    case ORIENTATION_RIGHTBOT:
        image.RotateLeft();
        image.Mirror();
        break;
    case ORIENTATION_LEFTBOT:
        image.RotateLeft();
        break;
    default:
        break;
    }
}

// A colour sample multiplied by its alpha, back to its straight value.
BYTE Unpremultiply(BYTE value, BYTE alpha)
{
    if (alpha == 0 || alpha == 255)
        return value;
    return BYTE(std::min(255u, (unsigned(value) * 255u + alpha / 2u) / alpha));
}

// Whether the page's first extra sample is an associated alpha (colour or grey stored
// multiplied by it).
bool AssociatedAlpha(TIFF* tif)
{
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    return TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount >= 1 && extraKinds &&
           extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
}

// The bilevel fax codecs, which decode a damaged line to some length other than the page's
// width and say so only in a warning.
bool FaxCompression(uint16_t compression)
{
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
           compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
}

bool RgbLike(uint16_t photometric, uint16_t bps)
{
    return (photometric == PHOTOMETRIC_RGB && bps >= 8) || photometric == PHOTOMETRIC_SEPARATED ||
           photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV;
}

// CIE L*a*b* bytes (a and b signed) to an sRGB colour.
RGBQUAD LabToRgb(uint8_t L, uint8_t a8, uint8_t b8)
{
    const double a = a8 > 127 ? double(a8) - 256.0 : double(a8);
    const double b = b8 > 127 ? double(b8) - 256.0 : double(b8);
    const double fy = (L / 2.55 + 16.0) / 116.0;
    const double fx = fy + 0.002 * a, fz = fy - 0.005 * b;
    const double X = 0.95047 * fx * fx * fx, Y = fy * fy * fy, Z = 1.0883 * fz * fz * fz;
    double c[3] = {3.240479 * X - 1.53715 * Y - 0.498535 * Z, -0.969256 * X + 1.875992 * Y + 0.041556 * Z,
                   0.055648 * X - 0.204043 * Y + 1.057311 * Z};
    uint8_t out[3];
    for (int i = 0; i < 3; i++) {
        double v = c[i] <= 0.00304 ? 12.92 * c[i] : 1.055 * std::pow(c[i], 0.41667) - 0.055;
        v *= 255.0;
        out[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : int(v)));
    }
    RGBQUAD q;
    q.rgbRed = out[0];
    q.rgbGreen = out[1];
    q.rgbBlue = out[2];
    q.rgbReserved = 0;
    return q;
}

} // namespace

CpImageTIF::CpImageTIF() : CpImage(6) {}

CpImageTIF::CpImageTIF(const CpImageTIF& from) : CpImage(from, true, true, true)
{
    m_multipage = from.m_multipage;
    m_pages = from.m_pages;
}

CpImageTIF& CpImageTIF::operator=(const CpImageTIF& from)
{
    if (this != &from) {
        CpImage::operator=(from);
        if (!m_tif2) { // a kept handle belongs to this object's own file
            m_multipage = from.m_multipage;
            m_pages = from.m_pages;
        }
    }
    return *this;
}

CpImageTIF::~CpImageTIF() { CloseKept(); }

void CpImageTIF::SetValueShort(long a, long b, int w, unsigned short value)
{
    const int64_t i = int64_t(b) * w + a;
    if (info.pBuf1 && i >= 0 && uint64_t(i) < kSampleBufferSize)
        info.pBuf1[size_t(i)] = value;
}

void CpImageTIF::TileToStrip(uint8_t* out, uint8_t* in, uint32_t rows, uint32_t cols, int outskew, int inskew)
{
    while (rows-- > 0) {
        std::memcpy(out, in, cols);
        out += cols + outskew;
        in += cols + inskew;
    }
}

TiffPageFields ReadTiffPageFields(TIFF* tif)
{
    TiffPageFields f;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bps);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &f.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &f.orientation);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &f.format);
    return f;
}

bool CpImageTIF::Decode(FILE* hFile)
{
    CpIOFile file(hFile);
    return Decode(&file);
}

bool CpImageTIF::Decode(CpFile* hFile)
{
    TiffMessageSource messages; // one error of libtiff's per decode reaches the user
    TIFF* tif = nullptr;
    std::string refusal; // libtiff's own words when they refuse the page
    try {
        tif = TIFFOpenCpFile(hFile, "rb");
        if (!tif)
            throw "Error encountered while opening TIFF file";
        info.numFrames = int32_t(TIFFNumberOfDirectories(tif));
        if (GetFrame() < 0 || GetFrame() >= GetNumFrames() || !TIFFSetDirectory(tif, tdir_t(GetFrame())))
            throw "Error: page not present in TIFF file";

        const TiffPageFields page = ReadTiffPageFields(tif);
        const uint16_t compression = page.compression, spp = page.spp, bps = page.bps,
                       photometric = page.photometric, planar = page.planar;
        const uint32_t width = page.width, height = page.height;
        uint32_t rowsPerStrip = page.rowsPerStrip;
        float value = 0;
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &value))
            SetXDPI(ToLong(value));
        if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &value))
            SetYDPI(ToLong(value));
        long xOffset = 0, yOffset = 0;
        GetOffset(&xOffset, &yOffset);
        if (TIFFGetField(tif, TIFFTAG_XPOSITION, &value))
            xOffset = ToLong(value);
        if (TIFFGetField(tif, TIFFTAG_YPOSITION, &value))
            yOffset = ToLong(value);
        SetOffset(xOffset, yOffset);

        SetTransIndex(-1);
        if (rowsPerStrip == 0 || rowsPerStrip > height) {
            rowsPerStrip = height;
            if (height && !TIFFIsTiled(tif))
                TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        }

        if (!KnownPhotometric(photometric))
            throw "Unsupported TIFF photometric interpretation";
        const bool rgbLike = RgbLike(photometric, bps);
        DWORD depth = 8;
        if (rgbLike)
            depth = 24;
        else if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)
            depth = bps == 1 ? 1 : (bps == 4 ? 4 : 8);
        else
            depth = bps == 4 ? 4 : 8;

        if (GetEscape())
            throw "Cancelled";
        // Refused before any pixels are allocated for it.
        if (bps == 16 && uint64_t(width) * height > kSampleBufferSize)
            throw "TIFF frame larger than the 16-bit sample buffer";
        CheckPageAgainstFile(tif, uint64_t(std::max(hFile->Size(), 0L)), height, bps, spp, compression);
        if (!Create(width, height, depth, 6))
            throw "Can't allocate memory";

        // libtiff's codecs report damaged data as errors (a fax codec also as warnings about
        // the length of each line), yet may still deliver the strip or tile, with black or
        // made-up rows: a page on which libtiff complained is not a page that was read.
        TiffMessageCapture reading;
        try {
            if (bps == 16) {
                Decode16(tif, width, height, spp, planar);
            } else {
                info.bBuf1Valid = 0;
                if (spp == 4 || (spp == 2 && bps == 8))
                    AlphaCreate();
                if (rgbLike)
                    DecodeRgba(tif, width, height, spp);
                else
                    DecodeStrips(tif, width, height, bps, spp, photometric, rowsPerStrip);
            }
        } catch (const char*) {
            reading.KeepFirstComplaintOnly(); // libtiff's first word on a read that failed
            reading.PassOn();
            throw;
        }
        if (!reading.FirstError().empty() || (FaxCompression(compression) && !reading.FirstWarning().empty())) {
            refusal = reading.FirstError().empty() ? reading.FirstWarning() : reading.FirstError();
            reading.ShowFirstComplaint();
            throw refusal.c_str();
        }
        reading.PassOn();
        TIFFClose(tif);
    } catch (const char* message) {
        std::strncpy(GetLastError(), message, 255);
        GetLastError()[255] = 0;
        if (tif)
            TIFFClose(tif);
        return false;
    }
    return true;
}

bool ReadTiffPageInfo(const std::string& path, int frame, TiffPageInfo& page, std::string* error)
{
    page = TiffPageInfo();
    auto fail = [error](const char* text) {
        if (error)
            *error = text;
        return false;
    };
    TiffMessageSource messages(path);
    CpIOFile file;
    if (!file.Open(path.c_str(), "rb"))
        return fail("Cannot open the file");
    TIFF* tif = TIFFOpenCpFile(&file, "rb");
    if (!tif)
        return fail("Error encountered while opening TIFF file");
    page.frames = int(TIFFNumberOfDirectories(tif));
    const bool present = frame >= 0 && frame < page.frames && TIFFSetDirectory(tif, tdir_t(frame));
    if (present) {
        const TiffPageFields fields = ReadTiffPageFields(tif);
        page.width = fields.width;
        page.height = fields.height;
        page.bitsPerSample = fields.bps;
        page.samplesPerPixel = fields.spp;
        page.photometric = fields.photometric;
        // The decoder turns pages of orientations 5 to 8 (of any kind) a quarter.
        if (fields.orientation >= ORIENTATION_LEFTTOP && fields.orientation <= ORIENTATION_LEFTBOT)
            std::swap(page.width, page.height);
        // As the decoder reads them: 16-bit samples (the first of each pixel), or indices of
        // 1 to 8 bits with at most an alpha sample beside them.
        const uint16_t p = page.photometric;
        page.grey = (p == PHOTOMETRIC_MINISWHITE || p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_PALETTE) &&
                    (page.bitsPerSample == 16 || page.samplesPerPixel <= 2);
    }
    TIFFClose(tif);
    return present || fail("Error: page not present in TIFF file");
}

// 16-bit samples go at full depth into the sample buffer: column x, file row y at index
// x * height + y. Only the first sample of each pixel is kept.
bool CpImageTIF::Decode16(TIFF* tif, uint32_t width, uint32_t height, uint16_t spp, uint16_t planar)
{
    if (!info.pBuf1)
        throw "No space for raster buffer";
    if (uint64_t(width) * height > kSampleBufferSize)
        throw "TIFF frame larger than the 16-bit sample buffer";
    // As for 8-bit pages: more than four samples per pixel only inflates the row buffers.
    if (spp < 1 || spp > 4)
        throw "Unsupported TIFF sample layout";
    uint16_t* samples = info.pBuf1;
    std::fill(samples, samples + size_t(width) * height, uint16_t(0));
    const uint32_t stride = planar == PLANARCONFIG_CONTIG ? spp : 1;

    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        if (!tw || !tl)
            throw "Corrupted tiled TIFF file!";
        std::vector<uint8_t> raw = TileBuffer(tif, width, height, tw, tl);
        if (uint64_t(tw) * tl * stride * 2 > raw.size())
            throw "Corrupted tiled TIFF file!";
        for (uint32_t ty = 0; ty < height; ty += tl) {
            for (uint32_t tx = 0; tx < width; tx += tw) {
                if (GetEscape())
                    throw "Cancelled";
                if (TIFFReadTile(tif, raw.data(), tx, ty, 0, 0) < 0)
                    throw "Corrupted tiled TIFF file!"; // a page that lost rows is not a frame
                const auto* t = reinterpret_cast<const uint16_t*>(raw.data());
                for (uint32_t j = 0; j < tl && ty + j < height; j++)
                    for (uint32_t i = 0; i < tw && tx + i < width; i++)
                        samples[size_t(tx + i) * height + ty + j] = t[(size_t(j) * tw + i) * stride];
            }
        }
    } else {
        std::vector<uint8_t> line = Buffer<uint8_t>(uint64_t(TIFFScanlineSize64(tif)));
        if (uint64_t(width) * stride * 2 > line.size())
            throw "Corrupted TIFF file!";
        const auto* s = reinterpret_cast<const uint16_t*>(line.data());
        for (uint32_t y = 0; y < height; y++) {
            if (GetEscape())
                throw "Cancelled";
            if (TIFFReadScanline(tif, line.data(), y, 0) != 1)
                throw "Corrupted TIFF file!"; // a page that lost rows is not a frame
            for (uint32_t x = 0; x < width; x++)
                samples[size_t(x) * height + y] = s[size_t(x) * stride];
        }
    }
    Orient16(tif, width, height);
    info.bBuf1Valid = 1;
    return true;
}

// The samples as the picture shows them, by the same orientation rule as 8-bit pages: file
// column x and row y go to picture column X and row Y. Orientations 5 to 8 store the
// picture's columns as rows, so the picture is height x width and the image is made anew.
void CpImageTIF::Orient16(TIFF* tif, uint32_t width, uint32_t height)
{
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation < ORIENTATION_TOPRIGHT || orientation > ORIENTATION_LEFTBOT)
        return;
    const bool swapped = orientation >= ORIENTATION_LEFTTOP;
    const uint32_t outHeight = swapped ? width : height;
    if (swapped && !Create(height, width, 8, 6))
        throw "Can't allocate memory";
    const size_t count = size_t(width) * height;
    std::vector<uint16_t> file(info.pBuf1, info.pBuf1 + count);
    for (uint32_t x = 0; x < width; x++)
        for (uint32_t y = 0; y < height; y++) {
            uint32_t X = x, Y = y;
            switch (orientation) {
            case ORIENTATION_TOPRIGHT: X = width - 1 - x; break;
            case ORIENTATION_BOTRIGHT: X = width - 1 - x, Y = height - 1 - y; break;
            case ORIENTATION_BOTLEFT: Y = height - 1 - y; break;
            case ORIENTATION_LEFTTOP: X = y, Y = x; break;
            case ORIENTATION_RIGHTTOP: X = height - 1 - y, Y = x; break;
            case ORIENTATION_RIGHTBOT: X = height - 1 - y, Y = width - 1 - x; break;
            case ORIENTATION_LEFTBOT: X = y, Y = width - 1 - x; break;
            }
            info.pBuf1[size_t(X) * outHeight + Y] = file[size_t(x) * height + y];
        }
}

// 8-bit RGB tiles, laid out as the file stores the page (file row 0 at the top) and then
// turned by its orientation. libtiff's RGBA reader (4.5) refuses uncompressed tiles whose
// size is no multiple of 1024 bytes (16 x 16 RGB tiles among them, and 16 x 16 tiles of one
// sample, as pages whose samples lie in separate planes store them) when the file is not
// mapped into memory, which a stream never is; the tiles themselves read well. With
// separate planes each place holds one tile per sample (red, green, blue, alpha).
void CpImageTIF::DecodeRgbTiles(TIFF* tif, uint32_t width, uint32_t height, uint16_t spp, bool separate,
                                bool premultiplied)
{
    uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const uint16_t planes = separate ? spp : 1, perTile = separate ? 1 : spp;
    if (!tileWidth || !tileLength || uint64_t(TIFFTileSize64(tif)) < uint64_t(tileWidth) * tileLength * perTile)
        throw "Corrupted tiled TIFF file!";
    std::vector<std::vector<uint8_t>> tiles(planes);
    for (std::vector<uint8_t>& tile : tiles)
        tile = TileBuffer(tif, width, height, tileWidth, tileLength);
    BYTE* bits = GetBits();
    const size_t rowBytes = GetEffWidth();
    for (uint32_t ty = 0; ty < height; ty += tileLength) {
        for (uint32_t tx = 0; tx < width; tx += tileWidth) {
            if (GetEscape())
                throw "Cancelled";
            for (uint16_t s = 0; s < planes; s++)
                if (TIFFReadTile(tif, tiles[s].data(), tx, ty, 0, s) < 0)
                    throw "Corrupted tiled TIFF file!";
            // Sample k of tile pixel n: its own plane's byte n, or byte k of the pixel's spp.
            auto sample = [&](size_t n, int k) {
                return separate ? tiles[size_t(k)][n] : tiles[0][n * spp + size_t(k)];
            };
            for (uint32_t j = 0; j < tileLength && ty + j < height; j++) {
                const long row = long(height) - 1 - long(ty + j);
                BYTE* dst = bits + size_t(row) * rowBytes;
                for (uint32_t i = 0; i < tileWidth && tx + i < width; i++) {
                    const size_t n = size_t(j) * tileWidth + i;
                    const uint32_t x = tx + i;
                    const BYTE alpha = spp == 4 ? sample(n, 3) : 255;
                    dst[3 * x] = premultiplied ? Unpremultiply(sample(n, 2), alpha) : sample(n, 2);
                    dst[3 * x + 1] = premultiplied ? Unpremultiply(sample(n, 1), alpha) : sample(n, 1);
                    dst[3 * x + 2] = premultiplied ? Unpremultiply(sample(n, 0), alpha) : sample(n, 0);
                    if (spp == 4)
                        AlphaSet(long(x), row, alpha);
                }
            }
        }
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    ApplyOrientation(*this, orientation);
}

void CpImageTIF::DecodeRgba(TIFF* tif, uint32_t width, uint32_t height, uint16_t spp)
{
    uint16_t photometric = 0, bps = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFIsTiled(tif) && photometric == PHOTOMETRIC_RGB && bps == 8 &&
        (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE) && (spp == 3 || spp == 4)) {
        DecodeRgbTiles(tif, width, height, spp, planar == PLANARCONFIG_SEPARATE, spp == 4 && AssociatedAlpha(tif));
        return;
    }
    uint32_t* raster = static_cast<uint32_t*>(_TIFFmalloc(tmsize_t(uint64_t(width) * height * 4)));
    if (!raster)
        throw "No space for raster buffer";
    // The alpha plane keeps the transparency, so the colour is wanted as the file stores
    // it. libtiff's RGBA reader premultiplies unassociated alpha into the colour; declared
    // as associated (in memory only) the samples come through unchanged.
    // Associated (premultiplied) colour is divided by its alpha below, so that the colour
    // beside the alpha plane is straight in either case.
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    bool premultiplied = false;
    if (spp == 4 && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount >= 1 &&
        extraKinds) {
        premultiplied = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
        if (extraKinds[0] == EXTRASAMPLE_UNASSALPHA) {
            std::vector<uint16_t> kinds(extraKinds, extraKinds + extraCount);
            kinds[0] = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extraCount, kinds.data());
        }
    }
    if (TIFFReadRGBAImage(tif, width, height, raster, 1) != 1) {
        _TIFFfree(raster);
        throw "Corrupted TIFF file!";
    }
    BYTE* bits = GetBits();
    const size_t rowBytes = GetEffWidth();
    for (uint32_t r = 0; r < height; r++) {
        if (GetEscape()) {
            _TIFFfree(raster);
            throw "Cancelled";
        }
        const uint32_t* src = raster + size_t(r) * width; // libtiff delivers the bottom row first
        BYTE* dst = bits + size_t(r) * rowBytes;
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t v = src[x];
            dst[3 * x] = BYTE(v >> 16);
            dst[3 * x + 1] = BYTE(v >> 8);
            dst[3 * x + 2] = BYTE(v);
            if (spp == 4)
                AlphaSet(long(x), long(r), BYTE(v >> 24));
            if (premultiplied)
                for (int k = 0; k < 3; k++)
                    dst[3 * x + k] = Unpremultiply(dst[3 * x + k], BYTE(v >> 24));
        }
    }
    _TIFFfree(raster);

    // libtiff's RGBA reader applies the flips of orientations 1 to 4 itself and reads 5 to 8
    // (rows stored as the picture's columns) as 1 to 4: undo that flip, so that the page
    // stands as the file stores it, and turn it as the strip path does.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT) {
        if (orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT)
            Mirror();
        if (orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT)
            Flip();
        ApplyOrientation(*this, orientation);
    }
}

void CpImageTIF::DecodeStrips(TIFF* tif, uint32_t width, uint32_t height, uint16_t bps, uint16_t spp,
                              uint16_t photometric, uint32_t rowsPerStrip)
{
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    // At most four samples per pixel (grey, grey and alpha, colour, colour and alpha): a
    // header claiming thousands would size the strip buffer in gigabytes for a tiny file.
    // Three or more samples are colour only in CIE L*a*b*, which needs all three.
    const bool lab = photometric == PHOTOMETRIC_CIELAB;
    const bool layoutOk = (spp == 1 && !lab && (bps == 1 || bps == 2 || bps == 4 || bps == 8)) ||
                          (spp == 2 && !lab && bps == 8 && planar == PLANARCONFIG_CONTIG) ||
                          (spp >= 3 && spp <= 4 && lab && bps == 8 && planar == PLANARCONFIG_CONTIG);
    if (!layoutOk)
        throw "Unsupported TIFF sample layout";

    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    // A grey level stored multiplied by its alpha (associated alpha) is divided back, as the
    // alpha plane beside it holds the transparency.
    const bool premultiplied = photometric == PHOTOMETRIC_MINISBLACK && spp == 2 && AssociatedAlpha(tif);
    // Palette.
    RGBQUAD pal[256];
    std::memset(pal, 0, sizeof(pal));
    const DWORD n = GetNumColors();
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
        const bool white0 = photometric == PHOTOMETRIC_MINISWHITE;
        for (DWORD i = 0; i < n && i < 256; i++) {
            const int level = bps == 1 ? int(i ? 255 : 0) : int(i * (255 / (n - 1)));
            const BYTE v = BYTE(white0 ? 255 - level : level);
            pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = v;
        }
    } else if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
            const int entries = 1 << bps;
            bool wide = false;
            for (int i = 0; i < entries; i++)
                wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
            for (int i = std::min(entries, 256) - 1; i >= 0; i--) {
                pal[i].rgbRed = BYTE(wide ? red[i] * 255u / 65535u : red[i]);
                pal[i].rgbGreen = BYTE(wide ? green[i] * 255u / 65535u : green[i]);
                pal[i].rgbBlue = BYTE(wide ? blue[i] * 255u / 65535u : blue[i]);
            }
        }
    }
    if (n)
        SetPalette(pal, n);

    const uint64_t lineLength = (uint64_t(width) * bps * spp + 7) / 8;
    const bool tiled = TIFFIsTiled(tif);
    uint32_t tileWidth = 0, tileLength = 0;
    uint64_t tileRow = 0;
    std::vector<uint8_t> tile;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        tileRow = uint64_t(TIFFTileRowSize64(tif));
        if (!tileWidth || !tileLength || !tileRow || uint64_t(TIFFTileSize64(tif)) < tileRow * tileLength)
            throw "Corrupted tiled TIFF file!";
        // Tiles are laid side by side byte by byte, so each tile row must end on a byte
        // boundary (a tile width that is a multiple of 16, as TIFF requires, always does).
        if ((uint64_t(tileWidth) * bps * spp) % 8 != 0)
            throw "Corrupted tiled TIFF file!";
        rowsPerStrip = tileLength;
        tile = TileBuffer(tif, width, height, tileWidth, tileLength);
    }
    if (!rowsPerStrip)
        rowsPerStrip = height;
    std::vector<uint8_t> strip = Buffer<uint8_t>(uint64_t(std::min(rowsPerStrip, height)) * lineLength + 1);

    BYTE* bits = GetBits();
    for (uint32_t r = 0; r < height; r += rowsPerStrip) {
        if (GetEscape())
            throw "Cancelled";
        const uint32_t rows = std::min(rowsPerStrip, height - r);
        if (!tiled) {
            if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, r, 0), strip.data(), tmsize_t(rows * lineLength)) ==
                -1)
                throw "Corrupted TIFF file!";
        } else {
            uint64_t o = 0;
            for (uint32_t c = 0; c < width && o < lineLength; c += tileWidth, o += tileRow) {
                if (TIFFReadTile(tif, tile.data(), c, r, 0, 0) < 0)
                    throw "Corrupted tiled TIFF file!";
                const uint64_t k = std::min(tileRow, lineLength - o); // the last tile is cut at the line's end
                TileToStrip(strip.data() + o, tile.data(), rows, uint32_t(k), int(lineLength - k), int(tileRow - k));
            }
        }
        for (uint32_t i = 0; i < rows; i++) {
            const uint8_t* line = strip.data() + size_t(i) * lineLength;
            const long row = long(height) - 1 - long(r + i);
            if (spp == 1) {
                BYTE* dst = bits + size_t(row) * GetEffWidth();
                if (bps < 8 && GetBpp() == 8) { // packed samples into one index per byte
                    // Grey levels of fewer bits are spread over the 8-bit grey ramp (2 bits:
                    // 0, 85, 170, 255); palette indices stay as they are.
                    const int perByte = 8 / bps, mask = (1 << bps) - 1;
                    const int scale = grey ? 255 / mask : 1;
                    for (uint32_t x = 0; x < width; x++)
                        dst[x] = BYTE(scale * ((line[x / perByte] >> (8 - bps * (1 + int(x % perByte)))) & mask));
                } else {
                    std::memcpy(dst, line, size_t(lineLength));
                }
            } else if (spp == 2) {
                for (uint32_t x = 0; x < width; x++) {
                    SetPixelIndex(long(x), row, premultiplied ? Unpremultiply(line[2 * x], line[2 * x + 1]) : line[2 * x]);
                    AlphaSet(long(x), row, line[2 * x + 1]);
                }
            } else {
                if (GetBpp() != 24) {
                    if (!Create(width, height, 24, 6))
                        throw "Can't allocate memory";
                    bits = GetBits();
                    if (spp == 4)
                        AlphaCreate();
                }
                for (uint32_t x = 0; x < width; x++) {
                    const uint8_t* p = line + size_t(x) * spp;
                    SetPixelColor(long(x), row, LabToRgb(p[0], p[1], p[2]), false);
                    if (spp >= 4)
                        AlphaSet(long(x), row, p[3]);
                }
            }
        }
    }

    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    ApplyOrientation(*this, orientation);
}

// For the stack pages read outside the decoder (CpImageTIFStack.cpp): the same check.
void CheckTiffPageAgainstFile(TIFF* tif, uint64_t fileSize, uint32_t height, uint16_t bps, uint16_t spp,
                              uint16_t compression)
{
    CheckPageAgainstFile(tif, fileSize, height, bps, spp, compression);
}
