#include "stacks/StackReader.h"
#include "stacks/StackPaths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace stacks {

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

// The file holds fewer frames than its header states, and fewer than the limit: frames
// that the stack would show are missing.
bool FewerThanStated(const StackLayout& l)
{
    return l.framesStated > 0 && l.framesHeld < std::min<int64_t>(l.framesStated, kStackMaxFrames);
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

// A stack holding fewer frames than its header states: what it holds is opened, and the
// user is told once.
void SayIncomplete(const StackMessage& msg, const std::string& path, const std::string& stated, int64_t held)
{
    Say(msg, IncompleteStackMessage(path, stated, held));
}

// What an SPE stack holding fewer frames than stated states: its header's count, else its
// footer's, else the count that its footer offset (past the end of the cut file) implies.
std::string SpeStatedFrames(const SpeHeaderFields& h, const SpeLayout& l)
{
    if (h.frameCount > 0)
        return "its header states " + FramesText(h.frameCount);
    if (h.footer.count > 0)
        return "its XML footer states " + FramesText(h.footer.count);
    return "its XML footer offset (byte " + std::to_string(h.footerOffset) + ", past the end of the file) states "
           + FramesText(l.framesStated);
}

// The one message for an SPE file where a frame count its header or its XML footer states is
// not the one taken: the counts stated, the one taken and why, and the frames opened.
std::string SpeCountsMessage(const std::string& path, const SpeCountsDisagree& c, const SpeLayout& l)
{
    const bool two = c.header > 0 && c.footer > 0 && c.header != c.footer;
    std::string text = "The SPE file " + path + " states ";
    if (two)
        text += "two frame counts: its header " + FramesText(c.header) + ", its XML footer " + FramesText(c.footer)
                + ". " + (c.count == c.header ? "The header's count is used: "
                          : c.count == c.footer ? "The XML footer's count is used: "
                                                : "Neither is used: ");
    else if (c.header > 0 && c.footer > 0)
        text += FramesText(c.header) + " in its header and in its XML footer, but ";
    else
        text += FramesText(c.header > 0 ? c.header : c.footer) + (c.header > 0 ? " in its header, but " : " in its XML footer, but ");
    const std::string bytes =
        std::to_string(c.span) + " bytes before "
        + (c.cutAt > 0 ? "where its XML footer should start (byte " + std::to_string(c.cutAt) + ", past the end of the file)"
                       : std::string("the footer"));
    if (c.atFooterStride) {
        // Bytes after the last frame (less than a frame) are no frame; say how many the frames fill.
        const int64_t filled = c.count * c.stride;
        text += FramesText(c.count) + " at the footer's frame stride of " + std::to_string(c.stride) + " bytes "
                + (c.count == 1 ? "fills" : "fill") + " "
                + (filled < c.span ? std::to_string(filled) + " of the " : std::string("the ")) + bytes + ".";
    } else if (c.roomy > 0) {
        const std::string room = "room for a whole frame of " + std::to_string(l.FrameBytes()) + " bytes between two";
        const bool strideFits = c.footerStride > 0 && c.span % c.footerStride == 0;
        if (c.roomyCount > 0)
            text += FramesText(c.roomyCount) + " would lie " + std::to_string(c.roomy) + " bytes apart in the " + bytes
                    + ", " + room + " of them, "
                    + (strideFits ? "as would frames at the footer's frame stride of " + std::to_string(c.footerStride)
                                        + " bytes"
                       : c.footerStride > 0 ? "and the footer's frame stride of " + std::to_string(c.footerStride)
                                                  + " bytes does not fit those bytes"
                       : c.cutAt > 0 ? std::string("and no footer states a frame stride")
                                     : std::string("and the footer states no frame stride"));
        else
            text += "frames at the footer's frame stride of " + std::to_string(c.roomy) + " bytes would leave " + room
                    + " frames in the " + bytes;
        text += ". The frames are read at the closest spacing that divides those bytes into whole frames: "
                + FramesText(c.count) + " " + std::to_string(c.stride) + " bytes apart.";
    } else {
        text += "the " + bytes + " divide into " + FramesText(c.count) + " " + std::to_string(c.stride) + " bytes apart"
                + (c.footerStride > 0 ? ", while the footer's frame stride of " + std::to_string(c.footerStride)
                                            + " bytes fits neither count."
                                      : "; the footer states no frame stride.");
    }
    if (l.framesHeld < std::min<int64_t>(c.count, kStackMaxFrames))
        return text + " The file is cut short: " + FramesText(l.framesHeld) + " could be read. "
               + (l.framesHeld == 1 ? "That frame is" : "These frames are") + " opened.";
    return text + " " + FramesText(l.frameCount) + (l.frameCount == 1 ? " is" : " are") + " opened.";
}

// Records why the stack was refused, says so, and gives no reader.
std::unique_ptr<StackFrameReader> Refuse(StackOpenStatus& st, StackFault fault, const StackMessage& msg,
                                         const std::string& text)
{
    st.result = StackOpenResult::Refused;
    st.fault = fault;
    Say(msg, text);
    return nullptr;
}

std::unique_ptr<StackFrameReader> CannotOpen(StackOpenStatus& st)
{
    st.result = StackOpenResult::CannotOpen;
    st.fault = StackFault::CannotOpen;
    return nullptr;
}

// SPE and FITS stacks: whole frames at the places their layout gives, decoded by the
// stacks' one decoder. The file stays open between reads, so that frames read one after
// another follow in the file without a seek; each frame is read in one block into a buffer
// kept from frame to frame.
class LayoutStackReader final : public StackFrameReader
{
public:
    explicit LayoutStackReader(const StackInfo& info) : StackFrameReader(info) {}

    bool ReadFrame(int frame, float* plane) override
    {
        const StackLayout& l = info_.layout;
        if (frame < 0 || frame >= l.frameCount || !l.Usable() || !Reopen())
            return false;
        const int64_t at = l.FrameOffset(frame);
        buffer_.resize(size_t(l.FrameBytes()));
        if (at != position_ && fseeko(file_.get(), off_t(at), SEEK_SET) != 0) {
            position_ = -1;
            return false;
        }
        if (std::fread(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size()) {
            position_ = -1;   // where a short read stops is not known
            return false;
        }
        position_ = at + int64_t(buffer_.size());
        // Decoded only once the frame is complete, so that a short file leaves the plane as it was.
        DecodeStackFrame(buffer_.data(), l, plane);
        return true;
    }

    bool Reopen() override
    {
        if (file_)
            return true;
        File f = OpenFile(info_.path, "rb");
        if (!f)
            return false;
        // The header must still give the layout the stack was opened with: a file replaced by
        // another stack would otherwise be read with the old row and frame sizes.
        StackLayout onDisk;
        std::string why;
        if (!FindStackLayout(f.get(), info_.kind, onDisk, why) || !SameStorage(onDisk, info_.layout))
            return false;
        // Frames are read in blocks of a frame or more: the stream's own buffer would only copy them.
        std::setvbuf(f.get(), nullptr, _IONBF, 0);
        file_ = std::move(f);
        position_ = -1;
        return true;
    }

    void Close() override
    {
        file_.reset();
        position_ = -1;
    }

private:
    File file_;
    int64_t position_ = -1;   // where the file stands (-1: not known)
    std::vector<unsigned char> buffer_;
};

// raw: one frame of 256 x 256 signed 16-bit samples at the start of the file, stored as
// s + 32768.
class RawStackReader final : public StackFrameReader
{
public:
    explicit RawStackReader(const StackInfo& info) : StackFrameReader(info) {}

    bool ReadFrame(int frame, float* plane) override
    {
        if (frame != 0 || !Reopen())
            return false;
        std::vector<unsigned char> raw(size_t(kRawSide) * kRawSide * 2);
        if (fseeko(file_.get(), 0, SEEK_SET) != 0 || std::fread(raw.data(), 1, raw.size(), file_.get()) != raw.size())
            return false;
        for (size_t i = 0; i < size_t(kRawSide) * kRawSide; ++i)
            plane[i] = float(int(GetLe16(&raw[2 * i])) + 32768);
        return true;
    }

    bool Reopen() override
    {
        if (!file_)
            file_ = OpenFile(info_.path, "rb");
        return file_ != nullptr;
    }

    void Close() override { file_.reset(); }

private:
    File file_;
};

// bin: square frames whose samples are read by no one; the planes keep what they hold.
class BinStackReader final : public StackFrameReader
{
public:
    explicit BinStackReader(const StackInfo& info) : StackFrameReader(info) {}
    bool ReadFrame(int, float*) override { return false; }
};

// A reader over a stack whose layout was found: the stack takes the layout's geometry.
std::unique_ptr<StackFrameReader> ReaderOverLayout(const std::string& path, StackInfo& info)
{
    info.width = info.layout.width;
    info.height = info.layout.height;
    info.frameCount = info.layout.frameCount;
    info.bytesPerSample = info.layout.bytesPerSample;
    info.path = path;
    return MakeStackReader(info);
}

// SPE: the header's width and height (clamped to 1024 with a message), the sample size
// from its data type, the frame count from the file size with the file's own geometry.
std::unique_ptr<StackFrameReader> OpenSpe(const std::string& path, StackInfo info, const StackMessage& msg,
                                          StackOpenStatus& st)
{
    File f = OpenFile(path, "rb");
    if (!f)
        return CannotOpen(st);
    info.kind = StackKind::Spe;
    SpeHeaderFields h;
    if (!ReadSpeHeader(f.get(), h))
        return Refuse(st, StackFault::Damaged, msg, "Not a valid SPE file (header too short): " + path);
    st.sizeStated = true;
    st.storedWidth = h.width;
    st.storedHeight = h.height;
    if (h.width < 1 || h.height < 1) {
        char text[160];
        std::snprintf(text, sizeof text, "Not a valid SPE file (frame size %d x %d): ", h.width, h.height);
        return Refuse(st, StackFault::Damaged, msg, text + path);
    }
    if (h.width > kStackMaxSize)
        Say(msg, "Size max = 1024x1024");
    if (h.height > kStackMaxSize)
        Say(msg, "Size max = 1024x1024");
    if (h.frameCount > kStackMaxFrames)
        Say(msg, FramesMessage());
    SpeLayout& l = info.layout;
    std::string why;
    SpeCountsDisagree counts;
    if (!SpeLayoutFromHeader(h, FileSize(f.get()), l, why, &counts)) {
        st.why = why;
        return Refuse(st, l.Usable() ? StackFault::Damaged : StackFault::Unsupported, msg,
                      "Not a valid SPE file (" + why + "): " + path);
    }
    if (counts.count > 0)
        Say(msg, SpeCountsMessage(path, counts, l));
    else if (FewerThanStated(l))
        SayIncomplete(msg, path, SpeStatedFrames(h, l), l.framesHeld);
    return ReaderOverLayout(path, info);
}

// ifi: converted into "<path>.spe" (float samples), then opened as SPE. A two-channel
// file (type 3) holds all frames of channel 1, then all of channel 2: they are put side
// by side.
std::unique_ptr<StackFrameReader> OpenIfi(const std::string& path, StackInfo info, const StackMessage& msg,
                                          StackOpenStatus& st)
{
    File in = OpenFile(path, "rb");
    if (!in)
        return CannotOpen(st);
    info.kind = StackKind::Ifi;
    unsigned char h[kIfiHeaderSize];
    if (std::fread(h, 1, sizeof h, in.get()) != sizeof h)
        return Refuse(st, StackFault::Damaged, msg, "Not a valid ifi file (header too short): " + path);
    const int type = int8_t(h[12]);
    const int channelWidth = GetLe16(h + 14);
    const int height = GetLe16(h + 16);
    st.sizeStated = true;
    st.storedWidth = type == 3 ? 2 * channelWidth : channelWidth;
    st.storedHeight = height;
    if (channelWidth < 1 || height < 1)
        return Refuse(st, StackFault::Damaged, msg, "Not a valid ifi file (bad frame size): " + path);
    const bool twoChannels = type == 3;
    const int width = twoChannels ? 2 * channelWidth : channelWidth;
    if (width > kStackMaxSize || height > kStackMaxSize)
        return Refuse(st, StackFault::TooLarge, msg, "Size max = 1024x1024");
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
        return Refuse(st, StackFault::Damaged, msg, "The ifi file holds no complete frame: " + path);

    const std::string out = path + ".spe";
    File o = OpenFile(out, "wb");
    if (!o)
        return Refuse(st, StackFault::CannotOpen, msg,
                      "Could not convert the ifi file: " + path + " (cannot create " + out + ")");
    bool ok = WriteIfiConversionHeader(o.get(), width, height, int(frames));
    std::vector<float> row(static_cast<size_t>(channelWidth));
    const int64_t channelFrameBytes = int64_t(channelWidth) * height * 4;
    for (int64_t f = 0; ok && f < frames; ++f) {
        for (int y = 0; ok && y < height; ++y) {
            for (int part = 0; ok && part < (twoChannels ? 2 : 1); ++part) {
                const int64_t frameIndex = part == 0 ? f : channelTwoStart + f;
                const int64_t at = kIfiHeaderSize + frameIndex * channelFrameBytes + int64_t(y) * channelWidth * 4;
                ok = fseeko(in.get(), off_t(at), SEEK_SET) == 0
                     && std::fread(row.data(), 4, row.size(), in.get()) == row.size()
                     && std::fwrite(row.data(), 4, row.size(), o.get()) == row.size();
            }
        }
    }
    ok = std::fflush(o.get()) == 0 && ok;
    o.reset();
    if (!ok) {
        std::remove(out.c_str());
        return Refuse(st, StackFault::Damaged, msg, "Could not convert the ifi file: " + path);
    }
    in.reset();
    info.sideBySide = twoChannels;
    return OpenSpe(out, info, msg, st);
}

// FITS: the header cards give geometry, sample coding and frame count; a file without
// header cards is read as 5760 header bytes and 512 x 512 unsigned 16-bit frames when it
// has exactly that size.
std::unique_ptr<StackFrameReader> OpenFits(const std::string& path, StackInfo info, const StackMessage& msg,
                                           StackOpenStatus& st)
{
    File f = OpenFile(path, "rb");
    if (!f)
        return CannotOpen(st);
    info.kind = StackKind::Fits;
    std::string why;
    int held = 0;
    if (!FindStackLayout(f.get(), StackKind::Fits, info.layout, why, &held)) {
        st.why = why;
        return Refuse(st, StackFault::Unsupported, msg, "Not a valid FITS file (" + why + "): " + path);
    }
    st.sizeStated = true;
    st.storedWidth = info.layout.fileWidth;
    st.storedHeight = info.layout.fileHeight;
    if (held > kStackMaxFrames)
        Say(msg, FramesMessage());
    if (FewerThanStated(info.layout))
        SayIncomplete(msg, path, "its header states " + FramesText(info.layout.framesStated) + " (NAXIS3)",
                      info.layout.framesHeld);
    return ReaderOverLayout(path, info);
}

std::unique_ptr<StackFrameReader> OpenBin(const std::string& path, StackInfo info, const StackMessage& msg,
                                          StackOpenStatus& st)
{
    File f = OpenFile(path, "rb");
    if (!f)
        return CannotOpen(st);
    info.kind = StackKind::Bin;
    const int64_t size = FileSize(f.get());
    int side = int(std::sqrt(double(size / 100)));
    st.sizeStated = true;
    st.storedWidth = st.storedHeight = side;
    if (side < 1)
        return Refuse(st, StackFault::Damaged, msg, "The bin file is too small for one frame: " + path);
    if (side > kStackMaxSize) {
        Say(msg, "Size max = 1024x1024");
        side = kStackMaxSize;
    }
    info.width = info.height = side;
    info.frameCount = kBinFrameCount;
    info.bytesPerSample = 2;
    info.path = path;
    return MakeStackReader(info);
}

std::unique_ptr<StackFrameReader> OpenRaw(const std::string& path, StackInfo info, const StackMessage& msg,
                                          StackOpenStatus& st)
{
    File f = OpenFile(path, "rb");
    if (!f)
        return CannotOpen(st);
    info.kind = StackKind::Raw;
    st.sizeStated = true;
    st.storedWidth = st.storedHeight = kRawSide;
    if (FileSize(f.get()) < int64_t(kRawSide) * kRawSide * 2)
        return Refuse(st, StackFault::Damaged, msg, "The raw file holds no complete 256 x 256 frame: " + path);
    info.width = info.height = kRawSide;
    info.frameCount = 1;
    info.bytesPerSample = 2;
    info.path = path;
    return MakeStackReader(info);
}

} // namespace

StackFrameReader::~StackFrameReader() = default;

std::string FramesText(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

std::string IncompleteStackMessage(const std::string& path, const std::string& what, int64_t framesRead)
{
    return "The stack " + path + " is damaged or incomplete: " + what + ", " + FramesText(framesRead)
           + " could be read. " + (framesRead == 1 ? "That frame is" : "These frames are") + " opened.";
}

StackKind StackKindOfPath(const std::string& path)
{
    const std::string ext = ToLowerAscii(FindExtension(path));
    if (ext == "tif" || ext == "tiff")
        return StackKind::Tiff;
    if (ext == "ifi")
        return StackKind::Ifi;
    if (ext == "spe")
        return StackKind::Spe;
    if (ext == "bin")
        return StackKind::Bin;
    if (ext == "fits")
        return StackKind::Fits;
    if (ext == "raw")
        return StackKind::Raw;
    return StackKind::Unknown;
}

bool FrameLoopReadsKind(StackKind kind)
{
    return kind == StackKind::Spe || kind == StackKind::Fits || kind == StackKind::Tiff;
}

std::unique_ptr<StackFrameReader> OpenStackReader(const std::string& path, StackKind kind, const StackMessage& msg,
                                                  StackOpenStatus* status)
{
    StackOpenStatus own;
    StackOpenStatus& st = status ? *status : own;
    st = StackOpenStatus();
    StackInfo info;
    switch (kind) {
    case StackKind::Tiff: return OpenTiffStackReader(path, msg, st);
    case StackKind::Ifi: return OpenIfi(path, info, msg, st);
    case StackKind::Spe: return OpenSpe(path, info, msg, st);
    case StackKind::Bin: return OpenBin(path, info, msg, st);
    case StackKind::Fits: return OpenFits(path, info, msg, st);
    case StackKind::Raw: return OpenRaw(path, info, msg, st);
    case StackKind::Unknown: break;
    }
    // A file of any other kind (a text file, a folder path with a "." in a folder name)
    // holds no frame that could be shown.
    return Refuse(st, StackFault::Unsupported, msg,
                  "Cannot open " + path + " as a stack: only spe, fits, tif, tiff, ifi, bin and raw files hold frames.");
}

std::unique_ptr<StackFrameReader> MakeStackReader(const StackInfo& info)
{
    switch (info.kind) {
    case StackKind::Spe:
    case StackKind::Fits: return std::unique_ptr<StackFrameReader>(new LayoutStackReader(info));
    case StackKind::Tiff: return MakeTiffStackReader(info);
    case StackKind::Raw: return std::unique_ptr<StackFrameReader>(new RawStackReader(info));
    case StackKind::Bin: return std::unique_ptr<StackFrameReader>(new BinStackReader(info));
    case StackKind::Ifi:
    case StackKind::Unknown: break;
    }
    return nullptr;
}

StackOpenResult OpenStackFile(const std::string& path, StackInfo& info, const StackMessage& msg)
{
    StackOpenStatus st;
    const std::unique_ptr<StackFrameReader> reader = OpenStackReader(path, StackKindOfPath(path), msg, &st);
    info = reader ? reader->Info() : StackInfo();
    return st.result;
}

bool ReadStackFrame(const StackInfo& info, int frame, float* plane)
{
    if (frame < 0 || frame >= info.frameCount)
        return false;
    const std::unique_ptr<StackFrameReader> reader = MakeStackReader(info);
    return reader && reader->ReadFrame(frame, plane);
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
    SpeCountsDisagree countsA, countsB;
    // The layouts are compared even when a file holds no whole frame.
    auto layout = [](std::FILE* f, SpeLayout& l, int& type, SpeCountsDisagree& counts) {
        SpeHeaderFields h;
        std::string why;
        if (!ReadSpeHeader(f, h))
            return false;
        type = h.dataType;
        SpeLayoutFromHeader(h, FileSize(f), l, why, &counts);
        return l.Usable();
    };
    const bool okA = layout(a.get(), la, typeA, countsA), okB = layout(b.get(), lb, typeB, countsB);
    if (!okA || !okB || la.fileWidth != lb.fileWidth || la.fileHeight != lb.fileHeight
        || la.frameCount != lb.frameCount || typeA != typeB) {
        Say(msg, "fichiers différents (type,size) ??");
        return path;
    }
    // A matching pair without one whole frame: nothing to merge; opening the chosen file
    // then says what is wrong with it.
    if (la.frameCount < 1)
        return path;
    // A file whose stated frame count is not the one taken says so, as when it is opened alone.
    if (countsA.count > 0)
        Say(msg, SpeCountsMessage(path, countsA, la));
    if (countsB.count > 0)
        Say(msg, SpeCountsMessage(ChannelTwoPath(path), countsB, lb));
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

} // namespace stacks
