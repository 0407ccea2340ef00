// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a user's list file (the entries of BL and EX): one line one entry. A file that is
// valid UTF-8 (with or without a byte-order mark) is read as UTF-8 whatever the locale, since
// that is what today's editors write; any other file in the locale's character set, and under
// a locale of plain ASCII (cron, `env -i`, services) as CP932, what a list file copied from a
// Japanese Windows machine holds.
#pragma once

#include "core/TaskRecord.h"
#include "core/WorkTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Result codes of reading a list file.
inline constexpr std::int32_t kListFileNotOpened = 2051;  // "ファイルが開けません"
inline constexpr std::int32_t kListFileUnreadable = 2053; // "ファイルを読込めません"
inline constexpr std::int32_t kListFileEmpty = 2055; // "設定ファイルにデータがありません"

// Told of every line left out: the list file, the line's number (from 1) and the character set
// it could not be read in.
using UnreadableLineReport =
    std::function<void(std::u16string_view path, std::int32_t line, std::string_view codeset)>;

// Reads the list file at path into list, one line one entry, each inserted on top, showing the
// count as the task's progress; false once the task is asked to stop. Result 2051 when it
// cannot be opened (or exceeds 16 MiB), 2055 when it holds no entry. Lines that are not text
// in the file's character set are left out, each named in the event log and to report (when
// given); their number goes to skippedLines (when given).
[[nodiscard]] bool ReadListFileInto(WorkTable& list, std::u16string_view path, TaskRecord& task,
                                    std::int32_t* skippedLines,
                                    const UnreadableLineReport& report = {});

// The character set a list file of these bytes is read in under a locale of codeset
// localeCodeset (as nl_langinfo(CODESET) names it).
const char* ListFileCodeset(std::string_view content, const char* localeCodeset);

// The text of a list file saved as UTF-16 with a byte-order mark (FF FE or FE FF), as UTF-8;
// nothing for a file without that mark or that is no valid UTF-16 after it.
[[nodiscard]] std::optional<std::string> Utf16ListFileAsUtf8(std::string_view content);

} // namespace core
