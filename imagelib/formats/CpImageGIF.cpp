// GIF reading: block scan, extensions, frame counting, LZW decoding and row storage.
#include "imagelib/formats/CpImageGIF.h"
#include "imagelib/formats/FormatBytes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using formatbytes::Le16;

namespace {

// Reads are cut into pieces of this size, one byte less than read_buffer holds, so get_byte can
// also write its end marker at any fill level.
constexpr int kReadChunk = 16384;
// Has to equal the size of string_stack, because decoder checks its stack pointer against this
// constant before each push.
constexpr int kStackSize = 4096;

bool ReadByte(CpFile* fp, uint8_t& b) { return fp->Read(&b, 1, 1) == 1; }

// Reads a colour table of 2^(n+1) entries.
bool ReadTable(CpFile* fp, int n, CpImageGIF::tag_TabCol& table)
{
    // The low three bits give 2 to 256 entries: n = 0 yields 2, n = 7 yields 256, so the count
    // cannot exceed the 256 rows of the entries array.
    table.entry_count = int16_t(2 << (n & 7));
    return fp->Read(table.entries, 3, size_t(table.entry_count)) == size_t(table.entry_count);
}

// Rounds up to a depth that out_line can pack: 2 entries take 1 bit, 4 to 16 take 4 bits, and 32
// or more take 8. There is no 2-bit case.
int BitsFor(int entries) { return entries <= 2 ? 1 : (entries <= 16 ? 4 : 8); }

} // namespace

CpImageGIF::CpImageGIF() : CpImage(2) {}

CpImageGIF::CpImageGIF(const CpImageGIF& other) : CpImage(other, true, true, true)
{
    CopyState(other);
}

CpImageGIF& CpImageGIF::operator=(const CpImageGIF& other)
{
    if (this != &other) {
        CpImage::operator=(other);
        CopyState(other);
    }
    return *this;
}

// Works field by field because of block_ptr, which points into the object itself. A field added to
// the class has to be added here too, or copies will silently lack it. The stream pointer
// out_stream is copied as a pointer, so both objects then refer to the same stream.
void CpImageGIF::CopyState(const CpImageGIF& other)
{
    graphic_control = other.graphic_control;
    scan_x = other.scan_x;
    scan_y = other.scan_y;
    pixels_left = other.pixels_left;
    bit_accumulator = other.bit_accumulator;
    bit_count = other.bit_count;
    interlaced = other.interlaced;
    interlace_row = other.interlace_row;
    interlace_step = other.interlace_step;
    frame_height = other.frame_height;
    interlace_pass = other.interlace_pass;
    read_pos = other.read_pos;
    read_fill = other.read_fill;
    std::memcpy(read_buffer, other.read_buffer, sizeof(read_buffer));
    code_size = other.code_size;
    clear_code = other.clear_code;
    end_code = other.end_code;
    first_free = other.first_free;
    table_limit = other.table_limit;
    next_slot = other.next_slot;
    block_left = other.block_left;
    bits_left = other.bits_left;
    current_byte = other.current_byte;
    std::memcpy(block_bytes, other.block_bytes, sizeof(block_bytes));
    // Rebased onto this object's own block_bytes at the same offset; a plain copy would leave the
    // pointer inside the other object's buffer.
    block_ptr = other.block_ptr ? block_bytes + (other.block_ptr - other.block_bytes) : nullptr;
    std::memcpy(string_stack, other.string_stack, sizeof(string_stack));
    std::memcpy(suffix_table, other.suffix_table, sizeof(suffix_table));
    std::memcpy(prefix_table, other.prefix_table, sizeof(prefix_table));
    std::memcpy(hash_table, other.hash_table, sizeof(hash_table));
    std::memcpy(code_table, other.code_table, sizeof(code_table));
    code_width = other.code_width;
    max_code = other.max_code;
    next_code = other.next_code;
    clear_pending = other.clear_pending;
    init_width = other.init_width;
    out_stream = other.out_stream;
    out_clear_code = other.out_clear_code;
    out_end_code = other.out_end_code;
    packet_length = other.packet_length;
    std::memcpy(packet, other.packet, sizeof(packet));
    std::memcpy(comment, other.comment, sizeof(comment));
    loop_count = other.loop_count;
    disposal_method = other.disposal_method;
    data_fault = other.data_fault;
    control_seen = other.control_seen;
    frame_notes = other.frame_notes;
}

void CpImageGIF::SetComment(const char* sz_comment_in)
{
    if (!sz_comment_in)
        return;
    // strncpy writes no terminator when the text has 255 or more characters, so the next line sets
    // the last byte itself. Longer text is cut.
    std::strncpy(comment, sz_comment_in, 255);
    comment[255] = 0;
}

