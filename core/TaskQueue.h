// SPDX-License-Identifier: GPL-3.0-or-later
// The execution list without its window: the queue of pending tasks with its timetable. Rows
// enter from the scheduler tick or from a command started by hand, a folder's subfolders
// first; the pump builds the first row's task and hands it to the dispatcher; the completion
// removes the first row. PendingIndexList runs parallel to the rows. The window program shows
// the rows; the command line drives the queue directly.
#pragma once

#include "core/ResultRow.h"
#include "core/TaskRecord.h"
#include "core/WorkLists.h"
#include "settings/SettingsData.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class CVimoLibrary;

// Columns of the execution list.
namespace execution {
inline constexpr int kDate = 0;
inline constexpr int kName = 1;
inline constexpr int kInfo = 2;
inline constexpr int kStatus = 3;
inline constexpr int kPath = 4;
} // namespace execution

inline constexpr std::u16string_view kPendingStatus = u"処理待ち";

struct ExecutionRow {
    std::u16string date;
    std::u16string name;
    std::u16string info;
    std::u16string status;
    std::u16string path;
    // The count status shows as numbers, while the running task reports a counted phase.
    std::optional<ProgressCount> progress = std::nullopt;

    friend bool operator==(const ExecutionRow&, const ExecutionRow&) = default;
};

// Who queued a task. With OPTION 0 a scheduled task runs in the UI thread and one started by
// hand on the worker.
enum class QueueOrigin { Scheduler, ByHand };

// The RunMode text stored with a pending row: OPTION 1 "1", OPTION 2 "2", otherwise ("自動")
// "1" for the scheduler and "2" by hand.
std::u16string_view PendingRunMode(int runModeOption, QueueOrigin origin);

// The 情報 text of a queued row: the folder's own name for WF, FF, EM, EX, BL and SW, the
// threshold for SZ and PK, the common keyword for TR.
std::u16string QueuedInfoText(const settings::FolderEntry& entry, CommandId command,
                              std::u16string_view path);

// The time of day the timetable counts in: hour × 3600 + minute × 60 seconds, computed by the
// library (0 at midnight and when the library is unavailable).
std::uint32_t TimetableSeconds(CVimoLibrary& library, const LocalTime& time);

// Whether a command is due at now (timetable seconds, with midnight counted as 86,400 rather
// than 0) and the current minute of the hour. Not yet queued: at its start minute. Otherwise one
// interval after its last queueing, also across midnight. The arithmetic is unsigned 32-bit, as the
// fields are stored.
[[nodiscard]] bool IsDue(const settings::CommandHead& head, std::uint32_t now, int currentMinute);

// The pump's next period in milliseconds from the EXECUTE option and the rows then queued.
int PumpPeriodMs(int executeOption, int rowCount);

// How long one slice of a queueing by hand may take before the event loop gets its turn.
inline constexpr std::chrono::milliseconds kQueueSliceBudget{30};

// How much of a queueing by hand one slice takes before the event loop gets its turn, always at
// least one folder. The program queues folders until a wall-clock budget is used up, which keeps
// the window responsive however slow the machine; a fixed number of folders a slice gives the
// same slices on any machine, which trials need. A folder counts whether or not its command is
// switched on.
class QueueSlice {
public:
    static constexpr QueueSlice WallClock(std::chrono::milliseconds budget) {
        return QueueSlice(budget, 1);
    }
    static constexpr QueueSlice Folders(std::size_t count) {
        return QueueSlice(std::nullopt, std::max<std::size_t>(count, 1));
    }
    // Every folder left, in one slice.
    static constexpr QueueSlice Everything() {
        return Folders(std::numeric_limits<std::size_t>::max());
    }

    // Whether a slice that has taken folders folders in elapsed has had its share.
    [[nodiscard]] constexpr bool IsUsedUp(std::size_t folders,
                                          std::chrono::steady_clock::duration elapsed) const {
        if (folders < minimumFolders_) {
            return false;
        }
        return !budget_ || elapsed >= *budget_;
    }

private:
    constexpr QueueSlice(std::optional<std::chrono::milliseconds> budget, std::size_t folders)
        : budget_(budget), minimumFolders_(folders) {}

    std::optional<std::chrono::milliseconds> budget_; // nothing: the folder count alone decides
    std::size_t minimumFolders_;                      // the count, or the least under a budget
};

// The program's slices.
inline constexpr QueueSlice kProgramQueueSlice = QueueSlice::WallClock(kQueueSliceBudget);

// The task of a row: a zero-filled record with the row's path and 情報 and the folder's settings
// of the command. Nothing when the folder index is not in use, when the path does not lie in
// that folder (the row was queued before the folders were edited) or does not fit folderPath.
// An 情報 text longer than infoText holds is cut (it is only shown).
[[nodiscard]] std::optional<TaskRecord> BuildTaskRecord(const settings::SettingsData& image,
                                                        std::size_t folderIndex, CommandId command,
                                                        std::u16string_view path,
                                                        std::u16string_view info);

class TaskQueue {
public:
    struct Hooks {
        std::function<int()> runModeOption;       // OPTION, read at every queueing
        std::function<bool()> settingsDialogOpen; // the scheduler tick waits while it is open
        std::function<void()> rowsChanged;        // after rows came or went (the view repaints)
        // Whether a task already handed over has yet to report its completion (the dispatcher
        // has a worker). A clear at such a time keeps that completion from removing a row that
        // was queued afterwards and has not run.
        std::function<bool()> completionPending;
    };
    // RunTaskMessage to the main frame; returns when the dispatcher is done with the record.
    using RunTask = std::function<void(std::int32_t command, TaskRecord& record)>;

