// PNG codec over the system libpng (1.6) with read, write and flush callbacks on a CpFile.
#pragma once

#include "imagelib/CpImage.h"

class CpImagePNG : public CpImage {
public:
    CpImagePNG() : CpImage(CPIMAGE_FORMAT_PNG) {}
    ~CpImagePNG() override = default;

    bool Decode(CpFile* stream);
    bool Encode(CpFile* stream);

    // Turns a row of 2-bit pixels into 4-bit pixels in place (from the right end).
    static void Widen2BitRow(BYTE* row, DWORD width);
};
