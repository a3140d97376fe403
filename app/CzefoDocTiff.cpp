// TIFF stacks in the document: the reader image, frame 0, and the conversions of a TIFF
// pair (or one TIFF stack) into an SPE stack of float samples.
#include "app/CzefoDoc.h"
#include "stacks/SpeFile.h"
#include "app/StackPaths.h"
#include "app/StackReader.h"
#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"
#include "platform/Services.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kTiffFormat = 6;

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

// A decoded page that holds no grey samples (a colour image) is no frame of a stack: its
// pixels have no index, and every sample would read as 0.
bool HoldsSamples(const CpImage& reader) { return reader.info.bBuf1Valid || reader.GetBpp() <= 8; }

constexpr const char* kColourPage = "its pages are colour images; a stack holds 8- or 16-bit grey samples";

// Loads frame `frame` of a TIFF stack into the reader, top row first, and selects the
// next frame for the following load. A colour page is refused.
bool LoadTiffFrame(CpImage& reader, const std::string& path, int frame)
{
    reader.DestroyPBUF1();
    reader.SetFrame(frame);
    if (!reader.Load(path.c_str(), kTiffFormat))
        return false;
    reader.SetFrame(frame + 1);
    if (!HoldsSamples(reader)) {
        std::snprintf(reader.GetLastError(), 256, "%s", kColourPage);
        return false;
    }
    return reader.Flip();
}

// The sample of column x and file row y of the frame the reader holds.
float TiffValue(const CpImage& reader, int x, int y, int height)
{
    if (reader.info.bBuf1Valid)
        return float(reader.GetValueShort(y, x, height));
    return float(reader.GetPixelIndex(x, y));
}

struct FileCloser
{
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};

} // namespace

bool CzefoDoc::OpenTiffStack(const std::string& path, int& width, int& height)
{
    // The stack's messages are shown anew for this opening; while it is being opened they are
    // kept, so that a stack that cannot be opened is reported in one message.
    ForgetTiffMessages(path);
    TiffMessageCapture library;
    m_nFileKind = kStackTiff;
    delete m_pTiffStack;
    m_pTiffStack = nullptr;
    auto refuse = [&](const std::string& text) {
        delete m_pTiffStack;
        m_pTiffStack = nullptr;
        MsgBox::Show(text);
        return false;
    };

    // The first page's size and kind from its directory, before anything is decoded.
    TiffPageInfo page;
    std::string why;
    if (!ReadTiffPageInfo(path, 0, page, &why))
        return refuse(TiffError(path, why, library));
    if (page.width < 1 || page.height < 1)
        return refuse(TiffError(path, "its first page holds no image", library));
    if (page.width > uint32_t(kStackMaxSize) || page.height > uint32_t(kStackMaxSize))
        return refuse("Size max = 1024x1024");
    if (!page.grey)
        return refuse(TiffError(path, kColourPage, library));

    // Frame 0, which must decode whole.
    m_pTiffStack = new CpImage();
    if (!LoadTiffFrame(*m_pTiffStack, path, 0))
        return refuse(TiffError(path, m_pTiffStack->GetLastError(), library));
    width = int(m_pTiffStack->GetWidth());
    height = int(m_pTiffStack->GetHeight());
    if (width < 1 || height < 1 || width > kStackMaxSize || height > kStackMaxSize)
        return refuse(TiffError(path, "its first page holds no image", library));
    library.PassOnWarnings(path);

    int frames = page.frames;
    if (frames > kStackMaxFrames) {
        char text[64];
        std::snprintf(text, sizeof text, "Max allowed frames is %d !!!", kStackMaxFrames);
        MsgBox::Show(text);
        frames = kStackMaxFrames;
    }
    m_nFrameCount = frames;
    m_nBytesPerSample = 2;
    return true;
}

