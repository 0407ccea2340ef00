// SPDX-License-Identifier: GPL-3.0-or-later
// A stop request in every phase of every command, the way the window asks it when it closes:
// the status view sets abortRequested when a phase's text first (or for the n-th time)
// appears. The task then ends: what went before the request is counted and gone, everything
// after it is still on disk, and its result row says it was stopped.
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "commands/CommandSet.h"
#include "core/ResultRow.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using core::CommandId;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;
namespace phase = core::phase;

// Asks the task to stop when a text of phase is shown for the nth time (nth 0: before the run).
class StopAtPhase final : public core::StatusView {
public:
    StopAtPhase(core::TaskRecord& task, std::u16string_view phase, int nth)
        : task_(task), phase_(phase), nth_(nth) {}
    void showStatus(std::u16string_view text) override {
        if (text.starts_with(phase_) && ++seen_ == nth_) {
            task_.abortRequested = 1;
        }
    }

private:
    core::TaskRecord& task_;
    std::u16string_view phase_;
    int nth_;
    int seen_ = 0;
};

// What a folder holds, counted through its subfolders: regular files, or the folders below it.
enum class Count { Files, Folders };

int countIn(const std::string& folder, Count what) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return 0;
    }
    int found = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            found += (what == Count::Folders ? 1 : 0) + countIn(path, what);
        } else if (S_ISREG(st.st_mode) && what == Count::Files) {
            ++found;
        }
    }
    ::closedir(directory);
    return found;
}

// The program's command set over services and lists of its own, each run through BeginTask and
// EndTask as the dispatcher runs it; trash and data folder inside the tree.
struct Program {
    explicit Program(const TempTree& tree)
        : home("HOME", tree.native("home")), dataHome("XDG_DATA_HOME", tree.native("home/data")),
          dataDir("DUSTRA_DATA_DIR", tree.native("data")) {}

    ScopedEnvironment home;
    ScopedEnvironment dataHome;
    ScopedEnvironment dataDir;
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CommandSet set{{library, services, lists}};
    core::CommandTable table = set.table();
};

// Seven files of one content in t (and with subfolders, spread over t, t/a and t/a/b), each
// with its own time; of them six are copies.
void sevenCopies(TempTree& tree, bool subfolders) {
    const char* names[] = {"t/c0", "t/c1", "t/c2", "t/c3", "t/c4", "t/c5", "t/c6"};
    const char* spread[] = {"t/c0", "t/a/c1", "t/a/c2", "t/a/b/c3", "t/c4", "t/a/b/c5", "t/c6"};
    for (int i = 0; i < 7; ++i) {
        const char* name = subfolders ? spread[i] : names[i];
        tree.file(name, "one and the same content");
        tree.setModified(name, 1'000'000 + i * 1000);
    }
}

void fiveFiles(TempTree& tree, const char* pattern) {
    for (int i = 1; i <= 5; ++i) {
        std::string name = pattern;
        name.replace(name.find('#'), 1, std::to_string(i));
        tree.file("t/" + name, "content " + std::to_string(i));
        tree.setModified("t/" + name, 946'684'800); // 2000-01-01: old enough for PK
    }
}

struct Case {
    const char* what;
    CommandId command;
    std::function<void(TempTree&, core::TaskRecord&)> build;
    std::u16string_view phase;
    int nth;              // 0: asked before the run
    const char* measured; // the folder whose items are counted afterwards
    Count count;
    int left;           // items left there
    std::uint64_t done; // items the task counts as gone
    int trashed = 0;    // of them into the trash
};