void CpImageGIF::GetComment(char* sz_comment_out) const
{
    // Copies the terminator as well and takes no length, so the caller's buffer needs room for up
    // to 256 bytes.
    if (sz_comment_out)
        std::memcpy(sz_comment_out, comment, std::strlen(comment) + 1);
}

bool CpImageGIF::Decode(FILE* fp)
{
    CpIOFile file(fp);
    return Decode(&file);
}

// The logical screen of an animation, rows from the top. `rgb` holds the composed colours
// (rgbReserved 255 where a frame has drawn, 0 where the screen is uncovered); `index` holds
// the same picture as palette indices, meaningful while every frame drawn uses the global
// table and one transparency.
struct CpImageGIF::Canvas {
    uint32_t width = 0, height = 0;
    std::vector<RGBQUAD> rgb, savedRgb;
    std::vector<uint8_t> index, savedIndex;
    RGBQUAD background{};
    uint8_t backgroundIndex = 0;
    bool indexed = true;

    void Init(uint32_t w, uint32_t h)
    {
        width = w;
        height = h;
        // The caller sets background and backgroundIndex before this call, because both planes are
        // filled from them. The background's rgbReserved is 0, which marks every pixel as not yet
        // covered.
        rgb.assign(size_t(w) * h, background);
        index.assign(size_t(w) * h, backgroundIndex);
    }
    // Returns the frame's rectangle to the background (disposal method 2).
    void Clear(const FrameNote& r)
    {
        // Left, top, width and height come from 16-bit fields, so the sums cannot overflow 32
        // bits. The tests against width and height cut off what hangs over the canvas. Cleared
        // pixels get rgbReserved 0 and count as uncovered again.
        for (uint32_t y = r.top; y < r.top + r.height && y < height; ++y)
            for (uint32_t x = r.left; x < r.left + r.width && x < width; ++x) {
                rgb[size_t(y) * width + x] = background;
                index[size_t(y) * width + x] = backgroundIndex;
            }
    }
    void Save()
    {
        savedRgb = rgb;
        savedIndex = index;
    }
    // Back to the picture before the frame that was saved (disposal method 3).
    void Restore()
    {
        // The sizes differ when nothing was saved, and the picture then stays as it is. Swapping
        // avoids a copy; the discarded picture is left in the saved planes until the next Save
        // overwrites it.
        if (savedRgb.size() == rgb.size()) {
            rgb.swap(savedRgb);
            index.swap(savedIndex);
        }
    }
};

namespace {

// Gives `img` the colour table as its palette; with a transparent index the palette has 256
// entries, those past the table white.
void SetTablePalette(CpImage& img, const CpImageGIF::tag_TabCol& table)
{
    // The transparent index may be larger than the table, so the palette is padded to 256 entries
    // to keep such an index valid. Callers set the transparent index first, since it decides the
    // palette size here.
    uint8_t r[256], g[256], b[256];
    for (int i = 0; i < 256; ++i) {
        const bool inTable = i < table.entry_count;
        r[i] = inTable ? table.entries[i][0] : 255;
        g[i] = inTable ? table.entries[i][1] : 255;
        b[i] = inTable ? table.entries[i][2] : 255;
    }
    img.SetPalette(img.GetTransIndex() != -1 ? 256 : table.entry_count, r, g, b);
}

} // namespace

