// The duplicate-content commands. WF deletes every file of one folder whose contents repeat
// another file of that folder; it never enters subfolders (the scheduler queues subfolders as
// tasks of their own). SW does the same across a whole folder tree. Of each group of identical
// files the first in the sorted listing stays.
#pragma once

#include "commands/CommandContext.h"
#include "commands/ContentGroups.h"
#include "core/CmnFunc.h"
#include "core/TaskRecord.h"
#include "core/VimoLibrary.h"
#include "core/WorkLists.h"
#include "platform/HeldFolder.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace commands {

// Result codes of the duplicate commands.
inline constexpr std::int32_t kOpenFailed = 2051;
inline constexpr std::int32_t kReadFailed = 2053;
inline constexpr std::int32_t kSizeFailed = 2056;
inline constexpr std::int32_t kContentsDiffer = 2054;

// Compares two files of one size whole: false when either cannot be used (result 2051, 2053 or
// 2056 and failedItem its name); true otherwise, with result 2054 when the contents differ and
// left as it was when they are equal.
bool CompareContents(std::u16string_view first, std::u16string_view second, core::TaskRecord& task);

// Files to delete and what each copy and its kept original were when compared, so that a file
// that changed before its deletion is left alone.
class DuplicateTargets {
public:
    // Holds the task's registered folder open: right before a copy goes, its kept file is
    // checked beneath it without any link on the way, so contents read through a folder
    // swapped for a link never pass for the kept file's.
    void holdScope(const core::TaskRecord& task);
    // The held folder; nullptr when it could not be opened (the files are then reached by path).
    const platform::HeldFolder* scope() const { return scope_.isOpen() ? &scope_ : nullptr; }
    void add(const std::u16string& copy, const FileIdentity& copyIdentity,
             const std::u16string& kept, const FileIdentity& keptIdentity);
    // now: the copy as it is right before its deletion.
    bool stillAsCompared(std::u16string_view copy, const platform::EntryInfo& now) const;
    // The file copy duplicates, the one that stays; empty for a path that is no copy.
    std::u16string_view keptOf(std::u16string_view copy) const;

private:
    struct Pair {
        FileIdentity copy;
        std::u16string kept;
        FileIdentity keptIdentity;
    };
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view path) const {
            return std::hash<std::u16string_view>{}(path);
        }
    };
    std::unordered_map<std::u16string, Pair, PathHash, std::equal_to<>> pairs_;
    platform::HeldFolder scope_;
};

// How a duplicate command lists and what ends its run.
struct DuplicateRunPlan {
    bool wholeTree = false;        // SW: the folder and its subfolders in one listing
    bool failedFileEndsRun = true; // WF: a file that cannot be compared ends the run
    bool logEarlyStops = false;    // SW: an abort or an empty listing is logged
};

// The run of a duplicate command: list, sort by size and date (the binder's alternating
// direction), find the groups of identical files, delete all but the first of each.
void RunDuplicateDeletion(CommandContext context, core::TaskRecord& task,
                          const DuplicateRunPlan& plan);
// Lists the duplicates of the sorted PrimaryList into TargetList; false when the task is to
// stop, or when a file could not be compared and that ends the run (result and failedItem
// then tell which); otherwise such a file is logged and left alone.
bool FindDuplicateRows(CommandContext context, core::TaskRecord& task, DuplicateTargets& targets,
                       bool failedFileEndsRun);

class CCmdWF {
public:
    explicit CCmdWF(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task) { RunDuplicateDeletion(context_, task, {}); }
    bool FindDuplicates(core::TaskRecord& task, DuplicateTargets& targets) {
        return FindDuplicateRows(context_, task, targets, true);
    }

private:
    CommandContext context_;
};

// SW: WF over a whole folder tree, down to subfolderDepth levels (0: all); a file that cannot
// be compared is logged and skipped.
class CCmdSW {
public:
    explicit CCmdSW(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task) { RunDuplicateDeletion(context_, task, {true, false, true}); }
    bool FindDuplicates(core::TaskRecord& task, DuplicateTargets& targets) {
        return FindDuplicateRows(context_, task, targets, false);
    }

private:
    CommandContext context_;
};

} // namespace commands
