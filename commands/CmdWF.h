// SPDX-License-Identifier: GPL-3.0-or-later
// The duplicate-content commands. WF deletes every file of one folder whose contents repeat
// another file of that folder; it never enters subfolders (the scheduler queues subfolders as
// tasks of their own). SW does the same across a whole folder tree. Of each group of identical
// files the first in the sorted listing stays.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

#include <cstdint>

namespace commands {

// Result codes of the duplicate commands.
inline constexpr std::int32_t kOpenFailed = 2051;
inline constexpr std::int32_t kReadFailed = 2053;

// How a duplicate command lists and what ends its run.
struct DuplicateRunPlan {
    bool wholeTree = false;        // SW: the folder and its subfolders in one listing
    bool failedFileEndsRun = true; // WF: a file that cannot be compared ends the run
    bool logEarlyStops = false;    // SW: an abort or an empty listing is logged
};

// The run of a duplicate command: list, sort by size and date (the binder's alternating
// direction), find the groups of identical files, delete all but the first of each.
void RunDuplicateDeletion(CommandContext context, core::TaskRecord& task,
                          const DuplicateRunPlan& plan);

class CCmdWF {
public:
    explicit CCmdWF(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task) { RunDuplicateDeletion(context_, task, {}); }

private:
    CommandContext context_;
};

// SW: WF over a whole folder tree, down to subfolderDepth levels (0: all); a file that cannot
// be compared is logged and skipped.
class CCmdSW {
public:
    explicit CCmdSW(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task) { RunDuplicateDeletion(context_, task, {true, false, true}); }

private:
    CommandContext context_;
};

} // namespace commands
