/*
 * Reads and writes PNG pictures through libpng, passing the data through callbacks on the stream.
 * Decode and Encode create the library structures and leave the work to a static function that
 * holds the jump point; an error there jumps back, frees the state record's buffers and destroys
 * the structures. Reading sets up transforms so that rows arrive with 8-bit channels and blue
 * first, then stores them bottom-up with transparency in the palette or an alpha plane. Writing
 * picks palette, RGB or RGBA from the image and may reorder its palette to place the transparent
 * entry first.
 */
#include "imagelib/formats/CpImagePNG.h"

#include "imagelib/formats/DpiValue.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The functions that hold a jump point keep only plain data across it: a jump back from
// libpng then skips no destructor.

namespace {

// libpng expects exactly length bytes, so a short read is an error. png_error does not return; it
// ends in the jump point of the running decode.
extern "C" void OnPngRead(png_structp png, png_bytep data, png_size_t length)
{
    CpFile* stream = static_cast<CpFile*>(png_get_io_ptr(png));
    if (stream->Read(data, 1, length) != length)
        png_error(png, "Read Error");
}

extern "C" void OnPngWrite(png_structp png, png_bytep data, png_size_t length)
{
    CpFile* stream = static_cast<CpFile*>(png_get_io_ptr(png));
    if (stream->Write(data, 1, length) != length)
        png_error(png, "Write Error");
}

extern "C" void OnPngFlush(png_structp png)
{
    CpFile* stream = static_cast<CpFile*>(png_get_io_ptr(png));
    if (!stream->Flush())
        png_error(png, "Flush Error");
}

// Must not return to the library, hence the jump at the end. Without a text buffer the message is
// dropped and only the jump takes place.
extern "C" void OnPngError(png_structp png, png_const_charp message)
{
    char* text = static_cast<char*>(png_get_error_ptr(png));
    if (text)
        std::snprintf(text, CPIMAGE_ERR_LEN, "%s", message);
    png_longjmp(png, 1);
}

void SetText(char* text, const char* message)
{
    std::snprintf(text, CPIMAGE_ERR_LEN, "%s", message);
}

// Kept in the caller and reached by pointer, so the recovery branch sees the current row pointer.
// A local changed after setjmp would have no defined value there.
struct PngDecodeState {
    png_structp png;
    png_infop info;
    BYTE* row;      // one row, or every row of an interlaced image with alpha
    size_t rowSize;
};

struct PngEncodeState {
    png_structp png;
    png_infop info;
    png_colorp palette;
    BYTE* row;
    // True while the image carries an alpha plane made just for this save; both ways out remove
    // the plane when it is set.
    bool madeAlpha;
};

}  // namespace

// Turns 2-bit pixels into 4-bit ones in place; the row needs (width + 1) / 2 bytes. It goes from
// right to left because the output is longer than the input and would otherwise overwrite pixels
// not yet read. Four pixels in 0x1B (0, 1, 2, 3) become 01 23.
void CpImagePNG::Widen2BitRow(BYTE* row, DWORD width)
{
    for (long x = long(width) - 1; x >= 0; --x) {
        const BYTE pixel = (row[x / 4] >> ((3 - x % 4) * 2)) & 0x03;
        BYTE& out = row[x / 2];
        if (x % 2 == 0)
            out = BYTE((out & 0x0F) | (pixel << 4));
        else
            out = BYTE((out & 0xF0) | pixel);
    }
}

