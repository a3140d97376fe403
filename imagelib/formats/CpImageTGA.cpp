#include "imagelib/formats/CpImageTGA.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace formatbytes;

namespace {

constexpr size_t kHeaderSize = 18;

// Bytes of one file pixel at a given depth.
uint32_t PixelBytes(uint8_t depth) { return (depth + 7u) / 8u; }

// Grey pictures of 16 bits carry a grey byte and an alpha byte per pixel.
bool GreyAlpha(const CpImageTGA::Header& h)
{
    return (h.imageType == 3 || h.imageType == 11) && h.depth == 16;
}

// Image bytes per pixel: 1 for indices and grey levels, else 3 (blue, green, red).
uint32_t ImageStep(const CpImageTGA::Header& h) { return h.depth == 8 || GreyAlpha(h) ? 1 : 3; }

// The file's byte that goes into the alpha plane: the fourth of a 32-bit pixel, the second
// of a 16-bit grey one; -1 without alpha.
int AlphaByte(const CpImageTGA::Header& h) { return h.depth == 32 ? 3 : GreyAlpha(h) ? 1 : -1; }

// One file pixel to the image's bytes (1 for depth 8 and for grey pictures, else blue, green,
// red). A 16-bit grey pixel is the grey byte followed by its alpha.
void StorePixel(uint8_t* dest, const uint8_t* src, uint8_t depth, bool grey)
{
    if (grey) {
        dest[0] = src[0];
        return;
    }
    switch (depth) {
    case 8: dest[0] = src[0]; break;
    case 15:
    case 16: {
        const uint32_t w = Le16(src);
        dest[0] = uint8_t((w & 0x1F) << 3);
        dest[1] = uint8_t((w >> 2) & 0xF8);
        dest[2] = uint8_t((w >> 7) & 0xF8);
        break;
    }
    default: // 24 and 32
        dest[0] = src[0];
        dest[1] = src[1];
        dest[2] = src[2];
        break;
    }
}

} // namespace

bool CpImageTGA::DecodeRawLine(uint8_t* dest, const Header& h, CpFile* f, uint32_t count,
                               uint32_t row, uint32_t firstColumn, uint32_t keep)
{
    // Reads count pixels and stores the first `keep` of them; the rest of a packet that
    // runs past the end of the row is read and dropped.
    const uint32_t pb = PixelBytes(h.depth);
    std::vector<uint8_t> buf(size_t(count) * pb);
    if (count && f->Read(buf.data(), buf.size(), 1) != 1)
        return false;
    const uint32_t step = ImageStep(h);
    const bool grey = GreyAlpha(h);
    const int alpha = AlphaByte(h);
    for (uint32_t i = 0; i < keep; ++i) {
        StorePixel(dest + size_t(i) * step, &buf[size_t(i) * pb], h.depth, grey);
        if (alpha >= 0)
            AlphaSet(long(firstColumn + i), long(row), buf[size_t(i) * pb + alpha]);
    }
    return true;
}

bool CpImageTGA::DecodeRleLine(uint8_t* dest, const Header& h, CpFile* f, uint32_t width,
                               uint32_t row)
{
    const uint32_t pb = PixelBytes(h.depth);
    const uint32_t step = ImageStep(h);
    const bool grey = GreyAlpha(h);
    const int alpha = AlphaByte(h);
    uint32_t x = 0;
    while (x < width) {
        const long c = f->GetC();
        if (c < 0)
            return false;
        uint32_t n;
        if (!(c & 0x80)) {
            n = uint32_t(c) + 1;
            const uint32_t keep = n < width - x ? n : width - x;
            if (!DecodeRawLine(dest, h, f, n, row, x, keep))
                return false;
            n = keep;
        } else {
            n = uint32_t(c) - 127;
            if (x + n > width)
                n = width - x;
            uint8_t px[4];
            if (f->Read(px, pb, 1) != 1)
                return false;
            for (uint32_t i = 0; i < n; ++i) {
                StorePixel(dest + size_t(i) * step, px, h.depth, grey);
                if (alpha >= 0)
                    AlphaSet(long(x + i), long(row), px[alpha]);
            }
        }
        dest += size_t(n) * step;
        x += n;
    }
    return true;
}

