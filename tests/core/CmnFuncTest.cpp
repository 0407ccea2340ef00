// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CmnFunc.h"

#include "TempTree.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using core::CCmnFunc;
using core::TaskRecord;
using testing_support::TempTree;

std::string utf8(std::u16string_view text) { return platform::toDisplayUtf8(text); }

// Keeps a copy of every text in the order shown, so a test can check both the last text and how
// many there were.
class RecordingStatus final : public core::StatusView {
public:
    void showStatus(std::u16string_view text) override { shown.emplace_back(text); }
    std::vector<std::u16string> shown;
};

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied at once, because the setenv below may invalidate the pointer getenv returned.
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was not set is removed again, which differs from setting it to an empty
        // value.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A home of its own on the tree's file system, so the home trash is used. The data folder
// ($XDG_DATA_HOME) does not exist until the services create it.
class TrashHome {
public:
    // The chmod after mkdir gives the folder the full 0777 whatever the umask is, so a child that
    // has dropped its privileges can also create its trash there. Both variables point into the
    // tree, so the TrashHome is declared after the TempTree and is gone, with the environment
    // restored, before the tree is removed.
    explicit TrashHome(const TempTree& tree, std::string_view at = "home")
        : base_(tree.native(at)), home_("HOME", base_), data_("XDG_DATA_HOME", base_ + "/data") {
        ::mkdir(base_.c_str(), 0777);
        ::chmod(base_.c_str(), 0777);
    }
    std::string files(std::string_view name) const {
        return base_ + "/data/Trash/files/" + std::string(name);
    }
    // True only when both halves of a trashed item are there: the item under files and its
    // .trashinfo record under info. lstat makes a trashed link count by itself, wherever it
    // points.
    bool holds(std::string_view name) const {
        struct stat st {};
        const std::string info = base_ + "/data/Trash/info/" + std::string(name) + ".trashinfo";
        return ::lstat(files(name).c_str(), &st) == 0 && ::lstat(info.c_str(), &st) == 0;
    }

private:
    // Must stay the first member: home_ and data_ are initialised from it.
    std::string base_;
    ScopedEnv home_;
    ScopedEnv data_;
};

// Selects a character set for list files and restores the previous one.
class ScopedCodeset {
public:
    // A null locale only asks for the current one. The answer is copied, as a later setlocale may
    // overwrite the string it points to.
    ScopedCodeset() : saved_(std::setlocale(LC_CTYPE, nullptr)) {}
    ~ScopedCodeset() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    ScopedCodeset(const ScopedCodeset&) = delete;
    ScopedCodeset& operator=(const ScopedCodeset&) = delete;
    // False when the locale is not available; the current one then stays in force.
    bool use(const char* locale) { return std::setlocale(LC_CTYPE, locale) != nullptr; }

private:
    std::string saved_;
};

// What one test needs to call the services: the lists they work on, a task and a view that records
// its progress. lists stands before services, which is constructed from it. The task points at the
// status member of the same object, so a Services is built in place and not copied.
struct Services {
    core::CTempDialog lists;
    CCmnFunc services{lists};
    TaskRecord task;
    RecordingStatus status;

    Services() { task.statusView = &status; }
    // Items are deleted and moved only inside the task's folder: here the tree.
    explicit Services(const TempTree& tree) : Services() {
        EXPECT_TRUE(platform::copyToBuffer(tree.path() + u"/", task.folderPath));
    }
    // Appends one row to TargetList: the item's path, where a move would put it, and "1" in the
    // folder column for a folder row. The deletion tests leave the last two out.
    void target(const std::u16string& path, std::u16string_view destination = {},
                bool folder = false) {
        const int row = lists.TargetList.insertRow(lists.TargetList.count(), path);
        lists.TargetList.setCell(row, core::target::kDestination, destination);
        lists.TargetList.setCell(row, core::target::kIsFolder, folder ? u"1" : u"");
    }
    // The entries ReadListFile left in PrimaryList, last row first: a file with the lines tmp and
    // old is held as old, tmp.
    std::vector<std::u16string> primaryRows() const {
        std::vector<std::u16string> rows;
        for (int row = lists.PrimaryList.count() - 1; row >= 0; --row) {
            rows.emplace_back(lists.PrimaryList.cell(row, 0)); // back in file order
        }
        return rows;
    }
};

// The permission bits of the item itself, not of a link's target. A missing item gives 0, so a
// value other than 0 also shows that the item exists.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---- progress ----

TEST(ProgressText, ComposesEachForm) {
    // Three kinds of text: a phase without numbers ignores both, one with steps shows
    // position/total, and reading a list file shows the total alone, so position 7 of 300 reads
    // 300件. A phase that is not known gives an empty text.
    const struct {
        std::u16string_view phase;
        std::int32_t position, total;
        std::u16string expected;
    } cases[] = {
        {core::phase::kSearchingFiles, 3, 9, u"ファイルを検索中です"},
        {core::phase::kDeletingFiles, 3, 10, u"ファイルを削除しています 3/10"},
        {core::phase::kCheckingSizes, 0, 0, u"削除サイズに該当するファイルをチェック中です 0/0"},
        {core::phase::kReadingListFile, 7, 300, u"設定ファイルを取得中です 300件"},
        {u"何か別の文", 1, 2, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.phase));
        EXPECT_EQ(core::ProgressText(c.phase, c.position, c.total), c.expected);
    }
    // The smallest 32-bit value takes 11 characters, the most a number can need, and here both
    // numbers have it. It is written as a subtraction because the literal 2147483648 does not fit
    // an int.
    const std::u16string longest =
        core::ProgressText(core::phase::kCheckingDates, -2147483647 - 1, -2147483647 - 1);
    EXPECT_LE(longest.size(), 63u);
}

// ReportProgress has two outputs, the task's progressText and the view, and its result tells the
// caller whether to go on. After an abort request it returns false and changes only progressText.
TEST(ProgressReport, ShowsTheTextAndStopsAfterAnAbort) {
    Services s;
    s.task.progressPos = 2;
    s.task.progressTotal = 5;
    EXPECT_TRUE(s.services.ReportProgress(s.task, core::phase::kMovingFiles));
    ASSERT_EQ(s.status.shown.size(), 1u);
    EXPECT_EQ(s.status.shown.back(), u"ファイルを移動しています 2/5");
    EXPECT_EQ(std::u16string(s.task.progressText), u"ファイルを移動しています 2/5");

    // Without a phase the call still returns true but shows nothing, so the count below stays at
    // one.
    EXPECT_TRUE(s.services.ReportProgress(s.task, std::nullopt)) << "no phase: nothing to do";
    EXPECT_EQ(s.status.shown.size(), 1u);

    s.task.abortRequested = 1;
    EXPECT_FALSE(s.services.ReportProgress(s.task, core::phase::kSearchingFiles));
    EXPECT_EQ(s.status.shown.size(), 1u) << "the view keeps the previous text";
    EXPECT_EQ(std::u16string(s.task.progressText), u"処理を中断しています");
}

