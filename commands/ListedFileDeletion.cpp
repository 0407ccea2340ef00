// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ListedFileDeletion.h"

#include "commands/SelectedItems.h"
#include "core/TaskProgress.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"

#include <string>

namespace commands {
namespace {

// Runs one deletion pass over a task's folder in stages, each of which must succeed before the
// next starts. The listing fills PrimaryList, a caller-supplied test picks rows from it, and the
// picked paths go both into a SelectedItems object and into TargetList. Deletion comes last, once
// the whole list has been tested, so a pass that ends early has deleted nothing.
constexpr std::int32_t kFilesOnly = 0; // the lister's mode for files without folders

// Adds a row to TargetList only for a path that the selection accepted, so a refused path never
// becomes a target.
void selectFile(CommandContext context, const std::u16string& path, SelectedItems& selected) {
    // A file gone since the listing would not be deleted anyway.
    if (!selected.select(path)) {
        return;
    }
    WorkTable& targets = context.lists.TargetList;
    targets.insertRow(targets.count(), path);
}

bool listFolderFiles(CommandContext context, core::TaskRecord& task) {
    ScopedListOptions options;
    // The listing counts straight into the task record; selectListedFiles later takes this count
    // as its progress total.
    options.rowCounter = &task.listedCount;
    options.cancelFlag = &task.abortRequested;
    options.scopeFolder = ListingScope(task);
    options.scopeFd = ListingScopeFd(context, task);
    std::u16string extension; // every file
    return core::RunQuietStep(task, [&] {
        return context.library.GetFileLST(&context.lists.PrimaryList, nullptr,
                                          TaskFolder(context, task), extension, u"", kFilesOnly,
                                          true, false, true, &task.result, &options);
    });
}

// False when the task is to stop.
bool selectListedFiles(CommandContext context, core::TaskRecord& task,
                       std::u16string_view checkingPhase, const FileTest& passes,
                       SelectedItems& selected) {
    const WorkTable& rows = context.lists.PrimaryList;
    const std::u16string folder = TaskFolder(context, task);
    task.progressTotal = task.listedCount;
    for (int row = 0; row < rows.count(); ++row) {
        // Positions count from zero: three rows report 0, 1 and 2, each before its row is tested.
        task.progressPos = row;
        if (!context.services.ReportProgress(task, checkingPhase)) {
            return false;
        }
        context.services.Pace();
        if (passes(rows, row)) {
            // Folder and name are joined as they are, so the folder text must already end with its
            // separator.
            selectFile(context, folder + std::u16string(rows.cell(row, listing::kName)), selected);
        }
    }
    return true;
}

} // namespace

void RunFileDeletion(CommandContext context, core::TaskRecord& task,
                     std::u16string_view checkingPhase, const FileTest& passes) {
    core::CCmnFunc& services = context.services;
    if (!services.ReportProgress(task, core::phase::kSearchingFiles)) {
        return;
    }
    if (!listFolderFiles(context, task)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, TaskFolder(context, task));
        return;
    }
    // A listing stopped part way selects nothing.
    if (core::StopRequested(task)) {
        // Unlike a failed listing, a stop noticed here returns without an event log entry.
        return;
    }
    SelectedItems selected(services.HeldTaskFolder(task));
    if (!selectListedFiles(context, task, checkingPhase, passes, selected)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, TaskFolder(context, task));
        return;
    }
    if (!services.DeleteTargetFiles(task, selected.check())) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, TaskFolder(context, task));
    }
}

} // namespace commands
