// SPDX-License-Identifier: GPL-3.0-or-later
// Day numbers in the library's calendar: usual month lengths, and a February of 29 days in
// every year divisible by 4.
#pragma once

#include <cstdint>

namespace vimo {

std::int64_t dayNumber(std::int64_t year, std::int64_t month, std::int64_t day);
// today minus the date in days, modulo 65,536: 0 today, 1 yesterday, 65,535 tomorrow.
std::uint16_t dayDifference(std::int64_t year, std::int64_t month, std::int64_t day,
                            std::int64_t todayYear, std::int64_t todayMonth, std::int64_t todayDay);

} // namespace vimo
