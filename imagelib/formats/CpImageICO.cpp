/*
 * Reads one icon out of an icon file and writes files that hold a single icon. Decode goes from
 * the directory to the entry picked by the frame index, then through bitmap header, palette,
 * pixels and mask in file order, so its reads depend on one another. Encode builds the same
 * sequence in memory and writes it in one call. Both keep the bottom-up row order of the bitmap,
 * so no rows are flipped.
 */
#include "imagelib/formats/CpImageICO.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace formatbytes;

namespace {

constexpr uint32_t kInfoHeaderSize = 40;

} // namespace

bool CpImageICO::Decode(CpFile* f)
{
    if (!f)
        return Fail("Error: no icon data to read");
    const long frame = GetFrame();
    uint8_t dir[6];
    if (f->Read(dir, 6, 1) != 1)
        return Fail("Error: ICO file is truncated");
    if (Le16(dir) != 0 || (Le16(dir + 2) != 1 && Le16(dir + 2) != 2))
        return Fail("Error: not an icon file");
    if (Le16(dir + 2) == 2)
        return Fail("Error: cursor files are not supported");
    const uint32_t count = Le16(dir + 4);
    // Stored before the checks on count and frame, so a caller that asked for a missing icon can
    // still learn how many there are.
    info.numFrames = long(count);
    std::vector<uint8_t> entries(size_t(count) * 16);
    if (count && f->Read(entries.data(), entries.size(), 1) != 1)
        return Fail("Error: ICO file is truncated");
    if (count == 0)
        return Fail("Error: no icon in ICO file");
    if (frame < 0 || frame >= long(count))
        return Fail("Error: icon not present in ICO file");

    // The size comes from this entry and not from the bitmap header, whose height covers picture
    // and mask together.
    const uint8_t* e = &entries[size_t(frame) * 16];
    // A width or height byte of 0 stands for 256 pixels.
    const uint32_t width = e[0] ? e[0] : 256, height = e[1] ? e[1] : 256;
    // The image data follow the directory; an offset into the header or the directory
    // would read the directory as a bitmap.
    const uint32_t offset = Le32(e + 12);
    // With one icon the smallest valid offset is 6 + 16 = 22. The upper limit keeps the conversion
    // to long for Seek from turning negative.
    if (offset < 6 + 16 * count || offset > uint32_t(std::numeric_limits<long>::max()))
        return Fail("Error: bad icon data offset in ICO file");
    if (!f->Seek(long(offset), 0))
        return Fail("Error: ICO file is truncated");
    uint8_t bih[kInfoHeaderSize];
    if (f->Read(bih, sizeof(bih), 1) != 1)
        return Fail("Error: ICO file is truncated");
    if (std::memcmp(bih, "\x89PNG", 4) == 0)
        return Fail("PNG icons are not supported");
    // A bitmap header of 40 bytes or one of its longer successors, uncompressed.
    const uint32_t headerSize = Le32(bih);
    if (headerSize < kInfoHeaderSize || headerSize > 1024)
        return Fail("Error: bad icon bitmap header in ICO file");
    const uint32_t bits = Le16(bih + 14);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail("Error: unsupported icon bit depth in ICO file");
    if (Le32(bih + 16) != 0)
        return Fail("Error: compressed icon bitmaps are not supported");
    // Just 40 bytes have been read, so a longer header is skipped here; otherwise its tail would
    // be taken for the palette.
    if (headerSize > kInfoHeaderSize && !f->Seek(long(offset + headerSize), 0))
        return Fail("Error: ICO file is truncated");

    if (!Create(width, height, bits, 5) || !IsValid())
        return Fail("Error: not enough memory for the icon");
    const size_t imageSize = size_t(GetEffWidth()) * height;

    const uint32_t colors = GetNumColors();
    if (colors) {
        std::vector<RGBQUAD> pal(colors);
        // Entries are stored as blue, green, red and a spare byte, the layout of RGBQUAD, so they
        // are read straight into it.
        if (f->Read(pal.data(), sizeof(RGBQUAD), colors) != colors)
            return Fail("Error: ICO file is truncated");
        SetPalette(pal.data(), colors);
    }

    // Alpha bytes of a 32-bit icon; all zero means the icon leaves transparency to its mask.
    bool ownAlpha = false;
    if (bits <= 24) {
        if (f->Read(GetBits(), imageSize, 1) != 1)
            return Fail("Error: ICO file is truncated");
    } else {
        // Four-byte pixels need no row padding, so p runs on across rows, while the image rows
        // hold three bytes per pixel and start at multiples of GetEffWidth. The fourth byte goes
        // to the alpha plane.
        std::vector<uint8_t> px(size_t(width) * height * 4);
        if (f->Read(px.data(), px.size(), 1) != 1)
            return Fail("Error: ICO file is truncated");
        if (!AlphaIsValid())
            AlphaCreate();
        const uint8_t* p = px.data();
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = GetBits() + size_t(GetEffWidth()) * y;
            for (uint32_t x = 0; x < width; ++x, p += 4) {
                row[3 * x] = p[0];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[2];
                AlphaSet(long(x), long(y), p[3]);
                ownAlpha = ownAlpha || p[3] != 0;
            }
        }
    }

    // One bit per pixel, with rows padded to 4 bytes: a width of 48 takes 8 bytes. The mask is
    // read even if alpha bytes were found, so a file cut off here still fails.
    const size_t maskRow = size_t((width + 31) / 32) * 4;
    std::vector<uint8_t> mask(maskRow * height);
    if (f->Read(mask.data(), mask.size(), 1) != 1)
        return Fail("Error: ICO file is truncated");
    // Real alpha bytes say it all: the mask, kept for older programs, is not applied over
    // them.
    if (ownAlpha)
        return true;
    bool hasAlpha = false;
    if (!AlphaIsValid())
        AlphaCreate();
    // Starts from opaque, which also replaces the zero alpha bytes of a 32-bit icon. Each set mask
    // bit then makes its pixel transparent; for x = 10 that is bit 0x20 of byte 1.
    AlphaSet(255);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (mask[maskRow * y + x / 8] & (0x80 >> (x % 8))) {
                AlphaSet(long(x), long(y), 0);
                hasAlpha = true;
            }
    // No mask bit was set, so the picture is opaque and needs no alpha plane.
    if (!hasAlpha)
        AlphaDelete();
    return true;
}

