// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FirstRowStatus.h"

#include "core/TaskQueue.h"
#include "ui/ExeListView.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace ui {
namespace {

// How often the window looks for the stop while a quiet step of a task in its thread works: half
// the repaint period, so that a stop is taken within about 0.1 s of the click whatever the
// phase.
constexpr qint64 kQuietStepLookMs = kProgressRepaintMs / 2;

// A step on a thread of its own, and whether it has ended.
class QuietStep {
public:
    explicit QuietStep(const std::function<bool()>& step)
        : thread_([this, &step] {
              bool result = false;
              std::exception_ptr error;
              try {
                  result = step();
              } catch (...) {
                  error = std::current_exception();
              }
              const std::lock_guard lock(mutex_);
              result_ = result;
              error_ = error;
              ended_ = true;
              endedChanged_.notify_all();
          }) {}
    ~QuietStep() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    QuietStep(const QuietStep&) = delete;
    QuietStep& operator=(const QuietStep&) = delete;

    // Whether the step ended within period.
    bool waitFor(std::chrono::milliseconds period) {
        std::unique_lock lock(mutex_);
        return endedChanged_.wait_for(lock, period, [this] { return ended_; });
    }
    // The step's result once it has ended; its exception is thrown here, in the task's
    // thread, as if the step had run in place.
    bool result() {
        thread_.join();
        if (error_) {
            std::rethrow_exception(error_);
        }
        return result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable endedChanged_;
    bool ended_ = false;
    bool result_ = false;
    std::exception_ptr error_;
    std::thread thread_; // last: it starts once the rest is in place
};

} // namespace

FirstRowStatus::FirstRowStatus() { clock_.start(); }

void FirstRowStatus::attach(core::TaskQueue& queue, CExeListView& view,
                            std::function<void()> letInput) {
    queue_ = &queue;
    view_ = &view;
    letInput_ = std::move(letInput);
}

void FirstRowStatus::detach() {
    queue_ = nullptr;
    view_ = nullptr;
}

void FirstRowStatus::showStatus(std::u16string_view text) { showProgress(text, std::nullopt); }

void FirstRowStatus::showProgress(std::u16string_view text,
                                  std::optional<core::ProgressCount> count) {
    if (queue_ == nullptr) {
        return;
    }
    queue_->SetFirstRowStatus(text, count, false);
    const qint64 now = clock_.elapsed();
    if (now - lastShownMs_.load() < kProgressRepaintMs) {
        holdBack();
        return;
    }
    lastShownMs_.store(now);
    if (QThread::currentThread() == view_->thread()) {
        repaintFromUiThread();
    } else {
        view_->RowsChanged();
    }
}

bool FirstRowStatus::runQuietStep(const std::function<bool()>& step) {
    if (view_ == nullptr || QThread::currentThread() != view_->thread()) {
        return step();
    }
    QuietStep quiet(step);
    while (!quiet.waitFor(std::chrono::milliseconds(kQuietStepLookMs))) {
        repaintFromUiThread();
    }
    return quiet.result();
}

void FirstRowStatus::holdBack() {
    if (catchUpPending_.exchange(true)) {
        return;
    }
    CExeListView* view = view_;
    QMetaObject::invokeMethod(
        view,
        [this, view] {
            QTimer::singleShot(kProgressRepaintMs, view, [this, view] {
                catchUpPending_.store(false);
                lastShownMs_.store(clock_.elapsed());
                view->RowsChanged();
            });
        },
        Qt::QueuedConnection);
}

void FirstRowStatus::repaintFromUiThread() {
    view_->RowsChanged();
    // Only the view's own pending catch-up runs here, no other event.
    QCoreApplication::sendPostedEvents(view_->model(), QEvent::MetaCall);
    view_->viewport()->repaint();
    if (letInput_) {
        letInput_();
    }
}

} // namespace ui
