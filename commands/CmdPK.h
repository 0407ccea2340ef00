// Deletes the files of the task's folder last modified the chosen number of days before today or
// earlier.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

namespace commands {

class CCmdPK {
public:
    explicit CCmdPK(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
