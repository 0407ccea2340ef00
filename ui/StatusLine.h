// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's status bar: "レディ" while idle (the prompts and the window's own messages
// take its place meanwhile) and the CAP, NUM and SCRL indicators, followed on a timer where the
// kernel shows keyboard LEDs.
#pragma once

#include <vector>

class QAction;
class QLabel;
class QMainWindow;
class QTimer;

namespace ui {

class StatusLine {
public:
    // Builds the status bar of window; shownItem (表示 > ｽﾃｰﾀｽﾊﾞｰ) shows and hides it.
    StatusLine(QMainWindow& window, QAction& shownItem);

    // Stops following the lock keys (the window is closing).
    void Stop();

private:
    void refreshLockIndicators();

    std::vector<QLabel*> lockLabels_;
    QTimer* lockTimer_ = nullptr;
};

} // namespace ui
