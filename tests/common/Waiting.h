// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting in tests without timed assertions: a gate a command on another thread waits at until
// the test opens it, and a wait, with or without the event loop, until a condition holds.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testing_support {

class Gate {
public:
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The longest any wait below lasts: a safety limit against a hang, not a measure of speed, so
// generous enough for a sanitizer build on a busy machine.
inline constexpr std::chrono::seconds kWaitLimit{30};

// Waits until condition holds, without running the event loop, so that no timer of the code
// under test fires meanwhile; false when it still does not after kWaitLimit.
inline bool waitUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop until condition holds; false when it still does not after kWaitLimit.
inline bool processEventsUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testing_support
