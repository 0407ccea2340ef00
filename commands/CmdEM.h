// Removes the empty direct subfolders of the task's folder (a folder holding only system items or a
// "Thumbs.db" counts as empty).
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

namespace commands {

class CCmdEM {
public:
    explicit CCmdEM(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
