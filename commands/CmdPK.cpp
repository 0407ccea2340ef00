// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CmdPK.h"

#include "commands/ListedFileDeletion.h"
#include "platform/EventLog.h"
#include "platform/Text.h"

#include <ctime>

namespace commands {
namespace {

// A decimal field of the modified text, by its position.
std::optional<int> fieldOf(std::u16string_view text, std::size_t first, std::size_t length) {
    // Checked first because substr shortens a field at the end of the text: "2024/1" would pass
    // "1" on as the month.
    if (text.size() < first + length) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> value = platform::decimalValue(text.substr(first, length));
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

} // namespace

std::optional<CalendarDate> ListedDate(std::u16string_view modified) {
    const std::optional<int> year = fieldOf(modified, 0, 4);
    const std::optional<int> month = fieldOf(modified, 5, 2);
    const std::optional<int> day = fieldOf(modified, 8, 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    return CalendarDate{*year, *month, *day};
}

CalendarDate LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so March 2024 arrives as 124 and 2.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::uint16_t AgeInDays(const CalendarDate& date, const CalendarDate& today,
                        std::uint16_t dayDifference) {
    return date > today ? 0 : dayDifference;
}

void CCmdPK::Run(core::TaskRecord& task) {
    const std::int32_t dayCount = task.dayCount;
    core::CVimoLibrary& library = context_.library;
    const auto oldEnough = [dayCount, &library](const WorkTable& rows, int row) {
        const std::optional<CalendarDate> date = ListedDate(rows.cell(row, listing::kModified));
        if (!date) {
            DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, rows.cell(row, listing::kName));
            return false;
        }
        // Today is read before the library reads it: a date not after this today is not after
        // the library's today either, so its count never wraps.
        const CalendarDate today = LocalToday();
        const std::uint16_t difference = library.wGetDataDiff(
            static_cast<std::uint16_t>(date->year), static_cast<std::uint16_t>(date->month),
            static_cast<std::uint16_t>(date->day));
        // With a limit of 7, age 7 selects the file and age 6 does not; a limit of 0 also selects
        // files dated after today.
        return AgeInDays(*date, today, difference) >= dayCount;
    };
    RunFileDeletion(context_, task, core::phase::kCheckingDates, oldEnough);
}

} // namespace commands
