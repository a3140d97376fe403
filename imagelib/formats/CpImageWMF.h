// Reader of placeable Windows metafiles and enhanced metafiles: the picture is played into
// a 24-bit image of its size (at most 4000 pixels on either side). Writing is refused.
#pragma once

#include <vector>

#include "imagelib/CpImage.h"

class CpImageWMF : public CpImage {
public:
    // Placeable metafile header, 22 bytes, little-endian.
    struct PlaceableHeader {
        uint32_t key;
        uint16_t handle;
        int16_t left, top, right, bottom;
        uint16_t unitsPerInch;
        uint32_t reserved;
        uint16_t checksum;
    };
    // The fields of the enhanced-metafile header that the reader uses.
    struct EnhancedHeader {
        int32_t boundsLeft, boundsTop, boundsRight, boundsBottom;
        uint32_t bytes;
    };

    static constexpr long kMaxSize = 4000;
    static constexpr int kScreenDpi = 96;

    CpImageWMF() : CpImage(CPIMAGE_FORMAT_WMF) {}
    ~CpImageWMF() override = default;

    bool Decode(CpFile* stream, long forceWidth = 0, long forceHeight = 0);
    bool Encode(CpFile* stream);

    static bool IsPlaceableWmfHeader(const uint8_t* header22);
    static void LimitMetafileSize(long& width, long& height);

protected:
    // The metafile bytes become `data`; false when the stream is not of that kind.
    bool LoadPlaceableWmf(CpFile* stream, PlaceableHeader& header, std::vector<uint8_t>& data);
    bool LoadEnhancedMetafile(CpFile* stream, EnhancedHeader& header, std::vector<uint8_t>& data);
};
