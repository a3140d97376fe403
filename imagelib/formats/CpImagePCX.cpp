/*
 * Reads and writes PCX pictures in memory-sized steps. Decoding checks the 128-byte header,
 * expands the run-length data of the whole picture into one buffer, sets the palette and then
 * converts line by line into the bottom-up image. Encoding writes the header, gathers the encoded
 * lines in a vector and writes that in one call. Images of 8 and 24 bits go through the
 * byte-at-a-time run writer, smaller depths through packed bit planes and the line encoder. Both
 * ways rely on plane lines having the length stated in the header.
 */
#include "imagelib/formats/CpImagePCX.h"

#include <cstdio>
#include <cstring>

using namespace formatbytes;

namespace {

constexpr size_t kHeaderSize = 128;

// length must be 1 to 63, since the count shares its byte with the two marker bits; 63 gives 0xFF
// and 64 would wrap to 0. Five bytes of 7 become C5 07. A single 0xC5 becomes C1 C5, because alone
// it would read as a run marker.
void WriteRun(int value, int length, std::vector<uint8_t>& out)
{
    if (length == 1 && value < 0xC0) {
        out.push_back(uint8_t(value));
    } else {
        out.push_back(uint8_t(0xC0 + length));
        out.push_back(uint8_t(value));
    }
}

} // namespace

// out must have room for 8 / bitsPerPixel entries per input byte. The leftmost pixel sits in the
// highest bits: at 2 bits, 0xB4 (10 11 01 00) gives 2, 3, 1, 0.
bool CpImagePCX::UnpackPixels(uint8_t* out, const uint8_t* line, uint32_t bytesPerLine,
                              uint32_t planes, uint32_t bitsPerPixel)
{
    if (planes > 1)
        return Fail("Can't handle packed pixels with more than 1 plane.");
    for (uint32_t i = 0; i < bytesPerLine; ++i) {
        const uint8_t b = line[i];
        switch (bitsPerPixel) {
        case 8: *out++ = b; break;
        case 4:
            *out++ = b >> 4;
            *out++ = b & 0x0F;
            break;
        case 2:
            for (int s = 6; s >= 0; s -= 2)
                *out++ = (b >> s) & 3;
            break;
        case 1:
            for (int s = 7; s >= 0; --s)
                *out++ = (b >> s) & 1;
            break;
        default: return true;
        }
    }
    return true;
}

bool CpImagePCX::PlanesToPixels(uint8_t* out, const uint8_t* line, uint32_t bytesPerLine,
                                uint32_t planes, uint32_t bitsPerPixel)
{
    if (planes > 4)
        return Fail("Can't handle more than 4 planes");
    if (bitsPerPixel != 1)
        return Fail("Can't handle more than 1 bit per pixel");
    // The planes are ORed in one after another, so the pixels must start at zero.
    std::memset(out, 0, size_t(bytesPerLine) * 8);
    for (uint32_t p = 0; p < planes; ++p) {
        // The planes of a line lie one behind the other. If the first byte has its top bit set in
        // planes 0 and 2 only, the first pixel becomes 1 + 4 = 5.
        const uint8_t* plane = line + size_t(p) * bytesPerLine;
        for (uint32_t i = 0; i < bytesPerLine; ++i)
            for (int bit = 0; bit < 8; ++bit)
                if (plane[i] & (0x80 >> bit))
                    out[size_t(i) * 8 + bit] |= uint8_t(1u << p);
    }
    return true;
}

