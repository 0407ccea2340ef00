// SPDX-License-Identifier: GPL-3.0-or-later
// Signals that ask the program to stop or close, taken as bytes on a pipe: the handler notes the
// first signal and writes a byte on the pipe (a handler may do little more), which an event loop
// or a waiting thread watches. A second SIGINT ends the program at once, as SIGINT does by
// default. One exists at a time in a process; the default actions come back when it goes.
#pragma once

#include <atomic>
#include <csignal>
#include <initializer_list>
#include <vector>

namespace platform {

class SignalPipe {
public:
    static_assert(std::atomic<int>::is_always_lock_free, "the handler sets the signal");

    SignalPipe() = default;
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;
    ~SignalPipe();

    // Makes the pipe and installs the handlers of signals; false, with every default action
    // kept, when either cannot be done (a signal nobody reads would be lost).
    [[nodiscard]] bool install(std::initializer_list<int> signals);
    int readEnd() const { return pipe_[0]; }
    // Empties the pipe, so that a watcher does not fire again for the same signals.
    void drain() const;
    // Writes a byte without a signal, from any thread: wakes whoever waits on the pipe.
    void wake() const;
    // Blocks until a byte comes on the pipe, and empties it.
    void waitForByte() const;

    // The first signal taken since the program started, or 0.
    static int firstSignal() { return signal_.load(); }

private:
    static void onSignal(int number);
    void restoreDefaults() const;

    int pipe_[2] = {-1, -1};
    std::vector<int> signals_;
    static inline std::atomic<int> signal_{0};
    static inline volatile std::sig_atomic_t writeEnd_ = -1;
};

} // namespace platform
