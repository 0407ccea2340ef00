// SPDX-License-Identifier: GPL-3.0-or-later
// What every cleaning command works with: the library binder, the shared services and the
// hidden dialog's work lists; and the steps several commands take alike.
#pragma once

#include "core/CmnFunc.h"
#include "core/TaskRecord.h"
#include "core/VimoLibrary.h"
#include "core/WorkLists.h"
#include "platform/DirectorySearch.h"

#include <string>
#include <string_view>

namespace commands {

struct CommandContext {
    core::CVimoLibrary& library;
    core::CCmnFunc& services;
    core::CTempDialog& lists;
};

// The task's folder ending with a separator; empty when the record holds no usable folder,
// which is then never searched (an empty text must not become the root folder, nor a pattern
// relative to the current folder).
std::u16string TaskFolder(const core::TaskRecord& task);
// The same as the services made it when the task began (without the record's text read again).
std::u16string TaskFolder(const CommandContext& context, const core::TaskRecord& task);

// The folder every listing of the task is confined to: its registered folder (a subfolder
// task's folder lies beneath it), or its own folder. A listing reaches its folder beneath this
// one without any link on the way.
const char16_t* ListingScope(const core::TaskRecord& task);
// ListingScope held open by the services for this task's run, or -1.
inline std::int32_t ListingScopeFd(const CommandContext& context, const core::TaskRecord& task) {
    return context.services.ScopeFolderFd(task);
}

// Starts a search of namePattern in folder (the task's folder or one beneath it), opened
// beneath the task's registered folder without any link on the way: beneath the task's folder
// as the services hold it since the task began, when they do. False like
// DirectorySearch::start.
[[nodiscard]] bool StartSearchBeneath(platform::DirectorySearch& search,
                                      const CommandContext& context, const core::TaskRecord& task,
                                      const std::u16string& folder,
                                      std::u16string_view namePattern);

// Whether text (a search pattern or a path the task builds) can be handed to a listing or the
// kernel: shorter than kLongTextCapacity units and at most kMaxNativePathBytes bytes. Otherwise
// false, with result kTextTooLong and text as failedItem: the task must end there, saying so.
[[nodiscard]] bool FitsPathLimit(core::TaskRecord& task, std::u16string_view text);

// The direct subfolders of folder into PrimaryList, hidden ones left out, system ones kept,
// their count into folderCount. A link to a folder is no subfolder: the lister does not list
// it as one.
[[nodiscard]] bool ListSubfolders(CommandContext context, core::TaskRecord& task,
                                  const std::u16string& folder);

} // namespace commands
