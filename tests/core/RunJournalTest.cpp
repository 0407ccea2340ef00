/*
 * Each journal test writes its journal in an inner scope, so the RunJournal is destroyed before
 * the file is read, and keeps the path for later. ReadJournal then turns the file into a run with
 * its folders and actions, and UndoRun walks that run and reports what it put back and what it
 * left alone. The files named in the undo tests live in a TempTree, with the trash pointed into
 * the same tree. Further tests work on whole journal folders: pruning by age and number, and what
 * reading and pruning do while the data folder is read-only.
 */
#include "core/RunJournal.h"

#include "ScopedEnvironment.h"
#include "ScopedReadOnlyDataFolder.h"
#include "TempTree.h"
#include "core/CrossDeviceMove.h"
#include "core/RunUndo.h"
#include "platform/DataDirectory.h"
#include "platform/FileDescriptor.h"
#include "platform/HeldFolder.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using core::JournalAction;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

using testing_support::ReadOnlySwitch;

// Every path below root, relative to it.
std::set<std::string> everythingBelow(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Relative paths let the result be compared with literals although the tree's own location
        // changes, and the set hides the unspecified order in which a directory is walked.
        paths.insert(std::filesystem::relative(entry.path(), root).string());
    }
    return paths;
}

// The identity is the device and inode number. It comes from lstat, so a symbolic link is
// identified as itself and not as its target. A failing lstat only marks the test as failed; the
// zeroed status then gives {0, 0}.
core::ItemIdentity identityOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// A run killed in the middle: each action's first line was written and the action happened,
// but the line saying so was not, and the line in hand was cut. Undo still puts both back:
// the trashed item found by its record in the trash, the moved one by its identity.
TEST(RunJournalTest, ARunKilledInTheMiddleIsUndoneAsFarAsItWent) {
    TempTree tree;
    // The home trash lies below XDG_DATA_HOME, so this keeps the trashed file inside the tree and
    // away from the user's real trash.
    const ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
    tree.file("w/trashed.txt", "t");
    tree.file("w/sub/moved.txt", "m");
    tree.folder("w/to");
    const std::string trashed = tree.native("w/trashed.txt");
    const std::string moved = tree.native("w/sub/moved.txt");
    const std::string movedTo = tree.native("w/to/moved.txt");
    std::string journalPath;
    {
        core::RunJournal journal(tree.native("journal"), "WF", 1000);
        journal.beginTask(tree.path("w") + u"/");
        journal.willTrash(trashed);
        // An O_PATH descriptor is enough to name the folder; the item is passed as a name relative
        // to it, along with its full path.
        const platform::FileDescriptor folder(
            ::open(tree.native("w").c_str(), O_PATH | O_DIRECTORY));
        ASSERT_EQ(platform::moveToTrash(folder.get(), "trashed.txt", trashed), 0);
        // The identity has to be taken before the rename, while the old path still exists. A
        // rename within one file system keeps device and inode, so the same pair is found at
        // movedTo later. Neither trashed() nor moved() is called here, which is what leaves both
        // actions not done.
        journal.willMove(moved, movedTo, identityOf(moved));
        ASSERT_EQ(std::rename(moved.c_str(), movedTo.c_str()), 0);
        // The path must be copied out while the journal still exists; the string outlives the
        // inner scope.
        journalPath = journal.path();
    }
    ASSERT_FALSE(journalPath.empty());
    {
        // Appending without a newline imitates a write that stopped halfway through a line.
        FILE* file = std::fopen(journalPath.c_str(), "a");
        std::fputs("move /cut sh", file);
        std::fclose(file);
    }

    const auto run = core::ReadJournal(journalPath);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->actions.size(), 2u) << "the cut line is left out";
    EXPECT_FALSE(run->actions[0].done);
    EXPECT_FALSE(run->actions[1].done);
    EXPECT_EQ(run->folders, std::vector<std::string>{tree.native("w") + "/"});

    std::vector<std::string> lines;
    const core::UndoReport report = core::UndoRun(*run, false, [&](const core::UndoStep& step) {
        lines.push_back(core::UndoStepLine(step));
    });
    EXPECT_TRUE(report.leftAlone.empty());
    EXPECT_EQ(report.putBack, 2);
    // Undo goes backwards: the move was journalled last and is put back first. With actions that
    // build on each other, the opposite order could look for an item where it no longer is.
    EXPECT_EQ(lines, (std::vector<std::string>{"move back " + movedTo + " -> " + moved,
                                               "restore " + trashed}));
    EXPECT_EQ(tree.read("w/trashed.txt"), "t");
    EXPECT_EQ(tree.read("w/sub/moved.txt"), "m");
    EXPECT_FALSE(tree.exists("w/to/moved.txt"));
}

