// Moves files and folders of the task's folder and its spare path into the four category folders by
// keywords and extensions.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

namespace commands {

class CCmdTR {
public:
    explicit CCmdTR(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
