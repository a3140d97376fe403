#include "app/StackReader.h"
#include "app/StackPaths.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

struct FileCloser
{
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stack is read only from a regular file: a folder opens for reading on this system
// but has no sensible size.
File OpenFile(const std::string& path, const char* mode)
{
    File f(std::fopen(path.c_str(), mode));
    struct stat st;
    if (f && (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)))
        f.reset();
    return f;
}

std::string FramesMessage()
{
    char text[64];
    std::snprintf(text, sizeof text, "Max allowed frames is %d !!!", kStackMaxFrames);
    return text;
}

void Say(const StackMessage& msg, const std::string& text)
{
    if (msg)
        msg(text);
}

StackOpenResult Refuse(const StackMessage& msg, const std::string& text)
{
    Say(msg, text);
    return StackOpenResult::Refused;
}

// SPE: the header's width and height (clamped to 1024 with a message), the sample size
// from its data type, the frame count from the file size with the file's own geometry.
StackOpenResult OpenSpe(const std::string& path, StackInfo& info, const StackMessage& msg)
{
    File f = OpenFile(path, "rb");
    if (!f)
        return StackOpenResult::CannotOpen;
    info.fileKind = kStackSpe;
    SpeHeaderFields h;
    if (!ReadSpeHeader(f.get(), h))
        return Refuse(msg, "Not a valid SPE file (header too short): " + path);
    if (h.width < 1 || h.height < 1) {
        char text[160];
        std::snprintf(text, sizeof text, "Not a valid SPE file (frame size %d x %d): ", h.width, h.height);
        return Refuse(msg, text + path);
    }
    if (h.width > kStackMaxSize)
        Say(msg, "Size max = 1024x1024");
    if (h.height > kStackMaxSize)
        Say(msg, "Size max = 1024x1024");
    if (h.frameCount > kStackMaxFrames)
        Say(msg, FramesMessage());
    SpeLayout& l = info.layout;
    std::string why;
    if (!SpeLayoutFromHeader(h, FileSize(f.get()), l, why))
        return Refuse(msg, "Not a valid SPE file (" + why + "): " + path);
    info.width = l.width;
    info.height = l.height;
    info.bytesPerSample = l.bytesPerSample;
    info.frameCount = l.frameCount;
    info.path = path;
    return StackOpenResult::Ok;
}

// ifi: converted into "<path>.spe" (float samples), then opened as SPE. A two-channel
// file (type 3) holds all frames of channel 1, then all of channel 2: they are put side
// by side.
StackOpenResult OpenIfi(const std::string& path, StackInfo& info, const StackMessage& msg)
{
    File in = OpenFile(path, "rb");
    if (!in)
        return StackOpenResult::CannotOpen;
    info.fileKind = kStackIfi;
    unsigned char h[kIfiHeaderSize];
    if (std::fread(h, 1, sizeof h, in.get()) != sizeof h)
        return Refuse(msg, "Not a valid ifi file (header too short): " + path);
    const int type = int8_t(h[12]);
    const int channelWidth = GetLe16(h + 14);
    const int height = GetLe16(h + 16);
    if (channelWidth < 1 || height < 1)
        return Refuse(msg, "Not a valid ifi file (bad frame size): " + path);
    const bool twoChannels = type == 3;
    const int width = twoChannels ? 2 * channelWidth : channelWidth;
    if (width > kStackMaxSize || height > kStackMaxSize)
        return Refuse(msg, "Size max = 1024x1024");
    const int64_t size = FileSize(in.get());
    int64_t frames = (size - kIfiHeaderSize) / (int64_t(channelWidth) * height * 4);
    if (twoChannels)
        frames /= 2;
    // Channel 2 starts after every frame of channel 1 in the file, even those not shown.
    const int64_t channelTwoStart = frames;
    if (frames > kStackMaxFrames) {
        Say(msg, FramesMessage());
        frames = kStackMaxFrames;
    }
    if (frames < 1)
        return Refuse(msg, "The ifi file holds no complete frame: " + path);
    info.sideBySide = twoChannels;

    const std::string out = path + ".spe";
    File o = OpenFile(out, "wb");
    if (!o)
        return Refuse(msg, "Could not convert the ifi file: " + path + " (cannot create " + out + ")");
    bool ok = WriteIfiConversionHeader(o.get(), width, height, int(frames));
    std::vector<float> row(static_cast<size_t>(channelWidth));
    const int64_t channelFrameBytes = int64_t(channelWidth) * height * 4;
    for (int64_t f = 0; ok && f < frames; ++f) {
        for (int y = 0; ok && y < height; ++y) {
            for (int part = 0; ok && part < (twoChannels ? 2 : 1); ++part) {
                const int64_t frameIndex = part == 0 ? f : channelTwoStart + f;
                const int64_t at = kIfiHeaderSize + frameIndex * channelFrameBytes + int64_t(y) * channelWidth * 4;
                ok = std::fseek(in.get(), long(at), SEEK_SET) == 0
                     && std::fread(row.data(), 4, row.size(), in.get()) == row.size()
                     && std::fwrite(row.data(), 4, row.size(), o.get()) == row.size();
            }
        }
    }
    ok = std::fflush(o.get()) == 0 && ok;
    o.reset();
    if (!ok) {
        std::remove(out.c_str());
        return Refuse(msg, "Could not convert the ifi file: " + path);
    }
    in.reset();
    const bool sideBySide = info.sideBySide;
    const StackOpenResult r = OpenSpe(out, info, msg);
    info.sideBySide = sideBySide;
    return r;
}

