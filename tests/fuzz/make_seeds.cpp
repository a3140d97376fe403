// Writes the seed files of the formats that the reader fixtures do not cover: small images
// from the library's own encoders, a small metafile of each kind, small stacks of every
// camera format, project files of each version, a transform file. Usage:
//   make_seeds <corpus folder>
// It writes into <corpus folder>/<target>/ (the target's name without "fuzz_").
#include "app/ProjectData.h"
#include "stacks/SpeFile.h"
#include "imagelib/CpImage.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/TransformFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Collects each seed as a byte vector and hands it to Save, which writes it to g_root/target/name.
// main stores the corpus folder in g_root before anything is saved, makes a scratch folder, then
// runs Images, Stacks, Projects and Transform in turn. The bytes come from the library's encoders
// or from the little-endian Put helpers; the synthetic stacks pass through scratch files, since
// their writers take a path. A seed that cannot be written ends the program with code 1, while a
// picture or project that does not encode leaves no seed and the run goes on.
void Save(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes);

using Bytes = std::vector<uint8_t>;
std::string g_root;

// Appends the low 16 bits, low byte first, and drops what lies above them: 0x0102 becomes 02 01.
void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
// memcpy takes the bit pattern of the float without breaking the aliasing rules; 1.0f is appended
// as 00 00 80 3F.
void PutF(Bytes& b, float f) { uint32_t v; std::memcpy(&v, &f, 4); Put32(b, v); }

