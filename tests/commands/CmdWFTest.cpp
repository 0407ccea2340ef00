// SPDX-License-Identifier: GPL-3.0-or-later
// WF end to end in real folders: which copies go, which file stays, and what is never deleted.
#include "commands/CmdWF.h"

#include "CommandFixture.h"
#include "RecordingMessageBox.h"
#include "RecordingReadFailures.h"
#include "SystemCallFilter.h"
#include "TempTree.h"
#include "core/TaskProgress.h"
#include "platform/Text.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using testing_support::TempTree;

// A WF with its own binder, so that every test starts with the ascending sort.
using WF = testing_support::CommandFixture<commands::CCmdWF>;

TEST(CmdWF, DeletesWholeCopiesOnlyAndKeepsTheFirstOfEachGroup) {
    TempTree tree;
    const std::string content(100000, 'x');
    std::string differsAtEnd = content;
    differsAtEnd.back() = 'y';
    std::string differsAtStart = content;
    differsAtStart.front() = 'y';
    const struct {
        const char* name;
        std::string bytes;
        std::time_t modified;
    } files[] = {
        {"d/original.bin", content, 1000},
        {"d/copy1.bin", content, 2000},
        {"d/copy2.bin", content, 3000},
        {"d/end.bin", differsAtEnd, 1500},
        {"d/start.bin", differsAtStart, 1600},
        {"d/empty1", "", 100},
        {"d/empty2", "", 200},
        {"d/other.txt", "short", 100},
        {"d/hello1.txt", "hello", 300},
        {"d/hello2.txt", "hello", 400},
        {"d/.hidden-copy.bin", content, 10},
    };
    for (const auto& f : files) {
        tree.file(f.name, f.bytes);
        tree.setModified(f.name, f.modified);
    }
    WF wf;
    const core::TaskRecord task = wf.run(tree, "d");
    EXPECT_EQ(task.result, 0);
    EXPECT_EQ(task.doneCount, 3);
    EXPECT_TRUE(tree.exists("d/original.bin")) << "ascending: the oldest stays";
    EXPECT_FALSE(tree.exists("d/copy1.bin"));
    EXPECT_FALSE(tree.exists("d/copy2.bin"));
    EXPECT_FALSE(tree.exists("d/hello2.txt")) << "each size's groups are found";
    for (const char* kept : {"d/end.bin", "d/start.bin", "d/empty1", "d/empty2", "d/other.txt",
                             "d/hello1.txt", "d/.hidden-copy.bin"}) {
        EXPECT_TRUE(tree.exists(kept)) << kept << " differs, is empty or is hidden";
    }
}

TEST(CmdWF, TheSurvivorAlternatesWithTheSortDirection) {
    TempTree tree;
    // One fixture serves all three runs, since the sort direction is kept in its binder and flips
    // from run to run; a new WF for each round would start ascending every time.
    WF wf;
    for (const bool ascending : {true, false, true}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        // Each run deletes one of the two files, so both are written again, with their times,
        // before the next run.
        tree.file("d/old.txt", "same");
        tree.setModified("d/old.txt", 1000);
        tree.file("d/new.txt", "same");
        tree.setModified("d/new.txt", 2000);
        const core::TaskRecord task = wf.run(tree, "d");
        EXPECT_EQ(task.doneCount, 1);
        EXPECT_EQ(tree.exists("d/old.txt"), ascending);
        EXPECT_EQ(tree.exists("d/new.txt"), !ascending);
    }
}

TEST(CmdWF, TwoNamesOfOneFileAreNotCopies) {
    TempTree tree;
    tree.file("d/a.txt", "one file");
    // b.txt is a hard link and c.txt a symbolic link, so all three names lead to the same data.
    // Deleting one as a copy would free no space, and deleting a.txt would leave c.txt dangling.
    ASSERT_EQ(link(tree.native("d/a.txt").c_str(), tree.native("d/b.txt").c_str()), 0);
    tree.link("d/c.txt", "a.txt");
    WF wf;
    const core::TaskRecord task = wf.run(tree, "d");
    EXPECT_EQ(task.doneCount, 0);
    for (const char* name : {"d/a.txt", "d/b.txt", "d/c.txt"}) {
        EXPECT_TRUE(tree.exists(name)) << name;
    }
}

