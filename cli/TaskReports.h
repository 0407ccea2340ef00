// SPDX-License-Identifier: GPL-3.0-or-later
// What a running task reports, shared by run and schedule: its progress (a stop signal passed
// on at each report), each item it acted on, its waits for another process, and its result row.
#pragma once

#include "cli/Output.h"
#include "core/CmnFunc.h"
#include "core/ResultRow.h"
#include "core/TaskRecord.h"

#include <functional>

namespace cli {

// A result row ends a task: written out at once, so that a reader of a pipe sees each task's
// row when the task ends.
void printResult(Output& out, const core::ResultRow& row);

// With -v or --json, each item a real run trashes, deletes or moves is printed as it goes;
// buffered like a dry run's items, the task's result row flushing them.
void reportActions(core::CCmnFunc& services, Output& out, bool verbose);

// A task that waits for another Dustra process's task to end says so once on stderr.
void reportWaits(core::CCmnFunc& services, Output& out);

// The progress line of a task that a stop signal is passed on to. A task that runs in the
// main thread keeps it from seeing a signal until the task ends, so each of a task's status
// texts first passes a stop on (stopTask), from the thread the task runs in: the task then
// ends after the item in hand.
class StoppableProgress final : public core::StatusView {
public:
    explicit StoppableProgress(Output& out) : out_(out) {}

    void showStatus(std::u16string_view text) override;

    std::function<void()> stopTask;

private:
    Output& out_;
};

} // namespace cli
