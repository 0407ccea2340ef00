// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CrossDeviceMove.h"

#include "platform/TestPoint.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace core {
namespace {

using platform::FileDescriptor;
using platform::HeldItem;

// 0 or the errno.
int copyData(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        if (const int error = platform::writeAll(
                to, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            error != 0) {
            return error;
        }
    }
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether now describes the file as it was when the copy began: any write, truncation or
// replacement meanwhile changes one of these.
bool unchanged(const struct stat& before, const struct stat& now) {
    return before.st_dev == now.st_dev && before.st_ino == now.st_ino &&
           before.st_size == now.st_size && sameTime(before.st_mtim, now.st_mtim) &&
           sameTime(before.st_ctim, now.st_ctim);
}

bool sourceUnchanged(const HeldItem& source, int sourceFd, const struct stat& before) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(sourceFd, &opened) == 0 && unchanged(before, opened) &&
           ::fstatat(source.parentFd(), source.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           unchanged(before, named);
}

bool isOurs(int folderFd, const std::string& name, const struct stat& copy) {
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == copy.st_dev && st.st_ino == copy.st_ino;
}

int syncFolder(int folderFd) {
    const FileDescriptor folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) {
        return errno;
    }
    return ::fsync(folder.get()) == 0 ? 0 : errno;
}

std::string stagingName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = kStagingPrefix;
    for (int i = 0; i < 6; ++i) {
        name += kLetters[random() % (sizeof kLetters - 1)];
    }
    return name;
}

// Folders already cleared of stale staging files by this process: once is enough.
bool firstStagingIn(int folderFd) {
    static std::mutex guard;
    static std::set<std::pair<dev_t, ino_t>> cleared;
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) {
        return false;
    }
    const std::lock_guard lock(guard);
    return cleared.insert({st.st_dev, st.st_ino}).second;
}

// The copy being written in the destination's folder: nameless where the file system allows
// it, else under a staging name locked for as long as the copy lives.
class StagedCopy {
public:
    StagedCopy(int folderFd) : folderFd_(folderFd) {
        fd_ = FileDescriptor(::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_.isOpen()) {
            return;
        }
        if (firstStagingIn(folderFd)) {
            RemoveStaleStagingFiles(folderFd);
        }
        for (int attempt = 0; attempt < 100 && !fd_.isOpen(); ++attempt) {
            name_ = stagingName();
            fd_ = FileDescriptor(::openat(folderFd, name_.c_str(),
                                          O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                                          0600));
            if (!fd_.isOpen() && errno != EEXIST) {
                break;
            }
        }
        if (!fd_.isOpen()) {
            name_.clear();
            return;
        }
        ::flock(fd_.get(), LOCK_EX);
    }
    ~StagedCopy() {
        if (!committed_ && !name_.empty()) {
            ::unlinkat(folderFd_, name_.c_str(), 0);
        }
    }
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    int fd() const { return fd_.get(); }
    bool isOpen() const { return fd_.isOpen(); }

    // Gives the copy its final name only while that is free: 0, EEXIST or the errno.
    int commit(const std::string& name) {
        if (name_.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
            if (::linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                return errno;
            }
        } else if (::renameat2(folderFd_, name_.c_str(), folderFd_, name.c_str(),
                               RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) {
                return errno;
            }
            // Without RENAME_NOREPLACE: a hard link never replaces either.
            if (::linkat(folderFd_, name_.c_str(), folderFd_, name.c_str(), 0) != 0) {
                return errno;
            }
            ::unlinkat(folderFd_, name_.c_str(), 0);
        }
        committed_ = true;
        return 0;
    }

private:
    int folderFd_;
    FileDescriptor fd_;
    std::string name_; // empty for a nameless copy
    bool committed_ = false;
};

// Content, DOS flags, mode and times of the source onto the copy, on disk. 0 or the errno.
int fillCopy(const HeldItem& source, int sourceFd, const struct stat& status, int copyFd) {
    if (const int error = copyData(sourceFd, copyFd); error != 0) {
        return error;
    }
    // Flags first: once the copy is read-only, its owner may no longer change them.
    const std::uint32_t flags = platform::readDosFlagsAt(source.parentFd(), source.name());
    if (flags != 0) {
        char value[16];
        const int length = std::snprintf(value, sizeof value, "0x%x", flags);
        ::fsetxattr(copyFd, "user.DOSATTRIB", value, static_cast<std::size_t>(length), 0);
    }
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::fchmod(copyFd, status.st_mode & 07777) != 0 || ::futimens(copyFd, times) != 0 ||
        ::fsync(copyFd) != 0) {
        return errno;
    }
    return 0;
}

