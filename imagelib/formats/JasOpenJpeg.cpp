// JPEG-2000 files (JP2) and code streams (J2K) through OpenJPEG, with stream callbacks
// over a CpFile.
#include "imagelib/formats/JasImage.h"

#include "imagelib/CpFile.h"

#include <openjpeg.h>

#include <algorithm>

namespace {

struct StreamContext {
    CpFile* file;
    long base;    // stream position where the JPEG-2000 data start
    long length;  // bytes from base to the end (decoding only)
};

OPJ_SIZE_T OnRead(void* buffer, OPJ_SIZE_T count, void* user)
{
    StreamContext* ctx = static_cast<StreamContext*>(user);
    const size_t n = ctx->file->Read(buffer, 1, count);
    return n == 0 ? OPJ_SIZE_T(-1) : OPJ_SIZE_T(n);
}

OPJ_SIZE_T OnWrite(void* buffer, OPJ_SIZE_T count, void* user)
{
    StreamContext* ctx = static_cast<StreamContext*>(user);
    const size_t n = ctx->file->Write(buffer, 1, count);
    return n == count ? OPJ_SIZE_T(n) : OPJ_SIZE_T(-1);
}

OPJ_OFF_T OnSkip(OPJ_OFF_T count, void* user)
{
    StreamContext* ctx = static_cast<StreamContext*>(user);
    const long before = ctx->file->Tell();
    if (!ctx->file->Seek(long(count), 1))
        return -1;
    return OPJ_OFF_T(ctx->file->Tell() - before);
}

OPJ_BOOL OnSeek(OPJ_OFF_T position, void* user)
{
    StreamContext* ctx = static_cast<StreamContext*>(user);
    return ctx->file->Seek(ctx->base + long(position), 0) ? OPJ_TRUE : OPJ_FALSE;
}

opj_stream_t* MakeStream(StreamContext* ctx, bool input)
{
    opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
    if (!s)
        return nullptr;
    opj_stream_set_user_data(s, ctx, nullptr);
    if (input) {
        opj_stream_set_user_data_length(s, OPJ_UINT64(ctx->length));
        opj_stream_set_read_function(s, OnRead);
    } else {
        opj_stream_set_write_function(s, OnWrite);
    }
    opj_stream_set_skip_function(s, OnSkip);
    opj_stream_set_seek_function(s, OnSeek);
    return s;
}

// Owns the library objects of one operation.
struct OpjObjects {
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
    ~OpjObjects()
    {
        if (image)
            opj_image_destroy(image);
        if (codec)
            opj_destroy_codec(codec);
        if (stream)
            opj_stream_destroy(stream);
    }
};

// Samples the header promises, checked before the library allocates for them.
bool HeaderWithinLimits(const opj_image_t* img)
{
    if (!img || img->numcomps == 0 || img->numcomps > 16384 || img->x1 <= img->x0 ||
        img->y1 <= img->y0)
        return false;
    uint64_t total = 0;
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
        const opj_image_comp_t& c = img->comps[i];
        if (c.dx == 0 || c.dy == 0)
            return false;
        const uint64_t w = (uint64_t(img->x1) - img->x0 + c.dx - 1) / c.dx;
        const uint64_t h = (uint64_t(img->y1) - img->y0 + c.dy - 1) / c.dy;
        total += w * h;
        if (total > kJasMaxSamples)
            return false;
    }
    return true;
}

}  // namespace

bool JasReadJpeg2000(CpFile* file, bool jp2, JasImage& out)
{
    StreamContext ctx{file, file->Tell(), 0};
    const long size = file->Size();
    ctx.length = size > ctx.base ? size - ctx.base : 0;
    if (ctx.length <= 0)
        return false;

    OpjObjects o;
    o.stream = MakeStream(&ctx, true);
    o.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!o.stream || !o.codec)
        return false;
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(o.codec, &params))
        return false;
    if (!opj_read_header(o.stream, o.codec, &o.image) || !HeaderWithinLimits(o.image))
        return false;
    if (!opj_decode(o.codec, o.stream, o.image) || !opj_end_decompress(o.codec, o.stream))
        return false;

    const opj_image_t* img = o.image;
    uint64_t budget = kJasMaxSamples;
    out.comps.assign(img->numcomps, JasComponent());
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
        const opj_image_comp_t& c = img->comps[i];
        if (!c.data || c.prec < 1 || c.prec > 31)
            return false;
        JasComponent& jc = out.comps[i];
        if (!JasAllocate(jc, c.w, c.h, int(c.prec), c.sgnd != 0, &budget))
            return false;
        std::copy(c.data, c.data + jc.data.size(), jc.data.begin());
        jc.alpha = c.alpha != 0;
    }
    switch (img->color_space) {
    case OPJ_CLRSPC_GRAY: out.space = JasColourSpace::Grey; break;
    case OPJ_CLRSPC_SRGB: out.space = JasColourSpace::sRGB; break;
    case OPJ_CLRSPC_SYCC: out.space = JasColourSpace::sYCC; break;
    default: out.space = JasColourSpace::Unknown; break;
    }
    return true;
}

bool JasWriteJpeg2000(CpFile* file, bool jp2, const JasImage& in, double rate)
{
    const size_t ncomps = in.comps.size();
    if (ncomps != 1 && ncomps != 3)
        return false;
    const uint32_t w = in.comps[0].width, h = in.comps[0].height;
    if (w == 0 || h == 0)
        return false;

    opj_image_cmptparm_t parms[3] = {};
    for (size_t i = 0; i < ncomps; ++i) {
        parms[i].dx = 1;
        parms[i].dy = 1;
        parms[i].w = w;
        parms[i].h = h;
        parms[i].prec = 8;
        parms[i].sgnd = 0;
    }
    OpjObjects o;
    o.image = opj_image_create(OPJ_UINT32(ncomps), parms,
                               ncomps == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!o.image)
        return false;
    o.image->x0 = 0;
    o.image->y0 = 0;
    o.image->x1 = w;
    o.image->y1 = h;
    for (size_t i = 0; i < ncomps; ++i)
        for (size_t k = 0; k < size_t(w) * h; ++k)
            o.image->comps[i].data[k] = JasSample8(in.comps[i], k);

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    params.tcp_rates[0] = rate > 0.0 && rate < 1.0 ? float(1.0 / rate) : 0.0f;
    // Each resolution level halves the picture; small pictures get fewer levels.
    const uint32_t smaller = std::min(w, h);
    while (params.numresolution > 1 && (uint32_t(1) << (params.numresolution - 1)) > smaller)
        --params.numresolution;

    StreamContext ctx{file, file->Tell(), 0};
    o.codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    o.stream = MakeStream(&ctx, false);
    if (!o.codec || !o.stream)
        return false;
    if (!opj_setup_encoder(o.codec, &params, o.image))
        return false;
    if (!opj_start_compress(o.codec, o.image, o.stream) || !opj_encode(o.codec, o.stream) ||
        !opj_end_compress(o.codec, o.stream))
        return false;
    return true;
}
