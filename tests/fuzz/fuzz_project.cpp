// The project file's decoder, for an open stack of a small and of the largest frame size
// (the frozen channel image takes the frame's size). A file that decodes is encoded again:
// the encoding must be accepted by the decoder and come back byte for byte.
#include "tests/fuzz/FuzzSupport.h"

#include "app/ProjectData.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Fail(const char* what, const std::string& error)
{
    std::fprintf(stderr, "project round trip: %s (%s)\n", what, error.c_str());
    std::abort();
}

void RoundTrip(const ProjectData& data, size_t size, int width, int height)
{
    std::string error;
    std::vector<uint8_t> first;
    if (!EncodeProject(data, first, error))
        Fail("a decoded project cannot be encoded", error);
    if (first.size() != size)
        Fail("the encoding has another length than the file", error);
    ProjectData again;
    if (DecodeProject(first.data(), first.size(), width, height, again, error) != ProjectDecode::Ok)
        Fail("the encoding of a decoded project is refused", error);
    std::vector<uint8_t> second;
    if (!EncodeProject(again, second, error) || second != first)
        Fail("decoding and encoding again changes the bytes", error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int sizes[][2] = {{4, 3}, {1024, 1024}};
    for (const auto& wh : sizes) {
        ProjectData project;
        std::string error;
        if (DecodeProject(data, size, wh[0], wh[1], project, error) == ProjectDecode::Ok)
            RoundTrip(project, size, wh[0], wh[1]);
    }
    return 0;
}
