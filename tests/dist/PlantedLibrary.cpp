// SPDX-License-Identifier: GPL-3.0-or-later
// A library planted where a program must not look for libraries: loaded, it leaves a mark
// file named by PLANTED_MARK, so that a test can tell it was run.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void leaveMark() {
    const char* mark = std::getenv("PLANTED_MARK");
    if (mark != nullptr) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
}

} // namespace
