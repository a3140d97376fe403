// The conversions of a TIFF pair (or one TIFF stack) into an SPE stack of float samples.
#include "app/CzefoDoc.h"
#include "stacks/SpeFile.h"
#include "stacks/StackPaths.h"
#include "stacks/StackReader.h"
#include "platform/Services.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct FileCloser
{
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};

using Readers = std::vector<std::unique_ptr<stacks::StackFrameReader>>;

// Writes every frame of the readers' stacks (w x h each): for each frame, the rows of every
// reader side by side. False, with `why`, when a frame cannot be read or written.
bool WriteTiffFrames(std::FILE* out, Readers& readers, int frames, int w, int h, std::string& why)
{
    const size_t n = size_t(w) * h;
    std::vector<float> planes(readers.size() * n), row(readers.size() * size_t(w));
    for (int i = 0; i < frames; ++i) {
        for (size_t r = 0; r < readers.size(); ++r)
            if (!readers[r]->ReadFrame(i, &planes[r * n])) {
                why = readers[r]->LastReadError();
                return false;
            }
        for (int y = 0; y < h; ++y) {
            for (size_t r = 0; r < readers.size(); ++r)
                std::copy_n(&planes[r * n + size_t(y) * w], w, &row[r * size_t(w)]);
            if (std::fwrite(row.data(), sizeof(float), row.size(), out) != row.size())
                return false;
        }
    }
    return true;
}

// One or two TIFF stacks into one SPE stack, read through the stack reader as every TIFF
// stack is; the output's path, or `path` unchanged when nothing was written. A first stack
// that cannot be opened is left to the stack opener, which says what is wrong with it;
// what its reader says when it opens (the frame limit, a damaged file) is said when the
// stack is converted.
std::string TiffToSpe(const std::vector<std::string>& paths, const std::string& output, bool pair)
{
    std::vector<std::string> said;
    Readers readers;
    readers.push_back(stacks::OpenStackReader(paths[0], stacks::StackKind::Tiff,
                                              [&said](const std::string& t) { said.push_back(t); }));
    if (!readers[0])
        return paths[0];
    const int frames = readers[0]->FrameCount(), w = readers[0]->Width(), h = readers[0]->Height();
    // The partner must hold every frame of the first stack at the same size.
    for (size_t r = 1; r < paths.size(); ++r) {
        readers.push_back(stacks::OpenStackReader(paths[r], stacks::StackKind::Tiff, nullptr));
        const stacks::StackFrameReader* other = readers.back().get();
        if (!other || other->Width() != w || other->Height() != h || other->FrameCount() < frames) {
            if (pair)
                MsgBox::Show("fichiers différents (type,size) ??");
            return paths[0];
        }
    }
    for (const std::string& text : said)
        MsgBox::Show(text);
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(output.c_str(), "wb"));
    if (!out)
        return paths[0];
    const int storedWidth = pair ? 2 * w : w;
    std::string why;
    bool ok = stacks::WriteSpeHeader(out.get(), w, storedWidth, h, frames)
              && WriteTiffFrames(out.get(), readers, frames, w, h, why);
    ok = std::fflush(out.get()) == 0 && ok;
    out.reset();
    if (!ok) {
        std::remove(output.c_str());
        std::string text = "Could not convert the TIFF stack " + paths[0];
        if (!why.empty())
            text += ": " + why;
        MsgBox::Show(text);
        return paths[0];
    }
    return output;
}

} // namespace

std::string CzefoDoc::ConvertTiffToSpe(const std::string& path)
{
    if (!stacks::IsChannelOnePath(path, true))
        return path;
    const std::string partner = stacks::ChannelTwoPath(path);
    if (std::unique_ptr<std::FILE, FileCloser>(std::fopen(partner.c_str(), "rb")) == nullptr)
        return path;
    m_nFileKind = 0;
    const std::string out = TiffToSpe({path, partner}, stacks::MergedStackPath(path), true);
    if (out != path)
        m_bSideBySide = 1;
    return out;
}

std::string CzefoDoc::ConvertSingleTiffToSpe(const std::string& path)
{
    const std::string ext = stacks::ToLowerAscii(stacks::FindExtension(path));
    if ((ext != "tif" && ext != "tiff") || path.size() < 4)
        return path;
    const std::string out = TiffToSpe({path}, path.substr(0, path.size() - 4) + ".spe", false);
    if (out != path)
        m_bSideBySide = 0;
    return out;
}
