// SPDX-License-Identifier: GPL-3.0-or-later
// Where a running task's progress texts go: the 状態 cell of the execution list's first row.
// The queue always holds the newest text, but the view is told at most every
// kProgressRepaintMs: a task reports every item, and a repaint per item would cost a task on
// the worker as much as the work (hundreds of repaints a second). A text held back is shown by
// a catch-up kProgressRepaintMs later, so the last one is never left out. A task in the UI
// thread keeps the event loop from turning until it ends, so for it the view catches up and
// repaints here.
#pragma once

#include "core/TaskRecord.h"

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <optional>
#include <string_view>

namespace core {
class TaskQueue;
}

namespace ui {

class CExeListView;

// The execution list shows a running task's progress at most this often: about ten times a
// second, on the worker as in the UI thread.
inline constexpr qint64 kProgressRepaintMs = 100;

class FirstRowStatus final : public core::StatusView {
public:
    FirstRowStatus();

    // letInput, called after each repaint from a task in the UI thread, takes the input such
    // a task lets through (the stop button, the window's close).
    void attach(core::TaskQueue& queue, CExeListView& view, std::function<void()> letInput);
    void detach();

    void showStatus(std::u16string_view text) override;
    // The count goes into the row beside the text, for the progress bar.
    void showProgress(std::u16string_view text, std::optional<core::ProgressCount> count) override;

    // A step that reports nothing while it works would keep a task in the UI thread from taking
    // the stop until it ends (a listing of a large tree takes seconds): it runs on a thread of
    // its own while this thread repaints and takes the stop at the progress repaint's pace. The
    // stop reaches the step through the task's stop flag, which it looks at.
    bool runQuietStep(const std::function<bool()>& step) override;

private:
    // Asks the UI thread, once per held-back text, to show the newest text a little later.
    void holdBack();
    void repaintFromUiThread();

    core::TaskQueue* queue_ = nullptr;
    CExeListView* view_ = nullptr;
    QElapsedTimer clock_;
    std::atomic<qint64> lastShownMs_{-kProgressRepaintMs};
    std::atomic<bool> catchUpPending_{false};
    std::function<void()> letInput_;
};

} // namespace ui
