// TIFF stacks: every page a frame, read through the image library. A page is selected,
// decoded, flipped upright, and its 16-bit samples taken when the decoder kept them, its
// 8-bit palette indices otherwise, with the sign the page's sample format states. Every
// page must hold grey integer samples of the first page's kind.
#include "stacks/StackReader.h"

#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"
#include "imagelib/TiffStack.h"

#include <cstdio>

#include <algorithm>
#include <array>
#include <string>

namespace stacks {

namespace {

// One message for a TIFF stack that cannot be opened: the file, what is wrong with it, and
// the first complaint of the TIFF library when there was one.
std::string TiffError(const std::string& path, const std::string& why, const TiffMessageCapture& library)
{
    std::string text = "Cannot read the TIFF stack " + path;
    if (!why.empty())
        text += ": " + why;
    if (!library.FirstError().empty())
        text += " (" + library.FirstError() + ")";
    return text;
}

constexpr const char* kColourPage = "its pages are colour images; a stack holds 8- or 16-bit grey samples";
constexpr const char* kFloatPage = "its pages hold floating-point samples; a stack holds 8- or 16-bit integer samples";
constexpr const char* kComplexPage = "its pages hold complex samples; a stack holds 8- or 16-bit integer samples";

using PageKind = TiffStackFile::PageKind;

// A decoded page that holds no grey samples (a colour image) is no frame of a stack: its
// pixels have no index, and every sample would read as 0.
bool HoldsSamples(const CpImage& image) { return image.info.bBuf1Valid || image.GetBpp() <= 8; }

const char* SamplesName(PageKind::Samples samples)
{
    return samples == PageKind::Samples::Signed ? "signed" : "unsigned";
}

// Integer samples the decoder reads as frames: 16 bits, or 8 and fewer (indices).
bool IntegerBitsRead(uint16_t bits) { return bits <= 8 || bits == 16; }

// Why a page cannot be a frame of a stack by what its directory states (its samples are no
// integers, or integers of more than 8 bits other than 16, or its pixels colours); empty
// when it can.
std::string PageRefusal(const PageKind& kind)
{
    if (kind.samples == PageKind::Samples::Float)
        return kFloatPage;
    if (kind.samples == PageKind::Samples::Complex)
        return kComplexPage;
    if (!kind.grey)
        return kColourPage;
    if (!IntegerBitsRead(kind.bits) && kind.bits <= 64)
        return "its pages hold " + std::to_string(kind.bits) + "-bit " + SamplesName(kind.samples)
               + " integer samples; a stack holds 8- or 16-bit integer samples";
    return std::string();
}

// The channels ('C'), z-slices ('Z') and time points ('T') of an image: how many of each.
struct Dimension
{
    char letter;
    int64_t size;
    const char* name;
    const char* plural;
};
std::array<Dimension, 3> Dimensions(int64_t c, int64_t z, int64_t t)
{
    return {{{'C', c, "channel", "channels"}, {'Z', z, "z-slice", "z-slices"}, {'T', t, "time point", "time points"}}};
}

// What an image of `c` channels, `z` z-slices and `t` time points holds ("2 channels x 4 time
// points"; "1 plane" when each size is 1), and how its planes run through them in `order`, the
// fastest first ("the channel changes with every frame, the time point every 2 frames").
std::string HoldsText(int64_t c, int64_t z, int64_t t)
{
    const std::array<Dimension, 3> dims = Dimensions(c, z, t);
    std::string holds;
    for (const Dimension& dim : dims)
        if (dim.size > 1)
            holds += (holds.empty() ? "" : " x ") + std::to_string(dim.size) + " " + dim.plural;
    return holds.empty() ? "1 plane" : holds;
}

std::string HowText(const std::string& order, int64_t c, int64_t z, int64_t t)
{
    const std::array<Dimension, 3> dims = Dimensions(c, z, t);
    std::string how;
    int64_t every = 1;
    for (char letter : order)
        for (const Dimension& dim : dims)
            if (dim.letter == letter && dim.size > 1) {
                how += how.empty() ? std::string("the ") + dim.name + " changes with every frame"
                                   : std::string(", the ") + dim.name + " every " + std::to_string(every) + " frames";
                every *= dim.size;
            }
    return how;
}

// The one message for a file that says it holds several channels or z-slices: what it holds,
// and that its pages are opened one after another as they lie in the file. Empty for a
// stack of one channel whose pages run through one dimension only (a plain ImageJ stack
// states its images as slices whether they are z-slices or time points).
std::string PagesInFileOrderMessage(const std::string& path, const TiffStackDescription& d, int frames)
{
    const bool ome = d.source == TiffStackDescription::Source::Ome;
    const bool slicesStated = d.slices > 1 && (ome || d.times > 1 || d.channels > 1);
    if (d.source == TiffStackDescription::Source::None || (d.channels < 2 && !slicesStated))
        return std::string();
    return "The TIFF stack " + path + " is " + (ome ? "an OME-TIFF file" : "an ImageJ hyperstack") + " of "
           + HoldsText(d.channels, d.slices, d.times) + " (" + std::to_string(d.images)
           + " images). Its pages are opened one after another as they lie in the file, as " + FramesText(frames)
           + ": " + HowText(d.order, d.channels, d.slices, d.times) + ".";
}

// The one message for an OME-TIFF file of several images (positions, fields of view): each
// image, what it holds and which of the frames opened are its own (its first page as its
// TiffData states it, else right after the image before it), and that the pages are opened
// one after another as they lie in the file. At most kImagesNamed images are named.
constexpr size_t kImagesNamed = 8;
std::string OmeImagesMessage(const std::string& path, const TiffStackDescription& d, int frames)
{
    std::string list;
    int64_t next = 0;   // where the next image starts when its TiffData does not say (-1: not known)
    for (size_t i = 0; i < d.omeImages.size(); ++i) {
        const TiffOmeImage& image = d.omeImages[i];
        const int64_t first = image.firstPage >= 0 ? image.firstPage : next;
        next = first >= 0 && image.Planes() > 0 ? first + image.Planes() : -1;
        if (i >= kImagesNamed)
            continue;
        list += (i == 0 ? "" : ", ") + (image.name.empty() ? "image " + std::to_string(i + 1) : "\"" + image.name + "\"");
        if (image.Planes() == 0) {
            list += " (its size not stated)";
            continue;
        }
        list += " (" + HoldsText(image.channels, image.slices, image.times);
        if (image.channels > 1 || image.slices > 1)
            list += "; " + HowText(image.order, image.channels, image.slices, image.times);
        list += ")";
        if (first < 0 || first >= frames) {
            list += first < 0 ? ", its place in the file not known" : ", not among the frames opened";
            continue;
        }
        const int64_t last = std::min<int64_t>(first + image.Planes(), frames);
        list += last - first == 1 ? " as frame " + std::to_string(first + 1)
                                  : " as frames " + std::to_string(first + 1) + "-" + std::to_string(last);
    }
    if (d.omeImageCount > int64_t(kImagesNamed))
        list += ", and " + std::to_string(d.omeImageCount - int64_t(kImagesNamed)) + " more";
    return "The TIFF stack " + path + " is an OME-TIFF file of " + std::to_string(d.omeImageCount) + " images: " + list
           + ". Its pages are opened one after another as they lie in the file, as " + FramesText(frames)
           + "; frames of different images do not continue one another.";
}

class TiffStackReader final : public StackFrameReader
{
public:
    explicit TiffStackReader(const StackInfo& info) : StackFrameReader(info) {}