// The view is optional: with a null pointer the text must still reach the task, and the result
// still says to go on.
TEST(ProgressReport, WithoutAViewOnlyComposes) {
    Services s;
    s.task.statusView = nullptr;
    EXPECT_TRUE(s.services.ReportProgress(s.task, core::phase::kSortingFiles));
    EXPECT_EQ(std::u16string(s.task.progressText), u"ファイルを並べ替えています");
}

// The option is held within 0 to 2, both in the constructor (7 becomes 2) and in the setter (-1
// becomes 0). Pace has no result to check; the calls show that it returns.
TEST(CmnFuncPace, KeepsTheCpuOptionInRange) {
    core::CTempDialog lists;
    CCmnFunc services(lists, 7);
    EXPECT_EQ(services.cpuOption(), 2);
    services.setCpuOption(-1);
    EXPECT_EQ(services.cpuOption(), 0);
    services.Pace();
    services.setCpuOption(1);
    EXPECT_EQ(services.cpuOption(), 1);
    services.Pace();
}

// ---- deleting ----

TEST(DeleteTargetFiles, ReadOnlyRuleWithAndWithoutTheTrash) {
    // A file counts as read-only in two ways: all write bits cleared (mode 0444), or the read-only
    // bit 0x1 in the DOS attribute while the mode still allows writing. Linux would let either be
    // unlinked from a writable folder, so refusing them is the service's own rule, and it must
    // hold for the trash as well.
    enum class Mark { None, ModeBits, DosFlag };
    const struct {
        const char* what;
        Mark mark;
        int includeReadOnly, useRecycleBin;
        bool deleted;
    } cases[] = {
        {"plain, permanently", Mark::None, 0, 0, true},
        {"plain, into the trash", Mark::None, 0, 1, true},
        {"write bit clear, permanently", Mark::ModeBits, 0, 0, false},
        {"write bit clear, into the trash", Mark::ModeBits, 0, 1, false},
        {"DOS flag, permanently", Mark::DosFlag, 0, 0, false},
        {"DOS flag, into the trash", Mark::DosFlag, 0, 1, false},
        {"write bit clear, included, permanently", Mark::ModeBits, 1, 0, true},
        {"write bit clear, included, into the trash", Mark::ModeBits, 1, 1, true},
        {"DOS flag, included, into the trash", Mark::DosFlag, 1, 1, true},
    };
    // Each case gets a fresh tree and trash, so no name in the trash comes from an earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        TrashHome trash(tree);
        tree.file("dir/f.txt", "x");
        if (c.mark == Mark::ModeBits) {
            tree.setMode("dir/f.txt", 0444);
        } else if (c.mark == Mark::DosFlag) {
            tree.setDosFlags("dir/f.txt", 0x1);
        }
        Services s(tree);
        s.task.includeReadOnly = c.includeReadOnly;
        s.task.useRecycleBin = c.useRecycleBin;
        s.target(tree.path("dir/f.txt"));
        // True even when the file was refused: an item left alone does not fail the pass, it is
        // only missing from doneCount.
        EXPECT_TRUE(s.services.DeleteTargetFiles(s.task));
        EXPECT_EQ(s.task.doneCount, c.deleted ? 1 : 0);
        EXPECT_EQ(tree.exists("dir/f.txt"), !c.deleted);
        EXPECT_EQ(trash.holds("f.txt"), c.deleted && c.useRecycleBin != 0);
        // The list is emptied in every case, also when the file stayed.
        EXPECT_EQ(s.lists.TargetList.count(), 0);
    }
}

// Asks the task to stop when the view is given one text, as the window does when it closes.
class StopAtText final : public core::StatusView {
public:
    StopAtText(TaskRecord& task, std::u16string text) : task_(task), text_(std::move(text)) {}
    void showStatus(std::u16string_view text) override {
        // Recorded before the request is made, so the step the stop was asked at is the last text
        // in shown.
        shown.emplace_back(text);
        if (text == text_) {
            task_.abortRequested = 1;
        }
    }
    std::vector<std::u16string> shown;

private:
    // A reference, because the pass under test has to see the changed flag in the very task it was
    // given.
    TaskRecord& task_;
    std::u16string text_;
};

