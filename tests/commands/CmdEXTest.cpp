// SPDX-License-Identifier: GPL-3.0-or-later
// EX end to end in real folders, with "type.txt" in a data folder of the test's own.
#include "commands/CmdEX.h"

#include "CommandFixture.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempTree;

// Runs the command on temporary folders and checks which files survive for a given list of
// extensions to keep. Each test writes type.txt into the tree's data folder, builds an EX on that
// tree and compares the result, doneCount and remaining files. DataFolderOf comes first among the
// bases, so it is set up before the fixture that holds the command.
struct EX : testing_support::DataFolderOf, testing_support::CommandFixture<commands::CCmdEX> {
    explicit EX(const TempTree& tree) : DataFolderOf(tree) {}
};

// Hidden and System are ordinary files that also get a DOS flag; Folder gets a file inside.
enum class Kind { File, Folder, Link, Hidden, System };

// Only the text after the last dot counts, and its case must match: archive.tar.gz stays because
// of gz, while archive.gz.tar and report.TXT go. No extension, or an empty one as in "notes.", is
// not listed either. System files and folders stay whatever their names.
TEST(CmdEX, DeletesTheFilesWhoseLastExtensionIsNotListedExactly) {
    const struct {
        const char* name;
        Kind kind;
        bool kept;
    } entries[] = {
        {"report.txt", Kind::File, true},      {"report.TXT", Kind::File, false},
        {"report", Kind::File, false},         {"archive.tar.gz", Kind::File, true},
        {"archive.gz.tar", Kind::File, false}, {"notes.", Kind::File, false},
        {".profile.doc", Kind::File, false}, // hidden by its dot
        {".kept.txt", Kind::File, true},       {"flagged.doc", Kind::Hidden, false},
        {"system.doc", Kind::System, true},    {"folder.doc", Kind::Folder, true},
        {"folder", Kind::Folder, true},        {"to-outside.doc", Kind::Link, false},
        {"to-outside.txt", Kind::Link, true},
    };
    // Both line endings must give the same outcome. If the carriage return stayed in the entry,
    // "txt\r" would match nothing and report.txt would be deleted.
    for (const char* list : {"txt\ngz\n", "txt\r\ngz\r\n"}) {
        SCOPED_TRACE(list);
        TempTree tree;
        tree.file("data/type.txt", list);
        tree.file("outside/target.doc", "not ours");
        tree.folder("d");
        int deleted = 0;
        for (const auto& e : entries) {
            const std::string path = "d/" + std::string(e.name);
            if (e.kind == Kind::Folder) {
                tree.file(path + "/inside.doc", "a folder's file");
            } else if (e.kind == Kind::Link) {
                // The link's own name decides: to-outside.txt stays although its target ends in
                // .doc.
                tree.link(path, "../outside/target.doc");
            } else {
                tree.file(path, "x");
            }
            if (e.kind == Kind::Hidden || e.kind == Kind::System) {
                tree.setDosFlags(path, e.kind == Kind::Hidden ? platform::attr::kHidden
                                                              : platform::attr::kSystem);
            }
            // Adds up to 7 of the 14 entries.
            deleted += e.kept ? 0 : 1;
        }
        EX ex(tree);
        const core::TaskRecord task = ex.run(tree, "d");
        EXPECT_EQ(task.result, 0);
        EXPECT_EQ(task.doneCount, deleted);
        for (const auto& e : entries) {
            EXPECT_EQ(tree.exists("d/" + std::string(e.name)), e.kept) << e.name;
        }
        EXPECT_TRUE(tree.exists("d/folder.doc/inside.doc")) << "EX never enters folders";
        EXPECT_EQ(tree.read("outside/target.doc"), "not ours") << "a link goes as a link";
    }
}

TEST(CmdEX, WithoutAWholeListNothingIsDeleted) {
    const struct {
        const char* what;
        const char* list; // nullptr: no type.txt
        std::int32_t result;
    } cases[] = {
        {"missing type.txt", nullptr, core::kListFileNotOpened},
        {"empty type.txt", "", core::kListFileEmpty},
        {"only blank lines", "\n  \r\n\n", core::kListFileEmpty},
        // The unreadable line might keep "doc": the list is refused whole.
        {"a line that is no text", "txt\n\xff\xfe doc\n", core::kListFileUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("d/a.doc", "a");
        tree.file("d/b", "b");
        // No file and an empty file are different cases with different results, hence nullptr
        // beside "".
        if (c.list != nullptr) {
            tree.file("data/type.txt", c.list);
        }
        EX ex(tree);
        const core::TaskRecord task = ex.run(tree, "d");
        EXPECT_EQ(task.result, c.result);
        EXPECT_EQ(task.doneCount, 0);
        // Neither file has an extension that the lists mention, so a task that went on after the
        // failure would delete both.
        EXPECT_TRUE(tree.exists("d/a.doc"));
        EXPECT_TRUE(tree.exists("d/b"));
    }
}

TEST(CmdEX, AFolderThatCannotBeSearchedFindsNothing) {
    TempTree tree;
    // The list is valid, so the failure can only come from the folder.
    tree.file("data/type.txt", "txt\n");
    EX ex(tree);
    const core::TaskRecord task = ex.run(tree, "missing");
    EXPECT_EQ(task.result, 1011);
    EXPECT_EQ(task.doneCount, 0);
}

TEST(CmdEX, TheListIsReadAgainAtEveryRun) {
    TempTree tree;
    tree.file("data/type.txt", "txt\n");
    tree.file("d/a.txt", "a");
    tree.file("d/b.doc", "b");
    EX ex(tree);
    EXPECT_EQ(ex.run(tree, "d").doneCount, 1);
    EXPECT_FALSE(tree.exists("d/b.doc"));

    // Replaces the list while the same EX lives on, and brings b.doc back for the second run.
    tree.file("data/type.txt", "doc\n");
    tree.file("d/b.doc", "b");
    EXPECT_EQ(ex.run(tree, "d").doneCount, 1);
    // The count alone proves nothing: with the old list the run would also delete one file, but
    // b.doc instead of a.txt.
    EXPECT_FALSE(tree.exists("d/a.txt"));
    EXPECT_TRUE(tree.exists("d/b.doc"));
}

} // namespace
