// Small image files from other programs, kept in the data/ folder of the test executable's
// own folder (the build passes that folder as QUENDIL_TEST_DATA).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace datafiles {

inline std::string Path(const std::string& name)
{
    return std::string(QUENDIL_TEST_DATA) + "/" + name;
}

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> Read(const std::string& name)
{
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace datafiles
