// SPDX-License-Identifier: GPL-3.0-or-later
// How long the window's UI thread is blocked by the two big batches of the execution list and
// the result log: queueing a command by hand for every registered folder with its subfolders,
// and adding result rows up to the log's 10,000; and by 実行前に確認's dry run over all those
// folders, in the window's thread as it ran before and off it as it runs now; and by undoing
// a run that trashed thousands of files, in the same two ways. A 1 ms heartbeat timer measures
// the longest gap the event loop leaves; the batch's total time is printed beside it.
//
//   ui-block-bench ROOT FOLDERS [--undo]
//
// ROOT holds FOLDERS folders named f000, f001, ... (bench/ui_block.sh builds them, each with
// its subfolders). With --undo, the data folder (DUSTRA_DATA_DIR) holds the journals of at
// least two runs that can be undone, which bench/ui_block.sh makes with dustra-cli: the newer
// is undone in the window's thread, the one before it off it. Runs on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise.
#include "commands/RunPreview.h"
#include "core/ExecutionRunner.h"
#include "core/RunJournal.h"
#include "core/RunUndo.h"
#include "core/VimoLibrary.h"
#include "settings/SettingsData.h"
#include "ui/BackgroundWork.h"
#include "ui/ExeListView.h"
#include "ui/LogListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSplitter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The longest time between two heartbeats while a batch runs.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longestNs_ = std::max(longestNs_, now - lastNs_);
            lastNs_ = now;
        });
    }
    void start() {
        clock_.start();
        lastNs_ = 0;
        longestNs_ = 0;
        timer_.start();
    }
    // Stops and returns the longest gap in milliseconds, the last one up to now included.
    double stop() {
        longestNs_ = std::max(longestNs_, clock_.nsecsElapsed() - lastNs_);
        timer_.stop();
        return static_cast<double>(longestNs_) / 1e6;
    }
    double elapsedMs() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
};

void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QApplication::processEvents();
}

std::unique_ptr<settings::SettingsData> imageFor(const std::string& root, int folders) {
    auto image = settings::NewSettingsImage();
    for (int i = 0; i < folders; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%03d/", i);
        settings::FolderEntry& entry = image->entries[image->entryCount++];
        const std::string path = root + name;
        settings::setFieldText(entry.executionPath, std::u16string(path.begin(), path.end()));
        entry.wf.head.execute = 1;
        entry.wf.includeSubfolders = 1;
    }
    return image;
}

std::int32_t optionValue(settings::OptionIndex index) {
    switch (index) {
    case settings::OptionIndex::Color:
        return 1;
    case settings::OptionIndex::Option:
        return 2;
    default:
        return 0; // no scheduler tick, automatic pump period, no daily log
    }
}

// Heap bytes in use and the resident set, for the memory a queued row costs.
std::size_t heapInUse() { return mallinfo2().uordblks; }
long residentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kb = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) {
            break;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return kb;
}

void report(const char* batch, int items, double totalMs, double longestMs) {
    std::printf("%-34s %8d %10.1f %12.1f   %s\n", batch, items, totalMs, longestMs,
                longestMs < 100.0 ? "< 100 ms: PASS" : "< 100 ms: MISS");
}

int undoableCount(const core::JournalRun& run) {
    return static_cast<int>(std::count_if(run.actions.begin(), run.actions.end(),
                                          [](const auto& action) { return action.undoable(); }));
}

// Undoes the newest run that can be undone in the window's thread, as undo ran before, and the
// one before it off the window's thread with the progress box, as the window undoes now.
bool undoBatches(QWidget& window) {
    const auto folder = core::JournalFolder();
    std::vector<core::JournalRun> runs =
        folder ? core::ReadJournals(*folder) : std::vector<core::JournalRun>();
    std::erase_if(runs, [](const core::JournalRun& run) { return !run.canUndo(); });
    if (runs.size() < 2) {
        std::fputs("ui-block-bench: --undo needs two runs to undo in the data folder\n", stderr);
        return false;
    }
    Heartbeat heartbeat;
    core::UndoReport inThread;
    heartbeat.start();
    QTimer::singleShot(0, [&] {
        inThread = core::UndoRun(runs[0], false, [](const core::UndoStep&) {});
        QApplication::processEvents();
    });
    bool undone = false;
    QTimer::singleShot(1, [&] { undone = true; });
    waitUntil([&] { return undone; });
    report("undo in the window's thread", inThread.putBack, heartbeat.elapsedMs(),
           heartbeat.stop());

    core::UndoReport offThread;
    heartbeat.start();
    const bool ended = ui::RunOffTheWindowThread(
        &window, QStringLiteral("undo"), undoableCount(runs[1]), [&](ui::WorkProgress& progress) {
            offThread = core::UndoRun(
                runs[1], false, [&progress](const core::UndoStep&) { ++progress.done; },
                [&progress] { return progress.stopRequested.load(); });
        });
    report("undo off the window's thread", offThread.putBack, heartbeat.elapsedMs(),
           heartbeat.stop());
    return ended && inThread.complete() && offThread.complete();
}

} // namespace

