#include "commands/CommandContext.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace commands {

std::u16string TaskFolder(const core::TaskRecord& task) {
    const std::u16string_view folder = platform::boundedText(task.folderPath).value_or(u"");
    return platform::withTrailingSeparator(folder);
}

bool ListSubfolders(CommandContext context, core::TaskRecord& task, const std::u16string& folder) {
    ListOptions options;
    options.rowCounter = &task.folderCount;
    options.cancelFlag = &task.abortRequested;
    return context.library.GetFolderLST(&context.lists.PrimaryList, folder, false, true,
                                        &task.result, &options);
}

} // namespace commands
