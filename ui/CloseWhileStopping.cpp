// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CloseWhileStopping.h"

#include "core/ExecutionRunner.h"
#include "core/TaskProgress.h"
#include "platform/QtText.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

namespace ui {
namespace {

// While a close waits for the running task to stop, it looks this often whether it has.
constexpr int kCloseWaitPollMs = 20;

} // namespace

CloseWhileStopping::CloseWhileStopping(QMainWindow& window, core::ExecutionRunner& runner)
    : window_(window), runner_(runner) {}

bool CloseWhileStopping::Waits() {
    if (!runner_.IsTaskRunning()) {
        return false;
    }
    // Nothing more starts; the task is asked to stop, and the window stays responsive and
    // tells so until it has.
    runner_.StopTimers();
    // True here: a task runs.
    static_cast<void>(runner_.StopRunningTask());
    window_.statusBar()->showMessage(platform::toQString(core::phase::kStopping));
    if (poll_ == nullptr) {
        poll_ = new QTimer(&window_);
        QObject::connect(poll_, &QTimer::timeout, poll_, [this] { closeOnceStopped(); });
    }
    poll_->start(kCloseWaitPollMs);
    return true;
}

void CloseWhileStopping::closeOnceStopped() {
    if (runner_.IsTaskRunning()) {
        return;
    }
    poll_->stop();
    window_.close();
}

} // namespace ui