// An action whose first line was written but that never happened leaves nothing to undo, and
// a moved item that is another file by now stays.
TEST(RunJournalTest, UndoTouchesNothingThatTheRunDidNotDo) {
    TempTree tree;
    const ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
    tree.file("w/stays.txt", "s");
    tree.file("w/moved.txt", "m");
    tree.file("w/to/moved.txt", "another file now");
    std::string journalPath;
    {
        core::RunJournal journal(tree.native("journal"), "TR", 1000);
        journal.willTrash(tree.native("w/stays.txt"));
        // The source never existed, and {1, 2} stands for an item other than the one now at the
        // target, so the identity check must refuse to move that file.
        journal.willMove(tree.native("w/gone.txt"), tree.native("w/to/moved.txt"), {1, 2});
        // This marks the move as done, so undo has to account for it. The trash action before it
        // stays unfinished.
        journal.moved({1, 2});
        journalPath = journal.path();
    }
    const auto run = core::ReadJournal(journalPath);
    ASSERT_TRUE(run);
    const core::UndoReport report = core::UndoRun(*run, false, {});
    EXPECT_EQ(report.putBack, 0);
    // One entry and not two: the finished move that cannot be undone is reported, while the
    // unfinished trashing of a file still in place is passed over in silence.
    ASSERT_EQ(report.leftAlone.size(), 1u);
    EXPECT_EQ(report.leftAlone[0].reason, "changed since the run");
    EXPECT_EQ(tree.read("w/to/moved.txt"), "another file now");
    EXPECT_EQ(tree.read("w/stays.txt"), "s");
}