// FITS: the header cards give geometry, sample coding and frame count; a file without
// header cards is read as 5760 header bytes and 512 x 512 unsigned 16-bit frames when it
// has exactly that size.
StackOpenResult OpenFits(const std::string& path, StackInfo& info, const StackMessage& msg)
{
    File f = OpenFile(path, "rb");
    if (!f)
        return StackOpenResult::CannotOpen;
    info.fileKind = kStackFits;
    std::string why;
    int held = 0;
    if (!FindStackLayout(f.get(), kStackFits, info.layout, why, &held))
        return Refuse(msg, "Not a valid FITS file (" + why + "): " + path);
    if (held > kStackMaxFrames)
        Say(msg, FramesMessage());
    info.width = info.layout.width;
    info.height = info.layout.height;
    info.frameCount = info.layout.frameCount;
    info.bytesPerSample = info.layout.bytesPerSample;
    info.path = path;
    return StackOpenResult::Ok;
}

StackOpenResult OpenBin(const std::string& path, StackInfo& info, const StackMessage& msg)
{
    File f = OpenFile(path, "rb");
    if (!f)
        return StackOpenResult::CannotOpen;
    info.fileKind = kStackBin;
    const int64_t size = FileSize(f.get());
    int side = int(std::sqrt(double(size / 100)));
    if (side < 1)
        return Refuse(msg, "The bin file is too small for one frame: " + path);
    if (side > kStackMaxSize) {
        Say(msg, "Size max = 1024x1024");
        side = kStackMaxSize;
    }
    info.width = info.height = side;
    info.frameCount = kBinFrameCount;
    info.bytesPerSample = 2;
    info.path = path;
    return StackOpenResult::Ok;
}

StackOpenResult OpenRaw(const std::string& path, StackInfo& info, const StackMessage& msg)
{
    File f = OpenFile(path, "rb");
    if (!f)
        return StackOpenResult::CannotOpen;
    info.fileKind = -1;
    if (FileSize(f.get()) < int64_t(kRawSide) * kRawSide * 2)
        return Refuse(msg, "The raw file holds no complete 256 x 256 frame: " + path);
    info.width = info.height = kRawSide;
    info.frameCount = 1;
    info.bytesPerSample = 2;
    info.path = path;
    return StackOpenResult::Ok;
}

bool ReadRawFrame(std::FILE* f, float* plane)
{
    std::vector<unsigned char> raw(size_t(kRawSide) * kRawSide * 2);
    if (std::fread(raw.data(), 1, raw.size(), f) != raw.size())
        return false;
    for (size_t i = 0; i < size_t(kRawSide) * kRawSide; ++i)
        plane[i] = float(int(GetLe16(&raw[2 * i])) + 32768);
    return true;
}

} // namespace

