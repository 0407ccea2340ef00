// SPDX-License-Identifier: GPL-3.0-or-later
// EM end to end in real folders: which subfolders count as empty, what happens to Thumbs.db and
// to system items with and without the trash, and that nothing else is ever removed.
#include "commands/CmdEM.h"

#include "CommandFixture.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "platform/Text.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using testing_support::TempTree;

// Runs the command on temporary trees and checks its result, its doneCount and what is left on
// disk. The EM struct builds task records and runs them on one command object, which a test may
// use for several runs. StatusHook gives a test control in the middle of a run, since the code it
// holds executes while the task reports its progress. TrashHome must exist before the run whose
// trash it shows, because it sets the environment variables that place the home trash inside the
// tree.
constexpr std::uint32_t kDosHidden = 0x2;
constexpr std::uint32_t kDosSystem = 0x4;

// Calls back with every status text the task shows.
class StatusHook final : public core::StatusView {
public:
    explicit StatusHook(std::function<void(std::u16string_view)> onShow)
        : onShow_(std::move(onShow)) {}
    // Calls the hook directly, so the tree or the abort flag has already changed when the task
    // gets control back.
    void showStatus(std::u16string_view text) override { onShow_(text); }

private:
    std::function<void(std::u16string_view)> onShow_;
};

// A home of its own on the tree's file system, so that the home trash is used; everyone may
// write there, so that a test without privileges can trash too.
class TrashHome {
public:
    // chmod repeats the mode because mkdir filters it through the umask: with 022, 0777 would
    // become 0755 and other users could not write here. The data folder below is only named, not
    // created.
    explicit TrashHome(const TempTree& tree)
        : base_(tree.native("home")), home_("HOME", base_),
          data_("XDG_DATA_HOME", base_ + "/data") {
        ::mkdir(base_.c_str(), 0777);
        ::chmod(base_.c_str(), 0777);
    }
    // The name may be a path inside a trashed folder, such as "desktop/desktop.ini". lstat does
    // not follow links, so a trashed link counts even when its target is gone.
    bool holds(std::string_view name) const {
        struct stat st {};
        return ::lstat((base_ + "/data/Trash/files/" + std::string(name)).c_str(), &st) == 0;
    }

private:
    // Stays the first member: members are initialised in declaration order, and both variables
    // below are built from this path.
    std::string base_;
    testing_support::ScopedEnvironment home_;
    testing_support::ScopedEnvironment data_;
};

struct EM : testing_support::CommandFixture<commands::CCmdEM> {
    // Hides the fixture's own task and adds the choice of trash; the default 0 deletes
    // permanently.
    core::TaskRecord task(const TempTree& tree, std::string_view folder, int useRecycleBin = 0) {
        // The qualifier is needed: a plain task(tree, folder) would pick this very method through
        // its default argument and recurse without end.
        core::TaskRecord record = CommandFixture::task(tree, folder);
        record.useRecycleBin = useRecycleBin;
        return record;
    }
    // Returns the record after the run, so that callers can read the result and doneCount the task
    // left in it. Tests that hook into a run call command.Run themselves, because they need the
    // record while it is in use.
    core::TaskRecord run(const TempTree& tree, std::string_view folder, int useRecycleBin = 0) {
        core::TaskRecord record = task(tree, folder, useRecycleBin);
        command.Run(record);
        return record;
    }
};

// Every path below the tree's folder, links not followed.
std::set<std::u16string> pathsBelow(const TempTree& tree, std::string_view folder) {
    std::set<std::u16string> paths;
    // Directory links are listed but not entered, which is the iterator's default. A missing
    // folder throws here and fails the test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.native(folder))) {
        // Converted to UTF-16 so that the paths compare equal to those a dry run prints.
        paths.insert(platform::fromNativeName(entry.path().native()));
    }
    return paths;
}

