// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunJournal.h"

#include "ScopedEnvironment.h"
#include "ScopedReadOnlyDataFolder.h"
#include "TempTree.h"
#include "core/CrossDeviceMove.h"
#include "core/RunUndo.h"
#include "platform/DataDirectory.h"
#include "platform/FileDescriptor.h"
#include "platform/HeldFolder.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using core::JournalAction;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

using testing_support::namesIn;
using testing_support::ReadOnlySwitch;

// The test points a test reacts to, through the plain function the hook takes.
std::function<void(std::string_view)> onTestPoint;
void callTestPointHandler(const char* name) {
    if (onTestPoint) {
        onTestPoint(name);
    }
}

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

core::ItemIdentity identityOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return platform::identityOf(status);
}

platform::FileDescriptor folderOf(const std::string& path) {
    return platform::FileDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY));
}

// Trashes path (in the open folder of its parent) as a run would, journalling its intent.
platform::TrashEntry trashJournalled(core::RunJournal& journal, const std::string& path,
                                     bool sayDone = true) {
    const std::size_t slash = path.rfind('/');
    const platform::FileDescriptor folder = folderOf(path.substr(0, slash));
    const core::ItemIdentity decided = identityOf(path);
    std::optional<core::ActionNumber> action;
    platform::TrashEntry entry;
    EXPECT_EQ(platform::moveToTrash(folder.get(), path.substr(slash + 1), path, decided, &entry,
                                    [&](const platform::TrashEntry& planned) {
                                        action = journal.willTrash(path, decided, planned);
                                        return action ? 0 : EIO;
                                    }),
              0);
    if (sayDone && action) {
        journal.done(*action);
    }
    return entry;
}

core::JournalTask taskOf(const TempTree& tree, std::string_view folder,
                         std::vector<std::string> destinations = {}) {
    return {tree.native(folder), {}, std::move(destinations)};
}

std::vector<std::string> undoLines(const core::JournalRun& run, bool dryRun,
                                   core::UndoReport* report = nullptr) {
    std::vector<std::string> lines;
    core::UndoReport done = core::UndoRun(run, dryRun, [&](const core::UndoStep& step) {
        lines.push_back(core::UndoStepLine(step));
    });
    if (report != nullptr) {
        *report = std::move(done);
    }
    return lines;
}

// Moves other/w/NAME to here/NAME across file systems as a run would; the test point "copied"
// comes once the copy's identity is journalled.
void moveJournalled(core::RunJournal& journal, const TempTree& tree, const std::string& name) {
    const std::string from = tree.native("other/w/" + name);
    const std::string to = tree.native("here/" + name);
    const auto action = journal.willMove(from, to, identityOf(from));
    ASSERT_TRUE(action);
    const platform::HeldItem source(folderOf(tree.native("other/w")), name,
                                    platform::fromNativeName(from));
    const platform::HeldItem target(folderOf(tree.native("here")), name,
                                    platform::fromNativeName(to));
    ASSERT_EQ(core::MoveAcrossFileSystems(source, target,
                                          [&](const core::ItemIdentity& copy) {
                                              EXPECT_TRUE(journal.copied(*action, copy));
                                              platform::testPoint("copied");
                                              return 0;
                                          }),
              0);
    journal.done(*action, identityOf(to));
}

// A run killed in the middle: each action's intent was written and the action happened, but
// its completion was not, and the line in hand was cut. Undo still puts both back: the trashed
// item by the trash name its intent planned, the moved one by its identity.
TEST(RunJournalTest, ARunKilledInTheMiddleIsUndoneAsFarAsItWent) {
    TempTree tree;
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
        journal.beginTask(taskOf(tree, "w"));
        trashJournalled(journal, trashed, false);
        ASSERT_TRUE(journal.willMove(moved, movedTo, identityOf(moved)));
        ASSERT_EQ(std::rename(moved.c_str(), movedTo.c_str()), 0);
        journalPath = journal.path();
    }
    ASSERT_FALSE(journalPath.empty());
    {
        FILE* file = std::fopen(journalPath.c_str(), "a");
        std::fputs("move 9 /cut sh", file);
        std::fclose(file);
    }

    const auto run = core::ReadJournal(journalPath);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->actions.size(), 2u) << "the cut line is left out";
    EXPECT_EQ(run->actions[0].state, JournalAction::State::Intended);
    EXPECT_EQ(run->actions[1].state, JournalAction::State::Intended);
    EXPECT_TRUE(run->damaged.empty());
    ASSERT_EQ(run->tasks.size(), 1u);
    EXPECT_EQ(run->tasks[0].folder, tree.native("w"));

    core::UndoReport report;
    EXPECT_EQ(
        undoLines(*run, false, &report),
        (std::vector<std::string>{"move back " + movedTo + " -> " + moved, "restore " + trashed}));
    EXPECT_TRUE(report.complete());
    EXPECT_TRUE(report.markedUndone);
    EXPECT_EQ(tree.read("w/trashed.txt"), "t");
    EXPECT_EQ(tree.read("w/sub/moved.txt"), "m");
    EXPECT_FALSE(tree.exists("w/to/moved.txt"));
    EXPECT_TRUE(core::ReadJournal(journalPath)->undone);
}

