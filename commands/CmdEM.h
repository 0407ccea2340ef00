// SPDX-License-Identifier: GPL-3.0-or-later
// EM removes the empty direct subfolders of the task's folder, never the folder itself and never
// a deeper level (the scheduler queues every subfolder, deepest first, as a task of its own, so
// nested empty folders go from the bottom up over several tasks). A subfolder counts as empty
// when it holds nothing but system items and the thumbnail cache "Thumbs.db", which EM deletes
// in every subfolder it examines. Hidden subfolders are never examined.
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
