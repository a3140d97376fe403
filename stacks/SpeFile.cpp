#include "stacks/SpeFile.h"
#include "stacks/StackReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace stacks {

int16_t GetLe16(const unsigned char* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

int32_t GetLe32(const unsigned char* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

void PutLe16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

int64_t FileSize(std::FILE* f)
{
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(f);
    std::fseek(f, pos, SEEK_SET);
    return size;
}

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsXmlNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':'
           || c == '.' || c == '-';
}

// A plain decimal number of at most 18 digits (spaces around it allowed); -1 otherwise.
int64_t DecimalValue(const char* p, size_t n)
{
    size_t a = 0, b = n;
    while (a < b && IsXmlSpace(p[a]))
        ++a;
    while (b > a && IsXmlSpace(p[b - 1]))
        --b;
    if (a == b || b - a > 18)
        return -1;
    int64_t v = 0;
    for (size_t i = a; i < b; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The count of the finest split of `span` bytes into equal parts that each hold a frame of
// `frameBytes` (and so leave no room for another between two frames); 0 when no part below
// two frames divides the bytes. At most about a million candidates are tried, whatever the
// numbers.
int64_t CloseSplit(int64_t span, int64_t frameBytes)
{
    if (frameBytes < 1 || span < frameBytes)
        return 0;
    // The counts from the most whole frames down to the fewest whose parts lie below two
    // frames, or the parts from one frame up to below two: whichever are fewer are tried.
    constexpr int64_t kMostTries = int64_t(1) << 20;
    const int64_t most = span / frameBytes;
    const int64_t fewest = span / (2 * frameBytes) + 1;
    if (most - fewest < std::min(frameBytes, kMostTries)) {
        for (int64_t n = most; n >= fewest; --n)
            if (span % n == 0)
                return n;
    } else if (frameBytes <= kMostTries) {
        for (int64_t part = frameBytes; part < 2 * frameBytes; ++part)
            if (span % part == 0)
                return span / part;
    }
    return 0;
}

} // namespace

bool ParseSpeFooterFrames(const char* text, size_t n, SpeFooterFrames& out)
{
    out = SpeFooterFrames();
    static const char kTag[] = "<DataBlock";
    const size_t tagLength = sizeof kTag - 1;
    const char* const end = text + n;
    const char* p = text;
    while (p < end) {
        p = std::search(p, end, kTag, kTag + tagLength);
        if (p == end)
            return false;
        p += tagLength;
        if (p == end)
            return false;
        if (!IsXmlSpace(*p) && *p != '/' && *p != '>')
            continue;   // another element whose name starts alike
        // The attributes, up to the end of the start tag; a malformed one ends the element.
        SpeFooterFrames block;
        bool isFrame = false, whole = false;
        for (;;) {
            while (p < end && IsXmlSpace(*p))
                ++p;
            if (p == end)
                return false;
            if (*p == '>' || *p == '/') {
                whole = true;
                break;
            }
            const char* name = p;
            while (p < end && IsXmlNameChar(*p))
                ++p;
            const size_t nameLength = size_t(p - name);
            while (p < end && IsXmlSpace(*p))
                ++p;
            if (nameLength == 0 || p == end || *p != '=')
                break;
            ++p;
            while (p < end && IsXmlSpace(*p))
                ++p;
            if (p == end || (*p != '"' && *p != '\''))
                break;
            const char quote = *p++;
            const char* value = p;
            while (p < end && *p != quote)
                ++p;
            if (p == end)
                return false;
            const size_t valueLength = size_t(p - value);
            ++p;
            auto named = [&](const char* s) { return std::strlen(s) == nameLength && std::memcmp(name, s, nameLength) == 0; };
            if (named("type"))
                isFrame = valueLength == 5 && std::memcmp(value, "Frame", 5) == 0;
            else if (named("count"))
                block.count = DecimalValue(value, valueLength);
            else if (named("size"))
                block.size = DecimalValue(value, valueLength);
            else if (named("stride"))
                block.stride = DecimalValue(value, valueLength);
        }
        if (whole && isFrame) {
            block.found = true;
            out = block;
            return true;
        }
    }
    return false;
}

bool ReadSpeHeader(std::FILE* f, SpeHeaderFields& out)
{
    out = SpeHeaderFields();
    unsigned char h[kSpeHeaderSize];
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) != sizeof h)
        return false;
    out.width = GetLe16(h + kSpeOffsetWidth);
    out.dataType = GetLe16(h + kSpeOffsetDataType);
    out.height = GetLe16(h + kSpeOffsetHeight);
    out.frameCount = GetLe32(h + kSpeOffsetFrameCount);
    out.footerOffset = uint64_t(uint32_t(GetLe32(h + kSpeOffsetFooter)))
                       | uint64_t(uint32_t(GetLe32(h + kSpeOffsetFooter + 4))) << 32;
    const uint32_t versionBits = uint32_t(GetLe32(h + kSpeOffsetVersion));
    std::memcpy(&out.version, &versionBits, 4);
    // The footer's frame block, from the first bytes of a footer that lies inside the file.
    const int64_t size = FileSize(f);
    if (out.footerOffset > uint64_t(kSpeHeaderSize) && size >= 0 && out.footerOffset < uint64_t(size)) {
        const int64_t at = int64_t(out.footerOffset);
        std::vector<char> text(size_t(std::min<int64_t>(size - at, kSpeFooterSearchBytes)));
        if (fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(text.data(), 1, text.size(), f) == text.size())
            ParseSpeFooterFrames(text.data(), text.size(), out.footer);
    }
    return true;
}