// On a second file system the trash is the one at its top, and a move across file systems
// is a copy: undo brings both back all the same.
TEST(RunJournalTest, UndoBringsItemsBackAcrossFileSystems) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a second file system needs root";
    }
    TempTree tree;
    const ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
    tree.folder("other");
    if (mount("tmpfs", tree.native("other").c_str(), "tmpfs", 0, "size=16m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    // Declared after tree and therefore destroyed before it, also when an ASSERT leaves the test
    // early, so the mount is detached before the tree goes. MNT_DETACH works even if something
    // still holds the file system open.
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{tree.native("other")};
    tree.file("other/w/trashed.txt", "t");
    tree.file("other/w/moved.txt", "m");
    tree.folder("here");
    const std::string trashed = tree.native("other/w/trashed.txt");
    const std::string moved = tree.native("other/w/moved.txt");
    const std::string movedTo = tree.native("here/moved.txt");
    std::string journalPath;
    {
        core::RunJournal journal(tree.native("journal"), "TR", 1000);
        journal.willTrash(trashed);
        const platform::FileDescriptor folder(
            ::open(tree.native("other/w").c_str(), O_PATH | O_DIRECTORY));
        platform::TrashEntry entry;
        ASSERT_EQ(platform::moveToTrash(folder.get(), "trashed.txt", trashed, &entry), 0);
        // rfind with position 0 is a prefix test: the trash folder must lie on the mounted file
        // system and not below the home set above.
        EXPECT_EQ(entry.folder.rfind(tree.native("other") + "/", 0), 0u) << entry.folder;
        journal.trashed(entry);

        journal.willMove(moved, movedTo, identityOf(moved));
        const platform::HeldItem source(
            platform::FileDescriptor(::open(tree.native("other/w").c_str(), O_PATH | O_DIRECTORY)),
            "moved.txt", platform::fromNativeName(moved));
        const platform::HeldItem target(
            platform::FileDescriptor(::open(tree.native("here").c_str(), O_PATH | O_DIRECTORY)),
            "moved.txt", platform::fromNativeName(movedTo));
        ASSERT_EQ(core::MoveAcrossFileSystems(source, target), 0);
        // A copy is a new file with its own device and inode, so the identity given to willMove no
        // longer matches. The target's identity has to be recorded, or undo would take the copy
        // for a changed file.
        journal.moved(identityOf(movedTo));
        journalPath = journal.path();
    }
    const auto run = core::ReadJournal(journalPath);
    ASSERT_TRUE(run);
    const core::UndoReport report = core::UndoRun(*run, false, {});
    EXPECT_TRUE(report.leftAlone.empty());
    EXPECT_EQ(report.putBack, 2);
    EXPECT_EQ(tree.read("other/w/trashed.txt"), "t");
    EXPECT_EQ(tree.read("other/w/moved.txt"), "m");
    EXPECT_FALSE(tree.exists("here/moved.txt"));
}

TEST(RunJournalTest, PrunesRunsOlderThanThirtyDaysAndBeyondTheNewestRuns) {
    TempTree tree;
    // Day 100 leaves room to subtract 31 days without going below zero.
    const std::time_t now = 100 * 86400;
    const std::string folder = tree.native("journal");
    for (const std::time_t started : {now - 31 * 86400, now - 29 * 86400, now - 2, now - 1, now}) {
        core::RunJournal journal(folder, "WF", started);
        journal.willTrash("/x");
    }
    // The limits are 30 days and 3 runs. The run of 31 days ago goes by age; of the four left, the
    // one of 29 days ago is the oldest and goes by number, which makes 2.
    EXPECT_EQ(core::PruneJournals(folder, now, 30, 3), 2);
    std::vector<std::time_t> left;
    for (const core::JournalRun& run : core::ReadJournals(folder)) {
        left.push_back(run.started);
    }
    // ReadJournals returns the newest run first.
    EXPECT_EQ(left, (std::vector<std::time_t>{now, now - 1, now - 2}));
}

// Each reader of the data folder finds a missing one empty. While the folder is read-only that
// leaves it missing; otherwise the readers create it (and the settings their empty file), as
// the window program and real runs need.
TEST(ReadOnlyDataFolderTest, AMissingDataFolderStaysMissingWhileReadOnly) {
    const std::set<std::string> folderOnly = {"missing", "missing/data"};
    struct Reader {
        const char* what;
        std::function<bool()> read; // true when it found nothing, as in a new data folder
        std::set<std::string> createdOtherwise;
    };
    const std::vector<Reader> readers = {
        {"settings",
         [] {
             const auto image = settings::NewSettingsImage();
             return image && settings::LoadSettings(*image) && image->entryCount == 0;
         },
         {"missing", "missing/data", "missing/data/Dustra_INF V2.dat"}},
        {"options",
         [] {
             settings::Options options;
             // Set to 3 first, so that the comparison holds only if Read really puts the default
             // back when there is no file.
             options.Set(settings::OptionIndex::Timer, 3);
             return options.Read() && options.Values() == settings::OptionValues{};
         },
         folderOnly},
        {"journals",
         [] {
             const auto folder = core::JournalFolder();
             return folder && core::ReadJournals(*folder).empty() &&
                    core::PruneJournals(*folder, 100 * 86400) == 0;
         },
         folderOnly},
        {"left-over temporary files", [] { return platform::RemoveStaleDataFiles() == 0; },
         folderOnly},
    };
    for (const Reader& reader : readers) {
        for (const bool readOnly : {true, false}) {
            SCOPED_TRACE(std::string(reader.what) + (readOnly ? ", read-only" : ", writable"));
            // Each combination gets a fresh tree, since a writable pass creates the folder and
            // would spoil the next check.
            TempTree tree;
            const ScopedEnvironment dataDir("DUSTRA_DATA_DIR", tree.native("missing/data"));
            const ReadOnlySwitch readOnlySwitch(readOnly);
            EXPECT_TRUE(reader.read());
            EXPECT_EQ(everythingBelow(tree.native()),
                      readOnly ? std::set<std::string>{} : reader.createdOtherwise);
        }
    }
}

// A listing of the runs while the data folder is read-only leaves every journal, old or not.
TEST(ReadOnlyDataFolderTest, PruningRemovesNothingWhileReadOnly) {
    TempTree tree;
    const std::time_t now = 100 * 86400;
    const std::string folder = tree.native("journal");
    for (const std::time_t started : {now - 40 * 86400, now - 31 * 86400, now}) {
        core::RunJournal journal(folder, "WF", started);
        journal.willTrash("/x");
    }
    {
        // The switch holds until the end of this block; the same pruning call after it removes two
        // runs, which shows that it was the switch that held them back.
        const ReadOnlySwitch readOnly(true);
        EXPECT_EQ(core::PruneJournals(folder, now), 0);
        EXPECT_EQ(core::ReadJournals(folder).size(), 3u);
    }
    EXPECT_EQ(core::PruneJournals(folder, now), 2);
    EXPECT_EQ(core::ReadJournals(folder).size(), 1u);
}

} // namespace
