// SW end to end: duplicates across a folder tree, the depth limit, hidden folders, and a file
// that cannot be read, which is skipped rather than ending the run.
#include "RecordingMessageBox.h"
#include "TempTree.h"
#include "commands/CmdWF.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempTree;

struct Commands {
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CCmdWF wf{{library, services, lists}};
    commands::CCmdSW sw{{library, services, lists}};

    core::TaskRecord task(const TempTree& tree, std::string_view folder, int depth = 0) {
        core::TaskRecord record;
        platform::copyToBuffer(tree.path(folder) + u"/", record.folderPath);
        record.subfolderDepth = depth;
        lists.clearTaskLists();
        return record;
    }
};

void addCopy(TempTree& tree, const std::string& name, std::time_t modified,
             std::string_view content = "the same content") {
    tree.file(name, content);
    tree.setModified(name, modified);
}

TEST(CmdSW, DeletesCopiesAcrossTheTreeDownToTheDepthLimit) {
    const struct {
        int depth;
        std::vector<std::string> kept;
        std::vector<std::string> deleted;
    } cases[] = {
        {0,
         {"t/top.txt", "t/.hidden/h.txt", "t/other.txt"},
         {"t/a/one.txt", "t/a/b/two.txt", "t/a/b/c/three.txt"}},
        {1,
         {"t/top.txt", "t/.hidden/h.txt", "t/other.txt", "t/a/b/two.txt", "t/a/b/c/three.txt"},
         {"t/a/one.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        TempTree tree;
        addCopy(tree, "t/top.txt", 1000);
        addCopy(tree, "t/a/one.txt", 2000);
        addCopy(tree, "t/a/b/two.txt", 3000);
        addCopy(tree, "t/a/b/c/three.txt", 4000);
        addCopy(tree, "t/.hidden/h.txt", 500);
        addCopy(tree, "t/other.txt", 100, "the same length!");
        Commands commands;
        core::TaskRecord task = commands.task(tree, "t", c.depth);
        commands.sw.Run(task);
        EXPECT_EQ(task.doneCount, c.deleted.size());
        for (const auto& name : c.kept) {
            EXPECT_TRUE(tree.exists(name)) << name;
        }
        for (const auto& name : c.deleted) {
            EXPECT_FALSE(tree.exists(name)) << name;
        }
    }
}

TEST(CmdSW, SharesTheAlternatingDirectionWithWF) {
    TempTree tree;
    Commands commands;
    addCopy(tree, "w/old.txt", 1000);
    addCopy(tree, "w/new.txt", 2000);
    core::TaskRecord wfTask = commands.task(tree, "w");
    commands.wf.Run(wfTask); // ascending: the oldest stays
    EXPECT_TRUE(tree.exists("w/old.txt"));
    addCopy(tree, "s/x/old.txt", 1000);
    addCopy(tree, "s/y/new.txt", 2000);
    core::TaskRecord swTask = commands.task(tree, "s");
    commands.sw.Run(swTask); // descending: the newest stays
    EXPECT_FALSE(tree.exists("s/x/old.txt"));
    EXPECT_TRUE(tree.exists("s/y/new.txt"));
}

TEST(CmdSW, AnUnreadableFileIsSkippedAndTheOtherCopiesStillGo) {
    TempTree tree;
    addCopy(tree, "t/keep.txt", 1000);
    addCopy(tree, "t/sub/locked.txt", 2000);
    addCopy(tree, "t/sub/copy.txt", 3000);
    tree.setMode("t/sub/locked.txt", 0);
    tree.setMode("t", 0777);
    tree.setMode("t/sub", 0777);
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        testing_support::RecordingMessageBox box;
        Commands commands;
        core::TaskRecord task = commands.task(tree, "t");
        commands.sw.Run(task);
        return task.result == 0 && task.failedItem[0] == 0 && task.doneCount == 1 &&
               tree.exists("t/keep.txt") && tree.exists("t/sub/locked.txt") &&
               !tree.exists("t/sub/copy.txt");
    }));
}

TEST(CmdSW, ATreeWithoutFilesDeletesNothingAndSucceeds) {
    TempTree tree;
    tree.folder("t/a/b");
    Commands commands;
    core::TaskRecord task = commands.task(tree, "t");
    commands.sw.Run(task);
    EXPECT_TRUE(task.result == 0 || task.result == 1011);
    EXPECT_EQ(task.doneCount, 0);
}

} // namespace
