#pragma once
// PCX codec: run-length encoded scan lines of one to four planes.
#include "imagelib/CpImage.h"
#include "imagelib/formats/FormatBytes.h"

#include <cstdint>
#include <vector>

class CpImagePCX : public CpImage
{
public:
    CpImagePCX() : CpImage(8) {}
    ~CpImagePCX() override = default;

    bool Decode(CpFile* f);
    bool Encode(CpFile* f);

    // Run-length encodes one plane line: runs of at most 63 equal bytes, a lone byte below
    // 0xC0 as itself, any other run as 0xC0 + length and the value.
    static void EncodeLine(const uint8_t* bytes, uint32_t length, std::vector<uint8_t>& out);
    // Byte-at-a-time run writer; the run lives in the caller's two variables. The value -1
    // closes a line, -2 closes it and writes one pad byte 0.
    static void WriteRunByte(int value, int& lastByte, int& runLength, std::vector<uint8_t>& out);
    // Bit `plane` of every index, eight pixels per byte, most significant bit first.
    static void PackPlaneBits(const uint8_t* indices, uint32_t count, uint8_t* out, int plane);

protected:
    // One packed plane to one byte per pixel; returns false with the last-error text set.
    bool UnpackPixels(uint8_t* out, const uint8_t* line, uint32_t bytesPerLine, uint32_t planes,
                      uint32_t bitsPerPixel);
    // 1-bit planes to one index byte per pixel (plane p gives bit p).
    bool PlanesToPixels(uint8_t* out, const uint8_t* line, uint32_t bytesPerLine, uint32_t planes,
                        uint32_t bitsPerPixel);

private:
    bool Fail(const char* text) { return formatbytes::Fail(*this, text); }
};
