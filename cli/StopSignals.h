// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM, SIGHUP and SIGPIPE as a request to stop: the handler notes the first signal and
// writes a byte on a pipe that an event loop or a waiting thread watches (a handler may do
// little more). A second SIGINT ends the program at once, as SIGINT does by default: what a
// kill leaves on disk (the trash, the journal) is settled at the next start.
#pragma once

#include "platform/SignalPipe.h"

namespace cli {

class StopSignals {
public:
    [[nodiscard]] bool Install();
    int readEnd() const { return pipe_.readEnd(); }
    // Empties the pipe, so that the notifier does not fire again for the same signals.
    void drain() const { pipe_.drain(); }
    // Wakes whoever waits on the pipe, from any thread, without asking to stop.
    void wake() const { pipe_.wake(); }
    // Blocks until a byte comes on the pipe (a signal or a wake), and empties it.
    void waitForByte() const { pipe_.waitForByte(); }

    static bool stopRequested() { return platform::SignalPipe::firstSignal() != 0; }
    // The exit status after a stop: 128 + the number of the first signal, as a shell reports a
    // program that signal ended.
    static int exitStatus() { return 128 + platform::SignalPipe::firstSignal(); }
    // Says on stderr which signal stopped the command, with what comes after it: the exit
    // status.
    static int sayStopped(const char* rest = "");

private:
    platform::SignalPipe pipe_;
};

// Installs the stop signals for a command; false, said on stderr, when they cannot be.
[[nodiscard]] bool installOrSay(StopSignals& signals);

// For tests: DUSTRA_TEST_RAISE_AT names a test point (platform::testPoint) at whose first
// passing the signals DUSTRA_TEST_RAISE lists (numbers, comma separated) are raised in the
// thread that reached it, so that a test can stop the program at a known step of its work.
void installTestSignals();

} // namespace cli
