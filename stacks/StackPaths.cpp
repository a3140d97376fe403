/*
 * Cuts and rebuilds path strings by position alone, without looking at the disk; the channel
 * helpers count back from the end, so ChannelTwoPath and MergedStackPath rely on IsChannelOnePath
 * having accepted the path.
 */
#include "stacks/StackPaths.h"

#include <cctype>

namespace stacks {

std::string FindExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // A path ending in "." also gives an empty string, as substr accepts a start equal to the
    // length.
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string FindFileName(const std::string& path)
{
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string RemoveExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(0, dot);
}

int FindType(const std::string& ext)
{
    static const struct { const char* ext; int id; } kTypes[] = {
        {"bmp", 1}, {"gif", 2}, {"jpg", 3}, {"jpeg", 3}, {"png", 4}, {"ico", 5},
        {"tif", 6}, {"tiff", 6}, {"tga", 7}, {"pcx", 8}, {"wbmp", 9}, {"wmf", 10},
        {"emf", 10}, {"jp2", 11}, {"j2k", 11}, {"jpc", 12}, {"j2c", 12}, {"pgx", 13},
        {"pnm", 14}, {"pgm", 14}, {"ppm", 14}, {"ras", 15},
    };
    for (const auto& t : kTypes)
        if (ext == t.ext)
            return t.id;
    return 0;
}

void SwapBytes16(uint16_t* sample)
{
    *sample = uint16_t((*sample >> 8) | (*sample << 8));
}

std::string ToLowerAscii(std::string s)
{
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsChannelOnePath(const std::string& path, bool tiff)
{
    const std::string ext = ToLowerAscii(FindExtension(path));
    const bool kindOk = tiff ? (ext == "tif" || ext == "tiff") : ext == "spe";
    // The length test must come first, or size() - 5 would wrap around on a short path.
    return kindOk && path.size() >= 5 && path[path.size() - 5] == '1';
}

std::string ChannelTwoPath(const std::string& path)
{
    if (path.size() < 5)
        return path;
    // Drops "1.spe", five characters, so "cell1.SPE" leaves "cell" and becomes "cell2.SPE".
    return path.substr(0, path.size() - 5) + "2." + FindExtension(path);
}

std::string MergedStackPath(const std::string& path)
{
    if (path.size() < 4)
        return path;
    return path.substr(0, path.size() - 4) + "-2.spe";
}

} // namespace stacks
