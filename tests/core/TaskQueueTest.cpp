// SPDX-License-Identifier: GPL-3.0-or-later
// The execution list without its window: queueing by hand and by the timetable, subfolders
// first, the task the pump builds, the removal of finished rows, the running task's status with
// its count; and the result-log row of a finished task. The clock is fixed; the subfolder listing
// runs through the built library.
#include "core/TaskQueue.h"

#include "RecordingMessageBox.h"
#include "TempTree.h"
#include "core/ResultRow.h"
#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "core/WorkTable.h"
#include "platform/Text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using core::CommandId;
using core::LocalTime;
using core::QueueOrigin;
using core::TaskQueue;
using core::TaskRecord;
using settings::CommandHead;
using settings::FolderEntry;

// The queue's messages and the text helpers take a command as a plain number, so the tests can
// also send numbers that name no command, such as -1 or the tick.
constexpr std::int32_t id(CommandId command) { return static_cast<std::int32_t>(command); }

// Serves trace and failure messages only; the comparisons themselves stay in UTF-16, where a
// mismatch cannot be blurred by a conversion.
std::string utf8(std::u16string_view text) { return platform::toDisplayUtf8(text); }

// Finds the switch-and-timetable part of one command's settings. The visitor passes the block
// belonging to the command to the lambda, which notes the address of its head. The result refers
// into the entry, so writing through it changes the folder that the queue reads. Call it with a
// real command: the pointer starts as null and is set only when the visitor calls back.
CommandHead& headOf(FolderEntry& entry, CommandId command) {
    CommandHead* head = nullptr;
    settings::visitCommandSettings(entry, command, [&head](auto& block) {
        // A block is either a bare CommandHead or a larger struct with a head inside. The choice
        // must be made at compile time, because a bare head has no member named head and an
        // ordinary if would not compile for it.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(block)>, CommandHead>) {
            head = &block;
        } else {
            head = &block.head;
        }
    });
    return *head;
}

// Switches a command on; includeSubfolders and depth apply to every command but TR.
void enable(FolderEntry& entry, CommandId command, bool includeSubfolders = false, int depth = 0) {
    // The timetable fields are left alone, so a test that needs a start minute or an interval sets
    // it through headOf.
    headOf(entry, command).execute = 1;
    settings::visitCommandSettings(entry, command, [&](auto& block) {
        // A bare head has no subfolder fields to write. Asking for subfolders on such a command is
        // therefore silently without effect, which the TR case further down relies on.
        if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(block)>, CommandHead>) {
            block.includeSubfolders = includeSubfolders ? 1 : 0;
            // The field is one byte wide, hence the cast. A depth of 0 sets no limit, 1 takes the
            // direct subfolders, 2 also those below them. Both subfolder fields are overwritten on
            // each call, so a depth set by hand must come after enable.
            block.subfolderDepth = static_cast<std::uint8_t>(depth);
        }
    });
}

// N is deduced from the field, so the helper fits buffers of different sizes. A failed ASSERT
// leaves this helper but not the test that called it, and it is allowed here because the function
// returns void.
template <std::size_t N> void setText(char16_t (&field)[N], std::u16string_view text) {
    ASSERT_TRUE(settings::setFieldText(field, text));
}

// The date is the same for each time made here, so a step from 23:59 to 00:00 looks like a jump
// back in time. The timetable works with the seconds of the day and has to cope with exactly that.
LocalTime at(int hour, int minute, int second = 0) { return {2026, 5, 17, hour, minute, second}; }

// What the dispatch callback was given, copied out at the moment of the call, so that later pumps
// and completions cannot change what a test looks at.
struct Sent {
    std::int32_t command;
    std::u16string folder;
};

// Holds a queue together with everything it reads: the settings image, the two lists, the library,
// the option hooks and the clock. The tests steer it by changing these members between calls,
// because the queue looks at the image and calls the hooks again rather than keeping a first
// answer.
class TaskQueueTest : public testing::Test {
protected:
    // Takes the next slot of the image and counts it as used. The slot is not cleared: a test that
    // sets entryCount back to 0 and adds a folder gets slot 0 again with its earlier switches
    // still on. The reference stays valid, since the image is not reallocated when folders are
    // added.
    FolderEntry& addFolder(std::u16string_view path) {
        FolderEntry& entry = image->entries[image->entryCount++];
        setText(entry.executionPath, path);
        return entry;
    }
    // A folder of the temporary tree, as the settings hold it.
    std::u16string folderPath(std::string_view relative) { return tree.path(relative) + u"/"; }

    // Row order is kept, as several tests check the order and not just the set of folders.
    std::vector<std::u16string> queuedPaths() const {
        std::vector<std::u16string> paths;
        for (const core::ExecutionRow& row : queue.Rows()) {
            paths.push_back(row.path);
        }
        return paths;
    }
    // Returns a copy, so the text can be compared after the list has changed.
    std::u16string pendingCell(int row, int column) const {
        return std::u16string(lists.PendingIndexList.cell(row, column));
    }
    // One pump tick; what it sent, or nothing.
    std::vector<TaskRecord> pump() {
        // Nothing here reports a completion, so after a pump the first row is still queued and a
        // second pump sends it again. A test that wants the next row calls TaskDoneMessage in
        // between.
        std::vector<TaskRecord> sentRecords;
        // The record belongs to the queue and is passed by reference. It is copied here, so that
        // the checks do not depend on what the queue does with its own record afterwards.
        queue.PumpMessage([&](std::int32_t command, TaskRecord& record) {
            sent.push_back({command, std::u16string(settings::fieldText(record.folderPath))});
            sentRecords.push_back(record);
        });
        return sentRecords;
    }

    // Each lambda reads its member when the queue calls it. Flipping dialogOpen in the middle of a
    // test thus takes effect at the next message, with no need to build the queue again.
    TaskQueue::Hooks hooks() {
        TaskQueue::Hooks h;
        h.runModeOption = [this] { return runModeOption; };
        h.settingsDialogOpen = [this] { return dialogOpen; };
        h.completionPending = [this] { return completionPending; };
        return h;
    }

    testing_support::TempTree tree;
    testing_support::RecordingMessageBox box;
    core::CVimoLibrary library;
    core::CTempDialog lists;
    // Kept on the heap and value-initialised, so a folder starts with its commands off, start
    // minute 0 and no queueing time.
    std::unique_ptr<settings::SettingsData> image = std::make_unique<settings::SettingsData>();
    // In seconds of the day 10:15 is 10 * 3600 + 15 * 60 = 36900. The extra 30 seconds are there
    // to show that the recorded queueing time is cut to the whole minute.
    LocalTime now = at(10, 15, 30);
    int runModeOption = 0;
    bool dialogOpen = false;
    bool completionPending = false;
    std::vector<Sent> sent;
    // Must stay the last member: it is built from the lists, the image, the library and the hooks,
    // which have to exist before it. As members are destroyed in reverse order, it also goes
    // before them.
    TaskQueue queue{lists, *image, library, hooks(), [this] { return now; }};
};

// WF is on in a and c but not in b, so the rows are not consecutive slots. This separates the row
// number from the folder index kept in the pending list.
TEST_F(TaskQueueTest, ByHandQueuesEveryFolderWhoseCommandIsOnInFolderOrder) {
    tree.folder("a");
    tree.folder("b");
    tree.folder("c");
    enable(addFolder(folderPath("a")), CommandId::WF);
    enable(addFolder(folderPath("b")), CommandId::EX);
    enable(addFolder(folderPath("c")), CommandId::WF);

    queue.QueueCommandMessage(id(CommandId::WF));

    const std::vector<core::ExecutionRow> rows = queue.Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The display row and the pending list describe the same task in two places: the texts for the
    // window here, the slot and the run mode there. Both must have the same number of rows in the
    // same order.
    EXPECT_EQ(rows[0], (core::ExecutionRow{u"2026/05/17 10:15:30", u"重複ファイル削除",
                                           u"フォルダ：a", u"処理待ち", folderPath("a")}));
    EXPECT_EQ(rows[1].path, folderPath("c"));
    ASSERT_EQ(lists.PendingIndexList.count(), 2);
    EXPECT_EQ(pendingCell(0, core::pending::kFolderIndex), u"0");
    // The second row names slot 2, the place of c in the settings, and not its own row number 1.
    EXPECT_EQ(pendingCell(1, core::pending::kFolderIndex), u"2");
    EXPECT_EQ(pendingCell(0, core::pending::kRunMode), u"2");
    EXPECT_EQ(pendingCell(1, core::pending::kRunMode), u"2");
    // Queued at 10:15:30 but recorded as 36900, the start of that minute. Intervals are counted
    // from this value, so the seconds at which a message happens to arrive do not shift the
    // timetable.
    EXPECT_EQ(headOf(image->entries[0], CommandId::WF).lastQueuedTime, 10u * 3600 + 15 * 60);
    // WF is off in b, so passing over the folder must leave its time at 0, which the timetable
    // reads as not yet queued.
    EXPECT_EQ(headOf(image->entries[1], CommandId::WF).lastQueuedTime, 0u);
}

