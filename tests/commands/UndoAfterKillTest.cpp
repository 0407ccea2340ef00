// A run killed in the middle of trashing: the journal it leaves undoes what it did.
#include "CommandFixture.h"
#include "TempTree.h"
#include "commands/CmdWF.h"
#include "core/RunJournal.h"
#include "core/RunUndo.h"
#include "platform/TestPoint.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::TempTree;

// Counts in the forked child's own copy of the memory; the parent's stays 0.
int trashedSoFar = 0;

// Kills the process right after its second item went into the trash, before the journal's
// line saying where it went.
void killAfterTheSecondItem(const char* name) {
    // The name is compared first, so other test points do not advance the count: the first trashed
    // item makes it 1 and the run goes on, the second makes it 2.
    if (std::string_view(name) == "trash:moved" && ++trashedSoFar == 2) {
        ::raise(SIGKILL);
    }
}

TEST(UndoAfterKillTest, AWfRunKilledWhileTrashingIsUndoneAsFarAsItWent) {
    TempTree tree;
    // Set before the fork, so that the child's trashing and the parent's undo use the same data
    // folder inside the tree.
    const testing_support::ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
    tree.file("w/a.txt", "same");
    tree.setModified("w/a.txt", 1000);
    // Four equal files give WF three copies to trash, so the kill at the second comes with one
    // still to go.
    for (const char* name : {"w/b.txt", "w/c.txt", "w/d.txt"}) {
        tree.file(name, "same");
    }
    const std::string journals = tree.native("journal");

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        testing_support::CommandFixture<commands::CCmdWF> wf;
        core::RunJournal journal(journals, "WF", 1000);
        wf.services.setJournal(&journal);
        // Installed in the child only, so the undo in the parent runs without it.
        platform::setTestPointHook(killAfterTheSecondItem);
        if (wf.library.Load()) {
            core::TaskRecord task = wf.task(tree, "w");
            task.useRecycleBin = 1;
            wf.services.BeginTask(task);
            wf.command.Run(task);
            wf.services.EndTask();
        }
        ::_exit(3); // not reached when the kill came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A failed load or a run that ends by itself exits with 3 and fails here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<core::JournalRun> runs = core::ReadJournals(journals);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].actions.size(), 2u);
    EXPECT_TRUE(runs[0].actions[0].done);
    EXPECT_FALSE(runs[0].actions[1].done) << "killed before its second line";
    int left = 0;
    for (const char* name : {"w/a.txt", "w/b.txt", "w/c.txt", "w/d.txt"}) {
        left += tree.exists(name) ? 1 : 0;
    }
    // Both items have left, 4 - 2 = 2, although the second is not marked done.
    EXPECT_EQ(left, 2);

    // Putting back 2 requires the undo to find the unfinished second action's item too.
    const core::UndoReport report = core::UndoRun(runs[0], false, {});
    EXPECT_EQ(report.putBack, 2);
    EXPECT_TRUE(report.leftAlone.empty());
    for (const char* name : {"w/a.txt", "w/b.txt", "w/c.txt", "w/d.txt"}) {
        EXPECT_EQ(tree.read(name), "same") << name;
    }
}

} // namespace