void CzefoDoc::ReadTiffFrame0(int width, int height)
{
    // OpenTiffStack has decoded frame 0 into the reader.
    if (!m_pTiffStack || !m_pTiffStack->IsValid())
        return;
    const int w = std::min(width, int(m_pTiffStack->GetWidth()));
    const int h = std::min(height, int(m_pTiffStack->GetHeight()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m_pWorkFrame[size_t(y) * width + x] = TiffValue(*m_pTiffStack, x, y, h);
}

namespace {

// Writes `frames` frames of w x h: for each, the rows of every reader side by side.
bool WriteTiffFrames(std::FILE* out, std::vector<std::unique_ptr<CpImage>>& readers,
                     const std::vector<std::string>& paths, int frames, int w, int h)
{
    std::vector<float> row(readers.size() * size_t(w));
    for (int i = 0; i < frames; ++i) {
        for (size_t r = 0; r < readers.size(); ++r) {
            CpImage& reader = *readers[r];
            if (!LoadTiffFrame(reader, paths[r], i) || int(reader.GetWidth()) != w || int(reader.GetHeight()) != h)
                return false;
        }
        for (int y = 0; y < h; ++y) {
            for (size_t r = 0; r < readers.size(); ++r)
                for (int x = 0; x < w; ++x)
                    row[r * size_t(w) + size_t(x)] = TiffValue(*readers[r], x, y, h);
            if (std::fwrite(row.data(), sizeof(float), row.size(), out) != row.size())
                return false;
        }
    }
    return true;
}

// One or two TIFF stacks into one SPE stack; the output's path, or `path` unchanged
// when nothing was written. The pages' sizes are taken from their directories before any
// page is decoded; a first stack that cannot be converted is left to the stack opener,
// which says what is wrong with it.
std::string TiffToSpe(const std::vector<std::string>& paths, const std::string& output, bool pair)
{
    TiffMessageCapture library;
    std::vector<TiffPageInfo> pages(paths.size());
    for (size_t r = 0; r < paths.size(); ++r)
        if (!ReadTiffPageInfo(paths[r], 0, pages[r]) || !pages[r].grey)
            pages[r] = TiffPageInfo();
    const TiffPageInfo& first = pages[0];
    const int frames = std::min(first.frames, kStackMaxFrames);
    const int w = int(first.width), h = int(first.height);
    if (frames < 1 || w < 1 || h < 1 || w > kStackMaxSize || h > kStackMaxSize)
        return paths[0];
    // The partner must hold every frame of the first stack at the same size.
    bool same = true;
    for (size_t r = 1; same && r < pages.size(); ++r)
        same = int(pages[r].width) == w && int(pages[r].height) == h && pages[r].frames >= frames;
    if (!same) {
        if (pair)
            MsgBox::Show("fichiers différents (type,size) ??");
        return paths[0];
    }
    std::vector<std::unique_ptr<CpImage>> readers;
    for (size_t r = 0; r < paths.size(); ++r)
        readers.push_back(std::make_unique<CpImage>());
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(output.c_str(), "wb"));
    if (!out)
        return paths[0];
    const int storedWidth = pair ? 2 * w : w;
    bool ok = WriteSpeHeader(out.get(), w, storedWidth, h, frames)
              && WriteTiffFrames(out.get(), readers, paths, frames, w, h);
    ok = std::fflush(out.get()) == 0 && ok;
    out.reset();
    if (!ok) {
        std::remove(output.c_str());
        std::string why;
        for (const auto& reader : readers)
            if (why.empty() && *reader->GetLastError())
                why = reader->GetLastError();
        std::string text = "Could not convert the TIFF stack " + paths[0];
        if (!why.empty())
            text += ": " + why;
        if (!library.FirstError().empty())
            text += " (" + library.FirstError() + ")";
        MsgBox::Show(text);
        return paths[0];
    }
    for (const std::string& p : paths)
        library.PassOnWarnings(p);
    return output;
}

} // namespace

std::string CzefoDoc::ConvertTiffToSpe(const std::string& path)
{
    if (!IsChannelOnePath(path, true))
        return path;
    const std::string partner = ChannelTwoPath(path);
    if (std::unique_ptr<std::FILE, FileCloser>(std::fopen(partner.c_str(), "rb")) == nullptr)
        return path;
    m_nFileKind = 0;
    const std::string out = TiffToSpe({path, partner}, MergedStackPath(path), true);
    if (out != path)
        m_bSideBySide = 1;
    return out;
}

std::string CzefoDoc::ConvertSingleTiffToSpe(const std::string& path)
{
    const std::string ext = ToLowerAscii(::FindExtension(path));
    if ((ext != "tif" && ext != "tiff") || path.size() < 4)
        return path;
    const std::string out = TiffToSpe({path}, path.substr(0, path.size() - 4) + ".spe", false);
    if (out != path)
        m_bSideBySide = 0;
    return out;
}
