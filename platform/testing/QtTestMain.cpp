#include <QApplication>

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Tests that drive widgets need a real QApplication; offscreen unless the
// caller chose a platform.
int main(int argc, char** argv)
{
    orvex::testing::UseProjectFonts();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
