// SPDX-License-Identifier: GPL-3.0-or-later
// The runner of the execution list: the pump's periods, the way of a completion through the
// result log and the queue, completions of worker runs, the scheduler tick and the daily log.
// The clock is fixed; ticks are mostly called directly, and where the timers themselves are
// under test they run sped up, awaited by condition with a generous limit. A queueing by hand
// takes a set number of folders a slice, never a wall-clock budget.
#include "core/ExecutionRunner.h"

#include "RecordingMessageBox.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "Waiting.h"
#include "core/ResultLog.h"
#include "core/VimoLibrary.h"
#include "platform/Text.h"

#include <QCoreApplication>
#include <array>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::processEventsUntil;
using testing_support::waitUntil;

using testing_support::Gate;

using core::CommandId;
using core::Dispatcher;
using Runner = core::ExecutionRunner;
using core::LocalTime;
using core::TaskRecord;
using settings::OptionIndex;

constexpr std::int32_t kWF = static_cast<std::int32_t>(CommandId::WF);

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "core-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

struct Finished {
    std::int32_t doneCode;
    std::u16string folder;
    std::optional<core::ResultRow> row;
};

class ExecutionRunner : public testing::Test {
protected:
    ExecutionRunner() { application(); }

    // A registered folder of the tree with WF switched on, queued at minute 15 by the timetable.
    void addFolder(std::string_view relative) {
        tree.folder(relative);
        settings::FolderEntry& entry = image->entries[image->entryCount++];
        ASSERT_TRUE(settings::setFieldText(entry.executionPath, folderPath(relative)));
        entry.wf.head.execute = 1;
        entry.wf.head.startMinute = 15;
    }
    std::u16string folderPath(std::string_view relative) const {
        return tree.path(relative) + u"/";
    }
    // Rows of the first folder, without going through the timetable.
    void queueRows(int count) {
        for (int i = 0; i < count; ++i) {
            runner->queue().QueueFolder(0, CommandId::WF, folderPath("a"), false,
                                        core::QueueOrigin::ByHand);
        }
    }

    // A runner whose WF runs command and queues every folder by hand in the first slice.
    Runner& make(core::CommandEntry command, int timeScale = 1) {
        runner.reset();
        Runner::Hooks hooks;
        hooks.option = [this](OptionIndex index) { return options[static_cast<int>(index)]; };
        hooks.settingsDialogOpen = [this] { return dialogOpen; };
        hooks.taskFinished = [this](std::int32_t doneCode, const TaskRecord& task,
                                    const core::ResultRow* row) {
            finished.push_back({doneCode, std::u16string(settings::fieldText(task.folderPath)),
                                row ? std::optional(*row) : std::nullopt});
        };
        hooks.titleChanged = [this](std::u16string_view title) { titles.emplace_back(title); };
        runner = std::make_unique<Runner>(
            Runner::Parts{lists, *image, library, {{kWF, std::move(command)}}, log}, hooks,
            [this] { return now; }, timeScale);
        runner->UseQueueSlice(core::QueueSlice::Everything());
        runner->UsePumpBatch(core::QueueSlice::Folders(1)); // one task a tick unless a test says
        return *runner;
    }
    // A WF that deletes doneCount items in no time, noting the folder of every run.
    Runner& makeCounting(int timeScale = 1) {
        return make(
            [this](TaskRecord& task) {
                runs.emplace_back(settings::fieldText(task.folderPath));
                task.doneCount = doneCount;
            },
            timeScale);
    }
    // A WF that waits at gate, to be run on the worker.
    Runner& makeWaiting(Gate& gate) {
        options[static_cast<int>(OptionIndex::Option)] = 2;
        return make([this, &gate](TaskRecord& task) {
            runs.emplace_back(settings::fieldText(task.folderPath));
            gate.wait();
        });
    }
    // Without the event loop: a pump tick meanwhile would report the end before the test does.
    void waitUntilWorkerEnded() {
        ASSERT_TRUE(waitUntil(
            [this] { return runner->dispatcher().state() != Dispatcher::State::WorkerRunning; }));
    }