// Reads the image once the structures exist; false after a jump back (the text then
// holds the library's message) or on a cancel.
static bool ReadPng(CpImagePNG* image, CpFile* stream, char* lastError, const int32_t* escape,
                    PngDecodeState* st)
{
    // The buffer may still be null here, which free accepts.
    if (setjmp(png_jmpbuf(st->png))) {
        std::free(st->row);
        st->row = nullptr;
        png_destroy_read_struct(&st->png, &st->info, nullptr);
        return false;
    }
    png_structp png = st->png;
    png_infop info = st->info;
    png_set_read_fn(png, stream, OnPngRead);
    // From here on the library's messages go to the image's error text instead of the default
    // handler.
    png_set_error_fn(png, lastError, OnPngError, nullptr);
    png_read_info(png, info);

    const int colorType = png_get_color_type(png, info);
    // Bits per pixel as stored in the file, before the transforms: 8-bit RGBA gives 32, 16-bit RGB
    // gives 48. The choices below use this number, not the depth of the delivered rows.
    const int pixelDepth = png_get_channels(png, info) * png_get_bit_depth(png, info);
    const DWORD width = png_get_image_width(png, info);
    const DWORD height = png_get_image_height(png, info);

    png_color_16p fileBackground = nullptr;
    const bool hasBackground = png_get_bKGD(png, info, &fileBackground) != 0;
    // At depths other than 32, transparency is blended into the file's background colour or,
    // without one, into a light grey. At 32 bits the alpha is kept, and a background colour
    // becomes the image's transparent colour.
    if (pixelDepth != 32) {
        if (hasBackground) {
            png_set_background(png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
        } else {
            png_color_16 grey192 = {0, 192, 192, 192, 192};
            png_set_background(png, &grey192, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        }
    } else if (hasBackground) {
        RGBQUAD tc = {BYTE(fileBackground->blue), BYTE(fileBackground->green),
                      BYTE(fileBackground->red), 0};
        image->SetTransColor(tc);
    }
    png_set_strip_16(png);

    // 16-bit channels have been cut to 8, so 48 and 64 bits end as 24, and 16-bit grey ends as 8.
    const DWORD bpp = pixelDepth > 16 ? 24 : (pixelDepth == 16 ? 8 : DWORD(pixelDepth));
    // Going through png_error reaches the one cleanup branch above.
    if (!image->Create(width, height, bpp, CPIMAGE_FORMAT_PNG))
        png_error(png, "Can't allocate memory");

    png_uint_32 xres = 0, yres = 0;
    int unit = 0;
    png_get_pHYs(png, info, &xres, &yres, &unit);
    if (unit == PNG_RESOLUTION_METER) {
        // Pixels per metre become dots per inch: 11811 * 254 / 10000 + 0.5 = 300.4999, stored as
        // 300. Without a pHYs chunk the unit stays 0 and the zeros take the other branch.
        image->SetXDPI(ClampedDpi(std::floor(xres * 254.0 / 10000.0 + 0.5)));
        image->SetYDPI(ClampedDpi(std::floor(yres * 254.0 / 10000.0 + 0.5)));
    } else {
        image->SetXDPI(ClampedDpi(xres));
        image->SetYDPI(ClampedDpi(yres));
    }

    png_colorp palette = nullptr;
    int numPalette = 0;
    if (png_get_PLTE(png, info, &palette, &numPalette) && palette) {
        // The cast relies on rgb_color having the same three-byte layout as png_color.
        image->SetPalette(reinterpret_cast<const rgb_color*>(palette), DWORD(numPalette));
    } else if (pixelDepth == 2) {
        // Four grey levels evenly spaced, 255 / 3 = 85 apart.
        const BYTE greys[4] = {0, 85, 170, 255};
        for (BYTE i = 0; i < 4; ++i)
            image->SetPaletteColor(i, greys[i], greys[i], greys[i]);
    } else {
        image->SetGrayPalette();
    }

    png_bytep transAlpha = nullptr;
    int numTrans = 0;
    png_color_16p transColor = nullptr;
    if (png_get_tRNS(png, info, &transAlpha, &numTrans, &transColor) && transAlpha &&
        image->GetPalette()) {
        const DWORD colours = image->GetNumColors();
        // The chunk may list fewer entries than the palette has, so both counts bound the loop.
        for (DWORD i = 0; i < colours && int(i) < numTrans; ++i) {
            RGBQUAD c = image->GetPaletteColor(BYTE(i));
            c.rgbReserved = transAlpha[i];
            image->SetPaletteColor(BYTE(i), c);
        }
        // A single, fully transparent first entry is kept as a transparent index; other cases need
        // an alpha value per palette entry.
        if (numTrans == 1 && transAlpha[0] == 0) {
            image->SetTransIndex(0);
        } else {
            image->AlphaPaletteEnable(true);
            // Entries the chunk doesn't mention are opaque by the PNG rules.
            for (DWORD i = DWORD(numTrans); i < colours; ++i) {
                RGBQUAD c = image->GetPaletteColor(BYTE(i));
                c.rgbReserved = 255;
                image->SetPaletteColor(BYTE(i), c);
            }
        }
    }

    if (colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
        (colorType == PNG_COLOR_TYPE_GRAY_ALPHA && pixelDepth == 32)) {
        if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(png);
            png_set_expand(png);
        }
        // The alpha loop below reads four bytes per pixel. Where blending has removed the alpha,
        // as with 64-bit data, the filler supplies an opaque fourth byte.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        if (!image->AlphaCreate())
            png_error(png, "Can't allocate memory");
    }
    if (colorType & PNG_COLOR_MASK_COLOR)
        png_set_bgr(png);

    if (*escape)
        png_longjmp(png, 1);

    // Has to be requested before png_read_update_info, which fixes the transforms and the row
    // size. An interlaced image takes seven passes.
    const int passes = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE
                           ? png_set_interlace_handling(png)
                           : 1;
    png_read_update_info(png, info);
    // The row as the transforms deliver it; never less than the library writes.
    uint64_t rowSize = uint64_t(width) * uint64_t((pixelDepth + 7) / 8) + 10;
    if (png_get_rowbytes(png, info) + 10 > rowSize)
        rowSize = png_get_rowbytes(png, info) + 10;
    const bool alpha = image->AlphaIsValid();
    // An interlaced image with alpha keeps every row between passes, so that each pass
    // adds its pixels to the earlier ones.
    const uint64_t bufferSize = alpha && passes > 1 ? rowSize * height : rowSize;
    // The product is formed in 64 bits and limited before it is narrowed to size_t.
    if (bufferSize > CPIMAGE_MAX_DIB_BYTES * 2)
        png_error(png, "Can't allocate memory");
    st->rowSize = size_t(rowSize);
    // Stored in the state record so that the recovery branch can free it. Zero filling gives the
    // first interlace pass a defined row to add to.
    st->row = static_cast<BYTE*>(std::calloc(size_t(bufferSize), 1));
    if (!st->row)
        png_error(png, "Can't allocate memory");

    const DWORD effWidth = image->GetEffWidth();
    const size_t copyBytes = effWidth < rowSize ? effWidth : size_t(rowSize);
    BYTE* const bits = image->GetBits();
    for (int pass = 0; pass < passes; ++pass) {
        const bool lastPass = pass == passes - 1;
        for (DWORD y = 0; y < height; ++y) {
            if (*escape)
                png_longjmp(png, 1);
            const DWORD dibRow = height - 1 - y;
            if (!alpha) {
                BYTE* imageRow = bits + size_t(dibRow) * effWidth;
                // Without alpha the image itself holds the rows between passes. The earlier pixels
                // are loaded back, because png_read_row only adds those of the current pass.
                if (passes > 1 && pass > 0)
                    std::memcpy(st->row, imageRow, copyBytes);
                png_read_row(png, st->row, nullptr);
                // Done only after the last pass, since until then libpng must find the row in its
                // packed 2-bit form.
                if (lastPass && pixelDepth == 2)
                    CpImagePNG::Widen2BitRow(st->row, width);
                std::memcpy(imageRow, st->row, copyBytes);
            } else {
                BYTE* row = passes > 1 ? st->row + size_t(y) * st->rowSize : st->row;
                png_read_row(png, row, nullptr);
                if (!lastPass)
                    continue;
                // Only the last pass leaves complete pixels. The first three bytes are blue, green
                // and red after the swap requested above, the order RGBQUAD takes.
                for (DWORD x = 0; x < width && 4ull * x + 3 < rowSize; ++x) {
                    const BYTE* p = row + 4 * size_t(x);
                    image->AlphaSet(long(x), long(dibRow), p[3]);
                    RGBQUAD c = {p[0], p[1], p[2], 0};
                    image->SetPixelColor(long(x), long(dibRow), c, false);
                }
            }
        }
    }
    std::free(st->row);
    // png_read_end can still raise an error; a pointer left in place would be freed a second time.
    st->row = nullptr;
    png_read_end(png, info);
    png_destroy_read_struct(&st->png, &st->info, nullptr);
    return true;
}

bool CpImagePNG::Decode(CpFile* stream)
{
    if (!stream)
        return false;
    // All pointers start as null, so cleanup can run at any stage.
    PngDecodeState st = {nullptr, nullptr, nullptr, 0};
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!st.png) {
        SetText(info.lastError, "Failed to create PNG structure");
        return false;
    }
    st.info = png_create_info_struct(st.png);
    if (!st.info) {
        png_destroy_read_struct(&st.png, nullptr, nullptr);
        SetText(info.lastError, "Failed to initialize PNG info structure");
        return false;
    }
    return ReadPng(this, stream, info.lastError, &info.escape, &st);
}