// Works in two passes. get_num_frames walks the whole file to count frames and note their
// rectangles, transparency and disposal, then returns to the first block; the loop below decodes
// again up to the selected frame. Each decoded frame lands in this image, which serves as scratch
// space while the result is gathered in the canvas or the mosaic.
bool CpImageGIF::Decode(CpFile* fp)
{
    if (!fp)
        return formatbytes::Fail(*this, "Error: no GIF data to read");
    GifScreenDescriptor screen;
    if (fp->Read(&screen, sizeof(screen), 1) != 1)
        return formatbytes::Fail(*this, "Error: GIF file is truncated");
    // Four characters are compared, so both the 87a and the 89a signatures are accepted.
    if (std::memcmp(screen.header, "GIF8", 4) != 0)
        return formatbytes::Fail(*this, "Error: not a GIF file");
    const uint32_t screenW = Le16(reinterpret_cast<const uint8_t*>(&screen.scrwidth));
    const uint32_t screenH = Le16(reinterpret_cast<const uint8_t*>(&screen.scrheight));

    tag_TabCol global;
    const bool globalTable = (screen.pflds & 0x80) != 0;
    if (globalTable && !ReadTable(fp, screen.pflds & 7, global))
        return formatbytes::Fail(*this, "Error: GIF file is truncated");

    // The stream has to stand right behind the global table here, as the count pass starts at the
    // current position and comes back to it.
    info.numFrames = get_num_frames(fp, &global);
    if (info.numFrames == 0)
        return formatbytes::Fail(*this, "Error: no image in GIF file");
    if (GetFrame() < 0 || GetFrame() >= info.numFrames)
        return formatbytes::Fail(*this, "Error: frame not present in GIF file");
    const std::vector<FrameNote> notes = frame_notes;
    const size_t selected = size_t(GetFrame());
    // A frame is counted before its descriptor is read, so a file cut inside the last descriptor
    // yields one note fewer than frames.
    if (selected >= notes.size())
        return formatbytes::Fail(*this, "Error: GIF file is truncated");

    // No global table and a first frame smaller than the screen both ways: a true-colour
    // picture written as tiles, each with its own table.
    const bool tiled = !globalTable && notes[0].width != screenW && notes[0].height != screenH;

    // The frames of an animation are composed on the logical screen, grown where the first
    // frame reaches beyond it (later frames are cut to it). A frame that covers all of it
    // without transparency is the picture by itself, as is the frame of a one-frame file.
    const uint32_t canvasW = std::max(screenW, notes[0].left + notes[0].width);
    // The height grows in the same way as the width: with a screen 100 wide, a first frame at left
    // 20 and 90 wide makes the canvas 110 wide.
    const uint32_t canvasH = std::max(screenH, notes[0].top + notes[0].height);
    const FrameNote& chosen = notes[selected];
    const bool wholeScreen = chosen.left == 0 && chosen.top == 0 && chosen.width == canvasW &&
                             chosen.height == canvasH && chosen.transIndex == -1;
    // When this is false and the file is not tiled, frames before the selected one are merely
    // passed over, which spares creating an image for each.
    const bool compose = !tiled && info.numFrames > 1 && !wholeScreen;
    Canvas canvas;
    if (compose) {
        // Each side can reach 131070 (offset plus size), and the product of two such values does
        // not fit 32 bits, hence the 64-bit multiplication.
        if (uint64_t(canvasW) * canvasH > kMaxPixels)
            return formatbytes::Fail(*this, "Error: GIF image too large");
        // Uncovered screen shows the background colour, or the first frame's transparent
        // index when it has one.
        const long firstTrans = notes[0].transIndex;
        canvas.backgroundIndex = firstTrans != -1 ? uint8_t(firstTrans) : screen.bcindx;
        // The background index may lie outside the table; the colour then stays at its zero
        // default, which is black.
        if (globalTable && canvas.backgroundIndex < global.entry_count) {
            const uint8_t* c = global.entries[canvas.backgroundIndex];
            // RGBQUAD is ordered blue, green, red while the table holds red, green, blue. The
            // final 0 is what marks uncovered screen.
            canvas.background = RGBQUAD{c[2], c[1], c[0], 0};
        }
        canvas.Init(canvasW, canvasH);
    }

    std::unique_ptr<CpImage> mosaic;
    bool selectedDone = false, extensionFailed = false;
    const char* fault = nullptr;
    size_t k = 0;
    uint8_t ch;
    control_seen = false;
    // Bytes that start no known block are skipped one at a time, so stray padding between blocks
    // does not stop the reading.
    while (!selectedDone && ReadByte(fp, ch)) {
        if (GetEscape())
            return formatbytes::Fail(*this, "Error: GIF decoding cancelled");
        if (ch == '!') {
            if (!DecodeExtension(fp)) {
                extensionFailed = true;
                break;
            }
            continue;
        }
        if (ch == ';')
            break;
        if (ch != ',')
            continue;

        uint8_t d[9];
        // The note with index k has to exist, since transparency and disposal are taken from the
        // count pass and not from this one.
        if (fp->Read(d, 9, 1) != 1 || k >= notes.size())
            break;
        control_seen = false;
        const FrameNote& note = notes[k];
        const uint32_t left = Le16(d), top = Le16(d + 2), width = Le16(d + 4),
                       height = Le16(d + 6);
        const uint8_t flags = d[8];
        // Only the chosen frame matters, unless the frames are composed or tiled.
        const bool matters = compose || tiled || k == selected;

        tag_TabCol local;
        const bool localTable = (flags & 0x80) != 0;
        if (localTable && !ReadTable(fp, flags & 7, local))
            break;
        const tag_TabCol& table = localTable ? local : global;
        const int bpp = BitsFor(table.entry_count);
        if (matters && uint64_t(width) * height > kMaxPixels)
            return formatbytes::Fail(*this, "Error: GIF image too large");
        if (matters && (width == 0 || height == 0))
            return formatbytes::Fail(*this, "Error: GIF frame without pixels");
        if (matters && !localTable && !globalTable)
            return formatbytes::Fail(*this, "Error: no colour table in GIF file");

        int badCodes = 0;
        if (!matters) {
            // Passed over: its data are read only to find the next block.
            begin_frame(flags, height);
            decoder(fp, false, int(width), badCodes);
            // Undoes the read-ahead: read_fill - read_pos bytes are still unused, and the extra 1
            // steps over the zero byte that closes the data. With 1000 bytes read and 300 used,
            // the seek is -699, landing on byte 301. It has to come before the next begin_frame,
            // which resets both counters.
            fp->Seek(read_pos - read_fill + 1, 1);
            ++k;
            continue;
        }
        // Comes before SetTablePalette, which looks at the transparent index to choose the number
        // of entries. The note is used so that a control block belonging to an earlier frame has
        // no effect on this one.
        SetTransIndex(note.transIndex);
        if (!Create(width, height, uint32_t(bpp), 2) || !IsValid())
            return formatbytes::Fail(*this, "Error: not enough memory for the GIF image");
        if (localTable || globalTable)
            SetTablePalette(*this, table);

        begin_frame(flags, height);
        decoder(fp, true, int(width), badCodes);
        // Compared in 64 bits. Data can end with a proper end code and still hold too few pixels,
        // which data_fault alone would not show.
        const bool complete = pixels_stored == uint64_t(width) * height;
        if (GetEscape())
            return formatbytes::Fail(*this, "Error: GIF decoding cancelled");
        fp->Seek(read_pos - read_fill + 1, 1);
        if (data_fault != DataFault::None || !complete) {
            fault = data_fault == DataFault::CodeSize ? "Error: invalid LZW code size in GIF file"
                    : data_fault == DataFault::Codes  ? "Error: corrupted LZW data in GIF file"
                    : data_fault == DataFault::Ended  ? "Error: GIF file is truncated"
                                                      : "Error: GIF image data is incomplete";
            break;
        }

        // The previous frame's disposal is carried out just before the next frame is drawn, so the
        // selected frame is shown before its own disposal. The order matters: dispose of the old
        // frame, save the picture if this frame asks for it, then draw.
        if (compose) {
            if (k > 0 && notes[k - 1].disposal == 2)
                canvas.Clear(notes[k - 1]);
            else if (k > 0 && notes[k - 1].disposal == 3)
                canvas.Restore();
            if (note.disposal == 3)
                canvas.Save();
            // Once a frame brings its own table or another transparency, indices of different
            // frames no longer mean the same thing. The flag is not set back, and the result
            // becomes 24-bit.
            if (localTable || note.transIndex != notes[0].transIndex)
                canvas.indexed = false;
            GifMix(canvas, long(left), long(top), note.transIndex);
        }

        if (tiled) {
            // The picture needs all its tiles, so the last frame becomes the selected one whatever
            // the caller chose, and the loop runs until that frame is done.
            SetFrame(info.numFrames - 1);
            if (!mosaic) {
                if (uint64_t(screenW) * screenH > kMaxPixels)
                    return formatbytes::Fail(*this, "Error: GIF image too large");
                mosaic.reset(new CpImage(screenW, screenH, 24, 2));
                if (!mosaic->IsValid())
                    return formatbytes::Fail(*this, "Error: not enough memory for the GIF image");
            }
            // The tile and the mosaic both store their bottom row first, while x, y, left and top
            // count from the upper left corner; both row numbers are therefore flipped.
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    mosaic->SetPixelColor(long(x + left), long(screenH) - 1 - long(top + y),
                                          GetPixelColor(long(x), long(height - 1 - y)), false);
        }
        // k advances after decoding, so during the work above notes[k] describes the frame in hand
        // and notes[k - 1] the one before it.
        if (k == size_t(GetFrame()))
            selectedDone = true;
        else
            ++k;
    }

    if (fault)
        return formatbytes::Fail(*this, fault);
    if (tiled && mosaic) {
        if (graphic_control.flags & 1) {
            mosaic->SetTransColor(GetPaletteColor(uint8_t(GetTransIndex())));
            mosaic->SetTransIndex(0);
        }
        Transfer(*mosaic);
        return true;
    }
    // Reached without a fault when the file ended, a trailer came early or an extension failed
    // before the selected frame was finished.
    if (!selectedDone || !IsValid())
        return formatbytes::Fail(*this, extensionFailed
                                            ? "Error: damaged extension block in GIF file"
                                            : "Error: GIF file is truncated");
    if (compose)
        return TakeCanvas(canvas, global, notes[0].transIndex);
    return true;
}

