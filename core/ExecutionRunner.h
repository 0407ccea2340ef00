// SPDX-License-Identifier: GPL-3.0-or-later
// The execution list's timers and the way of a finished task, shared by the window program and
// the command line: the scheduler tick (TIMER), the pump (EXECUTE) that hands the first queued
// task to the dispatcher, the slices of a queueing by hand, the completion that reaches the
// result log first and the queue after it, and the daily log file (DATE_LOG).
//
// Everything runs in the thread that owns the runner, which needs a Qt event loop. A task on
// the worker reports its end through the dispatcher at the first pump tick after it, so its
// completion arrives in the owning thread too.
#pragma once

#include "core/Dispatcher.h"
#include "core/ResultLog.h"
#include "core/ResultRow.h"
#include "core/TaskQueue.h"
#include "settings/Options.h"

#include <QTimer>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The scheduler tick's period from the TIMER option: 1 every 1,000 ms, 2 every 10,000 ms, 3
// every 30,000 ms; nothing for 0 (no tick) and for any other value.
[[nodiscard]] std::optional<int> SchedulerTickPeriodMs(int timerOption);

// The program's share of one pump tick while the pump's period is 0: about ten repaints a
// second.
inline constexpr QueueSlice kProgramPumpBatch =
    QueueSlice::WallClock(std::chrono::milliseconds(100));

// While DATE_LOG is 1 the day's log file is written anew this often.
inline constexpr int kDailyLogPeriodMs = 1000;

class ExecutionRunner {
public:
    // What the runner works with. The queue and the dispatcher are its own, made from these.
    struct Parts {
        CTempDialog& lists;
        settings::SettingsData& image; // the live settings; the queue writes last-queued times
        CVimoLibrary& library;
        CommandTable commands;
        ResultLog& log;
        StatusView* statusView = nullptr; // where a running task shows its status texts
    };
    struct Hooks {
        // An option's current value. Read whenever it matters, so a change applies at once.
        std::function<std::int32_t(settings::OptionIndex)> option;
        // The scheduler tick waits while the function-settings dialog is open.
        std::function<bool()> settingsDialogOpen;
        // Rows of the execution list came or went (the view repaints).
        std::function<void()> rowsChanged;
        // A completion has passed the result log and the queue: its done code, the finished
        // task and the row it added to the result log (null when WRITE_LOG left it out).
        std::function<void(std::int32_t doneCode, const TaskRecord& task, const ResultRow* row)>
            taskFinished;
        // The daily log changed the window's title to the day's ("YYYYMMDD - Dustra").
        std::function<void(std::u16string_view title)> titleChanged;
    };

    // clock: "now" for the timetable, the queued rows and the result rows. timeScale: how many
    // times faster than real time the clock runs (1 but in trials); every timer then fires that
    // many times as often, so that the program behaves as it would over that much time.
    ExecutionRunner(Parts parts, Hooks hooks, Clock clock = CurrentLocalTime, int timeScale = 1);
    ~ExecutionRunner();
    ExecutionRunner(const ExecutionRunner&) = delete;
    ExecutionRunner& operator=(const ExecutionRunner&) = delete;

    // Starts the pump, the scheduler tick when TIMER asks for one, and the daily log when
    // DATE_LOG is on.
    void Start();
    // After the options changed: the scheduler tick follows TIMER, the daily log DATE_LOG. The
    // pump reads EXECUTE at every tick by itself.
    void OptionsChanged();
    // Stops every timer, asks a task on the worker to stop and waits for it. Its completion is
    // not reported.
    void Shutdown();

