// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the log file reader: the input is the bytes of a log file, parsed the way
// Load parses a file it has read. The rows must respect the list's limit and the format's
// separators (no comma in the four fields a line ends with, no line feed in 日付), and saving
// the rows and parsing that file again must give the same rows back.
#include "core/ResultLog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "log file invariant broken: %s\n", what);
        std::abort();
    }
}

bool hasNo(std::u16string_view field, char16_t separator) {
    return field.find(separator) == std::u16string_view::npos;
}

void checkSeparators(const core::ResultRow& row) {
    check(hasNo(row.date, u'\n'), "line feed in the date");
    for (const std::u16string* field : {&row.name, &row.info, &row.status, &row.path}) {
        check(hasNo(*field, u','), "comma in a field after the date");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<core::ResultRow> rows = core::ResultLog::ParseLogBytes(bytes);
    check(rows.size() <= static_cast<std::size_t>(core::kMaxResultRows), "row limit");
    for (const core::ResultRow& row : rows) {
        checkSeparators(row);
    }

    core::ResultLog log;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        log.InsertTop(*it);
    }
    check(log.Count() == static_cast<int>(rows.size()), "every parsed row is listed");
    check(core::ResultLog::ParseLogBytes(log.FileBytes()) == rows, "save and load again");
    return 0;
}
