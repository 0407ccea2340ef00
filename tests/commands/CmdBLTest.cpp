// SPDX-License-Identifier: GPL-3.0-or-later
// BL end to end in real folders, with "del.txt" in a data folder of the test's own.
#include "commands/CmdBL.h"

#include "CommandFixture.h"
#include "RecordingMessageBox.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using testing_support::TempTree;

// Bases are built in the order listed, so the data folder of the tree is set before the fixture
// and its command exist. A test can name another library file to see what BL does when that cannot
// be loaded.
struct BL : testing_support::DataFolderOf, testing_support::CommandFixture<commands::CCmdBL> {
    explicit BL(const TempTree& tree, std::string libraryFile = kVimoModuleFileName)
        : DataFolderOf(tree), CommandFixture(std::move(libraryFile)) {}
};

enum class Kind { File, Folder, Link, System };

// An entry matches anywhere in a name and in either case, so "tmp" takes a.TMP.doc. A "?" stands
// for exactly one character: "a?c" takes abc.txt and aXc.txt but leaves ac.txt. The folder and the
// system file hold "tmp" as well and still stay.
TEST(CmdBL, DeletesEachFileWhoseNameHoldsAnEntryOnce) {
    const struct {
        const char* name;
        Kind kind;
        bool kept;
    } entries[] = {
        {"a.TMP.doc", Kind::File, false},   {"mytmp", Kind::File, false},
        {".tmp-hidden", Kind::File, false}, {"abc.txt", Kind::File, false},
        {"aXc.txt", Kind::File, false},     {"abc.tmp", Kind::File, false}, // matches both entries
        {"ac.txt", Kind::File, true},       {"other.doc", Kind::File, true},
        {"tmp", Kind::Folder, true},        {"system.tmp", Kind::System, true},
        {"tmp-link", Kind::Link, false},
    };
    // The same list with both line endings: a carriage return left on an entry would keep it from
    // matching these names.
    for (const char* list : {"tmp\na?c\n", "tmp\r\na?c\r\n"}) {
        SCOPED_TRACE(list);
        TempTree tree;
        tree.file("data/del.txt", list);
        tree.file("outside/target.tmp", "not ours");
        tree.file("d/sub/x.tmp", "below the folder");
        int deleted = 0;
        for (const auto& e : entries) {
            const std::string path = "d/" + std::string(e.name);
            if (e.kind == Kind::Folder) {
                tree.folder(path);
            } else if (e.kind == Kind::Link) {
                // The target is relative to the link's own folder d, so it leads to the file
                // outside, whose name also holds "tmp".
                tree.link(path, "../outside/target.tmp");
            } else {
                tree.file(path, "x");
            }
            if (e.kind == Kind::System) {
                tree.setDosFlags(path, platform::attr::kSystem);
            }
            deleted += e.kept ? 0 : 1;
        }
        BL bl(tree);
        const core::TaskRecord task = bl.run(tree, "d");
        EXPECT_EQ(task.result, 0);
        // Seven of the eleven entries go. abc.tmp matches both list entries, so counting it per
        // match would give eight.
        EXPECT_EQ(task.doneCount, deleted);
        for (const auto& e : entries) {
            EXPECT_EQ(tree.exists("d/" + std::string(e.name)), e.kept) << e.name;
        }
        EXPECT_TRUE(tree.exists("d/sub/x.tmp")) << "BL never enters subfolders";
        EXPECT_EQ(tree.read("outside/target.tmp"), "not ours") << "a link goes as a link";
    }
}

// A folder named "*sub" would let the pattern of "sub/x" list "*sub/x.txt" and its bare name
// then name d/x.txt, a file no entry selects.
TEST(CmdBL, AnEntryWithASeparatorSelectsNothing) {
    TempTree tree;
    tree.file("data/del.txt", "sub/x\n/\n");
    tree.file("d/*sub/x.txt", "below");
    tree.file("d/*/y.txt", "below");
    tree.file("d/x.txt", "x");
    tree.file("d/y.txt", "y");
    BL bl(tree);
    const core::TaskRecord task = bl.run(tree, "d");
    // A list whose entries select nothing is no error; the result is 0, as after a run that
    // deletes.
    EXPECT_EQ(task.result, 0);
    EXPECT_EQ(task.doneCount, 0);
    for (const char* kept : {"d/*sub/x.txt", "d/*/y.txt", "d/x.txt", "d/y.txt"}) {
        EXPECT_TRUE(tree.exists(kept)) << kept;
    }
}

