// SPDX-License-Identifier: GPL-3.0-or-later
// schedule: runs the timetable, the queue and the daily log as the window program does,
// without a window, printing each result row, until a stop signal.
#include "cli/Commands.h"
#include "cli/Failures.h"
#include "cli/LoadedData.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "cli/TaskReports.h"
#include "commands/CommandSet.h"
#include "core/CmnFunc.h"
#include "core/ExecutionRunner.h"
#include "core/ResultLog.h"
#include "core/RunJournal.h"
#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/Text.h"
#include "platform/UserLock.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace cli {
namespace {

// After a stop signal, once no task runs: nothing more starts (the queue is emptied) and the
// event loop ends.
void endAfterStop(core::ExecutionRunner& runner) {
    runner.StopTimers();
    runner.Clear();
    QCoreApplication::quit();
}

// A stop signal seen by the event loop: nothing more is queued or started, and a task on the
// worker is asked to stop; the pump then reports its end as usual, whose row is printed, and
// the program ends after it (taskFinished). Without a task the program ends at once.
void stopSchedule(core::ExecutionRunner& runner) {
    runner.StopTimers();
    if (!runner.IsTaskRunning() && runner.dispatcher().state() == core::Dispatcher::State::Idle) {
        endAfterStop(runner);
        return;
    }
    // False only when the queue is empty; the pump restarted then reports the ended task.
    static_cast<void>(runner.StopRunningTask());
    runner.RestartPumpMessage();
}

// A clock that starts at the real time and runs minutesPerSecond minutes each real second.
core::Clock fastClock(int minutesPerSecond) {
    const std::time_t start = std::time(nullptr);
    const auto startedAt = std::chrono::steady_clock::now();
    return [start, startedAt, minutesPerSecond] {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - startedAt)
                                 .count();
        const std::int64_t seconds = start + elapsed * 60 * minutesPerSecond / 1000;
        return platform::toLocalTime({seconds, 0});
    };
}

// The lock that keeps a data folder to one scheduler, named after the folder's real path (its
// FNV-1a hash), so that every path to the folder names the same lock. Nothing when the data
// folder cannot be determined.
std::optional<std::string> schedulerLockName() {
    const auto folder =
        platform::DataPath(u"", static_cast<int>(platform::DataPathMode::DataDirectory));
    auto path = folder ? platform::toNativeName(*folder) : std::nullopt;
    if (!path) {
        return std::nullopt;
    }
    if (char* real = ::realpath(path->c_str(), nullptr)) {
        *path = real;
        std::free(real);
    }
    while (path->size() > 1 && path->back() == '/') {
        path->pop_back();
    }
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : *path) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
    }
    char hex[17]; // 16 hex digits and the NUL: the text always fits
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "schedule-" + std::string(hex);
}

// Takes the data folder's scheduler lock into lock; false when another schedule holds it. A
// lock that cannot be taken for another reason (no usable lock folder) lets the schedule run,
// and an event-log entry says why.
[[nodiscard]] bool takeSchedulerLock(platform::UserLock& lock) {
    const std::optional<std::string> name = schedulerLockName();
    if (!name) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
        return true;
    }
    lock = platform::UserLock::tryTake(*name);
    if (lock.held()) {
        return true;
    }
    if (lock.error() == EWOULDBLOCK) {
        return false;
    }
    DUSTRA_EVENT_LOG(platform::kEventError, lock.error(), 0, platform::fromNativeName(*name));
    return true;
}

// Each task that changes the disk keeps a journal of its own, as in the window program; what
// killed runs left is settled first, and old journals are pruned. Without a data folder to
// hold them the tasks are not journalled.
void journalEachTask(core::CCmnFunc& services) {
    const auto journals = core::JournalFolder();
    if (!journals) {
        return;
    }
    // How many trash records and journals these removed is not needed.
    core::TidyAfterKilledRuns(*journals);
    core::PruneJournals(*journals, std::time(nullptr));
    services.setTaskJournals(*journals);
}

// The runner's hooks: the options as the runner reads them, and each finished task's row
// printed; after a stop signal the program ends with that row (endAfterStop).
core::ExecutionRunner::Hooks runnerHooks(Output& out, settings::Options& options,
                                         core::ExecutionRunner* const& runner) {
    core::ExecutionRunner::Hooks hooks;
    hooks.option = [&options](settings::OptionIndex index) { return options.Get(index); };
    hooks.taskFinished = [&out, &runner](std::int32_t, const core::TaskRecord&,
                                         const core::ResultRow* row) {
        out.finishProgress();
        if (row != nullptr) {
            printResult(out, *row);
        }
        if (StopSignals::stopRequested()) {
            endAfterStop(*runner);
        }
    };
    return hooks;
}

// Runs the timetable through the program's runner until a stop signal, printing each result
// row; the running task then stops after the item in hand, and its row is printed as well
// (stopSchedule).
int runTimetable(Output& out, const LoadedData& loaded, const StopSignals& signals,
                 std::optional<int> minutesPerSecond, bool verbose) {
    settings::Options& options = loaded.options;
    int argc = 1;
    char name[] = "dustra-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    core::CTempDialog lists;
    core::CCmnFunc services(lists, options.cpu());
    journalEachTask(services);
    const commands::CommandContext context{loaded.library, services, lists};
    commands::CommandSet commandSet(context);
    core::ResultLog log;
    ItemFailures failures(out);
    failures.watch(services);
    reportActions(services, out, verbose);
    reportWaits(services, out);
    StoppableProgress status(out);

    core::ExecutionRunner* runnerRef = nullptr;
    const core::Clock clock =
        minutesPerSecond ? fastClock(*minutesPerSecond) : core::Clock(core::CurrentLocalTime);
    core::ExecutionRunner runner(
        {lists, *loaded.image, loaded.library, commandSet.table(), log, &status},
        runnerHooks(out, options, runnerRef), clock, minutesPerSecond ? *minutesPerSecond * 60 : 1);
    runnerRef = &runner;
    // From the thread the task runs in: a task on the worker is this dispatcher's.
    status.stopTask = [&runner] {
        runner.AbortUiThreadTask();
        runner.dispatcher().RequestWorkerStop();
    };

    QSocketNotifier stopNotifier(signals.readEnd(), QSocketNotifier::Read);
    // A connection to a lambda is checked when it is compiled; it cannot fail here.
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&signals, &runner] {
        signals.drain();
        stopSchedule(runner);
    });
    runner.Start();
    // The event loop ends only by quit() after a stop, whose status is 0.
    QCoreApplication::exec();
    // The day's log file takes the last rows too.
    runner.RefreshDailyLog();
    runner.Shutdown();
    out.finishProgress();
    return StopSignals::sayStopped();
}

} // namespace

// One data folder has one scheduler: a second is refused.
int scheduleCommand(Output& out, std::optional<int> minutesPerSecond, bool verbose) {
    platform::UserLock scheduler;
    if (!takeSchedulerLock(scheduler)) {
        std::fputs("dustra-cli: another schedule is running for this data folder\n", stderr);
        return 2;
    }
    const auto loaded = loadForCommands();
    if (!loaded) {
        return 2;
    }
    StopSignals signals;
    if (!installOrSay(signals)) {
        return 2;
    }
    if (!core::SchedulerTickPeriodMs(loaded->options.timer())) {
        std::fputs("dustra-cli: TIMER is 0, so the timetable queues nothing\n", stderr);
    }
    return runTimetable(out, *loaded, signals, minutesPerSecond, verbose);
}

} // namespace cli