// Takes over the composed picture. The transparent index passed in is that of the first frame,
// which also served as the canvas background, so in the indexed case uncovered pixels already hold
// it.
bool CpImageGIF::TakeCanvas(const Canvas& canvas, const tag_TabCol& global, long transIndex)
{
    const uint32_t w = canvas.width, h = canvas.height;
    bool uncovered = false;
    for (const RGBQUAD& c : canvas.rgb)
        if (c.rgbReserved == 0) {
            uncovered = true;
            break;
        }
    // An indexed result keeps the common transparency; a 24-bit one has no index to compare and
    // relies on the alpha plane. It is set ahead of SetTablePalette, which depends on it.
    SetTransIndex(canvas.indexed ? transIndex : -1);
    if (!Create(w, h, canvas.indexed ? uint32_t(BitsFor(global.entry_count)) : 24u, 2) ||
        !IsValid())
        return formatbytes::Fail(*this, "Error: not enough memory for the GIF image");
    if (canvas.indexed) {
        SetTablePalette(*this, global);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                SetPixelIndex(long(x), long(h - 1 - y), canvas.index[size_t(y) * w + x]);
        // The transparent index already marks what no frame covers.
        if (transIndex != -1)
            uncovered = false;
    } else {
        for (uint32_t y = 0; y < h; ++y) {
            // Canvas rows run from the top and image rows from the bottom, so canvas row 0 goes to
            // image row h - 1. GetEffWidth is the distance between rows in bytes.
            uint8_t* row = GetBits() + size_t(GetEffWidth()) * (h - 1 - y);
            for (uint32_t x = 0; x < w; ++x) {
                const RGBQUAD& c = canvas.rgb[size_t(y) * w + x];
                row[3 * x] = c.rgbBlue;
                row[3 * x + 1] = c.rgbGreen;
                row[3 * x + 2] = c.rgbRed;
            }
        }
    }
    // rgbReserved is either 0 or 255 and serves directly as the alpha value. If the plane cannot
    // be created, the picture is still returned without it.
    if (uncovered && AlphaCreate())
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                AlphaSet(long(x), long(h - 1 - y), canvas.rgb[size_t(y) * w + x].rgbReserved);
    return true;
}

