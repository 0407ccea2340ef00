// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the developer event-log library. It appends every call it receives to the file
// named by TRACELY_STAND_IN_LOG (nothing when unset), one entry after another:
//   'I', context (int32)                         vInitialize, with the context it hands out
//   'W', context (int32), the record's 2,332 bytes  wWriteLog
//   'D', context (int32)                         vDestroy
// Built with TRACELY_STAND_IN_WITHOUT_WRITE_LOG it lacks wWriteLog, as an outdated library.
#include "platform/EventLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define TRACELY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t kContext = 0x7ACE11;

void append(char tag, std::int32_t context, const void* data = nullptr, std::size_t size = 0) {
    const char* path = std::getenv("TRACELY_STAND_IN_LOG");
    if (path == nullptr) {
        return;
    }
    unsigned char entry[1 + sizeof context + sizeof(platform::EventLogRecord)];
    entry[0] = static_cast<unsigned char>(tag);
    std::memcpy(entry + 1, &context, sizeof context);
    if (size != 0) {
        std::memcpy(entry + 1 + sizeof context, data, size);
    }
    if (std::FILE* file = std::fopen(path, "ab")) {
        std::fwrite(entry, 1, 1 + sizeof context + size, file);
        std::fclose(file);
    }
}

} // namespace

TRACELY_EXPORT void vInitialize(std::int32_t* context) {
    *context = kContext;
    append('I', *context);
}

#ifndef TRACELY_STAND_IN_WITHOUT_WRITE_LOG
TRACELY_EXPORT std::uint16_t wWriteLog(const platform::EventLogRecord* record,
                                       std::int32_t context) {
    append('W', context, record, sizeof *record);
    return 1;
}
#endif

TRACELY_EXPORT void vDestroy(std::int32_t context) { append('D', context); }
