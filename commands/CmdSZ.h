// Deletes the files of the task's folder whose size in the chosen unit is at most, equal to or at
// least the chosen number.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

namespace commands {

class CCmdSZ {
public:
    explicit CCmdSZ(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