// A copy goes with every name it has in the folder, so that its deletion frees its space; a
// copy that also has a name outside the folder stays whole, and the kept file keeps its names.
TEST(CmdWF, ACopyGoesWithAllItsNamesUnlessANameOutsideKeepsIt) {
    TempTree tree;
    const auto makeLink = [&](const char* from, const char* to) {
        ASSERT_EQ(link(tree.native(from).c_str(), tree.native(to).c_str()), 0) << to;
    };
    tree.file("d/kept.txt", "same");
    tree.setModified("d/kept.txt", 1000);
    makeLink("d/kept.txt", "d/kept-link.txt");
    tree.file("d/copy.txt", "same");
    tree.setModified("d/copy.txt", 2000);
    makeLink("d/copy.txt", "d/copy-link.txt");
    tree.file("d/held.txt", "same");
    tree.setModified("d/held.txt", 3000);
    tree.folder("outside");
    makeLink("d/held.txt", "outside/held.txt");
    WF wf;
    const core::TaskRecord task = wf.run(tree, "d");
    // Both names of the copy count: copy.txt and copy-link.txt make 2. held.txt has the same bytes
    // and is newer than kept.txt, yet it adds nothing, because outside/held.txt would still hold
    // its data.
    EXPECT_EQ(task.doneCount, 2);
    EXPECT_FALSE(tree.exists("d/copy.txt"));
    EXPECT_FALSE(tree.exists("d/copy-link.txt"));
    for (const char* name : {"d/kept.txt", "d/kept-link.txt", "d/held.txt", "outside/held.txt"}) {
        EXPECT_TRUE(tree.exists(name)) << name;
    }
}

// Right before each deletion the copy and the file it duplicates are checked again: while the
// first copy goes, the second copy or the kept file changes (same size, new contents and
// time), and the second copy then stays.
TEST(CmdWF, ACopyWhoseFilesChangedAfterTheComparisonIsNotDeleted) {
    for (const char* changed : {"d/c.txt", "d/a.txt"}) {
        SCOPED_TRACE(changed);
        TempTree tree;
        const std::time_t times[] = {1000, 2000, 3000};
        const char* names[] = {"d/a.txt", "d/b.txt", "d/c.txt"};
        for (int i = 0; i < 3; ++i) {
            tree.file(names[i], "same bytes");
            tree.setModified(names[i], times[i]);
        }
        WF wf;
        bool done = false;
        wf.services.setBeforeActionHook([&](std::u16string_view) {
            if (!done) {
                tree.file(changed, "other byte");
                done = true;
            }
        });
        const core::TaskRecord task = wf.run(tree, "d");
        EXPECT_EQ(task.result, 0);
        EXPECT_EQ(task.doneCount, 1);
        EXPECT_FALSE(tree.exists("d/b.txt"));
        EXPECT_EQ(tree.read("d/c.txt"),
                  std::string_view(changed) == "d/c.txt" ? "other byte" : "same bytes");
        EXPECT_TRUE(tree.exists("d/a.txt"));
    }
}