int moveFileAcross(const HeldItem& source, const HeldItem& destination,
                   const CopyMade& beforeSourceGoes) {
    const FileDescriptor input(source.open(O_RDONLY | O_NONBLOCK));
    struct stat before {};
    if (!input.isOpen() || ::fstat(input.get(), &before) != 0) {
        return errno;
    }
    StagedCopy copy(destination.parentFd());
    if (!copy.isOpen()) {
        return errno;
    }
    platform::testPoint("move:staged");
    if (const int error = fillCopy(source, input.get(), before, copy.fd()); error != 0) {
        return error;
    }
    platform::testPoint("move:copied");
    if (!sourceUnchanged(source, input.get(), before)) {
        return ESTALE;
    }
    struct stat copied {};
    ::fstat(copy.fd(), &copied);
    if (const int error = copy.commit(destination.name()); error != 0) {
        return error;
    }
    platform::testPoint("move:committed");
    // The source goes only once the copy's name is on disk too, and only while it is still the
    // file that was copied; otherwise the copy goes and the item stays where it was.
    int error = syncFolder(destination.parentFd());
    if (error == 0 && !sourceUnchanged(source, input.get(), before)) {
        error = ESTALE;
    }
    if (error == 0 && beforeSourceGoes) {
        error = beforeSourceGoes(platform::identityOf(copied));
    }
    if (error == 0 && ::unlinkat(source.parentFd(), source.name().c_str(), 0) != 0) {
        error = errno;
    }
    if (error != 0 && isOurs(destination.parentFd(), destination.name(), copied)) {
        ::unlinkat(destination.parentFd(), destination.name().c_str(), 0);
    }
    platform::testPoint("move:done");
    return error;
}

// A link moves as a link: a new one with the same target; the target is never touched.
int moveLinkAcross(const HeldItem& source, const HeldItem& destination,
                   const CopyMade& beforeSourceGoes) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length =
        ::readlinkat(source.parentFd(), source.name().c_str(), target.data(), target.size());
    if (length < 0) {
        return errno;
    }
    if (static_cast<std::size_t>(length) >= target.size()) {
        return ENAMETOOLONG;
    }
    target.resize(static_cast<std::size_t>(length));
    if (::symlinkat(target.c_str(), destination.parentFd(), destination.name().c_str()) != 0) {
        return errno;
    }
    int error = 0;
    if (beforeSourceGoes) {
        const auto copy = platform::identityAt(destination.parentFd(), destination.name());
        error = copy ? beforeSourceGoes(*copy) : errno;
    }
    if (error == 0 && ::unlinkat(source.parentFd(), source.name().c_str(), 0) == 0) {
        return 0;
    }
    if (error == 0) {
        error = errno;
    }
    ::unlinkat(destination.parentFd(), destination.name().c_str(), 0);
    return error;
}

} // namespace

int MoveAcrossFileSystems(const HeldItem& source, const HeldItem& destination,
                          const CopyMade& beforeSourceGoes) {
    struct stat st {};
    if (::fstatat(source.parentFd(), source.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (S_ISLNK(st.st_mode)) {
        return moveLinkAcross(source, destination, beforeSourceGoes);
    }
    if (!S_ISREG(st.st_mode)) {
        return EINVAL;
    }
    return moveFileAcross(source, destination, beforeSourceGoes);
}

int RemoveStaleStagingFiles(int folderFd) {
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) {
        return 0;
    }
    DIR* directory = ::fdopendir(listed);
    if (directory == nullptr) {
        ::close(listed);
        return 0;
    }
    int removed = 0;
    const std::size_t prefixLength = std::strlen(kStagingPrefix);
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strncmp(entry->d_name, kStagingPrefix, prefixLength) != 0 ||
            std::strlen(entry->d_name) != prefixLength + 6) {
            continue;
        }
        const FileDescriptor staged(::openat(::dirfd(directory), entry->d_name,
                                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        // A live move holds its staging file locked; only an abandoned one is ours to remove.
        if (!staged.isOpen() || ::fstat(staged.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::flock(staged.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        if (::unlinkat(::dirfd(directory), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(directory);
    return removed;
}

} // namespace core