StackSample SpeSampleType(int dataType)
{
    switch (dataType) {
    case 0: return StackSample::Float32;
    case 1: return StackSample::Int32;
    case 2: return StackSample::Int16;
    case 3: return StackSample::UInt16;
    case 5: return StackSample::Float64;
    case 6: return StackSample::UInt8;
    case 8: return StackSample::UInt32;
    default: return StackSample::Unset;
    }
}

bool SpeLayoutFromHeader(const SpeHeaderFields& h, int64_t fileSize, SpeLayout& l, std::string& why,
                         SpeCountsDisagree* counts)
{
    l = SpeLayout();
    if (counts)
        *counts = SpeCountsDisagree();
    if (h.width < 1 || h.height < 1) {
        why = "frame size " + std::to_string(h.width) + " x " + std::to_string(h.height);
        return false;
    }
    const StackSample sample = SpeSampleType(h.dataType);
    if (sample == StackSample::Unset) {
        why = "unknown data type " + std::to_string(h.dataType);
        return false;
    }
    l.SetSample(sample);
    l.dataOffset = kSpeHeaderSize;
    l.fileWidth = h.width;
    l.fileHeight = h.height;
    l.width = h.width > kStackMaxSize ? kStackMaxSize : h.width;
    l.height = h.height > kStackMaxSize ? kStackMaxSize : h.height;
    const int64_t frameBytes = l.FrameBytes();
    const int64_t headerCount = h.frameCount > 0 ? h.frameCount : 0;
    int64_t dataEnd = fileSize;    // where the frames end (the file may end before that)
    int64_t stride = frameBytes;   // from the start of one frame to the next
    int64_t stated = headerCount;
    // Data past the frames (the XML footer of newer files) is no frame. A footer offset
    // outside the file is not one (the bytes of a header that has no such field), unless the
    // header is of the version that has a footer: that file was cut short before it. Only
    // files of that version (or whose footer describes their frames) may hold metadata
    // between frames; in older ones the frames follow each other up to the footer offset.
    const bool version3 = h.version >= 3.0f && h.version < 1000.0f;
    const uint64_t footer = h.footerOffset;
    const bool footerInFile = footer > uint64_t(kSpeHeaderSize) && fileSize >= 0 && footer <= uint64_t(fileSize);
    const bool footerCut = !footerInFile && footer > uint64_t(kSpeHeaderSize) && footer <= kSpeMaxFooterOffset
                           && fileSize >= 0 && version3;
    if (footerInFile && !version3 && !h.footer.found) {
        dataEnd = int64_t(footer);
    } else if (footerInFile || footerCut) {
        // The frames, with whatever follows each of them, fill the bytes before the footer.
        const int64_t span = int64_t(footer) - kSpeHeaderSize;
        if (footerInFile)
            dataEnd = int64_t(footer);
        const SpeFooterFrames& block = h.footer;
        const int64_t footerCount = block.count > 0 ? block.count : 0;
        // Frames that lie so far apart that a whole frame would fit between two of them are
        // frames skipped, unless two statements agree on that spacing. So: where a stated count
        // of frames at the footer's stride fits in the bytes before the footer and leaves no room
        // for another frame after the last (or, where header and footer agree on it, no room for another
        // stride), it holds: what is left is no frame; else where whole
        // frames at that stride fill them and leave no room for another between two, as many
        // as fill them; else a stated count that divides them into such frames (of two, the
        // one nearest the stated stride, or the frame size when none is stated); else, where
        // a count is stated, the finest split of the bytes into whole frames, which the reader
        // says. A stride that leaves room for a frame is kept where no count is stated.
        const bool strideStated = block.stride >= frameBytes;
        const int64_t target = strideStated ? block.stride : frameBytes;
        // Where header and footer agree on the count, what follows the last frame is no frame
        // unless a whole stride of it would be one.
        const bool countsAgree = footerCount > 0 && footerCount == headerCount;
        auto fitsAtStride = [&](int64_t n) {
            if (!strideStated || n <= 0 || n > span / block.stride)
                return false;
            const int64_t rest = span - n * block.stride;
            return rest < frameBytes || (countsAgree && n == footerCount && rest < block.stride);
        };
        auto divides = [&](int64_t n) { return n > 0 && span % n == 0 && span / n >= frameBytes; };
        auto close = [&](int64_t part) { return part < 2 * frameBytes; };
        auto better = [&](int64_t a, int64_t b) {
            if (close(span / a) != close(span / b))
                return close(span / a);
            return std::llabs(span / a - target) < std::llabs(span / b - target);
        };
        const int64_t strideCount = strideStated && span % block.stride == 0 ? span / block.stride : 0;
        int64_t count = 0;        // the count that holds (0: none is stated or fits)
        int64_t roomy = 0;        // a spacing passed over for the finest split (0: none)
        int64_t roomyCount = 0;   // the stated count that gives it (0: the footer's stride does)
        bool atStride = false;
        if (fitsAtStride(footerCount) || fitsAtStride(headerCount)) {
            count = fitsAtStride(footerCount) ? footerCount : headerCount;
            atStride = true;
        } else {
            int64_t stated = 0;
            if (divides(footerCount))
                stated = footerCount;
            if (divides(headerCount) && (stated == 0 || better(headerCount, stated)))
                stated = headerCount;
            if (strideCount > 0 && close(block.stride)) {
                count = strideCount;
                atStride = true;
            } else if (stated > 0 && close(span / stated)) {
                count = stated;
            } else if (strideCount > 0 && footerCount == 0 && headerCount == 0) {
                count = strideCount;
                atStride = true;
            } else if (stated > 0 || strideCount > 0) {
                count = CloseSplit(span, frameBytes);
                if (count > 0) {
                    roomyCount = stated;
                    roomy = stated > 0 ? span / stated : block.stride;
                } else {
                    count = stated > 0 ? stated : strideCount;
                    atStride = stated == 0;
                }
            }
        }
        if (atStride) {
            stride = block.stride;
        } else if (count > 0) {
            stride = span / count;
        } else if (footerCount == 0 && headerCount == 0 && span % frameBytes == 0) {
            stride = frameBytes;
        } else {
            // Frames after the first would be read at places that may be wrong.
            const std::string bytes = std::to_string(span) + " bytes before it";
            if (footerCut && footerCount == 0 && headerCount == 0) {
                why = "the file is cut short before its XML footer, which should start at byte "
                      + std::to_string(footer) + "; as its header states no frame count, the places of its frames "
                      + "are not known";
            } else {
                std::string reason;
                if (footerCut)
                    reason = "its XML footer (at byte " + std::to_string(footer) + ") lies past the end of the file";
                else if (strideStated)
                    reason = "the XML footer's frame stride of " + std::to_string(block.stride)
                             + " bytes does not fit the " + bytes;
                else
                    reason = "the XML footer states no usable frame stride";
                const std::string of = " of " + std::to_string(frameBytes) + " bytes or more";
                std::string divided;
                if (footerCount > 0 && headerCount > 0 && footerCount != headerCount)
                    divided = ", and the " + bytes + " divide neither into " + FramesText(footerCount)
                             + ", as the footer states, nor into " + FramesText(headerCount) + ", as the header states,"
                             + of;
                else if (footerCount > 0 || headerCount > 0)
                    divided = ", and the " + bytes + " do not divide into "
                             + FramesText(footerCount > 0 ? footerCount : headerCount) + of;
                else
                    divided = ", and neither the footer nor the header states how many frames there are";
                why = "the places of its frames are not known: " + reason + divided;
            }
            l.frameCount = 0;
            return false;
        }
        stated = count > 0 ? count : footerCut && span % stride == 0 ? span / stride : 0;
        if (counts && count > 0
            && ((headerCount > 0 && headerCount != count) || (footerCount > 0 && footerCount != count))) {
            counts->header = headerCount;
            counts->footer = footerCount;
            counts->count = count;
            counts->atFooterStride = atStride;
            counts->footerStride = strideStated ? block.stride : -1;
            counts->roomy = roomy;
            counts->roomyCount = roomyCount;
            counts->span = span;
            counts->stride = stride;
            counts->cutAt = footerCut ? int64_t(footer) : 0;
        }
    }
    l.frameStride = stride;
    const int64_t data = dataEnd - kSpeHeaderSize;
    const int64_t held = data < frameBytes ? 0 : (data - frameBytes) / stride + 1;
    l.framesStated = stated;
    l.framesHeld = held;
    const int64_t frames = l.framesStated > 0 && held >= l.framesStated ? l.framesStated : held;
    l.frameCount = int(frames > kStackMaxFrames ? kStackMaxFrames : frames);
    if (l.frameCount < 1) {
        why = "no complete frame";
        return false;
    }
    return true;
}

