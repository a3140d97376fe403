// Main of the test executables that use the window system: one QApplication for the
// whole run. GUI tests use the offscreen platform unless the environment chose another
// (the GL tests run under xcb). As at the program's start-up, the platform finds the
// program's resource tables and the image library plays metafiles with its QPainter player.
#include "tests/support/TempDir.h"

#include "imagelib/formats/MetafilePlayer.h"
#include "res/Resources.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::PrivateTempDir tempDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pl::SetResourceProvider(&ProgramResources());
    InstallMetafilePlayer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