static bool WritePng(CpImagePNG* image, CpFile* stream, PngEncodeState* st)
{
    if (setjmp(png_jmpbuf(st->png))) {
        std::free(st->palette);
        std::free(st->row);
        st->palette = nullptr;
        st->row = nullptr;
        if (st->madeAlpha)
            image->AlphaDelete();
        png_destroy_write_struct(&st->png, &st->info);
        return false;
    }
    png_structp png = st->png;
    png_infop info = st->info;
    png_set_write_fn(png, stream, OnPngWrite, OnPngFlush);

    const DWORD width = image->GetWidth();
    const DWORD height = image->GetHeight();
    const RGBQUAD* pal = image->GetPalette();
    const DWORD colours = image->GetNumColors();
    int colorType = pal ? PNG_COLOR_TYPE_PALETTE
                        : (image->AlphaIsValid() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    int bitDepth = pal ? image->GetBpp() : 8;
    png_set_IHDR(png, info, width, height, bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The reverse of the conversion in ReadPng: 300 * 10000 / 254 is 11811 after rounding.
    const long xppm = long(std::floor(image->GetXDPI() * 10000.0 / 254.0 + 0.5));
    const long yppm = long(std::floor(image->GetYDPI() * 10000.0 / 254.0 + 0.5));
    png_set_pHYs(png, info, png_uint_32(xppm), png_uint_32(yppm), PNG_RESOLUTION_METER);

    if (pal) {
        png_byte trans[256];
        int numTrans = 0;
        if (image->IsTransparent()) {
            const long idx = image->GetTransIndex();
            trans[0] = 0;
            numTrans = 1;
            // tRNS lists alpha values from index 0 upwards, so moving the transparent colour to
            // index 0 lets one entry suffice. The swap changes the image being saved, and its
            // transparent index and that of pGhost follow it.
            if (idx != 0 && idx < long(colours)) {
                image->SwapIndex(0, BYTE(idx));
                image->SetTransIndex(0);
                if (image->info.pGhost)
                    image->info.pGhost->SetTransIndex(0);
            }
        }
        // Fetched again so that the colours written match the swapped indices.
        pal = image->GetPalette();
        // An enabled alpha palette replaces the single entry prepared above with one value per
        // colour.
        if (image->AlphaPaletteIsEnabled()) {
            for (DWORD i = 0; i < colours; ++i)
                trans[i] = pal[i].rgbReserved;
            numTrans = int(colours);
        }
        if (numTrans > 0)
            png_set_tRNS(png, info, trans, numTrans, nullptr);
        st->palette = static_cast<png_colorp>(std::malloc(colours * sizeof(png_color)));
        if (!st->palette)
            png_error(png, "Error saving PNG file");
        for (DWORD i = 0; i < colours; ++i) {
            st->palette[i].red = pal[i].rgbRed;
            st->palette[i].green = pal[i].rgbGreen;
            st->palette[i].blue = pal[i].rgbBlue;
        }
        png_set_PLTE(png, info, st->palette, int(colours));
    }

    // RGB images express the transparent colour through alpha: a new plane starts opaque, and
    // pixels equal to that colour get 0.
    if (!pal && image->GetTransIndex() >= 0) {
        if (!image->AlphaIsValid()) {
            if (!image->AlphaCreate())
                png_error(png, "Error saving PNG file");
            image->AlphaSet(BYTE(255));
            st->madeAlpha = true;
        }
        const RGBQUAD tc = image->GetTransColor();
        for (DWORD y = 0; y < height; ++y)
            for (DWORD x = 0; x < width; ++x)
                if (image->GetPixelColor(long(x), long(y)) == tc)
                    image->AlphaSet(long(x), long(y), BYTE(0));
    }

    const DWORD effWidth = image->GetEffWidth();
    if (!image->AlphaIsValid() || pal) {
        st->row = static_cast<BYTE*>(std::malloc(effWidth + 8));
        if (!st->row)
            png_error(png, "Error saving PNG file");
        png_write_info(png, info);
        for (long y = long(height) - 1; y >= 0; --y) {
            // The swap to red first works on a copy, so the image keeps its blue-first order.
            std::memcpy(st->row, image->GetBits() + size_t(y) * effWidth, effWidth);
            if (!pal) {
                for (DWORD x = 0; x + 2 < effWidth; x += 3) {
                    const BYTE t = st->row[x];
                    st->row[x] = st->row[x + 2];
                    st->row[x + 2] = t;
                }
            }
            png_write_row(png, st->row);
        }
    } else {
        // The header is set again because the alpha plane may have been created after the first
        // call, which then announced plain RGB.
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        st->row = static_cast<BYTE*>(std::malloc(4 * size_t(width) + 8));
        if (!st->row)
            png_error(png, "Error saving PNG file");
        png_write_info(png, info);
        const unsigned alphaMax = image->AlphaGetMax();
        for (long y = long(height) - 1; y >= 0; --y) {
            BYTE* p = st->row;
            for (DWORD x = 0; x < width; ++x, p += 4) {
                const RGBQUAD c = image->GetPixelColor(long(x), y);
                p[0] = c.rgbRed;
                p[1] = c.rgbGreen;
                p[2] = c.rgbBlue;
                // Pixel alpha is scaled by the image's overall value: 128 * 200 / 255 = 100.
                p[3] = BYTE(alphaMax * image->AlphaGet(long(x), y) / 255);
            }
            png_write_row(png, st->row);
        }
    }
    if (st->madeAlpha) {
        image->AlphaDelete();
        // Cleared at once, so an error in png_write_end does not delete the plane a second time.
        st->madeAlpha = false;
    }
    png_write_end(png, info);
    std::free(st->row);
    std::free(st->palette);
    st->row = nullptr;
    st->palette = nullptr;
    png_destroy_write_struct(&st->png, &st->info);
    return true;
}

bool CpImagePNG::Encode(CpFile* stream)
{
    if (!stream)
        return false;
    if (!IsValid()) {
        SetText(info.lastError, "Error saving PNG file");
        return false;
    }
    PngEncodeState st = {nullptr, nullptr, nullptr, nullptr, false};
    st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!st.png) {
        SetText(info.lastError, "Failed to create PNG structure");
        return false;
    }
    st.info = png_create_info_struct(st.png);
    if (!st.info) {
        png_destroy_write_struct(&st.png, nullptr);
        SetText(info.lastError, "Failed to initialize PNG info structure");
        return false;
    }
    // WritePng installs no message handler, so failures of any kind leave this one general text.
    if (!WritePng(this, stream, &st)) {
        SetText(info.lastError, "Error saving PNG file");
        return false;
    }
    return true;
}
