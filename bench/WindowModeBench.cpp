// How long the window takes to run one SW task over a folder in each of its two ways: in the
// window's own thread (優先度 速度優先, OPTION 1) and on the worker (OPTION 2), and how often the
// execution list repainted meanwhile. The real main window runs on the offscreen platform; the
// command is queued from its 操作 menu item, as a user would, and timed until its result row
// arrives.
//
//   window-mode-bench FOLDER MODE [CLOSE-AT [trash]]
//
// MODE is "ui" or "worker". FOLDER's duplicates are deleted for good (into the trash with
// "trash"), so bench/window_mode.sh builds it anew before every run. Prints one line:
// "MODE SECONDS REPAINTS ROWSTATUS".
//
// With CLOSE-AT (a phase text, on the worker only) the window is closed as soon as the running
// task's row shows a status that begins with it, and the time from the close to the window's
// end is printed instead: "close CLOSE-AT MILLISECONDS".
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
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fputs("usage: window-mode-bench FOLDER ui|worker [CLOSE-AT [trash]]\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string mode = argv[2];
    const QString closeAt = argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    const bool intoTrash = argc > 4 && std::string(argv[4]) == "trash";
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
        frame.action(ui::command::kQueueSW)->trigger();
    });
    application.exec();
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
