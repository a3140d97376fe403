// Checks the 4100-byte header that the program writes on its SPE stacks: zeros everywhere
// but the fixed fields and the geometry.
#pragma once

#include "stacks/SpeFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Reads the header back, compares each field in a table with its expected value and marks its
// bytes, then requires zero in every unmarked byte, so a stray write fails too. A failed ASSERT
// returns from this helper only; the calling test goes on.
inline void ExpectWrittenSpeHeader(const std::string& path, int channelWidth, int width, int height, int frames)
{
    std::vector<unsigned char> h(stacks::kSpeHeaderSize);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    const size_t got = std::fread(h.data(), 1, h.size(), f);
    // Closed before the length check, which returns early on a short read.
    std::fclose(f);
    ASSERT_EQ(got, h.size()) << path;
    // The uint16_t cast makes 0xFFFF compare as 65535, not -1.
    auto u16 = [&](int at) { return int(uint16_t(stacks::GetLe16(&h[size_t(at)]))); };
    struct Field
    {
        int offset, bytes, value;
    };
    // Merging two channels 4 wide gives 4 at offset 0 and 8 at offset 42.
    const Field fields[] = {
        {0, 2, channelWidth}, {2, 2, 1},      {4, 2, 0xFFFF}, {16, 2, 1},       {34, 2, 0xFFFF},
        {42, 2, width},       {108, 2, 0},    {116, 1, 3},    {656, 2, height}, {658, 2, 1},
        {660, 4, 1000},       {668, 4, 1},    {1446, 4, frames}, {2996, 4, 0x01234567},
    };
    std::vector<bool> named(h.size(), false);
    for (const Field& fd : fields) {
        const int v = fd.bytes == 1 ? h[size_t(fd.offset)] : fd.bytes == 2 ? u16(fd.offset) : stacks::GetLe32(&h[size_t(fd.offset)]);
        EXPECT_EQ(v, fd.value) << "offset " << fd.offset;
        for (int k = 0; k < fd.bytes; ++k)
            named[size_t(fd.offset + k)] = true;
    }
    for (size_t i = 0; i < h.size(); ++i) {
        if (!named[i]) {
            // Stops at the first stray byte instead of reporting thousands.
            ASSERT_EQ(h[i], 0) << "offset " << i;
        }
    }
}
