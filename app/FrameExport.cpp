/*
 * Writes one plane of floats to disk as a single SPE file or as separate files for its left and
 * right halves, and builds and checks the file names for this. Both writers check their arguments,
 * open the files, write a header and then the rows, and combine each step's result with that of
 * closing. The created flag is set once every needed file is open, so a caller can tell a failed
 * opening from a failed write.
 */
#include "app/FrameExport.h"

#include "stacks/SpeFile.h"
#include "stacks/StackPaths.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

std::string LowerExtension(const std::string& path)
{
    std::string ext = stacks::FindExtension(path);
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool HasSpeExtension(const std::string& path) { return LowerExtension(path) == "spe"; }

// "run7.spe" gives "run7-2.spe"; a path shorter than four characters gives just "-2.spe".
std::string SecondChannelPath(const std::string& path)
{
    return (path.size() >= 4 ? path.substr(0, path.size() - 4) : std::string()) + "-2.spe";
}

namespace {

// Writes a band of columns, stepping by the full plane width, so a half can be taken without
// copying it first.
bool WriteRows(std::FILE* f, const float* plane, int width, int height, int firstColumn, int columns)
{
    for (int y = 0; y < height; ++y) {
        const float* row = plane + int64_t(y) * width + firstColumn;
        if (std::fwrite(row, sizeof(float), size_t(columns), f) != size_t(columns))
            return false;
    }
    return true;
}

// fclose comes first in the condition so the file is closed even after a failed write; its result
// counts because buffered data may only reach the disk then.
bool Close(std::FILE* f, bool ok) { return std::fclose(f) == 0 && ok; }

} // namespace

bool WriteFrameSpe(const std::string& path, const float* plane, int width, int height, bool* created)
{
    if (created)
        *created = false;
    if (!plane || width <= 0 || height <= 0)
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    if (created)
        *created = true;
    const bool ok = stacks::WriteSpeHeader(f, width, width, height, 1) && WriteRows(f, plane, width, height, 0, width);
    return Close(f, ok);
}

bool WriteFrameSpeChannels(const std::string& path, const std::string& secondPath, const float* plane, int width,
                           int height, bool* created)
{
    if (created)
        *created = false;
    if (!plane || width < 2 || height <= 0)
        return false;
    std::FILE* second = std::fopen(secondPath.c_str(), "wb");
    if (!second)
        return false;
    std::FILE* first = std::fopen(path.c_str(), "wb");
    if (!first) {
        // The second file already exists at this point, so it is closed and removed rather than
        // left behind empty.
        std::fclose(second);
        std::remove(secondPath.c_str());
        return false;
    }
    if (created)
        *created = true;
    const int half = width / 2;
    bool ok = stacks::WriteSpeHeader(first, half, half, height, 1) &&
              stacks::WriteSpeHeader(second, half, half, height, 1);
    ok = ok && WriteRows(first, plane, width, height, 0, half);
    ok = ok && WriteRows(second, plane, width, height, half, half);
    // Each file is closed whatever happened to the other, and one failure makes the whole result
    // false.
    ok = Close(first, ok);
    return Close(second, ok);
}