    testing_support::TempTree tree;
    testing_support::RecordingMessageBox box;
    core::CVimoLibrary library;
    core::CTempDialog lists;
    std::unique_ptr<settings::SettingsData> image = std::make_unique<settings::SettingsData>();
    LocalTime now{2026, 5, 17, 10, 15, 30};
    std::array<std::int32_t, settings::kOptionCount> options{};
    bool dialogOpen = false;
    std::uint16_t doneCount = 0;
    std::vector<std::u16string> runs;
    std::vector<Finished> finished;
    std::vector<std::u16string> titles;
    std::vector<int> rowsAtResult; // the queue's rows when the result log took a row
    core::ResultLog log{{nullptr, [this](core::ResultLog::Change change, int) {
                             if (change == core::ResultLog::Change::InsertTop) {
                                 rowsAtResult.push_back(runner->queue().Count());
                             }
                         }}};
    std::unique_ptr<Runner> runner; // last: goes first
};

TEST_F(ExecutionRunner, ThePumpRestartsWithTheExecutePeriodForTheRowsLeft) {
    addFolder("a");
    const struct {
        const char* what;
        int execute;
        bool onWorker;
        int rows;
        int period;
    } cases[] = {
        {"EXECUTE 1", 1, false, 2, 1000},
        {"EXECUTE 2", 2, false, 2, 500},
        {"EXECUTE 3", 3, true, 400, 100},
        {"automatic, the finished row no longer counts", 0, false, 100, 1000},
        {"automatic, a worker's row still counts", 0, true, 100, 500},
        {"automatic, 300 rows left", 0, false, 301, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Gate gate;
        options[static_cast<int>(OptionIndex::Execute)] = c.execute;
        options[static_cast<int>(OptionIndex::Option)] = 1;
        Runner& r = c.onWorker ? makeWaiting(gate) : makeCounting();
        queueRows(c.rows);

        r.PumpMessage();

        EXPECT_EQ(r.PumpPeriodMs(), c.period);
        gate.open();
        runner.reset();
    }
}

// With the pump's period 0 (automatic, 300 rows and more) the next task starts at once: in the
// owning thread several follow each other in one tick, and a worker's end pumps by itself
// while no pump timer spins.
TEST_F(ExecutionRunner, WithPeriodZeroTheNextTaskStartsAtOnce) {
    addFolder("a");
    options[static_cast<int>(OptionIndex::Option)] = 1;
    Runner& inOwnThread = makeCounting();
    inOwnThread.UsePumpBatch(core::QueueSlice::Folders(5));
    queueRows(310);
    inOwnThread.PumpMessage();
    EXPECT_EQ(runs.size(), 5u) << "one tick, one batch";
    EXPECT_EQ(inOwnThread.queue().Count(), 305);
    runs.clear();
    inOwnThread.UsePumpBatch(core::QueueSlice::Everything());
    inOwnThread.PumpMessage();
    EXPECT_EQ(runs.size(), 6u) << "until the period is no longer 0 (299 rows left)";
    EXPECT_EQ(inOwnThread.PumpPeriodMs(), 100);

    runs.clear();
    finished.clear();
    Gate gate;
    Runner& withWorker = makeWaiting(gate);
    queueRows(310);
    withWorker.PumpMessage();
    EXPECT_EQ(withWorker.dispatcher().state(), Dispatcher::State::WorkerRunning);
    EXPECT_EQ(withWorker.PumpPeriodMs(), std::nullopt) << "no timer spins while the worker runs";
    gate.open();
    // Only the worker's own news can bring the next tasks: no pump timer is running.
    ASSERT_TRUE(processEventsUntil([this] { return finished.size() >= 10; }));
    // The worker may already be running the next task, which notes its run: runs is read only
    // once the runner has joined it.
    runner.reset();
    EXPECT_GE(runs.size(), 10u);
}

TEST_F(ExecutionRunner, ACompletionReachesTheResultLogBeforeTheQueue) {
    addFolder("a");
    addFolder("b");
    options[static_cast<int>(OptionIndex::Option)] = 1; // in the UI thread
    Runner& r = makeCounting();
    r.QueueCommandMessage(kWF);
    ASSERT_EQ(r.queue().Count(), 2);

    doneCount = 2;
    r.PumpMessage();

    EXPECT_EQ(rowsAtResult, std::vector<int>{2}) << "the finished row was still queued";
    ASSERT_EQ(r.queue().Count(), 1);
    EXPECT_EQ(r.queue().Rows()[0].path, folderPath("b"));
    EXPECT_EQ(r.queue().Rows()[0].status, u"処理中");
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Row(0),
              (core::ResultRow{u"2026/05/17 10:15:30", u"重複ファイル削除", u"フォルダ：a",
                               u"2件のファイルを削除しました", folderPath("a")}));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].doneCode, kWF);
    EXPECT_EQ(finished[0].row, log.Row(0));

    // WRITE_LOG leaves out a task that changed nothing; its row goes all the same.
    options[static_cast<int>(OptionIndex::WriteLog)] = 1;
    doneCount = 0;
    r.PumpMessage();

    EXPECT_EQ(r.queue().Count(), 0);
    EXPECT_EQ(log.Count(), 1);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1].folder, folderPath("b"));
    EXPECT_FALSE(finished[1].row.has_value());
}

