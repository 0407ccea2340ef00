// Work items computed on helper threads and handed over in their order on the calling thread.
//
// The duplicate commands spend most of their time opening and reading files, one small size
// group after another; the system calls of different groups do not depend on each other, so a
// few threads read ahead while the task's own thread takes the results in list order, reports
// progress and decides. Everything the task decides (what is deleted, what ends a run) stays on
// its own thread, in the same order as without helpers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace commands {

// Computes work(i) for every i below count and calls consume(i, result) for i = 0, 1, ... on
// the calling thread. Helpers run at most window items ahead of the consumer. When consume
// returns false, the helpers stop after their current item and runInOrder returns false. With
// no helper threads everything runs on the calling thread. An exception from work is raised
// again on the calling thread, in the item's turn.
template <typename Result, typename Work, typename Consume>
bool runInOrder(std::size_t count, unsigned helpers, std::size_t window, Work work,
                Consume consume) {
    if (helpers == 0 || count < 2) {
        for (std::size_t i = 0; i < count; ++i) {
            Result result = work(i);
            if (!consume(i, result)) {
                return false;
            }
        }
        return true;
    }
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
    };
    window = window == 0 ? 1 : window;
    std::vector<Slot> slots(window); // item i lives in slots[i % window]
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextToClaim = 0;
    std::size_t nextToConsume = 0;
    bool stopping = false;

    const auto helper = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] {
                return stopping || nextToClaim >= count || nextToClaim < nextToConsume + window;
            });
            if (stopping || nextToClaim >= count) {
                return;
            }
            const std::size_t item = nextToClaim++;
            lock.unlock();
            Slot done;
            try {
                done.result.emplace(work(item));
            } catch (...) {
                done.error = std::current_exception();
            }
            lock.lock();
            slots[item % window] = std::move(done);
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    const auto stopHelpers = [&] {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    try {
        for (unsigned i = 0; i < helpers; ++i) {
            threads.emplace_back(helper);
        }
        for (std::size_t item = 0; item < count; ++item) {
            Slot slot;
            {
                std::unique_lock lock(mutex);
                Slot& waiting = slots[item % window];
                changed.wait(lock, [&] { return waiting.result || waiting.error; });
                slot = std::move(waiting);
                waiting = Slot{};
                ++nextToConsume;
            }
            changed.notify_all();
            if (slot.error) {
                std::rethrow_exception(slot.error);
            }
            if (!consume(item, *slot.result)) {
                stopHelpers();
                return false;
            }
        }
    } catch (...) {
        stopHelpers();
        throw;
    }
    stopHelpers();
    return true;
}

} // namespace commands