// All folders of the table lie in one tree and are handled by one run, so a wrong decision about
// one of them also shows in the total count.
TEST(CmdEM, RemovesTheSubfoldersThatHoldNothingButSystemItemsOrAThumbnailCache) {
    TempTree tree;
    const struct {
        const char* folder;
        bool removed;
        // each "name", "name:flags" (DOS flags), "name/" (a folder) or "name>" (a dangling link)
        std::vector<const char*> content;
        std::uint32_t folderFlags = 0;
    } cases[] = {
        {"d/empty", true, {}},
        {"d/system-thumbs", true, {"Thumbs.db:4"}},
        {"d/plain-thumbs", false, {"Thumbs.db"}}, // not empty when listed; loses its Thumbs.db
        {"d/full", false, {"a.txt", "Thumbs.db"}},
        {"d/hidden-file", false, {".profile"}},
        {"d/dos-hidden-file", false, {"x:2"}},
        {"d/nested", false, {"inner/"}}, // inner is not examined by this task
        {"d/only-link", false, {"link>"}},
        {"d/.hidden", false, {"Thumbs.db"}}, // never examined: keeps its Thumbs.db
        {"d/dos-hidden", false, {}, kDosHidden},
        {"d/system", true, {}, kDosSystem},
        {"d/\xff\xfe", true, {}}, // a name that is not UTF-8
    };
    for (const auto& c : cases) {
        tree.folder(c.folder);
        for (std::string item : c.content) {
            std::uint32_t flags = 0;
            // "Thumbs.db:4" gives flags 4 and leaves "Thumbs.db" as the name. The cut must come
            // before the path is put together, or the file would be created with ":4" in its name.
            if (const auto colon = item.find(':'); colon != std::string::npos) {
                flags = static_cast<std::uint32_t>(std::stoul(item.substr(colon + 1)));
                item.resize(colon);
            }
            const std::string path = std::string(c.folder) + "/" + item;
            if (item.ends_with('/')) {
                tree.folder(path);
            } else if (item.ends_with('>')) {
                // The target resolves from the folder that holds the link: from d/only-link it
                // leads to "nowhere" at the root of the tree, which is never created, so the link
                // dangles.
                tree.link(path.substr(0, path.size() - 1), "../../nowhere");
            } else {
                tree.file(path, "x");
            }
            if (flags != 0) {
                tree.setDosFlags(path, flags);
            }
        }
        if (c.folderFlags != 0) {
            tree.setDosFlags(c.folder, c.folderFlags);
        }
    }
    tree.folder("elsewhere");
    tree.link("d/linked", "../elsewhere"); // a link to an empty folder is no subfolder
    tree.file("d/plain.txt", "x");

    EM em;
    const core::TaskRecord task = em.run(tree, "d");
    EXPECT_EQ(task.result, 0);
    // Counts the removed subfolders: empty, system-thumbs, system and the one that is not UTF-8.
    // The Thumbs.db files deleted from plain-thumbs and full do not add to it.
    EXPECT_EQ(task.doneCount, 4);
    for (const auto& c : cases) {
        EXPECT_EQ(tree.exists(c.folder), !c.removed) << c.folder;
    }
    // A plain Thumbs.db goes even from a folder that stays because of its other content.
    for (const char* gone : {"d/plain-thumbs/Thumbs.db", "d/full/Thumbs.db"}) {
        EXPECT_FALSE(tree.exists(gone)) << gone;
    }
    for (const char* kept : {"d/full/a.txt", "d/nested/inner", "d/.hidden/Thumbs.db", "d/linked",
                             "elsewhere", "d/plain.txt"}) {
        EXPECT_TRUE(tree.exists(kept)) << kept;
    }

    // The folder that only held a plain Thumbs.db is empty now and goes in the next run.
    const core::TaskRecord next = em.run(tree, "d");
    // Just the one folder: full still holds a.txt, nested still holds inner, and the hidden
    // folders are passed over again.
    EXPECT_EQ(next.doneCount, 1);
    EXPECT_FALSE(tree.exists("d/plain-thumbs"));
}

TEST(CmdEM, AFolderHoldingOnlyASystemFileGoesIntoTheTrashButIsNotRemovedPermanently) {
    for (const int useRecycleBin : {0, 1}) {
        SCOPED_TRACE(useRecycleBin);
        TempTree tree;
        // Declared after the tree it lies in, and before the run that has to find the new trash
        // location.
        TrashHome trash(tree);
        tree.file("d/desktop/desktop.ini", "[.ShellClassInfo]");
        tree.setDosFlags("d/desktop/desktop.ini", kDosSystem);
        tree.folder("d/empty");
        EM em;
        const core::TaskRecord task = em.run(tree, "d", useRecycleBin);
        EXPECT_EQ(task.result, 0);
        EXPECT_FALSE(tree.exists("d/empty"));
        // Without the trash, desktop.ini keeps its folder in place and only d/empty counts, yet
        // the result is still 0. With the trash, the folder moves as a whole and both count.
        EXPECT_EQ(tree.exists("d/desktop/desktop.ini"), useRecycleBin == 0);
        EXPECT_EQ(task.doneCount, useRecycleBin == 0 ? 1 : 2);
        // The folder keeps its content when trashed, so the file is looked up below the folder's
        // name.
        EXPECT_EQ(trash.holds("desktop/desktop.ini"), useRecycleBin != 0);
        EXPECT_EQ(trash.holds("empty"), useRecycleBin != 0);
    }
}

