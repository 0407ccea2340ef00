// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CmdSZ.h"

#include "commands/ListedFileDeletion.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <iterator>
#include <string>

namespace commands {
namespace {

constexpr std::uint64_t kUnitBytes[] = {1, 1024, 1024 * 1024, 1024 * 1024 * 1024};

} // namespace

std::optional<std::uint64_t> RoundedSize(std::uint64_t bytes, std::uint8_t unit) {
    if (unit >= std::size(kUnitBytes)) {
        return std::nullopt;
    }
    const std::uint64_t unitBytes = kUnitBytes[unit];
    const std::uint64_t whole = bytes / unitBytes;
    const std::uint64_t rest = bytes % unitBytes;
    // Adding 0.55 reaches the next whole unit once the fraction rest / unitBytes is 0.45 = 9/20
    // or more. Whole numbers keep this exact for sizes that a double no longer holds exactly.
    return whole + (rest * 20 >= unitBytes * 9 ? 1 : 0);
}

bool IsSizeComparison(std::uint8_t comparison) { return comparison <= size_compare::kAtLeast; }

bool SizeSelects(std::uint64_t bytes, std::uint32_t limit, std::uint8_t unit,
                 std::uint8_t comparison) {
    const std::optional<std::uint64_t> rounded = RoundedSize(bytes, unit);
    if (!rounded) {
        return false;
    }
    switch (comparison) {
    case size_compare::kAtMost:
        return *rounded <= limit;
    case size_compare::kEqual:
        return *rounded == limit;
    case size_compare::kAtLeast:
        return *rounded >= limit;
    default:
        return false;
    }
}

namespace {

// A bad unit or comparison code is a fault of the task, not of a file: it is logged once, at the
// first file, and then selects nothing.
void logBadCodes(std::uint8_t unit, std::uint8_t comparison) {
    if (!RoundedSize(0, unit)) {
        DUSTRA_EVENT_LOG(platform::kEventError, unit, 0);
    }
    if (!IsSizeComparison(comparison)) {
        DUSTRA_EVENT_LOG(platform::kEventError, comparison, 0);
    }
}

FileTest sizeTestOf(const core::TaskRecord& task) {
    const std::uint32_t limit = task.sizeValue;
    const std::uint8_t unit = task.sizeUnit;
    const std::uint8_t comparison = task.sizeCompare;
    return [=, codesChecked = false](const WorkTable& rows, int row) mutable {
        if (!codesChecked) {
            logBadCodes(unit, comparison);
            codesChecked = true;
        }
        const std::optional<std::uint64_t> bytes =
            platform::decimalValue(rows.cell(row, listing::kSizeKey));
        if (!bytes) {
            DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, rows.cell(row, listing::kName));
            return false;
        }
        return SizeSelects(*bytes, limit, unit, comparison);
    };
}

} // namespace

void CCmdSZ::Run(core::TaskRecord& task) {
    RunFileDeletion(context_, task, core::phase::kCheckingSizes, sizeTestOf(task));
}

} // namespace commands