// Each pass over TargetList asks for a stop before every item: what went before the request is
// counted, nothing after it is touched. Deletions show an item's step once it went; a move shows
// it before it moves, so a stop asked then keeps that item too.
TEST(TargetPasses, AStopEndsThePassBeforeTheNextItem) {
    enum class Pass { DeleteFiles, DeleteFolders, Move, DryRunDeletion };
    constexpr int kItems = 5;
    // The same step number means different counts. A deletion stopped at 2/5 has 2 items done, as
    // the step is shown afterwards; a move stopped at 3/5 also has 2, as the third was announced
    // but not moved. Stopping at 5/5 leaves nothing to skip, so all 5 are done.
    const struct {
        const char* what;
        Pass pass;
        int useRecycleBin;
        const char16_t* stopAt; // nullptr: asked to stop before the pass
        int done;
    } cases[] = {
        {"files, asked before", Pass::DeleteFiles, 0, nullptr, 0},
        {"files, permanently", Pass::DeleteFiles, 0, u"ファイルを削除しています 2/5", 2},
        {"files, into the trash", Pass::DeleteFiles, 1, u"ファイルを削除しています 2/5", 2},
        {"files, into the trash, at the last", Pass::DeleteFiles, 1,
         u"ファイルを削除しています 5/5", 5},
        {"folders, permanently", Pass::DeleteFolders, 0, u"フォルダを削除しています 3/5", 3},
        {"folders, into the trash", Pass::DeleteFolders, 1, u"フォルダを削除しています 1/5", 1},
        {"moves, asked before", Pass::Move, 0, nullptr, 0},
        {"moves, at the third", Pass::Move, 0, u"ファイルを移動しています 3/5", 2},
        {"moves, at the first", Pass::Move, 0, u"ファイルを移動しています 1/5", 0},
        {"a dry run's deletions", Pass::DryRunDeletion, 0, u"ファイルを削除しています 2/5", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        TrashHome trash(tree);
        tree.folder("dst");
        Services s(tree);
        // A null stopAt becomes an empty text, which plays no part: those cases set abortRequested
        // before the pass starts.
        StopAtText status(s.task, c.stopAt != nullptr ? c.stopAt : u"");
        s.task.statusView = &status;
        s.task.useRecycleBin = c.useRecycleBin;
        std::vector<std::string> names;
        for (int i = 0; i < kItems; ++i) {
            const std::string name = "item" + std::to_string(i);
            names.push_back(name);
            if (c.pass == Pass::DeleteFolders) {
                tree.folder("src/" + name);
            } else {
                tree.file("src/" + name, name);
            }
            // All items get a destination, also those to be deleted; the check of dst below shows
            // that only a move uses it.
            s.target(tree.path("src/" + name), tree.path("dst/" + name));
        }
        int reported = 0;
        if (c.pass == Pass::DryRunDeletion) {
            // With a dry run set, the pass hands each item to this callback instead of deleting
            // it, so reported must equal doneCount.
            s.services.setDryRun([&](const core::DryRunItem&) { ++reported; });
        }
        s.task.abortRequested = c.stopAt == nullptr ? 1 : 0;
        switch (c.pass) {
        case Pass::DeleteFiles:
        case Pass::DryRunDeletion:
            // A stopped pass still returns true; that it was cut short shows in doneCount and
            // progressText.
            EXPECT_TRUE(s.services.DeleteTargetFiles(s.task));
            break;
        case Pass::DeleteFolders:
            EXPECT_TRUE(s.services.DeleteTargetFolders(s.task));
            break;
        case Pass::Move:
            EXPECT_TRUE(s.services.MoveTargets(s.task));
            break;
        }
        const bool dryRun = c.pass == Pass::DryRunDeletion;
        EXPECT_EQ(s.task.doneCount, static_cast<std::uint64_t>(c.done));
        EXPECT_EQ(reported, dryRun ? c.done : 0);
        for (int i = 0; i < kItems; ++i) {
            SCOPED_TRACE(names[i]);
            // Items go in list order, so with done = 2 exactly item0 and item1 have left src. A
            // dry run counts them but leaves all five in place.
            const bool went = i < c.done && !dryRun;
            EXPECT_EQ(tree.exists("src/" + names[i]), !went);
            EXPECT_EQ(tree.exists("dst/" + names[i]), went && c.pass == Pass::Move);
            EXPECT_EQ(trash.holds(names[i]), went && c.useRecycleBin != 0);
        }
        // Holds for the stop at 5/5 too: every item went, yet the task's text ends as interrupted.
        EXPECT_EQ(std::u16string(s.task.progressText), u"処理を中断しています");
        // Nothing is shown once the stop is asked: the view keeps the step it was asked at.
        EXPECT_EQ(status.shown.empty() ? u"" : status.shown.back(),
                  c.stopAt != nullptr ? c.stopAt : u"");
        EXPECT_EQ(s.lists.TargetList.count(), c.pass == Pass::Move ? kItems : 0)
            << "deletions clear the list, moves keep it";
    }
}

// One text per item, counted from 1 once the item is gone: two files give 1/2 and 2/2, and no 0/2
// at the start.
TEST(DeleteTargetFiles, ShowsEachStep) {
    TempTree tree;
    tree.file("a");
    tree.file("b");
    Services s(tree);
    s.target(tree.path("a"));
    s.target(tree.path("b"));
    EXPECT_TRUE(s.services.DeleteTargetFiles(s.task));
    ASSERT_EQ(s.status.shown.size(), 2u);
    EXPECT_EQ(s.status.shown[0], u"ファイルを削除しています 1/2");
    EXPECT_EQ(s.status.shown[1], u"ファイルを削除しています 2/2");
}

// Deleting a link must take the link alone, whether it is unlinked or put into the trash.
TEST(DeleteTargetFiles, RemovesALinkAsALink) {
    for (const int useRecycleBin : {0, 1}) {
        SCOPED_TRACE(useRecycleBin);
        TempTree tree;
        TrashHome trash(tree);
        tree.file("outside/target.txt", "precious");
        // A read-only target gives the reset of the read-only mark something to spoil: chmod
        // follows links, so resetting through the link would change this 0444.
        tree.setMode("outside/target.txt", 0444);
        tree.link("dir/link", tree.native("outside/target.txt"));
        Services s(tree);
        s.task.useRecycleBin = useRecycleBin;
        s.task.includeReadOnly = 1; // the reset must not reach the target either
        s.target(tree.path("dir/link"));
        EXPECT_TRUE(s.services.DeleteTargetFiles(s.task));
        EXPECT_EQ(s.task.doneCount, 1);
        EXPECT_FALSE(tree.exists("dir/link"));
        EXPECT_EQ(tree.read("outside/target.txt"), "precious");
        EXPECT_EQ(modeOf(tree.native("outside/target.txt")), 0444u);
        if (useRecycleBin != 0) {
            // The trash holds the link itself, not a copy of the file it points to.
            EXPECT_TRUE(isLink(trash.files("link")));
        }
    }
}

// A deletion the system refuses is passed over without an error: the pass returns true, the count
// stays 0 and the list is still emptied.
TEST(DeleteTargetFiles, AFileThatCannotBeDeletedIsNotCounted) {
    for (const int useRecycleBin : {0, 1}) {
        SCOPED_TRACE(useRecycleBin);
        TempTree tree;
        TrashHome trash(tree);
        tree.file("locked/f.txt", "x"); // a folder only its owner (root) may change
        Services s(tree);
        s.task.useRecycleBin = useRecycleBin;
        s.target(tree.path("locked/f.txt"));
        // The counts are compared inside the callback because it may run in a child process, whose
        // changes to s never reach this one. The disk is shared, so the file itself can be checked
        // afterwards.
        const bool asExpected = testing_support::runWithoutPrivileges([&] {
            return s.services.DeleteTargetFiles(s.task) && s.task.doneCount == 0 &&
                   s.lists.TargetList.count() == 0;
        });
        EXPECT_TRUE(asExpected);
        EXPECT_TRUE(tree.exists("locked/f.txt"));
    }
}

TEST(DeleteTargetFolders, EmptyNonEmptyReadOnlyAndLinks) {
    // Permanent deletion takes only an empty folder, while the trash takes one with its contents.
    // The read-only rule is the same as for files. A row that names a link or a file is never
    // removed here, whatever the options are.
    const struct {
        const char* what;
        // Some rows end in "/". For a link that matters: the system resolves "link/" to the folder
        // behind it, so the separator has to go before the row is examined.
        const char* row;
        int useRecycleBin, includeReadOnly;
        bool removed;
    } cases[] = {
        {"empty, permanently", "empty", 0, 0, true},
        {"empty with separator, permanently", "empty/", 0, 0, true},
        {"empty, into the trash", "empty", 1, 0, true},
        {"holding a file, permanently", "full", 0, 0, false},
        {"holding a file, into the trash with it", "full", 1, 0, true},
        {"read-only, not included", "readonly", 0, 0, false},
        {"read-only, not included, trash", "readonly", 1, 0, false},
        {"read-only, included", "readonly", 0, 1, true},
        {"link to a folder", "link", 0, 1, false},
        {"link to a folder, trash", "link/", 1, 1, false},
        {"a file", "file", 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        TrashHome trash(tree);
        tree.folder("empty");
        tree.file("full/inner.txt", "x");
        tree.folder("readonly");
        // Root could remove this folder regardless of its mode, so the two refused cases test the
        // rule and not the permissions.
        tree.setMode("readonly", 0555);
        tree.file("outside/kept.txt", "precious");
        tree.link("link", tree.native("outside"));
        tree.file("file", "y");
        Services s(tree);
        s.task.useRecycleBin = c.useRecycleBin;
        s.task.includeReadOnly = c.includeReadOnly;
        s.target(tree.path(c.row));
        EXPECT_TRUE(s.services.DeleteTargetFolders(s.task));
        // The row without its separator: "link/" becomes "link", so that exists() below looks at
        // the link and not at the folder it leads to.
        const std::string name = utf8(
            platform::nameOf(platform::withoutTrailingSeparator(platform::fromNativeName(c.row))));
        EXPECT_EQ(s.task.doneCount, c.removed ? 1 : 0);
        EXPECT_EQ(tree.exists(name), !c.removed);
        EXPECT_EQ(tree.read("outside/kept.txt"), "precious");
        EXPECT_EQ(s.lists.TargetList.count(), 0);
        if (c.removed && c.useRecycleBin != 0 && name == "full") {
            EXPECT_TRUE(trash.holds("full"));
            // modeOf gives 0 for a missing item, so this shows that inner.txt went into the trash
            // together with its folder.
            EXPECT_NE(modeOf(trash.files("full") + "/inner.txt"), 0u);
        }
    }
}

// ---- trash ----

TEST(DeleteTargetFiles, IntoTheTrashCreatesTheMissingDataFolderAndNeverTrashesIntoTheCwd) {
    TempTree tree;
    TrashHome trash(tree);
    tree.file("work/doomed.txt", "x");
    tree.folder("cwd");
    // The working folder belongs to the whole process, so it is remembered here and put back
    // before the results are checked.
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(tree.native("cwd").c_str()), 0);
    // The premise of the test: the data folder must be missing, so that the service has to create
    // it.
    ASSERT_FALSE(tree.exists("home/data"));

    Services s(tree);
    s.task.useRecycleBin = 1;
    s.target(tree.path("work/doomed.txt"));
    EXPECT_TRUE(s.services.DeleteTargetFiles(s.task));
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(s.task.doneCount, 1U);
    EXPECT_FALSE(tree.exists("work/doomed.txt"));
    EXPECT_TRUE(trash.holds("doomed.txt"));
    // A trash whose base path was empty or relative would leave its files and info folders here,
    // in the working folder.
    EXPECT_FALSE(tree.exists("cwd/files") || tree.exists("cwd/info"));
}

TEST(DeleteTargetFiles, IntoTheTrashTakesANameThatIsNoUtf8ByItsOwnBytes) {
    TempTree tree;
    TrashHome trash(tree);
    // The byte 0xFF never occurs in UTF-8. The name must survive the way to UTF-16 and back
    // unchanged, or the service would look for another file.
    tree.file("bad\xff.txt", "x");
    tree.file("bad\xef\xbf\xbd.txt", "other"); // what a lossy decoder would make of that name
    Services s(tree);
    s.task.useRecycleBin = 1;
    s.target(tree.path("bad\xff.txt"));
    EXPECT_TRUE(s.services.DeleteTargetFiles(s.task));
    EXPECT_EQ(s.task.doneCount, 1U);
    EXPECT_FALSE(tree.exists("bad\xff.txt"));
    EXPECT_TRUE(trash.holds("bad\xff.txt"));
    // This neighbour has the replacement character U+FFFD in the same place. It would be the one
    // deleted if the bad byte had been replaced on the way.
    EXPECT_TRUE(tree.exists("bad\xef\xbf\xbd.txt"));
}

// ---- free names ----

TEST(NextFreeName, CountsUpOrAddsANumber) {
    // Only a positive number in brackets at the very end of the stem is counted up: a(7) gives
    // a(8), and "( 7)" is read as 7 too. Zero, a negative number, other text, or brackets followed
    // by more letters get a new "(2)" appended. The extension starts at the last dot of the name
    // itself, so a dot in a folder name or at the start of the name does not count.
    const struct {
        std::vector<const char*> existing;
        const char* input;
        const char* expected;
        // One call makes one step only. With a.txt and a(2).txt both present it yields a(2).txt
        // and kNameTaken, and the caller has to call again to reach a(3).txt. A path that is free
        // at once stays as it is.
        int found;
    } cases[] = {
        {{"a.txt"}, "a.txt", "a(2).txt", core::kNameFree},
        {{"a.txt", "a(2).txt"}, "a.txt", "a(2).txt", core::kNameTaken},
        {{"a(2).txt"}, "a(2).txt", "a(3).txt", core::kNameFree},
        {{"a(7).txt"}, "a(7).txt", "a(8).txt", core::kNameFree},
        {{"a(0).txt"}, "a(0).txt", "a(0)(2).txt", core::kNameFree},
        {{"report"}, "report", "report(2)", core::kNameFree},
        {{"x(b).mp3"}, "x(b).mp3", "x(b)(2).mp3", core::kNameFree},
        {{"rep(3)x"}, "rep(3)x", "rep(3)x(2)", core::kNameFree},
        {{"sub/a).txt"}, "sub/a).txt", "sub/a)(2).txt", core::kNameFree},
        {{"a( 7).txt"}, "a( 7).txt", "a(8).txt", core::kNameFree},
        {{"a(-3).txt"}, "a(-3).txt", "a(-3)(2).txt", core::kNameFree},
        {{"live(2008 tour).mp3"}, "live(2008 tour).mp3", "live(2008 tour)(2).mp3", core::kNameFree},
        {{"a(1)(2).txt"}, "a(1)(2).txt", "a(1)(3).txt", core::kNameFree},
        {{"v1.0/notes"}, "v1.0/notes", "v1.0/notes(2)", core::kNameFree},
        {{".profile"}, ".profile", ".profile(2)", core::kNameFree},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar(2).gz", core::kNameFree},
        {{}, "free.txt", "free.txt", core::kNameFree},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TempTree tree;
        for (const char* name : c.existing) {
            tree.file(name);
        }
        std::u16string path = tree.path(c.input);
        // path is both input and result: the call replaces it by the candidate, which the next
        // line compares.
        EXPECT_EQ(CCmnFunc::NextFreeName(path), c.found);
        EXPECT_EQ(utf8(path), tree.native(c.expected));
    }
}

// A relative name below top whose full path is exactly pathBytes long: folders of 200 letters
// down to a file name ending in ".txt".
std::string nameOfPathLength(const TempTree& tree, std::string top, std::size_t pathBytes) {
    // The bytes before the relative name: the root and the "/" behind it.
    const std::size_t base = tree.native().size() + 1;
    std::string relative = std::move(top);
    // Adds a folder of 201 bytes, its "/" included, only while more than 100 bytes remain for the
    // file name afterwards. With 1,000 bytes left it adds four and stops at 196.
    while (base + relative.size() + 1 + 200 + 100 < pathBytes) {
        relative += "/" + std::string(200, 'd');
    }
    // What remains, less the "/" before the name and the 4 bytes of ".txt". Of the 196 bytes
    // above, 191 are letters.
    const std::size_t stem = pathBytes - base - relative.size() - 1 - 4;
    return relative + "/" + std::string(stem, 'n') + ".txt";
}

TEST(NextFreeName, ACandidateLongerThanAPathIsRefused) {
    TempTree tree;
    // The first candidate, "(2)" longer, would not fit the kernel's 4,095 bytes.
    const std::string name = nameOfPathLength(tree, "t", platform::kMaxNativePathBytes - 2);
    tree.file(name);
    std::u16string path = tree.path(name);
    // Kept to show that a refused call leaves the caller's path as it was and does not hand back a
    // half-built candidate.
    const std::u16string before = path;
    // The existing path has 4,093 bytes; with "(2)" it would have 4,096, one too many.
    EXPECT_EQ(CCmnFunc::NextFreeName(path), core::kNameFailed);
    EXPECT_EQ(path, before);
    // A path two bytes shorter leaves room for it.
    const std::string shorter = nameOfPathLength(tree, "u", platform::kMaxNativePathBytes - 3);
    tree.file(shorter);
    std::u16string fits = tree.path(shorter);
    // 4,092 bytes and the 3 of "(2)" make exactly 4,095, so the longest possible path is still
    // accepted.
    EXPECT_EQ(CCmnFunc::NextFreeName(fits), core::kNameFree);
    EXPECT_TRUE(fits.ends_with(u"(2).txt"));
}

// ---- moving ----

TEST(MoveTargets, CountsUpPastTakenNames) {
    TempTree tree;
    tree.file("src/a.txt", "new");
    tree.file("dst/a.txt", "one");
    tree.file("dst/a(2).txt", "two");
    tree.file("src/b.txt", "bee");
    Services s(tree);
    s.target(tree.path("src/a.txt"), tree.path("dst/a.txt"));
    // The folders dst/deep/er do not exist yet; the move has to create them.
    s.target(tree.path("src/b.txt"), tree.path("dst/deep/er/b.txt"));
    // This source does not exist. It is a step of the pass but no success, which is why
    // progressPos ends at 3 and doneCount at 2.
    s.target(tree.path("src/gone.txt"), tree.path("dst/gone.txt"));
    EXPECT_TRUE(s.services.MoveTargets(s.task));
    EXPECT_EQ(s.task.doneCount, 2);
    EXPECT_EQ(s.task.progressPos, 3);
    // Both dst/a.txt and dst/a(2).txt are taken, so the move has to ask for a name twice and
    // leaves both files as they were.
    EXPECT_EQ(tree.read("dst/a(3).txt"), "new");
    EXPECT_EQ(tree.read("dst/a.txt"), "one");
    EXPECT_EQ(tree.read("dst/a(2).txt"), "two");
    EXPECT_EQ(tree.read("dst/deep/er/b.txt"), "bee");
    EXPECT_FALSE(tree.exists("src/a.txt") || tree.exists("src/b.txt"));
    EXPECT_FALSE(tree.exists("dst/gone.txt"));
    EXPECT_EQ(s.lists.TargetList.count(), 3) << "the move list is kept";
}

// Folder rows are not moved. Their destination comes into being with the files moved into it, and
// the row itself only serves to remove the source folder once it is empty.
TEST(MoveTargets, MovesALinkAsALinkAndRemovesEmptiedFolderRows) {
    TempTree tree;
    tree.file("outside/target.txt", "precious");
    tree.link("src/photos/link", tree.native("outside/target.txt"));
    tree.file("src/photos/p.jpg", "jpg");
    tree.folder("src/photos/empty");
    // An unusual mode, so the check at the end shows that the new dst/photos took it from the
    // source folder and not from the umask.
    tree.setMode("src/photos", 0750);
    Services s(tree);
    s.target(tree.path("src/photos/link"), tree.path("dst/photos/link"));
    s.target(tree.path("src/photos/p.jpg"), tree.path("dst/photos/p.jpg"));
    s.target(tree.path("src/photos/empty/"), tree.path("dst/photos/empty/"), true);
    // Comes after the rows of everything inside it: the rows are worked through in order, and the
    // folder can only be removed once its contents have gone.
    s.target(tree.path("src/photos/"), tree.path("dst/photos/"), true);
    EXPECT_TRUE(s.services.MoveTargets(s.task));
    EXPECT_EQ(s.task.doneCount, 2);
    EXPECT_EQ(s.task.progressTotal, 2) << "folder rows are not steps";
    EXPECT_TRUE(isLink(tree.native("dst/photos/link")));
    // Reads through the moved link. Its target is an absolute path, so it still resolves from the
    // new place.
    EXPECT_EQ(tree.read("dst/photos/link"), "precious");
    EXPECT_EQ(tree.read("outside/target.txt"), "precious");
    EXPECT_EQ(tree.read("dst/photos/p.jpg"), "jpg");
    EXPECT_FALSE(tree.exists("src/photos"));
    EXPECT_FALSE(tree.exists("dst/photos/empty")) << "an empty folder is not recreated";
    EXPECT_EQ(modeOf(tree.native("dst/photos")), 0750u);
    EXPECT_TRUE(tree.exists("src")) << "only folders named by a row are removed";
}

TEST(MoveTargets, RemovesEmptiedSubfoldersButNeverTheTasksOwnFolders) {
    TempTree tree;
    tree.file("reg/sub/x.mp3", "x");
    tree.file("reg/sub/Thumbs.db", "cache");
    tree.file("reg/y.mp3", "y");
    tree.file("reg/Thumbs.db", "cache");
    tree.file("spare/z.mp3", "z");
    tree.file("reg/busy/w.mp3", "w");
    tree.file("reg/busy/keep.txt", "stays");
    tree.file("outside/v.mp3", "v");
    Services s(tree);
    // Replaces the folder the constructor entered, the whole tree, by reg alone. That puts outside
    // beyond the task's folders.
    EXPECT_TRUE(platform::copyToBuffer(tree.path("reg") + u"/", s.task.folderPath));
    EXPECT_TRUE(platform::copyToBuffer(tree.path("spare"), s.task.sparePath));
    EXPECT_TRUE(platform::copyToBuffer(tree.path("music"), s.task.musicDestination));
    for (const char* name :
         {"reg/sub/x.mp3", "reg/y.mp3", "spare/z.mp3", "reg/busy/w.mp3", "outside/v.mp3"}) {
        // The cut keeps the "/" after the root, so reg/y.mp3 goes to music//reg/y.mp3, where the
        // double separator counts as one.
        s.target(tree.path(name), tree.path("music/") + tree.path(name).substr(tree.path().size()));
    }
    EXPECT_TRUE(s.services.MoveTargets(s.task));
    // Four of the five rows: outside/v.mp3 lies neither in the task's folder nor in its spare
    // folder and is refused.
    EXPECT_EQ(s.task.doneCount, 4);
    // No row names this folder. It is removed because moving x.mp3 left only the thumbnail cache
    // in it, whereas keep.txt holds reg/busy in place.
    EXPECT_FALSE(tree.exists("reg/sub")) << "an emptied subfolder goes with its Thumbs.db";
    EXPECT_TRUE(tree.exists("reg/Thumbs.db")) << "the registered folder stays as it is";
    EXPECT_TRUE(tree.exists("spare"));
    EXPECT_EQ(tree.read("reg/busy/keep.txt"), "stays");
    EXPECT_EQ(tree.read("outside/v.mp3"), "v") << "only the task's own folders are moved from";
}

TEST(RemoveThumbnailCache, DeletesOnlyAFileInARealFolder) {
    TempTree tree;
    tree.file("real/Thumbs.db", "cache");
    tree.file("outside/Thumbs.db", "someone else's");
    // The target is relative to the folder the link is in, here the root of the tree, so linked
    // leads to the outside folder.
    tree.link("linked", "outside");
    tree.folder("asFolder/Thumbs.db");
    tree.link("asLink/Thumbs.db", "../outside/Thumbs.db");
    Services s(tree);
    // Only real has a plain Thumbs.db in a plain folder. The others are a link to a folder, a
    // folder named Thumbs.db, a link named Thumbs.db, and a folder that is not there, which the
    // call must simply get past.
    for (const char* folder : {"real", "linked", "asFolder", "asLink", "missing"}) {
        s.services.RemoveThumbnailCache(tree.path(folder), s.task);
    }
    EXPECT_FALSE(tree.exists("real/Thumbs.db"));
    EXPECT_EQ(tree.read("outside/Thumbs.db"), "someone else's") << "never through a link";
    EXPECT_TRUE(tree.exists("asFolder/Thumbs.db"));
    EXPECT_TRUE(tree.exists("asLink/Thumbs.db"));
}

// A dry run has to remember what it claims to have removed or moved, since later rows depend on it
// although the disk never changes.
TEST(DryRun, ReportsWhatWouldGoAndChangesNothing) {
    TempTree tree;
    tree.file("d/a.txt", "a");
    tree.file("d/locked.txt", "l");
    tree.setMode("d/locked.txt", 0444);
    tree.folder("d/empty");
    tree.file("src/sub/m.mp3", "m");
    tree.file("src/sub/Thumbs.db", "cache");
    tree.file("dst/m.mp3", "taken");
    std::vector<std::u16string> lines;
    Services s(tree);
    s.services.setDryRun(
        core::DryRunLines([&](std::u16string_view line) { lines.emplace_back(line); }));

    s.target(tree.path("d/a.txt"));
    // Neither this read-only file nor the missing one below gets a line: the dry run applies the
    // same rules as a real run.
    s.target(tree.path("d/locked.txt"));
    s.target(tree.path("d/missing.txt"));
    s.target(tree.path("d/a.txt")); // listed twice: gone after the first, as in a real run
    EXPECT_TRUE(s.services.DeleteTargetFiles(s.task));
    // The deletion before has emptied the list, so this is its only row.
    s.target(tree.path("d/empty"));
    EXPECT_TRUE(s.services.DeleteTargetFolders(s.task));
    s.target(tree.path("src/sub/m.mp3"), tree.path("dst/m.mp3"));
    // The same file again: it counts as moved after the first row, so no second line may follow.
    s.target(tree.path("src/sub/m.mp3"), tree.path("dst/m.mp3"));
    // With m.mp3 counted as moved, only Thumbs.db is left in src/sub. The folder therefore counts
    // as emptied, and the cache is reported before the folder.
    s.target(tree.path("src/sub/"), tree.path("dst/sub/"), true);
    EXPECT_TRUE(s.services.MoveTargets(s.task));

    EXPECT_EQ(lines,
              (std::vector<std::u16string>{
                  u"delete " + tree.path("d/a.txt"),
                  u"delete " + tree.path("d/empty"),
                  u"move " + tree.path("src/sub/m.mp3") + u" -> " + tree.path("dst/m(2).mp3"),
                  u"delete " + tree.path("src/sub/Thumbs.db"),
                  u"delete " + tree.path("src/sub"),
              }));
    // The count adds up over the three passes: a.txt, the empty folder and m.mp3. The cache and
    // the emptied src/sub are reported but not counted.
    EXPECT_EQ(s.task.doneCount, 3);
    for (const char* kept : {"d/a.txt", "d/locked.txt", "d/empty", "src/sub/m.mp3",
                             "src/sub/Thumbs.db", "dst/m.mp3"}) {
        EXPECT_TRUE(tree.exists(kept)) << kept;
    }
    EXPECT_FALSE(tree.exists("dst/sub"));
}

TEST(MoveTargets, EndsWith1004WhenNoFreeNameFits) {
    TempTree tree;
    // The wanted name is taken and its path has 4,093 bytes, so even the first alternative, 3
    // bytes longer, does not fit.
    const std::string name = nameOfPathLength(tree, "dst", platform::kMaxNativePathBytes - 2);
    tree.file(name, "taken");
    tree.file("src/a.txt", "mine");
    Services s(tree);
    s.target(tree.path("src/a.txt"), tree.path(name));
    // Unlike a missing or refused item, which is passed over, this ends the pass with false and an
    // error in the task.
    EXPECT_FALSE(s.services.MoveTargets(s.task));
    EXPECT_EQ(s.task.result, core::kNoFreeName);
    // The field shows the end of the path, with the item's name, after a mark of the cut.
    const std::u16string shown(s.task.failedItem);
    EXPECT_TRUE(shown.starts_with(u"\u2026/")) << platform::toDisplayUtf8(shown);
    // Without its first character, the mark of the cut, the field must match the end of the full
    // path exactly.
    EXPECT_TRUE(tree.path(name).ends_with(shown.substr(1)));
    EXPECT_EQ(s.task.doneCount, 0);
    EXPECT_EQ(tree.read("src/a.txt"), "mine");
    EXPECT_EQ(tree.read(name), "taken");
}

// A tree on /dev/shm (tmpfs) beside the usual one, when the two are different file systems.
std::unique_ptr<TempTree> otherFileSystemTree(const TempTree& tree) {
    std::unique_ptr<TempTree> other;
    {
        // TempTree reads TMPDIR only while it is constructed, so the variable is changed just for
        // this block and restored before the function returns.
        ScopedEnv tmp("TMPDIR", "/dev/shm");
        other = std::make_unique<TempTree>();
    }
    struct stat a {};
    struct stat b {};
    // Two folders are on the same file system when their device numbers are equal. The null result
    // then makes the caller skip its test, because a plain rename would do and no copy would be
    // made.
    if (::stat(tree.native().c_str(), &a) != 0 || ::stat(other->native().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev) {
        return nullptr;
    }
    return other;
}

// A rename cannot cross file systems, so contents, mode, time and links have to be carried over by
// a copy, and the source removed after it.
TEST(MoveTargets, AcrossFileSystemsCopiesExactlyAndNeverReplaces) {
    TempTree tree;
    const auto shm = otherFileSystemTree(tree);
    if (!shm) {
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    const std::string content(3 << 20, 'c');
    shm->file("src/big.bin", content);
    // This mode and the old time below differ from what a newly written file would get, so finding
    // them at the destination proves that they were copied.
    shm->setMode("src/big.bin", 0640);
    shm->setModified("src/big.bin", 1000000000);
    shm->file("src/a.txt", "new");
    shm->file("outside.txt", "precious");
    shm->link("src/link", "../outside.txt");
    tree.file("dst/a.txt", "old");
    Services s(*shm);
    // The destination lies in the other tree, outside the folder of the task, so it is entered as
    // one of the task's own destinations.
    EXPECT_TRUE(platform::copyToBuffer(tree.path("dst"), s.task.otherDestination));
    s.target(shm->path("src/big.bin"), tree.path("dst/big.bin"));
    s.target(shm->path("src/a.txt"), tree.path("dst/a.txt"));
    s.target(shm->path("src/link"), tree.path("dst/link"));
    EXPECT_TRUE(s.services.MoveTargets(s.task));
    EXPECT_EQ(s.task.doneCount, 3);
    EXPECT_EQ(tree.read("dst/big.bin"), content);
    EXPECT_EQ(modeOf(tree.native("dst/big.bin")), 0640u);
    const auto info = platform::entryInfo(tree.path("dst/big.bin"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->lastWrite.seconds, 1000000000);
    EXPECT_EQ(tree.read("dst/a.txt"), "old");
    EXPECT_EQ(tree.read("dst/a(2).txt"), "new");
    // Looked at without following it: the relative target does not exist as seen from dst, and the
    // link must be carried over all the same.
    EXPECT_TRUE(isLink(tree.native("dst/link")));
    EXPECT_EQ(shm->read("outside.txt"), "precious");
    EXPECT_FALSE(shm->exists("src/big.bin") || shm->exists("src/a.txt") || shm->exists("src/link"));
}

TEST(MoveTargets, AcrossFileSystemsKeepsTheSourceWhenItCannotGo) {
    TempTree tree;
    const auto shm = otherFileSystemTree(tree);
    if (!shm) {
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    // Without privileges the file can be read and copied, but not removed from this folder, so the
    // move fails only after its first half.
    shm->file("locked/a.txt", "mine"); // a folder only root may change
    tree.folder("dst");
    // Open to everyone, so that making the copy is not what fails.
    tree.setMode("dst", 0777);
    Services s(*shm);
    EXPECT_TRUE(platform::copyToBuffer(tree.path("dst"), s.task.otherDestination));
    s.target(shm->path("locked/a.txt"), tree.path("dst/a.txt"));
    const bool asExpected = testing_support::runWithoutPrivileges(
        [&] { return s.services.MoveTargets(s.task) && s.task.doneCount == 0; });
    EXPECT_TRUE(asExpected);
    EXPECT_EQ(shm->read("locked/a.txt"), "mine");
    // rmdir succeeds only on an empty folder, so this also finds leftovers under hidden or
    // temporary names.
    EXPECT_EQ(::rmdir(tree.native("dst").c_str()), 0) << "no copy and no staging file is left";
}

// ---- list files ----

TEST(ReadListFile, OneLineIsOneEntry) {
    std::string threeHundred;
    std::vector<std::u16string> numbered;
    for (int i = 1; i <= 300; ++i) {
        threeHundred += "entry" + std::to_string(i) + "\n";
        numbered.push_back(u"entry" + platform::fromUtf8(std::to_string(i)));
    }
    const std::string longLine(300, 'L');
    const struct {
        const char* what;
        // Bytes that contain a NUL are given with their length, as the text would otherwise end
        // there. The UTF-16 literal is written in two parts because the letter a is a hex digit
        // and would be taken into the escape before it.
        std::string bytes;
        // A line is taken in pieces of at most 255 bytes: 300 letters give 255 and 45. In the next
        // case the 255th byte would fall inside a character of three bytes, so that piece ends
        // after 254. Pieces and lines of blanks alone are dropped, but blanks around text stay.
        std::vector<std::u16string> entries;
        // 0 when at least one entry was read. A file whose lines were all blank or unreadable ends
        // as kListFileEmpty, even if it has bytes.
        std::int32_t result;
        std::int32_t skipped = 0;
    } cases[] = {
        {"300 lines", threeHundred, numbered, 0},
        {"CRLF line ends", "tmp\r\nold\r\n", {u"tmp", u"old"}, 0},
        {"empty lines and no final line end", "\n\ntmp\n\n\r\n\nold", {u"tmp", u"old"}, 0},
        {"lone CR", "a\rb\r\r\n", {u"a", u"b"}, 0},
        {"a line longer than 255 bytes is read in pieces",
         longLine + "\n",
         {std::u16string(255, u'L'), std::u16string(45, u'L')},
         0},
        {"a piece ends before a character the 255th byte would cut",
         std::string(254, 'a') + "ぼく\n",
         {std::u16string(254, u'a'), u"ぼく"},
         0},
        {"a blank piece is no entry",
         std::string(255, 'x') + "   \n",
         {std::u16string(255, u'x')},
         0},
        {"blanks around text are kept", " tmp \n", {u" tmp "}, 0},
        {"UTF-8 text and byte order mark", "\xEF\xBB\xBFぼく\n", {u"ぼく"}, 0},
        {"an invalid line is left out", "good\n\xff\xfe bad\nok\n", {u"good", u"ok"}, 0, 1},
        {"a cut character is left out", "good\n\x83", {u"good"}, 0, 1},
        {"a line with NUL is left out", std::string("a\0b\nc\n", 6), {u"c"}, 0, 1},
        {"empty file", "", {}, core::kListFileEmpty},
        {"only line ends", "\n\r\n\r", {}, core::kListFileEmpty},
        {"blank-only lines", "  \n\t\n\xE3\x80\x80\n", {}, core::kListFileEmpty},
        {"UTF-16 text with half a unit at its end",
         std::string("\xff\xfe"
                     "a\0\n",
                     5),
         {},
         core::kListFileEmpty,
         1},
    };
    ScopedCodeset codeset;
    // The character set is fixed, so that the cases do not depend on the locale the tests are
    // started in.
    ASSERT_TRUE(codeset.use("C.UTF-8"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("list.txt", c.bytes);
        Services s(tree);
        // Starts at -1, a value no count can have, so a call that never writes the number is
        // noticed.
        std::int32_t skipped = -1;
        const bool read = s.services.ReadListFile(tree.path("list.txt"), s.task, &skipped);
        EXPECT_EQ(read, c.result == 0);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(s.task.result, c.result);
        EXPECT_EQ(s.primaryRows(), c.entries);
        EXPECT_EQ(s.task.progressTotal, static_cast<std::int32_t>(c.entries.size()));
    }
}

TEST(ReadListFile, ReportsAFileThatCannotBeOpened) {
    TempTree tree;
    tree.folder("folder");
    // 17 MiB without any data on disk. The reader refuses a file of this size with the same error
    // as a missing one or a folder.
    tree.sizedFile("huge.txt", 17 * 1024 * 1024);
    for (const char* name : {"missing.txt", "folder", "huge.txt"}) {
        SCOPED_TRACE(name);
        Services s(tree);
        EXPECT_FALSE(s.services.ReadListFile(tree.path(name), s.task));
        EXPECT_EQ(s.task.result, core::kListFileNotOpened);
    }
}

TEST(ReadListFile, ShowsTheCountAndStopsOnAbort) {
    TempTree tree;
    tree.file("list.txt", "a\nb\n");
    Services s(tree);
    EXPECT_TRUE(s.services.ReadListFile(tree.path("list.txt"), s.task));
    ASSERT_FALSE(s.status.shown.empty());
    // The last text shown has the final count, here the two lines a and b.
    EXPECT_EQ(s.status.shown.back(), u"設定ファイルを取得中です 2件");

    Services stopped;
    stopped.task.abortRequested = 1;
    EXPECT_FALSE(stopped.services.ReadListFile(tree.path("list.txt"), stopped.task));
    // The call returns false with result 0, so a caller can tell an abort from a list that could
    // not be read.
    EXPECT_EQ(stopped.task.result, 0);
}

// A Japanese locale of charmap compiled into a temporary folder (Debian ships the sources, not
// the compiled locales). The caller restores LOCPATH.
bool useCompiledLocale(ScopedCodeset& codeset, const TempTree& folder, const std::string& name,
                       const std::string& charmap) {
    // An installed locale is preferred; only without it is one compiled, and LOCPATH changed.
    if (codeset.use(name.c_str())) {
        return true;
    }
    const std::string command =
        "localedef -i ja_JP -c -f " + charmap + " '" + folder.native(name) + "' >/dev/null 2>&1";
    // The exit status says little, as -c writes the locale despite warnings. Whether it can be
    // used is decided by the last line.
    [[maybe_unused]] const int ignored = std::system(command.c_str());
    // Tells the C library to look for locales in this folder, where localedef has just put the new
    // one under its name.
    setenv("LOCPATH", folder.native().c_str(), 1);
    return codeset.use(name.c_str());
}

bool useShiftJisLocale(ScopedCodeset& codeset, const TempTree& folder) {
    return useCompiledLocale(codeset, folder, "ja_JP.SJIS", "SHIFT_JIS");
}

// Restores LOCPATH as it was.
class SavedLocPath {
public:
    SavedLocPath() {
        if (const char* value = std::getenv("LOCPATH")) {
            saved_ = value;
        }
    }
    ~SavedLocPath() {
        if (saved_) {
            setenv("LOCPATH", saved_->c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }
    SavedLocPath(const SavedLocPath&) = delete;
    SavedLocPath& operator=(const SavedLocPath&) = delete;

private:
    std::optional<std::string> saved_;
};

// What a list file's bytes are read as: UTF-8 whenever they are valid UTF-8, whatever the
// locale; otherwise the locale's character set, and CP932 under a plain ASCII locale. A line
// that still is no text is named by its number, and the other lines are read.
TEST(ReadListFile, ChoosesTheCharacterSetByTheBytesAndTheLocale) {
    const std::string sjisFile = "\x83\x74\x83\x40\x83\x43\x83\x8B\r\n"; // ファイル
    const std::string eucFile = "\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB\n";    // ファイル in EUC-JP
    const struct {
        const char* what;
        const char* locale; // compiled when not installed: "ja_JP.EUC-JP"
        std::string bytes;
        std::vector<std::u16string> entries;
        // Line numbers count from 1: in the one case that has any, the line after ok and the
        // Japanese one is number 3.
        std::vector<std::int32_t> unreadableLines;
    } cases[] = {
        {"UTF-8 under C", "C", "ぼく\ntmp\n", {u"ぼく", u"tmp"}, {}},
        {"UTF-8 with its mark under C", "C", "\xEF\xBB\xBFぼく\n", {u"ぼく"}, {}},
        {"CP932 under C", "C", sjisFile + "C:\\temp~\r\n", {u"ファイル", u"C:\\temp~"}, {}},
        {"a line no CP932 under C",
         "C",
         "ok\n" + sjisFile + "\xA0\xA0\n",
         {u"ok", u"ファイル"},
         {3}},
        {"CP932 under a UTF-8 locale", "C.UTF-8", "ok\n" + sjisFile, {u"ok", u"ファイル"}, {}},
        {"UTF-16LE with its mark",
         "C.UTF-8",
         std::string("\xFF\xFE\x7C\x30\x4F\x30\r\0\n\0t\0m\0p\0\n\0", 16),
         {u"ぼく", u"tmp"},
         {}},
        {"UTF-16BE with its mark",
         "C",
         std::string("\xFE\xFF\x30\x7C\x30\x4F\0\n", 8),
         {u"ぼく"},
         {}},
        {"UTF-8 under an EUC-JP locale", "ja_JP.EUC-JP", "ぼく\n", {u"ぼく"}, {}},
        {"EUC-JP under an EUC-JP locale", "ja_JP.EUC-JP", eucFile, {u"ファイル"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree locales;
        TempTree tree;
        tree.file("del.txt", c.bytes);
        // Declared before codeset, so at the end of each case the locale is put back first, then
        // LOCPATH, and the folder with the compiled locale is removed last.
        const SavedLocPath savedLocPath;
        ScopedCodeset codeset;
        const bool available = std::string_view(c.locale) == "ja_JP.EUC-JP"
                                   ? useCompiledLocale(codeset, locales, c.locale, "EUC-JP")
                                   : codeset.use(c.locale);
        if (!available) {
            // A locale that cannot be made fails the test here but lets the remaining cases run.
            ADD_FAILURE() << "locale " << c.locale << " cannot be made (localedef missing?)";
            continue;
        }
        Services s(tree);
        std::vector<std::int32_t> reported;
        // Called for each line that is no text in the chosen character set, with the list's path
        // and the line's number; the raw bytes passed as third argument are not checked here.
        s.services.setUnreadableLineReport(
            [&](std::u16string_view path, std::int32_t line, std::string_view) {
                EXPECT_EQ(path, tree.path("del.txt"));
                reported.push_back(line);
            });
        std::int32_t skipped = -1;
        EXPECT_TRUE(s.services.ReadListFile(tree.path("del.txt"), s.task, &skipped));
        EXPECT_EQ(s.primaryRows(), c.entries);
        EXPECT_EQ(reported, c.unreadableLines);
        // The count handed back and the number of reports must agree.
        EXPECT_EQ(skipped, static_cast<std::int32_t>(c.unreadableLines.size()));
    }
}

TEST(ReadListFile, ReadsShiftJisUnderAJapaneseLocale) {
    TempTree locales;
    TempTree tree;
    // "ファイル", "①番" (a Windows symbol), "C:\temp~" and an invalid lead byte, CRLF ends.
    tree.file("del.txt", "\x83\x74\x83\x40\x83\x43\x83\x8B\r\n"
                         "\x87\x40\x94\xD4\r\n"
                         "C:\\temp~\r\n"
                         "\xA0\xA0\r\n");
    std::vector<std::u16string> rows;
    bool read = false;
    {
        // The block limits the changed locale to the reading itself; the comparisons below run
        // under the restored one.
        ScopedCodeset codeset;
        const char* savedLocPath = std::getenv("LOCPATH");
        // Copied before useShiftJisLocale may call setenv, after which the old pointer need no
        // longer be valid.
        const std::optional<std::string> locPath =
            savedLocPath ? std::optional<std::string>(savedLocPath) : std::nullopt;
        const bool available = useShiftJisLocale(codeset, locales);
        if (available) {
            Services s(tree);
            read = s.services.ReadListFile(tree.path("del.txt"), s.task);
            // Taken out as a copy, because s ends with this block.
            rows = s.primaryRows();
        }
        if (locPath) {
            setenv("LOCPATH", locPath->c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
        if (!available) {
            // Leaves the test at once, so it stands after LOCPATH has been restored.
            GTEST_SKIP() << "no Shift_JIS locale (localedef missing?)";
        }
    }
    EXPECT_TRUE(read);
    // The fourth line is missing because it is no valid text. The backslash and the tilde must
    // stay as they are, although the original Shift_JIS standard has a yen sign and an overline at
    // those two codes.
    const std::vector<std::u16string> expected = {u"ファイル", u"①番", u"C:\\temp~"};
    EXPECT_EQ(rows, expected);
}

} // namespace
