// The developer event log: every internal failure is handed to the optional outside library
// libTracely.so through WriteEventLog. Without the library every call returns at once.
#pragma once

#include <cstdint>
#include <string_view>

namespace support {

// The two messages of an entry.
inline constexpr std::u16string_view kEventError =
    u"イベントエラー"; // unexpected value, failed call
inline constexpr std::u16string_view kStepFailed =
    u"エラー戻り値"; // a called step reported failure
inline constexpr std::u16string_view kProgramVersionText = u"Dustra ver02.01.00";

// Writes one entry: the calling source file (folders are dropped) and line, two values, the
// message, a detail (a path or name) and a system error code (errno; 0 for none), whose text
// the entry carries.
void WriteEventLog(const char* sourceFile, std::int32_t line, std::int32_t valueA,
                   std::int32_t valueB, std::u16string_view message,
                   std::u16string_view detail = {}, int systemError = 0,
                   std::u16string_view versionText = kProgramVersionText);

// Binds libTracely.so from the standard search path (start-up, and after a release); stays
// unbound silently when it is absent. Release unbinds (shutdown, reload).
bool BindEventLog();
void ReleaseEventLog();
bool IsEventLogBound();

} // namespace support

// An entry with this file and line.
#define DUSTRA_EVENT_LOG(message, valueA, valueB, ...)                                             \
    ::support::WriteEventLog(__FILE__, __LINE__, (valueA), (valueB),                               \
                             (message)__VA_OPT__(, ) __VA_ARGS__)