// Runs in both passes, starting behind the '!' byte. It stores what it recognises in the object's
// fields, so a later block replaces an earlier one. False means the start of a recognised block
// was cut short or had the wrong length, and the stream is then left where reading stopped.
bool CpImageGIF::DecodeExtension(CpFile* fp)
{
    uint8_t label;
    if (!ReadByte(fp, label))
        return false;
    bool go = true;
    uint8_t count;
    if (label == 0xF9) {
        uint8_t body[4];
        go = ReadByte(fp, count);
        if (go) {
            const size_t got = fp->Read(body, 1, 4);
            // At most 4 bytes are read, so this holds only if the announced length is 4 and all of
            // them arrived.
            go = count == got;
            if (go) {
                graphic_control.flags = body[0];
                graphic_control.delaytime = Le16(body + 1);
                graphic_control.transpcolindex = body[3];
                if (graphic_control.flags & 1)
                    SetTransIndex(graphic_control.transpcolindex);
                SetFrameDelay(graphic_control.delaytime);
                // The method sits in bits 2 to 4. Flags of 0x09 give disposal 2 together with the
                // transparency bit.
                disposal_method = (graphic_control.flags >> 2) & 7;
                control_seen = true;
            }
        }
    } else if (label == 0xFE) {
        go = ReadByte(fp, count);
        if (go) {
            const size_t got = count ? fp->Read(comment, 1, count) : 0;
            // The length is one byte, so the text takes at most 255 bytes and the terminator still
            // fits into the 256-byte buffer. The text is taken from the first sub-block; later
            // ones are skipped below.
            comment[std::min<size_t>(got, 255)] = 0;
            go = count != 0 && got == count;
        }
    } else if (label == 0xFF) {
        go = ReadByte(fp, count) && count == 11;
        if (go) {
            uint8_t ident[11];
            go = fp->Read(ident, 11, 1) == 1 && ReadByte(fp, count);
        }
        if (go) {
            uint8_t sub[256];
            go = count == 0 || fp->Read(sub, count, 1) == 1;
            // Low byte first: sub[1] = 5 and sub[2] = 1 give 261 loops.
            if (go && count > 2)
                loop_count = sub[1] + 256 * sub[2];
        }
    }
    // Skips sub-blocks up to the zero length that closes the extension; labels not handled above
    // are passed over by this loop alone. If the file ends here, the result stays true and the
    // caller's next read finds the end.
    while (go) {
        if (!ReadByte(fp, count) || count == 0)
            break;
        fp->Seek(count, 1);
    }
    return go;
}

