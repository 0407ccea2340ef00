// Reading a user's list file (the entries of BL and EX): one line one entry, in the locale's
// character set.
#pragma once

#include "core/TaskRecord.h"
#include "core/WorkTable.h"

#include <cstdint>
#include <string_view>

namespace core {

// Result codes of reading a list file.
inline constexpr std::int32_t kListFileNotOpened = 2051; // "ファイルが開けません"
inline constexpr std::int32_t kListFileEmpty = 2055; // "設定ファイルにデータがありません"

// Reads the list file at path into list, one line one entry, each inserted on top, showing the
// count as the task's progress; false once the task is asked to stop. Result 2051 when it
// cannot be opened (or exceeds 16 MiB), 2055 when it holds no entry. Lines that are not text
// in the locale's character set are left out; their number goes to skippedLines (when
// given).
bool ReadListFileInto(WorkTable& list, std::u16string_view path, TaskRecord& task,
                      std::int32_t* skippedLines);

} // namespace core
