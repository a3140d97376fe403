// The WMF and EMF reader: header checks, picture sizes and their limit, the messages, and
// metafiles built here rendered to the expected pixels.
#include "imagelib/formats/CpImageWMF.h"
#include "imagelib/formats/MetafilePlayer.h"

#include "tests/formats/Fmt2Support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fmt2;

namespace {

// ---- Windows metafile builder ----
struct WmfBuilder {
    Bytes records;
    uint16_t objects = 4;
    void Record(uint16_t function, std::vector<int> params)
    {
        Put32(records, uint32_t(3 + params.size()));
        Put16(records, function);
        for (int p : params)
            Put16(records, uint32_t(p) & 0xFFFF);
    }
    // Placeable header with bounds and units per inch; checksum computed unless given.
    Bytes File(int left, int top, int right, int bottom, int upi, int checksum = -1) const
    {
        Bytes b;
        Put32(b, 0x9AC6CDD7u);
        Put16(b, 0);
        for (int v : {left, top, right, bottom})
            Put16(b, uint32_t(v) & 0xFFFF);
        Put16(b, uint32_t(upi));
        Put32(b, 0);
        uint16_t sum = 0;
        for (size_t i = 0; i < 20; i += 2)
            sum ^= uint16_t(b[i] | (b[i + 1] << 8));
        Put16(b, checksum >= 0 ? uint32_t(checksum) : sum);
        Bytes body = records;
        Put32(body, 3);  // EOF record
        Put16(body, 0);
        Put16(b, 1);                                  // type
        Put16(b, 9);                                  // header words
        Put16(b, 0x0300);                             // version
        Put32(b, uint32_t((18 + body.size()) / 2));   // size in words
        Put16(b, objects);
        Put32(b, 16);                                 // largest record
        Put16(b, 0);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }
};

enum : uint16_t {
    W_SETWINDOWORG = 0x020B, W_SETWINDOWEXT = 0x020C, W_CREATEBRUSH = 0x02FC,
    W_CREATEPEN = 0x02FA, W_SELECT = 0x012D, W_RECTANGLE = 0x041B, W_ELLIPSE = 0x0418,
    W_POLYGON = 0x0324, W_POLYPOLYGON = 0x0538, W_LINETO = 0x0213, W_MOVETO = 0x0214,
    W_SAVEDC = 0x001E, W_RESTOREDC = 0x0127, W_TEXTOUT = 0x0521, W_ARC = 0x0817, W_PIE = 0x081A,
    W_DELETE = 0x01F0, W_CREATEFONT = 0x02FB,
};

// Left half red in a 1440 x 720 window at 1440 units per inch: 96 x 48 pixels.
Bytes RedLeftHalfWmf()
{
    WmfBuilder w;
    w.Record(W_SETWINDOWORG, {0, 0});
    w.Record(W_SETWINDOWEXT, {720, 1440});           // y, x
    w.Record(W_CREATEBRUSH, {0, 0x00FF, 0x0000, 0});  // solid, red
    w.Record(W_SELECT, {0});
    w.Record(W_CREATEPEN, {5, 0, 0, 0, 0});           // null pen
    w.Record(W_SELECT, {1});
    w.Record(W_RECTANGLE, {720, 720, 0, 0});          // bottom, right, top, left
    return w.File(0, 0, 1440, 720, 1440);
}

// ---- Enhanced metafile builder ----
struct EmfBuilder {
    Bytes records;
    uint32_t count = 0;
    void Record(uint32_t type, std::vector<int32_t> params)
    {
        Put32(records, type);
        Put32(records, uint32_t(8 + 4 * params.size()));
        for (int32_t p : params)
            Put32(records, uint32_t(p));
        ++count;
    }
    Bytes File(int32_t l, int32_t t, int32_t r, int32_t b) const
    {
        Bytes body = records;
        for (uint32_t v : {14u, 20u, 0u, 16u, 20u})  // EOF
            Put32(body, v);
        Bytes h;
        Put32(h, 1);
        Put32(h, 108);
        for (int32_t v : {l, t, r, b})
            Put32(h, uint32_t(v));
        for (int32_t v : {0, 0, r * 26, b * 26})  // frame in 0.01 mm
            Put32(h, uint32_t(v));
        Put32(h, 0x464D4520u);
        Put32(h, 0x10000);
        Put32(h, uint32_t(108 + body.size()));
        Put32(h, count + 2);
        Put16(h, 4);  // handles
        Put16(h, 0);
        for (uint32_t v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u, 0u, 0u, 0u, 320000u, 240000u})
            Put32(h, v);
        h.insert(h.end(), body.begin(), body.end());
        return h;
    }
};

