/*
 * Decodes and encodes JPEG pictures through libjpeg, whose errors come back by longjmp. The public
 * methods check their arguments, build the stream manager and a zeroed state record, and pass both
 * to a static function that holds the jump point and moves the rows. Decoding reads the EXIF block
 * first, because its resolution takes precedence over the density in the JPEG header, then stores
 * the rows bottom-up and turns RGB to blue-first order. Encoding goes the other way through a
 * one-row copy, which leaves the image's own pixels unchanged.
 */
#include "imagelib/formats/CpImageJPG.h"

#include "imagelib/formats/CpJpegFileManager.h"
#include "imagelib/formats/DpiValue.h"

#include <cmath>
#include <cstring>

namespace {

// Everything that lives across the jump point: plain data only, so a jump back from
// the library skips no destructor.
struct JpegDecodeState {
    jpeg_decompress_struct cinfo;
    JpegErrorRecord jerr;
};

// Lives in Encode and is reached through a pointer, so its contents are still defined after a jump
// back, unlike changed locals of the function that called setjmp.
struct JpegEncodeState {
    jpeg_compress_struct cinfo;
    JpegErrorRecord jerr;
};

void InitErrorRecord(JpegErrorRecord* jerr, char* text)
{
    // This call fills the whole handler table with defaults, so the replacement of error_exit has
    // to come after it.
    jpeg_std_error(&jerr->pub);
    jerr->pub.error_exit = OnJpegError;
    jerr->buffer = text;
}

}  // namespace

CpImageJPG::CpImageJPG() : CpImage(CPIMAGE_FORMAT_JPG)
{
    std::memset(&m_exifinfo, 0, sizeof m_exifinfo);
}

CpImageJPG::CpImageJPG(const CpImageJPG& other) : CpImage(other, true, true, true)
{
    std::memcpy(&m_exifinfo, &other.m_exifinfo, sizeof m_exifinfo);
}

CpImageJPG& CpImageJPG::operator=(const CpImageJPG& other)
{
    CpImage::operator=(other);
    // memcpy must not be given overlapping blocks, so self-assignment skips the copy.
    if (this != &other)
        std::memcpy(&m_exifinfo, &other.m_exifinfo, sizeof m_exifinfo);
    return *this;
}

// The result comes from the hasExif flag that the reader leaves in m_exifinfo, not from the
// reading call itself.
bool CpImageJPG::DecodeExif(CpFile* stream)
{
    if (!stream)
        return false;
    const long position = stream->Tell();
    {
        CpExifReader reader(&m_exifinfo);
        reader.ReadJpegSections(stream);
    }
    // Decode relies on this: libjpeg has to start at the same byte as the EXIF reader did.
    stream->Seek(position, 0);
    return m_exifinfo.hasExif;
}