TEST_F(ExecutionRunner, AWorkersCompletionArrivesWithThePumpTickAfterItsEnd) {
    addFolder("a");
    Gate gate;
    Runner& r = makeWaiting(gate);
    r.QueueCommandMessage(kWF);

    r.PumpMessage();
    r.PumpMessage(); // while it runs, the same row is sent again and ignored

    EXPECT_EQ(r.dispatcher().state(), Dispatcher::State::WorkerRunning);
    EXPECT_EQ(r.queue().Count(), 1);
    EXPECT_EQ(r.queue().Rows()[0].status, u"処理中");
    EXPECT_EQ(log.Count(), 0);

    gate.open();
    waitUntilWorkerEnded();
    EXPECT_EQ(r.queue().Count(), 1) << "nothing arrives before the next tick";
    r.PumpMessage();

    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(r.queue().Count(), 0);
    EXPECT_EQ(log.Count(), 1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].folder, folderPath("a"));
}

// With the pump at its longest period (1,000 ms), a worker's end still reaches the result log
// as soon as the event loop hears of it; the next folder waits for the pump's period.
TEST_F(ExecutionRunner, AWorkersEndIsReportedAtOnceAndTheNextWaitsForThePump) {
    addFolder("a");
    addFolder("b");
    options[static_cast<int>(OptionIndex::Execute)] = 1;
    Gate gate;
    Runner& r = makeWaiting(gate);
    r.QueueCommandMessage(kWF);
    ASSERT_TRUE(processEventsUntil([&r] { return !r.IsQueueing(); }));
    r.PumpMessage();
    gate.open();
    ASSERT_TRUE(processEventsUntil([this] { return finished.size() == 1; }));
    EXPECT_EQ(r.dispatcher().state(), Dispatcher::State::Idle);
    EXPECT_EQ(runs.size(), 1u) << "the next folder waits for the pump";
    EXPECT_EQ(r.queue().Count(), 1);
    EXPECT_EQ(r.PumpPeriodMs(), std::optional<int>(1000));
}

TEST_F(ExecutionRunner, AClearDuringAWorkerRunKeepsTheRowQueuedAfterIt) {
    addFolder("a");
    addFolder("b");
    Gate gate;
    Runner& r = makeWaiting(gate);
    r.queue().QueueFolder(0, CommandId::WF, folderPath("a"), true, core::QueueOrigin::ByHand);
    r.PumpMessage();

    r.Clear();
    r.queue().QueueFolder(1, CommandId::WF, folderPath("b"), true, core::QueueOrigin::ByHand);
    gate.open();
    waitUntilWorkerEnded();
    r.PumpMessage();

    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].folder, folderPath("a")) << "the cleared task still has its result";
    EXPECT_EQ(log.Count(), 1);
    ASSERT_EQ(r.queue().Count(), 1) << "b has not run and stays";
    EXPECT_EQ(r.queue().Rows()[0].path, folderPath("b"));

    r.PumpMessage();
    waitUntilWorkerEnded();
    r.PumpMessage();
    EXPECT_EQ(runs, (std::vector<std::u16string>{folderPath("a"), folderPath("b")}));
    EXPECT_EQ(r.queue().Count(), 0);
}

TEST_F(ExecutionRunner, TheTickWaitsWhileTheSettingsDialogIsOpen) {
    addFolder("a");
    Runner& r = makeCounting();
    dialogOpen = true;
    r.QueueCommandMessage(core::kSchedulerTick);
    EXPECT_EQ(r.queue().Count(), 0);

    dialogOpen = false;
    r.QueueCommandMessage(core::kSchedulerTick);
    EXPECT_EQ(r.queue().Count(), 1);
    EXPECT_EQ(lists.PendingIndexList.cell(0, core::pending::kRunMode), u"1");
}

