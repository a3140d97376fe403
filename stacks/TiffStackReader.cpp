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

// Where each image of an OME-TIFF file lies: the pages (counted from 0) that hold its planes,
// those among the first `frames` pages, and the first of all (-1: not known). The planes of
// an image whose TiffData elements place none follow those of the image before it.
struct OmeImagePages
{
    std::vector<int64_t> opened;
    int64_t first = -1;
    bool placed = false;   // its place in the file is known
};
std::vector<OmeImagePages> PlaceOmeImages(const TiffStackDescription& d, int64_t frames)
{
    std::vector<OmeImagePages> placed(d.omeImages.size());
    int64_t follows = 0;   // where the planes of an image that states none start (-1: not known)
    for (size_t i = 0; i < d.omeImages.size(); ++i) {
        const TiffOmeImage& image = d.omeImages[i];
        OmeImagePages& pages = placed[i];
        std::vector<TiffOmeImage::Run> runs = image.runs;
        if (runs.empty() && !image.elsewhere && follows >= 0 && image.Planes() > 0)
            runs.push_back({follows, image.Planes()});
        int64_t after = -1;
        for (const TiffOmeImage::Run& run : runs) {
            pages.placed = true;
            pages.first = pages.first < 0 ? run.first : std::min(pages.first, run.first);
            after = std::max(after, run.first + run.count);
            for (int64_t p = run.first; p < std::min(run.first + run.count, frames); ++p)
                pages.opened.push_back(p);
        }
        std::sort(pages.opened.begin(), pages.opened.end());
        pages.opened.erase(std::unique(pages.opened.begin(), pages.opened.end()), pages.opened.end());
        follows = image.Planes() > 0 && !image.runsCut ? after : -1;
    }
    return placed;
}

// "frame 4", "frames 4-6", "frames 1, 3 and 5", "frames 1 to 99, one in every 2", "frames 1-2,
// 5-6, 9-10, 13-14, 17-18 and 6 more up to frame 30": pages counted from 0, sorted, told as
// the frames counted from 1.
std::string FramesListed(const std::vector<int64_t>& pages)
{
    std::vector<std::pair<int64_t, int64_t>> ranges;   // first and last frame, from 1
    for (int64_t p : pages)
        if (!ranges.empty() && ranges.back().second == p)
            ranges.back().second = p + 1;
        else
            ranges.push_back({p + 1, p + 1});
    auto range = [](const std::pair<int64_t, int64_t>& r) {
        return std::to_string(r.first) + (r.second > r.first ? "-" + std::to_string(r.second) : "");
    };
    if (pages.size() == 1)
        return "frame " + std::to_string(pages[0] + 1);
    constexpr size_t kRangesListed = 6;
    const int64_t step = pages.size() > 1 ? pages[1] - pages[0] : 0;
    bool even = step > 1;
    for (size_t i = 1; i < pages.size() && even; ++i)
        even = pages[i] - pages[i - 1] == step;
    if (even && ranges.size() > kRangesListed)
        return "frames " + std::to_string(pages.front() + 1) + " to " + std::to_string(pages.back() + 1)
               + ", one in every " + std::to_string(step);
    std::string text = "frames ";
    const size_t listed = std::min(ranges.size(), ranges.size() > kRangesListed ? kRangesListed - 1 : ranges.size());
    for (size_t i = 0; i < listed; ++i)
        text += (i == 0 ? "" : i + 1 == ranges.size() ? " and " : ", ") + range(ranges[i]);
    if (listed < ranges.size()) {
        int64_t more = 0;
        for (size_t i = listed; i < ranges.size(); ++i)
            more += ranges[i].second - ranges[i].first + 1;
        text += " and " + std::to_string(more) + " more up to frame " + std::to_string(ranges.back().second);
    }
    return text;
}

// The one message for an OME-TIFF file of several images (positions, fields of view): each
// image, what it holds and which of the frames opened are its own (the pages its TiffData
// elements state, else right after the image before it), or why it is not opened; that the
// pages are opened one after another as they lie in the file (up to the first plane of an
// image unlike the first one, `stoppedBy`), and whether the images' planes are interleaved.
// At most kImagesNamed images are named.
constexpr size_t kImagesNamed = 8;
std::string OmeImageName(const TiffStackDescription& d, size_t i)
{
    const std::string& name = d.omeImages[i].name;
    return name.empty() ? "image " + std::to_string(i + 1) : "\"" + name + "\"";
}
std::string OmeImagesMessage(const std::string& path, const TiffStackDescription& d, int frames,
                             const std::vector<std::string>& notOpened, const std::string& stoppedBy)
{
    const std::vector<OmeImagePages> placed = PlaceOmeImages(d, frames);
    std::string list;
    bool interleaved = false;
    for (size_t i = 0; i < d.omeImages.size(); ++i) {
        const TiffOmeImage& image = d.omeImages[i];
        const std::vector<int64_t>& pages = placed[i].opened;
        interleaved = interleaved || (!pages.empty() && pages.back() - pages.front() + 1 != int64_t(pages.size()));
        if (i >= kImagesNamed)
            continue;
        list += (i == 0 ? "" : ", ") + OmeImageName(d, i);
        if (image.Planes() == 0) {
            list += " (its size not stated)";
            continue;
        }
        list += " (" + HoldsText(image.channels, image.slices, image.times);
        if (image.channels > 1 || image.slices > 1)
            list += "; " + HowText(image.order, image.channels, image.slices, image.times);
        list += ")";
        if (i < notOpened.size() && !notOpened[i].empty())
            list += ", not opened: " + notOpened[i];
        else if (!pages.empty())
            list += " as " + FramesListed(pages);
        else if (image.elsewhere)
            list += ", its planes in another file";
        else if (!placed[i].placed)
            list += ", its place in the file not known";
        else
            list += ", not among the frames opened";
    }
    if (d.omeImageCount > int64_t(kImagesNamed))
        list += ", and " + std::to_string(d.omeImageCount - int64_t(kImagesNamed)) + " more";
    return "The TIFF stack " + path + " is an OME-TIFF file of " + std::to_string(d.omeImageCount) + " images: " + list
           + ". Its pages are opened one after another as they lie in the file, as " + FramesText(frames)
           + (stoppedBy.empty() ? "" : ", up to the first plane of " + stoppedBy)
           + (interleaved ? "; the images' planes are interleaved, so frames of different images alternate and do "
                            "not continue one another."
                          : "; frames of different images do not continue one another.");
}

