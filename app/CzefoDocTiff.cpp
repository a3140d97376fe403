// TIFF stacks in the document: the reader image, frame 0, and the conversions of a TIFF
// pair (or one TIFF stack) into an SPE stack of float samples.
#include "app/CzefoDoc.h"
#include "app/SpeFile.h"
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

std::string TiffError(CpImage& reader, const std::string& path)
{
    const char* e = reader.GetLastError();
    return "Cannot read the TIFF stack " + path + (e && *e ? std::string(": ") + e : std::string());
}

// Loads frame `frame` of a TIFF stack into the reader, top row first, and selects the
// next frame for the following load.
bool LoadTiffFrame(CpImage& reader, const std::string& path, int frame)
{
    reader.DestroyPBUF1();
    reader.SetFrame(frame);
    if (!reader.Load(path.c_str(), kTiffFormat))
        return false;
    reader.SetFrame(frame + 1);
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
    // A warning repeated for every frame is shown once per opening of the stack.
    ForgetTiffMessages(path);
    m_nFileKind = kStackTiff;
    delete m_pTiffStack;
    m_pTiffStack = new CpImage(path.c_str(), kTiffFormat);
    width = int(m_pTiffStack->GetWidth());
    height = int(m_pTiffStack->GetHeight());
    int frames = int(m_pTiffStack->GetNumFrames());
    if (!m_pTiffStack->IsValid() || width < 1 || height < 1 || frames < 1) {
        MsgBox::Show(TiffError(*m_pTiffStack, path));
        return false;
    }
    if (width > kStackMaxSize || height > kStackMaxSize) {
        MsgBox::Show("Size max = 1024x1024");
        return false;
    }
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
    if (!m_pTiffStack || !LoadTiffFrame(*m_pTiffStack, m_strStackPath, 0))
        return;
    // The frame read may be smaller than the stack's first page claimed: never more.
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
// when nothing was written.
std::string TiffToSpe(const std::vector<std::string>& paths, const std::string& output, bool pair)
{
    std::vector<std::unique_ptr<CpImage>> readers;
    for (const std::string& p : paths)
        readers.push_back(std::make_unique<CpImage>(p.c_str(), kTiffFormat));
    CpImage& first = *readers[0];
    const int frames = std::min(int(first.GetNumFrames()), kStackMaxFrames);
    const int w = int(first.GetWidth()), h = int(first.GetHeight());
    bool same = first.IsValid() && frames > 0 && w > 0 && h > 0 && w <= kStackMaxSize && h <= kStackMaxSize;
    // The partner must hold every frame of the first stack at the same size.
    for (size_t r = 1; same && r < readers.size(); ++r)
        same = readers[r]->IsValid() && int(readers[r]->GetWidth()) == w && int(readers[r]->GetHeight()) == h
               && int(readers[r]->GetNumFrames()) >= frames;
    if (!same) {
        if (pair)
            MsgBox::Show("fichiers différents (type,size) ??");
        return paths[0];
    }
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
        MsgBox::Show("Could not convert the TIFF stack " + paths[0]);
        return paths[0];
    }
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
