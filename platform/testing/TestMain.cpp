/*
 * Switches to the project fonts, then runs the GoogleTest tests.
 */
#include "TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    orvex::testing::UseProjectFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
