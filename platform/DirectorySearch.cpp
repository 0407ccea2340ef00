#include "platform/DirectorySearch.h"

#include "platform/Text.h"
#include "platform/Wildcard.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool DirectorySearch::start(std::u16string_view pattern) {
    close();
    if (pattern.empty() || pattern.size() > kMaxPathLength) {
        return false;
    }
    std::u16string_view folder = folderOf(pattern);
    namePattern_ = std::u16string(nameOf(pattern));
    matchEverything_ = namePattern_ == u"*" || namePattern_ == u"*.*";
    const auto nativeFolder = toNativeName(folder.empty() ? u"./" : folder);
    if (!nativeFolder || namePattern_.empty()) {
        return false;
    }
    nativeFolder_ = *nativeFolder;
    const int fd = open(nativeFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    directory_ = fdopendir(fd);
    if (directory_ == nullptr) {
        ::close(fd);
        return false;
    }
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

// Fills entry_ from the entry's own status; false when it vanished since it was read.
bool DirectorySearch::describe(const std::string& nativeName) {
    struct stat st {};
    if (fstatat(dirfd(directory_), nativeName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    entry_.isFolder = S_ISDIR(st.st_mode);
    entry_.isLink = S_ISLNK(st.st_mode);
    entry_.size = entry_.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry_.lastWrite = {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    entry_.lastAccess = {st.st_atim.tv_sec, static_cast<std::int32_t>(st.st_atim.tv_nsec)};
    entry_.mode = st.st_mode;
    entry_.device = static_cast<std::uint64_t>(st.st_dev);
    entry_.inode = static_cast<std::uint64_t>(st.st_ino);
    std::uint32_t dosFlags = 0;
    const bool dot = nativeName == "." || nativeName == "..";
    if (withDosFlags_ && !dot) {
        dosFlags = readDosFlags(nativeFolder_ + nativeName);
    }
    entry_.attributes =
        attributesOf(entry_.name, st.st_mode, entry_.isFolder, entry_.isLink, dosFlags);
    return true;
}

void DirectorySearch::close() {
    if (directory_ != nullptr) {
        closedir(directory_);
        directory_ = nullptr;
    }
}

} // namespace platform
