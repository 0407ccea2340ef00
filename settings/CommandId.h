// SPDX-License-Identifier: GPL-3.0-or-later
// The nine cleaning commands by number: the numbers the queue and the completion calls carry,
// and by which each folder's settings keep a block per command.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace settings {

enum class CommandId : std::int32_t {
    WF = 1,
    FF = 2,
    EM = 3,
    EX = 4,
    BL = 5,
    SZ = 6,
    TR = 7,
    PK = 8,
    SW = 11,
};
inline constexpr std::int32_t kSchedulerTick = 9; // not a command: the scheduler's queue call
inline constexpr std::int32_t kFailedDone = 10;   // the completion code of a failed task

// The command's 処理名, or nothing for a number that is no command.
std::u16string_view CommandName(std::int32_t command);
std::u16string_view CommandCode(std::int32_t command); // "WF", "FF", ...
bool IsCommand(std::int32_t command);
// The command whose 処理名 is name; nothing for a name that is none.
std::optional<CommandId> CommandOfName(std::u16string_view name);

} // namespace settings