// Each run looks only at the direct subfolders of its task folder. The first run on d finds a
// holding b and removes nothing; c, b and a then go one by one as the task folder moves up. The
// last run finds d without subfolders and leaves d itself alone.
TEST(CmdEM, NestedEmptyFoldersGoFromTheBottomUpAndTheTaskFolderStays) {
    TempTree tree;
    tree.folder("d/a/b/c");
    EM em;
    const struct {
        const char* folder;
        const char* removed; // nothing when empty
    } runs[] = {
        {"d", ""}, {"d/a/b", "d/a/b/c"}, {"d/a", "d/a/b"}, {"d", "d/a"}, {"d", ""},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.folder);
        const core::TaskRecord task = em.run(tree, r.folder);
        EXPECT_EQ(task.result, 0);
        EXPECT_EQ(task.doneCount, *r.removed != '\0' ? 1 : 0);
        if (*r.removed != '\0') {
            EXPECT_FALSE(tree.exists(r.removed));
        }
    }
    EXPECT_TRUE(tree.exists("d"));
}

// The suffix is appended to the path of d: an empty one leaves the path without its separator, and
// "-missing/" names a sibling of d that does not exist.
TEST(CmdEM, TheTaskFolderMayLackItsSeparatorAndAMissingOneRemovesNothing) {
    const struct {
        const char* what;
        const char16_t* suffix; // after the tree's folder d; nullptr: an empty folder text
        std::int32_t result;
        int removed;
    } cases[] = {
        {"without a separator", u"", 0, 1},
        {"missing", u"-missing/", 1011, 0},
        {"empty text", nullptr, 1011, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("d/empty");
        EM em;
        core::TaskRecord task = em.task(tree, "d");
        // The null test has to come first, since appending a null pointer to a string is
        // undefined.
        const std::u16string folder = c.suffix == nullptr ? u"" : tree.path("d") + c.suffix;
        EXPECT_TRUE(platform::copyToBuffer(folder, task.folderPath));
        em.command.Run(task);
        // Both folders that cannot be searched end with 1011, and d/empty stays because neither
        // text leads to it.
        EXPECT_EQ(task.result, c.result);
        EXPECT_EQ(task.doneCount, c.removed);
        EXPECT_EQ(tree.exists("d/empty"), c.removed == 0);
    }
}

TEST(CmdEM, AnUnreadableSubfolderIsNotTakenForEmpty) {
    TempTree tree;
    TrashHome trash(tree);
    tree.file("d/locked/keep.txt", "kept");
    tree.folder("d/empty");
    // Moving a subfolder into the trash changes its parent, so other users need write permission
    // on d as well.
    tree.setMode("d", 0777);
    tree.setMode("d/empty", 0777);
    // The last digit 3 grants write and search but not read. A move to the trash could therefore
    // succeed, and only the failed listing keeps the folder in place.
    tree.setMode("d/locked", 0773); // others may enter and rename it, but not read it
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        EM em;
        const core::TaskRecord task = em.run(tree, "d", 1);
        // The checks are folded into one bool, which the EXPECT_TRUE around the call reports.
        return task.result == 0 && task.doneCount == 1 && !tree.exists("d/empty") &&
               trash.holds("empty") && !trash.holds("locked");
    }));
    EXPECT_EQ(tree.read("d/locked/keep.txt"), "kept");
}

// All three folders are empty and would go in a normal run, so a count of 0 shows that the abort
// took effect before the first removal. The result code is not checked.
TEST(CmdEM, AnAbortDuringTheCheckRemovesNothing) {
    const struct {
        const char* what;
        std::u16string_view abortWhenShown; // empty: asked to stop before the run
    } cases[] = {
        {"before the run", u""},
        {"while searching folders", core::phase::kSearchingFolders},
        {"at the first check", core::phase::kCheckingEmptyFolders},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        for (const char* folder : {"d/a", "d/b", "d/c"}) {
            tree.folder(folder);
        }
        EM em;
        core::TaskRecord task = em.task(tree, "d");
        // Captures the record by reference: the flag must be set in the same record that Run is
        // working on, not in a copy.
        StatusHook hook([&](std::u16string_view text) {
            if (!c.abortWhenShown.empty() && text == c.abortWhenShown) {
                task.abortRequested = 1;
            }
        });
        task.statusView = &hook;
        task.abortRequested = c.abortWhenShown.empty() ? 1 : 0;
        em.command.Run(task);
        EXPECT_EQ(task.doneCount, 0);
        EXPECT_TRUE(tree.exists("d/a") && tree.exists("d/b") && tree.exists("d/c"));
    }
}

