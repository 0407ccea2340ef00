// SPDX-License-Identifier: GPL-3.0-or-later
// The library's error codes and the texts vErrorFunc shows for them.
#pragma once

#include <cstdint>
#include <string_view>

namespace vimo {

enum ErrorCode : std::int32_t {
    kBackupFailed = 1001,
    kRenameFailed = 1002,
    kCreateFileFailed = 1003,
    kMoveFailed = 1004,
    kRecoveryLogFailed = 1005,
    kRecoveryFailed = 1006,
    kDeleteFileFailed = 1007,
    kCreateFolderFailed = 1008,
    kDeleteFolderFailed = 1009,
    kOutOfMemory = 1010,
    kNothingFound = 1011,
    kCannotWrite = 1012,
    kNoSettingsData = 1013,
    kOpenFailed = 1014,
    kSizeFailed = 1015,
    kReadFailed = 1016,
    kUnsupported = 8888,
};

// The text of a code; every code outside the table gives the text of 8888.
std::u16string_view errorText(std::int32_t code);

} // namespace vimo
