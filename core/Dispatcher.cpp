// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Dispatcher.h"

#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "platform/EventLog.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace core {

// Option 1 overrides the row: with u"2" pending it still gives UiThread, while option 0 gives
// Worker. The text must match exactly, so an empty cell means UiThread.
RunMode EffectiveRunMode(int option, std::u16string_view pendingRunMode) {
    switch (option) {
    case 1:
        return RunMode::UiThread;
    case 2:
        return RunMode::Worker;
    default:
        // Automatic: the mode stored with the pending row, read as a decimal number.
        return pendingRunMode == u"2" ? RunMode::Worker : RunMode::UiThread;
    }
}

std::int32_t DoneCodeOf(std::int32_t command, const TaskRecord& task) {
    return task.result == 0 || task.result == 1011 ? command : kFailedDone;
}

Dispatcher::Dispatcher(CTempDialog& lists, CommandTable commands, Hooks hooks,
                       CVimoLibrary* library)
    : lists_(lists), commands_(std::move(commands)), hooks_(std::move(hooks)), library_(library) {}

Dispatcher::~Dispatcher() { Shutdown(); }

Dispatcher::WorkerThread::~WorkerThread() { stop(); }

void Dispatcher::WorkerThread::stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    stopping_ = false;
}

bool Dispatcher::WorkerThread::start(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        job_ = std::move(job);
        jobPosted_.store(true);
        state_.store(kRunning);
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            const std::lock_guard lock(mutex_);
            job_ = nullptr;
            state_.store(kIdle);
            return false;
        }
    }
    wake_.notify_one();
    return true;
}

namespace {

// How long a thread watches for the other's next step before it sleeps until woken: about
// what falling asleep and being woken again costs.
constexpr auto kWatchTime = std::chrono::microseconds(50);

// May return with done still false once the time is up, so callers follow it with a real wait.
template <typename Done> void watchFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + kWatchTime;
    while (!done() && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
}

} // namespace

void Dispatcher::WorkerThread::waitForEnd() const {
    watchFor([this] { return state_.load() != kRunning; });
    for (int state = state_.load(); state == kRunning; state = state_.load()) {
        state_.wait(state);
    }
}

void Dispatcher::WorkerThread::watchForNextJob() const {
    watchFor([this] { return jobPosted_.load(); });
}

void Dispatcher::WorkerThread::loop() {
    for (;;) {
        watchForNextJob();
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || job_ != nullptr; });
            if (stopping_) {
                return;
            }
            job = std::move(job_);
            job_ = nullptr;
            jobPosted_.store(false);
        }
        job();
    }
}

Dispatcher::State Dispatcher::state() const {
    if (!worker_.busy()) {
        return State::Idle;
    }
    return worker_.ended() ? State::WorkerEnded : State::WorkerRunning;
}

void Dispatcher::WaitForWorkerEnd() const { worker_.waitForEnd(); }

void Dispatcher::Shutdown() {
    if (worker_.busy()) {
        slot_->abortRequested.store(1);
        worker_.waitForEnd();
        worker_.collect();
        if (library_ != nullptr) {
            library_->endWorkerTask();
        }
    }
    // Nothing of the worker's may run once the dispatcher's owner goes, not even the hook.
    worker_.stop();
}

void Dispatcher::RequestWorkerStop() {
    if (state() == State::WorkerRunning) {
        slot_->abortRequested.store(1);
    }
}

bool Dispatcher::workerHasEnded(bool waitWithoutLimit) {
    if (waitWithoutLimit) {
        worker_.waitForEnd();
    }
    if (!worker_.ended()) {
        return false;
    }
    worker_.collect();
    return true;
}

// A worker's end is reported by the first dispatch after it, which starts nothing itself.
void Dispatcher::reportWorkerEnd() {
    if (library_ != nullptr) {
        library_->endWorkerTask();
    }
    lists_.releaseTaskMemory();
    if (hooks_.taskDone) {
        hooks_.taskDone(DoneCodeOf(slotCommand_, *slot_), *slot_);
    }
}

void Dispatcher::RunTaskMessage(std::int32_t command, TaskRecord& record, StatusView* statusView) {
    const int option = hooks_.runModeOption ? hooks_.runModeOption() : 0;
    const RunMode mode =
        EffectiveRunMode(option, lists_.PendingIndexList.cell(0, pending::kRunMode));

    // A stopped worker is not waited for here either: the UI thread that runs this must stay
    // free for whatever the worker waits on (its status, the window), and the next tick
    // reports the end.
    if (worker_.busy()) {
        if (workerHasEnded(false)) {
            reportWorkerEnd();
        }
        return;
    }
    if (mode == RunMode::Worker) {
        slotCommand_ = command;
    }
    lists_.clearTaskLists();
    record.statusView = statusView;
    *slot_ = record;

    const auto entry = commands_.find(command);
    if (entry == commands_.end() || !IsCommand(command)) {
        DUSTRA_EVENT_LOG(platform::kEventError, command, 0);
        if (mode == RunMode::Worker && hooks_.setFirstRowStatus) {
            hooks_.setFirstRowStatus(kWorkingStatus);
        }
        return;
    }
    if (mode == RunMode::Worker) {
        startWorker(command, entry->second);
        return;
    }
    static_cast<void>(RunCatchingExceptions(record, [&] { entry->second(record); }));
    lists_.releaseTaskMemory();
    if (hooks_.taskDone) {
        hooks_.taskDone(DoneCodeOf(command, record), record);
    }
}

void Dispatcher::startWorker(std::int32_t command, const CommandEntry& entry) {
    slotCommand_ = command;
    if (library_ != nullptr) {
        library_->beginWorkerTask();
    }
    const bool started = worker_.start([this, entry] {
        static_cast<void>(RunCatchingExceptions(*slot_, [&] { entry(*slot_); }));
        worker_.finish();
        if (hooks_.workerEnded) {
            hooks_.workerEnded();
        }
    });
    if (!started) {
        // No worker: nothing is reported, and the task is dispatched again at the next tick.
        if (library_ != nullptr) {
            library_->endWorkerTask();
        }
        return;
    }
    if (hooks_.setFirstRowStatus) {
        hooks_.setFirstRowStatus(kWorkingStatus);
    }
}

} // namespace core
