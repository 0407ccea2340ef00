// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SignalPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

SignalPipe::~SignalPipe() {
    restoreDefaults();
    writeEnd_ = -1;
    // A pipe's end that does not close leaves nothing to do but go on.
    for (const int end : pipe_) {
        if (end >= 0) {
            close(end);
        }
    }
}

void SignalPipe::restoreDefaults() const {
    // Putting back the default action of a valid signal cannot fail.
    for (const int number : signals_) {
        std::signal(number, SIG_DFL);
    }
}

bool SignalPipe::install(std::initializer_list<int> signals) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    writeEnd_ = pipe_[1];
    for (const int number : signals) {
        signals_.push_back(number);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        // SIGINT's own action comes back once it was taken: a second one ends the program.
        action.sa_flags = SA_RESTART | (number == SIGINT ? SA_RESETHAND : 0);
        sigemptyset(&action.sa_mask); // cannot fail on a set of its own
        if (sigaction(number, &action, nullptr) != 0) {
            restoreDefaults();
            signals_.clear();
            return false;
        }
    }
    return true;
}

void SignalPipe::drain() const {
    char bytes[64];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
}

void SignalPipe::wake() const {
    const char byte = 0;
    // A write that fails finds the pipe full: a byte already waits to wake the reader.
    [[maybe_unused]] const ssize_t written = write(pipe_[1], &byte, 1);
}

void SignalPipe::waitForByte() const {
    pollfd ready{pipe_[0], POLLIN, 0};
    while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    drain();
}

void SignalPipe::onSignal(int number) {
    const int savedErrno = errno;
    int none = 0;
    signal_.compare_exchange_strong(none, number);
    const char byte = 1;
    // As in wake: a full pipe already holds a byte for the reader.
    [[maybe_unused]] const ssize_t written = write(writeEnd_, &byte, 1);
    errno = savedErrno;
}

} // namespace platform