int main(int argc, char** argv) {
    const bool undo = argc == 4 && std::string(argv[3]) == "--undo";
    if (argc != 3 && !undo) {
        std::fputs("usage: ui-block-bench ROOT FOLDERS [--undo]\n", stderr);
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    const std::string root = argv[1];
    const int folders = std::clamp(std::atoi(argv[2]), 1, static_cast<int>(settings::kMaxEntries));
    auto image = imageFor(root, folders);

    core::CTempDialog lists;
    core::CVimoLibrary library;
    if (!library.Load()) {
        std::fputs("ui-block-bench: the file-list library could not be loaded\n", stderr);
        return 2;
    }
    QMainWindow window;
    auto* splitter = new QSplitter(Qt::Vertical);
    auto* log = new ui::CLogListView(splitter);
    ui::CExeListView* executionView = nullptr;
    core::ExecutionRunner::Hooks hooks;
    hooks.option = optionValue;
    hooks.rowsChanged = [&executionView] {
        if (executionView != nullptr) {
            executionView->RowsChanged();
        }
    };
    // The pump is never started: the rows stay queued, nothing runs.
    core::ExecutionRunner runner({lists, *image, library, {}, log->Log(), nullptr}, hooks);
    executionView = new ui::CExeListView(runner.queue(), splitter);
    window.setCentralWidget(splitter);
    window.resize(1200, 700);
    log->setColoured(true);
    window.show();
    QApplication::processEvents();

    std::printf("%-34s %8s %10s %12s\n", "batch", "rows", "total ms", "longest ms");
    Heartbeat heartbeat;

    const std::size_t heapBefore = heapInUse();
    const long residentBefore = residentKb();
    heartbeat.start();
    runner.QueueCommandMessage(static_cast<std::int32_t>(core::CommandId::WF));
    waitUntil([&] { return !runner.IsQueueing(); });
    report("queue WF by hand", runner.queue().Count(), heartbeat.elapsedMs(), heartbeat.stop());
    const int queued = std::max(runner.queue().Count(), 1);
    const double heapPerRow =
        static_cast<double>(heapInUse() - std::min(heapInUse(), heapBefore)) / queued;
    std::printf("memory per queued row: %.0f bytes of heap; resident set +%.1f MB for %d rows\n",
                heapPerRow, static_cast<double>(residentKb() - residentBefore) / 1024.0, queued);

    // Completions take rows from the front of that long list, one per event-loop turn.
    constexpr int kCompletions = 20;
    heartbeat.start();
    int completed = 0;
    QTimer completions;
    QObject::connect(&completions, &QTimer::timeout, [&] {
        runner.queue().TaskDoneMessage();
        ++completed;
    });
    completions.start(0);
    waitUntil([&] { return completed >= kCompletions; });
    completions.stop();
    report("20 completions of that list", kCompletions, heartbeat.elapsedMs(), heartbeat.stop());

    core::ResultLog& rows = log->Log();
    const auto addRows = [&rows](int count) {
        for (int i = 0; i < count; ++i) {
            rows.InsertTop({u"2026/12/20 10:00:00", u"重複ファイル削除", u"フォルダ：f001",
                            u"3件のファイルを削除しました", u"/tmp/dustra-ui-bench/f001/"});
        }
    };
    heartbeat.start();
    addRows(core::kMaxResultRows);
    QApplication::processEvents();
    report("10,000 result rows in one batch", rows.Count(), heartbeat.elapsedMs(),
           heartbeat.stop());

    // A full log: every further row also removes the oldest.
    heartbeat.start();
    int added = 0;
    QTimer adder;
    QObject::connect(&adder, &QTimer::timeout, [&] {
        addRows(1);
        ++added;
    });
    adder.start(0);
    waitUntil([&] { return added >= 1000; });
    adder.stop();
    report("1,000 rows into a full log, 1/turn", added, heartbeat.elapsedMs(), heartbeat.stop());

    // 実行前に確認's dry run of WF over every folder: in the window's thread, as it ran before,
    // then off it with the progress box, as the window runs it now.
    heartbeat.start();
    QTimer::singleShot(0, [&] {
        commands::PreviewRun(library, *image, core::CommandId::WF, 0);
        QApplication::processEvents();
    });
    bool previewed = false;
    QTimer::singleShot(1, [&] { previewed = true; });
    waitUntil([&] { return previewed; });
    report("preview WF in the window's thread", folders, heartbeat.elapsedMs(), heartbeat.stop());
    heartbeat.start();
    const bool previewedOff =
        ui::RunOffTheWindowThread(&window, QStringLiteral("preview"), 0, [&](ui::WorkProgress&) {
            commands::PreviewRun(library, *image, core::CommandId::WF, 0);
        });
    if (!previewedOff) {
        std::fprintf(stderr, "ui-block-bench: the preview ran out of memory\n");
        return 1;
    }
    report("preview WF off the window's thread", folders, heartbeat.elapsedMs(), heartbeat.stop());
    if (undo) {
        return undoBatches(window) ? 0 : 1;
    }
    return 0;
}