// The decoding proper, with the jump point. The stream's manager is built by the caller
// so that it is released on both paths.
static bool DecodeJpegRows(CpImageJPG* image, CpJpegFileManager* manager, bool bExif,
                           const ExifInfoBlock& exif, char* lastError, const int32_t* escape,
                           JpegDecodeState* st, int* components)
{
    InitErrorRecord(&st->jerr, lastError);
    st->cinfo.err = &st->jerr.pub;
    // Library errors raised from here on land in this branch. If creation itself fails, the zeroed
    // state lets the destroy call find no memory manager and release nothing.
    if (setjmp(st->jerr.setjmp_buffer)) {
        jpeg_destroy_decompress(&st->cinfo);
        return false;
    }
    jpeg_CreateDecompress(&st->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    j_decompress_ptr cinfo = &st->cinfo;
    cinfo->src = &manager->src;
    jpeg_read_header(cinfo, TRUE);
    // The output size and component count read below are final only after this call.
    jpeg_start_decompress(cinfo);

    // One component gives 8 bits per pixel, three give 24 and four give 32.
    if (!image->Create(cinfo->output_width, cinfo->output_height, 8 * cinfo->output_components,
                       CPIMAGE_FORMAT_JPG)) {
        std::snprintf(lastError, CPIMAGE_ERR_LEN, "%s", "Can't allocate memory");
        jpeg_destroy_decompress(cinfo);
        return false;
    }

    if (bExif) {
        // A zero means the value is absent, and a zero unit would divide by zero. With an EXIF
        // block present the JPEG density is not consulted, even if these tests fail.
        if (exif.xResolution != 0.0f && exif.resolutionUnitInches != 0.0f)
            image->SetXDPI(ClampedDpi(double(exif.xResolution) / double(exif.resolutionUnitInches)));
        if (exif.yResolution != 0.0f && exif.resolutionUnitInches != 0.0f)
            image->SetYDPI(ClampedDpi(double(exif.yResolution) / double(exif.resolutionUnitInches)));
    } else if (cinfo->density_unit == 2) {
        // Unit 2 is dots per centimetre, converted with rounding: 118 * 254 / 100 + 0.5 = 300.22,
        // stored as 300.
        image->SetXDPI(long(std::floor(cinfo->X_density * 254.0 / 100.0 + 0.5)));
        image->SetYDPI(long(std::floor(cinfo->Y_density * 254.0 / 100.0 + 0.5)));
    } else {
        image->SetXDPI(cinfo->X_density);
        image->SetYDPI(cinfo->Y_density);
    }

    if (cinfo->out_color_space == JCS_GRAYSCALE)
        image->SetGrayPalette();

    const size_t sampleBytes = size_t(cinfo->output_width) * cinfo->output_components;
    // The row comes from the library's image pool, so the destroy call frees it on the jump path
    // too.
    JSAMPARRAY buffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                    JPOOL_IMAGE, JDIMENSION(sampleBytes), 1);
    const size_t rowBytes = image->GetEffWidth();
    BYTE* const bits = image->GetBits();
    // The file's first row is the top one and belongs in the last row of the bottom-up image.
    long dibRow = long(image->GetHeight()) - 1;
    while (cinfo->output_scanline < cinfo->output_height) {
        // Cancelling takes the same way out as a library error, so there is one cleanup path.
        if (*escape)
            longjmp(st->jerr.setjmp_buffer, 1);
        jpeg_read_scanlines(cinfo, buffer, 1);
        if (dibRow < 0)
            break;
        BYTE* dst = bits + size_t(dibRow) * rowBytes;
        const BYTE* src = buffer[0];
        // Four components are CMYK with inverted values, so each colour is scaled by K: K 128 with
        // C 255 gives red 128, and K 0 gives black. The result is written blue first here, which
        // is why Decode swaps only three-component images.
        if (cinfo->output_components == 4) {
            const size_t pixels = cinfo->output_width;
            for (size_t x = 0; x < pixels && 3 * x + 2 < rowBytes; ++x, src += 4) {
                const unsigned k = src[3];
                dst[3 * x + 0] = BYTE(k * src[2] / 255);
                dst[3 * x + 1] = BYTE(k * src[1] / 255);
                dst[3 * x + 2] = BYTE(k * src[0] / 255);
            }
        } else {
            // The smaller of the two row sizes bounds the copy, so neither buffer is overrun.
            std::memcpy(dst, src, sampleBytes < rowBytes ? sampleBytes : rowBytes);
        }
        --dibRow;
    }
    *components = cinfo->output_components;
    jpeg_finish_decompress(cinfo);
    // The library went on over a fake end-of-image marker: the picture is incomplete.
    if (manager->m_bEndedEarly) {
        // Setting the code lets the library's own formatter produce the text. The call reports
        // failure, but the rows stored so far stay in the image.
        st->jerr.pub.msg_code = JWRN_JPEG_EOF;
        char text[JMSG_LENGTH_MAX];
        (*st->jerr.pub.format_message)(reinterpret_cast<j_common_ptr>(cinfo), text);
        std::snprintf(lastError, CPIMAGE_ERR_LEN, "%s", text);
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_destroy_decompress(cinfo);
    return true;
}

bool CpImageJPG::Decode(CpFile* stream)
{
    if (!stream)
        return false;
    const bool bExif = DecodeExif(stream);
    // Declared outside the function with the jump point, so its destructor runs normally whether
    // decoding succeeds or fails.
    CpJpegFileManager manager(stream);
    if (!manager.IsValid()) {
        std::snprintf(info.lastError, CPIMAGE_ERR_LEN, "%s", "Can't allocate memory");
        return false;
    }
    JpegDecodeState state;
    std::memset(&state, 0, sizeof state);
    int components = 0;
    if (!DecodeJpegRows(this, &manager, bExif, m_exifinfo, info.lastError, &info.escape, &state,
                        &components))
        return false;
    // The library gives red first; the image keeps blue first.
    if (components == 3) {
        const DWORD height = GetHeight();
        for (DWORD y = 0; y < height; ++y) {
            if (info.escape)
                return false;
            // Only the pixel bytes are passed, not the row's padding. A cancel between rows leaves
            // the lower rows swapped and the upper ones not.
            RGBtoBGR(GetBits() + size_t(y) * GetEffWidth(), int(GetWidth() * 3));
        }
    }
    return true;
}

static bool EncodeJpegRows(CpImageJPG* image, CpJpegFileManager* manager, char* lastError,
                           JpegEncodeState* st)
{
    InitErrorRecord(&st->jerr, lastError);
    st->cinfo.err = &st->jerr.pub;
    if (setjmp(st->jerr.setjmp_buffer)) {
        jpeg_destroy_compress(&st->cinfo);
        return false;
    }
    jpeg_CreateCompress(&st->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    j_compress_ptr cinfo = &st->cinfo;
    cinfo->dest = &manager->dest;
    cinfo->image_width = image->GetWidth();
    cinfo->image_height = image->GetHeight();
    const bool grey = image->IsGrayScale();
    cinfo->input_components = grey ? 1 : 3;
    cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset quality and
    // density, so those two are set afterwards.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, image->GetJpegQuality(), TRUE);
    cinfo->density_unit = 1;
    // The header fields have 16 bits; only the low 16 bits of the resolution are kept.
    cinfo->X_density = UINT16(image->GetXDPI() & 0xFFFF);
    cinfo->Y_density = UINT16(image->GetYDPI() & 0xFFFF);
    jpeg_start_compress(cinfo, TRUE);

    const DWORD rowBytes = image->GetEffWidth();
    JSAMPARRAY buffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                    JPOOL_IMAGE, rowBytes + 8, 1);
    long dibRow = long(image->GetHeight()) - 1;
    while (cinfo->next_scanline < cinfo->image_height && dibRow >= 0) {
        std::memcpy(buffer[0], image->GetBits() + size_t(dibRow) * rowBytes, rowBytes);
        if (!grey) {
            BYTE* p = buffer[0];
            // The loop may run into the row padding, but the library reads only width times
            // components bytes, so that never reaches the file.
            for (DWORD x = 0; x + 2 < rowBytes; x += 3) {
                const BYTE t = p[x];
                p[x] = p[x + 2];
                p[x + 2] = t;
            }
        }
        --dibRow;
        jpeg_write_scanlines(cinfo, buffer, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

bool CpImageJPG::Encode(CpFile* stream)
{
    if (!stream)
        return false;
    // A palette is accepted only for an 8-bit grey scale, where one byte per pixel can go out as
    // the grey value. Other palette images are refused, not converted.
    if (GetPalette() && (GetBpp() != 8 || !IsGrayScale())) {
        std::snprintf(info.lastError, CPIMAGE_ERR_LEN, "%s",
                      "JPEG can save only RGB or GreyScale images");
        return false;
    }
    if (!IsValid())
        return false;
    CpJpegFileManager manager(stream);
    if (!manager.IsValid()) {
        std::snprintf(info.lastError, CPIMAGE_ERR_LEN, "%s", "Can't allocate memory");
        return false;
    }
    JpegEncodeState state;
    std::memset(&state, 0, sizeof state);
    return EncodeJpegRows(this, &manager, info.lastError, &state);
}

bool CpImageJPG::Decode(FILE* file)
{
    CpIOFile stream(file);
    return Decode(&stream);
}

bool CpImageJPG::Encode(FILE* file)
{
    CpIOFile stream(file);
    return Encode(&stream);
}

bool CpImageJPG::DecodeExif(FILE* file)
{
    CpIOFile stream(file);
    return DecodeExif(&stream);
}
