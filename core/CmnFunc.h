// SPDX-License-Identifier: GPL-3.0-or-later
// The services every cleaning command shares: progress and abort, pacing, deleting or moving
// the items a command collected in TargetList, free "(n)" names, missing folders and the
// user's list files. CCmnFunc is the front the commands use; its work lies in these files:
//   CmnFunc.cpp         construction, options and hooks, the task scope and the items reached
//                       beneath it, and forwarding to the files below
//   TaskProgress.*      the phase texts, the status text, pacing
//   TargetDeletion.cpp  deleting and trashing TargetList rows, the thumbnail cache
//   TargetMoves.cpp     moving TargetList rows (making their destinations' missing folders)
//                       and removing the folders they leave empty
//   TargetRules.*       what deletions and moves share: the task's folders, changed items
//   FreeNames.*         the free "(n)" names
//   ListFiles.*         reading a user's list file
#pragma once

#include "core/DryRunItem.h"
#include "core/DryRunState.h"
#include "core/FreeNames.h"
#include "core/ListFiles.h"
#include "core/RunJournal.h"
#include "core/TaskProgress.h"
#include "core/TaskRecord.h"
#include "core/TaskScope.h"
#include "core/WorkLists.h"
#include "platform/FileSystem.h"
#include "platform/HeldFolder.h"
#include "platform/UserLock.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace core {

// Result codes the services set (those of the list files are in ListFiles.h).
inline constexpr std::int32_t kNoFreeName = 1004; // no "(n)" name could be made
// The task's folder is no longer a real folder beneath its registered folder (a link was put
// in its place, or it is gone): the task does nothing.
inline constexpr std::int32_t kNotARealFolder = 1018;
// The run's journal could not be written: the action it was to record was not taken, and the
// task stopped there.
inline constexpr std::int32_t kJournalFailed = 1019;

// A text the task needs does not fit where it must go: a folder of the task's record without
// its terminator, or a search pattern or path longer than the kernel takes (PATH_MAX). The
// task did nothing; failedItem names the text.
inline constexpr std::int32_t kTextTooLong = 1020;

// Not an errno: an action that was not taken because its journal line could not be written.
inline constexpr int kJournalRefused = ECANCELED;

// The identity an item was decided with, from what its listing or check found.
inline ItemIdentity IdentityOf(const platform::EntryInfo& info) {
    const auto type = info.isLink     ? ItemIdentity::Type::Link
                      : info.isFolder ? ItemIdentity::Type::Folder
                                      : platform::typeOf(static_cast<mode_t>(info.mode));
    return {type, info.device, info.inode};
}

// An item a real run acted on, told right after the action.
struct ActionDone {
    enum class Kind { Trash, Delete, Move };
    Kind kind = Kind::Delete;
    std::u16string path;        // the item as it was reached
    std::u16string duplicateOf; // a duplicate's kept copy; empty otherwise
    std::string trashPath;      // a trashed item's native path in the trash's files/
    std::u16string destination; // a move's
};

class CCmnFunc {
public:
    // cpuOption: the CPU option (0 no pause, 1 and 2 short pauses between steps).
    explicit CCmnFunc(CTempDialog& lists, int cpuOption = 0);
    ~CCmnFunc();
    CCmnFunc(const CCmnFunc&) = delete;
    CCmnFunc& operator=(const CCmnFunc&) = delete;

    void setCpuOption(int cpuOption);
    int cpuOption() const { return cpuOption_.load(); }

    // A dry run takes every step but the final deletion or move: each item that would go is
    // handed to report and counted, and nothing on disk changes (no folders made, no Thumbs.db
    // removed). An empty report makes runs real again.
    using DryRunReport = std::function<void(const DryRunItem& item)>;
    void setDryRun(DryRunReport report) {
        dryRun_ = std::move(report);
        dryRunState_.clear();
    }
    [[nodiscard]] bool isDryRun() const { return static_cast<bool>(dryRun_); }
    // Whether an earlier step of this dry run pretended to delete or move path away (always
    // false outside a dry run). Lets a command that lists the disk see what a real run's
    // earlier tasks would have left.
    [[nodiscard]] bool IsGoneInDryRun(std::u16string_view path) const {
        return dryRun_ && dryRunState_.isGone(path);
    }

    // The journal every deletion into the trash, every move and the count of permanent
    // deletions are written to, so that the run can be undone; nullptr for none (the default,
    // and always in a dry run).
    void setJournal(RunJournal* journal) { journal_ = journal; }
    // Journals every task on its own, in folder, for a program whose result log shows a row
    // per task (the window): a task's journal is made when it first acts. Set before any task
    // runs.
    void setTaskJournals(std::string folder) { taskJournalFolder_ = std::move(folder); }

