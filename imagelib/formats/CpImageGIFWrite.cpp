// GIF writing: header and extensions, the three compressors and the true-colour tiles.
#include "imagelib/formats/CpImageGIF.h"
#include "imagelib/formats/FormatBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The smallest code size leaves 4090 codes for strings (4096 less the first 6), so 5003 slots
// cannot fill up and a search for a free slot comes to an end.
constexpr int kHashSize = 5003;
constexpr int kMaxCodes = 4096;
// 17 * 15 = 255, so each pixel of a tile can own a palette entry from 1 to 255 while entry 0 stays
// free for the transparent colour. A larger tile would overflow the 8-bit index.
constexpr int kTileWidth = 17, kTileHeight = 15;

// Entry n has its low n bits set; output() uses it to keep just the bits still waiting in the
// accumulator.
const uint32_t kMasks[] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                           0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

} // namespace

// Low byte first, as GIF stores its 16-bit fields: 300 goes out as 0x2C, 0x01.
void CpImageGIF::Putword(int w, CpFile* fp)
{
    fp->PutC(uint8_t(w & 0xFF));
    fp->PutC(uint8_t((w / 256) & 0xFF));
}

bool CpImageGIF::Encode(FILE* fp)
{
    CpIOFile file(fp);
    return Encode(&file);
}

bool CpImageGIF::Encode(FILE* fp, CpImage** pImages, int pagecount, bool bLocalColorMap)
{
    CpIOFile file(fp);
    return Encode(&file, pImages, pagecount, bLocalColorMap);
}

bool CpImageGIF::Encode(CpFile* fp)
{
    if (!fp) {
        return formatbytes::Fail(*this, "Can't open GIF for writing");
    }
    // Sizes and offsets are 16-bit fields: a cut value would write another picture.
    if (GetWidth() > 65535 || GetHeight() > 65535)
        return formatbytes::Fail(*this, "Can't save this image as GIF");
    // EncodeRGB writes a complete stream with its own trailer, so nothing may follow it here.
    if (GetBpp() > 8)
        return EncodeRGB(fp);
    EncodeHeader(fp);
    EncodeExtension(fp);
    EncodeBody(fp, false);
    EncodeComment(fp);
    fp->PutC(';');
    return true;
}

bool CpImageGIF::Encode(CpFile* fp, CpImage** pImages, int pagecount, bool bLocalColorMap)
{
    const char* error = nullptr;
    if (!fp)
        error = "invalid file pointer";
    else if (!pImages || pagecount <= 0 || !pImages[0])
        error = "multipage GIF, no images!";
    for (int i = 0; !error && i < pagecount; ++i) {
        if (!pImages[i]) {
            error = "Bad image pointer";
            break;
        }
        // Only indexed images can be frames of an animation; anything else would be written
        // as a broken frame.
        if (pImages[i]->GetBpp() > 8) {
            error = "multipage GIF, images must have at most 8 bits per pixel";
            break;
        }
        if (pImages[i]->GetWidth() > 65535 || pImages[i]->GetHeight() > 65535) {
            error = "Can't save this image as GIF";
            break;
        }
        std::unique_ptr<CpImageGIF> frame(new CpImageGIF);
        frame->Ghost(pImages[i]);
        if (i == 0) {
            frame->EncodeHeader(fp);
            // A count of 1 plays once and needs no extension. Other counts are stored one lower,
            // so 3 becomes 2, while 0 stays 0, which players take as endless.
            if (loop_count != 1) {
                frame->loop_count = loop_count - 1 < 0 ? 0 : loop_count - 1;
                frame->EncodeLoopExtension(fp);
            }
        }
        frame->disposal_method = disposal_method;
        frame->EncodeExtension(fp);
        // The first page's palette is already the global table, so a local one is written for
        // later pages alone. Without local tables their indexes are shown through the first page's
        // palette.
        frame->EncodeBody(fp, i > 0 && bLocalColorMap);
    }
    if (error)
        return formatbytes::Fail(*this, error);
    EncodeComment(fp);
    fp->PutC(';');
    return true;
}

