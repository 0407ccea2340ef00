#include "commands/CmdEM.h"

#include "commands/SelectedItems.h"
#include "library/ErrorCodes.h"
#include "platform/DirectorySearch.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "support/EventLog.h"

#include <string>

namespace commands {
namespace {

// Lists what path holds into SecondaryList: files and folders, hidden ones too, system ones
// never. Result 1011 when nothing was listed.
bool listEntries(CommandContext context, core::TaskRecord& task, const std::u16string& path) {
    ListOptions options;
    options.scopeFolder = ListingScope(task);
    options.scopeFd = ListingScopeFd(context, task);
    std::u16string extension = u"*";
    return context.library.bMakeLST(&context.lists.SecondaryList, nullptr, path, extension, 2, true,
                                    false, &task.result, &options);
}

// The lister reports 1011 both for a folder without entries and for one it could not search
// (unreadable, or its pattern too long for a path buffer). Only the first is empty: the other
// may hold anything and must not go to the trash as if it were empty. Every folder that can be
// searched yields at least its "." entry.
bool canBeSearched(CommandContext context, const core::TaskRecord& task,
                   const std::u16string& path) {
    platform::DirectorySearch search(false);
    return StartSearchBeneath(search, context, task, path, u"*");
}

// Records path when it still names a real folder, not a link or file put in its place since
// it was listed: a link would lead the listing and the Thumbs.db deletion out of the task's
// folder.
bool selectFolder(SelectedItems& selected, const std::u16string& path) {
    const auto now = platform::entryInfo(path, false);
    return now && now->isFolder && selected.select(path) && selected.stillAsSelected(path, *now);
}

// In a dry run, a subfolder whose listed entries all went in earlier steps (the deeper tasks
// queued before this one) would be empty by now in a real run.
bool onlyGoneInDryRun(CommandContext context, const std::u16string& path) {
    const WorkTable& entries = context.lists.SecondaryList;
    if (!context.services.isDryRun() || entries.count() == 0) {
        return false;
    }
    for (int row = 0; row < entries.count(); ++row) {
        const std::u16string entry =
            platform::withTrailingSeparator(path) + std::u16string(entries.cell(row, 0));
        if (!context.services.IsGoneInDryRun(entry)) {
            return false;
        }
    }
    return true;
}

// Puts every empty subfolder into TargetList and deletes the Thumbs.db of every subfolder
// examined. Emptiness is decided for all of them before any is removed. Each folder is recorded
// before it is listed, so that a folder put in its place later is never removed. False when the
// task is asked to stop or a listing fails.
bool selectEmptySubfolders(CommandContext context, core::TaskRecord& task,
                           const std::u16string& folder, SelectedItems& selected) {
    const WorkTable& subfolders = context.lists.PrimaryList;
    WorkTable& targets = context.lists.TargetList;
    task.progressTotal = task.folderCount;
    for (int row = 0; row < subfolders.count(); ++row) {
        context.services.Pace();
        if (!context.services.ReportProgress(task, core::phase::kCheckingEmptyFolders)) {
            return false;
        }
        task.progressPos = row;
        const std::u16string path = folder + std::u16string(subfolders.cell(row, listing::kName));
        if (!selectFolder(selected, path)) {
            continue; // vanished or replaced since it was listed
        }
        if (!listEntries(context, task, path)) {
            return false;
        }
        // Decided before this folder's own Thumbs.db goes: it was there when listed.
        const bool listedEmpty =
            task.result == vimo::kNothingFound || onlyGoneInDryRun(context, path);
        context.services.RemoveThumbnailCache(path, task);
        if (listedEmpty) {
            if (canBeSearched(context, task, path)) {
                targets.insertRow(targets.count(), path);
            } else {
                DUSTRA_EVENT_LOG(support::kEventError, task.result, 0, path);
            }
        }
        task.result = 0;
    }
    return true;
}

} // namespace

void CCmdEM::Run(core::TaskRecord& task) {
    core::CCmnFunc& services = context_.services;
    const std::u16string folder = TaskFolder(task);
    if (!services.ReportProgress(task, core::phase::kSearchingFolders)) {
        return;
    }
    if (!ListSubfolders(context_, task, folder)) {
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, folder);
        return;
    }
    SelectedItems selected;
    if (!selectEmptySubfolders(context_, task, folder, selected)) {
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, folder);
        return;
    }
    if (!services.DeleteTargetFolders(task, selected.check())) {
        DUSTRA_EVENT_LOG(support::kStepFailed, task.result, 0, folder);
    }
}

} // namespace commands