StackOpenResult OpenStackFile(const std::string& path, StackInfo& info, const StackMessage& msg)
{
    info = StackInfo();
    const std::string ext = ToLowerAscii(FindExtension(path));
    if (ext == "tif" || ext == "tiff") {
        info.fileKind = kStackTiff;
        info.path = path;
        return StackOpenResult::Ok;
    }
    if (ext == "ifi")
        return OpenIfi(path, info, msg);
    if (ext == "spe")
        return OpenSpe(path, info, msg);
    if (ext == "bin")
        return OpenBin(path, info, msg);
    if (ext == "fits")
        return OpenFits(path, info, msg);
    if (ext == "raw")
        return OpenRaw(path, info, msg);
    // A file of any other kind (a text file, a folder path with a "." in a folder name)
    // holds no frame that could be shown.
    return Refuse(msg, "Cannot open " + path
                           + " as a stack: only spe, fits, tif, tiff, ifi, bin and raw files hold frames.");
}

bool ReadStackFrame(const StackInfo& info, int frame, float* plane)
{
    if (frame < 0 || frame >= info.frameCount)
        return false;
    File f = OpenFile(info.path, "rb");
    if (!f)
        return false;
    switch (info.fileKind) {
    case kStackSpe:
    case kStackFits:
        return ReadLayoutFrame(f.get(), info.layout, frame, plane);
    case -1:
        return ReadRawFrame(f.get(), plane);
    default:
        return false;
    }
}

void MeasurePositiveRange(const float* plane, int64_t count, int32_t& minimum, int32_t& maximum)
{
    minimum = kRangeMinStart;
    maximum = kRangeMaxStart;
    for (int64_t i = 0; i < count; ++i) {
        const float v = plane[i];
        if (!(v > 0.0f))
            continue;
        // Samples are at most 65535 or a float frame's values; keep the truncation inside int32.
        const int32_t t = v >= 2147483520.0f ? INT32_MAX : int32_t(v);
        if (t < minimum)
            minimum = t;
        if (t > maximum)
            maximum = t;
    }
}

std::string MergeChannelPair(const std::string& path, const StackMessage& msg, bool* merged)
{
    if (merged)
        *merged = false;
    if (!IsChannelOnePath(path, false))
        return path;
    File a = OpenFile(path, "rb");
    File b = OpenFile(ChannelTwoPath(path), "rb");
    if (!a || !b)
        return path;

    SpeLayout la, lb;
    int typeA = 0, typeB = 0;
    // The layouts are compared even when a file holds no whole frame.
    auto layout = [](std::FILE* f, SpeLayout& l, int& type) {
        SpeHeaderFields h;
        std::string why;
        if (!ReadSpeHeader(f, h))
            return false;
        type = h.dataType;
        SpeLayoutFromHeader(h, FileSize(f), l, why);
        return l.Usable();
    };
    const bool okA = layout(a.get(), la, typeA), okB = layout(b.get(), lb, typeB);
    if (!okA || !okB || la.fileWidth != lb.fileWidth || la.fileHeight != lb.fileHeight
        || la.frameCount != lb.frameCount || typeA != typeB) {
        Say(msg, "fichiers différents (type,size) ??");
        return path;
    }
    // A matching pair without one whole frame: nothing to merge; opening the chosen file
    // then says what is wrong with it.
    if (la.frameCount < 1)
        return path;
    // Both are checked before the output exists: a refused pair leaves no file behind.
    const std::string out = MergedStackPath(path);
    File o = OpenFile(out, "wb");
    if (!o)
        return path;
    const int w = la.width, h = la.height;
    bool ok = WriteSpeHeader(o.get(), w, 2 * w, h, la.frameCount);
    std::vector<float> fa(size_t(w) * h), fb(size_t(w) * h), row(size_t(2) * w);
    for (int f = 0; ok && f < la.frameCount; ++f) {
        ok = ReadSpeFrame(a.get(), la, f, fa.data()) && ReadSpeFrame(b.get(), lb, f, fb.data());
        for (int y = 0; ok && y < h; ++y) {
            std::memcpy(row.data(), &fa[size_t(y) * w], size_t(w) * 4);
            std::memcpy(row.data() + w, &fb[size_t(y) * w], size_t(w) * 4);
            ok = std::fwrite(row.data(), 4, row.size(), o.get()) == row.size();
        }
    }
    ok = std::fflush(o.get()) == 0 && ok;
    o.reset();
    if (!ok) {
        std::remove(out.c_str());
        Say(msg, "Could not write the merged stack: " + out);
        return path;
    }
    if (merged)
        *merged = true;
    return out;
}
