// Windows bitmap codec: reads Windows and OS/2 bitmaps of 1 to 32 bits per pixel (raw,
// run-length and bit-field pixels), writes the image's DIB block behind a file header.
#pragma once

#include "imagelib/CpImage.h"

class CpImageBMP : public CpImage
{
public:
    CpImageBMP() : CpImage(1) {}

    bool Decode(CpFile* hFile);
    bool Decode(FILE* hFile);
    bool Encode(CpFile* hFile);
    bool Encode(FILE* hFile);

protected:
    // Reads a 40-, 12- (OS/2) or 64-byte information header into pbmi and completes its
    // image size and colour count. False for any other header size (which it leaves in
    // pbmi->biSize) or a short stream (pbmi untouched).
    bool ReadBitmapInfo(CpFile* hFile, BITMAPINFOHEADER* pbmi);

private:
    // Run-length pixels into the image; false when the data end before the end-of-bitmap
    // code while pixels of the picture are still to come.
    bool DecodeRle8(CpFile* hFile);
    bool DecodeRle4(CpFile* hFile);
};
