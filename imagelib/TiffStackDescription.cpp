// What the description of a TIFF stack's first page says of the images the file holds, as
// ImageJ and OME-TIFF write it (see TiffStack.h).
#include "imagelib/TiffStack.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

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

// Where the start tags of elements named `local` (with or without a namespace prefix) begin
// in `xml` (the "<"), at most `most` of them, in one pass: each character is looked at a
// bounded number of times, however the text is made.
std::vector<size_t> StartTagsAt(const std::string& xml, const char* local, size_t most = SIZE_MAX)
{
    std::vector<size_t> found;
    const size_t length = std::strlen(local);
    for (size_t at = xml.find('<'); at != std::string::npos && found.size() < most; at = xml.find('<', at + 1)) {
        size_t name = at + 1, end = name;
        while (end < xml.size() && NameCharacter(xml[end])) {
            if (xml[end] == ':')
                name = end + 1;
            ++end;
        }
        if (end - name == length && xml.compare(name, length, local) == 0)
            found.push_back(at);
    }
    return found;
}

// The start tag of the first element named `local`: the text between "<" and ">"; empty
// when there is none.
std::string StartTag(const std::string& xml, const char* local)
{
    const std::vector<size_t> first = StartTagsAt(xml, local, 1);
    const size_t close = first.empty() ? std::string::npos : xml.find('>', first[0]);
    return close == std::string::npos ? std::string() : xml.substr(first[0] + 1, close - first[0] - 1);
}

// The sizes and plane order of a Pixels element; false when they are not stated as OME-XML
// states them (every size at least 1, the order XY and then C, Z and T in some order).
bool PixelsSizes(const std::string& pixels, TiffOmeImage& image)
{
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
    image.channels = c;
    image.slices = z;
    image.times = t;
    image.order = planes;
    return true;
}

// The start tag beginning at `at` (the text between "<" and ">"); empty when it is not closed
// within kMostTagLength characters (no tag of an image is that long).
constexpr size_t kMostTagLength = 4096;
std::string TagAt(const std::string& xml, size_t at)
{
    const size_t end = std::min(xml.size(), at + kMostTagLength);
    const size_t close = std::find(xml.begin() + long(at), xml.begin() + long(end), '>') - xml.begin();
    return close == end ? std::string() : xml.substr(at + 1, close - at - 1);
}

// The first element of `tags` (start positions, ascending) in [from, to); npos when none.
size_t FirstIn(const std::vector<size_t>& tags, size_t from, size_t to)
{
    const auto it = std::lower_bound(tags.begin(), tags.end(), from);
    return it != tags.end() && *it < to ? *it : std::string::npos;
}

// A count stated by attribute `name` of `tag`; false when it states none.
bool CountAttribute(const std::string& tag, const char* name, int64_t& value)
{
    const std::string text = Attribute(tag, name);
    value = Count(text);
    return !text.empty() && value <= kMostImages && (value > 0 || text == "0");
}