// Image seeds also go to the try-every-decoder target.
void Save(const std::string& target, const std::string& name, const Bytes& bytes)
{
    // The inner call carries the target decode_any, which fails this test, so the recursion goes
    // one level deep. All decode_ targets share that folder, so two of them must not use the same
    // file name.
    if (target.rfind("decode_", 0) == 0 && target != "decode_any")
        Save("decode_any", name, bytes);
    const std::string dir = g_root + "/" + target;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// A small picture with a gradient and a few colours, at the given depth (0: 8-bit grey).
CpImage Picture(DWORD bpp)
{
    CpImage img(10, 7, 24);
    // RGBQUAD lists blue, green, red: blue rises with x to 225, green with y to 216, and red is
    // 255 where x + y is odd. The factors 25 and 36 keep the products within a byte.
    for (long y = 0; y < 7; ++y)
        for (long x = 0; x < 10; ++x)
            img.SetPixelColor(x, y, RGBQUAD{BYTE(x * 25), BYTE(y * 36), BYTE((x + y) & 1 ? 255 : 0), 0});
    // Depth 24 enters neither branch and keeps the picture as drawn.
    if (bpp == 0)
        img.GrayScale();
    else if (bpp < 24)
        img.DecreaseBpp(bpp, false);
    return img;
}

// Encodes the picture at the first depth the format takes.
void Encoded(const std::string& target, const std::string& name, DWORD format, std::vector<DWORD> depths)
{
    // The list is an order of preference: {8, 24} reaches 24 only if encoding at 8 fails. Each try
    // draws a fresh picture, so a reduced one is not reduced again.
    for (DWORD bpp : depths) {
        CpImage img = Picture(bpp);
        BYTE* buffer = nullptr;
        long size = 0;
        if (img.Encode(buffer, size, format)) {
            // The bytes are copied out before the encoder's block, which belongs to the caller, is
            // released with free.
            Save(target, name, Bytes(buffer, buffer + size));
            std::free(buffer);
            return;
        }
    }
    std::fprintf(stderr, "format %u: no depth encodes\n", unsigned(format));
}

// A placeable WMF: pen, brush, rectangle, ellipse, polygon and a line of text.
Bytes Wmf()
{
    Bytes rec;
    // The size field counts 16-bit words: two for itself, one for the function and one for each
    // parameter. The rectangle with its four parameters takes 7.
    auto record = [&](uint16_t function, std::vector<int> params) {
        Put32(rec, uint32_t(3 + params.size()));
        Put16(rec, function);
        for (int p : params)
            Put16(rec, uint32_t(p) & 0xFFFF);
    };
    record(0x020B, {0, 0});                 // window origin
    record(0x020C, {200, 400});             // window extent y, x
    record(0x02FC, {0, 0x00FF, 0x0000, 0}); // solid red brush
    record(0x012D, {0});
    record(0x02FA, {0, 2, 0, 0x00FF, 0});   // pen
    record(0x012D, {1});
    record(0x041B, {100, 200, 0, 0});       // rectangle
    record(0x0418, {200, 400, 100, 200});   // ellipse
    record(0x0324, {3, 10, 10, 300, 20, 150, 190}); // polygon
    // Both characters share one word, with 'O' in the low byte because Put16 writes that one
    // first.
    record(0x0521, {2, 'O' | ('K' << 8), 50, 50});  // text "OK" at (50, 50)
    Put32(rec, 3);
    Put16(rec, 0);
    Bytes b;
    Put32(b, 0x9AC6CDD7u);
    Put16(b, 0);
    for (int v : {0, 0, 400, 200})
        Put16(b, uint32_t(v));
    Put16(b, 1440);
    Put32(b, 0);
    uint16_t sum = 0;
    // The checksum is the XOR of the ten words written so far, so it must be computed after them
    // and before it is appended itself.
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(b[i] | (b[i + 1] << 8));
    Put16(b, sum);
    Put16(b, 1);
    Put16(b, 9);
    Put16(b, 0x0300);
    // The file size is in words and covers the 18-byte standard header and the records, but not
    // the 22-byte placeable header before them: (18 + 134) / 2 = 76.
    Put32(b, uint32_t((18 + rec.size()) / 2));
    Put16(b, 4);
    Put32(b, 16);
    Put16(b, 0);
    b.insert(b.end(), rec.begin(), rec.end());
    return b;
}

// An enhanced metafile: brush, null pen, rectangle, ellipse.
Bytes Emf()
{
    Bytes body;
    uint32_t count = 0;
    // Unlike in the WMF, the size is in bytes and includes the 8 bytes of type and size, so four
    // parameters give 24. The counter feeds the record count in the header.
    auto record = [&](uint32_t type, std::vector<int32_t> params) {
        Put32(body, type);
        Put32(body, uint32_t(8 + 4 * params.size()));
        for (int32_t p : params)
            Put32(body, uint32_t(p));
        ++count;
    };
    record(39, {1, 0, 0xFF0000, 0});
    record(37, {1});
    record(37, {int32_t(0x80000008u)});
    record(43, {50, 0, 100, 50});
    record(42, {0, 0, 40, 30});
    // The closing record repeats its size of 20 as its last value. It bypasses the lambda and is
    // not counted there.
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u})
        Put32(body, v);
    Bytes h;
    Put32(h, 1);
    Put32(h, 108);
    for (int32_t v : {0, 0, 100, 50})
        Put32(h, uint32_t(v));
    for (int32_t v : {0, 0, 2600, 1300})
        Put32(h, uint32_t(v));
    Put32(h, 0x464D4520u);
    Put32(h, 0x10000);
    // The total is the 108-byte header plus the body. The count adds 2 for the header, which is
    // itself a record, and for the closing record: 5 + 2 = 7.
    Put32(h, uint32_t(108 + body.size()));
    Put32(h, count + 2);
    Put16(h, 4);
    Put16(h, 0);
    for (uint32_t v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u, 0u, 0u, 0u, 320000u, 240000u})
        Put32(h, v);
    h.insert(h.end(), body.begin(), body.end());
    return h;
}

// A file that does not open gives an empty vector. The character is held in an int so that the
// byte 0xFF is not mistaken for EOF.
Bytes ReadFile(const std::string& path)
{
    Bytes b;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            b.push_back(uint8_t(c));
        std::fclose(f);
    }
    return b;
}

