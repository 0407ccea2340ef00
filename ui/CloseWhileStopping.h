// SPDX-License-Identifier: GPL-3.0-or-later
// A close of the main window while a task runs on the worker: nothing more starts, the task is
// asked to stop, and the window stays up, responsive and saying so, until it has; then the
// window is closed again, which now goes through.
#pragma once

class QMainWindow;
class QTimer;

namespace core {
class ExecutionRunner;
}

namespace ui {

class CloseWhileStopping {
public:
    CloseWhileStopping(QMainWindow& window, core::ExecutionRunner& runner);

    // Called by a close: true when a task is running and the close has to wait (it was asked
    // to stop, and the window closes once it has); false when the close can go on now.
    bool Waits();

private:
    void closeOnceStopped();

    QMainWindow& window_;
    core::ExecutionRunner& runner_;
    QTimer* poll_ = nullptr; // made at the first close that waits
};

} // namespace ui
