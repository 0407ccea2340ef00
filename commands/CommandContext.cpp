// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CommandContext.h"

#include "core/TaskProgress.h"
#include "platform/FileSystem.h"
#include "platform/HeldFolder.h"
#include "platform/Text.h"

namespace commands {

std::u16string TaskFolder(const core::TaskRecord& task) {
    const std::u16string_view folder = platform::boundedText(task.folderPath).value_or(u"");
    return platform::withTrailingSeparator(folder);
}

const char16_t* ListingScope(const core::TaskRecord& task) {
    return task.registeredFolder[0] != u'\0' ? task.registeredFolder : task.folderPath;
}

bool StartSearchBeneath(platform::DirectorySearch& search, const CommandContext& context,
                        const core::TaskRecord& task, const std::u16string& folder,
                        std::u16string_view namePattern) {
    const auto scope = platform::boundedText(ListingScope(task), core::kPathUnits);
    if (!scope || scope->empty()) {
        return false;
    }
    return search.startBeneath(*scope, ListingScopeFd(context, task),
                               platform::withTrailingSeparator(folder), namePattern);
}

namespace {

// In a dry run, a subfolder an earlier step removed is not there for the real run to list.
void dropFoldersGoneInDryRun(CommandContext context, core::TaskRecord& task,
                             const std::u16string& folder) {
    if (!context.services.isDryRun()) {
        return;
    }
    WorkTable& rows = context.lists.PrimaryList;
    const std::u16string parent = platform::withTrailingSeparator(folder);
    rows.removeRowsIf([&](int row) {
        return context.services.IsGoneInDryRun(parent +
                                               std::u16string(rows.cell(row, listing::kName)));
    });
    task.folderCount = rows.count();
}

} // namespace

bool ListSubfolders(CommandContext context, core::TaskRecord& task, const std::u16string& folder) {
    ScopedListOptions options;
    options.rowCounter = &task.folderCount;
    options.cancelFlag = &task.abortRequested;
    options.scopeFolder = ListingScope(task);
    options.scopeFd = ListingScopeFd(context, task);
    if (!core::RunQuietStep(task, [&] {
            return context.library.GetFolderLST(&context.lists.PrimaryList, folder, false, true,
                                                &task.result, &options);
        })) {
        return false;
    }
    dropFoldersGoneInDryRun(context, task, folder);
    return true;
}

} // namespace commands
