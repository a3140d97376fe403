// What the description of a TIFF stack's first page says of the images the file holds, as
// ImageJ and OME-TIFF write it (see TiffStack.h).
#include "imagelib/TiffStack.h"

#include <cctype>
#include <cstring>

namespace {

constexpr int64_t kMostImages = int64_t(1) << 40; // a count beyond any stack: not believed

// A count as the description writes it (decimal digits, nothing else); 0 when it is none.
int64_t Count(const std::string& text)
{
    if (text.empty() || text.size() > 12)
        return 0;
    int64_t n = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
        n = 10 * n + (c - '0');
    }
    return n;
}

// ImageJ writes its description as lines of key=value, the first one "ImageJ=<version>".
bool ParseImageJ(const std::string& text, TiffStackDescription& d)
{
    if (text.compare(0, 7, "ImageJ=") != 0)
        return false;
    d.source = TiffStackDescription::Source::ImageJ;
    int64_t images = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int64_t value = Count(line.substr(eq + 1));
        if (value < 1 || value > kMostImages)
            continue;
        if (key == "images")
            images = value;
        else if (key == "channels")
            d.channels = value;
        else if (key == "slices")
            d.slices = value;
        else if (key == "frames")
            d.times = value;
    }
    // The pages of a hyperstack run through the channels first, then the slices, then
    // the time points.
    d.order = "CZT";
    d.images = images;
    if (d.images == 0 && d.channels <= kMostImages / d.slices && d.channels * d.slices <= kMostImages / d.times)
        d.images = d.channels * d.slices * d.times;
    return true;
}

// The value of attribute `name` in the start tag `tag` (the text between "<" and ">"); empty
// when the tag has none.
std::string Attribute(const std::string& tag, const char* name)
{
    const size_t length = std::strlen(name);
    for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
        // A whole attribute name: preceded by white space, followed by "=" and a quote.
        if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1])))
            continue;
        size_t p = at + length;
        while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p])))
            ++p;
        if (p >= tag.size() || tag[p] != '=')
            continue;
        ++p;
        while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p])))
            ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\''))
            continue;
        const size_t close = tag.find(tag[p], p + 1);
        if (close == std::string::npos)
            return std::string();
        return tag.substr(p + 1, close - p - 1);
    }
    return std::string();
}

bool NameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.';
}

// The start tag of the first element named `local` (with or without a namespace prefix):
// the text between "<" and ">"; empty when there is none. Each character is looked at a
// bounded number of times, however the text is made.
std::string StartTag(const std::string& xml, const char* local)
{
    const size_t length = std::strlen(local);
    for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        size_t name = at + 1, end = name;
        while (end < xml.size() && NameCharacter(xml[end])) {
            if (xml[end] == ':')
                name = end + 1;
            ++end;
        }
        if (end - name != length || xml.compare(name, length, local) != 0)
            continue;
        const size_t close = xml.find('>', end);
        if (close == std::string::npos)
            return std::string();
        return xml.substr(at + 1, close - at - 1);
    }
    return std::string();
}

// OME-TIFF keeps its OME-XML in the first page's description: the first image's Pixels
// element states the sizes, and the order in which the planes run (XY, then the three
// others, the fastest first).
bool ParseOme(const std::string& text, TiffStackDescription& d)
{
    if (StartTag(text, "OME").empty())
        return false;
    const std::string pixels = StartTag(text, "Pixels");
    if (pixels.empty())
        return false;
    const int64_t c = Count(Attribute(pixels, "SizeC")), z = Count(Attribute(pixels, "SizeZ")),
                  t = Count(Attribute(pixels, "SizeT"));
    if (c < 1 || z < 1 || t < 1 || c > kMostImages / z || c * z > kMostImages / t)
        return false;
    const std::string order = Attribute(pixels, "DimensionOrder");
    std::string planes;
    if (order.size() == 5 && order.compare(0, 2, "XY") == 0)
        for (char dim : order.substr(2))
            planes += dim == 'Z' ? 'Z' : dim == 'C' ? 'C' : dim == 'T' ? 'T' : '?';
    if (planes.size() != 3 || planes.find('C') == std::string::npos || planes.find('Z') == std::string::npos
        || planes.find('T') == std::string::npos)
        return false;
    d.source = TiffStackDescription::Source::Ome;
    d.channels = c;
    d.slices = z;
    d.times = t;
    d.order = planes;
    d.images = c * z * t;
    return true;
}

} // namespace

TiffStackDescription ParseTiffStackDescription(const std::string& text)
{
    TiffStackDescription d;
    if (ParseImageJ(text, d))
        return d;
    d = TiffStackDescription();
    if (ParseOme(text, d))
        return d;
    return TiffStackDescription();
}