enum : uint32_t {
    E_CREATEBRUSH = 39, E_SELECT = 37, E_RECTANGLE = 43, E_ELLIPSE = 42, E_POLYGON16 = 86,
    E_SAVEDC = 33, E_RESTOREDC = 34, E_SETWORLD = 35, E_CREATEPEN = 38, E_LINETO = 54,
    E_MOVETO = 27, E_BEGINPATH = 59, E_ENDPATH = 60, E_FILLPATH = 62, E_POLYPOLYGON = 8,
    E_PIE = 47, E_DELETE = 40, E_SETWINDOWEXT = 9, E_SETVIEWPORTEXT = 11, E_SETMAPMODE = 17,
};
const int32_t kNullPen = int32_t(0x80000008u);

// Right half blue in bounds 0, 0, 100, 50.
Bytes BlueRightHalfEmf()
{
    EmfBuilder e;
    e.Record(E_CREATEBRUSH, {1, 0, 0xFF0000, 0});  // solid, blue
    e.Record(E_SELECT, {1});
    e.Record(E_SELECT, {kNullPen});
    e.Record(E_RECTANGLE, {50, 0, 100, 50});
    return e.File(0, 0, 100, 50);
}

// A bottom-up DIB of `bpp` bits: header, colour table, rows (bottom row first).
Bytes Dib(int32_t width, int32_t height, uint16_t bpp, const std::vector<uint32_t>& palette,
          const std::vector<Bytes>& rowsBottomUp)
{
    Bytes b;
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, bpp);
    for (uint32_t v : {0u, 0u, 0u, 0u, uint32_t(palette.size()), 0u})
        Put32(b, v);
    for (uint32_t c : palette)
        Put32(b, c);  // 0x00RRGGBB as blue, green, red, 0
    for (Bytes row : rowsBottomUp) {
        row.resize((row.size() + 3) & ~size_t(3), 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// Appends a little-endian byte run to an EMF record's parameters as 32-bit words.
std::vector<int32_t> Words(const Bytes& bytes)
{
    Bytes b = bytes;
    b.resize((b.size() + 3) & ~size_t(3), 0);
    std::vector<int32_t> w;
    for (size_t i = 0; i < b.size(); i += 4)
        w.push_back(int32_t(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t(b[i + 3]) << 24)));
    return w;
}

bool DecodeWmf(CpImageWMF& codec, const Bytes& bytes, long fw = 0, long fh = 0)
{
    ByteStream s(bytes);
    return codec.Decode(s.get(), fw, fh);
}

// Counts the bytes read from a memory stream.
class CountingFile : public CpMemFile {
public:
    using CpMemFile::CpMemFile;
    size_t Read(void* buffer, size_t size, size_t count) override
    {
        const size_t n = CpMemFile::Read(buffer, size, count);
        bytesRead += n * size;
        return n;
    }
    size_t bytesRead = 0;
};

}  // namespace

TEST(WmfCodec, PlaceableWmfRendersToItsPixels)
{
    CpImageWMF img;
    ASSERT_TRUE(DecodeWmf(img, RedLeftHalfWmf())) << img.GetLastError();
    EXPECT_EQ(img.GetWidth(), 96u);
    EXPECT_EQ(img.GetHeight(), 48u);
    EXPECT_EQ(img.GetBpp(), 24);
    EXPECT_EQ(img.GetType(), DWORD(CPIMAGE_FORMAT_WMF));
    for (long y : {2L, 24L, 45L}) {
        EXPECT_EQ(ColourAt(img, 10, y), (Rgb3{255, 0, 0}));
        // The background is the window colour.
        EXPECT_EQ(ColourAt(img, 80, y), (Rgb3{255, 255, 255}));
    }
}

