// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JsonLine.h"

#include "platform/Text.h"

#include <QByteArray>

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, char16_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(unit >> shift) & 0xF];
    }
}

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Turns the text back into the bytes of the file name before encoding. A text that has no such
// bytes gives an empty string.
std::string base64Of(std::u16string_view value) {
    const auto bytes = platform::toNativeName(value);
    if (!bytes) {
        return {};
    }
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()))
        .toBase64()
        .toStdString();
}

} // namespace

// Only a surrogate without its partner sets escaped; quotes and control characters are escaped
// too, but they lose nothing and need no bytes beside them.
std::string JsonString(std::u16string_view value, bool* escapedBytes) {
    std::string out = "\"";
    bool escaped = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t unit = value[i];
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit == u'\t') {
            out += "\\t";
        } else if (unit == u'\r') {
            out += "\\r";
        } else if (unit < 0x20 || unit == 0x7F) {
            // JSON forbids raw characters below 0x20 in a string; 0x7F is allowed there but is
            // escaped as well.
            appendEscape(out, unit);
        } else if (isHigh(unit) && i + 1 < value.size() && isLow(value[i + 1])) {
            // Joins the halves of a pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. This
            // test must stand before the next one, which would escape both halves as strays.
            platform::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (value[i + 1] - 0xDC00));
            // Steps over the low half, already written with the high one.
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            appendEscape(out, unit); // a byte that is not UTF-8, or a stray surrogate
            escaped = true;
        } else {
            platform::appendUtf8(out, unit);
        }
    }
    if (escapedBytes != nullptr) {
        *escapedBytes = escaped;
    }
    return out + "\"";
}

// Leaves the object open; str adds the closing brace. As "event" is always first, each later field
// can begin with a comma.
JsonLine::JsonLine(std::string_view event) {
    out_ = "{\"event\":";
    out_ += JsonString(platform::fromUtf8(event));
}

// The name is copied without escaping or a check for repeats, so callers must pass plain, distinct
// names.
void JsonLine::key(std::string_view name) {
    out_ += ",\"";
    out_ += name;
    out_ += "\":";
}

JsonLine& JsonLine::text(std::string_view name, std::u16string_view value) {
    bool escaped = false;
    key(name);
    out_ += JsonString(value, &escaped);
    if (escaped) {
        key(std::string(name) + "Bytes");
        out_ += "\"" + base64Of(value) + "\"";
    }
    return *this;
}

JsonLine& JsonLine::native(std::string_view name, std::string_view bytes) {
    // Going through UTF-16 gives bytes that are not UTF-8 the same escape and "Bytes" field as in
    // text.
    return text(name, platform::fromNativeName(bytes));
}

JsonLine& JsonLine::number(std::string_view name, std::int64_t value) {
    key(name);
    out_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::texts(std::string_view name, const std::vector<std::u16string>& values) {
    bool anyEscaped = false;
    key(name);
    out_ += "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        bool escaped = false;
        out_ += (i == 0 ? "" : ",") + JsonString(values[i], &escaped);
        anyEscaped = anyEscaped || escaped;
    }
    out_ += "]";
    // Needs a second pass, since the first array must be closed before another field starts. Every
    // value is encoded, not just the escaped ones, so both arrays match index by index.
    if (anyEscaped) {
        key(std::string(name) + "Bytes");
        out_ += "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            out_ += (i == 0 ? "\"" : ",\"") + base64Of(values[i]) + "\"";
        }
        out_ += "]";
    }
    return *this;
}

} // namespace cli
