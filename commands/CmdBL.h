// Deletes every file of the task's folder whose name holds an entry of "del.txt".
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

namespace commands {

class CCmdBL {
public:
    explicit CCmdBL(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
