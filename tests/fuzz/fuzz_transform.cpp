// The transform file's decoder. A file that decodes is encoded again: the encoding must
// decode to the same transform.
#include "tests/fuzz/FuzzSupport.h"

#include "tracking/TransformFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The saved path is kept to 254 characters when written (it is not used when reading).
bool Same(const tracking::TransformFileData& a, const tracking::TransformFileData& b)
{
    const size_t kept = size_t(tracking::kTransformPathField - 1);
    return a.savedPath.substr(0, kept) == b.savedPath.substr(0, kept) && a.height == b.height && a.width == b.width &&
           std::memcmp(a.flags, b.flags, sizeof a.flags) == 0 &&
           std::memcmp(a.params, b.params, sizeof a.params) == 0 &&
           std::memcmp(a.checks, b.checks, sizeof a.checks) == 0 && a.alignOn == b.alignOn;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tracking::TransformFileData d;
    if (tracking::DecodeTransformFile(bytes, d) != tracking::TransformFileStatus::Ok)
        return 0;
    tracking::TransformFileData again;
    if (tracking::DecodeTransformFile(tracking::EncodeTransformFile(d), again) != tracking::TransformFileStatus::Ok ||
        !Same(d, again)) {
        std::fprintf(stderr, "transform round trip changes the transform\n");
        std::abort();
    }
    // The file as read from disk takes the same road.
    tracking::TransformFileData fromFile;
    if (tracking::ReadTransformFile(fuzz::WriteScratchFile("t.trf", data, size), fromFile) !=
            tracking::TransformFileStatus::Ok ||
        !Same(d, fromFile)) {
        std::fprintf(stderr, "the transform file reads otherwise from disk than from memory\n");
        std::abort();
    }
    return 0;
}
