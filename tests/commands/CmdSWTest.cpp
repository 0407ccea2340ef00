// SPDX-License-Identifier: GPL-3.0-or-later
// SW end to end: duplicates across a folder tree, the depth limit, hidden folders, and a file
// that cannot be read, which is skipped rather than ending the run.
#include "RecordingMessageBox.h"
#include "RecordingReadFailures.h"
#include "ScopedEnvironment.h"
#include "SystemCallFilter.h"
#include "TempTree.h"
#include "commands/CmdWF.h"
#include "platform/Text.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace {

using testing_support::TempTree;

// Runs duplicate deletion on real temporary trees and checks which files are left, what doneCount
// says and which failures are reported. Each test builds its files with fixed modification times,
// takes a record from the fixture, runs a command on it and then looks at the disk. Both commands
// of a fixture are built on the same library, services and lists, so a test can see state pass
// from one run to the next. A record has to be taken before its run, since taking it also empties
// the shared lists.
struct Commands {
    // Members are constructed in declaration order: services takes lists, and both commands take
    // all three, so these have to come first.
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CCmdWF wf{{library, services, lists}};
    commands::CCmdSW sw{{library, services, lists}};

    // Ends the path with a separator. In the cases below, depth 0 reaches every level and 1 only
    // the folders directly below.
    core::TaskRecord task(const TempTree& tree, std::string_view folder, int depth = 0) {
        core::TaskRecord record;
        EXPECT_TRUE(platform::copyToBuffer(tree.path(folder) + u"/", record.folderPath));
        record.subfolderDepth = depth;
        lists.clearTaskLists();
        return record;
    }
};

// The default content makes each call add another duplicate. The time is set last because writing
// the file would renew it.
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
        // Tree and fixture are new for each case: the run deletes files, and the direction
        // alternates between runs of one fixture.
        TempTree tree;
        addCopy(tree, "t/top.txt", 1000);
        addCopy(tree, "t/a/one.txt", 2000);
        addCopy(tree, "t/a/b/two.txt", 3000);
        addCopy(tree, "t/a/b/c/three.txt", 4000);
        // Older than top.txt, so if the hidden folder were searched, this copy would be the one
        // kept and top.txt would go.
        addCopy(tree, "t/.hidden/h.txt", 500);
        // Both texts are 16 bytes long and this file is the oldest. A comparison by size alone
        // would keep it and delete top.txt.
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

// Paths far longer than the 261 units of a settings field are ordinary below a registered
// folder: copies there are found and deleted, permanently or into the trash, with their paths
// whole in the trash's records.
TEST(CmdSW, CopiesInFoldersFarBelowTheRegisteredFolderGo) {
    for (const int useRecycleBin : {0, 1}) {
        SCOPED_TRACE(useRecycleBin);
        TempTree tree;
        const std::string home = tree.native("home");
        ::mkdir(home.c_str(), 0700);
        // Both variables point into the tree, so the trash and its records land in
        // home/data/Trash, where they are read back below.
        testing_support::ScopedEnvironment homeVariable("HOME", home);
        testing_support::ScopedEnvironment dataVariable("XDG_DATA_HOME", home + "/data");
        std::string folder = "t";
        std::vector<std::string> copies;
        for (int level = 0; level < 40; ++level) {
            folder += "/" + std::to_string(level) + "Ésquisse déjà vu フォルダー名がとても長い";
            // True for levels 12, 25 and 38, which gives three copies. Even the first lies some
            // 400 UTF-16 units deep, beyond the 261 of a settings field.
            if (level % 13 == 12) {
                copies.push_back(folder + "/copy.txt");
                // The times differ and are all later than the 1000 of kept.txt, so an ascending
                // run keeps that file alone.
                addCopy(tree, copies.back(), 2000 + level);
            }
        }
        addCopy(tree, "t/kept.txt", 1000);
        // Guards the setup: with short paths the test would pass without proving anything.
        ASSERT_GT(tree.native(copies.back()).size(), 1500u);
        Commands commands;
        core::TaskRecord task = commands.task(tree, "t");
        task.useRecycleBin = useRecycleBin;
        commands.sw.Run(task);
        EXPECT_EQ(task.result, 0);
        EXPECT_EQ(task.doneCount, copies.size());
        EXPECT_TRUE(tree.exists("t/kept.txt"));
        for (const auto& copy : copies) {
            EXPECT_FALSE(tree.exists(copy)) << copy.size();
        }
        if (useRecycleBin == 0) {
            continue;
        }
        // Sets, because a directory iterator returns its entries in no fixed order.
        std::set<std::string> recorded;
        for (const auto& info :
             std::filesystem::directory_iterator(tree.native("home/data/Trash/info"))) {
            std::ifstream in(info.path());
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("Path=")) {
                    // Skips the five characters of "Path=" and decodes the rest. A value that
                    // cannot be decoded becomes an empty entry, which matches no expected path and
                    // fails the comparison.
                    recorded.insert(platform::percentDecoded(line.substr(5)).value_or(""));
                }
            }
        }
        std::set<std::string> expected;
        for (const auto& copy : copies) {
            expected.insert(tree.native(copy));
        }
        EXPECT_EQ(recorded, expected);
    }
}

