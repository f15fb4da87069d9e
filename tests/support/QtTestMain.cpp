// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the test executables that need a Qt application object: a core
// one (event loop, local sockets), a GUI one (fonts for text watermarks) or a
// widgets one (windows and dialogs). BRIMZEL_TEST_QT_APP names the class.
// Tests always run on the offscreen platform, also when ctest lists them
// without its test environment.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BRIMZEL_TEST_QT_APP app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimzel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
