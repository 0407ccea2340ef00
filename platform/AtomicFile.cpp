#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct Outcome {
    int error = 0;
    ReplaceStage stage = ReplaceStage::Done;
};

Outcome failed(ReplaceStage stage, int error) { return {error, stage}; }

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return errno;
        }
        if (put == 0) {
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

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

// A hidden name beside file that no other replacement, in this process or another, uses now.
std::string temporaryNameBeside(const std::string& file) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == file.npos ? std::string() : file.substr(0, slash + 1);
    const std::string name = slash == file.npos ? file : file.substr(slash + 1);
    return folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// A new file beside target, created exclusively; -1 with errno set when none could be. A file
// that replaces another starts private, so its contents are never readable by more people than
// the old file's mode allows; it gets that mode once written.
int createTemporaryBeside(const std::string& target, bool replacing, std::string& temporary) {
    const mode_t mode = replacing ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryNameBeside(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Gives the new file the old one's owner where we may set it, then its mode (in this order, as
// a change of owner clears the set-user-ID and set-group-ID bits).
void copyOwnerAndMode(int fd, const struct stat& old) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    ::fchmod(fd, old.st_mode & 07777);
}

// Writes, flushes and closes the temporary file; 0 or the errno of the failed step.
int fillTemporary(FileDescriptor& fd, std::string_view bytes, const struct stat* old) {
    if (const int error = writeAll(fd.get(), bytes)) {
        return error;
    }
    if (old != nullptr) {
        copyOwnerAndMode(fd.get(), *old);
    }
    if (::fsync(fd.get()) != 0) {
        return errno;
    }
    return fd.closeChecked() ? 0 : errno;
}

// Makes the rename itself durable. Some file systems cannot sync a folder; the file is already
// complete then, so that is no failure.
void syncFolderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == file.npos ? "." : file.substr(0, slash + 1);
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    std::string temporary;
    FileDescriptor fd(createTemporaryBeside(target, exists, temporary));
    if (!fd.isOpen()) {
        return failed(ReplaceStage::Prepare, errno);
    }
    int error = fillTemporary(fd, bytes, exists ? &old : nullptr);
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return failed(ReplaceStage::Write, error);
    }
    syncFolderOf(target);
    return {};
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

} // namespace platform