TEST_F(TaskQueueTest, NumbersThatAreNoCommandQueueNothing) {
    tree.folder("a");
    FolderEntry& entry = addFolder(folderPath("a"));
    enable(entry, CommandId::WF);
    // The values lie around and between the command numbers. 10 is the code a failed task reports
    // at its end, as NamesByDoneCode shows, and must not be taken for a command.
    for (const std::int32_t number : {0, 10, 12, -1}) {
        SCOPED_TRACE(number);
        queue.QueueCommandMessage(number);
        EXPECT_EQ(queue.Count(), 0);
    }
}

// Folder a gives four rows for WF (deeper, deep, flat and a itself) and c gives two; EX gives one
// row for b and two for c. That makes the nine rows of the one-shot run, which serves as the
// reference for each way of slicing.
TEST_F(TaskQueueTest, QueueingInSlicesGivesTheRowsOfTheOneShotQueueing) {
    tree.folder("a/deep/deeper");
    tree.folder("a/flat");
    tree.folder("b");
    tree.folder("c/sub");
    enable(addFolder(folderPath("a")), CommandId::WF, true);
    enable(addFolder(folderPath("b")), CommandId::EX);
    FolderEntry& c = addFolder(folderPath("c"));
    enable(c, CommandId::WF, true);
    enable(c, CommandId::EX, true);
    // Joins the display row with its pending cells into one string per row, so that a single
    // comparison also notices the two lists falling out of step.
    const auto queued = [this] {
        std::vector<std::u16string> rows;
        for (int row = 0; row < queue.Count(); ++row) {
            rows.push_back(queue.Rows()[static_cast<std::size_t>(row)].name + u" " +
                           queue.Rows()[static_cast<std::size_t>(row)].path + u" " +
                           pendingCell(row, core::pending::kFolderIndex) + u" " +
                           pendingCell(row, core::pending::kRunMode));
        }
        return rows;
    };
    queue.QueueCommandMessage(id(CommandId::WF));
    queue.QueueCommandMessage(id(CommandId::EX));
    const std::vector<std::u16string> oneShot = queued();
    ASSERT_EQ(oneShot.size(), 9u);

    // Three folders for each of two commands; a slice runs on into the next queueing.
    const struct {
        const char* what;
        core::QueueSlice slice;
        // A slice counts registered folders looked at, not rows made: b uses up a place for WF
        // although the command is off there. Six folders to visit at four a slice take two slices,
        // the second one beginning inside the WF queueing and going on through EX.
        int slices;
    } cases[] = {
        {"one folder a slice", core::QueueSlice::Folders(1), 6},
        {"no folders still means one", core::QueueSlice::Folders(0), 6},
        {"four folders a slice", core::QueueSlice::Folders(4), 2},
        {"everything at once", core::QueueSlice::Everything(), 1},
        {"a used-up budget still takes a folder", core::QueueSlice::WallClock({}), 6},
    };
    for (const auto& slicing : cases) {
        SCOPED_TRACE(slicing.what);
        // Starts each slicing from an empty list; otherwise the rows of the previous one would be
        // counted again.
        queue.Clear();
        // Both queueings are begun before the first slice runs, so they have to wait in line and
        // keep their order: the WF rows come first, then those of EX.
        queue.BeginQueueByHand(id(CommandId::WF));
        queue.BeginQueueByHand(id(CommandId::EX));
        queue.BeginQueueByHand(core::kSchedulerTick); // no command: nothing
        // ContinueQueueing returns true while folders are left, so the call that finishes the work
        // returns false and is not counted in the loop. Starting at 1 accounts for it.
        int slices = 1;
        // The loop ends only because each call takes at least one folder, even with a budget of
        // zero folders or zero time. Without that minimum the last case would run forever.
        while (queue.ContinueQueueing(slicing.slice)) {
            ++slices;
        }

        EXPECT_EQ(queued(), oneShot);
        EXPECT_EQ(slices, slicing.slices);
        EXPECT_FALSE(queue.IsQueueing());
    }
}

// The work still waiting is state apart from the rows. If Clear emptied just the rows, the next
// slice would put b and c into a list the user has just cleared.
TEST_F(TaskQueueTest, AClearDropsTheFoldersAQueueingInSlicesHasYetToQueue) {
    for (const char* name : {"a", "b", "c"}) {
        tree.folder(name);
        enable(addFolder(folderPath(name)), CommandId::PK);
    }
    queue.BeginQueueByHand(id(CommandId::PK));
    // One of three folders is done, so the answer is true: b and c are still to come.
    EXPECT_TRUE(queue.ContinueQueueing(core::QueueSlice::Folders(1)));
    EXPECT_EQ(queue.Count(), 1);

    queue.Clear();

    EXPECT_FALSE(queue.IsQueueing());
    EXPECT_FALSE(queue.ContinueQueueing(core::QueueSlice::Folders(1)));
    EXPECT_EQ(queue.Count(), 0);
}

// Options 1 and 2 fix the mode whoever queued the task. With 0 the origin decides: "1" for the
// scheduler and "2" by hand. An option outside the known ones, here 7, gives by hand the same "2"
// as option 0.
TEST(TaskQueueRunMode, FollowsTheOptionThenWhoQueued) {
    const struct {
        int option;
        QueueOrigin origin;
        std::u16string_view mode;
    } cases[] = {
        {0, QueueOrigin::Scheduler, u"1"}, {0, QueueOrigin::ByHand, u"2"},
        {1, QueueOrigin::ByHand, u"1"},    {2, QueueOrigin::Scheduler, u"2"},
        {7, QueueOrigin::ByHand, u"2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << static_cast<int>(c.origin));
        EXPECT_EQ(core::PendingRunMode(c.option, c.origin), c.mode);
    }
}

// Every row comes after the rows of the folders below it, and the registered folder comes last.
void expectDeepestFirst(const std::vector<std::u16string>& paths, const std::u16string& top) {
    // Has to stop here on an empty list, because back() on an empty vector is undefined.
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), top);
    for (std::size_t earlier = 0; earlier < paths.size(); ++earlier) {
        for (std::size_t later = earlier + 1; later < paths.size(); ++later) {
            // A path lies below another when it is longer and begins with it. The closing
            // separator makes the prefix test exact: "top/a/" is no prefix of "top/ab/". Siblings
            // may come in either order, as the listing order is up to the file system.
            EXPECT_FALSE(paths[later].size() > paths[earlier].size() &&
                         paths[later].starts_with(paths[earlier]))
                << utf8(paths[later]) << " comes after " << utf8(paths[earlier]);
        }
    }
}

