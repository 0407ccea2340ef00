// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CmdEX.h"

#include "commands/SelectedItems.h"
#include "library/ErrorCodes.h"
#include "platform/DirectorySearch.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <optional>
#include <string>
#include <unordered_set>

namespace commands {
namespace {

using KeptExtensions = std::unordered_set<std::u16string_view>;

// The rows of PrimaryList as a set; the views stay valid while the list is left alone.
KeptExtensions keptExtensionsOf(const WorkTable& entries) {
    KeptExtensions kept;
    kept.reserve(static_cast<std::size_t>(entries.count()));
    for (int row = 0; row < entries.count(); ++row) {
        kept.insert(entries.cell(row, 0));
    }
    return kept;
}

// Folders and system files are never judged; "." and ".." are folders.
bool isJudged(const platform::EntryInfo& entry) {
    return !entry.isFolder && (entry.attributes & platform::attr::kSystem) == 0;
}

// A file stays when the text after the last "." of its name is listed exactly: "txt" keeps
// report.txt, not report.TXT. A name without "." never stays; "notes." has an empty
// extension, which no entry is.
bool isKept(std::u16string_view name, const KeptExtensions& kept) {
    const auto dot = name.rfind(u'.');
    return dot != std::u16string_view::npos && kept.contains(name.substr(dot + 1));
}

// Records the examined entry itself: when its name meanwhile names another item, that item
// was never judged and is left alone.
bool selectAsExamined(SelectedItems& selected, const std::u16string& path,
                      const platform::EntryInfo& examined) {
    return selected.select(path) && selected.stillAsSelected(path, examined);
}

// Lists every judged file of folder whose extension is not kept into TargetList. Result 1011
// when the folder cannot be searched. False when the task is asked to stop: the list is then
// emptied, since the search did not reach every file.
bool selectUnkeptFiles(CommandContext context, core::TaskRecord& task, const std::u16string& folder,
                       SelectedItems& selected) {
    const KeptExtensions kept = keptExtensionsOf(context.lists.PrimaryList);
    WorkTable& targets = context.lists.TargetList;
    platform::DirectorySearch search(true);
    if (folder.empty() || !StartSearchBeneath(search, context, task, folder, u"*")) {
        task.result = vimo::kNothingFound;
        return true;
    }
    do {
        if (core::StopRequested(task)) {
            targets.deleteAll();
            return false;
        }
        context.services.Pace();
        const platform::EntryInfo& entry = search.entry();
        if (!isJudged(entry) || isKept(entry.name, kept)) {
            continue;
        }
        const std::u16string path = folder + entry.name;
        if (selectAsExamined(selected, path, entry)) {
            targets.insertRow(targets.count(), path);
        }
    } while (search.next());
    return true;
}

} // namespace

void CCmdEX::Run(core::TaskRecord& task) {
    core::CCmnFunc& services = context_.services;
    const std::u16string folder = TaskFolder(context_, task);
    if (!services.ReadWholeListFile(kExtensionListName, task)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, kExtensionListName);
        return;
    }
    if (!services.ReportProgress(task, core::phase::kSearchingFiles)) {
        return;
    }
    SelectedItems selected(services.HeldTaskFolder(task));
    if (!selectUnkeptFiles(context_, task, folder, selected)) {
        return;
    }
    if (!services.DeleteTargetFiles(task, selected.check())) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
    }
}

} // namespace commands
