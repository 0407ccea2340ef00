// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BackgroundWork.h"

#include "platform/QtText.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <thread>

namespace ui {
namespace {

// The box appears only for work that lasts; it is repainted this often.
constexpr int kShowAfterMs = 300;
constexpr int kRefreshMs = 100;

} // namespace

bool RunOffTheWindowThread(QWidget* parent, const QString& label, int total,
                           const std::function<void(WorkProgress&)>& work) {
    WorkProgress progress;
    std::atomic<bool> finished{false};
    QEventLoop loop;
    QProgressDialog box(label, platform::toQString(u"処理を中断"), 0, total, parent);
    box.setObjectName(QStringLiteral("backgroundWorkProgress"));
    box.setWindowModality(Qt::WindowModal);
    box.setMinimumDuration(kShowAfterMs);
    box.setAutoClose(false);
    box.setAutoReset(false);
    QObject::connect(&box, &QProgressDialog::canceled,
                     [&progress] { progress.stopRequested.store(true); });
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        if (box.wasCanceled()) {
            progress.stopRequested.store(true);
        }
        box.setValue(total > 0 ? std::min(progress.done.load(), total) : 0);
        if (finished.load()) {
            loop.quit();
        }
    });
    refresh.start(kRefreshMs);
    bool failed = false;
    std::thread worker([&] {
        try {
            work(progress);
        } catch (const std::exception&) {
            failed = true;
        }
        finished.store(true);
        // Wakes the loop at once instead of at the next refresh.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!finished.load()) {
        loop.exec();
    }
    worker.join();
    box.reset();
    return !failed;
}

} // namespace ui