// The bytes of the journal at path; empty when there is none yet.
std::string journalBytes(const std::string& path) {
    std::string bytes;
    if (FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

// A group's intents reach the file together, with the completions before them, only when
// writePlanned() is called; plans never written when the task ends are dropped, and their
// numbers are not given again. Of the group, the moves taken are undone and the one not taken
// is left where it is.
TEST(RunJournalTest, AGroupsIntentsReachTheFileTogetherBeforeItsActions) {
    TempTree tree;
    for (const char* name : {"a", "b", "c", "d"}) {
        tree.file(std::string("w/") + name, name);
    }
    tree.folder("w/to");
    const auto from = [&](const char* name) { return tree.native(std::string("w/") + name); };
    const auto to = [&](const char* name) { return tree.native(std::string("w/to/") + name); };
    std::string journalPath;
    {
        core::RunJournal journal(tree.native("journal"), "TR", 1000);
        journal.beginTask(taskOf(tree, "w"));
        const auto first = journal.willMove(from("a"), to("a"), identityOf(from("a")));
        ASSERT_TRUE(first);
        ASSERT_EQ(std::rename(from("a").c_str(), to("a").c_str()), 0);
        journal.done(*first, identityOf(to("a")));
        journalPath = journal.path();
        const std::string beforeGroup = journalBytes(journalPath);

        std::vector<core::ActionNumber> group;
        for (const char* name : {"b", "c", "d"}) {
            group.push_back(journal.planMove(from(name), to(name), identityOf(from(name))));
        }
        EXPECT_EQ(group, (std::vector<core::ActionNumber>{1, 2, 3}));
        EXPECT_EQ(journalBytes(journalPath), beforeGroup) << "nothing planned is on file yet";
        ASSERT_TRUE(journal.writePlanned());
        const std::string written = journalBytes(journalPath);
        const std::string added = written.substr(beforeGroup.size());
        EXPECT_EQ(added.rfind("done 0 ", 0), 0u) << added;
        for (const core::ActionNumber number : group) {
            EXPECT_NE(added.find("\nmove " + std::to_string(number) + " "), std::string::npos);
        }
        EXPECT_TRUE(journal.writePlanned()) << "an empty group writes nothing and fails nothing";
        EXPECT_EQ(journalBytes(journalPath), written);

        for (const char* name : {"b", "c"}) {
            ASSERT_EQ(std::rename(from(name).c_str(), to(name).c_str()), 0);
        }
        journal.done(group[0], identityOf(to("b")));
        journal.done(group[1], identityOf(to("c")));
        // d is not moved: the run stopped before its turn.

        const core::ActionNumber dropped =
            journal.planMove(from("d"), to("x"), identityOf(from("d")));
        journal.endTask();
        journal.beginTask(taskOf(tree, "w"));
        const auto later = journal.willMove(from("d"), to("d"), identityOf(from("d")));
        ASSERT_TRUE(later);
        EXPECT_GT(*later, dropped);
        journal.failed(*later, ECANCELED);
    }
    EXPECT_EQ(journalBytes(journalPath).find(platform::percentEncoded(to("x"))), std::string::npos)
        << "a plan never written is not on file";

    const auto run = core::ReadJournal(journalPath);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->damaged.empty());
    ASSERT_EQ(run->actions.size(), 5u);
    using State = JournalAction::State;
    const std::vector<State> states = {State::Done, State::Done, State::Done, State::Intended,
                                       State::Failed};
    for (std::size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(run->actions[i].state, states[i]) << i;
    }
    core::UndoReport report;
    undoLines(*run, false, &report);
    EXPECT_TRUE(report.complete());
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_EQ(tree.read(std::string("w/") + name), name) << name;
        EXPECT_FALSE(tree.exists(std::string("w/to/") + name)) << name;
    }
}

