// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CmdWF.h"

#include "commands/ContentGroups.h"
#include "core/TaskProgress.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/HeldFolder.h"
#include "platform/ParallelWork.h"
#include "platform/Text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace commands {
namespace {

// The size of a size key (32 decimal digits); 0 for anything else, which is never compared.
std::uint64_t sizeOfKey(std::u16string_view key) { return platform::decimalValue(key).value_or(0); }

void storeText(char16_t* field, std::size_t capacity, std::u16string_view text) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    text.substr(0, length).copy(field, length);
    field[length] = 0;
}

// A file that could not be compared ends the run before anything is deleted.
void reportFailure(core::TaskRecord& task, const FileFailure& failure, std::u16string_view path) {
    task.result = failure.kind == FailureKind::Read ? kReadFailed : kOpenFailed;
    storeText(task.failedItem, core::kPathUnits, platform::nameOf(path));
    DUSTRA_EVENT_LOG(platform::kEventError, task.result, failure.error, platform::nameOf(path),
                     failure.error);
}

// Files to delete and what each copy and its kept original were when compared, so that a file
// that changed before its deletion is left alone.
class DuplicateTargets {
public:
    // Holds the task's registered folder open: right before a copy goes, its kept file is
    // checked beneath it without any link on the way, so contents read through a folder
    // swapped for a link never pass for the kept file's.
    // held: the folder as the services hold it for the task's run; nullptr to open it here.
    void holdScope(const core::TaskRecord& task, const platform::HeldFolder* held);
    // The held folder; nullptr when it could not be opened (the files are then reached by path).
    const platform::HeldFolder* scope() const {
        return held_ != nullptr ? held_ : (scope_.isOpen() ? &scope_ : nullptr);
    }
    void add(const std::u16string& copy, const FileIdentity& copyIdentity,
             const std::u16string& kept, const FileIdentity& keptIdentity);
    // now: the copy as it is right before its deletion.
    [[nodiscard]] bool stillAsCompared(std::u16string_view copy,
                                       const platform::EntryInfo& now) const;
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
    const platform::HeldFolder* held_ = nullptr;
    platform::HeldFolder scope_;
};

void DuplicateTargets::add(const std::u16string& copy, const FileIdentity& copyIdentity,
                           const std::u16string& kept, const FileIdentity& keptIdentity) {
    pairs_.emplace(copy, Pair{copyIdentity, kept, keptIdentity});
}

void DuplicateTargets::holdScope(const core::TaskRecord& task, const platform::HeldFolder* held) {
    held_ = held;
    if (held_ != nullptr) {
        return;
    }
    const auto scope = platform::boundedText(ListingScope(task), core::kPathUnits);
    scope_ = scope ? platform::HeldFolder::open(*scope) : platform::HeldFolder();
}

std::u16string_view DuplicateTargets::keptOf(std::u16string_view copy) const {
    const auto pair = pairs_.find(copy);
    return pair != pairs_.end() ? std::u16string_view(pair->second.kept) : std::u16string_view();
}

bool DuplicateTargets::stillAsCompared(std::u16string_view copy,
                                       const platform::EntryInfo& now) const {
    const auto pair = pairs_.find(copy);
    return pair != pairs_.end() && describes(now, pair->second.copy) &&
           isSameFile(pair->second.kept, pair->second.keptIdentity, scope());
}

// The listing of the task's folder (and with wholeTree its subfolders), hidden entries left out.
bool listFiles(CommandContext context, core::TaskRecord& task, const DuplicateRunPlan& plan,
               const std::u16string& folder) {
    ScopedListOptions options;
    options.rowCounter = &task.listedCount;
    options.cancelFlag = &task.abortRequested;
    options.scopeFolder = ListingScope(task);
    options.scopeFd = ListingScopeFd(context, task);
    if (plan.wholeTree) {
        options.descend = 1;
        options.maxDepth = static_cast<std::uint8_t>(std::clamp(task.subfolderDepth, 0, 255));
    }
    std::u16string extension;
    return core::RunQuietStep(task, [&] {
        return context.library.GetFileLST(&context.lists.PrimaryList, nullptr, folder, extension,
                                          u"", plan.wholeTree ? 2 : 0, true, false, true,
                                          &task.result, &options);
    });
}