TEST(CmdEM, AFolderThatVanishesOrIsReplacedMidRunIsSkipped) {
    TempTree tree;
    // "gone" and "linked" change before the first check; x and y stay untouched until one of them
    // has been removed.
    for (const char* folder : {"d/gone", "d/linked", "d/x", "d/y"}) {
        tree.folder(folder);
    }
    // Would be deleted as a thumbnail cache if the task followed the link that takes the place of
    // d/linked.
    tree.file("outside/Thumbs.db", "not the task's");
    EM em;
    core::TaskRecord task = em.task(tree, "d");
    bool vanished = false;
    bool replaced = false;
    StatusHook hook([&](std::u16string_view text) {
        // Before the first subfolder is checked, one goes away and one becomes a link.
        if (!vanished && text == core::phase::kCheckingEmptyFolders) {
            // A failed ASSERT leaves only this lambda, not the test. The flag is set last, so the
            // check after the run also notices an incomplete change.
            ASSERT_EQ(::rmdir(tree.native("d/gone").c_str()), 0);
            ASSERT_EQ(::rmdir(tree.native("d/linked").c_str()), 0);
            tree.link("d/linked", "../outside");
            vanished = true;
        }
        // After the first removal, the other chosen folder gives way to a new empty one.
        if (!replaced && text.starts_with(core::phase::kDeletingFolders)) {
            // Tries both names, so the test does not depend on which of the two the task removes
            // first.
            for (const char* name : {"d/x", "d/y"}) {
                if (tree.exists(name)) {
                    tree.folder("new");
                    // The new folder is made while the old one still exists, so the two cannot
                    // share an inode number. rename may replace a directory as long as it is
                    // empty.
                    ASSERT_EQ(std::rename(tree.native("new").c_str(), tree.native(name).c_str()),
                              0);
                }
            }
            replaced = true;
        }
    });
    task.statusView = &hook;
    em.command.Run(task);
    EXPECT_TRUE(vanished && replaced);
    EXPECT_EQ(task.result, 0);
    EXPECT_EQ(task.doneCount, 1);
    // Exactly one is left: the first was removed and counted, the second is the replacement, which
    // the task had not chosen.
    EXPECT_NE(tree.exists("d/x"), tree.exists("d/y"));
    EXPECT_TRUE(tree.exists("d/linked"));
    EXPECT_EQ(tree.read("outside/Thumbs.db"), "not the task's") << "reached through the link";
}

TEST(CmdEM, ADryRunPrintsExactlyWhatTheRealRunThenRemoves) {
    TempTree tree;
    tree.folder("d/empty");
    tree.file("d/system-thumbs/Thumbs.db");
    tree.setDosFlags("d/system-thumbs/Thumbs.db", kDosSystem);
    tree.file("d/plain-thumbs/Thumbs.db");
    tree.file("d/full/a.txt");
    tree.file("d/full/Thumbs.db");
    tree.file("d/desktop/desktop.ini");
    tree.setDosFlags("d/desktop/desktop.ini", kDosSystem);
    tree.folder("d/nested/inner");
    const std::set<std::u16string> before = pathsBelow(tree, "d");

    EM em;
    std::set<std::u16string> printed;
    em.services.setDryRun(core::DryRunLines([&](std::u16string_view line) {
        // "delete " is seven characters long, so the text from position 7 on is the path.
        ASSERT_TRUE(line.starts_with(u"delete "));
        printed.emplace(line.substr(7));
    }));
    const core::TaskRecord dry = em.run(tree, "d");
    EXPECT_EQ(pathsBelow(tree, "d"), before) << "a dry run changes nothing";

    // An empty value ends the dry run; the same command then works on the unchanged tree.
    em.services.setDryRun({});
    const core::TaskRecord real = em.run(tree, "d");
    std::set<std::u16string> removed;
    const std::set<std::u16string> after = pathsBelow(tree, "d");
    // What was there before and is missing now is what the real run removed.
    for (const std::u16string& path : before) {
        if (!after.contains(path)) {
            removed.insert(path);
        }
    }
    EXPECT_EQ(printed, removed);
    // The folders are empty and system-thumbs; the caches come from system-thumbs, plain-thumbs
    // and full.
    EXPECT_EQ(removed.size(), 5u); // two folders and three thumbnail caches
    EXPECT_EQ(dry.doneCount, real.doneCount);
}

} // namespace
