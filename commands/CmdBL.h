// SPDX-License-Identifier: GPL-3.0-or-later
// BL: deletes every file directly in the task's folder whose name holds an entry of the user's
// blacklist "del.txt" in the data folder. An entry is a wildcard part of a name ("*" any run,
// "?" one character, letters ignoring case); folders and system files always stay, hidden
// files and links (as links) are judged like any other file.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

#include <string_view>

namespace commands {

// The name parts to delete, one per line, read fresh at every run.
inline constexpr std::u16string_view kBlacklistName = u"/del.txt";

class CCmdBL {
public:
    explicit CCmdBL(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
