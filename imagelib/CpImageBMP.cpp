// Windows bitmap codec and the bit-field expansion shared with the packed-DIB import.
#include "imagelib/CpImageBMP.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// Dots per inch of a pixels-per-metre value, rounded to the nearest integer.
long PpmToDpi(int32_t ppm) { return long(std::floor(double(ppm) * 254.0 / 10000.0 + 0.5)); }

// One colour channel of a bit-field pixel, scaled to 8 bits whatever the mask's position
// and width so that the channel's largest value gives 255 (0 for an empty mask).
struct MaskChannel
{
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;
    explicit MaskChannel(uint32_t m) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1u))
            shift++;
        uint32_t v = m >> shift;
        while (v & 1u) {
            width++;
            v >>= 1;
        }
    }
    uint8_t Get(uint32_t w) const
    {
        if (!width)
            return 0;
        const uint64_t max = (uint64_t(1) << width) - 1u;
        const uint64_t v = ((w & mask) >> shift) & max;
        if (width == 8)
            return uint8_t(v);
        return uint8_t((v * 255u + max / 2) / max);
    }
};

// Largest picture that run-length data may describe: any picture up to kRleFreePixels, a
// larger one only with at least one data byte per kRlePixelsPerByte pixels. Codes that end a
// line or the bitmap early leave pixels unwritten, so the format itself sets no bound; a
// run of the largest count fills 255 pixels with 2 bytes, an end-of-line code a whole row.
constexpr uint64_t kRleFreePixels = uint64_t(1) << 24;
constexpr uint64_t kRlePixelsPerByte = 1024;

// Whether the stream holds the pixel data that a bitmap of this size needs, from the pixel
// offset (or, without one, from behind the palette and masks) on. Checked before the image
// is allocated, so that a small file cannot claim a huge picture. The last row need not
// carry its padding. Run-length data must lie inside the file and be enough for the size
// by the bound above.
bool PixelDataPresent(CpFile* f, long start, uint32_t offBits, int64_t width, int64_t height,
                      unsigned bpp, uint32_t compression, bool oldStyle)
{
    const long here = f->Tell(), size = f->Size();
    if (here < 0 || size < 0)
        return false;
    int64_t pixels = here;
    if (offBits) {
        pixels = int64_t(start) + offBits;
    } else {
        if (bpp <= 8)
            pixels += (int64_t(1) << bpp) * (oldStyle ? 3 : 4);
        if ((bpp == 16 || bpp == 32) && compression == 3)
            pixels += 12;
    }
    if (pixels > size)
        return false;
    const uint64_t available = uint64_t(size - pixels);
    if (width <= 0 || height <= 0)
        return true;
    if ((compression == 1 || compression == 2) && bpp <= 8) {
        const uint64_t area = uint64_t(width) * uint64_t(height); // both below 2^31
        return available >= 2 && (area <= kRleFreePixels || area / kRlePixelsPerByte <= available);
    }
    const uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
    const uint64_t lastRow = (uint64_t(width) * bpp + 7) / 8;
    const uint64_t need = stride * uint64_t(height - 1) + lastRow;
    return need <= available;
}

// The information headers of the format that this codec does not read, by their size
// (the size field is all that tells them apart): the reason a bitmap with one is refused.
// Null for a size that is no header of the format at all.
const char* UnreadHeaderVersion(uint32_t size)
{
    switch (size) {
    case 16: return "BMP info header of OS/2 version 2 (16 bytes) not supported";
    case 52: return "BMP info header version 2 (52 bytes) not supported";
    case 56: return "BMP info header version 3 (56 bytes) not supported";
    case 108: return "BMP info header version 4 (108 bytes) not supported";
    case 124: return "BMP info header version 5 (124 bytes) not supported";
    default: return nullptr;
    }
}

} // namespace