    // Limits the deletions and moves of command's tasks to these items (their paths, as a dry
    // run names them): an item such a task selects that is not among them is left as if it
    // were gone. For running what a preview showed and the user kept ticked; tasks of other
    // commands are not limited, and std::nullopt lifts the limit. Set while no task runs.
    using ItemSet = std::unordered_set<std::u16string>;
    void setPermittedItems(std::optional<ItemSet> items, CommandId command = CommandId::WF) {
        permitted_ = std::move(items);
        permittedCommand_ = command;
    }

    // Opens the folders the task acts in and holds them until EndTask (see TaskScope.h). False,
    // with result kNotARealFolder and the folder as failedItem, when the task's folder is not a
    // real folder reached beneath its registered folder without a link: the task must then do
    // nothing. Services called without it open the task's folders themselves.
    // command names the task's command for its journal.
    // False, with result kTextTooLong and the field's text as failedItem, when a folder of the
    // record holds no terminator: the task must do nothing rather than act on a folder cut short.
    // A real run (not a dry run) first takes platform::kActingLock and holds it until EndTask,
    // so that the tasks of the user's processes (the window, the scheduler, a by-hand
    // dustra-cli) act one at a time: while another holds it the status shows
    // phase::kWaitingForOthers and the wait report is told once. A stop request ends the wait:
    // false, result 0, and the task must do nothing. A lock folder that cannot be used keeps no
    // task from running: it acts without the lock, and an event-log entry says so.
    [[nodiscard]] bool BeginTask(TaskRecord& task, std::optional<CommandId> command = std::nullopt);
    void EndTask();
    // Told once when a task begins to wait for another process's task (see BeginTask).
    void setWaitReport(std::function<void()> report) { waitReport_ = std::move(report); }
    // The task's registered folder as BeginTask holds it open, for listings to start from;
    // -1 when no scope is open for this task.
    int ScopeFolderFd(const TaskRecord& task) const {
        return scope_.isFor(task) ? scope_.registeredFd() : -1;
    }
    // The task's registered folder and its own folder as BeginTask holds them, with the texts
    // and native names made once when the task began; nullptr when no scope is ready for this
    // task (the caller then reaches the folder from the record's text).
    const platform::HeldFolder* HeldRegisteredFolder(const TaskRecord& task) const {
        return scope_.isFor(task) && scope_.registeredFolder().isOpen() ? &scope_.registeredFolder()
                                                                        : nullptr;
    }
    const platform::HeldFolder* HeldTaskFolder(const TaskRecord& task) const {
        return scope_.isFor(task) && scope_.taskFolder().isOpen() ? &scope_.taskFolder() : nullptr;
    }
    // The task's folder as text, ending with a separator, as BeginTask made it; nullptr when no
    // scope was opened for this task.
    const std::u16string* HeldTaskFolderText(const TaskRecord& task) const {
        return scope_.isFor(task) ? &scope_.taskFolderText() : nullptr;
    }

    // Told of every item that could not be deleted, trashed or moved for a reason other than
    // having changed since it was selected (no space, no permission, the trash refused): what
    // was tried, the path and the errno. Each also goes to the event log, and the task's
    // failedCount counts them. A folder or file that could not be read (whoever listed it while
    // these services live) comes as Read, from the thread that met it.
    // Read: a folder that exists could not be listed or a file not read (the path is the
    // item's). Journal: the run's journal could not be written (the path is the journal's).
    enum class FailedAction { Delete, Trash, Move, Read, Journal };
    using FailureReport =
        std::function<void(FailedAction action, std::u16string_view path, int error)>;
    void setFailureReport(FailureReport report) { failureReport_ = std::move(report); }
    // Told of every item a real run deleted, trashed or moved, right after it happened.
    using ActionReport = std::function<void(const ActionDone& done)>;
    void setActionReport(ActionReport report) { actionReport_ = std::move(report); }
    // Told of every line of a list file that could not be read as text (see ListFiles.h).
    void setUnreadableLineReport(UnreadableLineReport report) {
        unreadableLineReport_ = std::move(report);
    }
    // Called right before each item is deleted, trashed or moved, after every check: lets
    // tests change the tree at the very moment a real run could meet such a change.
    using ActionHook = std::function<void(std::u16string_view path)>;
    void setBeforeActionHook(ActionHook hook) { beforeAction_ = std::move(hook); }