    // image: the live settings (the queue writes the last-queued times). library: the binder,
    // for the time of day and the subfolder listing.
    TaskQueue(CTempDialog& lists, settings::SettingsData& image, CVimoLibrary& library,
              Hooks hooks = {}, Clock clock = CurrentLocalTime);
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // kSchedulerTick queues every folder and command whose time has come; a CommandId queues
    // that command for every folder whose execute flag for it is set.
    void QueueCommandMessage(std::int32_t command);

    // Queueing by hand in slices: the same rows in the same order as QueueCommandMessage with
    // that command, but folder by folder, so that the event loop keeps running between slices
    // when hundreds of folders each bring a large tree. A queueing begun while another is
    // unfinished follows it. Clear drops what is still unqueued, as it would have removed it.
    void BeginQueueByHand(std::int32_t command);
    // Queues folder after folder of the queueings begun until slice has had its share. True
    // while folders are left.
    [[nodiscard]] bool ContinueQueueing(QueueSlice slice = kProgramQueueSlice);
    [[nodiscard]] bool IsQueueing() const;

    // Queues command for the folder at folderIndex at path: nothing for a missing folder, an
    // empty path, the root, a relative path or one too long for a task's folderPath. The row's
    // path always ends with a separator. For a top-level folder whose command includes
    // subfolders (never TR), its subfolders come first, deepest first, within the depth limit;
    // system folders are neither queued nor entered.
    void QueueFolder(std::size_t folderIndex, CommandId command, std::u16string_view path,
                     bool topLevel, QueueOrigin origin);

    // The pump: builds the first row's task and hands it to runTask, without holding the lock,
    // so the completion can arrive during the call. The first row stays until its completion;
    // every call sends its task again, as first built (the dispatcher ignores it while its
    // worker runs). A row that
    // cannot be built is dropped with an event-log entry, and nothing is sent.
    void PumpMessage(const RunTask& runTask);

    // The completion of the first row's task: the row goes, the next one shows "処理中". A
    // completion of a task whose row was cleared meanwhile removes nothing.
    void TaskDoneMessage();

    // Empties the list (the menu's 処理待ちリストを一括クリア).
    void Clear();

    // After the folders were moved or deleted (newSlotOfOldSlot[old] is the new slot, -1 for a
    // deleted folder): every row follows its folder to the new slot, and the rows of deleted
    // folders go, so that no row runs one folder's settings on another folder's path. The first
    // row, once handed to the dispatcher, stays until its completion; as its task is already
    // built, it no longer names a folder when its folder was deleted.
    void FoldersMoved(const std::vector<int>& newSlotOfOldSlot);

    // The 状態 cell of the first row: "処理中" and the progress texts of the running task, with
    // the count a text shows as numbers (nothing for a text without one). Without notify the
    // view is not told; it shows the text when it next reads the row.
    void SetFirstRowStatus(std::u16string_view status,
                           std::optional<ProgressCount> progress = std::nullopt,
                           bool notify = true);

    std::vector<ExecutionRow> Rows() const;
    // One row; nothing for an index not in the list.
    [[nodiscard]] std::optional<ExecutionRow> Row(int index) const;
    int Count() const;

private:
    struct QueuedRow {
        ExecutionRow shown;
        std::uint64_t ticket = 0; // tells rows apart, also rows with equal texts
    };
    struct FolderRequest {
        std::size_t folderIndex = 0;
        CommandId command = CommandId::WF;
        std::u16string_view runMode;
        std::uint32_t timeOfDay = 0;
    };
    struct BuiltTask {
        BuiltTask(std::uint64_t t, std::int32_t c, const TaskRecord& r)
            : ticket(t), command(c), record(r) {}
        std::uint64_t ticket = 0;
        std::int32_t command = 0;
        TaskRecord record;
    };
    // A queueing by hand under way: the folder it takes next.
    struct HandQueueing {
        CommandId command = CommandId::WF;
        std::size_t nextFolder = 0;
    };

    void queueDueCommands();
    void queueByHand(CommandId command);
    void queueFolderByHand(CommandId command, std::size_t folderIndex);
    void dropFinishedQueueings();
    void queueTree(const FolderRequest& request, const std::u16string& folder, int level,
                   WorkTable& scratch);
    void appendRow(const FolderRequest& request, const std::u16string& folder);
    // The first row's task, built from the settings when the row is first sent and sent as
    // built from then on. Called with PendingListLock held.
    // Nothing when the queue is empty or the first row cannot be built (it is then dropped).
    const BuiltTask* firstTask();
    // Both lists lose their first row. Called with PendingListLock held.
    void removeFirstRow();
    // Whether the first row's task has been handed to the dispatcher. Called with
    // PendingListLock held.
    [[nodiscard]] bool firstRowSent() const;
    void notifyRowsChanged() const;
    std::size_t folderCount() const;

    CTempDialog& lists_;
    settings::SettingsData& image_;
    CVimoLibrary& library_;
    Hooks hooks_;
    Clock clock_;

    // Guards rows_ and PendingIndexList, and with them sent_ and orphanedCompletion_.
    mutable std::mutex PendingListLock;
    std::deque<QueuedRow> rows_;
    std::uint64_t nextTicket_ = 1;
    // The first row's task once it has been sent to the dispatcher.
    std::optional<BuiltTask> sent_;
    // The list was cleared while a completion was pending: that completion removes no row.
    bool orphanedCompletion_ = false;

    // Queueings by hand still under way, oldest first; only the owning thread touches them.
    std::deque<HandQueueing> handQueueings_;
};

} // namespace core