// A group whose write is refused (a file size limit of 0: EFBIG, as a full disk gives ENOSPC)
// says so, and the journal refuses every later intent: none of its actions may be taken.
TEST(RunJournalTest, AGroupThatCannotBeWrittenRefusesItsActions) {
    TempTree tree;
    tree.file("w/a", "a");
    const std::string path = tree.native("w/a");
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        core::RunJournal journal(tree.native("journal"), "TR", 1000);
        journal.beginTask(taskOf(tree, "w"));
        static_cast<void>(journal.planMove(path, path + ".moved", identityOf(path))); // refused
        const bool refused = !journal.writePlanned() && journal.error() == EFBIG &&
                             !journal.willDelete(path, identityOf(path)) && !journal.writePlanned();
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What the run did not do stays as it is: an intent that never happened, a moved item that is
// another file by now, and what a tampered or damaged line names.
TEST(RunJournalTest, UndoTouchesNothingThatTheRunDidNotDo) {
    TempTree tree;
    const ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
    tree.file("w/stays.txt", "s");
    tree.file("w/moved.txt", "m");
    tree.file("w/to/moved.txt", "another file now");
    tree.file("elsewhere/mine.txt", "the user's");
    tree.file("fake/files/x.txt", "kept in a folder that is no trash");
    tree.folder("fake/info");
    std::string journalPath;
    {
        core::RunJournal journal(tree.native("journal"), "TR", 1000);
        journal.beginTask(taskOf(tree, "w", {tree.native("w/to")}));
        ASSERT_TRUE(journal.willTrash(tree.native("w/stays.txt"),
                                      identityOf(tree.native("w/stays.txt")),
                                      {tree.native("home/Trash"), "stays.txt"}));
        const auto move = journal.willMove(tree.native("w/gone.txt"), tree.native("w/to/moved.txt"),
                                           {core::ItemIdentity::Type::File, 1, 2});
        ASSERT_TRUE(move);
        journal.done(*move, {core::ItemIdentity::Type::File, 1, 2});
        // A line naming a folder that is no trash folder as the trash.
        const auto fake =
            journal.willTrash(tree.native("w/x.txt"), identityOf(tree.native("fake/files/x.txt")),
                              {tree.native("fake"), "x.txt"});
        ASSERT_TRUE(fake);
        journal.done(*fake);
        journalPath = journal.path();
    }
    {
        // Lines no run of ours writes: a move of the user's file elsewhere, a path cut by a
        // NUL, a relative step, and a completion of no action.
        FILE* file = std::fopen(journalPath.c_str(), "a");
        const std::string mine = platform::percentEncoded(tree.native("elsewhere/mine.txt"));
        const std::string to = platform::percentEncoded(tree.native("w/to/mine.txt"));
        std::fprintf(file, "move 7 %s %s f 1 2\n", mine.c_str(), to.c_str());
        std::fprintf(file, "move 8 %s %s f 1 2\n", to.c_str(), mine.c_str());
        std::fprintf(file, "trash 9 %s%%00x f 1 2 /t x\n",
                     platform::percentEncoded(tree.native("w/a")).c_str());
        std::fprintf(file, "trash 10 %s/../x f 1 2 /t x\n",
                     platform::percentEncoded(tree.native("w")).c_str());
        // A trash name that decodes to steps out of the trash, and one that does not decode.
        const std::string w = platform::percentEncoded(tree.native("w/y"));
        std::fprintf(file, "trash 11 %s f 1 2 /t ..%%2F..%%2Fetc\n", w.c_str());
        std::fprintf(file, "trash 12 %s f 1 2 /t x%%2$0y.2\n", w.c_str());
        std::fputs("done 99\n", file);
        std::fclose(file);
    }
    const auto run = core::ReadJournal(journalPath);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->actions.size(), 3u);
    EXPECT_EQ(run->damaged.size(), 7u);
    core::UndoReport report;
    EXPECT_TRUE(undoLines(*run, false, &report).empty());
    EXPECT_EQ(report.putBack, 0);
    std::set<std::string> reasons;
    for (const auto& left : report.leftAlone) {
        reasons.insert(left.reason);
    }
    EXPECT_EQ(reasons, (std::set<std::string>{
                           "it changed since the run",
                           "the journal names a trash folder that is not the one for it"}));
    EXPECT_FALSE(report.complete());
    EXPECT_FALSE(report.markedUndone);
    EXPECT_EQ(tree.read("w/to/moved.txt"), "another file now");
    EXPECT_EQ(tree.read("w/stays.txt"), "s");
    EXPECT_EQ(tree.read("elsewhere/mine.txt"), "the user's");
    EXPECT_EQ(tree.read("fake/files/x.txt"), "kept in a folder that is no trash");
    EXPECT_FALSE(tree.exists("w/x.txt"));
}

