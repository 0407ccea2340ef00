// SPDX-License-Identifier: GPL-3.0-or-later
// The one QApplication of a test program, created on first use (offscreen platform in CI).
#pragma once

#include <QApplication>

namespace testing_support {

inline QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "dustra-tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

} // namespace testing_support