    // Every frame of a stack has the first page's size and kind: a page of another size (a
    // file changed since it was opened, or pages of mixed sizes) is not a frame of this
    // stack, nor is a colour page, whose pixels have no sample to read, a page of samples
    // that are no integers, or one whose integers are signed where the first page's are
    // not (or the other way round). Such a page stops the stack there, with the reason in
    // LastReadError. libtiff's complaints about a page that is refused are not shown: the
    // caller reports the frame (LastReadError gives the first of them).
    bool ReadFrame(int frame, float* plane) override
    {
        if (frame < 0 || frame >= info_.frameCount)
            return false;
        TiffMessageCapture library;
        lastError_.clear();
        if (!Reopen())
            return false;
        PageKind kind;
        const bool described = file_.Describe(frame, kind);
        if (described) {
            const std::string why = NotAFrame(frame, kind);
            if (!why.empty()) {
                std::snprintf(image_.GetLastError(), 256, "%s", why.c_str());
                lastError_ = why;
                return false;
            }
        }
        // Pages of grey samples in strips go straight from the open file into the plane;
        // any other page through the image library's decoder.
        std::string why;
        const TiffStackFile::PageRead read =
            file_.ReadPage(frame, uint32_t(info_.width), uint32_t(info_.height), plane, why);
        if (read == TiffStackFile::PageRead::Failed)
            std::snprintf(image_.GetLastError(), 256, "%s", why.c_str());
        const bool ok = read == TiffStackFile::PageRead::Ok
                        || (read == TiffStackFile::PageRead::NotHandled
                            && DecodeFrame(frame, plane, described && kind.samples == PageKind::Samples::Signed));
        if (!ok) {
            lastError_ = WithLibraryError(image_.GetLastError(), library);
            return false;
        }
        library.PassOnWarnings(info_.path);
        return true;
    }

