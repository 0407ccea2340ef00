// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatcher's rules: where a task runs, what a dispatch during a worker does, how the end
// of a worker is reported, and that shutting down stops and awaits the worker.
#include "core/Dispatcher.h"

#include "RecordingMessageBox.h"
#include "Waiting.h"
#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "platform/Text.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

using testing_support::Gate;

using core::Dispatcher;
using core::RunMode;
using core::TaskRecord;

constexpr std::int32_t kWF = static_cast<std::int32_t>(core::CommandId::WF);
constexpr std::int32_t kPK = static_cast<std::int32_t>(core::CommandId::PK);

// One report of a finished task. Folder and result are copied at that moment, because the pointer
// may refer to a caller's record that is soon gone; use the pointer for identity, or while its
// record is known to live.
struct Done {
    std::int32_t code;
    TaskRecord* task;
    std::u16string folder;
    std::int32_t result; // the task's, when it was reported
};

class Dispatch : public testing::Test {
protected:
    // Builds a new dispatcher and drops the one from an earlier call, so a test can loop over
    // modes. The run mode is read from option at the time it is asked for, so option may still
    // change after this call.
    Dispatcher& dispatcher(core::CommandTable commands, core::CVimoLibrary* library = nullptr) {
        Dispatcher::Hooks hooks;
        hooks.taskDone = [this](std::int32_t code, TaskRecord& task) {
            done.push_back({code, &task, std::u16string(task.folderPath), task.result});
        };
        hooks.setFirstRowStatus = [this](std::u16string_view text) { statuses.emplace_back(text); };
        hooks.runModeOption = [this] { return option; };
        instance = std::make_unique<Dispatcher>(lists, std::move(commands), hooks, library);
        return *instance;
    }

    static TaskRecord recordFor(std::u16string_view folder) {
        TaskRecord record;
        EXPECT_TRUE(platform::copyToBuffer(folder, record.folderPath));
        return record;
    }

    // Watches the state without dispatching, so waiting does not itself bring the report of the
    // worker's end; a test needs a further RunTaskMessage for that.
    void waitUntilEnded() {
        ASSERT_TRUE(testing_support::waitUntil(
            [this] { return instance->state() != Dispatcher::State::WorkerRunning; }));
    }

    core::CTempDialog lists;
    // 1 runs tasks in the calling thread, 2 on the worker, and 0 leaves the choice to the pending
    // row.
    int option = 1;
    std::vector<Done> done;
    std::vector<std::u16string> statuses;
    // Declared last and so destroyed first, while the lists and the vectors its hooks write to
    // still exist.
    std::unique_ptr<Dispatcher> instance;
};

TEST(RunModeRule, OptionDecidesOrThePendingRowDoes) {
    // The pending text counts just with option 0, and it is compared as text: "2" means the
    // worker, while "02" does not, although its number is the same. Options 1 and 2 win over a
    // pending row that says the opposite.
    const struct {
        int option;
        std::u16string pending;
        RunMode mode;
    } cases[] = {
        {0, u"2", RunMode::Worker},    {0, u"1", RunMode::UiThread}, {0, u"", RunMode::UiThread},
        {0, u"02", RunMode::UiThread}, {1, u"2", RunMode::UiThread}, {2, u"1", RunMode::Worker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << platform::toDisplayUtf8(c.pending));
        EXPECT_EQ(core::EffectiveRunMode(c.option, c.pending), c.mode);
    }
}

