// The conversions of a TIFF pair (or one TIFF stack) into an SPE stack of float samples.
#include "app/CzefoDoc.h"
#include "stacks/SpeFile.h"
#include "stacks/StackPaths.h"
#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"
#include "platform/Services.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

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
    if (!reader.Load(path.c_str(), CPIMAGE_FORMAT_TIF))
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
