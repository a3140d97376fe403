#include "imagelib/formats/CpImageWBMP.h"

#include <cstdint>
#include <cstring>

bool CpImageWBMP::Decode(CpFile* f)
{
    if (!f)
        return false;
    uint8_t header[4];
    if (f->Read(header, 4, 1) != 1)
        return Fail("Not a WBMP");
    if (header[0] != 0)
        return Fail("Unsupported WBMP type");
    const uint32_t width = header[2], height = header[3];
    if (width == 0 || height == 0)
        return Fail("Corrupted WBMP");
    if (!Create(width, height, 1, 9) || !IsValid())
        return Fail("WBMP Create failed");
    SetGrayPalette();
    const size_t rowBytes = (width + 7) / 8;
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
    const uint8_t header[4] = {0, 0, uint8_t(width), uint8_t(height)};
    f->Write(header, 4, 1);
    const size_t rowBytes = (width + 7) / 8;
    for (uint32_t r = 0; r < height && rowBytes; ++r)
        f->Write(GetBits() + size_t(GetEffWidth()) * (height - 1 - r), rowBytes, 1);
    return true;
}