// The records are played by the player installed at start-up; the image library alone has
// none and refuses the picture with a message instead of handing back an empty image.
TEST(WmfCodec, RecordsArePlayedByTheInstalledPlayer)
{
    struct Reinstall {
        ~Reinstall() { InstallMetafilePlayer(); }
    } reinstall;
    SetMetafilePlayer(nullptr);
    for (const Bytes& file : {RedLeftHalfWmf(), BlueRightHalfEmf()}) {
        CpImageWMF img;
        EXPECT_FALSE(DecodeWmf(img, file));
        EXPECT_STREQ(img.GetLastError(), "no metafile player installed");
        CpImage any;
        CpMemFile mem(const_cast<BYTE*>(file.data()), DWORD(file.size()));
        EXPECT_FALSE(any.Decode(&mem, CPIMAGE_FORMAT_UNKNOWN));
    }

    InstallMetafilePlayer();
    CpImageWMF img;
    ASSERT_TRUE(DecodeWmf(img, RedLeftHalfWmf())) << img.GetLastError();
    EXPECT_EQ(ColourAt(img, 10, 24), (Rgb3{255, 0, 0}));
}

TEST(WmfCodec, EnhancedMetafileRendersToItsPixels)
{
    CpImageWMF img;
    ASSERT_TRUE(DecodeWmf(img, BlueRightHalfEmf())) << img.GetLastError();
    EXPECT_EQ(img.GetWidth(), 100u);
    EXPECT_EQ(img.GetHeight(), 50u);
    EXPECT_EQ(ColourAt(img, 20, 25), (Rgb3{255, 255, 255}));
    EXPECT_EQ(ColourAt(img, 80, 25), (Rgb3{0, 0, 255}));
}

