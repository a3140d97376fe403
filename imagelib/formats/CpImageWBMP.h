#pragma once
// Wireless bitmap (type 0) codec: one bit per pixel, width and height as multi-byte integers.
#include "imagelib/CpImage.h"
#include "imagelib/formats/FormatBytes.h"

class CpImageWBMP : public CpImage
{
public:
    CpImageWBMP() : CpImage(9) {}
    ~CpImageWBMP() override = default;

    bool Decode(CpFile* f);
    bool Encode(CpFile* f);

private:
    bool Fail(const char* text) { return formatbytes::Fail(*this, text); }
};