TEST_F(ExecutionRunner, TheTimersFollowTheOptionsAndTheTimeScale) {
    const struct {
        int timer;
        int timeScale;
        std::optional<int> tick;
        int pump;
    } cases[] = {
        {0, 1, std::nullopt, 1000}, {1, 1, 1000, 1000}, {2, 1, 10000, 1000}, {3, 1, 30000, 1000},
        {9, 1, std::nullopt, 1000}, {1, 60, 16, 16},    {3, 60, 500, 16},    {1, 5000, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timer << " x" << c.timeScale);
        options[static_cast<int>(OptionIndex::Timer)] = c.timer;
        Runner& r = make({}, c.timeScale);
        r.Start();
        EXPECT_EQ(r.SchedulerPeriodMs(), c.tick);
        EXPECT_EQ(r.PumpPeriodMs(), c.pump);
        EXPECT_FALSE(r.IsDailyLogRunning());

        options[static_cast<int>(OptionIndex::Timer)] = 0;
        r.OptionsChanged();
        EXPECT_EQ(r.SchedulerPeriodMs(), std::nullopt);
    }
}

TEST_F(ExecutionRunner, TheTimersDriveATaskFromTheTimetableToTheDailyLog) {
    addFolder("a");
    testing_support::ScopedEnvironment dataDir("DUSTRA_DATA_DIR", tree.native("data"));
    options[static_cast<int>(OptionIndex::Timer)] = 1;
    options[static_cast<int>(OptionIndex::DateLog)] = 1;
    Runner& r = makeCounting(1000); // every timer fires every millisecond

    r.Start();

    ASSERT_TRUE(processEventsUntil([this] { return !finished.empty(); }));
    EXPECT_EQ(runs, std::vector<std::u16string>{folderPath("a")});
    ASSERT_EQ(log.Count(), 1);
    EXPECT_TRUE(processEventsUntil([this] {
        return tree.read("data/20260517.dtl") == log.FileBytes();
    })) << "the daily log's timer writes the new row";
}

TEST_F(ExecutionRunner, ByHandTheRowsComeInSlicesFromTheEventLoop) {
    for (const char* name : {"a", "b", "c"}) {
        addFolder(name);
    }
    tree.folder("b/sub");
    image->entries[1].wf.includeSubfolders = 1;
    Runner& r = makeCounting();
    r.UseQueueSlice(core::QueueSlice::Folders(1));

    r.QueueCommandMessage(kWF);
    EXPECT_EQ(r.queue().Count(), 1) << "the first slice at once, the rest later";
    EXPECT_TRUE(r.IsQueueing());
    ASSERT_TRUE(processEventsUntil([&r] { return !r.IsQueueing(); }));

    std::vector<std::u16string> paths;
    for (const core::ExecutionRow& row : r.queue().Rows()) {
        paths.push_back(row.path);
    }
    EXPECT_EQ(paths, (std::vector<std::u16string>{folderPath("a"), folderPath("b/sub"),
                                                  folderPath("b"), folderPath("c")}));
    EXPECT_EQ(lists.PendingIndexList.cell(0, core::pending::kRunMode), u"2");
}

TEST_F(ExecutionRunner, AStopRequestReachesATaskRunningInTheOwningThread) {
    addFolder("a");
    options[static_cast<int>(OptionIndex::Option)] = 1;
    std::int32_t seen = -1;
    Runner& r = make([this, &seen](TaskRecord& task) {
        runner->AbortUiThreadTask();
        seen = task.abortRequested.load();
    });
    r.AbortUiThreadTask(); // no task: nothing to stop
    r.QueueCommandMessage(kWF);
    r.PumpMessage();
    EXPECT_EQ(seen, 1);
}

// A task asked to stop ends like any other: its row reaches the result log, marked, and leaves
// the queue. The tasks queued after it get records of their own and run unstopped, in the
// owning thread and on the worker alike.
TEST_F(ExecutionRunner, AStoppedTaskIsDoneAndTheTasksAfterItRunUnstopped) {
    addFolder("a");
    for (const int runMode : {1, 2}) {
        SCOPED_TRACE(runMode);
        options[static_cast<int>(OptionIndex::Option)] = runMode;
        finished.clear();
        std::vector<std::int32_t> stopAtStart;
        Runner& r = make([&](TaskRecord& task) {
            stopAtStart.push_back(task.abortRequested.load());
            task.doneCount = 1;
            if (stopAtStart.size() == 1) {
                // The stop arrives while the first task runs: through the runner for a task in
                // the owning thread, on its record as Shutdown asks it for the worker's.
                if (runMode == 1) {
                    runner->AbortUiThreadTask();
                } else {
                    task.abortRequested = 1;
                }
            }
        });
        queueRows(3);
        for (int tick = 0; tick < 12 && r.queue().Count() > 0; ++tick) {
            r.PumpMessage();
            waitUntilWorkerEnded();
        }
        EXPECT_EQ(r.queue().Count(), 0);
        EXPECT_EQ(stopAtStart, (std::vector<std::int32_t>{0, 0, 0}));
        ASSERT_EQ(finished.size(), 3u);
        const std::u16string_view statuses[] = {u"1件のファイルを削除しました（中断）",
                                                u"1件のファイルを削除しました",
                                                u"1件のファイルを削除しました"};
        for (std::size_t i = 0; i < finished.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(finished[i].doneCode, kWF);
            ASSERT_TRUE(finished[i].row.has_value());
            EXPECT_EQ(finished[i].row->status, statuses[i]);
        }
    }
}