void CpImageGIF::EncodeHeader(CpFile* fp)
{
    fp->Write("GIF89a", 1, 6);
    Putword(int(GetWidth()), fp);
    Putword(int(GetHeight()), fp);
    const int bpp = GetBpp();
    const RGBQUAD* pal = GetPalette();
    fp->PutC(pal ? uint8_t(0x80 | ((bpp - 1) << 5) | (bpp - 1)) : 0x11);
    fp->PutC(0);
    fp->PutC(0);
    // The low three bits of the flags byte promise 2^bpp entries, so that many triples have to
    // follow, for example 16 at 4 bits. Without a palette no table is announced, and the tiles of
    // EncodeRGB bring their own.
    if (pal)
        for (uint32_t i = 0; i < GetNumColors(); ++i) {
            fp->PutC(pal[i].rgbRed);
            fp->PutC(pal[i].rgbGreen);
            fp->PutC(pal[i].rgbBlue);
        }
}

void CpImageGIF::EncodeLoopExtension(CpFile* fp)
{
    fp->PutC('!');
    fp->PutC(0xFF);
    fp->PutC(11);
    fp->Write("NETSCAPE2.0", 11, 1);
    fp->PutC(3);
    fp->PutC(1);
    Putword(loop_count, fp);
    fp->PutC(0);
}

void CpImageGIF::EncodeExtension(CpFile* fp)
{
    // Bit 0 says whether the colour index below counts, bits 2 to 4 hold the disposal: method 2
    // with transparency gives 9. Without transparency the index -1 is cut to 255, which readers
    // ignore because bit 0 is clear.
    graphic_control.flags = uint8_t((GetTransIndex() != -1 ? 1 : 0) | ((disposal_method & 7) << 2));
    graphic_control.delaytime = uint16_t(GetFrameDelay());
    graphic_control.transpcolindex = uint8_t(GetTransIndex());
    fp->PutC('!');
    fp->PutC(0xF9);
    fp->PutC(4);
    fp->PutC(graphic_control.flags);
    Putword(graphic_control.delaytime, fp);
    fp->PutC(graphic_control.transpcolindex);
    fp->PutC(0);
}

void CpImageGIF::EncodeComment(CpFile* fp)
{
    const size_t n = std::strlen(comment);
    // A length byte of 0 would end the extension at once, so an empty comment is left out
    // altogether. The text goes out as one sub-block, which limits it to 255 bytes.
    if (n == 0)
        return;
    fp->PutC('!');
    fp->PutC(0xFE);
    fp->PutC(uint8_t(n));
    fp->Write(comment, n, 1);
    fp->PutC(0);
}

void CpImageGIF::EncodeBody(CpFile* fp, bool bLocalColorMap)
{
    const int bpp = GetBpp();
    long x = 0, y = 0;
    GetOffset(&x, &y);
    // Sets up the scan that GifNextPixel continues. GIF rows run from the top down while row 0 of
    // the image is the bottom one, so the scan starts at the last row.
    scan_x = 0;
    scan_y = int32_t(GetHeight()) - 1;
    pixels_left = int32_t(GetWidth() * GetHeight());

    fp->PutC(',');
    Putword(int(x), fp);
    Putword(int(y), fp);
    Putword(int(GetWidth()), fp);
    Putword(int(GetHeight()), fp);
    const RGBQUAD* pal = GetPalette();
    fp->PutC(bLocalColorMap ? uint8_t(0x80 | (bpp - 1)) : 0);
    if (bLocalColorMap && pal)
        for (uint32_t i = 0; i < GetNumColors(); ++i) {
            fp->PutC(pal[i].rgbRed);
            fp->PutC(pal[i].rgbGreen);
            fp->PutC(pal[i].rgbBlue);
        }
    // GIF allows no code size below 2, even for 1-bit images. The compressors get one bit more,
    // because the clear and end codes lie just above the pixel values.
    const int initCodeSize = bpp < 2 ? 2 : bpp;
    fp->PutC(uint8_t(initCodeSize));
    switch (GetEncodeOption()) {
    case 1: compressNONE(initCodeSize + 1, fp); break;
    case 2: compressLZW(initCodeSize + 1, fp); break;
    default: compressRLE(initCodeSize + 1, fp); break;
    }
    // An empty sub-block ends the image data; the compressors leave it to this line.
    fp->PutC(0);
}

