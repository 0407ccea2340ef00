// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CmdFF.h"

#include "commands/SelectedItems.h"
#include "core/TaskProgress.h"
#include "library/ErrorCodes.h"
#include "platform/EventLog.h"
#include "platform/Text.h"

#include <string>
#include <unordered_set>

namespace commands {
namespace {

using FoldedNames = std::unordered_set<std::u16string>;

// Names compare ignoring case the way the file search compares them: letter by letter.
std::u16string folded(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& unit : result) {
        unit = platform::foldLetter(unit);
    }
    return result;
}

// The part of a name before its last "."; a name without "." is its own stem.
std::u16string_view stemOf(std::u16string_view name) { return name.substr(0, name.rfind(u'.')); }

FoldedNames foldedNamesOf(const WorkTable& folders) {
    FoldedNames names;
    names.reserve(static_cast<std::size_t>(folders.count()));
    for (int row = 0; row < folders.count(); ++row) {
        names.insert(folded(folders.cell(row, listing::kName)));
    }
    return names;
}

// The files directly in the folder ("*.*") into SecondaryList, hidden ones left out.
bool listFiles(CommandContext context, core::TaskRecord& task, const std::u16string& folder) {
    ScopedListOptions options;
    options.rowCounter = &task.listedCount;
    options.cancelFlag = &task.abortRequested;
    options.scopeFolder = ListingScope(task);
    options.scopeFd = ListingScopeFd(context, task);
    std::u16string extension = u"*";
    return core::RunQuietStep(task, [&] {
        return context.library.GetFileLST(&context.lists.SecondaryList, nullptr, folder, extension,
                                          u"", 0, true, false, true, &task.result, &options);
    });
}

// Puts every listed file whose stem names a listed subfolder into TargetList, each recorded as
// it is now. False when the task is asked to stop.
bool selectFilesNamedLikeFolders(CommandContext context, core::TaskRecord& task,
                                 const std::u16string& folder, SelectedItems& selected) {
    const FoldedNames folderNames = foldedNamesOf(context.lists.PrimaryList);
    const WorkTable& files = context.lists.SecondaryList;
    WorkTable& targets = context.lists.TargetList;
    task.progressTotal = task.listedCount;
    for (int row = 0; row < files.count(); ++row) {
        context.services.Pace();
        task.progressPos = row;
        if (!context.services.ReportProgress(task, core::phase::kCheckingSameNames)) {
            return false;
        }
        const std::u16string_view name = files.cell(row, listing::kName);
        const std::u16string_view stem = stemOf(name);
        // ".profile" has an empty stem, which no folder name is.
        if (stem.empty() || !folderNames.contains(folded(stem))) {
            continue;
        }
        const std::u16string path = folder + std::u16string(name);
        // A file that vanished since it was listed is no target.
        if (selected.select(path)) {
            targets.insertRow(targets.count(), path);
        }
    }
    return true;
}

} // namespace

void CCmdFF::Run(core::TaskRecord& task) {
    core::CCmnFunc& services = context_.services;
    const std::u16string folder = TaskFolder(context_, task);
    if (!services.ReportProgress(task, core::phase::kSearchingFolders)) {
        return;
    }
    if (!ListSubfolders(context_, task, folder)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
        return;
    }
    // The folder could not be searched: nothing to do, and no failure.
    if (task.result == vimo::kNothingFound) {
        return;
    }
    if (!services.ReportProgress(task, core::phase::kSearchingFiles)) {
        return;
    }
    if (!listFiles(context_, task, folder)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
        return;
    }
    // A listing stopped part way selects nothing.
    if (task.result == vimo::kNothingFound || core::StopRequested(task)) {
        return;
    }
    SelectedItems selected(services.HeldTaskFolder(task));
    if (!selectFilesNamedLikeFolders(context_, task, folder, selected)) {
        DUSTRA_EVENT_LOG(platform::kEventError, task.result, 0, folder);
        return;
    }
    if (!services.DeleteTargetFiles(task, selected.check())) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
    }
}

} // namespace commands
