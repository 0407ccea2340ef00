// SPDX-License-Identifier: GPL-3.0-or-later
// dustra-cli's standard output in the form the user chose (text, JSON Lines, or text lines that
// end in NUL), and the running task's progress line on stderr. One object for the whole
// program, passed to each command.
//
// Messages on stderr are written with fprintf and not checked: stderr is where a failure is
// reported, so a failure to write there has nowhere else to go.
#pragma once

#include "cli/ProgressThrottle.h"

#include <mutex>
#include <string>
#include <string_view>

namespace cli {

enum class OutputMode {
    Text,     // lines ending in a line feed
    Json,     // --json: JSON Lines, one object for each item, row or failure
    NulEnded, // --null: the paths acted on (or, in a dry run, to be), each ending in a NUL, so
              // that names holding line feeds survive `xargs -0`; result rows go to stderr.
              // Listings (folders, history) end each line in a NUL.
};

class Output {
public:
    // drawsProgress: whether the progress line is drawn at all (see cli::drawsProgress).
    // stdoutShared: whether standard output is the terminal the progress line is drawn on,
    // which then erases it before a line goes there.
    Output(OutputMode mode, bool drawsProgress, bool stdoutShared = false)
        : mode_(mode), drawsProgress_(drawsProgress), stdoutShared_(stdoutShared) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool json() const { return mode_ == OutputMode::Json; }
    bool pathsOnly() const { return mode_ == OutputMode::NulEnded; }

    // Writes one line of standard output, whole even when another thread writes one
    // meanwhile (a task on the worker reports its items while the main thread prints result
    // rows). Buffered: flush writes it out.
    void line(std::string_view text);
    // Writes out the lines buffered so far, so that a reader of a pipe sees them now.
    void flush();
    // A task's result row: a line of standard output, or with --null one of stderr (standard
    // output then carries only paths).
    void row(std::string_view text);

    // The running task's status text on one updating line of stderr, at most about ten times
    // a second, when progress is drawn.
    void showProgress(std::u16string_view text);
    // Clears the progress line, before anything else goes to stderr or a task's row is printed.
    void finishProgress();

    // Ends the output: clears the progress line and writes out what is buffered. When standard
    // output could not take everything, says so on stderr and turns a status of 0 into 1.
    [[nodiscard]] int close(int status);

private:
    void noteWriteError(int error);

    OutputMode mode_;
    int writeError_ = 0; // the first failed write's errno, under stdout's lock

    bool drawsProgress_;
    bool stdoutShared_;
    bool progressShown_ = false;
    ProgressThrottle throttle_;
    std::mutex progressMutex_;
};

// Writes out standard output, also what was written to it without an Output (the help, the
// version): status, or 1 for a status of 0 when a write failed, said on stderr. knownError is
// the errno of a failed write seen before, if any.
[[nodiscard]] int closeStandardOutput(int status, int knownError = 0);

// A text as the file system's bytes, for a line of text output; a name that cannot be such
// bytes as UTF-8.
std::string nativeText(std::u16string_view text);

} // namespace cli