// Cuts the picture into frames of at most 255 pixels, each with a local palette, so that a
// true-colour image survives in an 8-bit format. The frames lie side by side through their
// offsets.
bool CpImageGIF::EncodeRGB(CpFile* fp)
{
    EncodeHeader(fp);
    const long width = long(GetWidth()), height = long(GetHeight());
    std::unique_ptr<CpImageGIF> tile(new CpImageGIF);
    for (long top = 0; top < height; top += kTileHeight) {
        for (long left = 0; left < width; left += kTileWidth) {
            const long tw = std::min<long>(kTileWidth, width - left);
            const long th = std::min<long>(kTileHeight, height - top);
            // The tile is made anew only when its size changes, at the right and bottom edges: a
            // width of 40 gives tiles of 17, 17 and 6.
            if (long(tile->GetWidth()) != tw || long(tile->GetHeight()) != th)
                tile->Create(uint32_t(tw), uint32_t(th), 8, 0);
            if (IsTransparent()) {
                tile->SetTransIndex(0);
                tile->SetPaletteColor(0, GetTransColor());
            }
            for (long j = 0; j < th; ++j)
                for (long i = 0; i < tw; ++i) {
                    // Tile rows also count from the bottom: with height 40, top 0 and th 15, j = 0
                    // reads row 25 and j = 14 reads row 39, the top one.
                    const RGBQUAD c = GetPixelColor(left + i, height - top - th + j);
                    // The colour enters the palette before the search, so an exact match exists.
                    // The last pixel of a full tile gets 1 + 16 + 17 * 14 = 255.
                    tile->SetPaletteColor(uint8_t(1 + i + kTileWidth * j), c);
                    tile->SetPixelIndex(i, j, tile->GetNearestIndex(c));
                }
            tile->SetOffset(left, top);
            tile->EncodeExtension(fp);
            tile->EncodeBody(fp, true);
        }
    }
    EncodeComment(fp);
    fp->PutC(';');
    return true;
}

// Hands out the indexes row by row from the position EncodeBody has set. The end is -1, which no
// pixel index from 0 to 255 can equal.
int CpImageGIF::GifNextPixel()
{
    if (pixels_left == 0)
        return -1;
    --pixels_left;
    const int r = GetPixelIndex(scan_x, scan_y);
    if (++scan_x == int32_t(GetWidth())) {
        scan_x = 0;
        --scan_y;
    }
    return r;
}

// ---- code writer shared by the plain and LZW compressors ----

void CpImageGIF::output(short code)
{
    // At most 7 bits wait here, and the new code goes above them. At width 3, codes 4, 1 and 5
    // build up 0x14C: byte 0x4C goes out and one bit stays.
    bit_accumulator &= kMasks[bit_count];
    if (bit_count > 0)
        bit_accumulator |= uint32_t(code) << bit_count;
    else
        bit_accumulator = uint32_t(code);
    bit_count += code_width;
    while (bit_count >= 8) {
        char_out(int(bit_accumulator & 0xFF));
        bit_accumulator >>= 8;
        bit_count -= 8;
    }
    // The width changes only after the code is written, so a clear code still has the old width.
    // Callers count next_code up after this call, which keeps step with a decoder that adds its
    // entries one code late: from width 3, the fourth pixel code is the first with 4 bits. At 12
    // bits max_code is 4096, which next_code never exceeds, so the width stops there.
    if (next_code > max_code || clear_pending) {
        if (clear_pending) {
            code_width = init_width;
            max_code = short((1 << code_width) - 1);
            clear_pending = 0;
        } else {
            ++code_width;
            max_code = code_width == 12 ? short(kMaxCodes) : short((1 << code_width) - 1);
        }
    }
    // The end code pushes out the last partial byte, padded with zero bits, and then the
    // unfinished packet.
    if (code == out_end_code) {
        while (bit_count > 0) {
            char_out(int(bit_accumulator & 0xFF));
            bit_accumulator >>= 8;
            bit_count -= 8;
        }
        flush_char();
        out_stream->Flush();
        if (out_stream->Error())
            formatbytes::Fail(*this, "Write Error in GIF file");
    }
}

void CpImageGIF::char_out(int c)
{
    packet[packet_length++] = uint8_t(c);
    if (packet_length >= 254)
        flush_char();
}

void CpImageGIF::flush_char()
{
    // A packet of length 0 would read as the end of the image data, so an empty one is not
    // written.
    if (packet_length > 0) {
        out_stream->PutC(uint8_t(packet_length));
        out_stream->Write(packet, 1, size_t(packet_length));
        packet_length = 0;
    }
}