// The tree holds one of each kind that could be met. A folder with the system flag is left out
// along with what is below it, the link to top/a is not followed or queued, and the file is
// ignored. A folder whose name begins with a dot is taken like an ordinary one.
TEST_F(TaskQueueTest, SubfoldersComeFirstDeepestFirstWithinTheDepthLimit) {
    tree.folder("top/a/a1/a11");
    tree.folder("top/b");
    tree.folder("top/.hidden");
    tree.folder("top/sys/inner");
    tree.setDosFlags("top/sys", platform::attr::kSystem);
    tree.file("top/file.txt");
    tree.link("top/link", tree.native("top/a"));
    const std::u16string top = folderPath("top");
    const struct {
        int depth;
        // Depth is counted from the registered folder: a is at 1, a1 at 2 and a11 at 3. Limit 2
        // therefore drops a11 alone, and 0 keeps them all.
        std::vector<std::string> expected; // besides top itself
    } cases[] = {
        {0, {"top/a/a1/a11", "top/a/a1", "top/a", "top/b", "top/.hidden"}},
        {1, {"top/a", "top/b", "top/.hidden"}},
        {2, {"top/a/a1", "top/a", "top/b", "top/.hidden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        queue.Clear();
        // Gives slot 0 back, so that each case has just the one folder with its own depth.
        image->entryCount = 0;
        enable(addFolder(top), CommandId::EM, true, c.depth);

        queue.QueueCommandMessage(id(CommandId::EM));

        std::vector<std::u16string> paths = queuedPaths();
        // The order has to be checked before the sort below destroys it. After sorting, only the
        // set of folders is compared.
        expectDeepestFirst(paths, top);
        std::vector<std::u16string> expected;
        for (const std::string& relative : c.expected) {
            expected.push_back(folderPath(relative));
        }
        expected.push_back(top);
        std::sort(paths.begin(), paths.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(paths, expected);
    }
}

// The order of names in a folder is not fixed across file systems, so the expected order comes
// from the same library listing and not from the order of creation.
TEST_F(TaskQueueTest, ImmediateSubfoldersComeInListingOrderBeforeTheirFolder) {
    for (const char* name : {"m", "c", "x", "a"}) {
        tree.folder(std::string("top/") + name);
    }
    const std::u16string top = folderPath("top");
    enable(addFolder(top), CommandId::WF, true, 1);
    WorkTable subfolders;
    std::int32_t code = 0;
    ScopedListOptions options{};
    // The one place where the listing is called directly. It must succeed, as an empty table would
    // leave top as the only expected row.
    ASSERT_TRUE(library.GetFolderLST(&subfolders, top, true, false, &code, &options));
    std::vector<std::u16string> expected;
    for (int row = 0; row < subfolders.count(); ++row) {
        // The listing gives bare names, whereas a row holds the full path with its closing
        // separator.
        expected.push_back(top + std::u16string(subfolders.cell(row, listing::kName)) + u"/");
    }
    expected.push_back(top);

    queue.QueueCommandMessage(id(CommandId::WF));

    EXPECT_EQ(queuedPaths(), expected);
}

// The info text of a subfolder's row depends on the command: some show the folder's name, so sub
// and not top, while PK and SZ show their threshold, which is 0 in a fresh entry.
TEST_F(TaskQueueTest, SubfoldersOnlyForCommandsThatIncludeThem) {
    tree.folder("top/sub");
    const std::u16string top = folderPath("top");
    const std::u16string sub = folderPath("top/sub");
    const struct {
        CommandId command;
        bool includeSubfolders;
        std::vector<std::u16string> expected;
        std::u16string_view subfolderInfo;
    } cases[] = {
        {CommandId::WF, false, {top}, u""},
        {CommandId::FF, true, {sub, top}, u"フォルダ：sub"},
        {CommandId::PK, true, {sub, top}, u"日付：0"},
        {CommandId::SZ, true, {sub, top}, u"サイズ：0バイト以下"},
        {CommandId::TR, true, {top}, u""}, // TR is never queued for subfolders
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(core::CommandCode(id(c.command))));
        queue.Clear();
        image->entryCount = 0;
        // The slot is reused, so the commands of earlier cases are still switched on here. That
        // does no harm, because queueing by hand looks at the named command alone.
        enable(addFolder(top), c.command, c.includeSubfolders);

        queue.QueueCommandMessage(id(c.command));

        EXPECT_EQ(queuedPaths(), c.expected);
        if (c.expected.size() > 1) {
            EXPECT_EQ(queue.Rows()[0].info, c.subfolderInfo);
            // A subfolder has no slot of its own, so its row carries the index of the registered
            // folder it was found under. The pump takes the settings for the task from there.
            EXPECT_EQ(pendingCell(0, core::pending::kFolderIndex), u"0");
        }
    }
}

// Each path is either not a usable absolute folder or is the root itself. By hand such a folder
// leaves no trace at all, neither a row nor a queueing time. The timetable differs on this point,
// as TheTimetableMovesOnPastAMissingFolder shows.
TEST_F(TaskQueueTest, FoldersThatCannotBeCleanedAreNotQueued) {
    tree.file("plain.txt");
    const struct {
        const char* what;
        std::u16string path;
    } cases[] = {
        {"empty", u""},
        {"root", u"/"},
        {"root twice", u"//"},
        {"relative", u"relative/"},
        {"missing", folderPath("gone")},
        {"a file", folderPath("plain.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        image->entryCount = 0;
        FolderEntry& entry = addFolder(c.path);
        enable(entry, CommandId::WF, true);

        queue.QueueCommandMessage(id(CommandId::WF));

        EXPECT_EQ(queue.Count(), 0);
        EXPECT_EQ(lists.PendingIndexList.count(), 0);
        EXPECT_EQ(headOf(entry, CommandId::WF).lastQueuedTime, 0u);
    }
}

// Paths are compared by prefix elsewhere, which works only if they end in a separator. A folder
// entered without it must give the same row as one entered with it.
TEST_F(TaskQueueTest, AFolderWithoutItsSeparatorIsQueuedWithIt) {
    tree.folder("a");
    enable(addFolder(tree.path("a")), CommandId::BL);
    queue.QueueCommandMessage(id(CommandId::BL));
    EXPECT_EQ(queuedPaths(), std::vector<std::u16string>{folderPath("a")});
}

TEST_F(TaskQueueTest, SubfolderPathsLongerThanAPathBufferAreLeftOut) {
    const std::u16string top = folderPath("t");
    // The subfolder's full path is top, the name and one closing separator. Taking both of the
    // others from the limit leaves the longest name that fits, so the path of this folder is
    // exactly kMaxPathLength units long.
    const std::size_t fitting = platform::kMaxPathLength - top.size() - 1;
    // 255 is the usual limit for a single name on common file systems. If top is so short that the
    // name would have to be longer, the folder cannot be created and the test has nothing to
    // measure.
    if (fitting + 1 > 255) {
        GTEST_SKIP() << "the temporary folder's path is too short for a name that long";
    }
    const std::string fits(fitting, 'f');
    const std::string tooLong(fitting + 1, 'g');
    tree.folder("t/" + fits);
    // One unit over the limit. The folder inside it has an even longer path, so neither of them
    // may appear; the rest of the listing must still be queued.
    tree.folder("t/" + tooLong + "/inner");
    enable(addFolder(top), CommandId::WF, true);

    queue.QueueCommandMessage(id(CommandId::WF));

    const std::vector<std::u16string> expected{folderPath("t/" + fits), top};
    EXPECT_EQ(queuedPaths(), expected);
    EXPECT_EQ(expected[0].size(), platform::kMaxPathLength);
}

// WF, EM, SW and FF show the last part of the path, with or without a closing separator; the root
// has no such part and shows as "/". For SZ the unit runs from none over K and M to G, and the
// comparison 0, 1, 2 reads 以下, 同一, 以上. An unknown comparison such as 9 adds no word.
TEST(TaskQueueInfoText, NamesTheFolderOrTheThreshold) {
    FolderEntry entry;
    setText(entry.commonKeyword, u"live");
    entry.pk.dayCount = 30;
    const struct {
        CommandId command;
        std::uint32_t sizeValue;
        std::uint8_t unit;
        std::uint8_t compare;
        std::u16string path;
        std::u16string_view info;
    } cases[] = {
        {CommandId::WF, 0, 0, 0, u"/x/photos/", u"フォルダ：photos"},
        {CommandId::EM, 0, 0, 0, u"/x/photos", u"フォルダ：photos"},
        {CommandId::SW, 0, 0, 0, u"/x/", u"フォルダ：x"},
        {CommandId::FF, 0, 0, 0, u"/", u"フォルダ：/"},
        {CommandId::SZ, 100, 1, 2, u"/x/", u"サイズ：100Kバイト以上"},
        {CommandId::SZ, 0, 0, 0, u"/x/", u"サイズ：0バイト以下"},
        {CommandId::SZ, 5, 3, 1, u"/x/", u"サイズ：5Gバイト同一"},
        {CommandId::SZ, 7, 2, 9, u"/x/", u"サイズ：7Mバイト"},
        {CommandId::TR, 0, 0, 0, u"/x/", u"共通キーワード：live"},
        {CommandId::PK, 0, 0, 0, u"/x/", u"日付：30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.info));
        // Set for each case, though only the SZ texts show them, so that no value is left over
        // from the case before.
        entry.sz.sizeValue = c.sizeValue;
        entry.sz.sizeUnit = c.unit;
        entry.sz.sizeCompare = c.compare;
        EXPECT_EQ(core::QueuedInfoText(entry, c.command, c.path), c.info);
    }
}

// A last time of 0 means not yet queued: the command is then due at its start minute in whichever
// hour comes first, 10:15 (36900) as well as 11:15 (40500). After that only the interval counts:
// 36900 + 30 * 60 = 38700 is due and a minute earlier is not. An interval of 0 stands for 60
// minutes.
TEST(TaskQueueTimetable, DueAtTheStartMinuteThenEveryIntervalAlsoPastMidnight) {
    const struct {
        const char* what;
        std::uint8_t startMinute;
        std::uint8_t interval;
        std::uint32_t last;
        // Seconds of the day without a date. From 23:40 (85200) to 00:40 (2400) the difference is
        // taken across midnight: 2400 + 86400 - 85200 = 3600, one full hour, while 00:39 gives
        // 3540. As no date is kept, 11:00 on the next day looks the same as 11:00 on the same day.
        std::uint32_t now;
        bool due;
    } cases[] = {
        {"not yet queued, before its minute", 15, 30, 0, 36840, false},
        {"not yet queued, its minute", 15, 30, 0, 36900, true},
        {"not yet queued, its minute in another hour", 15, 30, 0, 40500, true},
        {"one minute short", 15, 30, 36900, 38640, false},
        {"one interval on", 15, 30, 36900, 38700, true},
        {"interval 0 is an hour, short", 0, 0, 36000, 39540, false},
        {"interval 0 is an hour", 0, 0, 36000, 39600, true},
        {"23:40 then 00:39", 40, 60, 85200, 2340, false},
        {"23:40 then 00:40", 40, 60, 85200, 2400, true},
        {"10:00, ticks stopped until 09:00", 0, 60, 36000, 32400, false},
        {"10:00, then 11:00 the next day", 0, 60, 36000, 39600, true},
        {"23:00 then midnight", 0, 60, 82800, 86400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommandHead head;
        head.startMinute = c.startMinute;
        head.intervalMinutes = c.interval;
        head.lastQueuedTime = c.last;
        // The minute is passed beside the time and must agree with it: 36900 % 3600 / 60 = 15.
        // Midnight counted as 86400 gives 0, as it should.
        const int minute = static_cast<int>(c.now % 3600 / 60);
        EXPECT_EQ(core::IsDue(head, c.now, minute), c.due);
    }
}

// Start minute 15 and interval 30 give rows at 10:15, 10:45 and 11:15. The second tick within
// 10:15 adds nothing, because the queueing time was recorded with the first; otherwise each tick
// in that minute would queue the folder again.
TEST_F(TaskQueueTest, TheTickQueuesAtTheStartMinuteAndThenEveryInterval) {
    tree.folder("a");
    FolderEntry& entry = addFolder(folderPath("a"));
    enable(entry, CommandId::PK);
    headOf(entry, CommandId::PK).startMinute = 15;
    headOf(entry, CommandId::PK).intervalMinutes = 30;
    const struct {
        LocalTime time;
        int rows;
    } ticks[] = {
        {at(10, 14, 59), 0}, {at(10, 15), 1}, {at(10, 15, 40), 1}, {at(10, 44), 1},
        {at(10, 45), 2},     {at(11, 14), 2}, {at(11, 15), 3},
    };
    for (const auto& tick : ticks) {
        SCOPED_TRACE(utf8(core::DateTimeText(tick.time)));
        now = tick.time;
        queue.QueueCommandMessage(core::kSchedulerTick);
        EXPECT_EQ(queue.Count(), tick.rows);
    }
    EXPECT_EQ(headOf(entry, CommandId::PK).lastQueuedTime, 11u * 3600 + 15 * 60);
    // The run mode of a scheduled row is "1" where the same folder started by hand gets "2", the
    // option being 0.
    EXPECT_EQ(pendingCell(0, core::pending::kRunMode), u"1");
}

// The clock stands at 10:15, so start minute 15 is due and TR with 16 is not. The rows go folder
// by folder, and within a folder in the queue's own order of commands: WF comes before SW although
// SW was switched on first.
TEST_F(TaskQueueTest, TheTickQueuesEveryDueCommandOfEveryFolder) {
    tree.folder("a");
    tree.folder("b");
    FolderEntry& a = addFolder(folderPath("a"));
    FolderEntry& b = addFolder(folderPath("b"));
    for (FolderEntry* entry : {&a, &b}) {
        enable(*entry, CommandId::SW);
        enable(*entry, CommandId::WF);
        headOf(*entry, CommandId::SW).startMinute = 15;
        headOf(*entry, CommandId::WF).startMinute = 15;
    }
    enable(b, CommandId::TR);
    headOf(b, CommandId::TR).startMinute = 16;

    queue.QueueCommandMessage(core::kSchedulerTick);

    std::vector<std::u16string> names;
    for (const core::ExecutionRow& row : queue.Rows()) {
        names.push_back(row.name + u" " + row.path);
    }
    const std::vector<std::u16string> expected{
        u"重複ファイル削除 " + folderPath("a"),
        u"サブフォルダ重複ファイル削除 " + folderPath("a"),
        u"重複ファイル削除 " + folderPath("b"),
        u"サブフォルダ重複ファイル削除 " + folderPath("b"),
    };
    EXPECT_EQ(names, expected);
}

// While the dialog is open a tick must not record a queueing time either. If it did, the command
// would count as queued and its turn would be lost without a row.
TEST_F(TaskQueueTest, TheTickWaitsWhileTheSettingsDialogIsOpen) {
    tree.folder("a");
    FolderEntry& entry = addFolder(folderPath("a"));
    enable(entry, CommandId::WF);
    headOf(entry, CommandId::WF).startMinute = 15;
    dialogOpen = true;
    queue.QueueCommandMessage(core::kSchedulerTick);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(headOf(entry, CommandId::WF).lastQueuedTime, 0u);

    queue.QueueCommandMessage(id(CommandId::WF));
    EXPECT_EQ(queue.Count(), 1) << "starting by hand is not held back";
}

// The command was due, so its time is recorded even though no folder is there to queue. The second
// tick proves it: 10:45 is not the start minute, so it is due only as 30 minutes after a recorded
// 10:15.
TEST_F(TaskQueueTest, TheTimetableMovesOnPastAMissingFolder) {
    FolderEntry& entry = addFolder(folderPath("gone"));
    enable(entry, CommandId::EX);
    headOf(entry, CommandId::EX).startMinute = 15;
    headOf(entry, CommandId::EX).intervalMinutes = 30;
    for (const LocalTime time : {at(10, 15), at(10, 45)}) {
        SCOPED_TRACE(time.minute);
        now = time;
        queue.QueueCommandMessage(core::kSchedulerTick);
        EXPECT_EQ(queue.Count(), 0);
        EXPECT_EQ(headOf(entry, CommandId::EX).lastQueuedTime,
                  static_cast<std::uint32_t>(time.hour * 3600 + time.minute * 60));
    }
}

// The start minute is left at 0, yet the tick at 00:00 queues nothing: once a queueing time exists
// the start minute no longer matters. Counted from 23:40, 00:00 is 1200 seconds on, 00:39 is 3540
// and 00:40 is 3600, the full interval.
TEST_F(TaskQueueTest, TheTimetableCrossesMidnight) {
    tree.folder("a");
    FolderEntry& entry = addFolder(folderPath("a"));
    enable(entry, CommandId::FF);
    headOf(entry, CommandId::FF).intervalMinutes = 60;
    headOf(entry, CommandId::FF).lastQueuedTime = 85200; // 23:40
    const struct {
        LocalTime time;
        int rows;
    } ticks[] = {{at(23, 59), 0}, {at(0, 0), 0}, {at(0, 39), 0}, {at(0, 40), 1}};
    for (const auto& tick : ticks) {
        SCOPED_TRACE(utf8(core::DateTimeText(tick.time)));
        now = tick.time;
        queue.QueueCommandMessage(core::kSchedulerTick);
        EXPECT_EQ(queue.Count(), tick.rows);
    }
    EXPECT_EQ(headOf(entry, CommandId::FF).lastQueuedTime, 2400u);
}

// Midnight cannot be recorded as 0, because 0 means not yet queued. It is stored as 86400, the end
// of the day, and still counts as minute 0.
TEST_F(TaskQueueTest, AtMidnightTheTickCountsTheWholeDay) {
    tree.folder("a");
    FolderEntry& entry = addFolder(folderPath("a"));
    enable(entry, CommandId::WF);
    now = at(0, 0, 5);
    queue.QueueCommandMessage(core::kSchedulerTick);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(headOf(entry, CommandId::WF).lastQueuedTime, 86400u);
}

// The pump's task builder, on the same queue.
class TaskBuilder : public TaskQueueTest {};

// A folder whose every setting differs from its neighbours', to see each copied from its place.
FolderEntry& fillSettings(FolderEntry& entry) {
    // SZ, TR and PK are not in this list; the test that needs them switches them on itself.
    const CommandId plain[] = {CommandId::WF, CommandId::FF, CommandId::EM,
                               CommandId::BL, CommandId::EX, CommandId::SW};
    for (const CommandId command : plain) {
        enable(entry, command);
    }
    entry.wf.useRecycleBin = 1;
    entry.ff.includeReadOnly = 1;
    entry.em.useRecycleBin = 1;
    entry.em.includeReadOnly = 1;
    entry.bl.useRecycleBin = 1;
    entry.ex.includeReadOnly = 1;
    entry.sz.useRecycleBin = 1;
    entry.pk.includeReadOnly = 1;
    entry.sw.useRecycleBin = 1;
    entry.sw.includeReadOnly = 1;
    // Must come after the loop above, since enable writes depth 0 into the block of each command
    // it switches on.
    entry.sw.subfolderDepth = 4;
    entry.sz.sizeValue = 100;
    entry.sz.sizeUnit = 1;
    entry.sz.sizeCompare = 2;
    entry.pk.dayCount = 30;
    setText(entry.musicDestination, u"/dst/music/");
    setText(entry.imageDestination, u"/dst/image/");
    setText(entry.videoDestination, u"/dst/video/");
    setText(entry.otherDestination, u"/dst/other/");
    setText(entry.commonKeyword, u"live");
    setText(entry.sparePath, u"/spare/");
    // Music and video on, image and other left off: neighbouring switches differ, so a value
    // copied from the place next to it shows up.
    entry.musicEnabled = 1;
    entry.videoEnabled = 1;
    return entry;
}

TEST_F(TaskBuilder, ThePumpBuildsTheFirstRowsTaskFromItsFolder) {
    tree.folder("a");
    FolderEntry& entry = fillSettings(addFolder(folderPath("a")));
    // Done after the filling. That is harmless to the values set there, because enable touches
    // just the execute switch and the two subfolder fields of the command it is given.
    for (const CommandId command : {CommandId::SZ, CommandId::TR, CommandId::PK}) {
        enable(entry, command);
    }
    const struct {
        // The two flags come from the block of the command that runs, which is why they differ
        // from case to case. TR has neither and gives 0 for both.
        CommandId command;
        std::int32_t recycleBin;
        std::int32_t readOnly;
    } cases[] = {
        {CommandId::WF, 1, 0}, {CommandId::FF, 0, 1}, {CommandId::EM, 1, 1},
        {CommandId::BL, 1, 0}, {CommandId::EX, 0, 1}, {CommandId::SZ, 1, 0},
        {CommandId::TR, 0, 0}, {CommandId::PK, 0, 1}, {CommandId::SW, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(core::CommandCode(id(c.command))));
        // The row of the previous case was pumped but not completed, so it is still first in the
        // list and would be sent again in place of the new one.
        queue.Clear();
        sent.clear();
        queue.QueueCommandMessage(id(c.command));

        const std::vector<TaskRecord> records = pump();

        ASSERT_EQ(records.size(), 1u);
        const TaskRecord& task = records[0];
        EXPECT_EQ(sent[0].command, id(c.command));
        EXPECT_EQ(sent[0].folder, folderPath("a"));
        EXPECT_EQ(settings::fieldText(task.infoText), queue.Rows()[0].info);
        EXPECT_EQ(task.useRecycleBin, c.recycleBin);
        EXPECT_EQ(task.includeReadOnly, c.readOnly);
        // From here on the values are the same for each command: size, day count, destinations and
        // keyword are filled in whether or not the command uses them.
        EXPECT_EQ(task.sizeValue, 100u);
        EXPECT_EQ(task.sizeUnit, 1);
        EXPECT_EQ(task.sizeCompare, 2);
        // The depth is the one from the SW settings, whichever command runs. The other blocks hold
        // 0 here, so a depth taken from the running command would fail for all but SW.
        EXPECT_EQ(task.subfolderDepth, 4);
        EXPECT_EQ(task.dayCount, 30);
        EXPECT_EQ(settings::fieldText(task.musicDestination), u"/dst/music/");
        EXPECT_EQ(settings::fieldText(task.imageDestination), u"/dst/image/");
        EXPECT_EQ(settings::fieldText(task.videoDestination), u"/dst/video/");
        EXPECT_EQ(settings::fieldText(task.otherDestination), u"/dst/other/");
        EXPECT_EQ(settings::fieldText(task.commonKeyword), u"live");
        EXPECT_EQ(settings::fieldText(task.sparePath), u"/spare/");
        EXPECT_EQ(task.musicEnabled, 1);
        EXPECT_EQ(task.imageEnabled, 0);
        EXPECT_EQ(task.videoEnabled, 1);
        EXPECT_EQ(task.otherEnabled, 0);
        // The fields that tell how the run went start empty, so nothing of an earlier task can be
        // read as the result of this one.
        EXPECT_EQ(task.result, 0);
        EXPECT_EQ(task.doneCount, 0);
        EXPECT_EQ(task.abortRequested.load(), 0);
        EXPECT_EQ(settings::fieldText(task.failedItem), u"");
    }
}

TEST_F(TaskBuilder, KeywordTablesAreTheFoldersOwnOrTheCommonOnes) {
    tree.folder("a");
    FolderEntry& entry = addFolder(folderPath("a"));
    enable(entry, CommandId::TR);
    // One marked keyword in the first slot is enough to tell which of the eight tables was copied.
    setText(entry.musicKeywords.slots[0].keyword, u"own music");
    setText(entry.imageKeywords.slots[0].keyword, u"own image");
    setText(entry.videoKeywords.slots[0].keyword, u"own video");
    setText(entry.otherKeywords.slots[0].keyword, u"own other");
    setText(image->commonMusicKeywords.slots[0].keyword, u"common music");
    setText(image->commonImageKeywords.slots[0].keyword, u"common image");
    setText(image->commonVideoKeywords.slots[0].keyword, u"common video");
    setText(image->commonOtherKeywords.slots[0].keyword, u"common other");
    const struct {
        // Each kind chooses for itself. Only the value 1 selects the common table: the 2 in the
        // last case still takes the folder's own.
        std::uint32_t useCommon[4]; // music, image, video, other
        std::u16string_view expected[4];
    } cases[] = {
        {{0, 0, 0, 0}, {u"own music", u"own image", u"own video", u"own other"}},
        {{1, 0, 1, 0}, {u"common music", u"own image", u"common video", u"own other"}},
        {{0, 1, 0, 1}, {u"own music", u"common image", u"own video", u"common other"}},
        {{2, 1, 1, 1}, {u"own music", u"common image", u"common video", u"common other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.useCommon[0] << c.useCommon[1] << c.useCommon[2] << c.useCommon[3]);
        entry.musicUseCommon = c.useCommon[0];
        entry.imageUseCommon = c.useCommon[1];
        entry.videoUseCommon = c.useCommon[2];
        entry.otherUseCommon = c.useCommon[3];
        queue.Clear();
        queue.QueueCommandMessage(id(CommandId::TR));

        const std::vector<TaskRecord> records = pump();

        ASSERT_EQ(records.size(), 1u);
        const TaskRecord& task = records[0];
        EXPECT_EQ(settings::fieldText(task.musicKeywords.slots[0].keyword), c.expected[0]);
        EXPECT_EQ(settings::fieldText(task.imageKeywords.slots[0].keyword), c.expected[1]);
        EXPECT_EQ(settings::fieldText(task.videoKeywords.slots[0].keyword), c.expected[2]);
        EXPECT_EQ(settings::fieldText(task.otherKeywords.slots[0].keyword), c.expected[3]);
    }
}

// The pump sends the first row without removing it; the row goes when its completion comes.
// TaskDoneMessage takes the first row off both lists and marks the new first row as running, even
// before the next pump sends it.
TEST_F(TaskQueueTest, TheFirstRowStaysUntilItsCompletion) {
    tree.folder("a");
    tree.folder("b");
    enable(addFolder(folderPath("a")), CommandId::WF);
    enable(addFolder(folderPath("b")), CommandId::WF);
    queue.QueueCommandMessage(id(CommandId::WF));

    pump();
    queue.SetFirstRowStatus(u"ファイルを検索中です");
    pump(); // during a worker run the same row goes again
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].folder, folderPath("a"));
    // The second pump must not set the status back to its starting text, or the progress shown in
    // the window would flicker away with each tick.
    EXPECT_EQ(queue.Rows()[0].status, u"ファイルを検索中です");
    EXPECT_EQ(queue.Count(), 2);

    queue.TaskDoneMessage();

    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.Rows()[0].path, folderPath("b"));
    EXPECT_EQ(queue.Rows()[0].status, u"処理中");
    ASSERT_EQ(lists.PendingIndexList.count(), 1);
    // The cell moved up together with its row, so it still names slot 1, the folder b, although
    // the row is now the first.
    EXPECT_EQ(pendingCell(0, core::pending::kFolderIndex), u"1");
    EXPECT_EQ(pendingCell(0, core::pending::kRunMode), u"2");
    pump();
    EXPECT_EQ(sent.back().folder, folderPath("b"));

    queue.TaskDoneMessage();
    EXPECT_EQ(queue.Count(), 0);
    sent.clear();
    // With no rows left the pump must not call the dispatch at all.
    pump();
    EXPECT_TRUE(sent.empty());
}

// The count of the running task's status travels beside the text, for the window's bar: it
// goes with the text that shows it and never passes to the next row.
TEST_F(TaskQueueTest, TheFirstRowCarriesTheCountOfItsStatusBesideTheText) {
    tree.folder("a");
    tree.folder("b");
    enable(addFolder(folderPath("a")), CommandId::WF);
    enable(addFolder(folderPath("b")), CommandId::WF);
    queue.QueueCommandMessage(id(CommandId::WF));
    pump();

    queue.SetFirstRowStatus(u"ファイルを削除しています 2/5", core::ProgressCount{2, 5});
    EXPECT_EQ(queue.Row(0)->status, u"ファイルを削除しています 2/5");
    EXPECT_EQ(queue.Row(0)->progress, (core::ProgressCount{2, 5}));
    // The count belongs to the first row alone; a row still waiting has none.
    EXPECT_EQ(queue.Row(1)->progress, std::nullopt);

    queue.SetFirstRowStatus(core::phase::kStopping);
    EXPECT_EQ(queue.Row(0)->progress, std::nullopt) << "a text without a count has none";

    queue.SetFirstRowStatus(u"ファイルを削除しています 4/5", core::ProgressCount{4, 5});
    // The completed row had 4 of 5. The row moving up gets the starting text and no count, so the
    // bar does not begin part-filled.
    queue.TaskDoneMessage();
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.Row(0)->status, u"処理中");
    EXPECT_EQ(queue.Row(0)->progress, std::nullopt);
}

TEST(TaskProgressCount, IsTheCountOfACountedPhaseOnly) {
    namespace phase = core::phase;
    using core::ProgressCount;
    struct Case {
        std::u16string_view phase;
        std::int32_t position;
        std::int32_t total;
        std::optional<ProgressCount> count;
    };
    // A count needs three things: a phase that shows one, a total above 0 and a position that is
    // not negative. Position 0 is valid, so 0 of 7 is an empty bar and not a missing one. A
    // position beyond the total is cut to it, 9 of 3 becoming 3 of 3. The last case is just the
    // beginning of a phase's text, and a partial match must not count.
    const Case cases[] = {
        {phase::kDeletingFiles, 1132, 10000, ProgressCount{1132, 10000}},
        {phase::kCheckingSizes, 0, 7, ProgressCount{0, 7}},
        {phase::kMovingFiles, 100000, 100000, ProgressCount{100000, 100000}},
        {phase::kDeletingFolders, 9, 3, ProgressCount{3, 3}}, // beyond the total: done
        // No share to show.
        {phase::kDeletingFiles, 0, 0, std::nullopt},
        {phase::kDeletingFiles, 5, 0, std::nullopt},
        {phase::kDeletingFiles, -1, 2, std::nullopt},
        {phase::kDeletingFiles, 1, -2, std::nullopt},
        // Phases whose text shows no count: plain, a total ("120件"), none at all.
        {phase::kSearchingFiles, 1, 2, std::nullopt},
        {phase::kReadingListFile, 0, 120, std::nullopt},
        {phase::kStopping, 1, 2, std::nullopt},
        {u"ファイルを削除", 1, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::PhaseCount(c.phase, c.position, c.total), c.count)
            << utf8(c.phase) << " " << c.position << "/" << c.total;
    }
}

// ShowTaskProgress hands the view the text and its count; a view of the text alone (the command
// line's) still gets the text.
TEST(TaskProgressCount, ReachesTheViewBesideTheText) {
    using Shown = std::pair<std::u16string, std::optional<core::ProgressCount>>;
    struct CountingView final : core::StatusView {
        void showStatus(std::u16string_view text) override {
            // Records an empty count, so a call that came in here instead of through showProgress
            // would miss the 3 of 8 expected below.
            shown.push_back({std::u16string(text), {}});
        }
        void showProgress(std::u16string_view text,
                          std::optional<core::ProgressCount> count) override {
            shown.push_back({std::u16string(text), count});
        }
        std::vector<Shown> shown;
    };
    // Overrides the text call alone. The texts still arrive, so the base class's showProgress has
    // to pass its text on to showStatus.
    struct TextView final : core::StatusView {
        void showStatus(std::u16string_view text) override { shown.emplace_back(text); }
        std::vector<std::u16string> shown;
    };
    CountingView counting;
    TextView textOnly;
    for (core::StatusView* view : std::initializer_list<core::StatusView*>{&counting, &textOnly}) {
        auto task = std::make_unique<TaskRecord>();
        task->statusView = view;
        task->progressPos = 3;
        task->progressTotal = 8;
        EXPECT_TRUE(core::ShowTaskProgress(*task, core::phase::kDeletingFiles));
        // Position and total are still 3 and 8 from the call before. The searching phase must
        // ignore them, in the text as well as in the count.
        EXPECT_TRUE(core::ShowTaskProgress(*task, core::phase::kSearchingFiles));
    }
    EXPECT_EQ(counting.shown,
              (std::vector<Shown>{{u"ファイルを削除しています 3/8", core::ProgressCount{3, 8}},
                                  {u"ファイルを検索中です", std::nullopt}}));
    EXPECT_EQ(textOnly.shown, (std::vector<std::u16string>{u"ファイルを削除しています 3/8",
                                                           u"ファイルを検索中です"}));
}

// The argument of FoldersMoved has one number for each old slot: its new slot, or -1 if the folder
// is gone. With {1, -1, 0} a goes from 0 to 1, b is dropped and c goes from 2 to 0. The rows keep
// their queueing order, a before c, although the folders changed places.
TEST_F(TaskQueueTest, RowsFollowTheirMovedFolderAndRowsOfDeletedFoldersGo) {
    for (const char* name : {"a", "b", "c"}) {
        tree.folder(name);
        enable(addFolder(folderPath(name)), CommandId::WF);
    }
    queue.QueueCommandMessage(id(CommandId::WF));
    // An apply deleted b and put c before a.
    const FolderEntry a = image->entries[0];
    image->entries[0] = image->entries[2];
    image->entries[1] = a;
    image->entries[2] = FolderEntry{};
    image->entryCount = 2;

    // The image has been rearranged by now and no pump came in between. A pump at that point would
    // compare the rows with the wrong folders and drop them, as
    // ARowWhoseFolderWasRemovedIsDroppedUnrun shows.
    queue.FoldersMoved({1, -1, 0});

    EXPECT_EQ(queuedPaths(), (std::vector{folderPath("a"), folderPath("c")}));
    ASSERT_EQ(lists.PendingIndexList.count(), 2);
    EXPECT_EQ(pendingCell(0, core::pending::kFolderIndex), u"1");
    EXPECT_EQ(pendingCell(1, core::pending::kFolderIndex), u"0");
    EXPECT_EQ(pendingCell(1, core::pending::kRunMode), u"2");
    pump();
    queue.TaskDoneMessage();
    pump();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].folder, folderPath("a"));
    EXPECT_EQ(sent[1].folder, folderPath("c"));
}

// A row already handed to the worker cannot simply go: its completion removes the first row, and
// that would then be b, which has not run. So the row stays until its completion, with an empty
// index cell because there is no slot left to name.
TEST_F(TaskQueueTest, TheRunningRowOfADeletedFolderFinishesAndTheNextRowRunsWithItsOwnFolder) {
    for (const char* name : {"a", "b"}) {
        tree.folder(name);
        enable(addFolder(folderPath(name)), CommandId::WF);
    }
    queue.QueueCommandMessage(id(CommandId::WF));
    pump(); // a is handed to the worker
    image->entries[0] = image->entries[1];
    image->entries[1] = FolderEntry{};
    image->entryCount = 1;

    queue.FoldersMoved({-1, 0});

    EXPECT_EQ(queuedPaths(), (std::vector{folderPath("a"), folderPath("b")}));
    EXPECT_EQ(pendingCell(0, core::pending::kFolderIndex), u"");
    EXPECT_EQ(pendingCell(1, core::pending::kFolderIndex), u"0");
    pump(); // the worker still runs a: the task goes again as first built
    queue.TaskDoneMessage();
    pump();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].folder, folderPath("a"));
    EXPECT_EQ(sent[2].folder, folderPath("b"));
    // b was sent but has not reported its completion, so its row is still there.
    EXPECT_EQ(queue.Count(), 1);
}

