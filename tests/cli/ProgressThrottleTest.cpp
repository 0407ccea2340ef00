// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProgressThrottle.h"

#include <gtest/gtest.h>

namespace {

using cli::ProgressThrottle;
using std::chrono::milliseconds;

// Reports as a run over many files makes them: every 2 ms for a second. About ten are drawn.
TEST(ProgressThrottle, DrawsAboutTenReportsASecond) {
    ProgressThrottle throttle;
    const ProgressThrottle::Clock::time_point start{};
    int drawn = 0;
    for (int ms = 0; ms < 1000; ms += 2) {
        drawn += throttle.admits(start + milliseconds(ms)) ? 1 : 0;
    }
    EXPECT_EQ(drawn, 10);
    // A report after a quiet spell is drawn at once.
    EXPECT_TRUE(throttle.admits(start + milliseconds(5000)));
    EXPECT_FALSE(throttle.admits(start + milliseconds(5099)));
    EXPECT_TRUE(throttle.admits(start + milliseconds(5100)));
}

TEST(ProgressThrottle, DrawsOnlyOnATerminalWhoseTermIsKnownUnlessQuiet) {
    const struct {
        bool terminal;
        const char* term;
        bool quiet;
        bool draws;
    } cases[] = {
        {true, "xterm-256color", false, true},
        {true, nullptr, false, false},
        {true, "", false, false},
        {true, "dumb", false, false},
        {false, "xterm", false, false},
        {true, "xterm", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.terminal << " " << (c.term ? c.term : "(unset)") << " " << c.quiet);
        EXPECT_EQ(cli::drawsProgress(c.terminal, c.term, c.quiet), c.draws);
    }
}

} // namespace
