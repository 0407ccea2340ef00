// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatch of one task to its command: in the UI thread or on the single worker thread,
// with the completion reported to the result log and the execution list. The window program
// and the command line drive the same dispatcher; the window messages of the design become
// the calls and callbacks below.
#pragma once

#include "core/TaskRecord.h"
#include "core/WorkLists.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace core {

class CVimoLibrary;

// The commands by number: each has one long-lived instance whose Run takes the task.
using CommandEntry = std::function<void(TaskRecord& task)>;
using CommandTable = std::map<std::int32_t, CommandEntry>;

enum class RunMode { UiThread, Worker };

// The effective run mode from the OPTION option (0 automatic, 1 speed first, 2 responsiveness
// first) and the run mode text of the pending row ("2" is the worker, anything else the UI).
RunMode EffectiveRunMode(int option, std::u16string_view pendingRunMode);

// The completion code of a finished task: its command for 0 and 1011, else 10.
std::int32_t DoneCodeOf(std::int32_t command, const TaskRecord& task);

class Dispatcher {
public:
    enum class State { Idle, WorkerRunning, WorkerEnded };

    struct Hooks {
        // TaskDoneMessage: the done code and the finished record (the main frame passes it on to
        // the result log and then to the execution list).
        std::function<void(std::int32_t doneCode, TaskRecord& task)> taskDone;
        // The 状態 cell of the execution list's first row ("処理中" when a worker starts).
        std::function<void(std::u16string_view status)> setFirstRowStatus;
        // The OPTION option, read at every dispatch.
        std::function<int()> runModeOption;
        // Called on the worker thread as soon as its task has ended, so that the owner can pump
        // at once instead of at its next tick. Must only hand the news on (a queued call).
        std::function<void()> workerEnded;
    };

    static constexpr std::u16string_view kWorkingStatus = u"処理中";

    Dispatcher(CTempDialog& lists, CommandTable commands, Hooks hooks,
               CVimoLibrary* library = nullptr);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // RunTaskMessage: dispatches command on record, which is valid only during the call.
    void RunTaskMessage(std::int32_t command, TaskRecord& record, StatusView* statusView);

    State state() const;
    // Blocks until a running worker's task has ended (at once when none runs); its completion
    // is then reported by the next RunTaskMessage.
    void WaitForWorkerEnd() const;
    // The main window is going away: asks the running task to stop and waits for the worker.
    void Shutdown();
    // Asks a task running on the worker to stop at its next step, without waiting; its end is
    // reported as usual. Nothing when no worker's task runs.
    void RequestWorkerStop();

private:
    // The single worker: one thread for the dispatcher's whole life, started with the first
    // task it takes, so that thousands of small tasks do not each pay for a new thread.
    class WorkerThread {
    public:
        WorkerThread() = default;
        ~WorkerThread();
        WorkerThread(const WorkerThread&) = delete;
        WorkerThread& operator=(const WorkerThread&) = delete;

        // Hands job to the thread; false when the thread could not be started.
        [[nodiscard]] bool start(std::function<void()> job);
        // A job was handed over and not yet collected (running, or ended).
        [[nodiscard]] bool busy() const { return state_.load() != kIdle; }
        [[nodiscard]] bool ended() const { return state_.load() == kEnded; }
        void waitForEnd() const;
        // Ends the thread once it has left its job (also the hook the job calls last); a later
        // start makes a new one.
        void stop();
        // Called by the job as its last step: the task has ended.
        void finish() {
            state_.store(kEnded);
            state_.notify_all();
        }
        // After the job ended: ready for the next one.
        void collect() { state_.store(kIdle); }

    private:
        static constexpr int kIdle = 0, kRunning = 1, kEnded = 2;
        void loop();
        // Between tasks of a queue run back to back the next job follows within microseconds;
        // watching for it a little while costs less than falling asleep and being woken.
        void watchForNextJob() const;

        std::thread thread_;
        std::mutex mutex_;
        std::condition_variable wake_;
        std::function<void()> job_;
        std::atomic<bool> jobPosted_{false}; // job_ holds a job not yet taken
        bool stopping_ = false;
        std::atomic<int> state_{kIdle};
    };

    [[nodiscard]] bool workerHasEnded(bool waitWithoutLimit);
    void reportWorkerEnd();
    void startWorker(std::int32_t command, const CommandEntry& entry);

    CTempDialog& lists_;
    CommandTable commands_;
    Hooks hooks_;
    CVimoLibrary* library_;
    // The current-task slot; a worker always works on it, never on the caller's record.
    std::unique_ptr<TaskRecord> slot_ = std::make_unique<TaskRecord>();
    std::int32_t slotCommand_ = 0;
    WorkerThread worker_;
};

} // namespace core
