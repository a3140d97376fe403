#pragma once
// Icon codec: reads the icon chosen by the frame index, writes one-icon files. The AND mask
// becomes the alpha plane on reading and is built from alpha or transparency on writing.
#include "imagelib/CpImage.h"
#include "imagelib/formats/FormatBytes.h"

class CpImageICO : public CpImage
{
public:
    CpImageICO() : CpImage(5) {}
    ~CpImageICO() override = default;

    bool Decode(CpFile* f);
    bool Encode(CpFile* f);

private:
    bool Fail(const char* text) { return formatbytes::Fail(*this, text); }
};
