// Main of the test executables that use the window system: one QApplication for the
// whole run. GUI tests use the offscreen platform unless the environment chose another
// (the GL tests run under xcb).
#include "tests/support/TempDir.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::PrivateTempDir tempDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