// A stop that finds no task running belongs to the queue: asked while the first row still
// waits, or in the gap after a task ended and before the next began, it stops the next task
// before that begins, in either mode; the tasks after it run unstopped.
TEST_F(ExecutionRunner, AStopWithNoTaskRunningStopsTheNextTaskBeforeItBegins) {
    addFolder("a");
    for (const int runMode : {1, 2}) {
        for (const bool inTheGap : {false, true}) {
            SCOPED_TRACE(std::to_string(runMode) + (inTheGap ? ", in the gap" : ", before"));
            options[static_cast<int>(OptionIndex::Option)] = runMode;
            finished.clear();
            std::vector<std::int32_t> stopAtStart;
            Runner& r = make([&](TaskRecord& task) {
                stopAtStart.push_back(task.abortRequested.load());
                if (task.abortRequested.load() == 0) {
                    task.doneCount = 1;
                }
            });
            queueRows(3);
            EXPECT_FALSE(r.IsTaskRunning());
            if (inTheGap) {
                r.PumpMessage(); // the first task runs and ends; its end is not reported yet
                waitUntilWorkerEnded();
            }
            EXPECT_TRUE(r.StopRunningTask());
            for (int tick = 0; tick < 12 && r.queue().Count() > 0; ++tick) {
                r.PumpMessage();
                waitUntilWorkerEnded();
            }
            const std::vector<std::int32_t> expected =
                inTheGap ? std::vector<std::int32_t>{0, 1, 0} : std::vector<std::int32_t>{1, 0, 0};
            EXPECT_EQ(stopAtStart, expected);
            ASSERT_EQ(finished.size(), 3u);
            for (std::size_t i = 0; i < finished.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_TRUE(finished[i].row.has_value());
                EXPECT_EQ(finished[i].row->status, expected[i] != 0
                                                       ? u"0件のファイルを削除しました（中断）"
                                                       : u"1件のファイルを削除しました");
            }
            EXPECT_FALSE(r.StopRunningTask()) << "nothing is left to stop";
        }
    }
}

TEST_F(ExecutionRunner, TheDailyLogIsWrittenWhileDateLogIsOn) {
    addFolder("a");
    testing_support::ScopedEnvironment dataDir("DUSTRA_DATA_DIR", tree.native("data"));
    options[static_cast<int>(OptionIndex::DateLog)] = 1;
    options[static_cast<int>(OptionIndex::Option)] = 1;
    Runner& r = makeCounting();

    r.Start();
    EXPECT_TRUE(r.IsDailyLogRunning());
    EXPECT_EQ(titles, std::vector<std::u16string>{u"20260517 - Dustra"});
    EXPECT_EQ(r.DailyLogTitle(), u"20260517 - Dustra");
    EXPECT_EQ(tree.read("data/20260517.dtl"), log.FileBytes());

    r.QueueCommandMessage(kWF);
    r.PumpMessage();
    r.RefreshDailyLog(); // the timer's next tick
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(tree.read("data/20260517.dtl"), log.FileBytes());
    EXPECT_EQ(titles.size(), 1u) << "the same day keeps its title";

    options[static_cast<int>(OptionIndex::DateLog)] = 0;
    r.OptionsChanged();
    EXPECT_FALSE(r.IsDailyLogRunning());
    EXPECT_EQ(r.DailyLogTitle(), u"");
}

TEST_F(ExecutionRunner, ATimerThatCannotStartCountsAsStopped) {
    options[static_cast<int>(OptionIndex::Timer)] = 1;
    std::optional<int> pump = 0;
    std::optional<int> tick = 0;
    // A thread without an event loop cannot run timers.
    std::thread([&] {
        Runner& r = make({});
        r.Start();
        pump = r.PumpPeriodMs();
        tick = r.SchedulerPeriodMs();
        runner.reset();
    }).join();
    EXPECT_EQ(pump, std::nullopt);
    EXPECT_EQ(tick, std::nullopt);
}

} // namespace