bool CpImageICO::Encode(CpFile* f)
{
    if (!f)
        return false;
    const uint32_t width = GetWidth(), height = GetHeight();
    // The directory keeps each side in one byte, where 256 would have to be written as 0; sides up
    // to 255 are accepted.
    if (width >= 256 || height >= 256)
        return Fail("Can't save this image as icon");
    if (!IsValid() || (GetBpp() <= 8 && !GetPalette()))
        return false;

    const uint32_t maskRow = (width + 31) / 32 * 4;
    const uint32_t maskSize = height * maskRow;
    // Only an image without a palette gets 32-bit pixels. An indexed one keeps its depth, and of
    // its alpha plane just the fully transparent pixels survive, through the mask.
    const bool alpha32 = AlphaIsValid() && !GetPalette();
    const uint32_t bitCount = alpha32 ? 32 : GetBpp();
    const uint32_t bitmapSize = alpha32 ? height * width * 4 : GetEffWidth() * height;
    const uint32_t colors = GetNumColors();

    std::vector<uint8_t> out;
    AppendLe16(out, 0);
    AppendLe16(out, 1);
    AppendLe16(out, 1);
    out.push_back(uint8_t(width));
    out.push_back(uint8_t(height));
    // 256 colours wrap to 0 in this byte, the usual way to write them in an icon directory.
    out.push_back(uint8_t(colors));
    out.push_back(0);
    AppendLe16(out, 0);
    AppendLe16(out, bitCount);
    // For a 32 x 32 icon with alpha this is 40 + 4096 + 0 + 128 = 4264 bytes.
    AppendLe32(out, bitmapSize + kInfoHeaderSize + colors * 4 + maskSize);
    // The data start right behind the 6-byte header and the single 16-byte entry.
    AppendLe32(out, 22);
    AppendLe32(out, kInfoHeaderSize);
    AppendLe32(out, width);
    // Icon bitmaps count the colour rows and the mask rows together.
    AppendLe32(out, height * 2);
    AppendLe16(out, 1);
    AppendLe16(out, bitCount);
    AppendLe32(out, 0);
    AppendLe32(out, bitmapSize);
    for (int i = 0; i < 4; ++i)
        AppendLe32(out, 0);
    for (uint32_t i = 0; i < colors; ++i) {
        const RGBQUAD c = GetPalette()[i];
        out.insert(out.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed, c.rgbReserved});
    }
    if (!alpha32) {
        out.insert(out.end(), GetBits(), GetBits() + bitmapSize);
    } else {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const RGBQUAD c = GetPixelColor(long(x), long(y));
                out.insert(out.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed,
                                       uint8_t(AlphaGet(long(x), long(y)))});
            }
    }

    std::vector<uint8_t> mask(maskSize, 0);
    const bool paletteAlpha = AlphaPaletteIsValid();
    const bool transparent = GetTransIndex() != -1;
    const RGBQUAD trans = GetTransColor();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // A pixel is masked out if its alpha is 0, its palette entry has alpha 0, or it has
            // the transparent colour. Partly transparent pixels stay visible in the mask.
            bool clear = AlphaIsValid() && AlphaGet(long(x), long(y)) == 0;
            if (!clear && (paletteAlpha || transparent)) {
                const RGBQUAD c = GetPixelColor(long(x), long(y));
                clear = (paletteAlpha && c.rgbReserved == 0) || (transparent && c == trans);
            }
            if (clear)
                mask[size_t(maskRow) * y + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    out.insert(out.end(), mask.begin(), mask.end());
    f->Write(out.data(), out.size(), 1);
    return true;
}
