// Deletes every file of the task's folder whose name without its extension is the name of one of
// its direct subfolders, ignoring case.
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