// A folder above an item's place swapped for a link to a folder outside: undo names the item
// and leaves it in the trash; nothing outside changes. The same swap made after undo reached
// the place leads nothing outside either: the place is held open.
TEST(RunJournalTest, UndoNeverWritesThroughALinkOnTheWay) {
    for (const bool duringUndo : {false, true}) {
        SCOPED_TRACE(duringUndo ? "swapped during undo" : "swapped before undo");
        TempTree tree;
        const ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
        tree.file("w/sub/mid/a.txt", "a");
        tree.folder("out/sub/mid");
        std::string journalPath;
        {
            core::RunJournal journal(tree.native("journal"), "WF", 1000);
            journal.beginTask(taskOf(tree, "w"));
            trashJournalled(journal, tree.native("w/sub/mid/a.txt"));
            journalPath = journal.path();
        }
        const auto swap = [&] {
            std::filesystem::rename(tree.native("w/sub"), tree.native("w/sub.away"));
            tree.link("w/sub", tree.native("out/sub"));
        };
        if (!duringUndo) {
            swap();
        }
        onTestPoint = [&](std::string_view name) {
            if (duringUndo && name == "undo:placed") {
                swap();
            }
        };
        platform::setTestPointHook(callTestPointHandler);
        core::UndoReport report;
        undoLines(*core::ReadJournal(journalPath), false, &report);
        platform::setTestPointHook(nullptr);
        onTestPoint = {};
        EXPECT_TRUE(namesIn(tree.native("out/sub/mid")).empty());
        if (duringUndo) {
            EXPECT_EQ(tree.read("w/sub.away/mid/a.txt"), "a");
            EXPECT_TRUE(report.complete());
        } else {
            ASSERT_EQ(report.leftAlone.size(), 1u);
            EXPECT_EQ(report.leftAlone[0].reason, "its place is reached only through a link");
            EXPECT_FALSE(report.markedUndone);
            EXPECT_EQ(namesIn(tree.native("home/Trash/files")), std::set<std::string>{"a.txt"});
        }
    }
}

// An undo that cannot put an item back leaves the run undoable; once the place is free again a
// second undo brings the rest back and marks the run undone. Folders the run made go when
// empty again, and permanent deletions are listed as lost.
TEST(RunJournalTest, ASecondUndoRetriesWhatTheFirstLeft) {
    TempTree tree;
    const ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
    tree.file("w/a.txt", "a");
    tree.file("w/b.txt", "b");
    std::string journalPath;
    {
        core::RunJournal journal(tree.native("journal"), "TR", 1000);
        journal.beginTask(taskOf(tree, "w", {tree.native("w/to")}));
        tree.folder("w/to");
        const auto made = journal.willMakeFolder(tree.native("w/to/new"));
        ASSERT_TRUE(made);
        tree.folder("w/to/new");
        journal.done(*made, identityOf(tree.native("w/to/new")));
        const auto move = journal.willMove(tree.native("w/a.txt"), tree.native("w/to/new/a.txt"),
                                           identityOf(tree.native("w/a.txt")));
        ASSERT_TRUE(move);
        std::filesystem::rename(tree.native("w/a.txt"), tree.native("w/to/new/a.txt"));
        journal.done(*move, identityOf(tree.native("w/to/new/a.txt")));
        trashJournalled(journal, tree.native("w/b.txt"));
        const auto gone =
            journal.willDelete(tree.native("w/c.txt"), {core::ItemIdentity::Type::File, 1, 3});
        ASSERT_TRUE(gone);
        journal.done(*gone);
        journalPath = journal.path();
    }
    tree.file("w/a.txt", "in the way");
    EXPECT_EQ(undoLines(*core::ReadJournal(journalPath), true),
              (std::vector<std::string>{"deleted for good " + tree.native("w/c.txt"),
                                        "restore " + tree.native("w/b.txt")}));
    core::UndoReport first;
    undoLines(*core::ReadJournal(journalPath), false, &first);
    EXPECT_EQ(first.putBack, 1);
    EXPECT_EQ(first.lost, std::vector<std::string>{tree.native("w/c.txt")});
    ASSERT_EQ(first.leftAlone.size(), 1u);
    EXPECT_EQ(first.leftAlone[0].reason, "its place is taken");
    EXPECT_TRUE(tree.exists("w/to/new/a.txt"));
    EXPECT_TRUE(core::ReadJournal(journalPath)->canUndo());

    std::filesystem::remove(tree.native("w/a.txt"));
    core::UndoReport second;
    EXPECT_EQ(undoLines(*core::ReadJournal(journalPath), false, &second),
              (std::vector<std::string>{"deleted for good " + tree.native("w/c.txt"),
                                        "move back " + tree.native("w/to/new/a.txt") + " -> " +
                                            tree.native("w/a.txt"),
                                        "remove folder " + tree.native("w/to/new")}));
    EXPECT_TRUE(second.complete());
    EXPECT_TRUE(second.markedUndone);
    EXPECT_EQ(tree.read("w/a.txt"), "a");
    EXPECT_EQ(tree.read("w/b.txt"), "b");
    EXPECT_FALSE(tree.exists("w/to/new"));
    EXPECT_FALSE(core::ReadJournal(journalPath)->canUndo());
}

