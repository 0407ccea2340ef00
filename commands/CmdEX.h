// Deletes every file of the task's folder whose extension is not kept by "type.txt".
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

namespace commands {

class CCmdEX {
public:
    explicit CCmdEX(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
