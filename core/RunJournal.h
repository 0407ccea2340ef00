// The journal of a run: what a run that changed the disk did, kept so that it can be undone.
//
// One small text file per run in the data folder's journal/ folder, created at the run's first
// action and written as it goes: before each action a line says what is about to happen, and
// after it a line says that it happened and where the item went. Each line is written straight
// to the file, so a run killed in the middle leaves a journal of everything it did, the action
// in hand at most without its second line. Paths are native bytes, percent-encoded, so any name
// fits a line. Permanent deletions are only counted: nothing can bring them back.
//
//   dustra-journal 1
//   run STARTED COMMANDS              started: seconds since the epoch
//   task FOLDER                       the folder of the task whose actions follow
//   trash ORIGINAL                    about to go into the trash
//   trashed TRASH-FOLDER NAME         ... and went there, as files/NAME
//   move SOURCE DESTINATION DEV INO   about to move; the item's identity before
//   moved DEV INO                     ... and moved; its identity at the destination
//   deleted COUNT                     permanent deletions of the task
//   undone WHEN                       the run was undone then
#pragma once

#include "platform/Trash.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Which file an item is: device and inode.
struct ItemIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

// The folder the journals live in: journal/ in the data folder; nothing when the data folder
// cannot be determined. The data folder is created when it is missing, unless it is read-only
// (platform::SetDataFolderReadOnly); journal/ itself only by a run's first action.
std::optional<std::string> JournalFolder();

class RunJournal {
public:
    // A journal for a run started now with the commands given (their codes), in folder
    // (created when missing). Nothing is written before the run's first action.
    RunJournal(std::string folder, std::string commands, std::time_t started);
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    void beginTask(std::u16string_view folder);
    // Writes the task's count of permanent deletions. Lines reach the file as they are written
    // (a killed run loses none); the journal is synced to the disk when the run ends, not after
    // every task, which would cost a disk flush per folder.
    void endTask();

    void willTrash(const std::string& original);
    void trashed(const platform::TrashEntry& entry);
    void willMove(const std::string& source, const std::string& destination,
                  const ItemIdentity& identity);
    void moved(const ItemIdentity& atDestination);
    void deletedPermanently() { ++deleted_; }

    // The journal's file once the run has acted; empty before.
    const std::string& path() const { return path_; }
    // Whether a line could not be written (the run went on; what it did then is not journalled).
    bool failed() const { return failed_; }

private:
    bool ensureOpen();
    void append(const std::string& line);

    std::string folder_;
    std::string commands_;
    std::time_t started_;
    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
    std::string pendingTask_; // the task line, written before the task's first action
    std::uint64_t deleted_ = 0;
};

// One journalled action as read back.
struct JournalAction {
    enum class Kind { Trash, Move };
    Kind kind = Kind::Trash;
    std::string source;      // the original path (trash) or the path moved from
    std::string destination; // the path moved to
    platform::TrashEntry trashEntry;
    ItemIdentity identity; // before the move
    ItemIdentity movedAs;  // at the destination, once moved
    bool done = false;     // its second line was written
};

struct JournalRun {
    std::string id;   // the file's name without ".journal"
    std::string path; // the file
    std::time_t started = 0;
    std::string commands;
    std::vector<std::string> folders;
    std::vector<JournalAction> actions;
    std::uint64_t deleted = 0;
    bool undone = false;

    int count(JournalAction::Kind kind) const;
    // Something of it could still come back: not undone, with a trashed or moved item.
    bool canUndo() const { return !undone && !actions.empty(); }
};

// The journal at path; nothing when it is not one. A last line cut short is left out.
std::optional<JournalRun> ReadJournal(const std::string& path);
// Every journal in folder, the newest run first.
std::vector<JournalRun> ReadJournals(const std::string& folder);
// Appends the undone line to the run's journal. False when it could not be written.
bool MarkUndone(const JournalRun& run, std::time_t now);
// Removes journals of runs older than maxAgeDays, and all but the maxRuns newest. The number
// removed; none while the data folder is read-only (a listing leaves every journal in place).
int PruneJournals(const std::string& folder, std::time_t now, int maxAgeDays = 30,
                  std::size_t maxRuns = 1000);

} // namespace core
