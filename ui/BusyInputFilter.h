// SPDX-License-Identifier: GPL-3.0-or-later
// While a task runs in the window's own thread, the window still takes the two things a user
// must be able to do at any time: stop the task (the 処理を中断 button) and close the window
// (which stops it first), also when a stop signal asks for it. Every other click and key is
// dropped, and no timer or other socket of the program runs, so that nothing else starts inside
// the running task.
#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace ui {

// The object name of the notifier of the stop signals (SIGTERM, SIGINT), whose close is let
// through too; every other socket waits until the task has ended.
inline constexpr const char* kStopSignalsName = "stopSignals";

class BusyInputFilter final : public QObject {
public:
    BusyInputFilter(QWidget* window, QAction* stop) : window_(window), stop_(stop) {}

    // Delivers what is pending with only the stop button's input and the window's close let
    // through. Called from the running task's status reports.
    static void TakeStopAndCloseOnly(QWidget* window, QAction* stop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isStopButton(QObject* object) const;

    QWidget* window_;
    QAction* stop_;
};

} // namespace ui