void CpImageGIF::cl_hash(long hsize)
{
    for (long i = 0; i < hsize; ++i)
        hash_table[i] = -1;
}

// Resets the state shared by output() and its callers. With init_bits 9 the clear code is 256, the
// end code 257, the first free code 258 and the largest 9-bit code 511.
void CpImageGIF::start_codes(int init_bits, CpFile* outfile)
{
    init_width = init_bits;
    out_stream = outfile;
    clear_pending = 0;
    bit_accumulator = 0;
    bit_count = 0;
    code_width = init_bits;
    max_code = short((1 << init_bits) - 1);
    out_clear_code = 1 << (init_bits - 1);
    out_end_code = out_clear_code + 1;
    next_code = short(out_clear_code + 2);
    packet_length = 0;
}

// Writes each pixel as a code of its own and looks for no strings. A decoder still adds a table
// entry per code, so next_code is counted along to make the code width grow at the same points.
void CpImageGIF::compressNONE(int init_bits, CpFile* outfile)
{
    start_codes(init_bits, outfile);

    output(short(out_clear_code));
    int c;
    while ((c = GifNextPixel()) != -1) {
        output(short(c));
        if (next_code < kMaxCodes) {
            ++next_code;
        } else {
            // next_code has to drop before the clear code is written, since output() then restarts
            // the width from it. With 8-bit pixels this happens at the 3839th pixel after a clear.
            next_code = short(out_clear_code + 2);
            clear_pending = 1;
            output(short(out_clear_code));
        }
    }
    output(short(out_end_code));
}

// ent is the code of the longest known string so far. While string plus next pixel is in the table
// it grows; otherwise its code is written, the longer string is stored and ent restarts at that
// pixel.
void CpImageGIF::compressLZW(int init_bits, CpFile* outfile)
{
    start_codes(init_bits, outfile);

    const int hshift = 4;
    cl_hash(kHashSize);
    output(short(out_clear_code));

    int ent = GifNextPixel();
    if (ent < 0)
        ent = 0;
    int c;
    while ((c = GifNextPixel()) != -1) {
        const int32_t fcode = (int32_t(c) << 12) + ent;
        // Both operands are below 4096, so the first slot is inside the table. fcode holds the
        // pixel and the prefix code in full, so two different strings never compare equal.
        int i = (c << hshift) ^ ent;
        if (hash_table[i] == fcode) {
            ent = code_table[i];
            continue;
        }
        bool hit = false;
        if (hash_table[i] >= 0) {
            // The step depends on the first slot, and 5003 is prime, so repeated steps reach the
            // whole table.
            const int disp = i == 0 ? 1 : kHashSize - i;
            do {
                i -= disp;
                if (i < 0)
                    i += kHashSize;
                if (hash_table[i] == fcode) {
                    hit = true;
                    break;
                }
            } while (hash_table[i] > 0);
        }
        if (hit) {
            ent = code_table[i];
            continue;
        }
        output(short(ent));
        ent = c;
        if (next_code < kMaxCodes) {
            // i is the slot at which the failed search stopped, so the new string is found there
            // by the same probe sequence.
            code_table[i] = uint16_t(next_code++);
            hash_table[i] = fcode;
        } else {
            cl_hash(kHashSize);
            next_code = short(out_clear_code + 2);
            clear_pending = 1;
            output(short(out_clear_code));
        }
    }
    // The string still being matched has not been written yet; without this the last pixels would
    // be lost.
    output(short(ent));
    output(short(out_end_code));
}

// ---- run-length coder: a valid LZW stream whose table holds runs of one pixel ----

void CpImageGIF::compressRLE(int init_bits, CpFile* outfile)
{
    out_stream = outfile;
    tag_RLE rle{};
    rle.clear_value = 1 << (init_bits - 1);
    rle.end_value = rle.clear_value + 1;
    rle.base_code = rle.clear_value + 2;
    rle.start_width = init_bits;
    rle.start_widen_at = rle.clear_value - 1;
    // With init_bits 9 the table is cleared after 254 codes, just before the 255th would widen
    // them, so ordinary pixels keep their short codes.
    rle.start_clear_at = init_bits <= 3 ? 9 : rle.clear_value - 2;
    // For 8-bit pixels this is 3837 codes, which lets long runs build a big table and still clears
    // it before a decoder's 4096 entries are full.
    rle.code_budget = kMaxCodes - (rle.clear_value + 3);
    rle.length = 0;
    rle_clear(&rle);
    rle.bits = 0;
    rle.pending_bits = 0;
    rle.block_length = 0;
    rle_output(&rle, rle.clear_value);
    int c;
    while ((c = GifNextPixel()) != -1) {
        if (rle.length > 0 && c != rle.pixel)
            rle_flush(&rle);
        if (rle.length > 0 && c == rle.pixel) {
            ++rle.length;
        } else {
            rle.pixel = c;
            rle.length = 1;
        }
    }
    if (rle.length > 0)
        rle_flush(&rle);
    rle_output(&rle, rle.end_value);
    rle_output_flush(&rle);
}

