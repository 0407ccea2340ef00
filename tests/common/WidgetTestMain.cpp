// SPDX-License-Identifier: GPL-3.0-or-later
// A test program of windows owns its QApplication in main, so that it is gone before the
// process's static objects are: a function-local static application crashes at exit once a
// window has been shown and its events processed. The tests run on the offscreen platform
// unless told otherwise, also when the test runner lists them.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