TEST_F(Dispatch, RunsInTheUiThreadOnTheCallersRecordWithClearedLists) {
    struct Seen {
        bool listsEmpty;
        core::StatusView* view;
        std::thread::id thread;
    } seen{};
    lists.PrimaryList.insertRow(0, u"left over");
    lists.TargetList.insertRow(0, u"left over");
    // Handed out one per run: 0 and 1011 are reported under the command's own code, 2051 as
    // kFailedDone.
    std::vector<std::int32_t> results = {0, 1011, 2051};
    std::size_t run = 0;
    Dispatcher& d =
        dispatcher({{kWF, [&](TaskRecord& task) {
                         seen = {lists.PrimaryList.count() == 0 && lists.TargetList.count() == 0,
                                 task.statusView, std::this_thread::get_id()};
                         task.result = results[run++];
                     }}});
    // A made-up address that this test just compares, to see that the caller's view reaches the
    // command.
    auto* view = reinterpret_cast<core::StatusView*>(0x1);
    for (std::size_t i = 0; i < results.size(); ++i) {
        TaskRecord record = recordFor(u"/data/");
        d.RunTaskMessage(kWF, record, view);
        // Checked within the loop because the record ends with this pass and the stored pointer is
        // then no longer valid.
        EXPECT_EQ(done.back().task, &record);
    }
    EXPECT_TRUE(seen.listsEmpty);
    EXPECT_EQ(seen.view, view);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].code, kWF);
    EXPECT_EQ(done[1].code, kWF) << "nothing found counts as success";
    EXPECT_EQ(done[2].code, core::kFailedDone);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(Dispatch, AWorkerRunsOnTheSlotAndItsEndIsReportedByTheNextDispatch) {
    option = 2;
    // Holds the worker inside its command, so the checks made before gate.open() do not depend on
    // timing.
    Gate gate;
    int runs = 0;
    std::u16string workerSaw;
    Dispatcher& d = dispatcher({{kPK, [&](TaskRecord& task) {
                                     ++runs;
                                     gate.wait();
                                     // Read after the gate, when the caller has long changed its
                                     // record and let it go. Seeing "/first/" shows that the
                                     // worker has a copy of its own.
                                     workerSaw = task.folderPath;
                                     task.result = 0;
                                     task.doneCount = 3;
                                 }}});
    {
        TaskRecord record = recordFor(u"/first/");
        d.RunTaskMessage(kPK, record, nullptr);
        EXPECT_TRUE(platform::copyToBuffer(u"/changed-by-the-caller/", record.folderPath));
    }
    EXPECT_EQ(d.state(), Dispatcher::State::WorkerRunning);
    EXPECT_EQ(statuses, std::vector<std::u16string>{u"処理中"});

    // A dispatch while the worker runs changes nothing: no list is cleared, nothing starts.
    lists.PrimaryList.insertRow(0, u"the worker's row");
    TaskRecord second = recordFor(u"/second/");
    d.RunTaskMessage(kPK, second, nullptr);
    EXPECT_EQ(lists.PrimaryList.count(), 1);
    EXPECT_TRUE(done.empty());

    gate.open();
    waitUntilEnded();
    EXPECT_EQ(d.state(), Dispatcher::State::WorkerEnded);
    EXPECT_TRUE(done.empty()) << "reported only by the next dispatch";

    TaskRecord third = recordFor(u"/third/");
    // This dispatch delivers the report and puts the state back to Idle, but its own record is not
    // run: runs stays at 1, and the reported folder is that of the first task.
    d.RunTaskMessage(kPK, third, nullptr);
    EXPECT_EQ(d.state(), Dispatcher::State::Idle);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, kPK);
    EXPECT_EQ(done[0].folder, u"/first/");
    // The pointer leads to the dispatcher's slot, which still holds the worker's record after the
    // report, unlike a caller's record.
    EXPECT_EQ(done[0].task->doneCount, 3);
    EXPECT_EQ(workerSaw, u"/first/");
    EXPECT_EQ(runs, 1) << "the reporting dispatch starts no task";
}

TEST_F(Dispatch, AutomaticModeFollowsThePendingRow) {
    option = 0;
    std::thread::id ranOn;
    Dispatcher& d = dispatcher({{kWF, [&](TaskRecord&) { ranOn = std::this_thread::get_id(); }}});
    const int row = lists.PendingIndexList.insertRow(0, u"0");
    lists.PendingIndexList.setCell(row, core::pending::kRunMode, u"1");
    TaskRecord scheduled = recordFor(u"/d/");
    d.RunTaskMessage(kWF, scheduled, nullptr);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // The same row now asks for the worker, so the next dispatch starts a thread and the one after
    // the wait reports its end. With the earlier run in this thread that makes two reports.
    lists.PendingIndexList.setCell(row, core::pending::kRunMode, u"2");
    TaskRecord fromMenu = recordFor(u"/d/");
    d.RunTaskMessage(kWF, fromMenu, nullptr);
    waitUntilEnded();
    d.RunTaskMessage(kWF, fromMenu, nullptr);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(done.size(), 2u);
}