// Call it after the clear code has been written, since that code needs the old width. Waiting bits
// are left alone because the stream goes on.
void CpImageGIF::rle_clear(tag_RLE* rle)
{
    rle->width = rle->start_width;
    rle->widen_at = rle->start_widen_at;
    rle->clear_at = rle->start_clear_at;
    rle->codes_out = 0;
    rle->repeat_max = 0;
    rle->fresh_table = 1;
}

void CpImageGIF::rle_output(tag_RLE* rle, int code)
{
    rle->bits |= unsigned(code) << rle->pending_bits;
    rle->pending_bits += rle->width;
    while (rle->pending_bits >= 8) {
        rle_block_out(rle, uint8_t(rle->bits & 0xFF));
        rle->bits >>= 8;
        rle->pending_bits -= 8;
    }
}

void CpImageGIF::rle_output_plain(tag_RLE* rle, int code)
{
    // Has to come before the clear below, which sets the flag again; callers read it to learn that
    // the table was emptied. Clear and end codes bypass this method, as they add no table entry.
    rle->fresh_table = 0;
    rle_output(rle, code);
    ++rle->codes_out;
    if (rle->codes_out >= rle->widen_at) {
        ++rle->width;
        // From width 9 the steps come at 255 and 255 + 512 = 767 codes, where a decoder's next
        // free code is 512 and 1024.
        rle->widen_at += 1 << (rle->width - 1);
    }
    if (rle->codes_out >= rle->clear_at) {
        rle_output(rle, rle->clear_value);
        rle_clear(rle);
    }
}

void CpImageGIF::rle_flush(tag_RLE* rle)
{
    if (rle->length == 1)
        rle_output_plain(rle, rle->pixel);
    else if (rle->fresh_table)
        rle_flush_fromclear(rle, rle->length);
    else if (rle->repeat_max < 2 || rle->repeat_pixel != rle->pixel)
        rle_flush_clearorrep(rle, rle->length);
    else
        rle_flush_withtable(rle, rle->length);
    rle->length = 0;
}

// Needs an empty table. The codes stand for 1, 2, 3 and more pixels, each naming the entry it is
// just creating, so n codes cover n * (n + 1) / 2 pixels. A run of 8 goes out as 1, 2, 3 and a
// rest of 2.
void CpImageGIF::rle_flush_fromclear(tag_RLE* rle, int count)
{
    rle->clear_at = rle->code_budget;
    rle->repeat_pixel = rle->pixel;
    int n = 1;
    while (count > 0) {
        if (n == 1) {
            rle->repeat_max = 1;
            rle_output_plain(rle, rle->pixel);
            --count;
        } else if (count >= n) {
            // Set before the code goes out, because that call may clear the table and must then
            // leave repeat_max at 0.
            rle->repeat_max = n;
            rle_output_plain(rle, rle->base_code + n - 2);
            count -= n;
        } else if (count == 1) {
            ++rle->repeat_max;
            rle_output_plain(rle, rle->pixel);
            count = 0;
        } else {
            ++rle->repeat_max;
            rle_output_plain(rle, rle->base_code + count - 2);
            count = 0;
        }
        // codes_out is 0 only if the last code caused a clear; the ladder then starts again from a
        // single pixel.
        n = rle->codes_out == 0 ? 1 : n + 1;
    }
    rle_reset_out_clear(rle);
}

void CpImageGIF::rle_reset_out_clear(tag_RLE* rle)
{
    rle->clear_at = rle->start_clear_at;
    if (rle->codes_out >= rle->clear_at) {
        rle_output(rle, rle->clear_value);
        rle_clear(rle);
    }
}