// On a second file system the trash is the one at its top, and a move across file systems is
// a copy: undo brings both back, also when the move was killed after its copy was made (the
// copy goes, the source stays) or after the source went (the copy moves back).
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
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{tree.native("other")};
    tree.file("other/w/trashed.txt", "t");
    tree.file("other/w/moved.txt", "m");
    tree.file("other/w/copied.txt", "c");
    tree.file("other/w/unlinked.txt", "u");
    tree.folder("here");
    {
        core::RunJournal journal(tree.native("journal"), "TR", 1000);
        journal.beginTask(taskOf(tree, "other/w", {tree.native("here")}));
        const platform::TrashEntry entry =
            trashJournalled(journal, tree.native("other/w/trashed.txt"));
        EXPECT_EQ(entry.folder.rfind(tree.native("other") + "/", 0), 0u) << entry.folder;
        moveJournalled(journal, tree, "moved.txt");
    }
    // Killed once the copy was journalled and on disk, and once the source had gone.
    for (const char* killedAt : {"copied", "move:done"}) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            core::RunJournal journal(tree.native("journal"), "TR", 1000);
            journal.beginTask(taskOf(tree, "other/w", {tree.native("here")}));
            onTestPoint = [&](std::string_view name) {
                if (name == killedAt) {
                    ::_exit(0);
                }
            };
            platform::setTestPointHook(callTestPointHandler);
            moveJournalled(journal, tree,
                           std::string_view(killedAt) == "copied" ? "copied.txt" : "unlinked.txt");
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << killedAt;
    }
    EXPECT_EQ(tree.read("other/w/copied.txt"), "c");
    EXPECT_EQ(tree.read("here/copied.txt"), "c");
    EXPECT_FALSE(tree.exists("other/w/unlinked.txt"));
    int putBack = 0;
    for (const core::JournalRun& run : core::ReadJournals(tree.native("journal"))) {
        core::UndoReport report;
        undoLines(run, false, &report);
        EXPECT_TRUE(report.complete()) << run.path;
        putBack += report.putBack;
    }
    EXPECT_EQ(putBack, 3) << "the copy a killed move left is removed, not put back";
    for (const char* name : {"trashed.txt", "moved.txt", "copied.txt", "unlinked.txt"}) {
        EXPECT_EQ(tree.read("other/w/" + std::string(name)), std::string(1, name[0])) << name;
    }
    EXPECT_TRUE(namesIn(tree.native("here")).empty());
}

TEST(RunJournalTest, PrunesRunsOlderThanThirtyDaysAndBeyondTheNewestRuns) {
    TempTree tree;
    const std::time_t now = 100 * 86400;
    const std::string folder = tree.native("journal");
    for (const std::time_t started : {now - 31 * 86400, now - 29 * 86400, now - 2, now - 1, now}) {
        core::RunJournal journal(folder, "WF", started);
        journal.beginTask({"/w", {}, {}});
        EXPECT_TRUE(journal.willDelete("/w/x", {}));
    }
    EXPECT_EQ(core::PruneJournals(folder, now, 30, 3), 2);
    std::vector<std::time_t> left;
    for (const core::JournalRun& run : core::ReadJournals(folder)) {
        left.push_back(run.started);
    }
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
        journal.beginTask({"/w", {}, {}});
        EXPECT_TRUE(journal.willDelete("/w/x", {}));
    }
    {
        const ReadOnlySwitch readOnly(true);
        EXPECT_EQ(core::PruneJournals(folder, now), 0);
        EXPECT_EQ(core::ReadJournals(folder).size(), 3u);
    }
    EXPECT_EQ(core::PruneJournals(folder, now), 2);
    EXPECT_EQ(core::ReadJournals(folder).size(), 1u);
}

} // namespace
