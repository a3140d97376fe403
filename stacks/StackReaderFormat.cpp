/*
 * Turns the header of an SPE or FITS file into a StackLayout, then uses that layout to turn stored
 * frames into float planes. FindStackLayout comes first: for FITS it tries the header cards and
 * falls back on the fixed 5760-byte form, for SPE it passes the header fields on. The resulting
 * layout goes to ReadLayoutFrame for a frame on disk or to DecodeStackFrame for one in memory.
 * Both end in DecodeRows, so the two routes give the same values. No state is kept between calls,
 * but the position of the caller's FILE moves.
 */
#include "stacks/StackReaderFormat.h"

#include "stacks/SpeFile.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace stacks {

// The 0 for Unset is what makes Usable() reject a layout without a known sample type.
int StackSampleBytes(StackSample sample)
{
    switch (sample) {
    case StackSample::UInt8: return 1;
    case StackSample::Int16:
    case StackSample::UInt16: return 2;
    case StackSample::Int32:
    case StackSample::UInt32:
    case StackSample::Float32: return 4;
    case StackSample::Float64: return 8;
    case StackSample::Unset: break;
    }
    return 0;
}

// An explicit type wins over bytesPerSample, which serves only layouts that state no type. Unset
// with 2 bytes gives UInt16; Unset with 1 or 8 bytes stays Unset and so is unusable.
StackSample StackLayout::Sample() const
{
    if (sample != StackSample::Unset)
        return sample;
    return bytesPerSample == 4 ? StackSample::Float32 : bytesPerSample == 2 ? StackSample::UInt16 : StackSample::Unset;
}

// A stride shorter than a frame would make frames overlap, so for 512 x 512 16-bit samples it must
// be 0 (packed) or at least 524288. Negative strides fail the same test.
bool StackLayout::Usable() const
{
    return fileWidth >= 1 && fileHeight >= 1 && width >= 1 && height >= 1 && width <= fileWidth
           && height <= fileHeight && StackSampleBytes(Sample()) > 0 && dataOffset >= 0
           && (frameStride == 0 || frameStride >= FrameBytes());
}

// Type and stride are compared through Sample() and FrameStride(), not as raw fields, so that two
// ways of stating one storage match: Unset with 2 bytes equals UInt16, and stride 0 equals a
// stride of FrameBytes().
bool SameStorage(const StackLayout& a, const StackLayout& b)
{
    return a.fileWidth == b.fileWidth && a.fileHeight == b.fileHeight && a.width == b.width && a.height == b.height
           && a.Sample() == b.Sample() && a.dataOffset == b.dataOffset && a.FrameStride() == b.FrameStride()
           && a.bigEndian == b.bigEndian
           && a.mirrorRows == b.mirrorRows && a.scale == b.scale && a.zero == b.zero;
}

namespace {

// Builds the value by shifts, so the result does not depend on the machine's byte order. Bytes 01
// 02 give 258 as big-endian and 513 as little-endian. n may be at most 8.
uint64_t Bytes(const unsigned char* p, int n, bool bigEndian)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= uint64_t(p[bigEndian ? n - 1 - i : i]) << (8 * i);
    return v;
}