// Compares a clear plus a new ladder with plain pixels: a run of 4 costs 4 codes either way and
// stays plain, a run of 5 costs 4 against 5 and takes the clear.
void CpImageGIF::rle_flush_clearorrep(tag_RLE* rle, int count)
{
    const int withClear = 1 + int(rle_compute_triangle_count(unsigned(count), unsigned(rle->code_budget)));
    if (withClear < count) {
        rle_output(rle, rle->clear_value);
        rle_clear(rle);
        rle_flush_fromclear(rle, count);
    } else {
        for (; count > 0; --count)
            rle_output_plain(rle, rle->pixel);
    }
}

// The table already holds runs of this pixel up to repeat_max. With repeat_max 4 a run of 10 needs
// 4 + 4 + 2, three codes, against five after a clear.
void CpImageGIF::rle_flush_withtable(tag_RLE* rle, int count)
{
    int repeats = count / rle->repeat_max;
    int left = count % rle->repeat_max;
    int extra = left > 0 ? 1 : 0;
    if (rle->codes_out + repeats + extra > rle->code_budget) {
        // Too many codes for the table: the repeats fill it exactly, which makes the last one
        // trigger a clear, and the rest is priced as a new ladder.
        repeats = rle->code_budget - rle->codes_out;
        left = count - repeats * rle->repeat_max;
        extra = 1 + int(rle_compute_triangle_count(unsigned(left), unsigned(rle->code_budget)));
    }
    if (1 + int(rle_compute_triangle_count(unsigned(count), unsigned(rle->code_budget))) <
        repeats + extra) {
        rle_output(rle, rle->clear_value);
        rle_clear(rle);
        rle_flush_fromclear(rle, count);
        return;
    }
    rle->clear_at = rle->code_budget;
    for (; repeats > 0; --repeats)
        rle_output_plain(rle, rle->base_code + rle->repeat_max - 2);
    if (left > 0) {
        // The repeats may just have emptied the table, and run codes from before the clear would
        // then be undefined.
        if (rle->fresh_table)
            rle_flush_fromclear(rle, left);
        else if (left == 1)
            rle_output_plain(rle, rle->pixel);
        else
            rle_output_plain(rle, rle->base_code + left - 2);
    }
    rle_reset_out_clear(rle);
}

// Smallest number of ladder codes for count pixels: 5 pixels need 3, as 1 + 2 falls short. Whole
// tables are taken off first, and the root is only a starting point for the search.
unsigned int CpImageGIF::rle_compute_triangle_count(unsigned int count, unsigned int nrepcodes)
{
    const unsigned int perRepeat = nrepcodes * (nrepcodes + 1) / 2;
    unsigned int cost = 0;
    while (count >= perRepeat) {
        cost += nrepcodes;
        count -= perRepeat;
    }
    if (count > 0) {
        unsigned int n = rle_isqrt(count);
        while (n * (n + 1) >= 2 * count)
            --n;
        while (n * (n + 1) < 2 * count)
            ++n;
        cost += n;
    }
    return cost;
}

unsigned int CpImageGIF::rle_isqrt(unsigned int x)
{
    if (x < 2)
        return x;
    unsigned int r = 1;
    for (unsigned int v = x; v != 0; v >>= 2)
        r <<= 1;
    for (;;) {
        const unsigned int next = (x / r + r) / 2;
        // Integer steps can swing between r and r + 1, so both end the loop: for 8 the values run
        // 4, 2 and then 3, and the result is 2.
        if (next == r || next == r + 1)
            return r;
        r = next;
    }
}

void CpImageGIF::rle_block_out(tag_RLE* rle, uint8_t c)
{
    rle->block[rle->block_length++] = c;
    if (rle->block_length >= 255)
        rle_write_block(rle);
}

void CpImageGIF::rle_block_flush(tag_RLE* rle)
{
    if (rle->block_length > 0)
        rle_write_block(rle);
}

void CpImageGIF::rle_write_block(tag_RLE* rle)
{
    out_stream->PutC(uint8_t(rle->block_length));
    out_stream->Write(rle->block, 1, size_t(rle->block_length));
    rle->block_length = 0;
}

void CpImageGIF::rle_output_flush(tag_RLE* rle)
{
    if (rle->pending_bits > 0)
        rle_block_out(rle, uint8_t(rle->bits & 0xFF));
    rle_block_flush(rle);
}