// Why an image whose first page is `kind` cannot be read beside the first image, whose
// frames are `width` x `height` of `first`'s samples; empty when it can.
std::string UnlikeFirstImage(const PageKind& kind, const PageKind& first, int width, int height)
{
    if (int64_t(kind.width) != width || int64_t(kind.height) != height)
        return "its planes are " + std::to_string(kind.width) + " x " + std::to_string(kind.height)
               + " pixels, those of the first image " + std::to_string(width) + " x " + std::to_string(height);
    const std::string refusal = PageRefusal(kind);
    if (!refusal.empty())
        return "its planes" + refusal.substr(9, refusal.find(';') - 9);   // "its pages hold ...; ..."
    if (kind.samples != first.samples)
        return std::string("its planes hold ") + SamplesName(kind.samples) + " samples, those of the first image "
               + SamplesName(first.samples) + " ones";
    return std::string();
}

// The pages of an OME-TIFF file of several images that can be frames of one stack: those
// before the first plane of an image whose planes are of another size or kind than the first
// image's (of `pages` pages that can be read). `notOpened` gets why each such image is not
// opened, `stoppedBy` the name of the one whose first plane stops them.
int PagesUpToAnUnlikeImage(TiffStackFile& file, const TiffStackDescription& d, const PageKind& first, int width,
                           int height, int pages, std::vector<std::string>& notOpened, std::string& stoppedBy)
{
    const std::vector<OmeImagePages> placed = PlaceOmeImages(d, 0);   // where each starts
    notOpened.assign(placed.size(), std::string());
    for (size_t i = 0; i < placed.size(); ++i) {
        PageKind kind;
        const int64_t at = placed[i].first;
        if (at <= 0 || at >= pages || !file.Describe(int(at), kind))
            continue;
        notOpened[i] = UnlikeFirstImage(kind, first, width, height);
        if (!notOpened[i].empty()) {
            pages = int(at);
            stoppedBy = OmeImageName(d, i);
        }
    }
    return pages;
}

class TiffStackReader final : public StackFrameReader
{
public:
    // `found`: what the opening of the stack found of its file, kept for every reopening.
    TiffStackReader(const StackInfo& info, const TiffStackFile::Found& found) : StackFrameReader(info)
    {
        file_.Keep(found);
    }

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

    // The file is kept open until Close; its pages are found again only when the file is no
    // longer the one the stack was opened from. What libtiff says while the chain of pages is
    // walked again is not shown: the damage of a stack that holds fewer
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
    return std::unique_ptr<StackFrameReader>(new TiffStackReader(info, TiffStackFile::Found()));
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

    // A file whose directories hold tag data that no stack needs is refused before the TIFF
    // library reads any of it. The walk over its pages is made once: the stack's reader keeps
    // what it found.
    TiffStackFile file;
    const bool walked = file.Open(path);
    if (!file.Refusal().empty())
        return refuse(StackFault::NotDecoded, file.Refusal(), TiffError(path, file.Refusal(), library));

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
    const TiffStackDescription& description = file.Description();
    const bool images = description.source == TiffStackDescription::Source::Ome && description.omeImageCount > 1;
    std::vector<std::string> notOpened;   // of an OME-TIFF file of several images: why each is not opened
    std::string stoppedBy;
    if (walked) {
        frames = file.Pages();
        std::string what;
        const TiffStackFile::FramesAfterOneDirectory& after = file.AfterOneDirectory();
        const int readable = file.FirstPageCut() >= 0 ? file.FirstPageCut() : frames;
        const int unlike =
            images ? PagesUpToAnUnlikeImage(file, description, first, width, height, readable, notOpened, stoppedBy)
                   : readable;
        // The pages stop before any damage of the file: the TIFF library's complaints about that
        // damage concern no page opened.
        const bool damageUnread = unlike < readable && (file.FirstPageCut() >= 0 || file.ChainBroken());
        if (unlike < readable) {
            frames = unlike;
        } else if (file.FirstPageCut() >= 0) {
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
            else if (after.unfollowed)
                damage = "The stack " + path + ": " + stated
                         + ", stored after its one directory, but where the file's own directories and tag data lie "
                           "could not all be found; 1 frame could be read. That frame is opened.";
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
        if (what.empty() && !damageUnread)
            library.PassOnWarnings(path);
    } else {
        library.PassOnWarnings(path);
    }
    const int opened = std::min(frames, kStackMaxFrames);
    const std::string layout = images ? OmeImagesMessage(path, description, opened, notOpened, stoppedBy)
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
    return std::unique_ptr<StackFrameReader>(new TiffStackReader(info, file.WhatWasFound()));
}

} // namespace stacks