// False also when the task is asked to stop meanwhile.
bool sortBySizeAndDate(CommandContext context, core::TaskRecord& task,
                       const std::u16string& folder) {
    ListOptions options;
    options.cancelFlag = &task.abortRequested;
    SortArray* array = nullptr;
    const bool sorted = core::RunQuietStep(task, [&] {
        return context.library.bSortItem(&context.lists.PrimaryList, folder, 1, &array,
                                         &task.result, &options) &&
               context.library.bReMakeLST(&context.lists.PrimaryList, nullptr, &array, true,
                                          &task.result, &options);
    });
    ReleaseSortArray(array);
    return sorted;
}

// Size groups are read ahead on the process's helper threads while the task's thread decides;
// groups further ahead than the window wait, so that an abort is honoured soon and memory stays
// bounded.
constexpr std::size_t kReadAheadWindow = 256;

// A run of rows of one size key in the sorted listing.
struct SizeRun {
    int first = 0;
    int end = 0; // one past the last row
    std::uint64_t size = 0;
    bool compared() const { return size > 0 && end - first > 1; } // empty files never go
};

std::vector<SizeRun> sizeRunsOf(const WorkTable& rows) {
    std::vector<SizeRun> runs;
    const int count = rows.count();
    for (int row = 0; row < count;) {
        const std::u16string_view key = rows.cell(row, listing::kSizeKey);
        int end = row + 1;
        while (end < count &&
               platform::equalsIgnoringAsciiCase(rows.cell(end, listing::kSizeKey), key)) {
            ++end;
        }
        runs.push_back({row, end, sizeOfKey(key)});
        row = end;
    }
    return runs;
}

struct ComparedRun {
    std::vector<std::u16string> paths;
    ContentGroups found;
};

// Puts every listed name of a redundant copy into TargetList. The kept file's own other names
// (hard links) are no copies of it. A copy whose file also has names the listing did not see
// (outside the task's scope) stays whole: deleting only the names inside would free nothing.
void addCopy(CommandContext context, DuplicateTargets& targets,
             const std::vector<std::u16string>& paths, const GroupedFile& copy,
             const std::u16string& kept, const FileIdentity& keptIdentity) {
    if (copy.links > 1 + copy.otherNames.size()) {
        DUSTRA_EVENT_LOG(platform::kEventError, static_cast<std::int32_t>(copy.links), 0,
                         paths[copy.index]);
        return;
    }
    const auto add = [&](std::size_t index) {
        context.lists.TargetList.insertRow(context.lists.TargetList.count(), paths[index]);
        targets.add(paths[index], copy.identity, kept, keptIdentity);
    };
    add(copy.index);
    for (const std::size_t other : copy.otherNames) {
        add(other);
    }
}