void CpImage::Bitfield2RGB(BYTE* src, DWORD redmask, DWORD greenmask, DWORD bluemask, BYTE bpp)
{
    BYTE* bits = GetBits();
    if (!src || !bits || GetBpp() != 24)
        return;
    const long width = long(GetWidth());
    const long height = long(GetHeight());
    const size_t dstRow = GetEffWidth();
    size_t srcRow = 0;
    if (bpp == 16) {
        srcRow = size_t((width + 1) / 2) * 4;
    } else if (bpp == 32) {
        srcRow = size_t(width) * 4;
        if (!redmask && !greenmask && !bluemask) { // no masks: blue, green, red, unused
            redmask = 0x00FF0000;
            greenmask = 0x0000FF00;
            bluemask = 0x000000FF;
        }
    } else {
        return;
    }
    const MaskChannel r(redmask), g(greenmask), b(bluemask);
    // Top row first and each row from its right end: the source may be the pixel area
    // itself, whose 24-bit rows are at least as long as the 16-bit ones.
    for (long y = height - 1; y >= 0; y--) {
        const BYTE* s = src + size_t(y) * srcRow;
        BYTE* d = bits + size_t(y) * dstRow;
        for (long x = width - 1; x >= 0; x--) {
            const uint32_t w = bpp == 16 ? Le16(s + 2 * x) : Le32(s + 4 * x);
            const uint8_t blue = b.Get(w), green = g.Get(w), red = r.Get(w);
            d[3 * x] = blue;
            d[3 * x + 1] = green;
            d[3 * x + 2] = red;
        }
    }
}

bool CpImageBMP::ReadBitmapInfo(CpFile* hFile, BITMAPINFOHEADER* pbmi)
{
    if (!hFile || !pbmi)
        return false;
    uint8_t b[40];
    if (hFile->Read(b, 40, 1) != 1)
        return false;
    std::memset(pbmi, 0, sizeof(*pbmi));
    pbmi->biSize = Le32(b);
    switch (pbmi->biSize) {
    case 12: // OS/2: 16-bit width, height, planes, bits per pixel
        pbmi->biWidth = int32_t(Le16(b + 4));
        pbmi->biHeight = int32_t(Le16(b + 6));
        pbmi->biPlanes = Le16(b + 8);
        pbmi->biBitCount = Le16(b + 10);
        hFile->Seek(-28, 1);
        break;
    case 40:
    case 64:
        pbmi->biWidth = int32_t(Le32(b + 4));
        pbmi->biHeight = int32_t(Le32(b + 8));
        pbmi->biPlanes = Le16(b + 12);
        pbmi->biBitCount = Le16(b + 14);
        pbmi->biCompression = Le32(b + 16);
        pbmi->biSizeImage = Le32(b + 20);
        pbmi->biXPelsPerMeter = int32_t(Le32(b + 24));
        pbmi->biYPelsPerMeter = int32_t(Le32(b + 28));
        pbmi->biClrUsed = Le32(b + 32);
        pbmi->biClrImportant = Le32(b + 36);
        if (pbmi->biSize == 64)
            hFile->Seek(24, 1);
        break;
    default:
        return false;
    }
    if (pbmi->biSizeImage == 0) {
        // Unsigned 64-bit arithmetic: any width, height and bit count a file holds gives a
        // defined (if meaningless) value; the decoder checks them before it relies on them.
        const uint64_t rowBits = (uint64_t(int64_t(pbmi->biWidth)) * pbmi->biBitCount + 31) & ~uint64_t(31);
        pbmi->biSizeImage = uint32_t((rowBits / 8) * uint64_t(int64_t(pbmi->biHeight)));
    }
    if (pbmi->biClrUsed == 0 && pbmi->biBitCount <= 8)
        pbmi->biClrUsed = 1u << pbmi->biBitCount;
    return true;
}

bool CpImageBMP::Decode(FILE* hFile)
{
    CpIOFile file(hFile);
    return Decode(&file);
}

