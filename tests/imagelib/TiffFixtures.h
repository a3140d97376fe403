// TIFF files written with the plain libtiff API, independent of the codec under test, and a
// recorder of libtiff's messages.
#pragma once

#include "imagelib/CpImageTIF.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tifffix {

struct Page
{
    uint32_t width = 0, height = 0;
    uint16_t bps = 8, spp = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint32_t tileWidth = 0, tileLength = 0; // tiled when non-zero
    uint32_t rowsPerStrip = 1;
    std::vector<uint8_t> data;  // file rows top first, packed as the file stores them
    std::vector<uint16_t> map;  // colour map: 3 x 2^bps entries (photometric palette)
    bool extraSamples = true;   // declare the alpha sample of 2- and 4-sample pages
    uint16_t alphaKind = EXTRASAMPLE_ASSOCALPHA; // how that sample is declared
};

inline std::string TempPath(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quendil_tiff_tests";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A file of tests/imagelib/data.
inline std::string DataPath(const std::string& name)
{
    return (std::filesystem::path(QUENDIL_TESTS_DIR) / "imagelib" / "data" / name).string();
}

// 16-bit samples of a grey page, top row first.
inline std::vector<uint8_t> Samples16(const std::vector<uint16_t>& v)
{
    std::vector<uint8_t> b(v.size() * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

inline bool Write(const std::string& path, const std::vector<Page>& pages)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    bool ok = true;
    for (const Page& p : pages) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bps);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.spp);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(t, TIFFTAG_ORIENTATION, p.orientation);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, p.planar);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
        if (p.extraSamples && (p.spp == 2 || (p.spp == 4 && p.photometric == PHOTOMETRIC_RGB))) {
            uint16_t extra = p.alphaKind;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (!p.map.empty()) {
            const size_t n = p.map.size() / 3;
            TIFFSetField(t, TIFFTAG_COLORMAP, p.map.data(), p.map.data() + n, p.map.data() + 2 * n);
        }
        if (pages.size() > 1)
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        const int planes = p.planar == PLANARCONFIG_SEPARATE ? p.spp : 1;
        const uint16_t sppInPlane = p.planar == PLANARCONFIG_SEPARATE ? 1 : p.spp;
        const size_t line = (size_t(p.width) * p.bps * sppInPlane + 7) / 8;
        const size_t planeBytes = line * p.height;
        if (p.tileWidth) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, p.tileWidth);
            TIFFSetField(t, TIFFTAG_TILELENGTH, p.tileLength);
            const size_t bytesPerPixel = size_t(p.bps) * sppInPlane / 8;
            std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
            for (int s = 0; s < planes; s++)
                for (uint32_t ty = 0; ty < p.height; ty += p.tileLength)
                    for (uint32_t tx = 0; tx < p.width; tx += p.tileWidth) {
                        std::fill(tile.begin(), tile.end(), 0);
                        for (uint32_t j = 0; j < p.tileLength && ty + j < p.height; j++)
                            for (uint32_t i = 0; i < p.tileWidth && tx + i < p.width; i++)
                                std::memcpy(&tile[(size_t(j) * p.tileWidth + i) * bytesPerPixel],
                                            &p.data[s * planeBytes + (ty + j) * line + (tx + i) * bytesPerPixel],
                                            bytesPerPixel);
                        ok = ok && TIFFWriteTile(t, tile.data(), tx, ty, 0, uint16_t(s)) >= 0;
                    }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
            std::vector<uint8_t> row(line);
            for (int s = 0; s < planes; s++)
                for (uint32_t y = 0; y < p.height; y++) {
                    std::memcpy(row.data(), &p.data[s * planeBytes + y * line], line);
                    ok = ok && TIFFWriteScanline(t, row.data(), y, uint16_t(s)) == 1;
                }
        }
        ok = ok && TIFFWriteDirectory(t) == 1;
    }
    TIFFClose(t);
    return ok;
}

// A 16-bit grey page compressed with deflate in strips of `rowsPerStrip` rows, so that one
// strip can be damaged alone; `data` as in Page.
inline Page DeflatePage16(uint32_t width, uint32_t height, uint32_t rowsPerStrip, std::vector<uint8_t> data)
{
    Page p;
    p.width = width;
    p.height = height;
    p.bps = 16;
    p.compression = COMPRESSION_ADOBE_DEFLATE;
    p.rowsPerStrip = rowsPerStrip;
    p.data = std::move(data);
    return p;
}

// The same in strips of four rows, its samples counting up from `base` in file order.
inline Page RampPage16(uint32_t width, uint32_t height, uint16_t base)
{
    std::vector<uint16_t> v(size_t(width) * height);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint16_t(base + i);
    return DeflatePage16(width, height, 4, Samples16(v));
}

// An 8-bit RGB page of one value.
inline Page ColourPage(uint32_t width, uint32_t height, uint8_t value)
{
    Page p;
    p.width = width;
    p.height = height;
    p.spp = 3;
    p.photometric = PHOTOMETRIC_RGB;
    p.data.assign(size_t(width) * height * 3, value);
    return p;
}

// Overwrites the first bytes of strip `strip` of page `page` with bytes that no deflate
// stream starts with. Call it inside ASSERT_NO_FATAL_FAILURE.
inline void DamageStrip(const std::string& path, uint16_t page, uint32_t strip)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    if (page != 0 && !TIFFSetDirectory(t, page)) {
        TIFFClose(t);
        FAIL() << "no page " << page << " in " << path;
    }
    const uint64_t at = TIFFGetStrileOffset(t, strip);
    TIFFClose(t);
    std::fstream junk(path, std::ios::in | std::ios::out | std::ios::binary);
    junk.seekp(std::streamoff(at));
    junk.write("\xff\xff\xff\xff\xff\xff", 6);
}

// Rewrites the value of a SHORT or LONG tag in the first directory of a little-endian file,
// to make files that libtiff itself refuses to write. False when the tag is not there.
inline bool PatchTag(std::vector<uint8_t>& file, uint16_t tag, uint32_t value)
{
    auto le16 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8); };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I')
        return false;
    const size_t ifd = le32(4);
    if (ifd + 2 > file.size())
        return false;
    const size_t count = le16(ifd);
    for (size_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= file.size(); i++) {
        const size_t e = ifd + 2 + 12 * i;
        if (le16(e) != tag)
            continue;
        const uint32_t type = le16(e + 2);
        const int bytes = type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : 0;
        for (int k = 0; k < bytes; k++)
            file[e + 8 + k] = uint8_t(value >> (8 * k));
        return bytes != 0;
    }
    return false;
}

// Collects libtiff's messages for the length of a test.
class MessageRecorder
{
public:
    struct Message
    {
        TiffMessageKind kind;
        std::string caption, text;
    };
    MessageRecorder()
    {
        ForgetTiffMessages();
        SetTiffMessageSink([this](TiffMessageKind k, const std::string& c, const std::string& t) {
            messages.push_back({k, c, t});
        });
    }
    ~MessageRecorder() { SetTiffMessageSink(nullptr); }
    int Count(TiffMessageKind kind) const
    {
        int n = 0;
        for (const Message& m : messages)
            n += m.kind == kind;
        return n;
    }
    std::vector<Message> messages;
};

} // namespace tifffix
