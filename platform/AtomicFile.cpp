// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/TestPoint.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// A temporary file is named "." + the target's name + kTemporaryMarker + kTailLength characters
// of kTailAlphabet, a form removeStaleTemporaries() recognises.
constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::string_view kTailAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTailLength = 6;
// How many fresh names a replacement tries before it gives up.
constexpr int kNameAttempts = 100;

struct Outcome {
    int error = 0;
    ReplaceStage stage = ReplaceStage::Done;
};

Outcome failed(ReplaceStage stage, int error) { return {error, stage}; }

// The file a replacement lands in: a link's final target, so that the link stays a link.
// 0 or the errno of resolving the link.
int resolveLink(const std::string& path, std::string& target) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        target = path;
        return 0;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return errno;
    }
    target = resolved;
    std::free(resolved);
    return 0;
}

// Describes an existing target into old (exists false when there is none) and refuses one that
// may not be replaced.
Outcome inspectTarget(const std::string& target, struct stat& old, bool& exists) {
    exists = ::stat(target.c_str(), &old) == 0;
    if (!exists) {
        return errno == ENOENT ? Outcome{} : failed(ReplaceStage::Prepare, errno);
    }
    if (!S_ISREG(old.st_mode)) {
        return failed(ReplaceStage::NotRegular, EISDIR);
    }
    // The rename would replace a read-only file as well, since only the folder's permission
    // counts for it; the file's own permission is what decides.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return failed(ReplaceStage::ReadOnly, errno);
    }
    return {};
}

// The target's folder, opened once so that every step acts in that same folder even if its
// path changes meanwhile, and the target's name in it.
struct Place {
    FileDescriptor folder;
    std::string name;
};

int openPlace(const std::string& target, Place& place) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == target.npos ? "."
                               : slash == 0         ? "/"
                                                    : target.substr(0, slash);
    place.name = slash == target.npos ? target : target.substr(slash + 1);
    // O_PATH: the folder is only a base for the *at calls, which check its permissions.
    place.folder = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return place.folder.isOpen() ? 0 : errno;
}

// Well-mixed bits that differ between calls and between processes (splitmix64 of a counter,
// the process id and the clock). Names drawn from them are still created exclusively.
std::uint64_t unpredictableBits() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits =
        counter.fetch_add(1) + (static_cast<std::uint64_t>(::getpid()) << 32) +
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    bits += 0x9e3779b97f4a7c15U;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9U;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebU;
    return bits ^ (bits >> 31);
}

// A hidden name beside the file called name, of the form isTemporaryName() accepts.
std::string temporaryNameFor(const std::string& name) {
    std::string result = "." + name + std::string(kTemporaryMarker);
    std::uint64_t bits = unpredictableBits();
    for (std::size_t i = 0; i < kTailLength; ++i) {
        result += kTailAlphabet[bits % kTailAlphabet.size()];
        bits /= kTailAlphabet.size();
    }
    return result;
}

bool isTailCharacter(char c) { return kTailAlphabet.find(c) != kTailAlphabet.npos; }

// Whether name is one temporaryNameFor() makes: a dot, a name of at least one character, the
// marker and exactly kTailLength characters of the alphabet.
bool isTemporaryName(std::string_view name) {
    const std::size_t suffix = kTemporaryMarker.size() + kTailLength;
    if (name.size() < 2 + suffix || name.front() != '.') {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - kTailLength);
    return name.substr(name.size() - suffix, kTemporaryMarker.size()) == kTemporaryMarker &&
           std::all_of(tail.begin(), tail.end(), isTailCharacter);
}

