#include "library/Formats.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace vimo {
namespace {

std::u16string fromAscii(const char* text) {
    std::u16string out;
    while (*text != '\0') {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
    }
    return out;
}

struct SizeUnit {
    double threshold;
    const char16_t* unit;
};

constexpr SizeUnit kUnits[] = {
    {1099511627776.0, u" TB"},
    {1073741824.0, u" GB"},
    {1048576.0, u" MB"},
    {1024.0, u" KB"},
};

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
    const auto end =
        std::to_chars(number, number + sizeof number - 1, value, std::chars_format::general, 6).ptr;
    *end = '\0';
    std::u16string text = fromAscii(number);
    const auto point = text.find(u'.');
    if (point != std::u16string::npos && text.size() > point + 3) {
        text.erase(point + 3);
    }
    return text + unit;
}

} // namespace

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
        if (value > (INT64_MAX - digit) / 10) {
            value = INT64_MAX;
            break;
        }
        value = value * 10 + digit;
    }
    return sizeTextOfValue(static_cast<double>(negative ? -value : value));
}

std::u16string sizeKey(std::uint64_t bytes) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%032" PRIu64, bytes);
    return fromAscii(digits);
}

std::u16string orderKey(bool folder, std::uint32_t position) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%c%08u", folder ? '1' : '2', position);
    return fromAscii(digits);
}

std::u16string typeText(std::u16string_view name) {
    const auto dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        return std::u16string(kFileTypeSuffix.substr(1));
    }
    std::u16string text(name.substr(dot + 1));
    text += kFileTypeSuffix;
    return text;
}

std::u16string dateText(const platform::CivilTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return fromAscii(text);
}

} // namespace vimo