bool CpImagePCX::Decode(CpFile* f)
{
    if (!f)
        return false;
    uint8_t hdr[kHeaderSize];
    if (f->Read(hdr, kHeaderSize, 1) != 1)
        return Fail("Can't read PCX image");
    if (hdr[0] != 10)
        return Fail("Error: Not a PCX file");
    if (hdr[2] != 1)
        return Fail("PCX file has unknown encoding scheme");
    const uint32_t bpp = hdr[3];
    const uint32_t xmin = Le16(hdr + 4), ymin = Le16(hdr + 6);
    const uint32_t xmax = Le16(hdr + 8), ymax = Le16(hdr + 10);
    const uint32_t planes = hdr[65];
    const uint32_t bytesPerLine = Le16(hdr + 66);
    SetXDPI(Le16(hdr + 12));
    SetYDPI(Le16(hdr + 14));
    if (planes > 4)
        return Fail("Can't handle image with more than 4 planes");
    // What passes is one plane of any depth, two to four planes of 1 bit, or three or four planes
    // of 8 bits.
    if (planes > 1 && bpp != 1 && !(bpp == 8 && planes >= 3))
        return Fail("Can't handle more than 1 bit per pixel");

    // A header must describe a picture that its plane lines can hold; otherwise the line
    // conversions would read past the decoded data.
    if (xmax < xmin || ymax < ymin || planes == 0 || bytesPerLine == 0 ||
        (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8))
        return Fail("corrupted PCX");
    // The corners are inclusive: 0 to 639 is 640 pixels. The order check above keeps the unsigned
    // subtraction from wrapping.
    const uint32_t width = xmax - xmin + 1, height = ymax - ymin + 1;
    // This bound keeps the later reads of line[x] and pixels[x] inside their buffers. The product
    // is taken in 64 bits so that it cannot overflow.
    if (uint64_t(width) * bpp > uint64_t(bytesPerLine) * 8)
        return Fail("corrupted PCX");

    // Every two bytes of data give at most 63 decoded bytes: a stream too short for the
    // header's size is refused before anything is allocated.
    const uint64_t total = uint64_t(bytesPerLine) * planes * height;
    const long size = f->Size(), pos = f->Tell();
    const uint64_t left = size > pos ? uint64_t(size - pos) : 0;
    // With 4 bytes left, (4 + 1) / 2 * 63 allows 126 decoded bytes. If the stream gives a negative
    // size or position, only the fixed limit applies.
    if ((size >= 0 && pos >= 0 && total > (left + 1) / 2 * 63) || total > CPIMAGE_MAX_DIB_BYTES)
        return Fail("corrupted PCX");

    const bool trueColor = bpp == 8 && planes >= 3;
    // Two to four 1-bit planes all become a 4-bit index image, even if two planes can only give
    // indices 0 to 3.
    const uint32_t imageBpp = trueColor ? 24 : (planes > 1 ? 4 : bpp);
    if (!Create(width, height, imageBpp, 8) || !IsValid())
        return Fail("corrupted PCX");
    if (planes == 4 && trueColor)
        AlphaCreate();
    if (GetEscape())
        return Fail("Cancelled");

    // The picture is expanded as one block, so a run may cross from one plane or line into the
    // next.
    std::vector<uint8_t> data(total);
    for (uint64_t n = 0; n < total;) {
        const long c = f->GetC();
        if (c < 0)
            return Fail("corrupted PCX");
        if ((c & 0xC0) != 0xC0) {
            data[n++] = uint8_t(c);
            continue;
        }
        // The low six bits are the count. A count of 0 still consumes its value byte but stores
        // nothing.
        const uint64_t count = uint64_t(c) & 0x3F;
        const long v = f->GetC();
        if (v < 0)
            return Fail("corrupted PCX");
        // n is below total here, so the subtraction cannot wrap, and the test keeps memset inside
        // the buffer.
        if (count > total - n)
            return Fail("repeat count spans end of image");
        std::memset(&data[n], int(v), count);
        n += count;
    }

    uint8_t map[256][3] = {};
    // The header holds 16 colours from byte 16 on; the remaining entries stay black.
    std::memcpy(map, hdr + 16, 48);
    if (bpp == 8 && planes == 1) {
        // The 256-colour table is expected directly after the pixel data, so this read depends on
        // the loop above having stopped at exactly total bytes.
        if (f->GetC() != 12)
            return Fail("bad color map signature");
        uint8_t big[768];
        if (f->Read(big, sizeof(big), 1) != 1)
            return Fail("corrupted PCX");
        std::memcpy(map, big, sizeof(big));
    } else if (bpp == 1 && planes == 1) {
        // For 1-bit pictures the header colours are ignored: 0 is black and 1 is white.
        std::memset(map[0], 0, 3);
        std::memset(map[1], 255, 3);
    }
    for (uint32_t i = 0; i < GetNumColors() && i < 256; ++i)
        SetPaletteColor(uint8_t(i), map[i][0], map[i][1], map[i][2], 0);

    // Eight pixels per byte is the largest case, that of 1-bit data.
    std::vector<uint8_t> pixels(size_t(bytesPerLine) * 8);
    const size_t lineBytes = size_t(bytesPerLine) * planes;
    for (uint32_t y = 0; y < height; ++y) {
        if (GetEscape())
            return Fail("Cancelled");
        const uint8_t* line = &data[lineBytes * y];
        const long row = long(height - 1 - y);
        if (trueColor) {
            uint8_t* dest = GetBits() + size_t(GetEffWidth()) * size_t(row);
            for (uint32_t x = 0; x < width; ++x) {
                // The planes come as red, green, blue, while the image stores blue first.
                dest[3 * x] = line[2 * size_t(bytesPerLine) + x];
                dest[3 * x + 1] = line[bytesPerLine + x];
                dest[3 * x + 2] = line[x];
                if (planes == 4)
                    AlphaSet(long(x), row, line[3 * size_t(bytesPerLine) + x]);
            }
            continue;
        }
        const bool ok = planes == 1
                            ? UnpackPixels(pixels.data(), line, bytesPerLine, planes, bpp)
                            : PlanesToPixels(pixels.data(), line, bytesPerLine, planes, bpp);
        if (!ok)
            return false;
        // Only width pixels are taken; what the line holds beyond them is padding.
        for (uint32_t x = 0; x < width; ++x)
            SetPixelIndex(long(x), row, pixels[x]);
    }
    return true;
}