bool CpImageBMP::Decode(CpFile* hFile)
{
    if (!hFile) {
        std::strcpy(GetLastError(), "No BMP data to read");
        return false;
    }
    try {
        const long start = hFile->Tell();
        uint8_t fh[14];
        if (hFile->Read(fh, 14, 1) != 1)
            throw "Not a BMP";
        uint32_t offBits = 0;
        if (Le16(fh) == 0x4D42)
            offBits = Le32(fh + 10);
        else
            hFile->Seek(start, 0); // a bare DIB: the information header comes first

        BITMAPINFOHEADER bmi;
        bmi.biSize = 0;
        if (!ReadBitmapInfo(hFile, &bmi)) {
            if (const char* version = UnreadHeaderVersion(bmi.biSize))
                throw version;
            throw "Error reading BMP info";
        }
        const uint32_t compression = bmi.biCompression;
        const unsigned bpp = bmi.biBitCount;
        const uint32_t headerSize = bmi.biSize;
        const bool oldStyle = headerSize != 40;
        bmi.biSize = 40;
        int64_t height = bmi.biHeight;
        const bool topDown = height < 0;
        if (topDown)
            height = -height;
        if (bmi.biWidth < 0 || height > 0x7FFFFFFF)
            throw "Error reading BMP info";
        if (bmi.biWidth == 0 || height == 0)
            throw "BMP image has a width or height of 0";
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
            throw "compression type not supported";
        // Run-length encodings exist for 8 bits (RLE8) and 4 bits (RLE4) only, masks for 16
        // and 32 bits only.
        const bool indexedOk = compression == 0 || (bpp == 8 && compression == 1) || (bpp == 4 && compression == 2);
        if (bpp <= 8 && !indexedOk)
            throw "compression type not supported";
        if (bpp > 8 && compression != 0 && !(compression == 3 && (bpp == 16 || bpp == 32)))
            throw "unknown compression";
        const bool masksFollow = compression == 3 && headerSize == 40;
        if (offBits && offBits < 14 + headerSize + (masksFollow ? 12 : 0))
            throw "BMP pixel data offset lies inside the header";
        if (!PixelDataPresent(hFile, start, offBits, bmi.biWidth, height, bpp, compression, oldStyle))
            throw "BMP file is truncated: not enough pixel data";

        if (!Create(DWORD(bmi.biWidth), DWORD(height), bpp, 1))
            throw "Can't allocate memory";
        SetXDPI(PpmToDpi(bmi.biXPelsPerMeter));
        SetYDPI(PpmToDpi(bmi.biYPelsPerMeter));
        if (GetEscape())
            throw "Cancelled";

        if (RGBQUAD* pal = GetPalette()) {
            const DWORD n = GetNumColors();
            if (oldStyle) {
                auto* p = reinterpret_cast<uint8_t*>(pal);
                hFile->Read(p, 3, n);
                for (long i = long(n) - 1; i >= 0; i--) {
                    const uint8_t blue = p[3 * i], green = p[3 * i + 1], red = p[3 * i + 2];
                    p[4 * i] = blue;
                    p[4 * i + 1] = green;
                    p[4 * i + 2] = red;
                    p[4 * i + 3] = 0;
                }
            } else {
                hFile->Read(pal, 4, n);
            }
        }
        if (GetEscape())
            throw "Cancelled";

        auto seekPixels = [&] {
            if (offBits)
                hFile->Seek(start + long(offBits), 0);
        };
        BYTE* bits = GetBits();
        // Raw reads never exceed the block that Create allocated, whatever the header says.
        const size_t imageBytes = size_t(GetEffWidth()) * GetHeight();
        // Masks of 16- and 32-bit files: three 32-bit words (red, green, blue) behind the
        // header; all 0, or none readable, means the default layout.
        DWORD masks[3] = {0, 0, 0};
        if (compression == 3 && (bpp == 16 || bpp == 32)) {
            uint8_t m[12];
            if (hFile->Read(m, 12, 1) == 1)
                for (int k = 0; k < 3; k++)
                    masks[k] = Le32(m + 4 * k);
        }
        if (bpp == 16 && !masks[0] && !masks[1] && !masks[2]) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        }
        switch (bpp) {
        case 1:
        case 4:
        case 8:
            seekPixels();
            if (compression == 0)
                hFile->Read(bits, 1, imageBytes);
            else if (!(compression == 1 ? DecodeRle8(hFile) : DecodeRle4(hFile)))
                throw "BMP file is truncated: not enough pixel data";
            break;
        case 16: {
            seekPixels();
            const size_t n = size_t((GetWidth() + 1) / 2) * 4 * GetHeight();
            hFile->Read(bits, 1, n < imageBytes ? n : imageBytes);
            Bitfield2RGB(bits, masks[0], masks[1], masks[2], 16);
            break;
        }
        case 24:
            seekPixels();
            hFile->Read(bits, 1, imageBytes);
            break;
        case 32: {
            std::vector<BYTE> buf;
            try {
                buf.assign(size_t(GetWidth()) * GetHeight() * 4, 0);
            } catch (const std::bad_alloc&) {
                throw "can't allocate memory";
            }
            seekPixels();
            hFile->Read(buf.data(), 1, buf.size());
            Bitfield2RGB(buf.data(), masks[0], masks[1], masks[2], 32);
            break;
        }
        }
        if (topDown)
            Flip();
    } catch (const char* message) {
        std::strncpy(GetLastError(), message, 255);
        GetLastError()[255] = 0;
        return false;
    }
    return true;
}

