// JPEG codec over the system libjpeg (API version 62), with an EXIF reader run before
// decoding for the resolution.
#pragma once

#include <cstdio>

#include "imagelib/CpImage.h"
#include "imagelib/formats/CpExifReader.h"

class CpImageJPG : public CpImage {
public:
    CpImageJPG();
    CpImageJPG(const CpImageJPG& other);
    CpImageJPG& operator=(const CpImageJPG& other);
    ~CpImageJPG() override = default;

    bool Decode(CpFile* stream);
    bool Encode(CpFile* stream);
    // Fills the EXIF block from the stream and returns to the starting position;
    // true when an EXIF segment was read.
    bool DecodeExif(CpFile* stream);

    bool Decode(FILE* file);
    bool Encode(FILE* file);
    bool DecodeExif(FILE* file);

    const ExifInfoBlock& GetExifInfo() const { return m_exifinfo; }

private:
    ExifInfoBlock m_exifinfo;
};
