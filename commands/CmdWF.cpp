#include "commands/CmdWF.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "support/EventLog.h"

#include <algorithm>

namespace commands {
namespace {

// The size of a size key (32 decimal digits); 0 for anything else, which is never compared.
std::uint64_t sizeOfKey(std::u16string_view key) { return platform::decimalValue(key).value_or(0); }

std::u16string withSeparator(std::u16string_view folder) {
    std::u16string path(folder);
    if (!path.ends_with(platform::kSeparator)) {
        path += platform::kSeparator;
    }
    return path;
}

void storeText(char16_t* field, std::size_t capacity, std::u16string_view text) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    text.substr(0, length).copy(field, length);
    field[length] = 0;
}

// A file that could not be compared ends the run before anything is deleted.
void reportFailure(core::TaskRecord& task, const FileFailure& failure, std::u16string_view path) {
    task.result = failure.kind == FailureKind::Read ? kReadFailed : kOpenFailed;
    storeText(task.failedItem, core::kPathUnits, platform::nameOf(path));
    DUSTRA_EVENT_LOG(support::kEventError, task.result, failure.error, platform::nameOf(path),
                     failure.error);
}

} // namespace

bool CompareContents(std::u16string_view first, std::u16string_view second,
                     core::TaskRecord& task) {
    const auto info = platform::entryInfo(first, false);
    if (!info || info->isFolder || info->isLink) {
        task.result = kSizeFailed;
        storeText(task.failedItem, core::kPathUnits, platform::nameOf(first));
        DUSTRA_EVENT_LOG(support::kEventError, task.result, 0, platform::nameOf(first));
        return false;
    }
    const std::u16string paths[] = {std::u16string(first), std::u16string(second)};
    const ContentGroups found = groupEqualSizedFiles(paths, info->size);
    for (const FileFailure& failure : found.failures) {
        if (failure.kind != FailureKind::Changed) {
            reportFailure(task, failure, paths[failure.index]);
            return false;
        }
    }
    if (found.groups.empty()) {
        task.result = kContentsDiffer;
    }
    return true;
}

void DuplicateTargets::add(const std::u16string& copy, const FileIdentity& copyIdentity,
                           const std::u16string& kept, const FileIdentity& keptIdentity) {
    pairs_.emplace(copy, Pair{copyIdentity, kept, keptIdentity});
}

bool DuplicateTargets::stillAsCompared(std::u16string_view copy) const {
    const auto pair = pairs_.find(copy);
    return pair != pairs_.end() && isSameFile(copy, pair->second.copy) &&
           isSameFile(pair->second.kept, pair->second.keptIdentity);
}

namespace {

// The listing of the task's folder (and with wholeTree its subfolders), hidden entries left out.
bool listFiles(CommandContext context, core::TaskRecord& task, const DuplicateRunPlan& plan,
               const std::u16string& folder) {
    ListOptions options;
    options.rowCounter = &task.listedCount;
    options.cancelFlag = &task.abortRequested;
    if (plan.wholeTree) {
        options.descend = 1;
        options.maxDepth = static_cast<std::uint8_t>(std::clamp(task.subfolderDepth, 0, 255));
    }
    std::u16string extension;
    return context.library.GetFileLST(&context.lists.PrimaryList, nullptr, folder, extension, u"",
                                      plan.wholeTree ? 2 : 0, true, false, true, &task.result,
                                      &options);
}

bool sortBySizeAndDate(CommandContext context, core::TaskRecord& task,
                       const std::u16string& folder) {
    ListOptions options;
    SortArray* array = nullptr;
    const bool sorted = context.library.bSortItem(&context.lists.PrimaryList, folder, 1, &array,
                                                  &task.result, &options) &&
                        context.library.bReMakeLST(&context.lists.PrimaryList, nullptr, &array,
                                                   true, &task.result, &options);
    ReleaseSortArray(array);
    return sorted;
}

} // namespace

void RunDuplicateDeletion(CommandContext context, core::TaskRecord& task,
                          const DuplicateRunPlan& plan) {
    core::CCmnFunc& services = context.services;
    const std::u16string folder(platform::boundedText(task.folderPath).value_or(u""));
    const auto stopEarly = [&] {
        if (plan.logEarlyStops) {
            DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, folder);
        }
    };
    if (!services.ReportProgress(task, core::phase::kSearchingFiles)) {
        stopEarly();
        return;
    }
    if (!listFiles(context, task, plan, folder)) {
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, folder);
        return;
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
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, folder);
        return;
    }
    DuplicateTargets targets;
    if (!FindDuplicateRows(context, task, targets, plan.failedFileEndsRun)) {
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, folder);
        return;
    }
    services.DeleteTargetFiles(
        task, [&](std::u16string_view path) { return targets.stillAsCompared(path); });
}

// Rows of equal size lie next to each other after the sort; each run of them is compared whole,
// and of every group of identical files all but the first in sorted order go.
bool FindDuplicateRows(CommandContext context, core::TaskRecord& task, DuplicateTargets& targets,
                       bool failedFileEndsRun) {
    const WorkTable& rows = context.lists.PrimaryList;
    const std::u16string folder =
        withSeparator(platform::boundedText(task.folderPath).value_or(u""));
    const int count = rows.count();
    task.progressTotal = count > 0 ? count - 1 : 0;
    int row = 0;
    while (row < count) {
        const std::u16string_view key = rows.cell(row, listing::kSizeKey);
        int end = row + 1;
        while (end < count &&
               platform::equalsIgnoringAsciiCase(rows.cell(end, listing::kSizeKey), key)) {
            ++end;
        }
        task.progressPos = std::min(end, task.progressTotal);
        if (!context.services.ReportProgress(task, core::phase::kCheckingDuplicates)) {
            return false;
        }
        context.services.Pace();
        const std::uint64_t size = sizeOfKey(key);
        // Empty files are never duplicates to delete.
        if (size > 0 && end - row > 1) {
            std::vector<std::u16string> paths;
            for (int i = row; i < end; ++i) {
                paths.push_back(folder + std::u16string(rows.cell(i, listing::kName)));
            }
            const ContentGroups found = groupEqualSizedFiles(paths, size);
            for (const FileFailure& failure : found.failures) {
                if (failure.kind == FailureKind::Changed) {
                    continue; // not what was listed: neither compared nor deleted
                }
                if (failedFileEndsRun) {
                    reportFailure(task, failure, paths[failure.index]);
                    return false;
                }
                DUSTRA_EVENT_LOG(support::kStepFailed, failure.error, 0, paths[failure.index],
                                 failure.error);
            }
            for (const auto& group : found.groups) {
                const GroupedFile& kept = group.front();
                for (std::size_t i = 1; i < group.size(); ++i) {
                    const std::u16string& copy = paths[group[i].index];
                    context.lists.TargetList.insertRow(context.lists.TargetList.count(), copy);
                    targets.add(copy, group[i].identity, paths[kept.index], kept.identity);
                }
            }
        }
        row = end;
    }
    return true;
}

} // namespace commands
