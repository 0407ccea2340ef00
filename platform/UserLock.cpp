// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserLock.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// How long take waits between two tries: short enough that a stop request ends the wait at
// once, long enough to cost nothing.
constexpr int kRetryMs = 100;

// $XDG_RUNTIME_DIR/dustra when XDG_RUNTIME_DIR is set and not empty, else /tmp/dustra-<uid>,
// the folder the window's control socket lies in too.
std::string lockFolderPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::string(runtime) + "/dustra";
    }
    return "/tmp/dustra-" + std::to_string(::geteuid());
}

// A folder nobody but this user can put a file into or take one out of: the effective user's,
// writable neither by its group nor by others.
bool isPrivateFolder(int folderFd) {
    struct stat info {};
    if (::fstat(folderFd, &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The lock folder held open (a link in its place is not followed), made 0700 first when it is
// missing; closed, with error set, when it cannot be made or opened or is not private (EPERM).
FileDescriptor openLockFolder(const std::string& path, int& error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return FileDescriptor();
    }
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        error = errno;
        return folder;
    }
    if (!isPrivateFolder(folder.get())) {
        error = EPERM;
        folder.reset();
    }
    return folder;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The lock file name inside the lock folder, opened (and made when missing; a lock file is
// never removed, since a second process could lock a new file of the same name while the old
// one is held). Closed, with error set, when it cannot be.
FileDescriptor openLockFile(const std::string& name, int& error) {
    if (!isPlainName(name)) {
        error = EINVAL;
        return FileDescriptor();
    }
    const FileDescriptor folder = openLockFolder(lockFolderPath(), error);
    if (!folder.isOpen()) {
        return FileDescriptor();
    }
    FileDescriptor file(
        ::openat(folder.get(), name.c_str(),
                 O_RDONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0) {
        error = errno;
        file.reset();
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
        file.reset();
    }
    return file;
}

// 0 when the lock on fd was taken, else the errno (EWOULDBLOCK: another holds it).
int lockWithoutWaiting(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Tries again about ten times a second until the lock is taken (0), fails otherwise (its
// errno) or stopWaiting says to give up (ECANCELED).
int waitForLock(int fd, const std::function<bool()>& stopWaiting) {
    for (;;) {
        if (stopWaiting && stopWaiting()) {
            return ECANCELED;
        }
        ::poll(nullptr, 0, kRetryMs);
        if (const int error = lockWithoutWaiting(fd); error != EWOULDBLOCK) {
            return error;
        }
    }
}

struct LockOutcome {
    FileDescriptor file; // open and locked when error is 0, closed otherwise
    int error = 0;
};

LockOutcome lockFile(const std::string& name, const std::function<void()>& waiting,
                     const std::function<bool()>& stopWaiting, bool mayWait) {
    LockOutcome outcome;
    outcome.file = openLockFile(name, outcome.error);
    if (!outcome.file.isOpen()) {
        return outcome;
    }
    outcome.error = lockWithoutWaiting(outcome.file.get());
    if (outcome.error == EWOULDBLOCK && mayWait) {
        if (waiting) {
            waiting();
        }
        outcome.error = waitForLock(outcome.file.get(), stopWaiting);
    }
    if (outcome.error != 0) {
        outcome.file.reset();
    }
    return outcome;
}

} // namespace

UserLock::~UserLock() { release(); }

UserLock::UserLock(UserLock&& other) noexcept : fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
}

UserLock& UserLock::operator=(UserLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

UserLock UserLock::tryTake(const std::string& name) {
    UserLock lock;
    LockOutcome outcome = lockFile(name, {}, {}, false);
    lock.error_ = outcome.error;
    lock.fd_ = outcome.file.release();
    return lock;
}

UserLock UserLock::take(const std::string& name, const std::function<void()>& waiting,
                        const std::function<bool()>& stopWaiting) {
    UserLock lock;
    LockOutcome outcome = lockFile(name, waiting, stopWaiting, true);
    lock.error_ = outcome.error;
    lock.fd_ = outcome.file.release();
    return lock;
}

void UserLock::release() {
    if (fd_ < 0) {
        return;
    }
    // Unlocked explicitly: a child forked meanwhile shares the descriptor and would keep the
    // lock past the close.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> UserLockFolder() {
    const std::string path = lockFolderPath();
    int error = 0;
    if (!openLockFolder(path, error).isOpen()) {
        return std::nullopt;
    }
    return path;
}

} // namespace platform