bool ReadSpeFrame(std::FILE* f, const SpeLayout& l, int frame, float* plane)
{
    return ReadLayoutFrame(f, l, frame, plane);
}

bool WriteSpeHeader(std::FILE* f, int channelWidth, int width, int height, int frameCount)
{
    unsigned char h[kSpeHeaderSize] = {};
    PutLe16(h + 0, uint16_t(channelWidth));
    PutLe16(h + 2, 1);
    PutLe16(h + 4, 0xFFFF);
    PutLe16(h + 16, 1);
    PutLe16(h + 34, 0xFFFF);
    PutLe16(h + kSpeOffsetWidth, uint16_t(width));
    h[116] = 3;
    PutLe16(h + kSpeOffsetHeight, uint16_t(height));
    PutLe16(h + 658, 1);
    PutLe32(h + 660, 1000);
    PutLe32(h + 668, 1);
    PutLe32(h + kSpeOffsetFrameCount, uint32_t(frameCount));
    PutLe32(h + kSpeOffsetId, uint32_t(kSpeIdValue));
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

bool WriteIfiConversionHeader(std::FILE* f, int width, int height, int frameCount)
{
    unsigned char h[kSpeHeaderSize];
    std::memset(h, 1, sizeof h);
    PutLe16(h + kSpeOffsetWidth, uint16_t(width));
    PutLe16(h + kSpeOffsetDataType, 0);
    PutLe16(h + kSpeOffsetHeight, uint16_t(height));
    PutLe32(h + kSpeOffsetFrameCount, uint32_t(frameCount));
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

} // namespace stacks