bool CpImageBMP::DecodeRle8(CpFile* hFile)
{
    BYTE* bits = GetBits();
    const size_t rowBytes = GetEffWidth();
    const size_t rows = GetHeight();
    size_t x = 0, y = 0;
    const size_t width = GetWidth();
    // Data that stop without the end-of-bitmap code are complete only when they reached
    // the end of the top row.
    auto complete = [&] { return y >= rows || (y + 1 == rows && x >= width); };
    auto put = [&](int value) {
        if (y < rows && x < rowBytes)
            bits[y * rowBytes + x] = BYTE(value);
        x++;
    };
    for (;;) {
        const long count = hFile->GetC();
        if (count < 0)
            return complete();
        const long value = hFile->GetC();
        if (value < 0)
            return complete();
        if (count > 0) {
            for (long i = 0; i < count; i++)
                put(int(value));
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            y++;
            break;
        case 1: // end of bitmap
            return true;
        case 2: { // delta
            const long dx = hFile->GetC();
            const long dy = hFile->GetC();
            if (dx < 0 || dy < 0)
                return complete();
            x += size_t(dx);
            y += size_t(dy);
            break;
        }
        default: // absolute run, padded to an even byte count
            for (long i = 0; i < value; i++) {
                const long b = hFile->GetC();
                if (b < 0)
                    return complete();
                put(int(b));
            }
            if (value & 1)
                hFile->GetC();
        }
    }
}

bool CpImageBMP::DecodeRle4(CpFile* hFile)
{
    BYTE* bits = GetBits();
    const size_t rowBytes = GetEffWidth();
    const size_t rows = GetHeight();
    size_t x = 0, y = 0;
    bool low = false; // the next pixel goes to the low nibble of byte x
    const size_t width = GetWidth();
    auto complete = [&] { return y >= rows || (y + 1 == rows && 2 * x + (low ? 1 : 0) >= width); };
    // A pixel at a high nibble takes the high nibble of its source byte (and clears the
    // low one); a pixel at a low nibble takes the low nibble and moves on to the next byte.
    auto put = [&](long source) {
        if (y < rows && x < rowBytes) {
            BYTE& b = bits[y * rowBytes + x];
            b = low ? BYTE((b & 0xF0) | (source & 0x0F)) : BYTE(source & 0xF0);
        }
        if (low)
            x++;
        low = !low;
    };
    for (;;) {
        const long count = hFile->GetC();
        if (count < 0)
            return complete();
        const long value = hFile->GetC();
        if (value < 0)
            return complete();
        if (count > 0) {
            for (long i = 0; i < count; i++)
                put(value);
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            y++;
            low = false;
            break;
        case 1:
            return true;
        case 2: {
            const long dx = hFile->GetC();
            const long dy = hFile->GetC();
            if (dx < 0 || dy < 0)
                return complete();
            x += size_t(dx) / 2;
            y += size_t(dy);
            break;
        }
        default: {
            // Absolute run of n pixels in (n + 1) / 2 data bytes, padded to an even count.
            long data = 0;
            for (long i = 0; i < value; i++) {
                if (i % 2 == 0) {
                    data = hFile->GetC();
                    if (data < 0)
                        return complete();
                }
                put(data);
            }
            if (((value + 1) / 2) & 1)
                hFile->GetC();
        }
        }
    }
}

bool CpImageBMP::Encode(FILE* hFile)
{
    CpIOFile file(hFile);
    return Encode(&file);
}

bool CpImageBMP::Encode(CpFile* hFile)
{
    if (!hFile || !IsValid()) {
        std::strcpy(GetLastError(), hFile ? "No image to save as BMP" : "No BMP file to write");
        return false;
    }
    uint8_t fh[14];
    PutLe16(fh, 0x4D42);
    PutLe32(fh + 2, uint32_t(GetSize() + 14));
    PutLe16(fh + 6, 0);
    PutLe16(fh + 8, 0);
    PutLe32(fh + 10, uint32_t(14 + 40 + GetPaletteSize()));
    std::memcpy(GetDIB(), &head, sizeof(BITMAPINFOHEADER)); // a changed resolution reaches the file
    const bool ok = hFile->Write(fh, 14, 1) == 1 && hFile->Write(GetDIB(), size_t(GetSize()), 1) == 1 &&
                    hFile->Flush();
    if (!ok) {
        std::strncpy(GetLastError(), "Error writing BMP file", 255);
        return false;
    }
    return true;
}
