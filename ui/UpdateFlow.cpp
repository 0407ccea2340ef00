// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UpdateFlow.h"

#include "core/VimoLibrary.h"
#include "platform/EventLog.h"
#include "update/ControlSocket.h"
#include "update/UpdateDownload.h"

#include <QTimer>

namespace ui {
namespace {

constexpr int kUpdaterFirstCheckMs = 1000; // timer 4 after creation and after a download
constexpr int kUpdaterRetryMs = 10000;     // while the updater's file is still there
constexpr int kReloadPollMs = 100;         // a reload waits for the worker this often

// Starts timer; one that did not start is written to the event log and left stopped.
void startTimerOrLog(QTimer& timer, int periodMs) {
    timer.start(periodMs);
    if (timer.timerId() <= 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, periodMs, 0);
    }
}

} // namespace

UpdateFlow::UpdateFlow(QObject& window, update::CCommon& common, core::CVimoLibrary& library,
                       Hooks hooks)
    : window_(window), common_(common), library_(library), hooks_(std::move(hooks)),
      cleanupTimer_(new QTimer(&window)), reloadTimer_(new QTimer(&window)) {
    cleanupTimer_->setObjectName(QStringLiteral("updaterCleanupTimer"));
    QObject::connect(cleanupTimer_, &QTimer::timeout, cleanupTimer_, [this] { removeUpdater(); });
    startTimerOrLog(*cleanupTimer_, kUpdaterFirstCheckMs);

    reloadTimer_->setObjectName(QStringLiteral("reloadTimer"));
    QObject::connect(reloadTimer_, &QTimer::timeout, reloadTimer_, [this] { requestReload(); });

    socket_ = std::make_unique<update::ControlSocket>(update::ControlSocket::Hooks{
        // Closed from the event loop, after the socket has finished with the request.
        [this] {
            QMetaObject::invokeMethod(
                &window_, [end = hooks_.endProgram] { end(); }, Qt::QueuedConnection);
        },
        [this] { requestReload(); },
    });
    if (!socket_->Listen()) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
    }
}

UpdateFlow::~UpdateFlow() = default;

void UpdateFlow::DownloadUpdater() {
    common_.DownloadUpdater();
    startTimerOrLog(*cleanupTimer_, kUpdaterFirstCheckMs);
}

void UpdateFlow::Stop() {
    cleanupTimer_->stop();
    reloadTimer_->stop();
}

// Timer 4: the updater's file is removed once the updater has ended; until then it is tried
// again every ten seconds.
void UpdateFlow::removeUpdater() {
    if (common_.RemoveUpdater()) {
        cleanupTimer_->stop();
        return;
    }
    startTimerOrLog(*cleanupTimer_, kUpdaterRetryMs);
}

// The updater's "Reload": never while a task runs on the worker, which uses the library; the
// request waits for it on a timer.
void UpdateFlow::requestReload() {
    if (hooks_.workerRunning()) {
        if (!reloadTimer_->isActive()) {
            startTimerOrLog(*reloadTimer_, kReloadPollMs);
        }
        return;
    }
    reloadTimer_->stop();
    reloadLibraries();
}

void UpdateFlow::reloadLibraries() {
    platform::ReleaseEventLog();
    // The reload waited for the worker, so nothing keeps the library; an event log that
    // does not bind again records nothing.
    static_cast<void>(library_.Unload());
    static_cast<void>(platform::BindEventLog());
    if (!library_.Load() && !common_.RecoverLibrary(library_)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
    }
}

} // namespace ui
