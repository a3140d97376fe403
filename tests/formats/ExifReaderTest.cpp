// The EXIF reader: segment walk, directory tree in both byte orders, tag rules, comment
// cleaning, and its guards against hostile directory links and sizes.
#include "imagelib/formats/CpExifReader.h"

#include "tests/formats/ExifFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

using namespace fmt2;

namespace {

struct ReadResult {
    bool ok;
    ExifInfoBlock info;
    std::string error;
};

// Runs one reader over a stream and copies out its verdict, fields and message. The block starts
// zeroed, so a field that the reader leaves alone can be checked as 0 or null.
ReadResult Walk(const Bytes& stream)
{
    ReadResult r{};
    std::memset(&r.info, 0, sizeof r.info);
    ByteStream s(stream);
    CpExifReader reader(&r.info);
    r.ok = reader.ReadJpegSections(s.get());
    r.error = reader.GetLastError();
    return r;
}

// Keeps the four value bytes and changes only the type code to signed long, so 0x80000000 is read
// as -2147483648.
ExifEntry SignedLong(ExifEntry e)
{
    e.format = 9;
    return e;
}

// An 8-byte double, stored as the host writes it (the reader does not swap them).
ExifEntry Double(uint16_t tag, double v)
{
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return ExifEntry{tag, 12, 1, b};
}

// Provides a plausible camera record in either byte order. Tests rely on its exact values,
// including the ISO of 2 and the thumbnail directory that repeats only the X resolution.
ExifBuilder CameraExif(bool bigEndian)
{
    ExifBuilder b(bigEndian);
    b.ifd0 = {b.Ascii(271, "Acme"), b.Ascii(272, "Model Seven"), b.Short(274, 6),
              b.Rational(282, 72, 1), b.Rational(283, 72, 1), b.Short(296, 2)};
    b.exif = {b.Rational(33434, 1, 125), b.Rational(33437, 28, 10), b.Short(34855, 2),
              b.Ascii(36867, "2024:01:02 03:04:05"), b.Undefined(36864, Bytes{'0', '2', '2', '1'}),
              b.Short(37385, 0x19), b.Rational(37386, 50, 1), b.Long(40962, 4000),
              b.Long(40963, 3000), b.Rational(41486, 4000, 1), b.Short(41488, 2)};
    // The thumbnail directory: its resolution tags replace the main image's.
    b.ifd1 = {b.Rational(282, 300, 1), b.Long(513, 8), b.Long(514, 16)};
    return b;
}

}  // namespace

TEST(ExifReader, SameFieldsFromBothByteOrders)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        // Both orders encode the same entries, so a single set of expectations shows that byte
        // order does not leak into the results.
        const ReadResult r = Walk(MarkerStream({CameraExif(bigEndian).Segment()}));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.info.hasExif);
        EXPECT_STREQ(r.info.make, "Acme");
        EXPECT_STREQ(r.info.model, "Model Seven");
        EXPECT_STREQ(r.info.dateTimeOriginal, "2024:01:02 03:04:05");
        EXPECT_STREQ(r.info.exifVersion, "0221");
        EXPECT_EQ(r.info.orientation, 6);
        EXPECT_FLOAT_EQ(r.info.exposureTime, 1.0f / 125);
        EXPECT_FLOAT_EQ(r.info.fNumber, 2.8f);
        EXPECT_EQ(r.info.isoSpeed, 400);  // below 50: times 200
        // The flash value 0x19 has its lowest bit set and counts as fired; 0x10, used in the next
        // test, has it clear and does not.
        EXPECT_EQ(r.info.flashFired, 1);
        EXPECT_FLOAT_EQ(r.info.focalLength, 50.0f);
        EXPECT_FLOAT_EQ(r.info.xResolution, 300.0f);  // from the thumbnail directory
        // The thumbnail directory has no Y resolution, so the 72 from IFD0 survives while X
        // becomes 300.
        EXPECT_FLOAT_EQ(r.info.yResolution, 72.0f);
        EXPECT_FLOAT_EQ(r.info.resolutionUnitInches, 1.0f);
        // 4000 pixels x 1 inch per unit / 4000 pixels per unit
        EXPECT_FLOAT_EQ(r.info.sensorWidth, 1.0f);
        EXPECT_EQ(r.info.thumbnailLength, 16u);
        // The thumbnail pointed into a segment that the reader has released.
        EXPECT_EQ(r.info.thumbnailData, nullptr);
    }
}