int CpImageGIF::get_num_frames(CpFile* fp, tag_TabCol* TabColSrc)
{
    // Kept so that the stream can be put back at the end; Decode then reads the same blocks a
    // second time.
    const long start = fp->Tell();
    tag_TabCol table = *TabColSrc;
    (void)table;
    int count = 0;
    frame_notes.clear();
    control_seen = false;
    uint8_t ch;
    while (ReadByte(fp, ch)) {
        if (ch == '!') {
            DecodeExtension(fp);
            continue;
        }
        if (ch == ';')
            break;
        if (ch != ',')
            continue;
        ++count;
        uint8_t d[9];
        if (fp->Read(d, 9, 1) != 1)
            break;
        // The fields of graphic_control outlive a frame, so they count only if a control block
        // came since the last descriptor. Otherwise the frame has no transparency and disposal 0.
        const bool trans = control_seen && (graphic_control.flags & 1);
        frame_notes.push_back(FrameNote{Le16(d), Le16(d + 2), Le16(d + 4), Le16(d + 6),
                                        (d[8] & 0x80) != 0,
                                        trans ? long(graphic_control.transpcolindex) : -1,
                                        control_seen ? (graphic_control.flags >> 2) & 7 : 0});
        // A control block applies to one image, so the flag is cleared as soon as a descriptor has
        // used it.
        control_seen = false;
        tag_TabCol local;
        if ((d[8] & 0x80) && !ReadTable(fp, d[8] & 7, local))
            break;
        // The frame's data are decoded without being stored, so that the scan goes on from
        // the same place as when the frame is read for real.
        int badCodes = 0;
        begin_frame(d[8], Le16(d + 6));
        decoder(fp, false, int(Le16(d + 4)), badCodes);
        fp->Seek(read_pos - read_fill + 1, 1);
    }
    fp->Seek(start, 0);
    return count;
}

// Has to run before each call of decoder, once the stream stands on the frame's code size byte.
// Without it get_byte would go on serving bytes buffered for the previous frame from before the
// seek. decoder resets the remaining row counters itself.
void CpImageGIF::begin_frame(uint8_t flags, uint32_t height)
{
    read_pos = kReadChunk + 1; // forces a read
    read_fill = 0;
    interlaced = flags & 0x40;
    frame_height = int32_t(height);
    interlace_step = 8;
    interlace_row = 0;
    interlace_pass = 0;
}

// Serves single bytes from the buffer and refills it when a whole chunk is used up. After a short
// read, read_pos stops at read_fill, below the chunk size, so further calls return -1 without
// touching the stream again.
int CpImageGIF::get_byte(CpFile* fp)
{
    if (read_pos >= kReadChunk) {
        read_fill = int32_t(fp->Read(read_buffer, 1, kReadChunk));
        read_pos = 0;
        if (read_fill < kReadChunk)
            read_buffer[read_fill] = 0xFF;
    }
    if (read_pos >= read_fill)
        return -1;
    return read_buffer[read_pos++];
}

// Derives the code layout from the frame's size byte. For size 8 the codes start 9 bits wide, the
// limit is 512, clear is 256, end is 257 and the first free slot is 258. Zero bits and zero block
// bytes make get_next_code fetch a sub-block at once.
short CpImageGIF::init_exp(short size)
{
    code_size = short(size + 1);
    table_limit = short(1 << code_size);
    clear_code = short(1 << size);
    end_code = short(clear_code + 1);
    first_free = short(clear_code + 2);
    next_slot = first_free;
    bits_left = 0;
    block_left = 0;
    std::memset(string_stack, 0, sizeof(string_stack));
    std::memset(suffix_table, 0, sizeof(suffix_table));
    std::memset(prefix_table, 0, sizeof(prefix_table));
    return 0;
}

// Codes are packed from the lowest bit up and may cross byte and sub-block borders. The result is
// a code of code_size bits, end_code when the data's closing zero block is met, or a negative
// value when the file ends; real codes cannot be negative.
short CpImageGIF::get_next_code(CpFile* fp)
{
    // Reads the next data sub-block; a negative result is a failed read.
    auto refill = [&]() -> int {
        // A sub-block is copied whole, at most 255 bytes. After the end code the stream therefore
        // stands behind the entire sub-block, which the callers' seek relies on.
        const int n = get_byte(fp);
        if (n < 0)
            return n;
        block_ptr = block_bytes;
        block_left = short(n);
        for (int i = 0; i < n; ++i) {
            const int b = get_byte(fp);
            if (b < 0)
                return b;
            block_bytes[i] = uint8_t(b);
        }
        return 0;
    };

    if (bits_left == 0) {
        if (block_left <= 0) {
            const int r = refill();
            if (r < 0)
                return short(r);
        }
        current_byte = *block_ptr++;
        bits_left = 8;
        --block_left;
        // A sub-block of length zero makes the counter -1, and that is treated as the end of the
        // data. bits_left is 8 by then, so a further call takes the other branch and gives the
        // same answer.
        if (block_left < 0)
            return end_code;
    } else if (block_left < 0) {
        // The closing block was met while the previous code was being filled up.
        return end_code;
    }

    // The unused bits are the upper ones of current_byte and become the low bits of the code. With
    // 3 bits left and 9-bit codes, the next byte is added shifted by 3, making 11 bits; 9 are used
    // and 2 stay for the next call.
    uint32_t ret = uint32_t(current_byte) >> (8 - bits_left);
    while (code_size > bits_left) {
        if (block_left <= 0) {
            const int r = refill();
            if (r < 0)
                return short(r);
        }
        current_byte = *block_ptr++;
        ret |= uint32_t(current_byte) << bits_left;
        bits_left = short(bits_left + 8);
        --block_left;
    }
    bits_left = short(bits_left - code_size);
    return short(ret & ((1u << code_size) - 1));
}

