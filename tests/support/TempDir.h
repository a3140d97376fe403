// Every test process gets a temporary folder of its own (TMPDIR and TEST_TMPDIR point at
// it), so test programs that run at the same time never share a file name; it is removed
// when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

struct PrivateTempDir
{
    std::string path;
    PrivateTempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quendil_test_XXXXXX";
        if (::mkdtemp(pattern.data())) {
            path = pattern;
            ::setenv("TMPDIR", path.c_str(), 1);
            ::setenv("TEST_TMPDIR", path.c_str(), 1);
        }
    }
    ~PrivateTempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

} // namespace testsupport