// The text of the element whose start tag begins at `at`, up to the next tag, without the
// white space around it; empty for an element that closes itself.
std::string TextAt(const std::string& xml, size_t at)
{
    const std::string tag = TagAt(xml, at);
    if (tag.empty() || tag.back() == '/')
        return std::string();
    const size_t from = at + tag.size() + 2, most = std::min(xml.size(), from + kMostTagLength);
    if (from > most)
        return std::string();
    const size_t to = size_t(std::find(xml.begin() + long(from), xml.begin() + long(most), '<') - xml.begin());
    size_t a = from, b = to;
    while (a < b && std::isspace(static_cast<unsigned char>(xml[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(xml[b - 1])))
        --b;
    return xml.substr(a, b - a);
}

// The pages of this file that hold an image's planes, from the TiffData elements of its
// Pixels element (starting at `pixels`, the image ending at `end`): each names its first page
// (IFD, 0 when not stated) and how many pages it covers (PlaneCount; 1 when it names its first
// page, else every plane of the image). A single TiffData element that names no page places
// the image's planes after the image before it (no run); one that names its first page but no
// count covers every plane of the image, as files that state one element for all planes mean
// it. A TiffData element whose UUID names another file holds no page of this one. Keeps at
// most `most` runs; returns how many it kept.
size_t ImagePages(const std::string& xml, const std::vector<size_t>& tiffData, const std::vector<size_t>& uuids,
                  const std::string& file, size_t pixels, size_t end, size_t most, TiffOmeImage& image)
{
    const auto first = std::lower_bound(tiffData.begin(), tiffData.end(), pixels);
    const auto last = std::lower_bound(first, tiffData.end(), end);
    const size_t elements = size_t(last - first);
    size_t kept = 0;
    for (auto t = first; t != last; ++t) {
        const size_t next = t + 1 != last ? *(t + 1) : end;
        const size_t uuid = FirstIn(uuids, *t, next);
        if (uuid != std::string::npos && TextAt(xml, uuid) != file) {
            image.elsewhere = true;
            continue;
        }
        const std::string tag = TagAt(xml, *t);
        int64_t page = 0, count = 0;
        const bool pageStated = CountAttribute(tag, "IFD", page);
        if (!CountAttribute(tag, "PlaneCount", count))
            count = pageStated && elements > 1 ? 1 : image.Planes();
        if (!pageStated && elements == 1)
            break;   // after the image before it
        if (count <= 0)
            continue;
        if (!image.runs.empty() && image.runs.back().first + image.runs.back().count == page) {
            image.runs.back().count += count;
        } else if (kept < most) {
            image.runs.push_back({page, count});
            ++kept;
        } else {
            image.runsCut = true;
        }
    }
    return kept;
}

// OME-TIFF keeps its OME-XML in the first page's description: the first image's Pixels
// element states the sizes, and the order in which the planes run (XY, then the three
// others, the fastest first). A file of several images (Image elements) describes each with
// its own Pixels and TiffData elements.
bool ParseOme(const std::string& text, TiffStackDescription& d)
{
    if (StartTag(text, "OME").empty())
        return false;
    const std::string pixels = StartTag(text, "Pixels");
    TiffOmeImage first;
    if (pixels.empty() || !PixelsSizes(pixels, first))
        return false;
    d.source = TiffStackDescription::Source::Ome;
    d.channels = first.channels;
    d.slices = first.slices;
    d.times = first.times;
    d.order = first.order;
    d.images = first.Planes();
    // Every image: its name, its sizes, the pages of its planes.
    const std::vector<size_t> images = StartTagsAt(text, "Image"), pixelsAt = StartTagsAt(text, "Pixels"),
                              tiffData = StartTagsAt(text, "TiffData"), uuids = StartTagsAt(text, "UUID");
    const std::string file = Attribute(StartTag(text, "OME"), "UUID");
    d.omeImageCount = int64_t(images.size());
    size_t runs = 0;
    for (size_t i = 0; i < images.size() && i < TiffStackDescription::kMostOmeImages; ++i) {
        const size_t end = i + 1 < images.size() ? images[i + 1] : text.size();
        const std::string tag = TagAt(text, images[i]);
        TiffOmeImage image;
        image.name = Attribute(tag, "Name");
        if (image.name.empty())
            image.name = Attribute(tag, "ID");
        const size_t p = FirstIn(pixelsAt, images[i], end);
        if (p != std::string::npos && !PixelsSizes(TagAt(text, p), image)) {
            TiffOmeImage unsized;   // its sizes not stated as OME-XML states them
            unsized.name = image.name;
            image = unsized;
        }
        if (p != std::string::npos)
            runs += ImagePages(text, tiffData, uuids, file, p, end, TiffStackDescription::kMostOmeRuns - runs, image);
        d.omeImages.push_back(image);
    }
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
