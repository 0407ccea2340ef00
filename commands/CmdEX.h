// SPDX-License-Identifier: GPL-3.0-or-later
// EX: deletes every file directly in the task's folder whose extension is not kept by the
// user's list "type.txt" in the data folder. Folders and system files always stay; hidden files
// and links (as links) are judged like any other file.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

#include <string_view>

namespace commands {

// The extensions to keep, one per line, read fresh at every run.
inline constexpr std::u16string_view kExtensionListName = u"/type.txt";

class CCmdEX {
public:
    explicit CCmdEX(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