// Decodes one frame's LZW data into lines for out_line. With store false the same codes are read
// and the same rows counted, but the image is not touched, which makes it usable before any image
// exists. The outcome is left in data_fault and pixels_stored, which Decode checks in place of the
// return value.
short CpImageGIF::decoder(CpFile* fp, bool store, int linewidth, int& bad_code_count)
{
    store_rows = store;
    next_row = 0;
    pixels_stored = 0;
    interlace_done = false;
    bad_code_count = 0;
    data_fault = DataFault::None;

    const int size = get_byte(fp);
    if (size < 0) {
        data_fault = DataFault::Ended;
        return short(size);
    }
    if (size < 2 || size > 9) {
        data_fault = DataFault::CodeSize;
        return -20;
    }
    init_exp(short(size));

    const int width = linewidth > 0 ? linewidth : 0;
    // One spare byte, because put stores a pixel before testing the line length. With width 0,
    // out_line then refuses the empty line and decoding ends.
    std::vector<uint8_t> buf(size_t(width) + 1);
    int filled = 0;
    int oc = 0, fc = 0;
    bool havePrevious = false; // no string yet to extend: the first code is a literal
    // Damaged codes end the frame.
    auto damaged = [&]() -> short {
        data_fault = DataFault::Codes;
        return 0;
    };

    // Hands a full line to out_line; a negative result ends the frame.
    auto put = [&](uint8_t px) -> int {
        buf[size_t(filled++)] = px;
        if (filled >= std::max(width, 1)) {
            const int r = out_line(buf.data(), width);
            filled = 0;
            return r;
        }
        return 0;
    };

    for (;;) {
        int c = get_next_code(fp);
        if (c == end_code)
            break;
        if (c < 0) {
            data_fault = DataFault::Ended;
            return 0;
        }
        if (c == clear_code) {
            // Strings are forgotten by moving next_slot back, without wiping the tables: codes
            // above next_slot are rejected, so old entries cannot be reached before they are
            // overwritten.
            code_size = short(size + 1);
            next_slot = first_free;
            table_limit = short(1 << code_size);
            // Several clear codes in a row act as one.
            do {
                c = get_next_code(fp);
            } while (c == clear_code);
            if (c == end_code)
                break;
            if (c < 0) {
                data_fault = DataFault::Ended;
                return 0;
            }
            // next_slot equals first_free here, and the clear and end codes are already ruled out,
            // so what passes is a plain pixel value.
            if (c >= next_slot)
                return damaged();
            oc = fc = c;
            havePrevious = true;
            const int r = put(uint8_t(c));
            if (r < 0)
                return short(r);
            continue;
        }

        if (!havePrevious) {
            if (c >= clear_code)
                return damaged();
            oc = fc = c;
            havePrevious = true;
            const int r = put(uint8_t(c));
            if (r < 0)
                return short(r);
            continue;
        }

        int sp = 0;
        int code = c;
        // A code equal to next_slot names the string about to be added: the previous string
        // followed by its own first pixel. With size 2 the first free slot is 6; after code 1,
        // code 6 pushes 1, continues with code 1, and gives the pixels 1, 1. Anything higher has
        // no meaning yet.
        if (code >= next_slot) {
            if (code > next_slot) {
                ++bad_code_count;
                return damaged();
            }
            code = oc;
            string_stack[sp++] = uint8_t(fc);
        }
        // Damaged data can chain prefixes in a circle: a string that would overflow the
        // stack ends the frame.
        while (code >= first_free) {
            if (sp >= kStackSize)
                return damaged();
            string_stack[sp++] = suffix_table[code];
            code = prefix_table[code];
        }
        if (sp >= kStackSize)
            return damaged();
        string_stack[sp++] = uint8_t(code);
        // Adds the previous string extended by the first pixel of the current one. When all 4096
        // slots are taken nothing is added and the existing strings stay in use until a clear
        // code.
        if (next_slot < table_limit) {
            fc = code;
            suffix_table[next_slot] = uint8_t(fc);
            prefix_table[next_slot] = uint16_t(oc);
            ++next_slot;
            oc = c;
        }
        // The width grows as soon as the last slot of the present width is filled, before the next
        // code is read: when next_slot reaches 512, codes become 10 bits wide. A later switch
        // would misread everything that follows. 12 bits is the most, matching the 4096 table
        // entries.
        if (next_slot >= table_limit && code_size < 12) {
            table_limit = short(table_limit << 1);
            ++code_size;
        }
        while (sp > 0) {
            // Popping restores the reading order. A negative result means the frame has all its
            // rows, and any surplus pixels are dropped.
            const int r = put(string_stack[--sp]);
            if (r < 0)
                return short(r);
        }
    }
    // An unfinished last line is still handed over, with its real length, so that pixels_stored
    // stays short of the full count and Decode reports the frame as incomplete.
    if (filled > 0 && width > 0)
        return short(out_line(buf.data(), filled));
    return 0;
}

