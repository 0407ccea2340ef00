// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopSignals.h"

#include "platform/TestPoint.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace cli {
namespace {

// SIGPIPE too: a reader of standard output that has gone stops a run after the item in hand,
// as a stop does, instead of ending the program between an action and its record.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

} // namespace

StopSignals::~StopSignals() {
    // Putting back the default action of a valid signal cannot fail.
    for (const int number : kSignals) {
        std::signal(number, SIG_DFL);
    }
    writeEnd_ = -1;
    // A pipe's end that does not close leaves nothing to do but go on.
    for (const int end : pipe_) {
        if (end >= 0) {
            close(end);
        }
    }
}

bool StopSignals::Install() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    writeEnd_ = pipe_[1];
    for (const int number : kSignals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        // SIGINT's own action comes back once it was taken: a second one ends the program.
        action.sa_flags = SA_RESTART | (number == SIGINT ? SA_RESETHAND : 0);
        sigemptyset(&action.sa_mask); // cannot fail on a set of its own
        if (sigaction(number, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

void StopSignals::drain() const {
    char bytes[64];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
}

void StopSignals::wake() const {
    const char byte = 0;
    // A write that fails finds the pipe full: a byte already waits to wake the reader.
    [[maybe_unused]] const ssize_t written = write(pipe_[1], &byte, 1);
}

void StopSignals::waitForByte() const {
    pollfd ready{pipe_[0], POLLIN, 0};
    while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    drain();
}

int StopSignals::sayStopped(const char* rest) {
    const int number = signal_.load();
    // The reader of the output has gone: quietly, as a pipeline's writer ends.
    if (number == SIGPIPE) {
        return exitStatus();
    }
    const char* name = number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "SIGHUP";
    std::fprintf(stderr, "dustra-cli: stopped by %s%s\n", name, rest);
    return exitStatus();
}

void StopSignals::onSignal(int number) {
    const int savedErrno = errno;
    int none = 0;
    signal_.compare_exchange_strong(none, number);
    const char byte = 1;
    // As in wake: a full pipe already holds a byte for the reader.
    [[maybe_unused]] const ssize_t written = write(writeEnd_, &byte, 1);
    errno = savedErrno;
}

bool installOrSay(StopSignals& signals) {
    if (signals.Install()) {
        return true;
    }
    std::fputs("dustra-cli: the signal handlers could not be installed\n", stderr);
    return false;
}

namespace {

// The test hook's state: the hook is a plain function, so what it raises is kept here.
struct RaiseAtTestPoint {
    std::string point;
    std::vector<int> signals;
    std::atomic<bool> raised{false};
};
RaiseAtTestPoint raiseAtTestPoint;

void raiseIfAtTestPoint(const char* name) {
    if (raiseAtTestPoint.point != name || raiseAtTestPoint.raised.exchange(true)) {
        return;
    }
    // A number that names no signal raises nothing; the test then sees no stop.
    for (const int number : raiseAtTestPoint.signals) {
        std::raise(number);
    }
}

} // namespace

void installTestSignals() {
    const char* point = std::getenv("DUSTRA_TEST_RAISE_AT");
    const char* numbers = std::getenv("DUSTRA_TEST_RAISE");
    if (point == nullptr || numbers == nullptr) {
        return;
    }
    raiseAtTestPoint.point = point;
    for (std::string_view rest = numbers; !rest.empty();) {
        int number = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        if (error != std::errc()) {
            return;
        }
        raiseAtTestPoint.signals.push_back(number);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (rest.starts_with(',')) {
            rest.remove_prefix(1);
        }
    }
    platform::setTestPointHook(raiseIfAtTestPoint);
}

} // namespace cli