// What the user wrote is what the file-name rules give: every file, never a folder.
TEST(CmdBL, AnEntryOfOnlyAStarSelectsEveryFile) {
    TempTree tree;
    tree.file("data/del.txt", "*\n");
    tree.file("d/a.txt", "a");
    tree.file("d/.hidden", "h");
    tree.file("d/sub/b.txt", "b");
    BL bl(tree);
    const core::TaskRecord task = bl.run(tree, "d");
    // The hidden file counts, while the folder sub and the file in it do not.
    EXPECT_EQ(task.doneCount, 2);
    EXPECT_FALSE(tree.exists("d/a.txt"));
    EXPECT_FALSE(tree.exists("d/.hidden"));
    EXPECT_TRUE(tree.exists("d/sub/b.txt"));
}

// Every case has d/a.tmp in place, which the entry "tmp" would select, so its survival shows that
// the run stopped before deleting. In the unreadable list the good entry comes first: acting on it
// line by line would already have deleted the file.
TEST(CmdBL, NothingIsDeletedWithoutEntriesOrWithoutTheLibrary) {
    const struct {
        const char* what;
        const char* list; // nullptr: no del.txt
        const char* library;
        // The missing library also gives 0, the result of a normal run, so that case rests on the
        // zero count and the file still being there.
        std::int32_t result;
    } cases[] = {
        {"missing del.txt", nullptr, kVimoModuleFileName, core::kListFileNotOpened},
        {"only blank lines", "\r\n \n\n", kVimoModuleFileName, core::kListFileEmpty},
        // A line that is no text may be an entry the user listed: the list is refused whole.
        {"a line that is no text", "tmp\n\xA0\xA0\n", kVimoModuleFileName,
         core::kListFileUnreadable},
        {"no listing library", "tmp\n", "libNoSuchVimoModule.so", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::RecordingMessageBox box;
        TempTree tree;
        tree.file("d/a.tmp", "a");
        if (c.list != nullptr) {
            tree.file("data/del.txt", c.list);
        }
        BL bl(tree, c.library);
        const core::TaskRecord task = bl.run(tree, "d");
        EXPECT_EQ(task.result, c.result);
        EXPECT_EQ(task.doneCount, 0);
        EXPECT_EQ(bl.lists.TargetList.count(), 0);
        EXPECT_TRUE(tree.exists("d/a.tmp"));
    }
}

// Takes a copy, so the caller's lines keep their order. Comparing sorted lines frees the test from
// the order in which the folder is listed, while a line printed twice still shows.
std::vector<std::u16string> sorted(std::vector<std::u16string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(CmdBL, ADryRunPrintsWhatTheRealRunThenDeletes) {
    TempTree tree;
    tree.file("data/del.txt", "tmp\nold\n");
    // Its name holds both entries, yet it must give one line and count once.
    tree.file("d/old.tmp", "matched twice");
    tree.file("d/x.tmp", "x");
    tree.file("d/keep.doc", "k");
    // The folder's name is itself an entry, but BL takes no folders: it must be neither printed
    // nor deleted.
    tree.folder("d/old");
    BL bl(tree);
    std::vector<std::u16string> lines;
    bl.services.setDryRun(
        core::DryRunLines([&](std::u16string_view line) { lines.emplace_back(line); }));
    const core::TaskRecord dry = bl.run(tree, "d");
    EXPECT_EQ(dry.doneCount, 2);
    EXPECT_EQ(sorted(lines), (std::vector<std::u16string>{u"delete " + tree.path("d/old.tmp"),
                                                          u"delete " + tree.path("d/x.tmp")}));
    EXPECT_TRUE(tree.exists("d/old.tmp"));
    EXPECT_TRUE(tree.exists("d/x.tmp"));

    // An empty function ends the dry run, so the next run on the same objects deletes. The lines
    // are not cleared, as they are what the real run is held against.
    bl.services.setDryRun({});
    const core::TaskRecord real = bl.run(tree, "d");
    EXPECT_EQ(real.doneCount, dry.doneCount);
    for (const char* name : {"old.tmp", "x.tmp", "keep.doc", "old"}) {
        const bool printed =
            std::find(lines.begin(), lines.end(),
                      u"delete " + tree.path("d/" + std::string(name))) != lines.end();
        // Checks both directions: a printed name must be gone, and a name that was not printed
        // must still exist.
        EXPECT_EQ(tree.exists("d/" + std::string(name)), !printed) << name;
    }
}

} // namespace
