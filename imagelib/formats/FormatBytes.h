#pragma once
// Small helpers of the hand-written codecs: little-endian fields and the last-error text.
#include "imagelib/CpImage.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace formatbytes {

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void AppendLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v)
{
    AppendLe16(out, v & 0xFFFF);
    AppendLe16(out, v >> 16);
}

// Stores at most 255 characters of text as the image's last-error text; returns false so
// that a decoder can end with `return Fail(...)`.
inline bool Fail(CpImage& image, const char* text)
{
    std::snprintf(image.GetLastError(), CPIMAGE_ERR_LEN, "%s", text);
    return false;
}

} // namespace formatbytes
