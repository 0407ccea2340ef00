// SPDX-License-Identifier: GPL-3.0-or-later
// How long the window takes to run one SW task over a folder in each of its two ways: in the
// window's own thread (優先度 速度優先, OPTION 1) and on the worker (OPTION 2), and how often the
// execution list repainted meanwhile. The real main window runs on the offscreen platform; the
// command is queued from its 操作 menu item, as a user would, and timed until its result row
// arrives.
//
//   window-mode-bench FOLDER MODE [CLOSE-AT [trash]]
//   window-mode-bench FOLDER MODE --stop-after MILLISECONDS
//
// MODE is "ui" or "worker". FOLDER's duplicates are deleted for good (into the trash with
// "trash"), so bench/window_mode.sh builds it anew before every run. Prints one line:
// "MODE SECONDS REPAINTS ROWSTATUS".
//
// With CLOSE-AT (a phase text, on the worker only) the window is closed as soon as the running
// task's row shows a status that begins with it, and the time from the close to the window's
// end is printed instead: "close CLOSE-AT MILLISECONDS".
//
// With --stop-after, a thread of the bench's own clicks 処理を中断 on the toolbar that many
// milliseconds after the command was queued, by posting the press and release to the button as
// the window system would (in MODE ui the window's thread is then inside the task, and its own
// timers do not run). Printed: "stop MODE AFTER TAKEN_MS END_MS|STATUS|ROWSTATUS": the time
// from the click to the stop command running and from the click to the task's result row, the
// row's status when the click was taken, and the result row's status.
#include "core/VimoLibrary.h"
#include "platform/Text.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "ui/ExeListView.h"
#include "ui/LogListView.h"
#include "ui/MainFrame.h"
#include "ui/MainMenus.h"
#include "update/UpdateDownload.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QToolButton* toolButtonOf(QAction* action) {
    for (QObject* object : action->associatedObjects()) {
        if (auto* button = qobject_cast<QToolButton*>(object)) {
            return button;
        }
    }
    return nullptr;
}

// A press and a release in the middle of button, posted from any thread.
void postClick(QToolButton* button) {
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(button, new QMouseEvent(type, at, button->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
    }
}

// When the stop click was posted and when the window's stop command ran.
struct StopTiming {
    std::atomic<Clock::time_point> clicked{};
    Clock::time_point taken{};
    QString statusWhenTaken;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fputs("usage: window-mode-bench FOLDER ui|worker [CLOSE-AT [trash]]\n"
                   "       window-mode-bench FOLDER ui|worker --stop-after MILLISECONDS\n",
                   stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string mode = argv[2];
    const bool stopMode = argc == 5 && std::string(argv[3]) == "--stop-after";
    const int stopAfterMs = stopMode ? std::atoi(argv[4]) : 0;
    const QString closeAt = argc > 3 && !stopMode ? QString::fromUtf8(argv[3]) : QString();
    const bool intoTrash = !stopMode && argc > 4 && std::string(argv[4]) == "trash";
    if ((mode != "ui" && mode != "worker") || (!closeAt.isEmpty() && mode != "worker")) {
        std::fputs("window-mode-bench: MODE is ui or worker, and a close is timed on the worker\n",
                   stderr);
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);

    settings::Options& options = settings::Options::instance();
    options.Read();
    options.Set(settings::OptionIndex::Option, mode == "ui" ? 1 : 2);
    options.Set(settings::OptionIndex::Execute, 3);
    core::CVimoLibrary& library = core::CVimoLibrary::instance();
    if (!library.Load()) {
        return 2;
    }
    const auto image = settings::NewSettingsImage();
    settings::FolderEntry& entry = image->entries[image->entryCount++];
    if (!settings::setFieldText(
            entry.executionPath,
            platform::fromNativeName(folder + (folder.ends_with('/') ? "" : "/")))) {
        return 2;
    }
    entry.sw.head.execute = 1;
    entry.sw.useRecycleBin = intoTrash ? 1 : 0;
    update::CCommon common{update::UpdateSite{QStringLiteral("http://127.0.0.1:9/"), {}, {}},
                           u"/nonexistent/"};

    ui::CMainFrame frame(ui::MainFrameParts{options, library, *image, common});
    if (!frame.Create()) {
        return 2;
    }
    frame.resize(1280, 900);
    frame.show();
    auto* log = frame.findChild<ui::CLogListView*>(QStringLiteral("resultLog"));
    auto* queue = frame.findChild<ui::CExeListView*>(QStringLiteral("executionList"));
    if (log == nullptr || queue == nullptr) {
        return 2;
    }
    PaintCounter paints;
    queue->viewport()->installEventFilter(&paints);
    QAction* stopAction = frame.action(ui::command::kStopTask);
    QToolButton* stopButton = stopAction != nullptr ? toolButtonOf(stopAction) : nullptr;
    if (stopMode && stopButton == nullptr) {
        return 2;
    }
    StopTiming stop;
    if (stopMode) {
        // Connected after the window's own handler, so it runs once the stop has been asked.
        QObject::connect(stopAction, &QAction::triggered, [&] {
            stop.taken = Clock::now();
            stop.statusWhenTaken = queue->model()->data(queue->model()->index(0, 3)).toString();
        });
    }
    std::thread clicker;

    QElapsedTimer clock;
    QElapsedTimer closing;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closeAt.isEmpty()) {
            if (log->model()->rowCount() > 0) {
                application.quit();
            }
            return;
        }
        if (closing.isValid()) {
            if (!frame.isVisible()) {
                application.quit();
            }
            return;
        }
        if (log->model()->rowCount() > 0) {
            application.quit(); // the task ended before its row showed the phase
            return;
        }
        const QString status = queue->model()->data(queue->model()->index(0, 3)).toString();
        if (status.startsWith(closeAt)) {
            closing.start();
            frame.close();
        }
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        watch.start();
        if (stopMode) {
            clicker = std::thread([&stop, stopButton, stopAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
                stop.clicked = Clock::now();
                postClick(stopButton);
            });
        }
        frame.action(ui::command::kQueueSW)->trigger();
    });
    application.exec();
    const Clock::time_point ended = Clock::now();
    if (clicker.joinable()) {
        clicker.join();
    }
    if (stopMode) {
        const QString row = log->model()->data(log->model()->index(0, 3)).toString();
        const Clock::time_point clicked = stop.clicked.load();
        if (clicked == Clock::time_point{} || stop.taken == Clock::time_point{}) {
            std::printf("stop %s %d missed -|-|%s\n", mode.c_str(), stopAfterMs,
                        row.toUtf8().constData());
            return 1;
        }
        std::printf("stop %s %d %.1f %.1f|%s|%s\n", mode.c_str(), stopAfterMs,
                    millisecondsBetween(clicked, stop.taken), millisecondsBetween(clicked, ended),
                    stop.statusWhenTaken.toUtf8().constData(), row.toUtf8().constData());
        return 0;
    }
    if (!closeAt.isEmpty()) {
        if (!closing.isValid()) {
            std::printf("close %s missed\n", argv[3]);
            return 1;
        }
        std::printf("close %s %.1f\n", argv[3], static_cast<double>(closing.nsecsElapsed()) / 1e6);
        return 0;
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const QString status = log->model()->data(log->model()->index(0, 3)).toString();
    std::printf("%s %.3f %d %s\n", mode.c_str(), seconds, paints.paints,
                status.toUtf8().constData());
    return 0;
}
