// TIFF stacks: every page a frame, read through the image library. A page is selected,
// decoded, flipped upright, and its 16-bit samples taken when the decoder kept them, its
// 8-bit palette indices otherwise.
#include "stacks/StackReader.h"

#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"

#include <algorithm>
#include <string>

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

// A decoded page that holds no grey samples (a colour image) is no frame of a stack: its
// pixels have no index, and every sample would read as 0.
bool HoldsSamples(const CpImage& image) { return image.info.bBuf1Valid || image.GetBpp() <= 8; }

class TiffStackReader final : public StackFrameReader
{
public:
    explicit TiffStackReader(const StackInfo& info) : StackFrameReader(info) {}

    // Every frame of a stack has the first page's size and grey samples: a page of another
    // size (a file changed since it was opened, or pages of mixed sizes) is not a frame of
    // this stack, nor is a colour page, whose pixels have no sample to read. libtiff's
    // complaints about a page that is refused are not shown: the caller reports the frame.
    bool ReadFrame(int frame, float* plane) override
    {
        if (frame < 0 || frame >= info_.frameCount)
            return false;
        TiffMessageCapture library;
        const int W = info_.width, H = info_.height;
        image_.SetFrame(frame);
        if (!image_.Load(info_.path.c_str(), CPIMAGE_FORMAT_TIF))
            return false;
        const bool samples = image_.info.bBuf1Valid != 0;
        if (int(image_.GetWidth()) != W || int(image_.GetHeight()) != H || (!samples && image_.GetBpp() > 8)
            || !image_.Flip()) {
            image_.DestroyPBUF1();
            return false;
        }
        library.PassOnWarnings(info_.path);
        // The 16-bit samples lie column by column with the page's own height as stride.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                plane[size_t(y) * W + x] = samples ? float(image_.GetValueShort(y, x, H)) : float(image_.GetPixelIndex(x, y));
        image_.DestroyPBUF1();
        return true;
    }

    CpImage* TiffImage() override { return &image_; }

private:
    CpImage image_;
};

} // namespace

std::unique_ptr<StackFrameReader> MakeTiffStackReader(const StackInfo& info)
{
    return std::unique_ptr<StackFrameReader>(new TiffStackReader(info));
}

// The first page's size and kind come from its directory, before anything is decoded:
// a page too large for the program, or of colours, is refused without decoding it. Then
// frame 0 must decode whole.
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
    library.PassOnWarnings(path);

    int frames = page.frames;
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
