// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of a run: every action a run that changed the disk took, kept so that the run can
// be undone and so that what it reports is what happened.
//
// One small text file per run in the data folder's journal/ folder, created at the run's first
// action. The journal is written ahead: a line saying what is about to happen reaches the file
// before the action is taken, and an action whose line could not be written is not taken. The
// line saying that it happened follows with the next intent (or when the task ends), so that a
// run writes about once per item; a run killed in between leaves an intent without its
// completion, which undo and the next start settle by looking at the disk. A run that decides
// several actions before it takes the first plans their intents and writes them together
// (plan*, then writePlanned): one write for the group instead of one for each action. An
// intent whose action is then never taken is settled like a killed run's, by the disk. Every
// action has a number, and each later line names the action it completes, so that no line can
// attach to another action. Paths are native bytes, percent-encoded, so any name fits a line.
//
//   dustra-journal 2
//   run STARTED COMMANDS                      started: seconds since the epoch
//   task FOLDER SPARE [DEST...]               the task whose actions follow: its registered
//                                             folder, its spare path ("-" for none) and the
//                                             folders it moves into
//   trash N PATH TYPE DEV INO FOLDER NAME     about to go into the trash folder FOLDER as NAME
//   delete N PATH TYPE DEV INO                about to be deleted for good
//   move N FROM TO TYPE DEV INO               about to move
//   copied N DEV INO                          ... across file systems: the copy's identity, on disk
//                                             before the source goes
//   mkdir N PATH                              about to create a folder
//   attr N PATH TYPE DEV INO MODE FLAGS       about to change attributes; the ones it had
//   done N [DEV INO]                          N happened (a move's or a folder's new identity)
//   failed N ERROR                            N was not taken or did not happen
//   undo N                                    undo is about to put N back
//   umkdir N PATH                             ... and to create a missing folder for it
//   back N                                    ... and it is back
//   undone WHEN                               every undoable action is back
//   end                                       the writer closed the journal in order
//
// The older form (header "dustra-journal 1") is still read for history and undo.
#pragma once

#include "platform/ItemIdentity.h"
#include "platform/Trash.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

using platform::ItemIdentity;

// The folder the journals live in: journal/ in the data folder; nothing when the data folder
// cannot be determined. The data folder is created when it is missing, unless it is read-only
// (platform::SetDataFolderReadOnly); journal/ itself only by a run's first action.
[[nodiscard]] std::optional<std::string> JournalFolder();

// The folders a task may act in, as its journal names them (native paths, no trailing "/").
struct JournalTask {
    std::string folder;
    std::string spare; // empty for none
    std::vector<std::string> destinations;
};

// Whether path lies strictly beneath folder (both clean absolute native paths, as a journal
// holds them): the rule that binds a journal's actions to its tasks' folders.
[[nodiscard]] bool LiesBeneath(const std::string& folder, const std::string& path);

// The number of an action within its journal.
using ActionNumber = std::uint64_t;

class RunJournal {
public:
    // A journal for a run started now with the commands given (their codes), in folder
    // (created when missing, never through a link). Nothing is written before the first action.
    RunJournal(std::string folder, std::string commands, std::time_t started);
    // Appends to the existing journal at path (for undo, which records what it puts back in
    // the run's own journal). failed() when it cannot be opened.
    static RunJournal appendingTo(const std::string& path);
    ~RunJournal();
    RunJournal(RunJournal&& other) noexcept;
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;
    RunJournal& operator=(RunJournal&&) = delete;

    // The task whose actions follow; written before its first action.
    void beginTask(const JournalTask& task);
    // Writes what is pending. Lines reach the file as they are written (a killed run loses
    // none); the journal is synced to the disk when it closes.
    void endTask();

    // Each will* writes its intent line; nothing means it could not be written, and the action
    // must not be taken (error() tells why).
    [[nodiscard]] std::optional<ActionNumber>
    willTrash(const std::string& path, const ItemIdentity& item, const platform::TrashEntry& to);
    // The same action's intent again, with another trash name (the first was taken meanwhile).
    [[nodiscard]] bool replanTrash(ActionNumber action, const std::string& path,
                                   const ItemIdentity& item, const platform::TrashEntry& to);
    [[nodiscard]] std::optional<ActionNumber> willDelete(const std::string& path,
                                                         const ItemIdentity& item);
    [[nodiscard]] std::optional<ActionNumber>
    willMove(const std::string& from, const std::string& to, const ItemIdentity& item);
    // Written at once: the source of a move across file systems goes only after this line.
    [[nodiscard]] bool copied(ActionNumber action, const ItemIdentity& copy);
    [[nodiscard]] std::optional<ActionNumber> willMakeFolder(const std::string& path);
    [[nodiscard]] std::optional<ActionNumber> willChangeAttributes(const std::string& path,
                                                                   const ItemIdentity& item,
                                                                   std::uint32_t mode,
                                                                   std::uint32_t dosFlags);
    [[nodiscard]] bool willUndo(ActionNumber action);
    // Undo is about to create a missing folder to put action's item back into.
    [[nodiscard]] bool willMakeFolderFor(ActionNumber action, const std::string& path);

