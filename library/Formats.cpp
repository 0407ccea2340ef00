// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Formats.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace vimo {
namespace {

std::u16string fromAscii(const char* text) {
    std::u16string out;
    while (*text != '\0') {
        // The step through unsigned char keeps a byte above 127 from being sign-extended where
        // char is signed.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
    }
    return out;
}

// A number in fixed width with leading zeros; one too large keeps all its digits, as printf's
// minimum width would.
std::u16string fixedDigits(std::uint64_t value, std::size_t width) {
    // Starts at one because zero still takes one digit.
    std::size_t digits = 1;
    for (std::uint64_t rest = value / 10; rest != 0; rest /= 10) {
        ++digits;
    }
    // Sized first because writeDigits drops digits that do not fit: 123456789 at width 8 gets nine
    // places.
    std::u16string text(std::max(width, digits), u'0');
    writeDigits(text.data() + text.size(), text.size(), value);
    return text;
}

// The threshold is both the smallest value that takes the unit and the divisor.
struct SizeUnit {
    double threshold;
    const char16_t* unit;
};

// Must stay in descending order, since the first threshold reached wins.
constexpr SizeUnit kUnits[] = {
    {1099511627776.0, u" TB"},
    {1073741824.0, u" GB"},
    {1048576.0, u" MB"},
    {1024.0, u" KB"},
};

// Below 1024, negative values included, the number stays in bytes. The unit is chosen before
// rounding, so 1048575 gives "1024 KB".
std::u16string sizeTextOfValue(double value) {
    const char16_t* unit = u" バイト";
    for (const SizeUnit& candidate : kUnits) {
        if (value >= candidate.threshold) {
            value /= candidate.threshold;
            unit = candidate.unit;
            break;
        }
    }
    // "%g" in the C locale: the point stays a point whatever locale the program runs in.
    char number[64];
    // to_chars writes no terminator, so one place is held back for it.
    const auto end =
        std::to_chars(number, number + sizeof number - 1, value, std::chars_format::general, 6).ptr;
    *end = '\0';
    std::u16string text = fromAscii(number);
    const auto point = text.find(u'.');
    // Cuts without rounding: 1090000 bytes is "1.0395" in MB and becomes "1.03", while "1.5" is
    // left alone.
    if (point != std::u16string::npos && text.size() > point + 3) {
        text.erase(point + 3);
    }
    return text + unit;
}

} // namespace

void writeDigits(char16_t* end, std::size_t width, std::uint64_t value) {
    // Counts places rather than stopping at zero, which produces the leading zeros.
    for (std::size_t i = 0; i < width; ++i) {
        *--end = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
}

std::u16string sizeText(std::uint64_t bytes) { return sizeTextOfValue(static_cast<double>(bytes)); }

std::u16string sizeTextOfKey(std::u16string_view key) {
    // Like strtoll: leading digits, stopping at the first other character.
    std::int64_t value = 0;
    bool negative = false;
    std::size_t i = 0;
    if (i < key.size() && (key[i] == u'-' || key[i] == u'+')) {
        negative = key[i++] == u'-';
    }
    for (; i < key.size() && key[i] >= u'0' && key[i] <= u'9'; ++i) {
        const int digit = key[i] - u'0';
        // Tested before multiplying, as signed overflow is undefined. A number too large stays at
        // INT64_MAX, which can still be negated.
        if (value > (INT64_MAX - digit) / 10) {
            value = INT64_MAX;
            break;
        }
        value = value * 10 + digit;
    }
    return sizeTextOfValue(static_cast<double>(negative ? -value : value));
}

std::u16string sizeKey(std::uint64_t bytes) { return fixedDigits(bytes, 32); }

// As text, folders sort ahead of files: position 12 gives "100000012" or "200000012".
std::u16string orderKey(bool folder, std::uint32_t position) {
    return (folder ? u"1" : u"2") + fixedDigits(position, 8);
}

std::u16string typeText(std::u16string_view name) {
    const auto dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        // Without an extension the suffix loses its leading space.
        return std::u16string(kFileTypeSuffix.substr(1));
    }
    std::u16string text(name.substr(dot + 1));
    text += kFileTypeSuffix;
    return text;
}

std::u16string dateText(const platform::CivilTime& t) {
    const auto inRange = [](int value, int high) { return value >= 0 && value <= high; };
    // writeDigits would cut a larger value and a negative one would turn into a huge unsigned
    // number, so those take the slower printf route.
    if (!inRange(t.year, 9999) || !inRange(t.month, 99) || !inRange(t.day, 99) ||
        !inRange(t.hour, 99) || !inRange(t.minute, 99) || !inRange(t.second, 99)) {
        char text[96];
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                      t.hour, t.minute, t.second);
        return fromAscii(text);
    }
    std::u16string text = u"0000/00/00 00:00:00";
    // end is the index just past the field: month 7 fills indexes 5 and 6, leaving the separators
    // untouched.
    const auto field = [&](std::size_t end, std::size_t width, int value) {
        writeDigits(text.data() + end, width, static_cast<std::uint64_t>(value));
    };
    field(4, 4, t.year);
    field(7, 2, t.month);
    field(10, 2, t.day);
    field(13, 2, t.hour);
    field(16, 2, t.minute);
    field(19, 2, t.second);
    return text;
}

} // namespace vimo