    // The file is kept open, its pages found once, until Close. What libtiff says while the
    // chain of pages is walked again is not shown: the damage of a stack that holds fewer
    // pages than it should was told once when it was opened, and a file that cannot be
    // opened any more is reported by the caller (LastReadError says why).
    bool Reopen() override
    {
        if (file_.IsOpen())
            return true;
        TiffMessageCapture library;
        std::string why;
        if (!file_.Open(info_.path, &why)) {
            std::snprintf(image_.GetLastError(), 256, "%s", why.c_str());
            lastError_ = WithLibraryError(why, library);
            return false;
        }
        return true;
    }

    void Close() override
    {
        file_.Close();
        firstKnown_ = false;
    }

    CpImage* TiffImage() override { return &image_; }
    std::string LastReadError() const override { return lastError_; }

private:
    static std::string WithLibraryError(const std::string& why, const TiffMessageCapture& library)
    {
        if (library.FirstError().empty())
            return why;
        return why.empty() ? library.FirstError() : why + " (" + library.FirstError() + ")";
    }

    // Why page `frame` of the open file is no frame of this stack; empty when it may be one.
    std::string NotAFrame(int frame, const PageKind& kind)
    {
        std::string why = PageRefusal(kind);
        if (!why.empty() || frame == 0)
            return why;
        if (!firstKnown_) {
            PageKind first;
            if (!file_.Describe(0, first))
                return why;
            firstSamples_ = first.samples;
            firstKnown_ = true;
        }
        if (kind.samples != firstSamples_)
            why = "page " + std::to_string(frame + 1) + " holds " + SamplesName(kind.samples) + " samples, the first page "
                  + SamplesName(firstSamples_) + " ones; a stack holds samples of one kind";
        return why;
    }

    // The page through the image library's decoder, its samples (16-bit samples or 8-bit
    // indices) with the sign the page's sample format states.
    bool DecodeFrame(int frame, float* plane, bool isSigned)
    {
        const int W = info_.width, H = info_.height;
        image_.SetFrame(frame);
        if (!image_.Load(info_.path.c_str(), CPIMAGE_FORMAT_TIF))
            return false;
        const bool samples = image_.info.bBuf1Valid != 0;
        if (int(image_.GetWidth()) != W || int(image_.GetHeight()) != H || (!samples && image_.GetBpp() > 8)
            || !image_.Flip()) {
            if (int(image_.GetWidth()) != W || int(image_.GetHeight()) != H)
                std::snprintf(image_.GetLastError(), 256, "%s", "the page is not of the stack's frame size");
            else if (!samples && image_.GetBpp() > 8)
                std::snprintf(image_.GetLastError(), 256, "%s", kColourPage);
            image_.DestroyPBUF1();
            return false;
        }
        // The 16-bit samples lie column by column with the page's own height as stride.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float v;
                if (!samples)
                    v = isSigned ? float(int8_t(image_.GetPixelIndex(x, y))) : float(image_.GetPixelIndex(x, y));
                else if (isSigned)
                    v = float(int16_t(image_.GetValueShort(y, x, H)));
                else
                    v = float(image_.GetValueShort(y, x, H));
                plane[size_t(y) * W + x] = v;
            }
        image_.DestroyPBUF1();
        return true;
    }

    CpImage image_;
    TiffStackFile file_;
    std::string lastError_;
    // The kind of samples of the open file's first page, once a later page was read.
    bool firstKnown_ = false;
    PageKind::Samples firstSamples_ = PageKind::Samples::Unsigned;
};

} // namespace

std::unique_ptr<StackFrameReader> MakeTiffStackReader(const StackInfo& info)
{
    return std::unique_ptr<StackFrameReader>(new TiffStackReader(info));
}

