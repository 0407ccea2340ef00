// SPDX-License-Identifier: GPL-3.0-or-later
// run CODE: queues a command for every folder, as the 操作 menu does, runs the queue through
// the program's dispatcher and prints each result row; --dry-run prints what would go instead
// of acting, -v each item a real run acted on.
#include "cli/Commands.h"
#include "cli/Failures.h"
#include "cli/JsonLine.h"
#include "cli/LoadedData.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "cli/TaskReports.h"
#include "commands/CommandSet.h"
#include "core/CmnFunc.h"
#include "core/Dispatcher.h"
#include "core/ResultRow.h"
#include "core/RunJournal.h"
#include "core/TaskQueue.h"
#include "core/TaskRecord.h"
#include "platform/Text.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace cli {
namespace {

std::optional<core::CommandId> commandOfCode(std::string_view code) {
    for (const core::CommandId command : kCommandsInOrder) {
        if (platform::toDisplayUtf8(core::CommandCode(static_cast<std::int32_t>(command))) ==
            code) {
            return command;
        }
    }
    return std::nullopt;
}

// One of many items of a task's dry run: buffered, since a run may print hundreds of thousands
// of them; the task's result row flushes them.
void printDryRunItem(Output& out, const core::DryRunItem& item) {
    if (out.pathsOnly()) {
        out.line(nativeText(item.path));
        return;
    }
    if (!out.json()) {
        core::ForEachDryRunLine(item,
                                [&out](std::u16string_view line) { out.line(nativeText(line)); });
        return;
    }
    if (item.action == core::DryRunItem::Action::Move) {
        out.line(JsonLine("move").text("from", item.path).text("to", item.destination).str());
        return;
    }
    JsonLine line("delete");
    line.text("path", item.path);
    if (!item.duplicateOf.empty()) {
        line.text("duplicateOf", item.duplicateOf);
    }
    out.line(line.str());
}

// A dry run prints each item that would go. Every action of a real run is journalled, so that
// `undo` can put it back; what killed runs left is settled first, before their journals may be
// pruned. Without a data folder to hold the journal the run is not journalled.
void previewOrJournal(Output& out, core::CCmnFunc& services,
                      std::optional<core::RunJournal>& journal, core::CommandId command,
                      bool dryRun) {
    if (dryRun) {
        services.setDryRun([&out](const core::DryRunItem& item) { printDryRunItem(out, item); });
        return;
    }
    const auto folder = core::JournalFolder();
    if (!folder) {
        return;
    }
    // How many trash records and journals these removed is not needed.
    core::TidyAfterKilledRuns(*folder);
    core::PruneJournals(*folder, std::time(nullptr));
    const std::u16string_view code = core::CommandCode(static_cast<std::int32_t>(command));
    journal.emplace(*folder, std::string(code.begin(), code.end()), std::time(nullptr));
    services.setJournal(&*journal);
}

// The task that runs in the main thread, for a stop that comes while it runs.
class MainThreadTask {
public:
    void set(core::TaskRecord* task) {
        const std::lock_guard lock(mutex_);
        task_ = task;
    }
    void abort() {
        const std::lock_guard lock(mutex_);
        if (task_ != nullptr) {
            task_->abortRequested.store(1);
        }
    }

private:
    std::mutex mutex_;
    core::TaskRecord* task_ = nullptr;
};

// Waits while a task runs on the worker, waking at its end and at a stop signal, which is
// passed on to the task at once.
void awaitWorker(core::Dispatcher& dispatcher, const StopSignals& signals) {
    while (dispatcher.state() == core::Dispatcher::State::WorkerRunning) {
        if (StopSignals::stopRequested()) {
            dispatcher.RequestWorkerStop();
        }
        signals.waitForByte();
    }
}

// Runs the queue's tasks one after another until it is empty; after a stop only an ended
// task's completion is taken, and nothing more starts.
void runQueue(core::TaskQueue& queue, core::Dispatcher& dispatcher, const StopSignals& signals,
              MainThreadTask& mainThreadTask, StoppableProgress& status) {
    while (queue.Count() > 0) {
        if (StopSignals::stopRequested() && dispatcher.state() == core::Dispatcher::State::Idle) {
            break;
        }
        queue.PumpMessage([&](std::int32_t id, core::TaskRecord& record) {
            mainThreadTask.set(&record);
            dispatcher.RunTaskMessage(id, record, &status);
            mainThreadTask.set(nullptr);
        });
        // The next task starts as soon as this one ends: the pump's period paces the window's
        // list, not the work.
        awaitWorker(dispatcher, signals);
    }
}

// The queue's hooks: it runs tasks on the worker or not by the OPTION option, and waits while
// the dispatcher has a completion to report.
core::TaskQueue::Hooks queueHooks(settings::Options& options,
                                  const core::Dispatcher* const& dispatcher) {
    core::TaskQueue::Hooks hooks;
    hooks.runModeOption = [&options] { return options.option(); };
    hooks.completionPending = [&dispatcher] {
        return dispatcher != nullptr && dispatcher->state() != core::Dispatcher::State::Idle;
    };
    return hooks;
}

// The dispatcher's hooks: each ended task's row is printed (anyFailed notes a failed task) and
// the task taken off the queue; the worker's end wakes the main thread.
core::Dispatcher::Hooks dispatcherHooks(Output& out, settings::Options& options,
                                        core::TaskQueue& queue, const StopSignals& signals,
                                        bool dryRun, bool& anyFailed) {
    core::Dispatcher::Hooks hooks;
    hooks.runModeOption = [&options] { return options.option(); };
    hooks.setFirstRowStatus = [&queue](std::u16string_view status) {
        queue.SetFirstRowStatus(status);
    };
    hooks.workerEnded = [&signals] { signals.wake(); };
    hooks.taskDone = [&out, &options, &queue, dryRun, &anyFailed](std::int32_t doneCode,
                                                                  core::TaskRecord& task) {
        out.finishProgress();
        anyFailed = anyFailed || doneCode == core::kFailedDone;
        if (core::IsLoggedResult(options.writeLog(), task)) {
            printResult(out,
                        core::MakeResultRow(doneCode, task, core::CurrentLocalTime(),
                                            dryRun ? core::RunKind::Preview : core::RunKind::Real));
        }
        queue.TaskDoneMessage();
    };
    return hooks;
}

// Queues command for every folder and runs the queue to its end through the dispatcher,
// printing each task's result row.
int runLoaded(Output& out, const LoadedData& loaded, const StopSignals& signals,
              core::CommandId command, bool dryRun, bool verbose) {
    settings::Options& options = loaded.options;
    core::CTempDialog lists;
    core::CCmnFunc services(lists, options.cpu());
    std::optional<core::RunJournal> journal;
    previewOrJournal(out, services, journal, command, dryRun);
    const commands::CommandContext context{loaded.library, services, lists};
    commands::CommandSet commandSet(context);

    ItemFailures failures(out);
    failures.watch(services);
    reportActions(services, out, verbose);
    reportWaits(services, out);
    bool anyFailed = false;
    const core::Dispatcher* dispatcherRef = nullptr;
    core::TaskQueue queue(lists, *loaded.image, loaded.library, queueHooks(options, dispatcherRef));
    core::Dispatcher dispatcher(lists, commandSet.table(),
                                dispatcherHooks(out, options, queue, signals, dryRun, anyFailed),
                                &loaded.library);
    dispatcherRef = &dispatcher;
    MainThreadTask mainThreadTask;
    StoppableProgress status(out);
    // Called from the thread the task runs in: a task on the worker finds the dispatcher
    // running it.
    status.stopTask = [&] {
        if (dispatcher.state() == core::Dispatcher::State::WorkerRunning) {
            dispatcher.RequestWorkerStop();
        } else {
            mainThreadTask.abort();
        }
    };

    queue.QueueCommandMessage(static_cast<std::int32_t>(command));
    runQueue(queue, dispatcher, signals, mainThreadTask, status);
    dispatcher.Shutdown();
    if (StopSignals::stopRequested()) {
        return StopSignals::sayStopped();
    }
    return anyFailed || failures.any() ? 1 : 0;
}

} // namespace

// A stop signal stops the running task after the item in hand; its row is printed, and the
// tasks after it do not start.
int runCommand(Output& out, std::string_view code, bool dryRun, bool verbose) {
    const auto command = commandOfCode(code);
    if (!command) {
        std::fprintf(stderr, "dustra-cli: unknown command code \"%.*s\"\n",
                     static_cast<int>(code.size()), code.data());
        return 2;
    }
    StopSignals signals;
    if (!installOrSay(signals)) {
        return 2;
    }
    const auto loaded = loadForCommands();
    if (!loaded) {
        return 2;
    }
    return runLoaded(out, *loaded, signals, *command, dryRun, verbose);
}

} // namespace cli