// Whether name in folder, not followed through a link, is the regular file open as fd.
bool stillNamed(int folder, const std::string& name, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &opened) == 0 && S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// Takes the lock a running save holds on its temporary file, which removeStaleTemporaries()
// respects. Where the file system has no locks the save goes on unlocked: the cleanup cannot
// lock such a file either and leaves it alone.
void lockForSave(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// The temporary file of one replacement. name is empty while the file has none. lock is a second
// descriptor of the same open file: it keeps the lock (and a way to name an anonymous file) after
// file is closed to see its last error.
struct Temporary {
    FileDescriptor file;
    FileDescriptor lock;
    std::string name;
};

// The errors with which a file system without nameless files refuses O_TMPFILE (EISDIR on
// kernels that do not know the flag, since it contains O_DIRECTORY).
bool anonymousFilesUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Creates and locks a named temporary file. The name is checked again once the lock is held:
// a cleanup may have removed the file between its creation and its lock, and another name is
// tried then.
int createNamed(const Place& place, mode_t mode, Temporary& temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = temporaryNameFor(place.name);
        FileDescriptor fd(::openat(place.folder.get(), name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd.isOpen() && errno == EEXIST) {
            continue;
        }
        if (!fd.isOpen()) {
            return errno;
        }
        lockForSave(fd.get());
        if (stillNamed(place.folder.get(), name, fd.get())) {
            temporary.file = std::move(fd);
            temporary.name = std::move(name);
            return 0;
        }
    }
    return EEXIST;
}

// A new, locked file in the target's folder: nameless where the file system allows it, named
// otherwise. A file that replaces another starts private, so its contents are never readable
// by more people than the old file's mode allows; it gets that mode once written.
int createTemporary(const Place& place, bool replacing, Temporary& temporary) {
    const mode_t mode = replacing ? 0600 : 0666;
    temporary.file =
        FileDescriptor(::openat(place.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (temporary.file.isOpen()) {
        // Locked before it can have a name, so no cleanup ever finds it unlocked.
        lockForSave(temporary.file.get());
    } else if (!anonymousFilesUnsupported(errno)) {
        return errno;
    } else if (const int error = createNamed(place, mode, temporary)) {
        return error;
    }
    temporary.lock = FileDescriptor(::fcntl(temporary.file.get(), F_DUPFD_CLOEXEC, 0));
    return temporary.lock.isOpen() ? 0 : errno;
}

// Gives a nameless temporary file a temporary name. linkat never replaces a file, so the
// target itself is reached by the rename that follows.
int nameTemporary(const Place& place, Temporary& temporary) {
    if (!temporary.name.empty()) {
        return 0;
    }
    const std::string source = "/proc/self/fd/" + std::to_string(temporary.lock.get());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = temporaryNameFor(place.name);
        if (::linkat(AT_FDCWD, source.c_str(), place.folder.get(), name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            temporary.name = std::move(name);
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

// Gives the new file the old one's owner where we may set it, then its mode (in this order, as
// a change of owner clears the set-user-ID and set-group-ID bits).
void copyOwnerAndMode(int fd, const struct stat& old) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    ::fchmod(fd, old.st_mode & 07777);
}

// Writes, flushes and closes the temporary file, names it and renames it over the target; 0 or
// the errno of the failed step.
int fillAndRename(const Place& place, Temporary& temporary, std::string_view bytes,
                  const struct stat* old) {
    testPoint("save:created");
    if (const int error = writeAll(temporary.file.get(), bytes)) {
        return error;
    }
    testPoint("save:written");
    if (old != nullptr) {
        copyOwnerAndMode(temporary.file.get(), *old);
    }
    if (::fsync(temporary.file.get()) != 0) {
        return errno;
    }
    testPoint("save:flushed");
    if (!temporary.file.closeChecked()) {
        return errno;
    }
    if (const int error = nameTemporary(place, temporary)) {
        return error;
    }
    testPoint("save:staged");
    if (::renameat(place.folder.get(), temporary.name.c_str(), place.folder.get(),
                   place.name.c_str()) != 0) {
        return errno;
    }
    return 0;
}

// Removes a temporary file that did not replace the target; a nameless one goes with its
// descriptors.
void discard(const Place& place, const Temporary& temporary) {
    if (!temporary.name.empty()) {
        ::unlinkat(place.folder.get(), temporary.name.c_str(), 0);
    }
}

// Makes the rename itself durable. Some file systems cannot sync a folder; the file is already
// complete then, so that is no failure.
void syncFolder(const Place& place) {
    const FileDescriptor fd(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) {
        ::fsync(fd.get());
    }
}

Outcome replace(const std::string& nativePath, std::string_view bytes) {
    std::string target;
    if (const int error = resolveLink(nativePath, target)) {
        return failed(ReplaceStage::UnresolvedLink, error);
    }
    struct stat old {};
    bool exists = false;
    if (const Outcome refused = inspectTarget(target, old, exists); refused.error != 0) {
        return refused;
    }
    Place place;
    if (const int error = openPlace(target, place)) {
        return failed(ReplaceStage::Prepare, error);
    }
    Temporary temporary;
    if (const int error = createTemporary(place, exists, temporary)) {
        discard(place, temporary);
        return failed(ReplaceStage::Prepare, error);
    }
    if (const int error = fillAndRename(place, temporary, bytes, exists ? &old : nullptr)) {
        discard(place, temporary);
        return failed(ReplaceStage::Write, error);
    }
    testPoint("save:renamed");
    syncFolder(place);
    return {};
}

// Opens a file of folder to try its lock, never through a link and without waiting on a pipe.
// A lock can be taken through either access, so a file its owner may only write is reached too.
FileDescriptor openToLock(int folder, const std::string& name) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    FileDescriptor fd(::openat(folder, name.c_str(), O_RDONLY | flags));
    if (!fd.isOpen() && errno == EACCES) {
        fd = FileDescriptor(::openat(folder, name.c_str(), O_WRONLY | flags));
    }
    return fd;
}

// Whether no running save holds the lock of the file open as fd; it is ours then.
bool takeAbandonedLock(int fd) {
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Removes the temporary file name of folder unless a save is still writing it.
bool removeIfStale(int folder, const std::string& name) {
    struct stat named {};
    // Only a regular file is opened at all: opening a device may act on it.
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode)) {
        return false;
    }
    const FileDescriptor fd = openToLock(folder, name);
    if (!fd.isOpen() || !takeAbandonedLock(fd.get())) {
        return false;
    }
    // The name may lead to another file by now; only the one whose lock we hold goes.
    return stillNamed(folder, name, fd.get()) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

// The temporary names among the entries of dir, all read before any is removed; 0 or the errno
// of reading the folder.
int listTemporaryNames(DIR* dir, std::vector<std::string>& names) {
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    return errno;
}

} // namespace

int replaceFileContents(const std::string& nativePath, std::string_view bytes,
                        ReplaceStage* stage) {
    const Outcome outcome = replace(nativePath, bytes);
    if (stage != nullptr) {
        *stage = outcome.stage;
    }
    return outcome.error;
}

int removeStaleTemporaries(const std::string& nativeFolder) {
    const Folder dir(::opendir(nativeFolder.c_str()));
    if (dir == nullptr) {
        return -errno;
    }
    std::vector<std::string> names;
    if (const int error = listTemporaryNames(dir.get(), names)) {
        return -error;
    }
    int removed = 0;
    for (const std::string& name : names) {
        removed += removeIfStale(::dirfd(dir.get()), name) ? 1 : 0;
    }
    return removed;
}

} // namespace platform