TEST(WmfCodec, PictureSizes)
{
    struct Case {
        const char* what;
        Bytes file;
        long forceW, forceH;
        DWORD w, h;
    };
    const std::vector<Case> cases = {
        {"EMF wider than the limit", EmfBuilder().File(0, 0, 8000, 2000), 0, 0, 4000, 1000},
        {"EMF taller than the limit", EmfBuilder().File(0, 0, 3000, 9000), 0, 0, 1333, 4000},
        {"EMF with offset bounds", EmfBuilder().File(-20, 10, 30, 40), 0, 0, 50, 30},
        {"forced size", RedLeftHalfWmf(), 30, 20, 30, 20},
        {"forced width only", BlueRightHalfEmf(), 40, 0, 40, 50},
        {"WMF at 2540 units per inch", WmfBuilder().File(0, 0, 2540, 254, 2540), 0, 0, 96, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImageWMF img;
        ASSERT_TRUE(DecodeWmf(img, c.file, c.forceW, c.forceH)) << img.GetLastError();
        EXPECT_EQ(img.GetWidth(), c.w);
        EXPECT_EQ(img.GetHeight(), c.h);
    }
}

TEST(WmfCodec, RefusalsAndTheirTexts)
{
    const WmfBuilder w;
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    Bytes plainWmf = RedLeftHalfWmf();
    plainWmf.erase(plainWmf.begin(), plainWmf.begin() + 22);
    const std::vector<Case> cases = {
        {"bad checksum", w.File(0, 0, 100, 100, 96, 0x1234), "corrupted WMF"},
        {"0 units per inch", w.File(0, 0, 100, 100, 0), "corrupted WMF"},
        {"2541 units per inch", w.File(0, 0, 100, 100, 2541), "corrupted WMF"},
        {"plain WMF without placeable header", plainWmf, "corrupted WMF"},
        {"EMF with equal left and right", EmfBuilder().File(5, 0, 5, 100), "empty WMF"},
        {"WMF of zero height", w.File(0, 10, 100, 10, 96), "empty WMF"},
        {"neither", Bytes(200, 0x41), "corrupted WMF"},
        {"empty stream", Bytes{}, "corrupted WMF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpImageWMF img;
        EXPECT_FALSE(DecodeWmf(img, c.file));
        EXPECT_STREQ(img.GetLastError(), c.error);
    }

    // A negative extent makes no picture and leaves no text.
    CpImageWMF negative;
    EXPECT_FALSE(DecodeWmf(negative, w.File(100, 0, 0, 100, 96)));
    EXPECT_STREQ(negative.GetLastError(), "");

    CpImageWMF cancelled;
    cancelled.SetEscape(1);
    EXPECT_FALSE(DecodeWmf(cancelled, BlueRightHalfEmf()));
    EXPECT_STREQ(cancelled.GetLastError(), "Cancelled");

    CpImageWMF writer;
    writer.Create(4, 4, 24);
    EXPECT_FALSE(writer.Encode(nullptr));
    EXPECT_STREQ(writer.GetLastError(), "");
    CpMemFile out;
    out.Open();
    EXPECT_FALSE(writer.Encode(&out));
    EXPECT_STREQ(writer.GetLastError(), "Save WMF not supported");
    EXPECT_FALSE(writer.Decode(nullptr));
}

TEST(WmfCodec, OtherDataIsRefusedFromItsFirstBytes)
{
    // A large stream of another kind is not read whole before it is refused.
    Bytes big(4 << 20, 0);
    big[0] = 'I';
    big[1] = 'I';
    CountingFile f(big.data(), DWORD(big.size()));
    CpImageWMF img;
    EXPECT_FALSE(img.Decode(&f));
    EXPECT_STREQ(img.GetLastError(), "corrupted WMF");
    EXPECT_LT(f.bytesRead, 256u);

    // An EMF header that claims more bytes than the stream holds.
    Bytes emf = BlueRightHalfEmf();
    emf[48] = 0xF0;
    emf[49] = 0xFF;
    emf[50] = 0xFF;
    emf[51] = 0x7F;
    CpImageWMF lying;
    EXPECT_FALSE(DecodeWmf(lying, emf));
    EXPECT_STREQ(lying.GetLastError(), "corrupted WMF");
}

TEST(WmfCodec, SavedStatesTransformsAndPaths)
{
    // A green ellipse drawn through a world transform that halves x, inside a saved state;
    // after the restore a black pen line along the bottom.
    EmfBuilder e;
    e.Record(E_SAVEDC, {});
    e.Record(E_SETWORLD, {0x3F000000, 0, 0, 0x3F800000, 0, 0});  // 0.5, 0, 0, 1, 0, 0
    e.Record(E_CREATEBRUSH, {1, 0, 0x00FF00, 0});
    e.Record(E_SELECT, {1});
    e.Record(E_SELECT, {kNullPen});
    e.Record(E_ELLIPSE, {0, 0, 200, 100});
    e.Record(E_RESTOREDC, {-1});
    e.Record(E_CREATEPEN, {2, 0, 3, 0, 0x000000});  // solid, width 3, black
    e.Record(E_SELECT, {2});
    e.Record(E_MOVETO, {0, 90});
    e.Record(E_LINETO, {200, 90});
    // A path: a red filled triangle in the right half.
    e.Record(E_CREATEBRUSH, {3, 0, 0x0000FF, 0});
    e.Record(E_SELECT, {3});
    e.Record(E_BEGINPATH, {});
    e.Record(E_MOVETO, {150, 10});
    e.Record(E_LINETO, {190, 70});
    e.Record(E_LINETO, {110, 70});
    e.Record(E_LINETO, {150, 10});
    e.Record(E_ENDPATH, {});
    e.Record(E_FILLPATH, {0, 0, 200, 100});
    CpImageWMF img;
    ASSERT_TRUE(DecodeWmf(img, e.File(0, 0, 200, 100)));
    auto at = [&](long x, long yTop) { return ColourAt(img, x, 99 - yTop); };
    EXPECT_EQ(at(50, 50), (Rgb3{0, 255, 0}));       // ellipse centre, x halved
    EXPECT_EQ(at(130, 30), (Rgb3{255, 255, 255}));  // outside the halved ellipse
    EXPECT_EQ(at(60, 90), (Rgb3{0, 0, 0}));         // the line
    EXPECT_EQ(at(150, 50), (Rgb3{255, 0, 0}));      // inside the triangle
}

// A 2 x 1 bitmap, red then blue, stretched over the right half; a pattern blit of the
// selected brush over the top-left quarter.
Bytes BitmapEmf()
{
    const Bytes dib = Dib(2, 1, 24, {}, {Bytes{0, 0, 255, 255, 0, 0}});
    EmfBuilder e;
    // STRETCHDIBITS: bounds, dest x y, src x y w h, bmi offset size, bits offset size,
    // usage, rop, dest w h; the bitmap follows (offsets from the record start).
    std::vector<int32_t> p = {0, 0, 0, 0, 100, 0, 0, 0, 2, 1, 80, 40, 120, 8, 0, 0x00CC0020, 100, 100};
    for (int32_t w : Words(dib))
        p.push_back(w);
    e.Record(81, p);
    e.Record(E_CREATEBRUSH, {1, 0, 0x00FF00, 0});
    e.Record(E_SELECT, {1});
    // BITBLT without a bitmap: PATCOPY with the green brush over 0, 0, 50, 50.
    std::vector<int32_t> blt = {0, 0, 50, 50, 0, 0, 50, 50, 0x00F00021, 0, 0,
                                0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 0, 0, 0, 0};
    e.Record(76, blt);
    return e.File(0, 0, 200, 100);
}

TEST(WmfCodec, BitmapsAndPatternBlits)
{
    CpImageWMF emf;
    ASSERT_TRUE(DecodeWmf(emf, BitmapEmf()));
    auto at = [&](const CpImage& img, long x, long yTop) {
        return ColourAt(img, x, long(img.GetHeight()) - 1 - yTop);
    };
    EXPECT_EQ(at(emf, 120, 50), (Rgb3{255, 0, 0}));
    EXPECT_EQ(at(emf, 180, 50), (Rgb3{0, 0, 255}));
    EXPECT_EQ(at(emf, 25, 25), (Rgb3{0, 255, 0}));
    EXPECT_EQ(at(emf, 25, 75), (Rgb3{255, 255, 255}));

    // WMF STRETCHDIB of a 1 x 2 palette bitmap (top entry 1 yellow, bottom entry 0 black)
    // over the whole 1440 x 720 window.
    const Bytes dib = Dib(1, 2, 8, {0x000000, 0xFFFF00}, {Bytes{0}, Bytes{1}});
    WmfBuilder w;
    std::vector<int> params = {0x0020, 0x00CC, 0, 2, 1, 0, 0, 720, 1440, 0, 0};
    for (size_t i = 0; i < dib.size(); i += 2)
        params.push_back(dib[i] | (dib[i + 1] << 8));
    w.Record(0x0F43, params);
    CpImageWMF wmf;
    ASSERT_TRUE(DecodeWmf(wmf, w.File(0, 0, 1440, 720, 1440)));
    EXPECT_EQ(at(wmf, 50, 5), (Rgb3{255, 255, 0}));
    EXPECT_EQ(at(wmf, 50, 40), (Rgb3{0, 0, 0}));
}

TEST(WmfCodec, ClipRectanglesNarrowDrawingUntilRestored)
{
    EmfBuilder e;
    e.Record(E_SAVEDC, {});
    e.Record(30, {0, 0, 50, 50});  // INTERSECTCLIPRECT
    e.Record(E_CREATEBRUSH, {1, 0, 0xFF0000, 0});
    e.Record(E_SELECT, {1});
    e.Record(E_SELECT, {kNullPen});
    e.Record(E_RECTANGLE, {0, 0, 100, 100});
    e.Record(E_RESTOREDC, {-1});
    e.Record(E_CREATEBRUSH, {2, 0, 0x00FF00, 0});
    e.Record(E_SELECT, {2});
    e.Record(E_SELECT, {kNullPen});
    e.Record(E_RECTANGLE, {60, 60, 100, 100});
    e.Record(30, {0, 0, 10, 10});
    e.Record(75, {0, 5});          // EXTSELECTCLIPRGN: no region, copy: clip removed
    e.Record(E_RECTANGLE, {0, 60, 40, 100});
    CpImageWMF img;
    ASSERT_TRUE(DecodeWmf(img, e.File(0, 0, 100, 100)));
    auto at = [&](long x, long yTop) { return ColourAt(img, x, 99 - yTop); };
    EXPECT_EQ(at(25, 25), (Rgb3{0, 0, 255}));
    EXPECT_EQ(at(75, 25), (Rgb3{255, 255, 255}));
    EXPECT_EQ(at(25, 75), (Rgb3{0, 255, 0}));
    EXPECT_EQ(at(80, 80), (Rgb3{0, 255, 0}));
}

TEST(WmfCodec, TextIsDrawnInItsColourBelowItsReferencePoint)
{
    EmfBuilder e;
    // A font 40 units high (face "DejaVu Sans"), red text colour, "MM" at (10, 10).
    std::vector<int32_t> font = {1, -40, 0, 0, 0, 700, 0, 0};
    Bytes face;
    for (char ch : std::string("DejaVu Sans"))
        Put16(face, uint32_t(ch));
    face.resize(64, 0);
    for (int32_t w : Words(face))
        font.push_back(w);
    e.Record(82, font);
    e.Record(E_SELECT, {1});
    e.Record(24, {0x0000FF});  // text colour red
    e.Record(18, {1});         // transparent background
    std::vector<int32_t> text = {0, 0, 0, 0, 1, 0, 0, 10, 10, 2, 76, 0, 0, 0, 0, 0, 0};
    for (int32_t w : Words(Bytes{'M', 0, 'M', 0}))
        text.push_back(w);
    e.Record(84, text);
    CpImageWMF img;
    ASSERT_TRUE(DecodeWmf(img, e.File(0, 0, 200, 100)));
    int inside = 0, outside = 0;
    for (long yTop = 0; yTop < 100; ++yTop)
        for (long x = 0; x < 200; ++x) {
            const Rgb3 c = ColourAt(img, x, 99 - yTop);
            if (c.r > 150 && c.g < 100 && c.b < 100)
                ++(yTop >= 10 && yTop < 60 && x >= 10 && x < 120 ? inside : outside);
        }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

TEST(WmfCodec, HostileInputEndsCleanly)
{
    WmfBuilder w;
    w.Record(W_SETWINDOWEXT, {100, 200});
    w.Record(W_CREATEBRUSH, {0, 0x00FF, 0, 0});
    w.Record(W_SELECT, {0});
    w.Record(W_CREATEFONT, {-12, 0, 0, 0, 700, 0x0101, 0, 0, 0, 'A' | ('r' << 8), 'i' | ('a' << 8), 'l'});
    w.Record(W_SAVEDC, {});
    w.Record(0x0416, {90, 190, 10, 10});  // INTERSECTCLIPRECT
    w.Record(W_POLYGON, {3, 0, 0, 100, 0, 50, 80});
    w.Record(W_POLYPOLYGON, {2, 3, 3, 0, 0, 10, 0, 5, 5, 20, 20, 30, 20, 25, 30});
    w.Record(W_ELLIPSE, {90, 190, 10, 10});
    w.Record(W_MOVETO, {5, 5});
    w.Record(W_LINETO, {95, 195});
    w.Record(W_ARC, {0, 0, 50, 100, 90, 190, 10, 10});
    w.Record(W_PIE, {0, 0, 50, 100, 90, 190, 10, 10});
    w.Record(W_TEXTOUT, {2, 'h' | ('i' << 8), 40, 40});
    w.Record(W_RESTOREDC, {-1});
    w.Record(W_DELETE, {0});
    EmfBuilder e;
    e.Record(E_SETMAPMODE, {8});
    e.Record(E_SETWINDOWEXT, {100, 100});
    e.Record(E_SETVIEWPORTEXT, {50, 80});
    e.Record(E_CREATEPEN, {1, 0, 2, 0, 0x00FF00});
    e.Record(E_SELECT, {1});
    e.Record(E_POLYGON16, {0, 0, 100, 100, 3, 0 | (0 << 16), 100 | (0 << 16), 50 | (90 << 16)});
    e.Record(E_POLYPOLYGON, {0, 0, 100, 100, 1, 3, 3, 0, 0, 40, 0, 20, 30});
    e.Record(30, {10, 10, 80, 80});
    e.Record(E_PIE, {10, 10, 90, 90, 0, 0, 100, 50});
    e.Record(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 2, 76, 0, 0, 0, 0, 0, 0, 0x004D004D});
    e.Record(E_DELETE, {1});
    const std::vector<Bytes> seeds = {w.File(0, 0, 200, 100, 600), e.File(0, 0, 100, 100),
                                      RedLeftHalfWmf(), BlueRightHalfEmf(), BitmapEmf()};
    DispatchMutationLoop(seeds, 400, 1125, CPIMAGE_FORMAT_WMF, RepairPlaceableChecksum);
}