// The first page's size and kind come from its directory, before anything is decoded:
// a page too large for the program, of colours, or of samples that are no integers is
// refused without decoding it. Then frame 0 must decode whole.
std::unique_ptr<StackFrameReader> OpenTiffStackReader(const std::string& path, const StackMessage& msg,
                                                      StackOpenStatus& st)
{
    // A stack opened for the user shows the library's messages about it anew; while it is
    // being opened they are kept, so that a stack that cannot be opened is reported once.
    if (msg)
        ForgetTiffMessages(path);
    TiffMessageCapture library;
    auto refuse = [&](StackFault fault, const std::string& why, const std::string& text) {
        st.result = StackOpenResult::Refused;
        st.fault = fault;
        st.why = why;
        if (msg)
            msg(text);
        return nullptr;
    };

    TiffPageInfo page;
    std::string why;
    if (!ReadTiffPageInfo(path, 0, page, &why))
        return refuse(StackFault::NotDecoded, why, TiffError(path, why, library));
    st.sizeStated = true;
    st.storedWidth = int(std::min<uint32_t>(page.width, INT32_MAX));
    st.storedHeight = int(std::min<uint32_t>(page.height, INT32_MAX));
    if (page.width < 1 || page.height < 1)
        return refuse(StackFault::NotDecoded, "its first page holds no image",
                      TiffError(path, "its first page holds no image", library));
    if (page.width > uint32_t(kStackMaxSize) || page.height > uint32_t(kStackMaxSize))
        return refuse(StackFault::TooLarge, "Size max = 1024x1024", "Size max = 1024x1024");
    if (!page.grey)
        return refuse(StackFault::ColourPages, kColourPage, TiffError(path, kColourPage, library));
    // Samples that are no integers (floating-point or complex numbers) are refused before
    // the page is decoded: the decoder would take their bits for integers.
    TiffStackFile file;
    const bool walked = file.Open(path);
    PageKind first;
    if (walked && file.Describe(0, first)) {
        const std::string refusal = PageRefusal(first);
        if (!refusal.empty())
            return refuse(first.grey ? StackFault::NotDecoded : StackFault::ColourPages, refusal,
                          TiffError(path, refusal, library));
    }

    CpImage image;
    image.SetFrame(0);
    if (!image.Load(path.c_str(), CPIMAGE_FORMAT_TIF))
        return refuse(StackFault::NotDecoded, image.GetLastError(), TiffError(path, image.GetLastError(), library));
    if (!HoldsSamples(image))
        return refuse(StackFault::ColourPages, kColourPage, TiffError(path, kColourPage, library));
    if (!image.Flip())
        return refuse(StackFault::NotDecoded, image.GetLastError(), TiffError(path, image.GetLastError(), library));
    const int width = int(image.GetWidth()), height = int(image.GetHeight());
    if (width < 1 || height < 1 || width > kStackMaxSize || height > kStackMaxSize)
        return refuse(StackFault::NotDecoded, "its first page holds no image",
                      TiffError(path, "its first page holds no image", library));
    // The pages that can be read: the chain of directories up to where it breaks off or
    // loops, and no page whose data the file does not hold whole; of an ImageJ stack stored
    // after one directory, the frames its description states, as far as the file holds them
    // plainly. A stack that holds fewer than it should is opened with what can be read, and
    // the user is told once.
    int frames = page.frames;
    std::string damage;
    if (walked) {
        frames = file.Pages();
        std::string what;
        const TiffStackFile::FramesAfterOneDirectory& after = file.AfterOneDirectory();
        if (file.FirstPageCut() >= 0) {
            frames = file.FirstPageCut();
            what = "page " + std::to_string(frames + 1) + " lies partly past the end of the file";
        } else if (file.ChainBroken()) {
            what = "the chain of its pages breaks off after page " + std::to_string(frames);
        } else if (after.stated > 0 && after.held < after.stated) {
            const std::string stated = "its ImageJ description states " + std::to_string(after.stated) + " images";
            if (after.onStructures)
                damage = "The stack " + path + ": " + stated + ", but frame " + std::to_string(frames + 1)
                         + " and those after it would lie on the file's directory and tag data; " + FramesText(frames)
                         + " could be read. " + (frames == 1 ? "That frame is" : "These frames are") + " opened.";
            else if (after.plain)
                what = stated;
            else
                damage = "The stack " + path + ": " + stated
                         + ", stored after its one directory, but not as uncompressed frames one after another; "
                         + FramesText(frames) + " could be read. That frame is opened.";
        }
        frames = std::max(frames, 1);   // page 0 was read
        if (!what.empty())
            damage = IncompleteStackMessage(path, what, std::min(frames, kStackMaxFrames));
        if (!damage.empty() && !library.FirstError().empty())
            damage += " (" + library.FirstError() + ")";
        // That message is the one the user gets about the file: libtiff's warnings about the
        // same damage are not shown on top of it.
        if (what.empty())
            library.PassOnWarnings(path);
    } else {
        library.PassOnWarnings(path);
    }
    const TiffStackDescription& description = file.Description();
    const int opened = std::min(frames, kStackMaxFrames);
    const std::string layout = description.source == TiffStackDescription::Source::Ome && description.omeImageCount > 1
                                   ? OmeImagesMessage(path, description, opened)
                                   : PagesInFileOrderMessage(path, description, opened);
    file.Close();

    // What the file holds and how its pages are read, then what could not be read of it.
    if (msg && !layout.empty())
        msg(layout);
    if (msg && !damage.empty())
        msg(damage);
    if (frames > kStackMaxFrames) {
        if (msg)
            msg("Max allowed frames is " + std::to_string(kStackMaxFrames) + " !!!");
        frames = kStackMaxFrames;
    }
    StackInfo info;
    info.kind = StackKind::Tiff;
    info.path = path;
    info.bytesPerSample = 2;
    info.width = width;
    info.height = height;
    info.frameCount = frames;
    return std::unique_ptr<StackFrameReader>(new TiffStackReader(info));
}

} // namespace stacks