// Casting a double outside the float range is undefined in C++, hence the tests before the cast. A
// NaN fails both comparisons and reaches the cast.
float ToFloat(double v)
{
    if (v > double(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (v < -double(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return float(v);
}

// Integers are narrowed to their own width before the sign is applied: FFFF is -1 as Int16 and
// 65535 as UInt16. A double holds every type here exactly, so rounding waits until ToFloat.
inline double SampleValue(const unsigned char* p, StackSample sample, bool bigEndian)
{
    switch (sample) {
    case StackSample::UInt8: return p[0];
    case StackSample::Int16: return int16_t(uint16_t(Bytes(p, 2, bigEndian)));
    case StackSample::UInt16: return uint16_t(Bytes(p, 2, bigEndian));
    case StackSample::Int32: return int32_t(uint32_t(Bytes(p, 4, bigEndian)));
    case StackSample::UInt32: return uint32_t(Bytes(p, 4, bigEndian));
    case StackSample::Float32: {
        const uint32_t bits = uint32_t(Bytes(p, 4, bigEndian));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case StackSample::Float64: {
        const uint64_t bits = Bytes(p, 8, bigEndian);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    case StackSample::Unset: break;
    }
    return 0.0;
}

// Applies `convert` (stored bytes -> float) to every shown sample, each row stored from
// its first or (mirrored) its last column.
template <int Bytes, typename Convert>
void ForEachSample(const unsigned char* src, int64_t strideBytes, const StackLayout& l, float* plane, Convert convert)
{
    for (int y = 0; y < l.height; ++y) {
        // Each row starts from src again, so stored samples beyond the shown width are skipped
        // whenever strideBytes is larger than the shown row.
        const unsigned char* p = src + y * strideBytes;
        float* row = plane + size_t(y) * l.width;
        if (l.mirrorRows) {
            // The pointer still runs forward through the stored bytes while the column runs back:
            // with a width of 4, stored sample 0 lands in column 3.
            for (int x = l.width - 1; x >= 0; --x, p += Bytes)
                row[x] = convert(p);
        } else {
            for (int x = 0; x < l.width; ++x, p += Bytes)
                row[x] = convert(p);
        }
    }
}

// Decodes the rows with the sample type fixed at compile time (no choice per sample).
template <StackSample S>
void DecodeRowsAs(const unsigned char* src, int64_t strideBytes, const StackLayout& l, float* plane)
{
    // Must agree with StackSampleBytes: this constant steps from sample to sample, while the
    // callers compute the row stride with that function.
    constexpr int bytes = S == StackSample::UInt8 ? 1
                          : S == StackSample::Int16 || S == StackSample::UInt16 ? 2
                          : S == StackSample::Float64 ? 8 : 4;
    // Exact comparison is intended: only the untouched defaults, or a header stating just these
    // values, may skip the scaling arithmetic.
    const bool plain = l.scale == 1.0 && l.zero == 0.0;
    if (S == StackSample::Float32 && plain && !l.bigEndian) {
        ForEachSample<4>(src, strideBytes, l, plane, [](const unsigned char* p) {
            float f;
            std::memcpy(&f, p, 4);   // the stored bits as they are
            return f;
        });
    } else if (S == StackSample::UInt8 && plain) {
        ForEachSample<1>(src, strideBytes, l, plane, [](const unsigned char* p) { return float(p[0]); });
    } else if ((S == StackSample::Int16 || S == StackSample::UInt16) && plain) {
        // Integers of 16 bits always fit a float exactly.
        constexpr bool isSigned = S == StackSample::Int16;
        auto value = [](unsigned u) { return isSigned ? float(int16_t(uint16_t(u))) : float(uint16_t(u)); };
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (!l.bigEndian && !l.mirrorRows) {
            // Little-endian samples in row order, on a little-endian machine: whole samples
            // loaded as they lie, a loop the compiler turns into vector code.
            for (int y = 0; y < l.height; ++y) {
                const unsigned char* p = src + y * strideBytes;
                float* row = plane + size_t(y) * l.width;
                for (int x = 0; x < l.width; ++x) {
                    uint16_t u;
                    std::memcpy(&u, p + 2 * size_t(x), 2);
                    row[x] = value(u);
                }
            }
            // Leaves before the general loops below, which would decode the frame a second time.
            return;
        }
#endif
        if (l.bigEndian)
            ForEachSample<2>(src, strideBytes, l, plane,
                             [value](const unsigned char* p) { return value(unsigned(p[0] << 8 | p[1])); });
        else
            ForEachSample<2>(src, strideBytes, l, plane,
                             [value](const unsigned char* p) { return value(unsigned(p[0] | p[1] << 8)); });
    } else {
        const bool bigEndian = l.bigEndian;
        const double zero = l.zero, scale = l.scale;
        // Scaling is done in double and narrowed once at the end. With scale 1 and zero 32768, a
        // stored Int16 of -32768 becomes 0 and 32767 becomes 65535.
        ForEachSample<bytes>(src, strideBytes, l, plane, [=](const unsigned char* p) {
            const double v = SampleValue(p, S, bigEndian);
            return ToFloat(plain ? v : zero + scale * v);
        });
    }
}

// Decodes `l.height` rows of `l.width` samples, each row `strideBytes` after the last.
void DecodeRows(const unsigned char* src, int64_t strideBytes, const StackLayout& l, float* plane)
{
    switch (l.Sample()) {
    case StackSample::UInt8: return DecodeRowsAs<StackSample::UInt8>(src, strideBytes, l, plane);
    case StackSample::Int16: return DecodeRowsAs<StackSample::Int16>(src, strideBytes, l, plane);
    case StackSample::UInt16: return DecodeRowsAs<StackSample::UInt16>(src, strideBytes, l, plane);
    case StackSample::Int32: return DecodeRowsAs<StackSample::Int32>(src, strideBytes, l, plane);
    case StackSample::UInt32: return DecodeRowsAs<StackSample::UInt32>(src, strideBytes, l, plane);
    case StackSample::Float32: return DecodeRowsAs<StackSample::Float32>(src, strideBytes, l, plane);
    case StackSample::Float64: return DecodeRowsAs<StackSample::Float64>(src, strideBytes, l, plane);
    case StackSample::Unset: return;
    }
}

} // namespace

// `frame` must hold whole file rows, so the stride comes from fileWidth even when fewer columns
// are shown. An unusable layout leaves the plane untouched.
void DecodeStackFrame(const unsigned char* frame, const StackLayout& l, float* plane)
{
    if (!l.Usable())
        return;
    DecodeRows(frame, int64_t(l.fileWidth) * StackSampleBytes(l.Sample()), l, plane);
}

bool ReadLayoutFrame(std::FILE* f, const StackLayout& l, int frame, float* plane)
{
    if (frame < 0 || frame >= l.frameCount || !l.Usable())
        return false;
    // Two row sizes: the step in the file and the bytes kept. A 1300-wide 16-bit file shown 1024
    // wide steps 2600 bytes and keeps 2048; `raw` is packed, so its decoding uses the second.
    const int64_t rowBytes = int64_t(l.fileWidth) * StackSampleBytes(l.Sample());
    const int64_t shownRowBytes = int64_t(l.width) * StackSampleBytes(l.Sample());
    std::vector<unsigned char> raw(size_t(shownRowBytes * l.height));
    // This also covers a clamped height, because the rows left out lie at the end of the frame and
    // `raw` has room only for the shown ones.
    if (l.width == l.fileWidth) {
        // Whole rows are contiguous: one read per frame.
        if (fseeko(f, off_t(l.FrameOffset(frame)), SEEK_SET) != 0
            || std::fread(raw.data(), 1, raw.size(), f) != raw.size())
            return false;
    } else {
        // A clamped width: row by row with the file's own stride.
        for (int y = 0; y < l.height; ++y)
            if (fseeko(f, off_t(l.FrameOffset(frame) + y * rowBytes), SEEK_SET) != 0
                || std::fread(&raw[size_t(y * shownRowBytes)], 1, size_t(shownRowBytes), f) != size_t(shownRowBytes))
                return false;
    }
    // Decoded only once the frame is complete, so that a short file leaves the plane as it was.
    DecodeRows(raw.data(), shownRowBytes, l, plane);
    return true;
}

namespace {

constexpr int kFitsCard = 80;
constexpr int64_t kFitsMaxHeaderBlocks = 1000;

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    // Without this return, substr would be called with npos and throw for a blank field.
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The whole text must be a number: "16.0" is refused. errno is cleared first because strtoll sets
// it only on overflow. `out` may be changed even on failure, so callers must test the result.
bool ParseInteger(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Takes a copy because the exponent letter is rewritten: "1.5D3" becomes "1.5E3", which is 1500.
// Infinities and NaN are refused, also when an overflowing exponent produces them.
bool ParseReal(std::string text, double& out)
{
    for (char& c : text)
        if (c == 'D' || c == 'd')
            c = 'E';   // FORTRAN-style exponents
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

std::string IntText(long long v) { return std::to_string(v); }

} // namespace

// The two failures differ in effect: after NoCards, FindFitsLayout still tries the fixed layout,
// while Refused ends the search. `layout` is written only on Ok.
FitsHeaderRead ReadFitsLayout(std::FILE* f, int64_t fileSize, StackLayout& layout, std::string& why)
{
    // keyword -> value text (comment removed), first occurrence only
    std::map<std::string, std::string> values;
    // Negative means END has not been seen; this also keeps the block loop going.
    int64_t dataOffset = -1;
    char block[kFitsBlock];
    // The limit of 1000 blocks keeps a large file without an END card from being read through to
    // its end.
    for (int64_t b = 0; b < kFitsMaxHeaderBlocks && dataOffset < 0; ++b) {
        if (fseeko(f, off_t(b * kFitsBlock), SEEK_SET) != 0 || std::fread(block, 1, sizeof block, f) != sizeof block)
            break;
        for (int c = 0; c < kFitsBlock / kFitsCard; ++c) {
            const std::string card(block + c * kFitsCard, kFitsCard);
            const std::string keyword = Trim(card.substr(0, 8));
            // Tested on the very first card, so a file of another sort is turned away after one
            // block.
            if (b == 0 && c == 0 && (keyword != "SIMPLE" || card.compare(8, 2, "= ") != 0)) {
                why = "no FITS header";
                return FitsHeaderRead::NoCards;
            }
            if (keyword == "END") {
                // Samples start at the block boundary after END, wherever in its block END stands:
                // 2880 for the first block, 5760 for the second.
                dataOffset = (b + 1) * kFitsBlock;
                break;
            }
            // Cards without "= " after the keyword, such as COMMENT and HISTORY, carry no value.
            if (keyword.empty() || card.compare(8, 2, "= ") != 0 || values.count(keyword))
                continue;
            std::string value = card.substr(10);
            // A quoted string may itself contain a slash, so only unquoted values are cut there:
            // "16 / bits" becomes "16".
            if (Trim(value).rfind('\'', 0) != 0) {
                const size_t slash = value.find('/');
                if (slash != std::string::npos)
                    value.resize(slash);
            }
            values[keyword] = Trim(value);
        }
    }
    if (dataOffset < 0) {
        why = "the header has no END card";
        return FitsHeaderRead::NoCards;
    }
    auto integer = [&values](const std::string& key, long long& out) {
        const auto it = values.find(key);
        return it != values.end() && ParseInteger(it->second, out);
    };
    long long bitpix = 0, naxis = 0, w = 0, h = 0, frames = 1;
    // Reported as NoCards although cards were read, so the fixed layout still gets its chance.
    if (!integer("BITPIX", bitpix) || !integer("NAXIS", naxis)) {
        why = "the header gives no BITPIX or NAXIS";
        return FitsHeaderRead::NoCards;
    }
    if (values["SIMPLE"] != "T") {
        why = "SIMPLE is not T";
        return FitsHeaderRead::Refused;
    }
    StackSample sample = StackSample::Unset;
    switch (bitpix) {
    case 8: sample = StackSample::UInt8; break;
    case 16: sample = StackSample::Int16; break;
    case 32: sample = StackSample::Int32; break;
    case -32: sample = StackSample::Float32; break;
    case -64: sample = StackSample::Float64; break;
    default:
        why = "BITPIX " + IntText(bitpix) + " is not supported";
        return FitsHeaderRead::Refused;
    }
    // The upper bound, which is also the FITS limit, keeps the axis loop below short.
    if (naxis < 2 || naxis > 999) {
        why = "NAXIS " + IntText(naxis) + ": the file holds no image frames";
        return FitsHeaderRead::Refused;
    }
    // With two axes `frames` keeps its initial 1: a single picture is a stack of one frame.
    if (!integer("NAXIS1", w) || !integer("NAXIS2", h) || (naxis >= 3 && !integer("NAXIS3", frames))) {
        why = "the header lacks an axis length";
        return FitsHeaderRead::Refused;
    }
    // Further axes are accepted only with length 1: 512 x 512 x 10 x 1 is read as ten frames.
    for (long long axis = 4; axis <= naxis; ++axis) {
        long long n = 0;
        if (!integer("NAXIS" + IntText(axis), n) || n != 1) {
            why = "NAXIS " + IntText(naxis) + ": only stacks of two-dimensional frames can be read";
            return FitsHeaderRead::Refused;
        }
    }
    if (w < 1 || h < 1 || frames < 1) {
        why = "NAXIS1 x NAXIS2 x NAXIS3 = " + IntText(w) + " x " + IntText(h) + " x " + IntText(frames)
              + ": no frame";
        return FitsHeaderRead::Refused;
    }
    // Refused here, not clamped. From here on both sides fit an int, and a frame is at most 1024 x
    // 1024 x 8 bytes.
    if (w > 1024 || h > 1024) {
        why = "frames of " + IntText(w) + " x " + IntText(h) + ": Size max = 1024x1024";
        return FitsHeaderRead::Refused;
    }
    double scale = 1.0, zero = 0.0;
    if (values.count("BSCALE") && !ParseReal(values["BSCALE"], scale)) {
        why = "BSCALE is not a number";
        return FitsHeaderRead::Refused;
    }
    // count() must come before values[], which would insert a missing key; the test for an absent
    // BZERO further down would then fail.
    if (values.count("BZERO") && !ParseReal(values["BZERO"], zero)) {
        why = "BZERO is not a number";
        return FitsHeaderRead::Refused;
    }

    StackLayout l;
    l.SetSample(sample);
    l.fileWidth = l.width = int(w);
    l.fileHeight = l.height = int(h);
    l.bigEndian = true;
    l.mirrorRows = true;
    l.scale = scale;
    l.zero = zero;
    l.dataOffset = dataOffset;
    // Files whose header cards end in the first block but whose header is padded with
    // blanks to 5760 bytes (as this program wrote them): the samples start at 5760.
    if (dataOffset < kFitsFixedHeader && fileSize >= kFitsFixedHeader + l.FrameBytes()) {
        // With END in the first block these are the 2880 bytes up to 5760. One byte other than a
        // space, or a failed read, keeps the samples at dataOffset.
        std::vector<char> pad(size_t(kFitsFixedHeader - dataOffset));
        if (fseeko(f, off_t(dataOffset), SEEK_SET) == 0 && std::fread(pad.data(), 1, pad.size(), f) == pad.size()
            && std::all_of(pad.begin(), pad.end(), [](char c) { return c == ' '; }))
            l.dataOffset = kFitsFixedHeader;
    }
    // The program's fixed layout (512 x 512 16-bit samples at byte 5760) without BZERO: such
    // files, from instruments and from this program's earlier generator, hold unsigned samples.
    if (bitpix == 16 && w == kFitsFixedSide && h == kFitsFixedSide && l.dataOffset == kFitsFixedHeader
        && !values.count("BZERO"))
        l.SetSample(StackSample::UInt16);
    // The division drops a partial last frame: a header stating 10 frames over data for 7.5 gives
    // held 7 and frameCount 7.
    const int64_t held = fileSize < l.dataOffset ? 0 : (fileSize - l.dataOffset) / l.FrameBytes();
    l.framesStated = frames;
    l.framesHeld = held;
    // `frames` is capped before the conversion, so the result fits an int however large NAXIS3 is.
    l.frameCount = int(std::min<int64_t>(held, frames > INT32_MAX ? INT32_MAX : frames));
    if (l.frameCount < 1) {
        why = "the file holds no complete frame of " + IntText(w) + " x " + IntText(h);
        return FitsHeaderRead::Refused;
    }
    layout = l;
    return FitsHeaderRead::Ok;
}

// Without cards the file size is the only test, so the data must be an exact multiple of 524288
// bytes: 1578624 bytes give 3 frames, one byte more gives 0.
StackLayout FixedFitsLayout(int64_t fileSize)
{
    StackLayout l;
    l.SetSample(StackSample::UInt16);
    l.fileWidth = l.width = l.fileHeight = l.height = kFitsFixedSide;
    l.bigEndian = true;
    l.mirrorRows = true;
    l.dataOffset = kFitsFixedHeader;
    const int64_t data = fileSize - kFitsFixedHeader;
    l.frameCount = data > 0 && data % l.FrameBytes() == 0 ? int(std::min<int64_t>(data / l.FrameBytes(), INT32_MAX)) : 0;
    l.framesHeld = l.frameCount;
    return l;
}

namespace {

bool FindFitsLayout(std::FILE* f, int64_t size, StackLayout& layout, std::string& why)
{
    const FitsHeaderRead r = ReadFitsLayout(f, size, layout, why);
    if (r == FitsHeaderRead::Refused)
        return false;
    if (r == FitsHeaderRead::NoCards) {
        layout = FixedFitsLayout(size);
        if (layout.frameCount < 1) {
            // Appended, so that the message keeps the reason the header cards failed.
            why += "; nor is it a file of 5760 header bytes and 512 x 512 frames of 16-bit samples";
            return false;
        }
    }
    return true;
}

} // namespace

// `framesHeld` is written only for a FITS stack that was found; for SPE or a failure it keeps the
// caller's value.
bool FindStackLayout(std::FILE* f, StackKind kind, StackLayout& layout, std::string& why, int* framesHeld)
{
    const int64_t size = FileSize(f);
    if (kind == StackKind::Spe) {
        SpeHeaderFields h;
        if (!ReadSpeHeader(f, h)) {
            why = "header too short";
            return false;
        }
        return SpeLayoutFromHeader(h, size, layout, why);
    }
    if (kind == StackKind::Fits) {
        if (!FindFitsLayout(f, size, layout, why))
            return false;
        // Must precede the limit below, or the caller could not tell that frames were cut off.
        if (framesHeld)
            *framesHeld = layout.frameCount;
        layout.frameCount = std::min(layout.frameCount, kStackMaxFrames);
        return true;
    }
    why = "not an SPE or FITS stack";
    return false;
}

} // namespace stacks