// The number after the file name selects the encoder; the extension plays no part in Encoded, so
// the two must be kept in step by hand.
void Images()
{
    Encoded("decode_bmp", "rgb24.bmp", 1, {24});
    Encoded("decode_bmp", "pal4.bmp", 1, {4});
    Encoded("decode_gif", "pal8.gif", 2, {8});
    Encoded("decode_jpg", "rgb24.jpg", 3, {24});
    Encoded("decode_png", "pal8.png", 4, {8});
    Encoded("decode_ico", "pal8.ico", 5, {8, 24});
    Encoded("decode_tif", "rgb24.tif", 6, {24});
    Encoded("decode_tga", "rgb24.tga", 7, {24});
    Encoded("decode_tga", "pal8.tga", 7, {8});
    Encoded("decode_pcx", "pal8.pcx", 8, {8});
    Encoded("decode_pcx", "rgb24.pcx", 8, {24});
    Encoded("decode_wbmp", "mono.wbmp", 9, {1});
    Encoded("decode_jp2", "rgb24.jp2", 11, {24});
    Encoded("decode_jpc", "rgb24.jpc", 12, {24});
    Encoded("decode_pgx", "grey.pgx", 13, {0});
    Encoded("decode_pnm", "rgb24.ppm", 14, {24});
    Encoded("decode_ras", "rgb24.ras", 15, {24});
    Encoded("decode_ras", "grey.ras", 15, {0});
    Save("decode_wmf", "shapes.wmf", Wmf());
    Save("decode_wmf", "shapes.emf", Emf());
}

void Stacks(const std::string& scratch)
{
    synth::StackConfig cfg;
    cfg.width = 12;
    cfg.height = 9;
    cfg.frames = 3;
    cfg.particles = 1;
    cfg.margin = 3;
    const synth::Stack s = synth::Generate(cfg);
    const std::string spe16 = scratch + "/s16.spe", speF = scratch + "/sf.spe", tif = scratch + "/s16.tif";
    synth::WriteSpe16(spe16, s);
    synth::WriteSpeFloat(speF, s);
    synth::WriteTiff16(tif, s);
    Save("stack_spe", "synth16.spe", ReadFile(spe16));
    Save("stack_spe", "synthfloat.spe", ReadFile(speF));
    Save("stack_tif", "synth16.tif", ReadFile(tif));
    // The same file serves as a stack and as a single image, and through Save it also lands in
    // decode_any.
    Save("decode_tif", "synth16.tif", ReadFile(tif));

    // ifi: 256-byte header (type at 12, width at 14, height at 16), then float frames.
    for (int type : {1, 3}) {
        // Only the low byte of each header field is set, which is enough for values below 256.
        // Both types get the same 48 floats, from 100 to 241 in steps of 3.
        Bytes b(256, 0);
        b[12] = uint8_t(type);
        b[14] = 6;
        b[16] = 4;
        for (int i = 0; i < 2 * 6 * 4; ++i)
            PutF(b, float(i * 3 + 100));
        Save("stack_ifi", type == 3 ? "two_channels.ifi" : "one_channel.ifi", b);
    }

    // FITS with header cards: 2880-byte blocks of 80-character cards, then big-endian data.
    for (int bitpix : {16, -32}) {
        std::string h;
        // Pads a card to 80 characters. The text must not be longer, or the unsigned subtraction
        // wraps to a huge count.
        auto card = [&](const std::string& text) { h += text + std::string(80 - text.size(), ' '); };
        card("SIMPLE  =                    T");
        // Right-aligns the number in 20 characters: 18 blanks before 16, 17 before -32.
        card("BITPIX  = " + std::string(20 - std::to_string(bitpix).size(), ' ') + std::to_string(bitpix));
        card("NAXIS   =                    3");
        card("NAXIS1  =                    8");
        card("NAXIS2  =                    6");
        card("NAXIS3  =                    2");
        if (bitpix == 16)
            card("BZERO   =                32768");
        card("END");
        h.resize(2880, ' ');
        Bytes b(h.begin(), h.end());
        for (int i = 0; i < 8 * 6 * 2; ++i) {
            uint32_t v;
            if (bitpix == 16) {
                v = uint32_t(i * 100) & 0xFFFF;
                b.push_back(uint8_t(v >> 8));
                b.push_back(uint8_t(v));
            } else {
                const float f = float(i) * 1.5f;
                std::memcpy(&v, &f, 4);
                // Takes the top byte first, which gives big-endian order whatever the host uses.
                for (int k = 3; k >= 0; --k)
                    b.push_back(uint8_t(v >> (8 * k)));
            }
        }
        // Rounds up to whole blocks: 2880 + 192 bytes of 16-bit data become 5760.
        b.resize((b.size() + 2879) / 2880 * 2880, 0);
        Save("stack_fits", bitpix == 16 ? "cards16.fits" : "cardsfloat.fits", b);
    }

    // bin: 50 square frames of 16-bit samples, no header; raw: one 256 x 256 frame.
    Bytes bin(size_t(50) * 8 * 8 * 2);
    for (size_t i = 0; i < bin.size(); ++i)
        bin[i] = uint8_t(i * 7);
    Save("stack_bin", "frames8x8.bin", bin);
    Bytes raw(size_t(256) * 256 * 2);
    // A row holds 512 bytes, and 512 % 251 is 10, so each row starts 10 further on in the pattern
    // than the one below it in memory.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i % 251);
    Save("stack_raw", "frame.raw", raw);
}

