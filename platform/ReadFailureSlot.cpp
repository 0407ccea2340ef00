// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide report, alone in its file with its exported entry point, so that the copy
// linked into the file-list library is interposed by the program's copy: the library's reports
// then reach the program's report and the program's event log, which is the one bound.
#include "platform/EventLog.h"
#include "platform/ReadFailure.h"

#include <mutex>

namespace {

// Held around every call into the report and around its replacement, so that a report is
// never called once it was replaced (its owner may be gone) and is called one report at a time.
std::mutex reportMutex;
platform::ReadFailureReport* installedReport = nullptr;

} // namespace

namespace platform {

ReadFailureReport* setReadFailureReport(ReadFailureReport* report) {
    const std::lock_guard lock(reportMutex);
    ReadFailureReport* previous = installedReport;
    installedReport = report;
    return previous;
}

} // namespace platform

extern "C" {
__attribute__((visibility("default"))) void DustraReportReadFailure(const char16_t* path,
                                                                    std::size_t length, int error) {
    const std::u16string_view text(path, length);
    DUSTRA_EVENT_LOG(platform::kEventError, error, 0, text, error);
    const std::lock_guard lock(reportMutex);
    if (installedReport != nullptr) {
        installedReport->readFailed(text, error);
    }
}
}