    // Composes the status text into progressText and shows it in the status view (without a
    // view it is only composed). False, with progressText "処理を中断しています" and the view
    // left as it was, when the task is asked to stop; also when the stop was asked while the
    // view showed the text. Without a phase: true, nothing done.
    [[nodiscard]] bool ReportProgress(TaskRecord& task,
                                      std::optional<std::u16string_view> phaseText) const;
    // Pauses between two steps by the CPU option.
    void Pace() const;

    // Checks an item right before it is deleted or moved, with what its path names then (a
    // link not followed): an item that is no longer the one a command selected or compared is
    // skipped and not counted.
    using ItemCheck = std::function<bool(std::u16string_view path, const platform::EntryInfo& now)>;
    // In a dry run, the file an item to delete duplicates (the copy that stays); empty for none.
    using DryRunNote = std::function<std::u16string(std::u16string_view path)>;

    // Delete every TargetList row (column 0), count what went, clear TargetList. Single
    // failures are not errors: the item is only not counted. Always true. Only items inside
    // the task's folder are ever deleted; a row naming anything else is skipped. A stop request
    // (abortRequested) ends the pass before the next row: the rows after it are left alone.
    [[nodiscard]] bool DeleteTargetFiles(TaskRecord& task, const ItemCheck& stillAsSelected = {},
                                         const DryRunNote& note = {});
    [[nodiscard]] bool DeleteTargetFolders(TaskRecord& task, const ItemCheck& stillAsSelected = {});
    // Moves every TargetList row from column 0 to column 1, never replacing anything; folder
    // rows (column 2 "1") remove their emptied source folder. Only sources inside the task's
    // folder or its spare path are moved, and no folder row into itself or below itself.
    // False, with result 1004 and failedItem, only when no free name could be made. TargetList
    // is kept. A stop request ends the moves before the next row, which stays where it is.
    [[nodiscard]] bool MoveTargets(TaskRecord& task, const ItemCheck& stillAsSelected = {});
    // Deletes folder's thumbnail cache "Thumbs.db" when it is a file, reached beneath the
    // task's folders; a failure is reported as any deletion's.
    void RemoveThumbnailCache(std::u16string_view folder, const TaskRecord& task);

    // kNameFree when path names nothing; otherwise path becomes the next "(n)" candidate and
    // the result tells whether that exists too (kNameTaken: ask again). kNameFailed, path
    // unchanged, when the candidate would not fit a path buffer.
    static int NextFreeName(std::u16string& path);
    // Reads a list file in the locale's character set into PrimaryList, one line one entry,
    // each inserted on top. Result 2051 when it cannot be opened (or exceeds 16 MiB), 2055 when
    // it holds no entry. Lines that are not text in that character set are left out; their
    // number goes to skippedLines, so that a caller for whom a lost entry means lost files can
    // refuse the list.
    [[nodiscard]] bool ReadListFile(std::u16string_view path, TaskRecord& task,
                                    std::int32_t* skippedLines = nullptr);
    // Reads the list file of this name in the data folder whole: a list with a line left out
    // is refused (result 2053), since an entry lost to bytes the character set does not know
    // would make the command do other than the user listed. 2051 when the data folder cannot
    // be determined.
    [[nodiscard]] bool ReadWholeListFile(std::u16string_view name, TaskRecord& task);

private:
    template <typename DeleteOne>
    [[nodiscard]] bool deleteTargets(TaskRecord& task, std::u16string_view phaseText,
                                     DeleteOne deleteOne);
    // A real run's deletion of one file (a dry run takes pretendToDeleteFiles).
    [[nodiscard]] bool deleteFile(std::u16string_view path, TaskRecord& task,
                                  const ItemCheck& stillAsSelected = {},
                                  const DryRunNote& note = {});