// Places one line by the row counters and returns -1 once every row of the frame has been given
// out, which stops decoder.
int CpImageGIF::out_line(const uint8_t* pixels, int linelen)
{
    if (linelen <= 0 || frame_height <= 0)
        return -1;
    int row;
    if (!interlaced) {
        if (next_row >= frame_height)
            return -1;
        row = next_row++;
    } else {
        if (interlace_done)
            return -1;
        row = interlace_row;
        // Prepares the row for the next call. In a frame 3 rows high the order is 0, 2, 1: after
        // row 0, row 8 and the pass starting at 4 both lie below the frame.
        interlace_row += interlace_step;
        // Passes start at rows 0, 4, 2 and 1 with steps 8, 8, 4 and 2; a pass whose first
        // row lies below the frame is skipped.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        while (interlace_row >= frame_height) {
            if (++interlace_pass >= 4) {
                interlace_done = true;
                break;
            }
            interlace_row = kStart[interlace_pass];
            interlace_step = kStep[interlace_pass];
        }
    }
    // Counted before the store test, so the number is also right for frames that are passed over.
    pixels_stored += uint64_t(linelen);
    if (!store_rows)
        return 0;

    // The image keeps its bottom row first, so frame row 0 goes to the highest address.
    uint8_t* dest = GetBits() + size_t(GetEffWidth()) * size_t(frame_height - 1 - row);
    const int bpp = GetBpp();
    const int n = std::min<int>(linelen, int(GetWidth()));
    if (bpp == 8) {
        std::memcpy(dest, pixels, size_t(n));
    } else if (bpp == 4) {
        // Two pixels share a byte, the left one in the upper half. Each write keeps the other
        // half, and values above 15 are cut to their low four bits.
        for (int x = 0; x < n; ++x) {
            const uint8_t v = pixels[x] & 0x0F;
            if (x & 1)
                dest[x / 2] = uint8_t((dest[x / 2] & 0xF0) | v);
            else
                dest[x / 2] = uint8_t((dest[x / 2] & 0x0F) | (v << 4));
        }
    } else {
        for (int x = 0; x < n; ++x) {
            // The leftmost of eight pixels takes the top bit; x = 10 goes to byte 1 with mask
            // 0x20.
            const uint8_t mask = uint8_t(0x80 >> (x % 8));
            if (pixels[x] & 1)
                dest[x / 8] |= mask;
            else
                dest[x / 8] &= uint8_t(~mask);
        }
    }
    return 0;
}

// Expects the frame's pixels and palette to be in this image already. Parts beyond the right or
// lower edge of the canvas are left out.
void CpImageGIF::GifMix(Canvas& canvas, long left, long top, long transIndex) const
{
    const long w = long(GetWidth()), h = long(GetHeight());
    for (long y = 0; y < h && top + y < long(canvas.height); ++y)
        for (long x = 0; x < w && left + x < long(canvas.width); ++x) {
            const uint8_t idx = GetPixelIndex(x, h - 1 - y);
            if (transIndex != -1 && idx == uint8_t(transIndex))
                continue;
            RGBQUAD c = GetPaletteColor(idx);
            // Marks the pixel as covered, which TakeCanvas later reads as full opacity.
            c.rgbReserved = 255;
            const size_t at = size_t(top + y) * canvas.width + size_t(left + x);
            canvas.rgb[at] = c;
            // Written even after the canvas has stopped being indexed; TakeCanvas then ignores
            // this plane.
            canvas.index[at] = idx;
        }
}
