// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopSignals.h"

#include "platform/TestPoint.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace cli {

// SIGPIPE too: a reader of standard output that has gone stops a run after the item in hand,
// as a stop does, instead of ending the program between an action and its record.
bool StopSignals::Install() { return pipe_.install({SIGINT, SIGTERM, SIGHUP, SIGPIPE}); }

int StopSignals::sayStopped(const char* rest) {
    const int number = platform::SignalPipe::firstSignal();
    // The reader of the output has gone: quietly, as a pipeline's writer ends.
    if (number == SIGPIPE) {
        return exitStatus();
    }
    const char* name = number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "SIGHUP";
    std::fprintf(stderr, "dustra-cli: stopped by %s%s\n", name, rest);
    return exitStatus();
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