    // Intents of a group of actions decided together, written in one write by writePlanned().
    // Each plan* numbers its action and keeps its line in memory only: none of the group's
    // actions may be taken before writePlanned() returned true (when it returns false, none may
    // be taken at all). Plans not written when the task ends or the next one begins are
    // dropped: they never reached the file, so no action of theirs was taken.
    [[nodiscard]] ActionNumber planTrash(const std::string& path, const ItemIdentity& item,
                                         const platform::TrashEntry& to);
    [[nodiscard]] ActionNumber planDelete(const std::string& path, const ItemIdentity& item);
    [[nodiscard]] ActionNumber planMove(const std::string& from, const std::string& to,
                                        const ItemIdentity& item);
    // Writes the pending completions and every planned intent in one write. False when they
    // could not be written (error() tells why).
    [[nodiscard]] bool writePlanned();

    // Completions: written with the next intent, or when the task ends.
    void done(ActionNumber action);
    void done(ActionNumber action, const ItemIdentity& now);
    void failed(ActionNumber action, int error);
    void back(ActionNumber action);
    // Written at once and synced. False when it could not be.
    [[nodiscard]] bool markUndone(std::time_t now);

    // The journal's file once the run has acted; empty before.
    const std::string& path() const { return path_; }
    // Whether a line could not be written; the errno of the first failure.
    [[nodiscard]] bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    RunJournal() = default;
    [[nodiscard]] bool ensureOpen();
    // Writes the pending completions and line in one write. False on a failure.
    [[nodiscard]] bool writeNow(const std::string& line);
    void fail(int error);
    [[nodiscard]] std::optional<ActionNumber> intent(const std::string& line);
    // Numbers an intent line ("kind fields...") and adds it to planned_.
    [[nodiscard]] ActionNumber plan(const std::string& line);

    std::string folder_;
    std::string commands_;
    std::time_t started_ = 0;
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool appending_ = false;
    std::string pendingTask_; // the task line, written before the task's first action
    std::string pending_;     // completions not yet written
    std::string planned_;     // intents planned, not yet written: written after pending_
    ActionNumber next_ = 0;
};

// One journalled action as read back.
struct JournalAction {
    enum class Kind { Trash, Delete, Move, MakeFolder, Attributes };
    // What its lines say: only intended (the run ended before its completion), done, or not
    // taken.
    enum class State { Intended, Done, Failed };
    Kind kind = Kind::Trash;
    State state = State::Intended;
    ActionNumber number = 0;
    std::size_t task = 0;             // index into JournalRun::tasks
    std::string path;                 // the item's original path; a move's source; the folder made
    std::string destination;          // a move's destination
    ItemIdentity identity;            // the item as decided (a made folder's, once made)
    platform::TrashEntry trash;       // where a trashed item went (or was to go)
    std::optional<ItemIdentity> copy; // a move across file systems: the copy, on disk
    std::optional<ItemIdentity> movedAs; // a move's item at its destination, once moved
    std::uint32_t mode = 0;              // the attributes an attribute change replaced
    std::uint32_t dosFlags = 0;          // ...
    int error = 0;                       // of a failed action
    bool undoing = false;                // undo began to put it back
    bool back = false;                   // undo put it back

    // Whether undo has something to do for it: not deleted for good, not failed, not back yet.
    [[nodiscard]] bool undoable() const {
        return kind != Kind::Delete && state != State::Failed && !back;
    }
};

// A line of a journal that could not be read, named and skipped.
struct JournalDamage {
    std::size_t line = 0; // 1 for the header
    std::string reason;
};

struct JournalRun {
    std::string id;   // the file's name without ".journal"
    std::string path; // the file
    int version = 2;
    std::time_t started = 0;
    std::string commands;
    std::vector<JournalTask> tasks;
    std::vector<JournalAction> actions; // in the order they were taken
    std::vector<JournalDamage> damaged;
    bool undone = false;
    bool ended = false; // closed in order by its last writer

    // The actions of kind that happened.
    int count(JournalAction::Kind kind) const;
    // Something of it could still come back.
    [[nodiscard]] bool canUndo() const;
};

// The journal at path; nothing when it is not one. A last line cut short is left out.
[[nodiscard]] std::optional<JournalRun> ReadJournal(const std::string& path);
// The same from a journal's bytes, as read from the file at path (whose name gives the run's
// id); nothing when they are not a journal's or path does not end in ".journal".
[[nodiscard]] std::optional<JournalRun> ParseJournal(const std::string& path,
                                                     std::string_view bytes);
// Every journal in folder (opened without following a link), the newest run first.
std::vector<JournalRun> ReadJournals(const std::string& folder);
// Removes journals of runs older than maxAgeDays, and all but the maxRuns newest. The number
// removed; none while the data folder is read-only (a listing leaves every journal in place).
int PruneJournals(const std::string& folder, std::time_t now, int maxAgeDays = 30,
                  std::size_t maxRuns = 1000);
// Settles what killed runs left: the trash record of every trash action whose item never
// arrived is removed. Journals a live run still writes (each writer holds a lock on its file)
// and journals closed in order are passed over. The number of records removed.
int TidyAfterKilledRuns(const std::string& folder);

} // namespace core
