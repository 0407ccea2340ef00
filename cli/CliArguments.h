// SPDX-License-Identifier: GPL-3.0-or-later
// dustra-cli's command line: the options, the command and its operand, checked for the
// combinations the commands take. --help and --version are answered here.
#pragma once

#include "cli/Output.h"

#include <optional>
#include <string>

namespace cli {

struct Arguments {
    std::optional<std::string> dataDir;
    bool yes = false;
    bool dryRun = false;
    bool quiet = false;   // no progress line
    bool verbose = false; // each item a real run acts on
    OutputMode output = OutputMode::Text;
    std::string command;
    std::string code;                    // of run; the run's id of history and undo
    std::optional<int> minutesPerSecond; // of schedule
};

// Where a parse ended: with arguments to act on, or with a status to exit with (0 after help
// or the version was printed, 2 after a usage error).
struct Parsed {
    std::optional<Arguments> args;
    int status = 0;
    int writeError = 0; // the errno of a failed write of the help or the version
};

[[nodiscard]] Parsed parseArguments(int argc, char** argv);

// Says on stderr what is wrong with the command line, and how to get help: the status 2.
[[nodiscard]] int reportUsageError(const std::string& message);

} // namespace cli
