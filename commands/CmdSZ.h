// SPDX-License-Identifier: GPL-3.0-or-later
// Deletes the files of the task's folder whose size in the chosen unit is at most, equal to or at
// least the chosen number.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace commands {

// Units of sizeUnit and comparisons of sizeCompare.
namespace size_unit {
inline constexpr std::uint8_t kBytes = 0;
inline constexpr std::uint8_t kKiB = 1;
inline constexpr std::uint8_t kMiB = 2;
inline constexpr std::uint8_t kGiB = 3;
} // namespace size_unit
namespace size_compare {
inline constexpr std::uint8_t kAtMost = 0;
inline constexpr std::uint8_t kEqual = 1;
inline constexpr std::uint8_t kAtLeast = 2;
} // namespace size_compare

// A size in a unit, rounded up from a fraction of 0.45 on (the size in units plus 0.55,
// truncated); in bytes the exact size. Nothing for a unit code that is none.
[[nodiscard]] std::optional<std::uint64_t> RoundedSize(std::uint64_t bytes, std::uint8_t unit);
[[nodiscard]] bool IsSizeComparison(std::uint8_t comparison);
// Whether SZ deletes a file of this many bytes; never for a unit or comparison code that is none.
[[nodiscard]] bool SizeSelects(std::uint64_t bytes, std::uint32_t limit, std::uint8_t unit,
                               std::uint8_t comparison);

class CCmdSZ {
public:
    explicit CCmdSZ(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
