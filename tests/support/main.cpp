// Shared test main: one QApplication for the whole run. GUI tests use the offscreen
// platform unless the environment chose another (the GL tests run under xcb). As at the
// program's start-up, the platform finds the program's resource tables and the image
// library plays metafiles with its QPainter player.
//
// Built with QUENDIL_TEST_PLAIN it is the main of the tests of the Qt-free layers: no
// QApplication, no resources.
//
// Every test process gets a temporary folder of its own (TMPDIR and TEST_TMPDIR point at
// it), so test programs that run at the same time never share a file name; it is removed
// when the process ends.
#ifndef QUENDIL_TEST_PLAIN
#include "imagelib/formats/MetafilePlayer.h"
#include "res/Resources.h"

#include <QApplication>
#endif
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    PrivateTempDir tempDir;
#ifndef QUENDIL_TEST_PLAIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pl::SetResourceProvider(&ProgramResources());
    InstallMetafilePlayer();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