// Runs stop at the end of the given bytes, so none crosses a line. A hundred equal bytes v are
// split into 63 and 37 and written as FF v E5 v.
void CpImagePCX::EncodeLine(const uint8_t* bytes, uint32_t length, std::vector<uint8_t>& out)
{
    for (uint32_t i = 0; i < length;) {
        uint32_t run = 1;
        while (i + run < length && run < 63 && bytes[i + run] == bytes[i])
            ++run;
        WriteRun(bytes[i], int(run), out);
        i += run;
    }
}

// Start each line with lastByte -1 and runLength 0. The values 7, 7, 9, -1 write C2 07 when 9
// arrives and 09 when -1 arrives. Closing leaves the marker itself counted as a run, so the
// variables must be reset before the next line.
void CpImagePCX::WriteRunByte(int value, int& lastByte, int& runLength, std::vector<uint8_t>& out)
{
    if (value != lastByte && runLength > 0) {
        WriteRun(lastByte, runLength, out);
        runLength = 0;
    }
    // Reached only when the same value comes a 64th time, since a change of value has already
    // emptied the run.
    if (runLength == 63) {
        out.push_back(0xFF);
        out.push_back(uint8_t(lastByte));
        runLength = 0;
    }
    if (value == -2)
        out.push_back(0);
    lastByte = value;
    ++runLength;
}

// Indices 5, 0, 1 in plane 0 give the bits 1, 0, 1 and so the byte 0xA0. Only bytes that receive a
// pixel are cleared, so the caller clears the padding beyond them.
void CpImagePCX::PackPlaneBits(const uint8_t* indices, uint32_t count, uint8_t* out, int plane)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (i % 8 == 0)
            out[i / 8] = 0;
        if ((indices[i] >> plane) & 1)
            out[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
}