    // A dry run's deletion of the TargetList's files: the disk is asked about every item on
    // several threads first, then the items are taken in order, as a real run takes them.
    [[nodiscard]] bool pretendToDeleteFiles(TaskRecord& task, const ItemCheck& stillAsSelected,
                                            const DryRunNote& note);
    [[nodiscard]] bool deleteFolder(std::u16string_view path, TaskRecord& task,
                                    const ItemCheck& stillAsSelected = {});
    [[nodiscard]] bool moveFile(TaskRecord& task, int row, const ItemCheck& stillAsSelected);
    // In a dry run: whether the folder a move goes into exists or could be made, as far as
    // what the run has done so far tells: no step of it is a file (or a link to one).
    [[nodiscard]] bool couldHoldMovedItem(std::u16string_view folder) const;
    void moveFolder(TaskRecord& task, int row, const ItemCheck& stillAsSelected);
    void removeEmptiedFolder(std::u16string_view folder, const TaskRecord& task);
    struct Current {
        platform::HeldItem item;
        platform::EntryInfo info;
    };
    [[nodiscard]] std::optional<Current> currentItem(std::u16string_view path, bool spareToo,
                                                     bool withDosFlags) const;
    // The file at path when the disk lets it go: a file (or link) this task may delete, still
    // the one selected; nothing otherwise. Reads only the disk and what the task set up, so
    // that a dry run may ask it for many items at once.
    [[nodiscard]] std::optional<Current> fileThatMayGo(std::u16string_view path,
                                                       const TaskRecord& task,
                                                       const ItemCheck& stillAsSelected) const;
    // Each action on disk: its intent journalled first (kJournalRefused, nothing done, when that
    // fails), the action checked against the item as decided, and its outcome journalled.
    // 0 or the errno.
    int trash(const platform::HeldItem& item, const platform::EntryInfo& decided,
              std::string* trashPath) const;
    // Deletes the item for good (a folder must be empty).
    int removeForGood(const platform::HeldItem& item, const platform::EntryInfo& decided,
                      bool folder) const;
    int makeFolder(int parentFd, const std::string& name, std::u16string_view path) const;
    int copyAttributes(const platform::HeldItem& to, const platform::HeldItem& from) const;
    void settleAction(const std::optional<ActionNumber>& action, int error) const;
    void reportDone(const ActionDone& done) const;
    // Whether the journal failed: the task then stops with kJournalFailed, reported once.
    [[nodiscard]] bool journalStopped(TaskRecord& task);
    int moveItem(const platform::HeldItem& source, const platform::EntryInfo& decided,
                 std::u16string_view destination);
    // Makes the destination's missing folders (journalled) and tells whether it can be reached;
    // a failure other than a refusal is reported.
    [[nodiscard]] bool destinationReady(std::u16string_view destination);
    [[nodiscard]] bool couldHoldMovedItemOrSay(std::u16string_view destination);
    void ensureScope(const TaskRecord& task);
    // Whether path lies in the task's folder (or, with spareToo, its spare path) as a text,
    // by the texts the scope kept.
    [[nodiscard]] bool liesInTaskFolders(std::u16string_view path, const TaskRecord& task,
                                         bool spareToo) const;
    // In a dry run, what the task's folders are for a real run after this run's earlier steps:
    // a folder they removed is missing (the registered folder) or no real folder (the task's).
    [[nodiscard]] ScopeCheck dryRunCheckOf(const TaskRecord& task, ScopeCheck check);
    // Whether every folder field of the record holds its terminator; else the task's result.
    [[nodiscard]] static bool foldersFitTheirFields(TaskRecord& task);
    // BeginTask's wait for the acting lock; false when the task was stopped while it waited.
    [[nodiscard]] bool takeActingLock(TaskRecord& task);
    void reportFailure(FailedAction action, std::u16string_view path, int error) const;
    void beforeAction(std::u16string_view path) const;
    void reportUnreachable(std::u16string_view path, int error) const;
    void reportDryRun(const DryRunItem& item) const;
    void reportDryRunDeletion(std::u16string_view path) const;
    static int nextFreeName(std::u16string& path, const NameTaken& taken);

    class ReadFailures;

    CTempDialog& lists_;
    std::atomic<int> cpuOption_;
    TaskRecord* task_ = nullptr; // between BeginTask and EndTask
    mutable std::atomic<std::uint64_t> failedItems_{0};
    std::unique_ptr<ReadFailures> readFailures_;
    DryRunReport dryRun_;
    RunJournal* journal_ = nullptr;
    std::string taskJournalFolder_;
    std::optional<ItemSet> permitted_;
    CommandId permittedCommand_ = CommandId::WF;
    std::optional<CommandId> taskCommand_;    // of the task begun last
    std::unique_ptr<RunJournal> taskJournal_; // the running task's, with taskJournalFolder_
    DryRunState dryRunState_;                 // what the dry run has pretended to do so far
    TaskScope scope_;                         // the folders the current task acts in
    FailureReport failureReport_;
    ActionReport actionReport_;
    UnreadableLineReport unreadableLineReport_;
    ActionHook beforeAction_;
    std::function<void()> waitReport_;
    platform::UserLock actingLock_; // a real task's, from BeginTask to EndTask
};

} // namespace core
