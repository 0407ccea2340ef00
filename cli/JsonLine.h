// SPDX-License-Identifier: GPL-3.0-or-later
// One JSON object on one line (JSON Lines), built field by field, for --json output.
//
// Texts are the program's UTF-16 names. A byte of a file name that is not UTF-8 is held as
// U+DC80 + byte; it is written as the escape "\udcXX", the form Python's surrogateescape reads
// back as the same byte, and the field's bytes are added beside it in base64 as "<name>Bytes",
// for readers that take lone surrogates as U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class JsonLine {
public:
    explicit JsonLine(std::string_view event);

    JsonLine& text(std::string_view name, std::u16string_view value);
    JsonLine& native(std::string_view name, std::string_view bytes); // a file name's bytes
    JsonLine& number(std::string_view name, std::int64_t value);
    // An array of texts; with a byte that is not UTF-8 in any, "<name>Bytes" beside it holds
    // every text's bytes in base64.
    JsonLine& texts(std::string_view name, const std::vector<std::u16string>& values);

    // The object, closed, without a line end.
    std::string str() const { return out_ + "}"; }

private:
    void key(std::string_view name);

    std::string out_;
};

// value as a JSON string, quotes included; escapedBytes tells whether it holds a byte that is
// not UTF-8 (an escape "\udcXX").
std::string JsonString(std::u16string_view value, bool* escapedBytes = nullptr);

} // namespace cli
