#include "core/Dispatcher.h"

#include "core/VimoLibrary.h"
#include "support/EventLog.h"

#include <system_error>

namespace core {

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

CDispatcher::CDispatcher(CTempDialog& lists, CommandTable commands, Hooks hooks,
                         CVimoLibrary* library)
    : lists_(lists), commands_(std::move(commands)), hooks_(std::move(hooks)), library_(library) {}

CDispatcher::~CDispatcher() { Shutdown(); }

CDispatcher::State CDispatcher::state() const {
    if (!worker_.joinable()) {
        return State::Idle;
    }
    return workerFinished_.load() ? State::WorkerEnded : State::WorkerRunning;
}

void CDispatcher::WaitForWorkerEnd() const {
    if (worker_.joinable()) {
        workerFinished_.wait(false);
    }
}

void CDispatcher::Shutdown() {
    if (!worker_.joinable()) {
        return;
    }
    slot_->abortRequested.store(1);
    worker_.join();
    if (library_ != nullptr) {
        library_->endWorkerTask();
    }
}

bool CDispatcher::workerHasEnded(bool waitWithoutLimit) {
    if (waitWithoutLimit) {
        worker_.join();
        return true;
    }
    if (!workerFinished_.load()) {
        return false;
    }
    worker_.join();
    return true;
}

// A worker's end is reported by the first dispatch after it, which starts nothing itself.
void CDispatcher::reportWorkerEnd() {
    if (library_ != nullptr) {
        library_->endWorkerTask();
    }
    lists_.releaseTaskMemory();
    if (hooks_.taskDone) {
        hooks_.taskDone(DoneCodeOf(slotCommand_, *slot_), *slot_);
    }
}

void CDispatcher::RunTaskMessage(std::int32_t command, TaskRecord& record, StatusView* statusView) {
    const int option = hooks_.runModeOption ? hooks_.runModeOption() : 0;
    const RunMode mode =
        EffectiveRunMode(option, lists_.PendingIndexList.cell(0, pending::kRunMode));

    if (worker_.joinable()) {
        if (workerHasEnded(slot_->abortRequested.load() != 0)) {
            reportWorkerEnd();
        }
        return;
    }
    if (mode == RunMode::Worker) {
        *slot_ = record;
        slotCommand_ = command;
    }
    lists_.clearTaskLists();
    record.statusView = statusView;
    *slot_ = record;

    const auto entry = commands_.find(command);
    if (entry == commands_.end() || !IsCommand(command)) {
        DUSTRA_EVENT_LOG(support::kEventError, command, 0);
        if (mode == RunMode::Worker && hooks_.setFirstRowStatus) {
            hooks_.setFirstRowStatus(kWorkingStatus);
        }
        return;
    }
    if (mode == RunMode::Worker) {
        startWorker(command, entry->second);
        return;
    }
    entry->second(record);
    lists_.releaseTaskMemory();
    if (hooks_.taskDone) {
        hooks_.taskDone(DoneCodeOf(command, record), record);
    }
}

void CDispatcher::startWorker(std::int32_t command, const CommandEntry& entry) {
    slotCommand_ = command;
    workerFinished_.store(false);
    if (library_ != nullptr) {
        library_->beginWorkerTask();
    }
    try {
        worker_ = std::thread([this, entry] {
            entry(*slot_);
            workerFinished_.store(true);
            workerFinished_.notify_all();
            if (hooks_.workerEnded) {
                hooks_.workerEnded();
            }
        });
    } catch (const std::system_error&) {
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
