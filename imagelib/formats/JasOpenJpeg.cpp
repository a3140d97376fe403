// JPEG-2000 files (JP2) and code streams (J2K) through OpenJPEG, with stream callbacks
// over a CpFile.
#include "imagelib/formats/JasImage.h"

#include "imagelib/CpFile.h"

#include <openjpeg.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Keeps the library's first complaint, without its line feed.
void OnComplaint(const char* message, void* user)
{
    std::string& complaint = *static_cast<std::string*>(user);
    if (!complaint.empty() || !message)
        return;
    complaint = message;
    while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '\r'))
        complaint.pop_back();
    if (complaint.empty())
        complaint = "damaged data";
}

uint32_t Be(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The tiles of which a part stands in the code stream that starts at `at`: the tile-part
// headers (SOT) are walked by their lengths. The library leaves tiles without data blank
// and reports success, so a header whose size was changed (a few hundred bytes claiming
// 100000 pixels) would read as a picture. Empty when the walk finds no tile-part.
std::vector<bool> TilesInStream(CpFile* f, long at, uint64_t tiles)
{
    std::vector<bool> seen;
    uint8_t b[12];
    auto readAt = [&](long pos, size_t n) { return f->Seek(pos, 0) && f->Read(b, 1, n) == n; };
    if (!readAt(at, 2) || Be(b, 2) != 0xFF4F)
        return seen;
    long pos = at + 2;
    for (int markers = 0;; ++markers) { // the main header's marker segments, up to the first SOT
        if (markers > 100000 || !readAt(pos, 4) || b[0] != 0xFF)
            return seen;
        if (b[1] == 0x90)
            break;
        pos += 2 + long(Be(b + 2, 2));
    }
    seen.assign(size_t(tiles), false);
    for (uint64_t parts = 0; parts <= 65535ull * 255; ++parts) {
        if (!readAt(pos, 12) || Be(b, 2) != 0xFF90)
            break;
        const uint32_t tile = Be(b + 4, 2), length = Be(b + 6, 4);
        if (tile < tiles)
            seen[tile] = true;
        if (length < 12) // 0: the last tile-part, up to the end of the stream
            break;
        pos += long(length);
    }
    return seen;
}

// Where the code stream of a JP2 file starts: the contents of its "jp2c" box.
long CodestreamStart(CpFile* f, long at, long end)
{
    uint8_t b[16];
    for (long pos = at; pos + 8 <= end;) {
        if (!f->Seek(pos, 0) || f->Read(b, 1, 8) != 8)
            return -1;
        uint64_t length = Be(b, 4);
        long header = 8;
        if (length == 1) {
            if (f->Read(b + 8, 1, 8) != 8)
                return -1;
            length = (uint64_t(Be(b + 8, 4)) << 32) | Be(b + 12, 4);
            header = 16;
        }
        if (Be(b + 4, 4) == 0x6A703263) // "jp2c"
            return pos + header;
        if (length == 0 || length < uint64_t(header) || length > uint64_t(end - pos))
            return -1;
        pos += long(length);
    }
    return -1;
}

// Every tile of the header's grid has a part in the code stream. The stream's position is
// kept (the library reads on from it).
bool EveryTileInStream(opj_codec_t* codec, CpFile* f, long start)
{
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info)
        return false;
    const uint64_t tiles = uint64_t(info->tw) * info->th;
    opj_destroy_cstr_info(&info);
    if (start < 0 || tiles == 0)
        return false;
    const long kept = f->Tell();
    const std::vector<bool> seen = TilesInStream(f, start, tiles);
    f->Seek(kept, 0);
    return !seen.empty() && std::find(seen.begin(), seen.end(), false) == seen.end();
}

}  // namespace

bool JasReadJpeg2000(CpFile* file, bool jp2, JasImage& out)
{
    StreamContext ctx{file, file->Tell(), 0};
    const long size = file->Size();
    ctx.length = size > ctx.base ? size - ctx.base : 0;
    if (ctx.length <= 0) {
        out.error = "JPEG-2000 file empty";
        return false;
    }

    const long start = jp2 ? CodestreamStart(file, ctx.base, size) : ctx.base;
    if (!file->Seek(ctx.base, 0)) {
        out.error = "JPEG-2000 file not readable";
        return false;
    }

    OpjObjects o;
    o.stream = MakeStream(&ctx, true);
    o.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!o.stream || !o.codec || !opj_setup_decoder(o.codec, &params)) {
        out.error = "JPEG-2000 decoder not available";
        return false;
    }
    // The library's first complaint is the reason given for a refusal.
    std::string complaint;
    opj_set_error_handler(o.codec, OnComplaint, &complaint);
    // Strict: code-blocks cut short (a tile that lost its data) are refused, not left blank.
    opj_decoder_set_strict_mode(o.codec, OPJ_TRUE);
    auto refuse = [&](const char* why) {
        out.error = complaint.empty() ? why : "JPEG-2000: " + complaint;
        return false;
    };
    if (!opj_read_header(o.stream, o.codec, &o.image))
        return refuse("JPEG-2000 header not readable");
    if (!HeaderWithinLimits(o.image))
        return refuse("JPEG-2000 image too large or without samples");
    if (!EveryTileInStream(o.codec, file, start))
        return refuse("JPEG-2000 data missing: tiles of the image are not in the file");
    if (!opj_decode(o.codec, o.stream, o.image) || !opj_end_decompress(o.codec, o.stream))
        return refuse("JPEG-2000 data damaged");

    const opj_image_t* img = o.image;
    uint64_t budget = kJasMaxSamples;
    out.comps.assign(img->numcomps, JasComponent());
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
        const opj_image_comp_t& c = img->comps[i];
        if (!c.data || c.prec < 1 || c.prec > 31)
            return refuse("JPEG-2000 component without samples or of more than 31 bits");
        JasComponent& jc = out.comps[i];
        if (!JasAllocate(jc, c.w, c.h, int(c.prec), c.sgnd != 0, &budget))
            return refuse("JPEG-2000 image too large or without samples");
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