void Projects()
{
    ProjectData p;
    std::strcpy(p.stackName, "cell1.spe");
    p.frameTime = 0.1f;
    p.pixelSize = 0.16f;
    p.particleSize = 0.7f;
    p.maxDisplacement = 0.7f;
    p.eccentricityMax = 1.7f;
    p.deathFrames = 3;
    p.shortTrajectories = 41;
    p.frameCount = 20;
    p.detectionFraction = 0.5f;
    p.zoom[0] = p.zoom[1] = p.zoom[2] = p.zoom[3] = 1;
    std::string error;
    Bytes bytes;
    // One project is encoded three times with only the version changed, before any region, plane
    // or track is added.
    for (int32_t version : {9876, 9877, 9878}) {
        p.version = version;
        if (EncodeProject(p, bytes, error))
            Save("project", "empty" + std::to_string(version) + ".prj", bytes);
    }

    // A region, a frozen channel image of 4 x 3 and one short trajectory.
    p.version = 9878;
    p.regionDefined = 1;
    p.regionPixels = {{1, 1}, {2, 1}, {1, 2}};
    p.regionVertices = {{0, 0, 0, 0}, {3, 0, 3, 0}, {0, 2, 0, 2}};
    p.fixLeft = 1;
    p.planeWidth = 4;
    p.planeHeight = 3;
    // Holds one value for each of the 4 x 3 plane pixels, so the count must follow planeWidth and
    // planeHeight.
    p.frozenPlane.assign(12, 7);
    ProjectTrack t{};
    t.record.firstFrame = 2;
    t.record.lastFrame = 4;
    // Points are indexed by frame number, and the loop fills exactly firstFrame to lastFrame; the
    // others stay zero from the braces above. At frame 2 x is 3.5 and ix is cut to 3.
    for (int f = 2; f <= 4; ++f) {
        tracking::TrackPoint& pt = t.record.points[f];
        pt.x = pt.alignedX = 1.5f + f;
        pt.y = pt.alignedY = 2.0f;
        pt.ix = int32_t(pt.x);
        pt.iy = 2;
        pt.frame = f;
        pt.present = 1;
    }
    p.particles.push_back(t);
    if (EncodeProject(p, bytes, error))
        Save("project", "region_plane_track.prj", bytes);
    else
        std::fprintf(stderr, "project: %s\n", error.c_str());
}

void Transform()
{
    tracking::TransformFileData d;
    d.savedPath = "D:/run/cell.trf";
    d.height = 256;
    d.width = 512;
    d.flags[0] = d.flags[1] = 1;
    d.params[0] = 3.5;
    d.params[1] = -1.25;
    d.checks[1] = 1;
    d.checks[5] = 1;
    d.alignOn = 1;
    const std::string s = tracking::EncodeTransformFile(d);
    // Copying by iterators keeps zero bytes inside the encoded string.
    Save("transform", "shift.trf", Bytes(s.begin(), s.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    g_root = argv[1];
    const std::string scratch = g_root + "/.scratch";
    // Must come before Stacks, whose writers put their files here.
    std::filesystem::create_directories(scratch);
    Images();
    Stacks(scratch);
    Projects();
    Transform();
    std::filesystem::remove_all(scratch);
    return 0;
}
