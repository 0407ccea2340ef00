// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SizeText.h"

#include <array>
#include <cmath>
#include <string_view>

namespace ui {
namespace {

// Turns counts and byte sizes into UTF-16 text, with the digits built from the low end up.
// GroupedCount adds the commas, ExactSize adds the byte unit, and ReadableSize falls back on
// ExactSize below 1,024 and otherwise scales and rounds.
std::u16string digitsOf(std::uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

} // namespace

std::u16string GroupedCount(std::uint64_t count) {
    const std::u16string digits = digitsOf(count);
    std::u16string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: in 12004 before index 2, as 5
        // - 2 is 3.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += u',';
        }
        text += digits[i];
    }
    return text;
}

std::u16string ReadableSize(std::uint64_t bytes) {
    constexpr std::array<std::u16string_view, 4> kUnits = {u" KB", u" MB", u" GB", u" TB"};
    if (bytes < 1024) {
        return ExactSize(bytes);
    }
    // The unit is chosen so that the whole number shown stays below 1,024 once rounded.
    std::size_t unit = 0;
    std::uint64_t divisor = 1024;
    // 1,048,064 bytes are 1,023.5 KB, which would round to 1,024, so from there on the text is 1.0
    // MB.
    while (unit + 1 < kUnits.size() && bytes >= divisor * 1024 - divisor / 2) {
        divisor *= 1024;
        ++unit;
    }
    const double value = static_cast<double>(bytes) / static_cast<double>(divisor);
    const auto tenths = static_cast<std::uint64_t>(std::llround(value * 10.0));
    // Tested after rounding: 99.96 gives 1000 tenths and shows as 100, not 100.0.
    if (tenths >= 1000) {
        return GroupedCount(static_cast<std::uint64_t>(std::llround(value))) +
               std::u16string(kUnits[unit]);
    }
    return digitsOf(tenths / 10) + u'.' + static_cast<char16_t>(u'0' + tenths % 10) +
           std::u16string(kUnits[unit]);
}

std::u16string ExactSize(std::uint64_t bytes) { return GroupedCount(bytes) + u" バイト"; }

} // namespace ui
