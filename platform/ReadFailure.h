// SPDX-License-Identifier: GPL-3.0-or-later
// Folders that exist but cannot be listed, and files whose contents cannot be read, told to the
// one report the program installs, so that a run names every item it could not act on instead
// of passing over it as if it were not there.
//
// There is one report per process. The file-list library, loaded at run time, links a copy of
// this code of its own; its reports reach the program's report and the program's event log
// because every program exports DustraReportReadFailure (see dustra_program in
// CMakeLists.txt), which the library's calls then bind to.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

class ReadFailureReport {
public:
    virtual ~ReadFailureReport() = default;
    // path: the folder or file as the caller reached it; error: the errno. Calls come from
    // whichever thread met the failure (a command's worker, any other thread that lists), one at
    // a time: the next report waits until this call returns, so it must neither wait for
    // another thread nor list, read or install a report itself.
    virtual void readFailed(std::u16string_view path, int error) = 0;
};

// Installs the process's report (nullptr: none) and returns the previous one. Once it returns,
// no call into the previous report is running or will start, so its owner may go. For the
// program's own code: the library's copy of the slot is never used.
ReadFailureReport* setReadFailureReport(ReadFailureReport* report);

// Whether error means that the item changed since it was listed (removed, replaced by a file or a
// link, moved out of the folder it was reached beneath) or that the request named no usable item,
// rather than that an existing item could not be read.
[[nodiscard]] bool meansChangedMeanwhile(int error);

// Tells the process's report that path, which exists, could not be opened or read with errno
// error, and writes an event-log entry; nothing when meansChangedMeanwhile(error). errno is left
// as it was.
void reportReadFailure(std::u16string_view path, int error);

} // namespace platform

extern "C" {
// The process-wide entry point behind reportReadFailure; the program's instance is the one used.
__attribute__((visibility("default"))) void DustraReportReadFailure(const char16_t* path,
                                                                    std::size_t length, int error);
}