// A command that runs out of memory ends its own task as failed (メモリ領域不足) in either thread;
// the program, and the next task, go on.
TEST_F(Dispatch, AnExceptionFromACommandFailsItsTaskAndLeavesNoThread) {
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        option = mode;
        done.clear();
        int runs = 0;
        Dispatcher& d = dispatcher({{kWF, [&](TaskRecord& task) {
                                         // Just the first run throws, after it has set a count;
                                         // the second returns normally and shows that a failed
                                         // task does not affect the next one.
                                         if (++runs == 1) {
                                             task.doneCount = 2;
                                             throw std::bad_alloc();
                                         }
                                     }}});
        // In mode 1 a task takes one dispatch. In mode 2 it takes two, one to start it and one to
        // report it, so four dispatches still give two reports.
        for (int task = 0; task < 2; ++task) {
            TaskRecord record = recordFor(u"/data/");
            d.RunTaskMessage(kWF, record, nullptr);
            if (mode == 2) {
                waitUntilEnded();
                d.RunTaskMessage(kWF, record, nullptr); // reports the worker's end
            }
        }
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0].code, core::kFailedDone);
        EXPECT_EQ(done[0].result, core::kNoMemory);
        EXPECT_EQ(done[1].code, kWF);
        EXPECT_EQ(runs, 2);
    }
}

TEST_F(Dispatch, AnUnknownCommandRunsNothingAndReportsNothing) {
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        option = mode;
        int runs = 0;
        Dispatcher& d = dispatcher({{kWF, [&](TaskRecord&) { ++runs; }}});
        TaskRecord record = recordFor(u"/d/");
        // Neither 9 nor 42 is in the table, which holds kWF alone. The Idle state below shows that
        // worker mode starts no thread for them either.
        d.RunTaskMessage(9, record, nullptr);
        d.RunTaskMessage(42, record, nullptr);
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(done.empty());
        EXPECT_EQ(d.state(), Dispatcher::State::Idle);
    }
    // The text is shown once for each of the two dispatches in mode 2 and not at all in mode 1.
    EXPECT_EQ(statuses.size(), 2u) << "the worker mode still shows 処理中";
}

TEST_F(Dispatch, ShutdownAsksTheTaskToStopAndAwaitsTheWorker) {
    option = 2;
    std::atomic<bool> sawAbort{false};
    Dispatcher& d = dispatcher({{kWF, [&](TaskRecord& task) {
                                     // The command has no other way out than the stop request, so
                                     // a shutdown that merely waited would never return.
                                     while (task.abortRequested.load() == 0) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     }
                                     sawAbort = true;
                                 }}});
    TaskRecord record = recordFor(u"/d/");
    d.RunTaskMessage(kWF, record, nullptr);
    EXPECT_EQ(d.state(), Dispatcher::State::WorkerRunning);
    d.Shutdown();
    // Set by the worker after its loop. Finding it true as soon as Shutdown returns shows that the
    // call waited for the command to finish.
    EXPECT_TRUE(sawAbort);
    EXPECT_EQ(d.state(), Dispatcher::State::Idle);
}

TEST_F(Dispatch, TheLibraryStaysLoadedUntilTheWorkersEndIsReported) {
    testing_support::RecordingMessageBox box;
    core::CVimoLibrary library;
    ASSERT_TRUE(library.Load());
    option = 2;
    Gate gate;
    Dispatcher& d = dispatcher({{kWF, [&](TaskRecord&) { gate.wait(); }}}, &library);
    TaskRecord record = recordFor(u"/d/");
    d.RunTaskMessage(kWF, record, nullptr);
    // The refused call is not lost: no second Unload follows, yet the library is gone once the
    // last dispatch below has reported the worker's end. Until then the running command can rely
    // on it.
    EXPECT_FALSE(library.Unload());
    EXPECT_TRUE(library.IsLoaded());
    gate.open();
    waitUntilEnded();
    d.RunTaskMessage(kWF, record, nullptr);
    EXPECT_FALSE(library.IsLoaded());
}

} // namespace
