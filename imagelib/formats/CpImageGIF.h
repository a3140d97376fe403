#pragma once
// GIF codec (GIF87a and GIF89a): frame selection and composition, LZW decoding with
// interlaced rows; writing single images, animations and true-colour images as tiles, with
// plain, hashed LZW or run-length compression.
#include "imagelib/CpImage.h"

#include <cstdint>
#include <vector>

class CpImageGIF : public CpImage
{
public:
#pragma pack(push, 1)
    struct GifScreenDescriptor {
        char header[6];
        uint16_t scrwidth, scrheight;
        uint8_t pflds, bcindx, pxasrat;
    };
    struct GifImageDescriptor {
        uint16_t l, t, w, h;
        uint8_t pf;
    };
    struct GifGraphicControl {
        uint8_t flags;
        uint16_t delaytime;
        uint8_t transpcolindex;
    };
#pragma pack(pop)
    static_assert(sizeof(GifScreenDescriptor) == 13, "screen descriptor layout");
    static_assert(sizeof(GifImageDescriptor) == 9, "image descriptor layout");
    static_assert(sizeof(GifGraphicControl) == 4, "graphic control layout");

    struct tag_TabCol {
        int16_t entry_count = 0;
        uint8_t entries[256][3] = {};
    };

    // State of one run-length compression.
    struct tag_RLE {
        int pixel, base_code, length, repeat_pixel, repeat_max, fresh_table, width, start_width;
        int codes_out, widen_at, start_widen_at, clear_at, start_clear_at, code_budget;
        int clear_value, end_value;
        unsigned int bits;
        int pending_bits;
        uint8_t block[256];
        int block_length;
    };

    CpImageGIF();
    CpImageGIF(const CpImageGIF& other);
    CpImageGIF& operator=(const CpImageGIF& other);
    ~CpImageGIF() override = default;

    bool Decode(CpFile* fp);
    bool Decode(FILE* fp);
    bool Encode(CpFile* fp);
    bool Encode(FILE* fp);
    bool Encode(CpFile* fp, CpImage** pImages, int pagecount, bool bLocalColorMap);
    bool Encode(FILE* fp, CpImage** pImages, int pagecount, bool bLocalColorMap);

    void SetLoops(int loops) { loop_count = loops; }
    long GetLoops() const { return loop_count; }
    void SetDisposalMethod(int dm) { disposal_method = dm; }
    long GetDisposalMethod() const { return disposal_method; }
    void SetComment(const char* sz_comment_in);
    void GetComment(char* sz_comment_out) const;

    // Frames larger than this many pixels are refused rather than allocated.
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

protected:
    // Reading.
    bool DecodeExtension(CpFile* fp);
    int get_num_frames(CpFile* fp, tag_TabCol* TabColSrc);
    short decoder(CpFile* fp, bool store, int linewidth, int& bad_code_count);
    short get_next_code(CpFile* fp);
    short init_exp(short size);
    int get_byte(CpFile* fp);
    int out_line(const uint8_t* pixels, int linelen);
    // The logical screen on which the frames of an animation are composed.
    struct Canvas;
    // Draws the decoded frame (this image) onto the canvas at its place; pixels of the
    // transparent index (-1: none) leave the canvas as it was.
    void GifMix(Canvas& canvas, long left, long top, long transIndex) const;

    // Writing.
    void EncodeHeader(CpFile* fp);
    void EncodeLoopExtension(CpFile* fp);
    void EncodeExtension(CpFile* fp);
    void EncodeComment(CpFile* fp);
    void EncodeBody(CpFile* fp, bool bLocalColorMap);
    bool EncodeRGB(CpFile* fp);
    void Putword(int w, CpFile* fp);
    int GifNextPixel();
    void compressNONE(int init_bits, CpFile* outfile);
    void compressLZW(int init_bits, CpFile* outfile);
    void compressRLE(int init_bits, CpFile* outfile);
    void cl_hash(long hsize);
    void output(short code);
    void char_out(int c);
    void flush_char();
    void rle_clear(tag_RLE* rle);
    void rle_output(tag_RLE* rle, int code);
    void rle_output_plain(tag_RLE* rle, int code);
    void rle_output_flush(tag_RLE* rle);
    void rle_flush(tag_RLE* rle);
    void rle_flush_fromclear(tag_RLE* rle, int count);
    void rle_flush_clearorrep(tag_RLE* rle, int count);
    void rle_flush_withtable(tag_RLE* rle, int count);
    void rle_reset_out_clear(tag_RLE* rle);
    void rle_block_out(tag_RLE* rle, uint8_t c);
    void rle_block_flush(tag_RLE* rle);
    void rle_write_block(tag_RLE* rle);
    static unsigned int rle_compute_triangle_count(unsigned int count, unsigned int nrepcodes);
    static unsigned int rle_isqrt(unsigned int x);

    GifGraphicControl graphic_control{};
    int32_t scan_x = 0, scan_y = 0, pixels_left = 0;
    uint32_t bit_accumulator = 0;
    int32_t bit_count = 0;
    int32_t interlaced = 0, interlace_row = 0, interlace_step = 0, frame_height = 0,
            interlace_pass = 0;
    int32_t read_pos = 0, read_fill = 0;
    uint8_t read_buffer[16385] = {};
    int16_t code_size = 0, clear_code = 0, end_code = 0, first_free = 0, table_limit = 0,
            next_slot = 0, block_left = 0, bits_left = 0;
    uint8_t current_byte = 0;
    uint8_t block_bytes[257] = {};
    uint8_t* block_ptr = nullptr;
    uint8_t string_stack[4096] = {};
    uint8_t suffix_table[4096] = {};
    uint16_t prefix_table[4096] = {};
    int32_t hash_table[5003] = {};
    uint16_t code_table[5003] = {};
    int32_t code_width = 0;
    int16_t max_code = 0, next_code = 0;
    int32_t clear_pending = 0, init_width = 0;
    CpFile* out_stream = nullptr;
    int32_t out_clear_code = 0, out_end_code = 0;
    int32_t packet_length = 0;
    uint8_t packet[256] = {};
    char comment[256] = {};
    int32_t loop_count = 0;
    int32_t disposal_method = 0;

private:
    // What the counting pass learns of each frame: its rectangle, whether it brings its own
    // colour table, and its graphic control (transparent index or -1, disposal method).
    struct FrameNote {
        uint32_t left, top, width, height;
        bool localTable;
        long transIndex;
        int disposal;
    };
    // How the data of the last decoded frame ended.
    enum class DataFault { None, CodeSize, Codes, Ended };

    // Copies every field of the codec (the image itself is copied by the caller).
    void CopyState(const CpImageGIF& other);
    // Makes the composed canvas this image: indexed with the global table when every frame
    // used it with one transparency, else 24-bit; an alpha plane marks what no frame covers.
    bool TakeCanvas(const Canvas& canvas, const tag_TabCol& global, long transIndex);
    // Resets the read-ahead and the interlace state before a frame's data.
    void begin_frame(uint8_t flags, uint32_t height);
    // Resets the code writer before plain or LZW codes.
    void start_codes(int init_bits, CpFile* outfile);

    // Row bookkeeping of the frame being decoded: the next row of a non-interlaced frame, the
    // pixels stored so far, and whether the rows go into the image or are only passed over.
    int32_t next_row = 0;
    uint64_t pixels_stored = 0;
    bool store_rows = false;
    bool interlace_done = false;
    DataFault data_fault = DataFault::None;
    // A graphic control extension was read since the last image descriptor.
    bool control_seen = false;
    std::vector<FrameNote> frame_notes;
};