bool CpImagePCX::Encode(CpFile* f)
{
    if (!f || !IsValid())
        return false;
    const uint32_t width = GetWidth(), height = GetHeight(), bpp = GetBpp();
    const bool wide = bpp == 8 || bpp == 24;
    uint32_t planes, bitsPerPlane, bytesPerLine;
    if (wide) {
        bitsPerPlane = 8;
        planes = bpp == 8 ? 1 : (AlphaIsValid() ? 4 : 3);
        bytesPerLine = width;
    } else {
        bitsPerPlane = 1;
        planes = GetNumColors() == 16 ? 4 : 1;
        bytesPerLine = (width + 7) / 8;
    }
    // Plane lines have an even length: 17 one-bit pixels need 3 bytes and get 4.
    bytesPerLine += bytesPerLine & 1;
    // The header's 16-bit fields must hold the size; a cut value would write an unreadable file.
    if (width == 0 || height == 0 || width > 65535 || height > 65535 || bytesPerLine > 65535)
        return Fail("cannot write PCX header");

    uint8_t hdr[kHeaderSize] = {};
    hdr[0] = 10;
    hdr[1] = 5;
    hdr[2] = 1;
    hdr[3] = uint8_t(bitsPerPlane);
    // The upper left corner stays 0, 0 from the zeroed header, and the lower right one is
    // inclusive.
    PutLe16(hdr + 8, width - 1);
    PutLe16(hdr + 10, height - 1);
    PutLe16(hdr + 12, uint32_t(GetXDPI()));
    PutLe16(hdr + 14, uint32_t(GetYDPI()));
    if (!wide && planes == 1) {
        // Entry 1 becomes white and entry 0 stays black, the meaning Decode gives to 1-bit data.
        std::memset(hdr + 19, 255, 3);
    } else if (!wide) {
        for (uint32_t i = 0; i < 16; ++i) {
            const RGBQUAD c = GetPaletteColor(uint8_t(i));
            hdr[16 + 3 * i] = c.rgbRed;
            hdr[17 + 3 * i] = c.rgbGreen;
            hdr[18 + 3 * i] = c.rgbBlue;
        }
    }
    hdr[65] = uint8_t(planes);
    PutLe16(hdr + 66, bytesPerLine);
    PutLe16(hdr + 68, bpp == 24 ? 1 : 0);
    if (f->Write(hdr, kHeaderSize, 1) != 1)
        return Fail("cannot write PCX header");

    std::vector<uint8_t> out;
    // An odd width needs the pad byte that brings each plane line to bytesPerLine; without it the
    // following lines would shift for a reader.
    const int close = (width & 1) ? -2 : -1;
    if (wide) {
        for (uint32_t y = height; y-- > 0;) {
            const uint8_t* row = GetBits() + size_t(GetEffWidth()) * y;
            for (uint32_t p = 0; p < planes; ++p) {
                int last = -1, run = 0;
                for (uint32_t x = 0; x < width; ++x) {
                    int v;
                    if (bpp == 8)
                        v = row[x];
                    else if (p < 3)
                        v = row[3 * x + 2 - p];
                    else
                        v = AlphaGet(long(x), long(y));
                    WriteRunByte(v, last, run, out);
                }
                WriteRunByte(close, last, run, out);
            }
        }
        if (bpp == 8) {
            // The marker 12 must follow the last line directly, because Decode looks for it there.
            out.push_back(12);
            for (uint32_t i = 0; i < 256; ++i) {
                const RGBQUAD c = GetPaletteColor(uint8_t(i));
                out.push_back(c.rgbRed);
                out.push_back(c.rgbGreen);
                out.push_back(c.rgbBlue);
            }
        }
    } else {
        RGBQUAD c0 = GetPaletteColor(0), c1 = GetPaletteColor(1);
        // The header palette is fixed to black and white, so when entry 0 compares above entry 1
        // the indices are flipped instead.
        const bool invert = bpp == 1 && CompareColors(&c0, &c1) > 0;
        std::vector<uint8_t> indices(size_t(bytesPerLine) * 8, 0), packed(bytesPerLine);
        for (uint32_t y = height; y-- > 0;) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t i = GetPixelIndex(long(x), long(y));
                indices[x] = invert ? uint8_t(1 - i) : i;
            }
            for (uint32_t p = 0; p < planes; ++p) {
                std::fill(packed.begin(), packed.end(), 0);
                PackPlaneBits(indices.data(), width, packed.data(), int(p));
                EncodeLine(packed.data(), bytesPerLine, out);
            }
        }
    }
    if (!out.empty())
        f->Write(out.data(), out.size(), 1);
    return true;
}
