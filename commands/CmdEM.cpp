// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CmdEM.h"

#include "commands/SelectedItems.h"
#include "library/ErrorCodes.h"
#include "platform/DirectorySearch.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace commands {
namespace {

// What one look into a subfolder found: whether it could be searched at all (unreadable, or
// its path too long for a path buffer, it may hold anything and must never go as if it were
// empty), the folder searched as it was opened, the names it holds, system entries left out as
// the lister leaves them out, and whether a thumbnail cache is among them.
struct FolderContents {
    bool searched = false;
    platform::EntryInfo folder;
    std::vector<std::u16string> names;
    bool thumbnailCache = false;
};

constexpr std::u16string_view kThumbnailCache = u"Thumbs.db";

// One search of path, opened beneath the task's registered folder without any link on the way,
// so that what it finds is a real folder, and the one whose entries are read. A stop request
// ends the reading of a large folder part way; the caller then uses nothing of it.
FolderContents lookInto(CommandContext context, const core::TaskRecord& task,
                        const std::u16string& path) {
    FolderContents contents;
    platform::DirectorySearch search(true, platform::DirectorySearch::Dots::Skipped);
    const bool anyEntry = StartSearchBeneath(search, context, task, path, u"*");
    if (!anyEntry && !search.matchedNothing()) {
        return contents;
    }
    const auto folder = search.folderInfo();
    if (!folder) {
        return contents;
    }
    contents.searched = true;
    contents.folder = *folder;
    if (!anyEntry) {
        return contents;
    }
    do {
        const platform::EntryInfo& entry = search.entry();
        contents.thumbnailCache = contents.thumbnailCache || entry.name == kThumbnailCache;
        if ((entry.attributes & platform::attr::kSystem) == 0) {
            contents.names.push_back(entry.name);
        }
    } while (task.abortRequested.load() == 0 && search.next());
    return contents;
}

// In a dry run, a subfolder whose listed entries all went in earlier steps (the deeper tasks
// queued before this one) would be empty by now in a real run.
bool onlyGoneInDryRun(CommandContext context, const std::u16string& path,
                      const std::vector<std::u16string>& names) {
    if (!context.services.isDryRun() || names.empty()) {
        return false;
    }
    const std::u16string folder = platform::withTrailingSeparator(path);
    return std::all_of(names.begin(), names.end(), [&](const std::u16string& name) {
        return context.services.IsGoneInDryRun(folder + name);
    });
}

// Puts every empty subfolder into TargetList and deletes the Thumbs.db of every subfolder
// examined. Emptiness is decided for all of them before any is removed. Each folder is recorded
// as the folder its search held, so that a folder put in its place later is never removed; one
// that cannot be searched (gone, or a link or file put in its place since it was listed) is
// logged and left. False when the task is asked to stop.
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
        const FolderContents contents = lookInto(context, task, path);
        if (core::StopRequested(task)) {
            return false;
        }
        if (!contents.searched) {
            DUSTRA_EVENT_LOG(platform::kEventError, vimo::kNothingFound, 0, path);
            continue;
        }
        // The folder as it was searched: one put in its place later is never removed.
        selected.record(path, contents.folder);
        // Decided before this folder's own Thumbs.db goes: it was there when listed.
        const bool listedEmpty =
            contents.names.empty() || onlyGoneInDryRun(context, path, contents.names);
        if (contents.thumbnailCache) {
            context.services.RemoveThumbnailCache(path, task);
        }
        if (listedEmpty) {
            targets.insertRow(targets.count(), path);
        }
    }
    return true;
}

} // namespace

void CCmdEM::Run(core::TaskRecord& task) {
    core::CCmnFunc& services = context_.services;
    const std::u16string folder = TaskFolder(context_, task);
    if (!services.ReportProgress(task, core::phase::kSearchingFolders)) {
        return;
    }
    if (!ListSubfolders(context_, task, folder)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
        return;
    }
    // A listing stopped part way selects nothing.
    if (core::StopRequested(task)) {
        return;
    }
    SelectedItems selected;
    if (!selectEmptySubfolders(context_, task, folder, selected)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
        return;
    }
    if (!services.DeleteTargetFolders(task, selected.check())) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
    }
}

} // namespace commands
