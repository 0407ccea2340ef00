// SPDX-License-Identifier: GPL-3.0-or-later
// The developer event log: every internal failure is handed to the optional outside library
// libTracely.so through WriteEventLog. Without the library every call returns at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace platform {

// The two messages of an entry.
inline constexpr std::u16string_view kEventError =
    u"イベントエラー"; // unexpected value, failed call
inline constexpr std::u16string_view kStepFailed =
    u"エラー戻り値"; // a called step reported failure
inline constexpr std::u16string_view kProgramVersionText = u"Dustra ver02.01.00";

// One entry as the library receives it: 2,332 bytes, every text UTF-16, zero-padded and
// terminated within its field.
struct EventLogRecord {
    static constexpr std::size_t kTextCapacity = 32; // 31 units plus terminator
    static constexpr std::size_t kSystemTextCapacity = 1000;

    char16_t reserved[kTextCapacity];   // zero
    char16_t sourceFile[kTextCapacity]; // the calling source file, without folders
    char16_t versionText[kTextCapacity];
    std::int32_t line;
    std::int32_t valueA; // the offending value, a code or 0
    std::int32_t valueB;
    char16_t message[kTextCapacity];          // kEventError or kStepFailed
    char16_t detail[kTextCapacity];           // a path or name, or empty
    char16_t systemText[kSystemTextCapacity]; // the system's text for the error code
};
static_assert(std::is_standard_layout_v<EventLogRecord>);
static_assert(std::is_trivially_copyable_v<EventLogRecord>);
static_assert(sizeof(EventLogRecord) == 2332);
static_assert(offsetof(EventLogRecord, reserved) == 0);
static_assert(offsetof(EventLogRecord, sourceFile) == 64);
static_assert(offsetof(EventLogRecord, versionText) == 128);
static_assert(offsetof(EventLogRecord, line) == 192);
static_assert(offsetof(EventLogRecord, valueA) == 196);
static_assert(offsetof(EventLogRecord, valueB) == 200);
static_assert(offsetof(EventLogRecord, message) == 204);
static_assert(offsetof(EventLogRecord, detail) == 268);
static_assert(offsetof(EventLogRecord, systemText) == 332);

// The library's three entry points, looked up by these names.
inline constexpr const char* kTracelyInitializeName = "vInitialize";
inline constexpr const char* kTracelyWriteLogName = "wWriteLog";
inline constexpr const char* kTracelyDestroyName = "vDestroy";
extern "C" {
using TracelyInitialize = void (*)(std::int32_t* context); // fills the context value
using TracelyWriteLog = std::uint16_t (*)(const EventLogRecord* record, std::int32_t context);
using TracelyDestroy = void (*)(std::int32_t context);
}

// The binding of the library; one per process, shared by the UI thread and the worker.
class CLogLibrary {
public:
    static constexpr const char* kLibraryFileName = "libTracely.so";

    static CLogLibrary& Instance();

    // Loads fileName with dlopen: a plain name is looked up on the standard search path only
    // (never in the program's folder), a path names the file itself. Stays unbound silently
    // when nothing is found; when an entry point is missing, shows the warning box and stays
    // unbound. Binding while bound keeps the present binding.
    [[nodiscard]] bool Bind(const char* fileName = kLibraryFileName);
    // Calls vDestroy with the context value, unloads and forgets the entry points.
    void Release();
    [[nodiscard]] bool IsBound() const { return bound_.load(std::memory_order_acquire); }
    // Hands a filled record to the library; nothing without one.
    void Write(const EventLogRecord& record);

    CLogLibrary(const CLogLibrary&) = delete;
    CLogLibrary& operator=(const CLogLibrary&) = delete;

private:
    CLogLibrary() = default;

    std::mutex mutex_; // around binding, release and every write
    std::atomic<bool> bound_{false};
    void* handle_ = nullptr;
    TracelyInitialize initialize_ = nullptr;
    TracelyWriteLog writeLog_ = nullptr;
    TracelyDestroy destroy_ = nullptr;
    std::int32_t context_ = 0; // handed out by vInitialize
};

// Fills a record: the file name without folders, the texts cut to their fields, and the text
// of systemError (errno; 0 for none) in the user's language.
EventLogRecord MakeEventLogRecord(const char* sourceFile, std::int32_t line, std::int32_t valueA,
                                  std::int32_t valueB, std::u16string_view message,
                                  std::u16string_view detail, int systemError,
                                  std::u16string_view versionText);

// Writes one entry: the calling source file (folders are dropped) and line, two values, the
// message, a detail (a path or name) and a system error code (errno; 0 for none), whose text
// the entry carries. errno is left as it was.
void WriteEventLog(const char* sourceFile, std::int32_t line, std::int32_t valueA,
                   std::int32_t valueB, std::u16string_view message,
                   std::u16string_view detail = {}, int systemError = 0,
                   std::u16string_view versionText = kProgramVersionText);

// Binds libTracely.so from the standard search path (start-up, and after a release); stays
// unbound silently when it is absent. Release unbinds (shutdown, reload).
[[nodiscard]] bool BindEventLog();
void ReleaseEventLog();
[[nodiscard]] bool IsEventLogBound();

} // namespace platform

// An entry with this file and line.
#define DUSTRA_EVENT_LOG(message, valueA, valueB, ...)                                             \
    ::platform::WriteEventLog(__FILE__, __LINE__, (valueA), (valueB),                              \
                              (message)__VA_OPT__(, ) __VA_ARGS__)
