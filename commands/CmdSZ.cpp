#include "commands/CmdSZ.h"

#include "commands/SelectedItems.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "support/EventLog.h"

#include <iterator>
#include <string>

namespace commands {
namespace {

constexpr std::uint64_t kUnitBytes[] = {1, 1024, 1024 * 1024, 1024 * 1024 * 1024};

constexpr std::int32_t kFilesOnly = 0; // the lister's mode for files without folders

std::u16string taskFolder(const core::TaskRecord& task) {
    std::u16string folder(platform::boundedText(task.folderPath).value_or(u""));
    if (!folder.empty() && !folder.ends_with(platform::kSeparator)) {
        folder += platform::kSeparator;
    }
    return folder;
}

void selectFile(CommandContext context, const std::u16string& path, SelectedItems& selected) {
    // A file gone since the listing would not be deleted anyway.
    if (!selected.select(path)) {
        return;
    }
    WorkTable& targets = context.lists.TargetList;
    targets.insertRow(targets.count(), path);
}

bool listFolderFiles(CommandContext context, core::TaskRecord& task) {
    ListOptions options;
    options.rowCounter = &task.listedCount;
    options.cancelFlag = &task.abortRequested;
    std::u16string extension; // every file
    return context.library.GetFileLST(&context.lists.PrimaryList, nullptr, taskFolder(task),
                                      extension, u"", kFilesOnly, true, false, true, &task.result,
                                      &options);
}

// False when the task is to stop.
bool selectListedFiles(CommandContext context, core::TaskRecord& task,
                       std::u16string_view checkingPhase, const FileTest& passes,
                       SelectedItems& selected) {
    const WorkTable& rows = context.lists.PrimaryList;
    const std::u16string folder = taskFolder(task);
    task.progressTotal = task.listedCount;
    for (int row = 0; row < rows.count(); ++row) {
        task.progressPos = row;
        if (!context.services.ReportProgress(task, checkingPhase)) {
            return false;
        }
        context.services.Pace();
        if (passes(rows, row)) {
            selectFile(context, folder + std::u16string(rows.cell(row, listing::kName)), selected);
        }
    }
    return true;
}

} // namespace

std::optional<std::uint64_t> RoundedSize(std::uint64_t bytes, std::uint8_t unit) {
    if (unit >= std::size(kUnitBytes)) {
        return std::nullopt;
    }
    const std::uint64_t unitBytes = kUnitBytes[unit];
    const std::uint64_t whole = bytes / unitBytes;
    const std::uint64_t rest = bytes % unitBytes;
    // Adding 0.55 reaches the next whole unit once the fraction rest / unitBytes is 0.45 = 9/20
    // or more. Whole numbers keep this exact for sizes that a double no longer holds exactly.
    return whole + (rest * 20 >= unitBytes * 9 ? 1 : 0);
}

bool IsSizeComparison(std::uint8_t comparison) { return comparison <= size_compare::kAtLeast; }

bool SizeSelects(std::uint64_t bytes, std::uint32_t limit, std::uint8_t unit,
                 std::uint8_t comparison) {
    const std::optional<std::uint64_t> rounded = RoundedSize(bytes, unit);
    if (!rounded) {
        return false;
    }
    switch (comparison) {
    case size_compare::kAtMost:
        return *rounded <= limit;
    case size_compare::kEqual:
        return *rounded == limit;
    case size_compare::kAtLeast:
        return *rounded >= limit;
    default:
        return false;
    }
}

void RunFileDeletion(CommandContext context, core::TaskRecord& task,
                     std::u16string_view checkingPhase, const FileTest& passes) {
    core::CCmnFunc& services = context.services;
    if (!services.ReportProgress(task, core::phase::kSearchingFiles)) {
        return;
    }
    if (!listFolderFiles(context, task)) {
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, taskFolder(task));
        return;
    }
    SelectedItems selected;
    if (!selectListedFiles(context, task, checkingPhase, passes, selected)) {
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, taskFolder(task));
        return;
    }
    if (!services.DeleteTargetFiles(task, selected.check())) {
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, taskFolder(task));
    }
}

namespace {

// A bad unit or comparison code is a fault of the task, not of a file: it is logged once, at the
// first file, and then selects nothing.
void logBadCodes(std::uint8_t unit, std::uint8_t comparison) {
    if (!RoundedSize(0, unit)) {
        DUSTRA_EVENT_LOG(support::kEventError, unit, 0);
    }
    if (!IsSizeComparison(comparison)) {
        DUSTRA_EVENT_LOG(support::kEventError, comparison, 0);
    }
}

FileTest sizeTestOf(const core::TaskRecord& task) {
    const std::uint32_t limit = task.sizeValue;
    const std::uint8_t unit = task.sizeUnit;
    const std::uint8_t comparison = task.sizeCompare;
    return [=, codesChecked = false](const WorkTable& rows, int row) mutable {
        if (!codesChecked) {
            logBadCodes(unit, comparison);
            codesChecked = true;
        }
        const std::optional<std::uint64_t> bytes =
            platform::decimalValue(rows.cell(row, listing::kSizeKey));
        if (!bytes) {
            DUSTRA_EVENT_LOG(support::kEventError, 0, 0, rows.cell(row, listing::kName));
            return false;
        }
        return SizeSelects(*bytes, limit, unit, comparison);
    };
}

} // namespace

void CCmdSZ::Run(core::TaskRecord& task) {
    RunFileDeletion(context_, task, core::phase::kCheckingSizes, sizeTestOf(task));
}

} // namespace commands
