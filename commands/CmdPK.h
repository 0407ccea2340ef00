// SPDX-License-Identifier: GPL-3.0-or-later
// Deletes the files of the task's folder last modified the chosen number of days before today or
// earlier.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace commands {

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

// The date of a listing's modified text "YYYY/MM/DD hh:mm:ss"; the time of day does not count.
// Nothing when the text does not start with such a date.
[[nodiscard]] std::optional<CalendarDate> ListedDate(std::u16string_view modified);
// Today's date in local time, read from the clock at each call.
CalendarDate LocalToday();
// How many days old a file of the given date is: dayDifference, the library's count from date
// to today. A date after today is 0 days old; the count would have wrapped to 65,536 − n there,
// which is older than any limit.
std::uint16_t AgeInDays(const CalendarDate& date, const CalendarDate& today,
                        std::uint16_t dayDifference);

class CCmdPK {
public:
    explicit CCmdPK(CommandContext context) : context_(context) {}

    void Run(core::TaskRecord& task);

private:
    CommandContext context_;
};

} // namespace commands
