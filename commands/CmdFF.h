// SPDX-License-Identifier: GPL-3.0-or-later
// FF deletes every file of the task's folder whose name without its extension (the part before
// the last ".") is the name of one of its direct subfolders, ignoring case: photos.zip beside
// the folder Photos, as left behind after unpacking an archive. Hidden files and hidden folders
// take no part; files inside the subfolders are never looked at (the scheduler queues each
// subfolder as a task of its own).
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

namespace commands {

class CCmdFF {
public:
    explicit CCmdFF(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