bool CpImageTGA::Decode(CpFile* f)
{
    if (!f)
        return Fail("No TGA data to read");
    uint8_t raw[kHeaderSize];
    if (f->Read(raw, kHeaderSize, 1) != 1)
        return Fail("Not a TGA");
    Header h;
    h.idLength = raw[0];
    h.colorMapType = raw[1];
    h.imageType = raw[2];
    h.colorMapFirst = Le16(raw + 3);
    h.colorMapLength = Le16(raw + 5);
    h.colorMapEntrySize = raw[7];
    h.xOrigin = Le16(raw + 8);
    h.yOrigin = Le16(raw + 10);
    h.width = Le16(raw + 12);
    h.height = Le16(raw + 14);
    h.depth = raw[16];
    h.descriptor = raw[17];

    const bool rle = h.imageType >= 9 && h.imageType <= 11;
    if (!rle && !(h.imageType >= 1 && h.imageType <= 3))
        return Fail("Unknown TGA image type");
    if (h.width == 0 || h.height == 0 || h.depth == 0 || h.colorMapLength > 256)
        return Fail("bad TGA header");
    if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
        return Fail("bad TGA header");
    // Colour-mapped pixels are 8-bit indices into a colour map that the file must hold.
    const bool mapped = h.imageType == 1 || h.imageType == 9;
    if (mapped && h.depth != 8)
        return Fail("Colour-mapped TGA with more than 8 bits per pixel is not supported");
    if (mapped && (!h.colorMapType || !h.colorMapLength))
        return Fail("Colour-mapped TGA without a colour map");
    if (h.idLength)
        f->Seek(h.idLength, 1);

    // The stream must hold at least the smallest encoding of every row before the image is
    // allocated: raw rows in full, run-length rows one packet per 128 pixels.
    const uint64_t pb = PixelBytes(h.depth);
    // Colour map entries of 15 or 16 bits (5-5-5) and of 32 bits (blue, green, red, alpha)
    // take their own size in the file; any other entry size is read as 3 bytes.
    const uint32_t entryBytes = h.colorMapEntrySize == 15 || h.colorMapEntrySize == 16 ? 2
                                : h.colorMapEntrySize == 32                             ? 4
                                                                                        : 3;
    const uint64_t mapBytes = h.colorMapType ? uint64_t(h.colorMapLength) * entryBytes : 0;
    const uint64_t rowMin = rle ? (uint64_t(h.width) + 127) / 128 * (1 + pb) : h.width * pb;
    const long size = f->Size(), pos = f->Tell();
    const uint64_t left = size > pos ? uint64_t(size - pos) : 0;
    if (size >= 0 && pos >= 0 && left < mapBytes + rowMin * h.height)
        return Fail("corrupted TGA");

    const bool withAlpha = AlphaByte(h) >= 0;
    if (!Create(h.width, h.height, GreyAlpha(h) ? 8 : h.depth, 7) || !IsValid())
        return Fail("TGA Create failed");
    if (withAlpha)
        AlphaCreate();
    if (GetEscape())
        return Fail("Cancelled");

    if (h.colorMapType) {
        std::vector<uint8_t> map(mapBytes);
        if (mapBytes && f->Read(map.data(), map.size(), 1) != 1)
            return Fail("corrupted TGA");
        for (uint32_t i = 0; i < h.colorMapLength; ++i) {
            uint8_t bgr[3];
            StorePixel(bgr, &map[size_t(i) * entryBytes], entryBytes == 2 ? 16 : 24, false);
            SetPaletteColor(uint8_t(i), bgr[2], bgr[1], bgr[0], 0);
        }
    }
    if (h.imageType == 3 || h.imageType == 11)
        SetGrayPalette();

    const bool topDown = (h.descriptor & 0x20) != 0;
    for (uint32_t r = 0; r < h.height; ++r) {
        if (GetEscape())
            return Fail("Cancelled");
        if (f->Eof())
            return Fail("corrupted TGA");
        uint8_t* dest = GetBits() + size_t(GetEffWidth()) * (topDown ? h.height - 1 - r : r);
        const bool ok = rle ? DecodeRleLine(dest, h, f, h.width, r)
                            : DecodeRawLine(dest, h, f, h.width, r, 0, h.width);
        if (!ok)
            return Fail("corrupted TGA");
    }
    if (h.descriptor & 0x10)
        Mirror();
    if (topDown && withAlpha)
        AlphaFlip();
    return true;
}

bool CpImageTGA::Encode(CpFile* f)
{
    if (!f)
        return Fail("No TGA file to write");
    if (!IsValid())
        return Fail("No image to save as TGA");
    const uint32_t bpp = GetBpp();
    if (bpp < 8)
        return Fail("Bit depth must be 8 or 24");
    const uint32_t width = GetWidth(), height = GetHeight();
    // The header holds 16-bit sizes: a cut value would write an unreadable file.
    if (width > 65535 || height > 65535)
        return Fail("Can't save this image as TGA");
    const bool withAlpha = bpp == 24 && AlphaIsValid();

    uint8_t raw[kHeaderSize] = {};
    raw[1] = GetPalette() ? 1 : 0;
    raw[2] = bpp == 8 ? 1 : 2;
    PutLe16(raw + 5, bpp == 8 ? 256 : 0);
    raw[7] = bpp == 8 ? 24 : 0;
    PutLe16(raw + 12, width);
    PutLe16(raw + 14, height);
    raw[16] = uint8_t(withAlpha ? 32 : bpp);
    f->Write(raw, kHeaderSize, 1);

    if (bpp == 8) {
        uint8_t map[768];
        for (uint32_t i = 0; i < 256; ++i) {
            const RGBQUAD c = GetPaletteColor(uint8_t(i));
            map[3 * i] = c.rgbBlue;
            map[3 * i + 1] = c.rgbGreen;
            map[3 * i + 2] = c.rgbRed;
        }
        f->Write(map, sizeof(map), 1);
    }
    if (!withAlpha) {
        const size_t lineBytes = size_t(width) * (bpp / 8);
        for (uint32_t y = 0; y < height && lineBytes; ++y)
            f->Write(GetBits() + size_t(GetEffWidth()) * y, lineBytes, 1);
        return true;
    }
    std::vector<uint8_t> line(size_t(width) * 4);
    const uint32_t alphaMax = AlphaGetMax();
    for (uint32_t y = 0; y < height && width; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const RGBQUAD c = GetPixelColor(long(x), long(y));
            line[4 * x] = c.rgbBlue;
            line[4 * x + 1] = c.rgbGreen;
            line[4 * x + 2] = c.rgbRed;
            line[4 * x + 3] = uint8_t(AlphaGet(long(x), long(y)) * alphaMax / 255);
        }
        f->Write(line.data(), line.size(), 1);
    }
    return true;
}
