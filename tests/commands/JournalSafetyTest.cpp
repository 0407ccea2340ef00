// SPDX-License-Identifier: GPL-3.0-or-later
// The run journal as the commands meet it: a run killed at any step of a trash move leaves a
// journal that undoes it exactly and no trash record behind; a journal that cannot be written
// lets no action happen; a folder swapped in at the moment of the rename never goes into the
// trash.
#include "CommandFixture.h"
#include "TempTree.h"
#include "commands/CmdEX.h"
#include "commands/CmdWF.h"
#include "core/ResultRow.h"
#include "core/RunJournal.h"
#include "core/RunUndo.h"
#include "platform/ItemIdentity.h"
#include "platform/TestPoint.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::namesIn;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

const char* killPoint = nullptr;
int killAfter = 0; // items to pass before the kill

void killAtThePoint(const char* name) {
    if (killPoint != nullptr && std::string_view(name) == killPoint && killAfter-- == 0) {
        ::raise(SIGKILL);
    }
}

struct Failure {
    core::CCmnFunc::FailedAction action;
    std::u16string path;
    int error;
};

// WF into the trash over four copies of one file: three go.
struct TrashingRun {
    TempTree tree;
    ScopedEnvironment home{"XDG_DATA_HOME", tree.native("home")};
    std::string journals = tree.native("journal");

    TrashingRun() {
        tree.file("w/a.txt", "same");
        tree.setModified("w/a.txt", 1000);
        for (const char* name : {"w/b.txt", "w/c.txt", "w/d.txt"}) {
            tree.file(name, "same");
        }
    }

    // Runs WF with the journal; the task's result and its failures.
    core::TaskRecord run(std::vector<Failure>* failures = nullptr) {
        testing_support::CommandFixture<commands::CCmdWF> wf;
        core::RunJournal journal(journals, "WF", 1000);
        wf.services.setJournal(&journal);
        wf.services.setFailureReport([&](auto action, std::u16string_view path, int error) {
            if (failures != nullptr) {
                failures->push_back({action, std::u16string(path), error});
            }
        });
        core::TaskRecord task = wf.task(tree, "w");
        if (!wf.library.Load()) {
            ADD_FAILURE() << "the file-list library did not load";
            return task;
        }
        task.useRecycleBin = 1;
        EXPECT_TRUE(wf.services.BeginTask(task));
        wf.command.Run(task);
        wf.services.EndTask();
        return task;
    }

    std::set<std::string> trashRecords() const {
        return tree.exists("home/Trash/info") ? namesIn(tree.native("home/Trash/info"))
                                              : std::set<std::string>{};
    }
};

// Killed at each step of each item's move into the trash, then the next start tidies and undo
// runs: every file is back with its content and no record is left in the trash.
TEST(JournalSafetyTest, ARunKilledAtAnyStepOfATrashMoveIsUndoneExactly) {
    for (const char* point : {"trash:recorded", "trash:renamed", "trash:moved"}) {
        for (int after = 0; after < 3; ++after) {
            SCOPED_TRACE(std::string(point) + " of item " + std::to_string(after + 1));
            TrashingRun run;
            const pid_t child = ::fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                killPoint = point;
                killAfter = after;
                platform::setTestPointHook(killAtThePoint);
                run.run();
                ::_exit(3); // not reached when the kill came
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

            core::TidyAfterKilledRuns(run.journals);
            const std::vector<core::JournalRun> runs = core::ReadJournals(run.journals);
            ASSERT_EQ(runs.size(), 1u);
            const core::UndoReport report = core::UndoRun(runs[0], false, {});
            EXPECT_TRUE(report.complete());
            for (const char* name : {"w/a.txt", "w/b.txt", "w/c.txt", "w/d.txt"}) {
                EXPECT_EQ(run.tree.read(name), "same") << name;
            }
            EXPECT_TRUE(run.trashRecords().empty());
        }
    }
}

// The journal's first write fails (a file size limit of 0: EFBIG, as a full disk gives
// ENOSPC): nothing goes into the trash, and the task fails naming the journal.
TEST(JournalSafetyTest, NoActionIsTakenWhenItsJournalLineCannotBeWritten) {
    TrashingRun run;
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        std::vector<Failure> failures;
        const core::TaskRecord task = run.run(&failures);
        const bool journalNamed = failures.size() == 1 &&
                                  failures[0].action == core::CCmnFunc::FailedAction::Journal &&
                                  failures[0].error == EFBIG;
        ::_exit(task.result == core::kJournalFailed && task.doneCount == 0 && journalNamed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const char* name : {"w/a.txt", "w/b.txt", "w/c.txt", "w/d.txt"}) {
        EXPECT_TRUE(run.tree.exists(name)) << name;
    }
    EXPECT_TRUE(run.trashRecords().empty());
}

// EX decided to trash a link; a real folder holding a file is put at its name at the moment
// of the rename. The folder stays where it is with its content, and the item is reported.
TEST(JournalSafetyTest, AFolderSwappedInAtTheRenameNeverGoesIntoTheTrash) {
    TempTree tree;
    const ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
    const testing_support::DataFolderOf data(tree);
    tree.file("data/type.txt", "txt\n");
    tree.file("elsewhere.bin", "x");
    tree.link("w/link.bin", tree.native("elsewhere.bin"));
    static TempTree* swapIn = nullptr;
    swapIn = &tree;
    platform::setTestPointHook([](const char* name) {
        if (std::string_view(name) == "trash:recorded" && swapIn != nullptr) {
            std::filesystem::remove(swapIn->native("w/link.bin"));
            swapIn->file("w/link.bin/inside.txt", "kept");
            swapIn = nullptr;
        }
    });
    testing_support::CommandFixture<commands::CCmdEX> ex;
    std::vector<Failure> failures;
    ex.services.setFailureReport([&](auto action, std::u16string_view path, int error) {
        failures.push_back({action, std::u16string(path), error});
    });
    ASSERT_TRUE(ex.library.Load());
    core::TaskRecord task = ex.task(tree, "w");
    task.useRecycleBin = 1;
    EXPECT_TRUE(ex.services.BeginTask(task));
    ex.command.Run(task);
    ex.services.EndTask();
    platform::setTestPointHook(nullptr);

    EXPECT_EQ(tree.read("w/link.bin/inside.txt"), "kept");
    EXPECT_EQ(task.doneCount, 0);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].error, platform::kErrorSwapped);
    EXPECT_TRUE(!tree.exists("home/Trash/info") || namesIn(tree.native("home/Trash/info")).empty());
}

} // namespace
