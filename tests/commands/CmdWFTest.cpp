// WF end to end in real folders: which copies go, which file stays, and what is never deleted.
#include "commands/CmdWF.h"

#include "CommandFixture.h"
#include "RecordingMessageBox.h"
#include "RecordingReadFailures.h"
#include "SystemCallFilter.h"
#include "TempTree.h"
#include "platform/Text.h"

#include <filesystem>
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
        {"d/.hidden-copy.bin", content, 10},
    };
    for (const auto& f : files) {
        tree.file(f.name, f.bytes);
        tree.setModified(f.name, f.modified);
    }
    WF wf;
    const core::TaskRecord task = wf.run(tree, "d");
    EXPECT_EQ(task.result, 0);
    EXPECT_EQ(task.doneCount, 2);
    EXPECT_TRUE(tree.exists("d/original.bin")) << "ascending: the oldest stays";
    EXPECT_FALSE(tree.exists("d/copy1.bin"));
    EXPECT_FALSE(tree.exists("d/copy2.bin"));
    for (const char* kept : {"d/end.bin", "d/start.bin", "d/empty1", "d/empty2", "d/other.txt",
                             "d/.hidden-copy.bin"}) {
        EXPECT_TRUE(tree.exists(kept)) << kept << " differs, is empty or is hidden";
    }
}

TEST(CmdWF, TheSurvivorAlternatesWithTheSortDirection) {
    TempTree tree;
    WF wf;
    for (const bool ascending : {true, false, true}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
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
    EXPECT_EQ(task.doneCount, 2);
    EXPECT_FALSE(tree.exists("d/copy.txt"));
    EXPECT_FALSE(tree.exists("d/copy-link.txt"));
    for (const char* name : {"d/kept.txt", "d/kept-link.txt", "d/held.txt", "outside/held.txt"}) {
        EXPECT_TRUE(tree.exists(name)) << name;
    }
}

TEST(CmdWF, AFileThatChangedAfterTheComparisonIsNotDeleted) {
    TempTree tree;
    tree.file("d/a.txt", "same bytes");
    tree.setModified("d/a.txt", 1000);
    tree.file("d/b.txt", "same bytes");
    tree.setModified("d/b.txt", 2000);
    WF wf;
    core::TaskRecord task;
    platform::copyToBuffer(tree.path("d") + u"/", task.folderPath);
    std::u16string extension;
    ListOptions options;
    ASSERT_TRUE(wf.library.GetFileLST(&wf.lists.PrimaryList, nullptr, tree.path("d"), extension,
                                      u"", 0, true, false, true, &task.result, &options));
    SortArray* array = nullptr;
    ListOptions sortOptions;
    ASSERT_TRUE(wf.library.bSortItem(&wf.lists.PrimaryList, tree.path("d"), 1, &array, &task.result,
                                     &sortOptions));
    ASSERT_TRUE(wf.library.bReMakeLST(&wf.lists.PrimaryList, nullptr, &array, true, &task.result,
                                      &sortOptions));
    ReleaseSortArray(array);
    commands::DuplicateTargets targets;
    ASSERT_TRUE(wf.command.FindDuplicates(task, targets));
    ASSERT_EQ(wf.lists.TargetList.count(), 1);

    tree.file("d/b.txt", "other byte"); // same size, new contents and time
    wf.services.DeleteTargetFiles(task,
                                  [&](std::u16string_view path, const platform::EntryInfo& now) {
                                      return targets.stillAsCompared(path, now);
                                  });
    EXPECT_EQ(task.doneCount, 0);
    EXPECT_EQ(tree.read("d/b.txt"), "other byte");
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

TEST(CmdWF, CompareContentsTellsEqualDifferentAndUnusable) {
    TempTree tree;
    tree.file("a", "same bytes");
    tree.file("b", "same bytes");
    tree.file("c", "same bytez");
    const struct {
        const char* second;
        bool usable;
        std::int32_t result;
    } cases[] = {{"b", true, 0}, {"c", true, commands::kContentsDiffer}, {"gone", false, 2051}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        core::TaskRecord task;
        EXPECT_EQ(commands::CompareContents(tree.path("a"), tree.path(c.second), task), c.usable);
        EXPECT_EQ(task.result, c.result);
    }
}

TEST(CmdWF, AFolderWithoutFilesFindsNothing) {
    TempTree tree;
    tree.folder("d/sub");
    tree.file("d/.only-hidden", "x");
    WF wf;
    const core::TaskRecord task = wf.run(tree, "d");
    EXPECT_EQ(task.result, 1011);
    EXPECT_EQ(task.doneCount, 0);
}

} // namespace
