#pragma once
// Targa codec: colour-mapped, true-colour and grey pictures, raw or run-length encoded.
#include "imagelib/CpImage.h"
#include "imagelib/formats/FormatBytes.h"

#include <cstdint>

class CpImageTGA : public CpImage
{
public:
    CpImageTGA() : CpImage(7) {}
    ~CpImageTGA() override = default;

    bool Decode(CpFile* f);
    bool Encode(CpFile* f);

    // The 18-byte file header, unpacked.
    struct Header {
        uint8_t idLength = 0, colorMapType = 0, imageType = 0;
        uint16_t colorMapFirst = 0, colorMapLength = 0;
        uint8_t colorMapEntrySize = 0;
        uint16_t xOrigin = 0, yOrigin = 0, width = 0, height = 0;
        uint8_t depth = 0, descriptor = 0;
    };

protected:
    // Both return false when the stream ends before the row is complete.
    bool DecodeRawLine(uint8_t* dest, const Header& h, CpFile* f, uint32_t count, uint32_t row,
                       uint32_t firstColumn, uint32_t keep);
    bool DecodeRleLine(uint8_t* dest, const Header& h, CpFile* f, uint32_t width, uint32_t row);

private:
    bool Fail(const char* text) { return formatbytes::Fail(*this, text); }
};