// Lists the duplicates of the sorted PrimaryList into TargetList; false when the task is to
// stop, or when a file could not be compared and that ends the run (result and failedItem then
// tell which); otherwise such a file is logged and left alone.
//
// Rows of equal size lie next to each other after the sort; each run of them is compared whole,
// and of every group of identical files all but the first in sorted order go. Runs are read
// ahead on helper threads; results are taken in list order here, so what is deleted and where a
// run ends are the same as when one thread does everything.
bool FindDuplicateRows(CommandContext context, core::TaskRecord& task, DuplicateTargets& targets,
                       bool failedFileEndsRun) {
    targets.holdScope(task, context.services.HeldRegisteredFolder(task));
    const WorkTable& rows = context.lists.PrimaryList;
    const std::u16string folder = TaskFolder(context, task);
    const int count = rows.count();
    task.progressTotal = count > 0 ? count - 1 : 0;
    const std::vector<SizeRun> runs = sizeRunsOf(rows);
    std::vector<std::size_t> comparedRuns;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].compared()) {
            comparedRuns.push_back(i);
        }
    }
    std::size_t nextRun = 0; // the first run whose progress is not yet shown
    // Shows progress for every run up to and including run last; false when the task is to stop.
    const auto advanceTo = [&](std::size_t last) {
        for (; nextRun <= last && nextRun < runs.size(); ++nextRun) {
            task.progressPos = std::min(runs[nextRun].end, task.progressTotal);
            if (!context.services.ReportProgress(task, core::phase::kCheckingDuplicates)) {
                return false;
            }
            context.services.Pace();
        }
        return true;
    };
    // A size group large enough is read on several threads too: one size for everything is a
    // single group.
    GroupingOptions grouping;
    grouping.parallel = true;
    // A size group in hand, however large, ends at the next file or block once a stop is asked.
    grouping.stop = &task.abortRequested;
    const auto compare = [&](std::size_t item) {
        const SizeRun& run = runs[comparedRuns[item]];
        ComparedRun compared;
        compared.paths.reserve(static_cast<std::size_t>(run.end - run.first));
        for (int i = run.first; i < run.end; ++i) {
            compared.paths.push_back(folder + std::u16string(rows.cell(i, listing::kName)));
        }
        // Read by path for speed: a file read through a link swapped in on the way is caught
        // before any deletion, when the kept file is checked beneath the registered folder.
        compared.found = groupEqualSizedFiles(compared.paths, run.size, nullptr, grouping);
        return compared;
    };
    const auto decide = [&](std::size_t item, ComparedRun& compared) {
        if (compared.found.stopped || !advanceTo(comparedRuns[item])) {
            return false;
        }
        const std::vector<std::u16string>& paths = compared.paths;
        for (const FileFailure& failure : compared.found.failures) {
            if (failure.kind == FailureKind::Changed) {
                continue; // not what was listed: neither compared nor deleted
            }
            if (failedFileEndsRun) {
                reportFailure(task, failure, paths[failure.index]);
                return false;
            }
            DUSTRA_EVENT_LOG(platform::kStepFailed, failure.error, 0, paths[failure.index],
                             failure.error);
        }
        for (const auto& group : compared.found.groups) {
            const GroupedFile& kept = group.front();
            for (std::size_t i = 1; i < group.size(); ++i) {
                addCopy(context, targets, paths, group[i], paths[kept.index], kept.identity);
            }
        }
        return true;
    };
    if (!platform::ParallelWork::inOrder<ComparedRun>(comparedRuns.size(), kReadAheadWindow,
                                                      compare, decide)) {
        return false;
    }
    return advanceTo(runs.size());
}

} // namespace

void RunDuplicateDeletion(CommandContext context, core::TaskRecord& task,
                          const DuplicateRunPlan& plan) {
    core::CCmnFunc& services = context.services;
    const std::u16string folder(platform::boundedText(task.folderPath).value_or(u""));
    const auto stopEarly = [&] {
        if (plan.logEarlyStops) {
            DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
        }
    };
    if (!services.ReportProgress(task, core::phase::kSearchingFiles)) {
        stopEarly();
        return;
    }
    if (!listFiles(context, task, plan, folder)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
        return;
    }
    // A listing stopped part way is no listing to compare.
    if (core::StopRequested(task)) {
        stopEarly();
        return;
    }
    if (services.isDryRun()) {
        // A file an earlier task of this dry run deleted would be gone in the real run: it
        // must neither be kept nor compared.
        WorkTable& rows = context.lists.PrimaryList;
        rows.removeRowsIf([&](int row) {
            return services.IsGoneInDryRun(folder + std::u16string(rows.cell(row, listing::kName)));
        });
    }
    if (context.lists.PrimaryList.count() == 0) {
        stopEarly();
        return;
    }
    if (!services.ReportProgress(task, core::phase::kSortingFiles)) {
        stopEarly();
        return;
    }
    if (!sortBySizeAndDate(context, task, folder)) {
        if (core::StopRequested(task)) {
            stopEarly();
        } else {
            DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
        }
        return;
    }
    DuplicateTargets targets;
    if (!FindDuplicateRows(context, task, targets, plan.failedFileEndsRun)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
        return;
    }
    if (!services.DeleteTargetFiles(
            task,
            [&](std::u16string_view path, const platform::EntryInfo& now) {
                return targets.stillAsCompared(path, now);
            },
            [&](std::u16string_view path) { return std::u16string(targets.keptOf(path)); })) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
    }
}

} // namespace commands
