#include "platform/DirectorySearch.h"

#include "platform/HeldFolder.h"
#include "platform/Text.h"
#include "platform/Wildcard.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

// A name that stays inside the folder it is looked up in: one step, not "." or "..".
bool isChildName(std::string_view name) {
    return !name.empty() && !isDotName(name) && name.find('/') == std::string_view::npos;
}

bool sameFile(const struct stat& status, const EntryInfo& entry) {
    return static_cast<std::uint64_t>(status.st_dev) == entry.device &&
           static_cast<std::uint64_t>(status.st_ino) == entry.inode;
}

} // namespace

bool DirectorySearch::start(std::u16string_view pattern) {
    close();
    if (pattern.empty() || pattern.size() > kMaxPathLength) {
        return false;
    }
    const std::u16string_view folder = folderOf(pattern);
    // Without its trailing separators, so that O_NOFOLLOW applies to the folder's last step:
    // "link/" would resolve the link.
    const auto nativeFolder =
        toNativeName(folder.empty() ? u"." : trimmedOfTrailingSeparators(folder));
    if (!nativeFolder) {
        return false;
    }
    FileDescriptor fd(
        ::open(nativeFolder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return startIn(std::move(fd), std::u16string(folder), nameOf(pattern));
}

bool DirectorySearch::startIn(FileDescriptor folder, std::u16string folderPath,
                              std::u16string_view namePattern) {
    close();
    // The same limit a pattern given to start() has: the folder's path and the name pattern
    // must fit a path buffer together.
    if (!folder.isOpen() || namePattern.empty() ||
        folderPath.size() + namePattern.size() > kMaxPathLength) {
        return false;
    }
    directory_ = fdopendir(folder.get());
    if (directory_ == nullptr) {
        return false;
    }
    folder.release(); // the directory stream owns it now
    folderPath_ = std::move(folderPath);
    namePattern_ = std::u16string(namePattern);
    matchEverything_ = namePattern_ == u"*" || namePattern_ == u"*.*";
    dotsReturned_ = 0;
    if (!next()) {
        close();
        return false;
    }
    return true;
}

bool DirectorySearch::next() {
    if (directory_ == nullptr) {
        return false;
    }
    std::string nativeName;
    while (readNextCandidate(nativeName)) {
        entry_.name = fromNativeName(nativeName);
        if (!matchEverything_ && !matchesWildcard(namePattern_, entry_.name)) {
            continue;
        }
        if (describe(nativeName)) {
            return true;
        }
    }
    return false;
}

// "." and ".." first, then what the folder holds, skipping its own "." and "..".
bool DirectorySearch::readNextCandidate(std::string& nativeName) {
    if (dotsReturned_ < 2) {
        nativeName = dotsReturned_++ == 0 ? "." : "..";
        return true;
    }
    while (const dirent* d = readdir(directory_)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) {
            continue;
        }
        nativeName = d->d_name;
        return true;
    }
    return false;
}

// Fills entry_ from the entry's own status; false when it vanished since it was read. Both the
// status and the DOS flags are read relative to the folder held open, never by a path.
bool DirectorySearch::describe(const std::string& nativeName) {
    struct stat st {};
    if (fstatat(dirfd(directory_), nativeName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    describeStatus(entry_, st);
    std::uint32_t dosFlags = 0;
    if (withDosFlags_ && !isDotName(nativeName)) {
        dosFlags = readDosFlagsAt(dirfd(directory_), nativeName);
    }
    entry_.attributes =
        attributesOf(entry_.name, st.st_mode, entry_.isFolder, entry_.isLink, dosFlags);
    return true;
}

FileDescriptor DirectorySearch::openChildFolder(const EntryInfo& entry) const {
    if (directory_ == nullptr) {
        errno = EBADF;
        return FileDescriptor();
    }
    const auto name = toNativeName(entry.name);
    if (!entry.isFolder || !name || !isChildName(*name)) {
        errno = EINVAL;
        return FileDescriptor();
    }
    FileDescriptor child(::openat(dirfd(directory_), name->c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!child.isOpen() || ::fstat(child.get(), &st) != 0) {
        return FileDescriptor();
    }
    // Another folder renamed into the name since the entry was read: not the folder listed.
    if (!sameFile(st, entry)) {
        errno = ESTALE;
        return FileDescriptor();
    }
    return child;
}

void DirectorySearch::close() {
    if (directory_ != nullptr) {
        closedir(directory_);
        directory_ = nullptr;
    }
}

} // namespace platform
