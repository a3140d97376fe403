// Codec of the JPEG-2000 family: JPEG-2000 files (format id 11) and code streams (12),
// PGX (13), PNM (14) and Sun raster (15). Decoding recognises the format from the data,
// whatever id is passed; the decoded image carries the id passed.
#pragma once

#include "imagelib/CpImage.h"

struct JasImage;
struct JasComponent;

class CpImageJAS : public CpImage {
public:
    CpImageJAS() : CpImage(CPIMAGE_FORMAT_UNKNOWN) {}
    ~CpImageJAS() override = default;

    bool Decode(CpFile* stream, DWORD imagetype);
    bool Encode(CpFile* stream, DWORD imagetype);

private:
    bool Fail(const char* message);
    bool StoreColour(const JasImage& image, DWORD imagetype);
    bool StoreComponent(const JasImage& image, DWORD imagetype);
    // The opacity channel of a colour image as its alpha plane.
    void StoreAlpha(const JasComponent& alpha);
};
