// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ExecutionRunner.h"

#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "platform/EventLog.h"

#include <algorithm>

namespace core {

std::optional<int> SchedulerTickPeriodMs(int timerOption) {
    switch (timerOption) {
    case 1:
        return 1000;
    case 2:
        return 10000;
    case 3:
        return 30000;
    default:
        // No tick is an empty result rather than 0, because a QTimer with interval 0 fires on
        // every pass of the event loop.
        return std::nullopt;
    }
}

ExecutionRunner::ExecutionRunner(Parts parts, Hooks hooks, Clock clock, int timeScale)
    : parts_(std::move(parts)), hooks_(std::move(hooks)), clock_(std::move(clock)),
      timeScale_(std::max(timeScale, 1)),
      queue_(parts_.lists, parts_.image, parts_.library,
             TaskQueue::Hooks{
                 [this] { return option(settings::OptionIndex::Option); },
                 [this] { return hooks_.settingsDialogOpen && hooks_.settingsDialogOpen(); },
                 [this] {
                     if (hooks_.rowsChanged) {
                         hooks_.rowsChanged();
                     }
                 },
                 [this] { return dispatcher_.state() != Dispatcher::State::Idle; },
             },
             clock_),
      dispatcher_(parts_.lists, std::move(parts_.commands),
                  Dispatcher::Hooks{
                      [this](std::int32_t doneCode, TaskRecord& task) { taskDone(doneCode, task); },
                      [this](std::u16string_view status) { queue_.SetFirstRowStatus(status); },
                      [this] { return option(settings::OptionIndex::Option); },
                      [this] {
                          // From the worker thread: the pump timer lives in the owning thread.
                          QMetaObject::invokeMethod(
                              &pumpTimer_, [this] { workerEnded(); }, Qt::QueuedConnection);
                      },
                  },
                  &parts_.library) {
    QObject::connect(&schedulerTimer_, &QTimer::timeout,
                     [this] { QueueCommandMessage(kSchedulerTick); });
    QObject::connect(&pumpTimer_, &QTimer::timeout, [this] { PumpMessage(); });
    QObject::connect(&dailyLogTimer_, &QTimer::timeout, [this] { RefreshDailyLog(); });
    QObject::connect(&sliceTimer_, &QTimer::timeout, [this] { continueQueueing(); });
}

ExecutionRunner::~ExecutionRunner() { Shutdown(); }

void ExecutionRunner::Start() {
    RestartPumpMessage();
    restartSchedulerTick();
    RefreshDailyLog();
}

void ExecutionRunner::OptionsChanged() {
    restartSchedulerTick();
    RefreshDailyLog();
}

void ExecutionRunner::Shutdown() {
    // The timers stop first, so that no tick hands over another task while the dispatcher shuts
    // down.
    StopTimers();
    dispatcher_.Shutdown();
}

void ExecutionRunner::StopTimers() {
    schedulerTimer_.stop();
    pumpTimer_.stop();
    dailyLogTimer_.stop();
    sliceTimer_.stop();
}

bool ExecutionRunner::IsTaskRunning() const {
    {
        const std::lock_guard lock(uiTaskLock_);
        if (uiTask_ != nullptr) {
            return true;
        }
    }
    return dispatcher_.state() == Dispatcher::State::WorkerRunning;
}

bool ExecutionRunner::StopRunningTask() {
    if (IsTaskRunning()) {
        AbortUiThreadTask();
        dispatcher_.RequestWorkerStop();
    } else if (queue_.Count() > 0) {
        stopNext_ = true;
    } else {
        return false;
    }
    queue_.SetFirstRowStatus(phase::kStopping);
    return true;
}

void ExecutionRunner::QueueCommandMessage(std::int32_t command) {
    if (command == kSchedulerTick) {
        queue_.QueueCommandMessage(kSchedulerTick);
        return;
    }
    queue_.BeginQueueByHand(command);
    continueQueueing();
}

void ExecutionRunner::continueQueueing() {
    // True means folders are left. The zero timer then calls this again for each further slice,
    // until a false result stops it.
    if (!queue_.ContinueQueueing(queueSlice_)) {
        sliceTimer_.stop();
        return;
    }
    if (!isRunning(sliceTimer_)) {
        startTimer(sliceTimer_, 0);
    }
}

void ExecutionRunner::PumpMessage() {
    pumpTimer_.stop();
    const auto start = std::chrono::steady_clock::now();
    std::size_t pumped = 0;
    do {
        queue_.PumpMessage(
            [this](std::int32_t command, TaskRecord& record) { dispatch(command, record); });
        ++pumped;
    } while (pumpPeriod() == 0 && queue_.Count() > 0 &&
             dispatcher_.state() == Dispatcher::State::Idle &&
             !pumpBatch_.IsUsedUp(pumped, std::chrono::steady_clock::now() - start));
    RestartPumpMessage();
}

int ExecutionRunner::pumpPeriod() const {
    return core::PumpPeriodMs(option(settings::OptionIndex::Execute), queue_.Count());
}

void ExecutionRunner::workerEnded() {
    // The end is reported at once, so that the finished row shows its result without waiting
    // for the pump's tick; the next task still starts a pump period later (EXECUTE is the wait
    // between two folders), or at once with a period of 0.
    if (dispatcher_.state() == Dispatcher::State::WorkerEnded) {
        PumpMessage();
    }
}

void ExecutionRunner::dispatch(std::int32_t command, TaskRecord& record) {
    // A task that starts now after a stop that found none running starts stopped: it does
    // nothing, and its row says so.
    if (stopNext_ && dispatcher_.state() == Dispatcher::State::Idle) {
        record.abortRequested.store(1);
        stopNext_ = false;
    }
    {
        const std::lock_guard lock(uiTaskLock_);
        uiTask_ = &record;
    }
    dispatcher_.RunTaskMessage(command, record, parts_.statusView);
    const std::lock_guard lock(uiTaskLock_);
    uiTask_ = nullptr;
}

void ExecutionRunner::taskDone(std::int32_t doneCode, TaskRecord& task) {
    const bool logged =
        parts_.log.AddTaskRow(doneCode, task, clock_(), option(settings::OptionIndex::WriteLog));
    // The hook below still gets the task and row 0 of the log, so the record must outlive this
    // call and no other row may be added in between.
    queue_.TaskDoneMessage();
    if (hooks_.taskFinished) {
        hooks_.taskFinished(doneCode, task, logged ? &parts_.log.Row(0) : nullptr);
    }
}

void ExecutionRunner::RestartPumpMessage() {
    const int period = pumpPeriod();
    // A period of 0 would spin while a worker runs; its end pumps instead (workerEnded).
    if (period == 0 && dispatcher_.state() == Dispatcher::State::WorkerRunning) {
        return;
    }
    startTimer(pumpTimer_, realPeriod(period));
}

void ExecutionRunner::Clear() {
    sliceTimer_.stop();
    queue_.Clear();
    if (queue_.Count() == 0) {
        stopNext_ = false; // nothing is left for the stop to reach
    }
}

void ExecutionRunner::restartSchedulerTick() {
    const std::optional<int> period = SchedulerTickPeriodMs(option(settings::OptionIndex::Timer));
    if (!period) {
        schedulerTimer_.stop();
        return;
    }
    // The comparison uses scaled periods, as the timer holds them: 10,000 ms at a time scale of 50
    // is an interval of 200.
    const int real = realPeriod(*period);
    // A running tick keeps its phase unless its period changed.
    if (!isRunning(schedulerTimer_) || schedulerTimer_.interval() != real) {
        startTimer(schedulerTimer_, real);
    }
}

void ExecutionRunner::RefreshDailyLog() {
    if (option(settings::OptionIndex::DateLog) != 1) {
        dailyLogTimer_.stop();
        // With the title emptied, the next switch-on finds a difference again and reports the
        // title, even on the same day.
        dailyLogTitle_.clear();
        return;
    }
    saveDailyLog();
    // A running timer is left alone, so refreshing the options does not put off its next tick.
    if (!isRunning(dailyLogTimer_)) {
        startTimer(dailyLogTimer_, realPeriod(kDailyLogPeriodMs));
    }
}

void ExecutionRunner::saveDailyLog() {
    // Save may change the title in place, so the old one is copied to tell whether the hook has to
    // be called.
    const std::u16string before = dailyLogTitle_;
    if (!dailyLog_.Save(parts_.log, clock_(), dailyLogTitle_)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
    }
    // A day's file that could not be loaded is shown as a load of the document would show it.
    if (const std::int32_t loadResult = dailyLog_.LoadResult(); loadResult != 0) {
        parts_.library.vErrorFunc(loadResult);
    }
    if (dailyLogTitle_ != before && hooks_.titleChanged) {
        hooks_.titleChanged(dailyLogTitle_);
    }
}

void ExecutionRunner::AbortUiThreadTask() {
    // Held across check and store, so dispatch cannot clear the pointer between them. The flag
    // only asks; the task itself has to notice it.
    const std::lock_guard lock(uiTaskLock_);
    if (uiTask_ != nullptr) {
        uiTask_->abortRequested.store(1);
    }
}

std::optional<int> ExecutionRunner::PumpPeriodMs() const {
    return isRunning(pumpTimer_) ? std::optional<int>(pumpTimer_.interval()) : std::nullopt;
}

std::optional<int> ExecutionRunner::SchedulerPeriodMs() const {
    return isRunning(schedulerTimer_) ? std::optional<int>(schedulerTimer_.interval())
                                      : std::nullopt;
}

bool ExecutionRunner::IsDailyLogRunning() const { return isRunning(dailyLogTimer_); }

bool ExecutionRunner::IsQueueing() const { return queue_.IsQueueing(); }

std::int32_t ExecutionRunner::option(settings::OptionIndex index) const {
    // Without a hook every option reads as 0, which leaves the scheduler tick and the daily log
    // off.
    return hooks_.option ? hooks_.option(index) : 0;
}

int ExecutionRunner::realPeriod(int periodMs) const {
    if (periodMs <= 0) {
        return 0;
    }
    // A sped-up period never becomes 0, which would mean "as often as possible".
    return std::max(periodMs / timeScale_, 1);
}

void ExecutionRunner::startTimer(QTimer& timer, int periodMs) {
    timer.start(periodMs);
    // QTimer::start reports nothing: a timer that could not be started (no event loop in this
    // thread, a negative period) is left without a timer id.
    if (timer.timerId() <= 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, periodMs, 0);
    }
}

bool ExecutionRunner::isRunning(const QTimer& timer) {
    // A timer that failed to start counts as stopped, so the next refresh tries to start it again.
    return timer.isActive() && timer.timerId() > 0;
}

} // namespace core
