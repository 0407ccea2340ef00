// SPDX-License-Identifier: GPL-3.0-or-later
// Long work the window starts by hand (undo, the preview's dry run) runs off the window's
// thread: the window keeps repainting, a modal progress box shows what is being done and offers
// 処理を中断, and nothing else can be started meanwhile.
#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>

namespace ui {

// What the work tells and asks while it runs; shared between its thread and the window's.
struct WorkProgress {
    std::atomic<int> done{0};               // items done so far
    std::atomic<bool> stopRequested{false}; // 処理を中断 was chosen
};

// Runs work on a thread of its own and waits for it with the event loop running, showing
// label and the count of done items in a modal progress box (after a short moment, so that
// quick work shows nothing); total is the count expected, 0 when unknown. The box's button
// sets stopRequested, which the work is to look at between items. Returns when the work has
// ended: false when it ended by an exception (a failed allocation), which stays on its thread.
[[nodiscard]] bool RunOffTheWindowThread(QWidget* parent, const QString& label, int total,
                                         const std::function<void(WorkProgress&)>& work);

} // namespace ui
