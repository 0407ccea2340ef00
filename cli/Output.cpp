// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Output.h"

#include "platform/ItemIdentity.h"
#include "platform/Text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace cli {

// The caller holds stdout's lock. The first error wins, and an errno of 0 is stored as EIO because
// 0 in writeError_ means that nothing has failed.
void Output::noteWriteError(int error) {
    if (writeError_ == 0) {
        writeError_ = error != 0 ? error : EIO;
    }
}

void Output::line(std::string_view text) {
    const char end = mode_ == OutputMode::NulEnded ? '\0' : '\n';
    // Done before stdout's lock is taken, so the progress mutex and that lock are never held
    // together.
    if (stdoutShared_) {
        finishProgress();
    }
    // One lock spans the text, its end character and the error note; the unlocked calls rely on
    // it.
    flockfile(stdout);
    if (fwrite_unlocked(text.data(), 1, text.size(), stdout) != text.size() ||
        fputc_unlocked(end, stdout) == EOF) {
        noteWriteError(errno);
    }
    funlockfile(stdout);
}

void Output::flush() {
    flockfile(stdout);
    if (fflush_unlocked(stdout) != 0) {
        noteWriteError(errno);
    }
    funlockfile(stdout);
}

void Output::row(std::string_view text) {
    if (mode_ != OutputMode::NulEnded) {
        line(text);
        return;
    }
    finishProgress();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void Output::showProgress(std::u16string_view text) {
    if (!drawsProgress_) {
        return;
    }
    const std::lock_guard lock(progressMutex_);
    // A refused text is dropped, not kept for later: of reports at 0, 50 and 100 ms, the one at 50
    // is never drawn.
    if (!throttle_.admits(ProgressThrottle::Clock::now())) {
        return;
    }
    std::fprintf(stderr, "\r\033[K%s", platform::toDisplayUtf8(text).c_str());
    std::fflush(stderr);
    progressShown_ = true;
}

void Output::finishProgress() {
    const std::lock_guard lock(progressMutex_);
    // Without a drawn line no escape sequence is written, so a redirected stderr stays free of
    // them.
    if (progressShown_) {
        std::fputs("\r\033[K", stderr);
        progressShown_ = false;
    }
}

int Output::close(int status) {
    finishProgress();
    flockfile(stdout);
    const int knownError = writeError_;
    funlockfile(stdout);
    return closeStandardOutput(status, knownError);
}

int closeStandardOutput(int status, int knownError) {
    int error = knownError;
    // The flush comes first in the condition so that it runs even when an earlier error is known,
    // which it doesn't replace.
    if (std::fflush(stdout) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::ferror(stdout) != 0) {
        error = EIO; // a write failed whose errno was not kept
    }
    if (error == 0) {
        return status;
    }
    // The reader has gone (| head): nothing to say, and the status a pipeline's writer that
    // SIGPIPE ended would have.
    if (error == EPIPE) {
        // With SIGPIPE as 13, a status of 0 becomes 141, while a status of 2 stays 2.
        return status == 0 ? 128 + SIGPIPE : status;
    }
    std::fprintf(stderr, "dustra-cli: cannot write standard output: %s\n",
                 platform::errorText(error).c_str());
    return status == 0 ? 1 : status;
}

std::string nativeText(std::u16string_view text) {
    const auto bytes = platform::toNativeName(text);
    return bytes ? *bytes : platform::toDisplayUtf8(text);
}

} // namespace cli