TEST(ExifReader, DerivedValuesAndUnits)
{
    struct Case {
        const char* what;
        std::vector<ExifEntry> exif;
        std::function<void(const ExifInfoBlock&)> check;
    };
    ExifBuilder b(false);
    // Shutter speed and aperture are logarithmic: speed 5 gives 2^-5 = 1/32 s, and aperture 4
    // gives 2^(4/2) = f/4. The ISO case starts at the lowest 32-bit value, where multiplying by
    // 200 would overflow, so the result is held at INT32_MIN.
    const std::vector<Case> cases = {
        {"shutter speed 5 gives 1/32 s", {b.SRational(37377, 5, 1)},
         [](const ExifInfoBlock& i) { EXPECT_FLOAT_EQ(i.exposureTime, 1.0f / 32); }},
        {"exposure time first wins over shutter speed",
         {b.Rational(33434, 1, 10), b.SRational(37377, 5, 1)},
         [](const ExifInfoBlock& i) { EXPECT_FLOAT_EQ(i.exposureTime, 0.1f); }},
        {"aperture 4 gives f/4", {b.Rational(37378, 4, 1)},
         [](const ExifInfoBlock& i) { EXPECT_FLOAT_EQ(i.fNumber, 4.0f); }},
        {"ISO 100 stays", {b.Short(34855, 100)},
         [](const ExifInfoBlock& i) { EXPECT_EQ(i.isoSpeed, 100); }},
        {"flash bits clear", {b.Short(37385, 0x10)},
         [](const ExifInfoBlock& i) { EXPECT_EQ(i.flashFired, 0); }},
        {"rational with zero denominator", {b.Rational(37386, 5, 0)},
         [](const ExifInfoBlock& i) { EXPECT_FLOAT_EQ(i.focalLength, 0.0f); }},
        {"focal plane unit centimetre", {b.Short(41488, 3)},
         [](const ExifInfoBlock& i) { EXPECT_FLOAT_EQ(i.focalPlaneUnitInches, 0.39370078f); }},
        {"focal plane unit micrometre", {b.Short(41488, 5)},
         [](const ExifInfoBlock& i) { EXPECT_FLOAT_EQ(i.focalPlaneUnitInches, 0.00003937008f); }},
        {"unknown unit leaves the field", {b.Short(41488, 9)},
         [](const ExifInfoBlock& i) { EXPECT_FLOAT_EQ(i.focalPlaneUnitInches, 0.0f); }},
        {"ISO far below 50 stays in range", {SignedLong(b.Long(34855, 0x80000000u))},
         [](const ExifInfoBlock& i) { EXPECT_EQ(i.isoSpeed, INT32_MIN); }},
        {"huge double values stay in range", {Double(37386, 1e300), Double(37383, -1e300)},
         [](const ExifInfoBlock& i) {
             // 1e300 exceeds a float and -1e300 lies below a 32-bit integer; each ends at the
             // limit of its field, since an unclamped conversion would be undefined.
             EXPECT_FLOAT_EQ(i.focalLength, FLT_MAX);
             EXPECT_EQ(i.meteringMode, INT32_MIN);
         }},
        {"pixel dimension and focal-plane resolution beyond their fields are clamped",
         {b.Long(40962, 0xFFFFFFFFu), Double(41486, 1e300), b.Short(41488, 2)},
         [](const ExifInfoBlock& i) {
             // With both inputs clamped the width is 2147483647 x 1 / FLT_MAX, about 6.3e-30: tiny
             // but still above zero. A dimension wrapped to -1 would make it negative.
             EXPECT_FLOAT_EQ(i.focalPlaneXResolution, FLT_MAX);
             // The largest dimension is INT32_MAX, not a wrapped negative value.
             EXPECT_GT(i.sensorWidth, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Little-endian like the builder that made the case's entries, whose value bytes are
        // already fixed.
        ExifBuilder e(false);
        e.ifd0 = {e.Short(296, 2)};
        e.exif = c.exif;
        const ReadResult r = Walk(MarkerStream({e.Segment()}));
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_TRUE(r.info.hasExif);
        c.check(r.info);
    }
}

TEST(ExifReader, OrientationOutsideRangeBecomesZeroWithoutFailing)
{
    ExifBuilder b(true);
    b.ifd0 = {b.Short(274, 9)};
    const ReadResult r = Walk(MarkerStream({b.Segment()}));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.info.hasExif);
    EXPECT_EQ(r.info.orientation, 0);
    // The message is set although the walk succeeds, so a non-empty error text does not by itself
    // mean failure.
    EXPECT_EQ(r.error, "Undefined rotation value");
}

TEST(ExifReader, UserCommentAndCommentSegmentCleaning)
{
    ExifBuilder b(false);
    // A user comment starts with an 8-byte character code, here "ASCII" and three zeros. It is not
    // part of the text, and the two trailing spaces are trimmed as well.
    Bytes user = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    PutText(user, "word  ");
    b.exif = {b.Undefined(37510, user)};
    ReadResult r = Walk(MarkerStream({b.Segment()}));
    ASSERT_TRUE(r.info.hasExif);
    EXPECT_STREQ(r.info.commentText, "word");

    // The first comment segment: CR before LF dropped, control bytes become '?'.
    const Bytes comment = MarkerSegment(0xFE, Bytes{'a', '\r', '\n', 'b', 0x01});
    // A second comment follows to show that it does not replace the first.
    const Bytes second = MarkerSegment(0xFE, Bytes{'z'});
    r = Walk(MarkerStream({comment, second}));
    ASSERT_TRUE(r.ok);
    EXPECT_STREQ(r.info.commentText, "a\nb?");
}

TEST(ExifReader, FrameHeaderFields)
{
    // SOF0: precision 8, height 0x0123, width 0x0456, 3 components.
    const Bytes sof = MarkerSegment(0xC0, Bytes{8, 0x01, 0x23, 0x04, 0x56, 3, 1, 0x22, 0, 2,
                                                 0x11, 1, 3, 0x11, 1});
    const ReadResult r = Walk(MarkerStream({sof}));
    ASSERT_TRUE(r.ok);
    // The header stores height before width, so two different values would expose a swap.
    EXPECT_EQ(r.info.frameHeight, 0x123);
    EXPECT_EQ(r.info.frameWidth, 0x456);
    EXPECT_EQ(r.info.isColour, 1);
    EXPECT_EQ(r.info.frameMarker, 0xC0);
    EXPECT_FALSE(r.info.hasExif);
}

TEST(ExifReader, RefusedStreams)
{
    ExifBuilder suspicious(false);
    suspicious.ifd0 = {suspicious.Short(274, 1)};
    // IFD0 is really at 8, so the header now disagrees with the layout. The walk still succeeds,
    // but no EXIF data are accepted.
    suspicious.firstIfdOffset = 20;

    std::vector<Bytes> tables;
    // These 21 tables exceed the section limit before the scan is reached.
    for (int i = 0; i < 21; ++i)
        tables.push_back(MarkerSegment(0xDB, Bytes(5, uint8_t(i))));
    // One EXIF segment plus 20 tables again makes 21, but the EXIF data come first. Their fields
    // are therefore already filled in when the walk fails: ok is false and hasExif is true.
    std::vector<Bytes> exifThenTables = {CameraExif(false).Segment()};
    for (int i = 0; i < 20; ++i)
        exifThenTables.push_back(MarkerSegment(0xC4, Bytes(3, 0)));

    // Eight fill bytes follow the start marker with no marker code after them, so the search for
    // one must give up.
    Bytes padding = {0xFF, 0xD8};
    padding.insert(padding.end(), 8, 0xFF);

    struct Case {
        const char* what;
        Bytes stream;
        bool ok;
        bool hasExif;
        const char* error;
    };
    // A length below 2 cannot even cover its own two bytes. The cut segment declares 0x20 = 32
    // bytes, meaning 30 of payload, but only 2 are there.
    const std::vector<Case> cases = {
        {"no start of image", Bytes{0x00, 0xD8, 0xFF, 0xDA}, false, false, ""},
        {"suspicious first IFD offset", MarkerStream({suspicious.Segment()}), true, false,
         "Suspicious offset of first IFD value"},
        {"too many sections", MarkerStream(tables), false, false, "Too many sections in jpg file"},
        {"EXIF read before too many sections", MarkerStream(exifThenTables), false, true,
         "Too many sections in jpg file"},
        {"length below 2", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01}, false, false, "invalid marker"},
        {"segment cut short", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x20, 1, 2}, false, false,
         "Premature end of file?"},
        {"padding run", padding, false, false, "too many padding bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult r = Walk(c.stream);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.info.hasExif, c.hasExif);
        EXPECT_EQ(r.error, c.error);
    }
}

// Hostile directories: every one ends cleanly (the sanitizers watch the reads).
TEST(ExifReader, HostileDirectoriesEndCleanly)
{
    struct Case {
        const char* what;
        std::function<Bytes()> tiff;
        const char* error;
    };
    // Overwrites four bytes in place, lowest first, which fits the little-endian builders used
    // here. The position must leave four bytes in the buffer.
    auto le32 = [](Bytes& t, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            t[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    const std::vector<Case> cases = {
        {"IFD linking to itself",
         [&] {
             ExifBuilder b(false);
             b.ifd0 = {b.Short(274, 3)};
             Bytes t = b.Tiff();
             // The link sits after the 8-byte header, the 2-byte count and one 12-byte entry, at
             // 22.
             le32(t, 8 + 2 + 12, 8);  // next-IFD link back to IFD0
             return t;
         },
         "Illegal subdirectory link"},
        {"EXIF IFD pointing at itself",
         [&] {
             ExifBuilder b(false);
             // Offset 8 is where IFD0 itself lies. The builder's exif list stays empty, so Tiff()
             // adds no link of its own.
             b.ifd0 = {b.Long(34665, 8)};
             return b.Tiff();
         },
         "Illegal subdirectory link"},
        {"count times size past 32 bits",
         [&] {
             ExifBuilder b(false);
             ExifEntry e = b.Long(271, 8);
             e.format = 12;           // 8-byte doubles
             // The inline value 8 then serves as the data offset. With a wrapped size of 8 the
             // range would end at 16, inside the 26 bytes of data, so only a check on the full
             // product catches it.
             e.count = 0x20000001u;   // x 8 wraps to 8 in 32 bits
             b.ifd0 = {e};
             return b.Tiff();
         },
         "Illegal pointer offset value in EXIF."},
        {"entry count beyond the data",
         [&] {
             ExifBuilder b(false);
             b.ifd0 = {b.Short(274, 3)};
             Bytes t = b.Tiff();
             // The count becomes 0x7FFF = 32767 entries, which would need 393204 bytes where the
             // data hold 26.
             t[8] = 0xFF;
             t[9] = 0x7F;
             return t;
         },
         "Illegally sized directory"},
        {"bad format code",
         [&] {
             ExifBuilder b(false);
             ExifEntry e = b.Short(274, 3);
             e.format = 13;
             b.ifd0 = {e};
             return b.Tiff();
         },
         "Illegal format code in EXIF dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes payload;
        // The segment is assembled by hand because Segment() would call Tiff() afresh and lose the
        // altered bytes.
        PutText(payload, std::string("Exif\0\0", 6));
        const Bytes t = c.tiff();
        payload.insert(payload.end(), t.begin(), t.end());
        const ReadResult r = Walk(MarkerStream({MarkerSegment(0xE1, payload)}));
        // A bad directory does not fail the JPEG walk; the error text alone tells which guard
        // stopped it.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
    // A chain of directories each linking to the next, deeper than any real file.
    ExifBuilder b(false);
    b.ifd0 = {b.Short(274, 3)};
    Bytes t = b.Tiff();
    // The chain begins where the one-entry data end, at 8 + 18 = 26.
    const size_t first = t.size();
    for (int i = 0; i < 40; ++i) {
        const size_t at = t.size();
        Put16(t, 0);
        // Each empty directory is 6 bytes, a zero count and a link to the next: 26 links to 32,
        // and so on. The last one, at 260, links to 266, the end of the data.
        Put32(t, uint32_t(at + 6));
    }
    le32(t, 8 + 2 + 12, uint32_t(first));
    Bytes payload;
    PutText(payload, std::string("Exif\0\0", 6));
    payload.insert(payload.end(), t.begin(), t.end());
    const ReadResult deep = Walk(MarkerStream({MarkerSegment(0xE1, payload)}));
    EXPECT_TRUE(deep.ok);
    // IFD0 was read before the chain, so its orientation is kept however the descent ends.
    EXPECT_EQ(deep.info.orientation, 3);
}

TEST(ExifReader, ShortExifSegmentsAreRefused)
{
    // The full payload is 14 bytes, a 6-byte identifier and an 8-byte TIFF header. Lengths 4 to 13
    // each cut into one of them, down to an incomplete identifier.
    for (size_t n = 4; n < 14; ++n) {
        Bytes payload;
        PutText(payload, std::string("Exif\0\0II*\0\x08\0\0\0", 14));
        payload.resize(n);
        const ReadResult r = Walk(MarkerStream({MarkerSegment(0xE1, payload)}));
        EXPECT_FALSE(r.info.hasExif) << n;
    }
}