// A file that grew between the listing and the comparison is not what was listed: it is neither
// compared nor deleted, and the run goes on with the others. One removed meanwhile cannot be
// opened, which ends WF's run before any deletion, though it is no read failure to report.
TEST(CmdWF, AFileChangedAfterTheListingIsNeverDeleted) {
    // Changes the tree as the run turns to sorting, after the listing.
    class ChangeAfterListing final : public core::StatusView {
    public:
        explicit ChangeAfterListing(std::function<void()> change) : change_(std::move(change)) {}
        void showStatus(std::u16string_view text) override {
            if (text == core::phase::kSortingFiles && change_) {
                change_();
                change_ = {};
            }
        }

    private:
        std::function<void()> change_;
    };
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "grown");
        TempTree tree;
        const std::time_t times[] = {1000, 2000, 3000};
        const char* names[] = {"d/a.txt", "d/b.txt", "d/c.txt"};
        for (int i = 0; i < 3; ++i) {
            tree.file(names[i], "same bytes");
            tree.setModified(names[i], times[i]);
        }
        ChangeAfterListing view([&] {
            if (removed) {
                std::filesystem::remove(tree.native("d/b.txt"));
            } else {
                tree.file("d/b.txt", "same bytes, and more");
            }
        });
        testing_support::RecordingReadFailures failures;
        WF wf;
        core::TaskRecord task = wf.task(tree, "d");
        task.statusView = &view;
        wf.command.Run(task);
        EXPECT_EQ(task.result, removed ? commands::kOpenFailed : 0);
        EXPECT_EQ(task.doneCount, removed ? 0U : 1U);
        EXPECT_EQ(tree.exists("d/b.txt"), !removed);
        EXPECT_TRUE(tree.exists("d/a.txt"));
        EXPECT_EQ(tree.exists("d/c.txt"), removed);
        EXPECT_EQ(failures.describe(tree.path()), "");
    }
}

TEST(CmdWF, AnUnreadableCopyEndsTheRunBeforeAnyDeletion) {
    TempTree tree;
    tree.file("d/a.txt", "same");
    tree.file("d/b.txt", "same");
    tree.file("d/c.txt", "same");
    tree.setMode("d/b.txt", 0);
    tree.setMode("d", 0777); // a wrong deletion would succeed, so the test would see it
    const std::u16string root = tree.path();
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        testing_support::RecordingMessageBox box;
        testing_support::RecordingReadFailures failures;
        WF wf;
        const core::TaskRecord task = wf.run(tree, "d");
        return task.result == commands::kOpenFailed &&
               std::u16string_view(task.failedItem) == u"b.txt" && task.doneCount == 0 &&
               tree.exists("d/a.txt") && tree.exists("d/c.txt") &&
               failures.describe(root) == "d/b.txt EACCES;";
    }));
}

// The disk fails while a copy's bytes are read for the comparison: the copy is reported and,
// since WF's run ends there, nothing is deleted.
TEST(CmdWF, ACopyWhoseBytesCannotBeReadIsReportedAndNothingIsDeleted) {
    TempTree tree;
    const std::time_t times[] = {1000, 2000, 3000};
    const char* names[] = {"d/a.txt", "d/b.txt", "d/c.txt"};
    for (int i = 0; i < 3; ++i) {
        tree.file(names[i], "same");
        tree.setModified(names[i], times[i]);
    }
    const std::string copy = std::filesystem::canonical(tree.native("d/b.txt"));
    const std::u16string root = tree.path();
    const std::string outcome = testing_support::runRefereed(
        {__NR_pread64}, testing_support::applying({{__NR_pread64, copy, 0, EIO}}), [&] {
            testing_support::RecordingMessageBox box;
            testing_support::RecordingReadFailures failures;
            WF wf;
            const core::TaskRecord task = wf.run(tree, "d");
            return std::to_string(task.result) + " " + platform::toDisplayUtf8(task.failedItem) +
                   " " + std::to_string(task.doneCount) + " | " + failures.describe(root);
        });
    EXPECT_EQ(outcome, std::to_string(commands::kReadFailed) + " b.txt 0 | d/b.txt EIO;");
    for (const char* name : names) {
        EXPECT_TRUE(tree.exists(name)) << name;
    }
}

TEST(CmdWF, AFolderWithoutFilesFindsNothing) {
    TempTree tree;
    // The folder is not empty on disk, but neither a subfolder nor a hidden file counts as a file
    // to compare, so the run ends with 1011 and no deletion.
    tree.folder("d/sub");
    tree.file("d/.only-hidden", "x");
    WF wf;
    const core::TaskRecord task = wf.run(tree, "d");
    EXPECT_EQ(task.result, 1011);
    EXPECT_EQ(task.doneCount, 0);
}

} // namespace