    // kSchedulerTick queues what the timetable says is due (timer 1's tick). A CommandId queues
    // that command for every folder, by hand: the first slice at once, the rest from a zero
    // timer, so that the event loop runs between slices.
    void QueueCommandMessage(std::int32_t command);
    // How much of a queueing by hand each slice takes; kProgramQueueSlice unless set. Trials set
    // a number of folders, so that their slices do not depend on the machine's speed.
    void UseQueueSlice(QueueSlice slice) { queueSlice_ = slice; }
    // While the pump's period is 0, one tick runs tasks in the owning thread one after another
    // until this has had its share (counted in tasks), so that the window repaints about ten
    // times a second instead of once per task; kProgramPumpBatch unless set.
    void UsePumpBatch(QueueSlice batch) { pumpBatch_ = batch; }
    // The pump's tick (timer 2): stops the pump, hands the first row's task to the dispatcher
    // (which, with a worker ended, reports that completion instead), then restarts the pump
    // with the EXECUTE period for the rows left. Where that period is 0, the next task starts
    // at once: tasks in the owning thread follow each other within one tick (see
    // UsePumpBatch), and a worker's end pumps as soon as it is known instead of the pump
    // spinning while the worker runs.
    void PumpMessage();
    // Starts the pump again, also after a timer could not be started.
    void RestartPumpMessage();
    // Empties the execution list, with any queueing by hand still under way.
    void Clear();
    // The daily log (timer 3's tick, and whenever the DATE_LOG menu item is refreshed): with
    // DATE_LOG 1 the day's file is written anew and the timer kept running, also after a
    // failed save, so that the next second tries again; otherwise the timer stops, and the
    // next switch-on counts as a first save again. A day's file that cannot be loaded is
    // shown through the library's error box.
    void RefreshDailyLog();
    // Asks a task running in the owning thread to stop at its next progress report. Safe from
    // any thread, also from the task's own status callbacks. A worker is stopped by Shutdown.
    void AbortUiThreadTask();
    // 処理を中断: stops what is current, whatever its state. A running task, on the worker or in
    // the owning thread, is asked to stop at its next step; when none runs (its row still
    // waits, or a task has ended and the next has not begun) the next task to start is stopped
    // before it begins acting. Its completion then comes as usual, its row ending in （中断）,
    // and the queue goes on. The first row shows "処理を中断しています" until then. False when
    // the queue is empty.
    [[nodiscard]] bool StopRunningTask();
    // Whether a task runs now, on the worker or in the owning thread (a worker whose task has
    // ended, with its completion not yet reported, does not count).
    [[nodiscard]] bool IsTaskRunning() const;
    // Stops the timers, so that nothing more is queued or started; the running task goes on.
    // For a close that first lets the running task stop.
    void StopTimers();

    TaskQueue& queue() { return queue_; }
    const TaskQueue& queue() const { return queue_; }
    Dispatcher& dispatcher() { return dispatcher_; }

    // The real periods the timers run with, or nothing while they are stopped.
    [[nodiscard]] std::optional<int> PumpPeriodMs() const;
    [[nodiscard]] std::optional<int> SchedulerPeriodMs() const;
    [[nodiscard]] bool IsDailyLogRunning() const;
    // Whether a queueing by hand still has folders to go.
    [[nodiscard]] bool IsQueueing() const;
    // The window title the daily log last set; empty while it is off.
    const std::u16string& DailyLogTitle() const { return dailyLogTitle_; }

private:
    std::int32_t option(settings::OptionIndex index) const;
    void dispatch(std::int32_t command, TaskRecord& record);
    // TaskDoneMessage from the dispatcher: the result log takes it before the queue.
    void taskDone(std::int32_t doneCode, TaskRecord& task);
    void restartSchedulerTick();
    void continueQueueing();
    // The pump's period for the rows queued now, in the program's clock.
    int pumpPeriod() const;
    // A worker's task has ended (a queued call from the worker thread).
    void workerEnded();
    void saveDailyLog();
    // A timer's real period for a period of the program's clock.
    int realPeriod(int periodMs) const;
    // Starts timer; one that did not start is written to the event log.
    static void startTimer(QTimer& timer, int periodMs);
    [[nodiscard]] static bool isRunning(const QTimer& timer);

    Parts parts_;
    Hooks hooks_;
    Clock clock_;
    int timeScale_;
    TaskQueue queue_;
    QueueSlice queueSlice_ = kProgramQueueSlice;
    QueueSlice pumpBatch_ = kProgramPumpBatch;
    Dispatcher dispatcher_;
    DailyLog dailyLog_;
    std::u16string dailyLogTitle_;

    // The record a dispatch in the owning thread runs on, while it runs.
    mutable std::mutex uiTaskLock_;
    TaskRecord* uiTask_ = nullptr;
    // A stop that found no running task: the next task starts stopped.
    bool stopNext_ = false;

    QTimer schedulerTimer_; // timer 1
    QTimer pumpTimer_;      // timer 2
    QTimer dailyLogTimer_;  // timer 3
    QTimer sliceTimer_;     // the slices of a queueing by hand
};

} // namespace core