// The direction belongs to what the two commands share. If SW counted its own runs, this first one
// would be ascending and would keep s/x/old.txt.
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
    // Deleting needs write permission on the folder, so both are opened to the unprivileged run;
    // only the locked file's own mode stands in the way.
    tree.setMode("t", 0777);
    tree.setMode("t/sub", 0777);
    const std::u16string root = tree.path();
    // Mode 0 does not stop a privileged user from reading, so the run gives up its privileges
    // first. The checks are joined into the one bool the callback returns.
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        testing_support::RecordingMessageBox box;
        testing_support::RecordingReadFailures failures;
        Commands commands;
        core::TaskRecord task = commands.task(tree, "t");
        commands.sw.Run(task);
        // The one deletion is copy.txt. The exact failure text also shows that nothing else was
        // reported.
        return task.result == 0 && task.failedItem[0] == 0 && task.doneCount == 1 &&
               tree.exists("t/keep.txt") && tree.exists("t/sub/locked.txt") &&
               !tree.exists("t/sub/copy.txt") &&
               failures.describe(root) == "t/sub/locked.txt EACCES;";
    }));
}

// The disk fails while a file's bytes are read, and then while a subfolder is listed: each is
// reported and left, and the copies found elsewhere still go.
TEST(CmdSW, AFileOrFolderTheDiskFailsOnIsReportedAndTheOtherCopiesStillGo) {
    TempTree tree;
    addCopy(tree, "t/keep.txt", 1000);
    addCopy(tree, "t/sub/failing.txt", 2000);
    addCopy(tree, "t/sub/copy.txt", 3000);
    addCopy(tree, "t/broken/inside.txt", 4000);
    // Resolved before the run, because the failure rules below name their file and folder by full
    // path.
    const std::string failing = std::filesystem::canonical(tree.native("t/sub/failing.txt"));
    const std::string broken = std::filesystem::canonical(tree.native("t/broken"));
    const std::u16string root = tree.path();
    // Only reads of failing.txt and listings of t/broken are made to fail with EIO. The callback
    // returns its findings as text, compared afterwards.
    const std::string outcome = testing_support::runRefereed(
        {__NR_pread64, __NR_getdents64},
        testing_support::applying(
            {{__NR_pread64, failing, 0, EIO}, {__NR_getdents64, broken, 0, EIO}}),
        [&] {
            testing_support::RecordingMessageBox box;
            testing_support::RecordingReadFailures failures;
            Commands commands;
            core::TaskRecord task = commands.task(tree, "t");
            commands.sw.Run(task);
            return std::to_string(task.doneCount) + " | " + failures.describe(root);
        });
    // One deletion, copy.txt: failing.txt could not be compared, and inside.txt was never listed.
    EXPECT_EQ(outcome, "1 | t/broken EIO;t/sub/failing.txt EIO;");
    EXPECT_FALSE(tree.exists("t/sub/copy.txt"));
    for (const char* name : {"t/keep.txt", "t/sub/failing.txt", "t/broken/inside.txt"}) {
        EXPECT_TRUE(tree.exists(name)) << name;
    }
}

TEST(CmdSW, ATreeWithoutFilesDeletesNothingAndSucceeds) {
    TempTree tree;
    tree.folder("t/a/b");
    Commands commands;
    core::TaskRecord task = commands.task(tree, "t");
    commands.sw.Run(task);
    // Finding no file at all may end with either of these results; what matters is that nothing
    // counts as deleted.
    EXPECT_TRUE(task.result == 0 || task.result == 1011);
    EXPECT_EQ(task.doneCount, 0);
}

} // namespace
