// Main of the test executables of the numerics and the readers: no Qt at all.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::PrivateTempDir tempDir;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