TEST_F(TaskQueueTest, ACompletionDuringThePumpRemovesTheRow) {
    tree.folder("a");
    enable(addFolder(folderPath("a")), CommandId::EM);
    queue.QueueCommandMessage(id(CommandId::EM));
    // A run in the UI thread reports its completion before the dispatch returns.
    queue.PumpMessage([this](std::int32_t, TaskRecord&) { queue.TaskDoneMessage(); });
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(lists.PendingIndexList.count(), 0);
}

// A completion does not say which task it belongs to; it simply removes the first row. Clear
// therefore asks the completionPending hook whether a worker is still busy, and if so the next
// completion is swallowed instead of taking the row of b.
TEST_F(TaskQueueTest, AClearDuringAWorkerRunKeepsTheRowsQueuedAfterIt) {
    tree.folder("a");
    tree.folder("b");
    FolderEntry& a = addFolder(folderPath("a"));
    FolderEntry& b = addFolder(folderPath("b"));
    enable(a, CommandId::WF);
    enable(b, CommandId::EX);
    const struct {
        const char* what;
        bool workerAtClear;
        int rowsAfterCompletion;
    } cases[] = {
        {"the cleared task's completion removes nothing", true, 1},
        {"without a worker the next completion is the new row's", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        queue.QueueCommandMessage(id(CommandId::WF));
        pump();
        // Read by the queue during Clear, so it has to be set just before.
        completionPending = c.workerAtClear;
        queue.Clear();
        EXPECT_EQ(lists.PendingIndexList.count(), 0);
        queue.QueueCommandMessage(id(CommandId::EX));

        completionPending = false;
        queue.TaskDoneMessage();

        EXPECT_EQ(queue.Count(), c.rowsAfterCompletion);
        // The flag is false again, so this Clear leaves no completion to be swallowed in the next
        // case.
        queue.Clear();
    }
}

TEST_F(TaskBuilder, ARowWhoseFolderWasRemovedIsDroppedUnrun) {
    tree.folder("a");
    tree.folder("b");
    tree.folder("c");
    enable(addFolder(folderPath("a")), CommandId::WF);
    enable(addFolder(folderPath("b")), CommandId::WF);
    enable(addFolder(folderPath("c")), CommandId::WF);
    queue.QueueCommandMessage(id(CommandId::WF));
    // The settings dialog removed folder a: b and c moved up one slot.
    image->entries[0] = image->entries[1];
    image->entries[1] = image->entries[2];
    image->entries[2] = FolderEntry{};
    image->entryCount = 2;

    // Row a names slot 0, now b's; row b names slot 1, now c's; row c names slot 2, unused.
    const std::vector<std::u16string> rowsLeft[] = {
        {folderPath("b"), folderPath("c")}, {folderPath("c")}, {}};
    // FoldersMoved is deliberately not called here, so the rows still carry their old indices.
    for (const std::vector<std::u16string>& left : rowsLeft) {
        SCOPED_TRACE(left.size());
        pump();
        EXPECT_EQ(queuedPaths(), left);
        EXPECT_EQ(lists.PendingIndexList.count(), static_cast<int>(left.size()));
        EXPECT_TRUE(sent.empty());
    }
}

// A path that does not fit makes the build fail, since a shortened path would name a different
// folder. The info text is for display only and is cut instead.
TEST_F(TaskBuilder, TextsThatDoNotFit) {
    addFolder(u"/x/");
    // The heading has 5 units, so the text is 105 long. The field holds 64 units with the
    // terminator, which leaves 63 for the text.
    const std::u16string longInfo = u"フォルダ：" + std::u16string(100, u'n');
    // A pair of surrogates across the field's last place.
    const std::u16string pairAtEnd = std::u16string(62, u'p') + u"\U0001F600";
    const struct {
        const char* what;
        // "/x/" with 257 letters and the closing separator is 3 + 257 + 1 = 261 units, the longest
        // path that is built; one letter more is refused.
        std::u16string path;
        std::u16string info;
        bool built;
        std::u16string expectedInfo;
    } cases[] = {
        {"path of 261 units", u"/x/" + std::u16string(257, u'a') + u"/", u"i", true, u"i"},
        {"path of 262 units", u"/x/" + std::u16string(258, u'a') + u"/", u"i", false, u""},
        {"long 情報 is cut", u"/x/", longInfo, true, longInfo.substr(0, 63)},
        {"a pair is not split", u"/x/", pairAtEnd, true, pairAtEnd.substr(0, 62)},
        {"path outside the folder", u"/y/", u"i", false, u""},
        {"path that only starts alike", u"/xy/", u"i", false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto task = core::BuildTaskRecord(*image, 0, CommandId::WF, c.path, c.info);
        ASSERT_EQ(task.has_value(), c.built);
        if (task) {
            EXPECT_EQ(settings::fieldText(task->folderPath), c.path);
            EXPECT_EQ(settings::fieldText(task->infoText), c.expectedInfo);
        }
    }
    // The image has one folder, so index 1 is the first that does not exist. The result is empty
    // rather than a task made from an unused slot.
    EXPECT_FALSE(core::BuildTaskRecord(*image, 1, CommandId::WF, u"/x/", u"").has_value());
}

// Options 1, 2 and 3 give a fixed period whatever the length of the list. Otherwise the period
// shrinks as rows pile up: 1000 below 100 rows, 500 from 100, 100 from 200 and 0 from 300. The
// unknown option 9 with 150 rows gives 500, just as option 0 would.
TEST(TaskQueuePumpPeriod, ByTheOptionOrByTheRowsLeft) {
    const struct {
        int option;
        int rows;
        int period;
    } cases[] = {
        {1, 500, 1000}, {2, 0, 500},   {3, 0, 100},   {0, 0, 1000}, {0, 99, 1000}, {0, 100, 500},
        {0, 199, 500},  {0, 200, 100}, {0, 299, 100}, {0, 300, 0},  {0, 5000, 0},  {9, 150, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.rows);
        EXPECT_EQ(core::PumpPeriodMs(c.option, c.rows), c.period);
    }
}

// The result log's rows.

TaskRecord finishedTask(std::int32_t result, std::uint64_t doneCount,
                        std::u16string_view failedItem = {}) {
    TaskRecord task;
    task.result = result;
    task.doneCount = doneCount;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(platform::copyToBuffer(failedItem, task.failedItem));
    // The folder and the info text both contain a comma on purpose, for the log line test further
    // down.
    EXPECT_TRUE(platform::copyToBuffer(u"/x/a,b/", task.folderPath));
    EXPECT_TRUE(platform::copyToBuffer(u"フォルダ：a,b", task.infoText, 64));
    return task;
}

// With a code other than 10 the text is the count and a phrase chosen by the code: folders for 3,
// moved files for 7, deleted files for the others here. The result does not change it, so 1011
// reads 0件. With 10 it is the failed item, a colon and the message for the result. An empty item
// leaves the colon standing, and a result without a message gives no text at all, not even the
// item.
TEST(ResultRow, StatusTexts) {
    const struct {
        std::int32_t doneCode;
        std::int32_t result;
        std::uint64_t doneCount;
        std::u16string_view failedItem;
        std::u16string_view status;
    } cases[] = {
        {7, 0, 3, u"", u"3件のファイルを移動しました"},
        {11, 0, 289387, u"", u"289387件のファイルを削除しました"}, // beyond 16 bits
        {3, 0, 2, u"", u"2件のフォルダを削除しました"},
        {1, 1011, 0, u"", u"0件のファイルを削除しました"},
        {6, 0, 65535, u"", u"65535件のファイルを削除しました"},
        {10, 1004, 0, u"/d/music/", u"/d/music/：ファイルの移動に失敗しました"},
        {10, 1007, 0, u"a.txt", u"a.txt：ファイルの削除に失敗しました"},
        {10, 1009, 0, u"sub", u"sub：フォルダの削除に失敗しました"},
        {10, 1010, 0, u"", u"：メモリ領域不足"},
        {10, 1017, 0, u"x", u"x：タイマーの起動に失敗しました"},
        {10, 2051, 0, u"type.txt", u"type.txt：ファイルが開けません"},
        {10, 2053, 0, u"b.bin", u"b.bin：ファイルを読込めません"},
        {10, 2055, 0, u"del.txt", u"del.txt：設定ファイルにデータがありません"},
        {10, 2056, 0, u"c.bin", u"c.bin：ファイルサイズの取得に失敗しました"},
        {10, 2054, 0, u"d.bin", u""},
        {10, 1234, 0, u"e.bin", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.doneCode << " " << c.result);
        const TaskRecord task = finishedTask(c.result, c.doneCount, c.failedItem);
        EXPECT_EQ(core::ResultStatusText(c.doneCode, task), c.status);
    }
}

// A dry run's row tells what would be done, and that it was only a preview.
TEST(ResultRow, APreviewsStatusSaysNothingWasDone) {
    // The phrase turns from what was done to what would be done, with the mark for a preview
    // behind it. An error text stays as it is: the failure itself did happen.
    const struct {
        std::int32_t doneCode;
        std::int32_t result;
        std::u16string_view status;
    } cases[] = {
        {1, 0, u"2件のファイルを削除します（プレビュー）"},
        {11, 1011, u"2件のファイルを削除します（プレビュー）"},
        {3, 0, u"2件のフォルダを削除します（プレビュー）"},
        {7, 0, u"2件のファイルを移動します（プレビュー）"},
        {10, 1007, u"a.txt：ファイルの削除に失敗しました"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.doneCode << " " << c.result);
        // A failed item is set in each case, though only code 10 shows it; the counted texts must
        // not pick it up.
        const TaskRecord task = finishedTask(c.result, 2, u"a.txt");
        EXPECT_EQ(core::ResultStatusText(c.doneCode, task, core::RunKind::Preview), c.status);
    }
}

// A task asked to stop tells so at its end: the row shows what went before the stop, marked.
TEST(ResultRow, AStoppedTasksStatusSaysSo) {
    // The mark for a stop goes at the very end, after that for a preview. Where there is no
    // message to begin with, the text stays empty instead of consisting of the mark alone.
    const struct {
        std::int32_t doneCode;
        std::int32_t result;
        core::RunKind kind;
        std::u16string_view status;
    } cases[] = {
        {1, 0, core::RunKind::Real, u"3件のファイルを削除しました（中断）"},
        {9, 1011, core::RunKind::Real, u"3件のファイルを削除しました（中断）"},
        {3, 0, core::RunKind::Real, u"3件のフォルダを削除しました（中断）"},
        {7, 0, core::RunKind::Real, u"3件のファイルを移動しました（中断）"},
        {7, 0, core::RunKind::Preview, u"3件のファイルを移動します（プレビュー）（中断）"},
        {10, 1004, core::RunKind::Real, u"a.txt：ファイルの移動に失敗しました（中断）"},
        {10, 4242, core::RunKind::Real, u""}, // no message: still nothing to show
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.doneCode << " " << c.result);
        TaskRecord task = finishedTask(c.result, 3, u"a.txt");
        // Taken before the stop is requested, to show that the mark comes from the request and
        // from nothing else in the task.
        const std::u16string unmarked = core::ResultStatusText(c.doneCode, task, c.kind);
        EXPECT_EQ(unmarked.find(core::kStoppedMark), std::u16string::npos);
        task.abortRequested = 1;
        // The same text has to come out through the finished row and through the direct call.
        EXPECT_EQ(core::MakeResultRow(c.doneCode, task, {2026, 1, 2, 3, 4, 5}, c.kind).status,
                  c.status);
        EXPECT_EQ(core::ResultStatusText(c.doneCode, task, c.kind), c.status);
    }
}

// The code for SW is 11 and not 9, as 10 is taken by the error row. Codes without a name give an
// empty text, which in turn leaves the row without a colour.
TEST(ResultRow, NamesByDoneCode) {
    const struct {
        std::int32_t doneCode;
        std::u16string_view name;
    } cases[] = {
        {1, u"重複ファイル削除"},
        {2, u"同名フォルダ⇔ファイル名削除"},
        {3, u"空フォルダ削除"},
        {4, u"未登録拡張子削除"},
        {5, u"ブラックリストファイル削除"},
        {6, u"指定サイズファイル削除"},
        {7, u"ファイル移動"},
        {8, u"日付別一括削除"},
        {11, u"サブフォルダ重複ファイル削除"},
        {10, u"エラー"},
        {9, u""},
        {0, u""},
        {12, u""},
        {0x10000, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doneCode);
        EXPECT_EQ(core::DoneCodeName(c.doneCode), c.name);
    }
}

// Option 0 logs each task. Option 1 leaves out a task that ended with result 0 or 1011 and a count
// of 0; one item done, or another result such as 2051, is enough to log it.
TEST(ResultRow, WriteLogLeavesOutTasksThatChangedNothing) {
    const struct {
        int option;
        std::int32_t result;
        std::uint16_t doneCount;
        bool logged;
    } cases[] = {
        {0, 0, 0, true},    {1, 0, 0, false},   {1, 1011, 0, false}, {1, 0, 1, true},
        {1, 1011, 5, true}, {1, 2051, 0, true}, {1, 1007, 0, true},  {0, 2051, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.result << " " << c.doneCount);
        EXPECT_EQ(core::IsLoggedResult(c.option, finishedTask(c.result, c.doneCount)), c.logged);
    }
    // Result 0 and count 0 is the very combination option 1 leaves out, so it is the stop request
    // alone that gets this task into the log.
    TaskRecord stopped = finishedTask(0, 0);
    stopped.abortRequested.store(1);
    EXPECT_TRUE(core::IsLoggedResult(1, stopped)) << "a stopped task always says so";
}

TEST(ResultRow, TheRowOfAFinishedTaskAndItsLogLine) {
    const TaskRecord task = finishedTask(0, 1);
    const core::ResultRow row = core::MakeResultRow(1, task, at(9, 5, 7));
    EXPECT_EQ(row, (core::ResultRow{u"2026/05/17 09:05:07", u"重複ファイル削除", u"フォルダ：a,b",
                                    u"1件のファイルを削除しました", u"/x/a,b/"}));
    // Cells are neither quoted nor escaped.
    EXPECT_EQ(core::LogFileLine(row), u"2026/05/17 09:05:07,重複ファイル削除,フォルダ：a,b,"
                                      u"1件のファイルを削除しました,/x/a,b/");
    // 9999 has no message, so the status is empty, but the row still names itself an error and can
    // be noticed in the log.
    const core::ResultRow failed =
        core::MakeResultRow(core::kFailedDone, finishedTask(9999, 0), at(9, 5, 7));
    EXPECT_EQ(failed.name, u"エラー");
    EXPECT_EQ(failed.status, u"");
    // Empty cells keep their commas, so the number of columns stays the same.
    EXPECT_EQ(core::LogFileLine(core::ResultRow{}), u",,,,");
}

// The colour is looked up by the displayed name, not by the code. The names here must match those
// of DoneCodeName letter for letter, so changing a name there without changing it here takes the
// colour from its rows.
TEST(ResultRow, ColoursByName) {
    const struct {
        std::u16string_view name;
        std::optional<core::RowColour> colour;
    } cases[] = {
        {u"重複ファイル削除", core::RowColour{220, 255, 255}},
        {u"同名フォルダ⇔ファイル名削除", core::RowColour{255, 220, 255}},
        {u"空フォルダ削除", core::RowColour{255, 255, 220}},
        {u"未登録拡張子削除", core::RowColour{220, 220, 255}},
        {u"ブラックリストファイル削除", core::RowColour{255, 220, 220}},
        {u"指定サイズファイル削除", core::RowColour{220, 255, 220}},
        {u"ファイル移動", core::RowColour{200, 220, 255}},
        {u"日付別一括削除", core::RowColour{255, 200, 220}},
        {u"サブフォルダ重複ファイル削除", core::RowColour{220, 255, 200}},
        {u"エラー", core::RowColour{255, 64, 64}},
        {u"", std::nullopt},
        {u"何か", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        EXPECT_EQ(core::ResultRowColour(c.name), c.colour);
    }
}

TEST(ResultRowDate, IsZeroPadded) {
    EXPECT_EQ(core::DateTimeText({2026, 1, 2, 3, 4, 5}), u"2026/01/02 03:04:05");
    // The year is padded to four digits as well, so the texts keep one length and sort by time
    // when compared as text.
    EXPECT_EQ(core::DateTimeText({999, 12, 31, 23, 59, 59}), u"0999/12/31 23:59:59");
}

} // namespace