TEST(StopRequest, EveryPhaseEndsTheTaskAndLeavesWhatCameAfter) {
    const auto duplicates = [](bool subfolders, int useRecycleBin) {
        return [=](TempTree& tree, core::TaskRecord& task) {
            sevenCopies(tree, subfolders);
            task.useRecycleBin = useRecycleBin;
        };
    };
    const auto music = [](TempTree& tree, core::TaskRecord& task) {
        fiveFiles(tree, "live#.mp3");
        tree.folder("music");
        settings::setFieldText(task.musicDestination, tree.path("music"));
        task.musicEnabled = 1;
        settings::setFieldText(task.musicKeywords.slots[1].keyword, u"live");
        settings::setFieldText(task.musicKeywords.slots[0].extension, u"mp3");
    };
    const auto emptyFolders = [](int useRecycleBin) {
        return [=](TempTree& tree, core::TaskRecord& task) {
            for (const char* name : {"t/e1", "t/e2", "t/e3", "t/e4", "t/e5"}) {
                tree.folder(name);
            }
            task.useRecycleBin = useRecycleBin;
        };
    };
    const auto namedLikeFolders = [](TempTree& tree, core::TaskRecord&) {
        for (const char* name : {"x1", "x2", "x3", "x4"}) {
            tree.folder("t/" + std::string(name));
            tree.file("t/" + std::string(name) + ".txt", "x");
        }
    };
    const auto anySize = [](TempTree& tree, core::TaskRecord& task) {
        fiveFiles(tree, "f#.bin");
        task.sizeCompare = 2; // at least 0 bytes: every file
    };
    const auto oldFiles = [](TempTree& tree, core::TaskRecord& task) {
        fiveFiles(tree, "f#.old");
        task.dayCount = 1;
    };
    const auto unkeptExtensions = [](TempTree& tree, core::TaskRecord&) {
        tree.file("data/type.txt", "keep\n");
        fiveFiles(tree, "f#.tmp");
    };
    const auto blacklisted = [](TempTree& tree, core::TaskRecord&) {
        tree.file("data/del.txt", "tmp\nold\n");
        fiveFiles(tree, "f#.tmp");
    };
    const std::vector<Case> cases = {
        {"WF, before the run", CommandId::WF, duplicates(false, 0), {}, 0, "t", Count::Files, 7, 0},
        {"WF, listing", CommandId::WF, duplicates(false, 0), phase::kSearchingFiles, 1, "t",
         Count::Files, 7, 0},
        {"WF, deleting permanently", CommandId::WF, duplicates(false, 0), phase::kDeletingFiles, 2,
         "t", Count::Files, 5, 2},
        {"WF, deleting into the trash", CommandId::WF, duplicates(false, 1), phase::kDeletingFiles,
         2, "t", Count::Files, 5, 2, 2},
        {"SW, listing", CommandId::SW, duplicates(true, 0), phase::kSearchingFiles, 1, "t",
         Count::Files, 7, 0},
        {"SW, sorting", CommandId::SW, duplicates(true, 0), phase::kSortingFiles, 1, "t",
         Count::Files, 7, 0},
        {"SW, comparing", CommandId::SW, duplicates(true, 0), phase::kCheckingDuplicates, 1, "t",
         Count::Files, 7, 0},
        {"SW, deleting permanently", CommandId::SW, duplicates(true, 0), phase::kDeletingFiles, 3,
         "t", Count::Files, 4, 3},
        {"SW, deleting into the trash", CommandId::SW, duplicates(true, 1), phase::kDeletingFiles,
         1, "t", Count::Files, 6, 1, 1},
        {"TR, before the run", CommandId::TR, music, {}, 0, "t", Count::Files, 5, 0},
        {"TR, listing", CommandId::TR, music, phase::kSearchingMusic, 1, "t", Count::Files, 5, 0},
        // A move shows its step before it moves: the third stays too.
        {"TR, moving", CommandId::TR, music, phase::kMovingFiles, 3, "t", Count::Files, 3, 2},
        {"EM, listing", CommandId::EM, emptyFolders(0), phase::kSearchingFolders, 1, "t",
         Count::Folders, 5, 0},
        {"EM, checking", CommandId::EM, emptyFolders(0), phase::kCheckingEmptyFolders, 2, "t",
         Count::Folders, 5, 0},
        {"EM, removing folders", CommandId::EM, emptyFolders(0), phase::kDeletingFolders, 2, "t",
         Count::Folders, 3, 2},
        {"EM, removing folders into the trash", CommandId::EM, emptyFolders(1),
         phase::kDeletingFolders, 4, "t", Count::Folders, 1, 4, 4},
        {"FF, checking", CommandId::FF, namedLikeFolders, phase::kCheckingSameNames, 1, "t",
         Count::Files, 4, 0},
        {"FF, deleting", CommandId::FF, namedLikeFolders, phase::kDeletingFiles, 2, "t",
         Count::Files, 2, 2},
        {"SZ, checking", CommandId::SZ, anySize, phase::kCheckingSizes, 3, "t", Count::Files, 5, 0},
        {"SZ, deleting", CommandId::SZ, anySize, phase::kDeletingFiles, 2, "t", Count::Files, 3, 2},
        {"PK, deleting", CommandId::PK, oldFiles, phase::kDeletingFiles, 1, "t", Count::Files, 4,
         1},
        {"EX, listing", CommandId::EX, unkeptExtensions, phase::kSearchingFiles, 1, "t",
         Count::Files, 5, 0},
        {"EX, deleting", CommandId::EX, unkeptExtensions, phase::kDeletingFiles, 2, "t",
         Count::Files, 3, 2},
        {"BL, reading its list", CommandId::BL, blacklisted, phase::kReadingListFile, 1, "t",
         Count::Files, 5, 0},
        {"BL, deleting", CommandId::BL, blacklisted, phase::kDeletingFiles, 4, "t", Count::Files, 1,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("home/data");
        Program program(tree);
        core::TaskRecord task;
        settings::setFieldText(task.folderPath, tree.path("t") + u"/");
        c.build(tree, task);
        StopAtPhase view(task, c.phase, c.nth);
        task.statusView = &view;
        task.abortRequested = c.nth == 0 ? 1 : 0;
        program.lists.clearTaskLists();
        const auto command = static_cast<std::int32_t>(c.command);
        program.table.at(command)(task);

        EXPECT_EQ(task.abortRequested.load(), 1) << "the stop was asked";
        EXPECT_TRUE(task.result == 0 || task.result == 1011) << task.result;
        EXPECT_EQ(task.doneCount, c.done);
        EXPECT_EQ(countIn(tree.native(c.measured), c.count), c.left);
        EXPECT_EQ(countIn(tree.native("home/data/Trash/files"), Count::Files) +
                      countIn(tree.native("home/data/Trash/files"), Count::Folders),
                  c.trashed);
        if (c.command == CommandId::TR) {
            EXPECT_EQ(countIn(tree.native("music"), Count::Files), static_cast<int>(c.done));
        }
        const core::ResultRow row =
            core::MakeResultRow(core::DoneCodeOf(command, task), task, core::CurrentLocalTime());
        EXPECT_EQ(row.name, core::CommandName(command));
        EXPECT_TRUE(row.status.ends_with(core::kStoppedMark))
            << platform::toDisplayUtf8(row.status);
        EXPECT_TRUE(row.status.starts_with(platform::decimalText(static_cast<int>(c.done)) + u"件"))
            << platform::toDisplayUtf8(row.status);
    }
}

} // namespace
