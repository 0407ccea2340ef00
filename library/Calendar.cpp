// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Calendar.h"

namespace vimo {
namespace {

constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool isLeapYear(std::int64_t year) { return year % 4 == 0; }

// Years before year 0 are not part of the calendar; a month outside 1 to 12 counts as the
// nearest valid month, and days beyond a month's end run on into the next.
std::int64_t leapYearsBefore(std::int64_t year) { return year <= 0 ? 0 : (year + 3) / 4; }

} // namespace

std::int64_t dayNumber(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 0) {
        year = 0;
    }
    if (month < 1) {
        month = 1;
    } else if (month > 12) {
        month = 12;
    }
    std::int64_t days = year * 365 + leapYearsBefore(year);
    days += kDaysBeforeMonth[month - 1];
    if (month > 2 && isLeapYear(year)) {
        ++days;
    }
    return days + day;
}

std::uint16_t dayDifference(std::int64_t year, std::int64_t month, std::int64_t day,
                            std::int64_t todayYear, std::int64_t todayMonth,
                            std::int64_t todayDay) {
    const std::int64_t difference =
        dayNumber(todayYear, todayMonth, todayDay) - dayNumber(year, month, day);
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(difference) & 0xFFFF);
}

} // namespace vimo
