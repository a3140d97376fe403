/*
 * Encodes directory entries in a chosen byte order, lays them out as TIFF data and wraps the
 * result in JPEG marker segments. The entry makers fix the byte order of a value when it is made,
 * so entries must come from a builder with the same order as the one that writes them. Tiff()
 * computes all directory offsets before writing, Segment() adds the EXIF identifier, and the free
 * functions assemble segments into streams.
 */
#include "tests/formats/ExifFixture.h"

namespace fmt2 {

ExifEntry ExifBuilder::Short(uint16_t tag, uint16_t v) const
{
    Bytes b;
    Put16(b, v, m_be);
    return ExifEntry{tag, 3, 1, b};
}

ExifEntry ExifBuilder::Long(uint16_t tag, uint32_t v) const
{
    Bytes b;
    Put32(b, v, m_be);
    return ExifEntry{tag, 4, 1, b};
}

ExifEntry ExifBuilder::Rational(uint16_t tag, uint32_t num, uint32_t den) const
{
    Bytes b;
    Put32(b, num, m_be);
    Put32(b, den, m_be);
    return ExifEntry{tag, 5, 1, b};
}

ExifEntry ExifBuilder::SRational(uint16_t tag, int32_t num, int32_t den) const
{
    Bytes b;
    Put32(b, uint32_t(num), m_be);
    Put32(b, uint32_t(den), m_be);
    return ExifEntry{tag, 10, 1, b};
}

// The count includes the terminating zero: "Acme" gives 5 bytes, too long for the entry's own
// value field.
ExifEntry ExifBuilder::Ascii(uint16_t tag, const std::string& s) const
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return ExifEntry{tag, 2, uint32_t(b.size()), b};
}

ExifEntry ExifBuilder::Undefined(uint16_t tag, const Bytes& bytes) const
{
    return ExifEntry{tag, 7, uint32_t(bytes.size()), bytes};
}

Bytes ExifBuilder::Tiff() const
{
    // A directory takes a 2-byte count, 12 bytes per entry and a 4-byte next link, so one entry
    // needs 18 bytes.
    auto ifdSize = [](size_t n) { return 2 + 12 * n + 4; };
    auto dataSize = [](const std::vector<ExifEntry>& e) {
        size_t n = 0;
        // Values of up to 4 bytes live in the entry itself; longer ones are rounded up to an even
        // size, 5 becoming 6. writeIfd must pad the same way or the offsets drift.
        for (const auto& x : e)
            if (x.value.size() > 4)
                n += (x.value.size() + 1) & ~size_t(1);
        return n;
    };
    std::vector<ExifEntry> first = ifd0;
    // The placeholder has to be present before the sizes are summed, since it adds 12 bytes to
    // IFD0. Patching it later changes no size.
    if (!exif.empty())
        first.push_back(Long(34665, 0));  // offset patched below
    const uint32_t off0 = 8;
    const uint32_t offExif = uint32_t(off0 + ifdSize(first.size()) + dataSize(first));
    const uint32_t offIfd1 = uint32_t(offExif + (exif.empty() ? 0 : ifdSize(exif.size()) + dataSize(exif)));
    if (!exif.empty())
        first.back() = Long(34665, offExif);

    Bytes t;
    PutText(t, m_be ? "MM" : "II");
    Put16(t, 42, m_be);
    // Only the stored offset follows firstIfdOffset; IFD0 is still written at 8, which lets a test
    // create a mismatch.
    Put32(t, firstIfdOffset, m_be);
    auto writeIfd = [&](const std::vector<ExifEntry>& e, uint32_t at, uint32_t next) {
        uint32_t data = uint32_t(at + ifdSize(e.size()));
        Bytes tail;
        Put16(t, uint16_t(e.size()), m_be);
        for (const auto& x : e) {
            Put16(t, x.tag, m_be);
            Put16(t, x.format, m_be);
            Put32(t, x.count, m_be);
            if (x.value.size() > 4) {
                Put32(t, data, m_be);
                tail.insert(tail.end(), x.value.begin(), x.value.end());
                if (x.value.size() & 1)
                    tail.push_back(0);
                data = uint32_t(at + ifdSize(e.size()) + tail.size());
            } else {
                Bytes v = x.value;
                // Short values are left-aligned and zero-filled: a big-endian 6 becomes 00 06 00
                // 00.
                v.resize(4, 0);
                t.insert(t.end(), v.begin(), v.end());
            }
        }
        Put32(t, next, m_be);
        t.insert(t.end(), tail.begin(), tail.end());
    };
    writeIfd(first, off0, ifd1.empty() ? 0 : offIfd1);
    if (!exif.empty())
        writeIfd(exif, offExif, 0);
    if (!ifd1.empty())
        writeIfd(ifd1, offIfd1, 0);
    return t;
}

Bytes ExifBuilder::Segment() const
{
    Bytes payload;
    // The explicit length keeps the two zero bytes, which would otherwise end the string after
    // "Exif".
    PutText(payload, std::string("Exif\0\0", 6));
    const Bytes t = Tiff();
    payload.insert(payload.end(), t.begin(), t.end());
    return MarkerSegment(0xE1, payload);
}

Bytes MarkerSegment(uint8_t marker, const Bytes& payload)
{
    Bytes b{0xFF, marker};
    // The length counts its own two bytes and is big-endian in JPEG, whatever order the TIFF data
    // use.
    Put16(b, uint32_t(payload.size() + 2), true);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes MarkerStream(const std::vector<Bytes>& segments)
{
    Bytes b{0xFF, 0xD8};
    for (const auto& s : segments)
        b.insert(b.end(), s.begin(), s.end());
    const Bytes sos = MarkerSegment(0xDA, Bytes{});
    b.insert(b.end(), sos.begin(), sos.end());
    return b;
}

// The input must hold at least the two marker bytes, as they are copied without a size check.
Bytes InsertAfterSoi(const Bytes& jpeg, const Bytes& segment)
{
    Bytes b(jpeg.begin(), jpeg.begin() + 2);
    b.insert(b.end(), segment.begin(), segment.end());
    b.insert(b.end(), jpeg.begin() + 2, jpeg.end());
    return b;
}

}  // namespace fmt2
