// SPDX-License-Identifier: GPL-3.0-or-later
// dustra-cli's commands, each in a file of its own: each writes its standard output through
// out and returns the program's exit status.
#pragma once

#include "settings/CommandId.h"

#include <optional>
#include <string>
#include <string_view>

namespace cli {

class Output;

// The command codes in the order folders lists them and run knows them.
inline constexpr settings::CommandId kCommandsInOrder[] = {
    settings::CommandId::WF, settings::CommandId::FF, settings::CommandId::EM,
    settings::CommandId::EX, settings::CommandId::BL, settings::CommandId::SZ,
    settings::CommandId::TR, settings::CommandId::PK, settings::CommandId::SW,
};

// The registered execution folders and the commands switched on for each.
[[nodiscard]] int foldersCommand(Output& out);
// Runs the command of code (WF, FF, ...) for every folder; see RunCommand.cpp.
[[nodiscard]] int runCommand(Output& out, std::string_view code, bool dryRun, bool verbose);
// The journalled runs, or with id what that run did to each item.
[[nodiscard]] int historyCommand(Output& out, const std::string& id);
// Puts back what run id, or the newest run not yet undone, did.
[[nodiscard]] int undoCommand(Output& out, const std::string& id, bool dryRun);
// Runs the timetable until a stop signal.
[[nodiscard]] int scheduleCommand(Output& out, std::optional<int> minutesPerSecond, bool verbose);

} // namespace cli
