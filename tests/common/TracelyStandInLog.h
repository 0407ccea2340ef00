// SPDX-License-Identifier: GPL-3.0-or-later
// The records the event-log stand-in (tests/platform/TracelyStandIn.cpp) was handed, read back
// from the file its TRACELY_STAND_IN_LOG names.
#pragma once

#include "platform/EventLog.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<platform::EventLogRecord> standInRecords(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<platform::EventLogRecord> records;
    // Each call: a tag and the context (5 bytes); wWriteLog's ('W') the record after them.
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
        const char tag = bytes[at];
        at += 5;
        if (tag != 'W' || at + sizeof(platform::EventLogRecord) > bytes.size()) {
            continue;
        }
        platform::EventLogRecord record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        at += sizeof record;
        records.push_back(record);
    }
    return records;
}

} // namespace testing_support
