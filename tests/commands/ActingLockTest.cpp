// SPDX-License-Identifier: GPL-3.0-or-later
// The acting lock as the command set's tasks take it: a real task waits while another holds the
// lock and can be stopped while it waits, a dry run never waits, the lock is held while a task
// acts, and a lock folder that cannot be used keeps no task from running.
#include "CommandFixture.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "TracelyStandInLog.h"
#include "commands/CommandSet.h"
#include "core/ResultRow.h"
#include "platform/EventLog.h"
#include "platform/Text.h"
#include "platform/UserLock.h"
#include "settings/SettingsData.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using core::CommandId;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

// Records every status text and calls whenWaiting each time the waiting text shows; by default
// that asks the task to stop, so that a task that waits wrongly ends instead of hanging.
class StopWhenWaiting final : public core::StatusView {
public:
    explicit StopWhenWaiting(core::TaskRecord& task)
        : whenWaiting([&task] { task.abortRequested = 1; }) {}
    void showStatus(std::u16string_view text) override {
        texts.emplace_back(text);
        if (text == core::phase::kWaitingForOthers) {
            whenWaiting();
        }
    }
    bool sawWaiting() const {
        return std::find(texts.begin(), texts.end(), core::phase::kWaitingForOthers) != texts.end();
    }
    std::vector<std::u16string> texts;
    std::function<void()> whenWaiting;
};

// The program's command set, its runtime folder and data folder inside the tree, and a WF task
// over t/, which holds two copies of one file.
struct ActingLockTest : ::testing::Test {
    ActingLockTest() {
        tree.folder("run");
        tree.file("t/a.txt", "same");
        tree.setModified("t/a.txt", 1000);
        tree.file("t/b.txt", "same");
        tree.setModified("t/b.txt", 2000);
        settings::setFieldText(task.folderPath, tree.path("t") + u"/");
        task.statusView = &view;
        services.setWaitReport([this] { ++waitReports; });
    }
    void runWF() {
        lists.clearTaskLists();
        table.at(static_cast<std::int32_t>(CommandId::WF))(task);
    }
    std::u16string rowStatus() const {
        const auto command = static_cast<std::int32_t>(CommandId::WF);
        return core::MakeResultRow(core::DoneCodeOf(command, task), task, core::CurrentLocalTime())
            .status;
    }

    TempTree tree;
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", tree.native("run")};
    testing_support::DataFolderOf data{tree};
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CommandSet set{{library, services, lists}};
    core::CommandTable table = set.table();
    core::TaskRecord task;
    StopWhenWaiting view{task};
    int waitReports = 0;
};

// Another holds the lock (a second holder in this process is refused as another process is):
// the task shows that it waits, tells the wait report once, and, stopped, does nothing at all;
// its row says it was stopped.
TEST_F(ActingLockTest, ATaskStoppedWhileItWaitsDoesNothing) {
    const platform::UserLock other = platform::UserLock::tryTake(platform::kActingLock);
    ASSERT_TRUE(other.held()) << other.error();

    runWF();

    EXPECT_EQ(waitReports, 1);
    ASSERT_FALSE(view.texts.empty());
    EXPECT_EQ(view.texts.front(), core::phase::kWaitingForOthers);
    for (const std::u16string& text : view.texts) {
        EXPECT_EQ(text, core::phase::kWaitingForOthers) << "no phase of the command ran";
    }
    EXPECT_TRUE(tree.exists("t/a.txt"));
    EXPECT_TRUE(tree.exists("t/b.txt"));
    EXPECT_EQ(task.result, 0);
    EXPECT_EQ(task.doneCount, 0);
    const std::u16string status = rowStatus();
    EXPECT_TRUE(status.starts_with(u"0件") && status.ends_with(core::kStoppedMark))
        << platform::toDisplayUtf8(status);
}

// The other lets go while the task waits: the task then runs as if it had never waited.
TEST_F(ActingLockTest, ATaskThatWaitedActsOnceTheOtherHasEnded) {
    platform::UserLock other = platform::UserLock::tryTake(platform::kActingLock);
    ASSERT_TRUE(other.held()) << other.error();
    int shown = 0;
    view.whenWaiting = [&] {
        if (++shown == 2) {
            other.release();
        }
    };

    runWF();

    EXPECT_EQ(waitReports, 1);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(task.abortRequested.load(), 0);
    EXPECT_FALSE(tree.exists("t/b.txt"));
    EXPECT_TRUE(tree.exists("t/a.txt"));
    EXPECT_EQ(task.doneCount, 1);
}

// A dry run changes nothing and takes no lock: it runs while another holds it.
TEST_F(ActingLockTest, ADryRunDoesNotWait) {
    const platform::UserLock other = platform::UserLock::tryTake(platform::kActingLock);
    ASSERT_TRUE(other.held()) << other.error();
    std::vector<std::u16string> wouldGo;
    services.setDryRun([&](const core::DryRunItem& item) { wouldGo.push_back(item.path); });

    runWF();

    EXPECT_FALSE(view.sawWaiting());
    EXPECT_EQ(waitReports, 0);
    EXPECT_EQ(wouldGo, std::vector<std::u16string>{tree.path("t/b.txt")});
    EXPECT_TRUE(tree.exists("t/b.txt"));
}

// With the lock free a task takes it: nobody else gets it while the task deletes, and it is
// free again when the task has ended.
TEST_F(ActingLockTest, ARealTaskHoldsTheLockWhileItActs) {
    std::vector<int> errorsWhileActing;
    services.setBeforeActionHook([&](std::u16string_view) {
        errorsWhileActing.push_back(platform::UserLock::tryTake(platform::kActingLock).error());
    });

    runWF();

    EXPECT_FALSE(view.sawWaiting());
    EXPECT_EQ(errorsWhileActing, std::vector<int>{EWOULDBLOCK});
    EXPECT_FALSE(tree.exists("t/b.txt"));
    EXPECT_EQ(task.doneCount, 1);
    EXPECT_TRUE(platform::UserLock::tryTake(platform::kActingLock).held());
}

// The lock folder's place is taken by a file: the task acts all the same, without the lock,
// and the event log says which lock it went without.
TEST_F(ActingLockTest, ALockFolderThatCannotBeMadeKeepsNoTaskFromRunning) {
    tree.file("run/dustra", "not a folder");
    const std::string log = tree.native("events");
    setenv("TRACELY_STAND_IN_LOG", log.c_str(), 1);
    ASSERT_TRUE(platform::CLogLibrary::Instance().Bind(TRACELY_STAND_IN));

    runWF();

    platform::ReleaseEventLog();
    unsetenv("TRACELY_STAND_IN_LOG");
    EXPECT_FALSE(view.sawWaiting());
    EXPECT_FALSE(tree.exists("t/b.txt"));
    EXPECT_EQ(task.doneCount, 1);
    const auto records = testing_support::standInRecords(log);
    const auto entry = std::find_if(records.begin(), records.end(), [](const auto& record) {
        return std::u16string_view(record.detail) == u"acting.lock";
    });
    ASSERT_NE(entry, records.end());
    EXPECT_NE(entry->valueA, 0) << "the errno";
}

} // namespace
