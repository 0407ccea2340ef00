// SPDX-License-Identifier: GPL-3.0-or-later
// How often a progress line on a terminal is redrawn: a run over tens of thousands of files
// reports every file, and drawing each report wrote about a megabyte of escape sequences per
// second to the terminal.
#pragma once

#include <chrono>
#include <string_view>

namespace cli {

class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    // At most one redraw per interval: about ten a second.
    explicit ProgressThrottle(Clock::duration interval = std::chrono::milliseconds(100))
        : interval_(interval) {}

    // Whether a report at now is drawn; the first always is.
    bool admits(Clock::time_point now) {
        if (drawn_ && now - last_ < interval_) {
            return false;
        }
        drawn_ = true;
        last_ = now;
        return true;
    }

private:
    Clock::duration interval_;
    bool drawn_ = false;
    Clock::time_point last_{};
};

// Whether progress is drawn at all: only on a terminal that can move its cursor back, and not
// when the user asked for quiet.
inline bool drawsProgress(bool stderrIsTerminal, const char* term, bool quiet) {
    // Without TERM nothing says the terminal understands the erasing escape sequence.
    const bool known = term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
    return stderrIsTerminal && known && !quiet;
}

} // namespace cli
