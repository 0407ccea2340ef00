// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CommandContext.h"

#include "core/TaskProgress.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/HeldFolder.h"
#include "platform/ReadFailure.h"
#include "platform/Text.h"

namespace commands {

std::u16string TaskFolder(const core::TaskRecord& task) {
    const std::u16string_view folder = platform::boundedText(task.folderPath).value_or(u"");
    return platform::withTrailingSeparator(folder);
}

std::u16string TaskFolder(const CommandContext& context, const core::TaskRecord& task) {
    const std::u16string* held = context.services.HeldTaskFolderText(task);
    return held != nullptr ? *held : TaskFolder(task);
}

const char16_t* ListingScope(const core::TaskRecord& task) {
    // A leading zero unit means no registered folder. The pointer leads into the record and is
    // valid only as long as it.
    return task.registeredFolder[0] != u'\0' ? task.registeredFolder : task.folderPath;
}

namespace {

// folder's path as a search keeps it: ending with a separator.
std::u16string searchedFolderPath(const std::u16string& folder) {
    return folder.ends_with(platform::kSeparator) ? folder
                                                  : platform::withTrailingSeparator(folder);
}

} // namespace

bool FitsPathLimit(core::TaskRecord& task, std::u16string_view text) {
    if (text.size() < platform::kLongTextCapacity &&
        platform::nativeLength(text) <= platform::kMaxNativePathBytes) {
        return true;
    }
    DUSTRA_EVENT_LOG(platform::kEventError, core::kTextTooLong,
                     static_cast<std::int32_t>(text.size()), text);
    task.result = core::kTextTooLong;
    core::StorePathText(task.failedItem, text);
    return false;
}

bool StartSearchBeneath(platform::DirectorySearch& search, const CommandContext& context,
                        const core::TaskRecord& task, const std::u16string& folder,
                        std::u16string_view namePattern) {
    std::u16string folderPath = searchedFolderPath(folder);
    const platform::HeldFolder* held = context.services.HeldTaskFolder(task);
    if (held != nullptr && (held->path() == folderPath || held->contains(folderPath))) {
        platform::FileDescriptor fd = held->openFolderForReading(folderPath);
        if (!fd.isOpen()) {
            platform::reportReadFailure(platform::trimmedOfTrailingSeparators(folder), errno);
        }
        // A folder not opened starts nothing, as startBeneath does.
        return search.startIn(std::move(fd), std::move(folderPath), namePattern);
    }
    const auto scope = platform::boundedText(ListingScope(task), core::kPathUnits);
    if (!scope || scope->empty()) {
        return false;
    }
    return search.startBeneath(*scope, ListingScopeFd(context, task), std::move(folderPath),
                               namePattern);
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
