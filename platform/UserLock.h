// SPDX-License-Identifier: GPL-3.0-or-later
// Locks one user's processes share: the window, the scheduler unit and a by-hand dustra-cli
// must never act on files at the same time, and one data folder has one scheduler. Each lock is
// a flock(2) on a file in the user's runtime folder (see UserLockFolder): the kernel releases it
// when its process ends, however it ends. Two holders in one process exclude each other too.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

class UserLock {
public:
    UserLock() = default;
    ~UserLock();
    UserLock(UserLock&& other) noexcept;
    UserLock& operator=(UserLock&& other) noexcept;
    UserLock(const UserLock&) = delete;
    UserLock& operator=(const UserLock&) = delete;

    // Takes the lock name once, without waiting: held() tells whether it was taken, error() why
    // not: EWOULDBLOCK when another holds it; otherwise the lock folder or file could not be
    // made or used (EPERM: the folder is not private to this user; EINVAL: name is not a plain
    // file name).
    [[nodiscard]] static UserLock tryTake(const std::string& name);
    // Takes the lock name, waiting while another process holds it: waiting is told once when the
    // wait begins; the wait ends without the lock as soon as stopWaiting returns true (it is asked
    // about ten times a second, so that a stop request ends the wait at once); error() is then
    // ECANCELED. Any other failure is told as tryTake tells it.
    [[nodiscard]] static UserLock take(const std::string& name,
                                       const std::function<void()>& waiting,
                                       const std::function<bool()>& stopWaiting);

    [[nodiscard]] bool held() const { return fd_ >= 0; }
    int error() const { return error_; }
    void release();

private:
    int fd_ = -1;
    int error_ = 0;
};

// The folder the locks live in: $XDG_RUNTIME_DIR/dustra, or /tmp/dustra-<uid> when
// XDG_RUNTIME_DIR is unset or empty (the folder of the window's control socket); created 0700
// when missing and checked to be a real folder (not a link) of this user that neither its group
// nor others may write. Nothing when it cannot be made or is not so.
[[nodiscard]] std::optional<std::string> UserLockFolder();

// The lock a task takes while it deletes, trashes or moves.
inline constexpr const char* kActingLock = "acting.lock";

} // namespace platform
