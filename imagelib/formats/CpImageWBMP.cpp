#include "imagelib/formats/CpImageWBMP.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Width and height are multi-byte integers: seven bits per byte, most significant group
// first, the top bit of each byte set while more bytes follow. False at the end of the data
// or for a value that does not fit in 32 bits.
bool ReadMultiByte(CpFile* f, uint32_t* value)
{
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const long b = f->GetC();
        if (b < 0)
            return false;
        v = (v << 7) | uint64_t(b & 0x7F);
        if (v > 0xFFFFFFFFu)
            return false;
        if (!(b & 0x80)) {
            *value = uint32_t(v);
            return true;
        }
    }
    return false;
}

void AppendMultiByte(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n-- > 0)
        out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

} // namespace

bool CpImageWBMP::Decode(CpFile* f)
{
    if (!f)
        return false;
    uint8_t fixed[2];
    if (f->Read(fixed, 2, 1) != 1)
        return Fail("Not a WBMP");
    uint32_t width = 0, height = 0;
    if (!ReadMultiByte(f, &width) || !ReadMultiByte(f, &height))
        return Fail("Not a WBMP");
    if (fixed[0] != 0)
        return Fail("Unsupported WBMP type");
    if (width == 0 || height == 0)
        return Fail("Corrupted WBMP");
    const size_t rowBytes = (size_t(width) + 7) / 8;
    // The rows must be in the data before any memory is set aside for them.
    const long pos = f->Tell(), size = f->Size();
    if (pos < 0 || size < pos || uint64_t(rowBytes) * height > uint64_t(size - pos))
        return Fail("Corrupted WBMP");
    if (!Create(width, height, 1, 9) || !IsValid())
        return Fail("WBMP Create failed");
    SetGrayPalette();
    // File rows run from the top of the picture; DIB rows from the bottom.
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = GetBits() + size_t(GetEffWidth()) * (height - 1 - r);
        if (f->Read(row, rowBytes, 1) != 1)
            return Fail("Corrupted WBMP");
    }
    return true;
}

bool CpImageWBMP::Encode(CpFile* f)
{
    if (!f)
        return false;
    const uint32_t width = GetWidth(), height = GetHeight();
    if (width >= 256 || height >= 256 || GetBpp() != 1 || !IsValid())
        return Fail("Can't save this image as WBMP");
    std::vector<uint8_t> header = {0, 0};
    AppendMultiByte(header, width);
    AppendMultiByte(header, height);
    f->Write(header.data(), header.size(), 1);
    const size_t rowBytes = (width + 7) / 8;
    for (uint32_t r = 0; r < height && rowBytes; ++r)
        f->Write(GetBits() + size_t(GetEffWidth()) * (height - 1 - r), rowBytes, 1);
    return true;
}
