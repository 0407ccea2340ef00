// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystem.h"

#include "platform/FileDescriptor.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

// Wraps POSIX file calls for callers that use UTF-16 paths and Windows-style attributes.
// Operations on such paths convert them with nativePath first and report failure if that yields
// nothing. entryInfo joins an lstat result, the flags stored in this extended attribute and the
// name into one EntryInfo, while copyAttributes and resetToNormal write mode and flags back. The
// functions keep no state between calls; the byte-level readers and writers report an errno value
// as their result, the others a bool, an optional or an enum.
constexpr const char* kDosAttributeName = "user.DOSATTRIB";

CivilTime civilOf(const std::tm& tm) {
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "0x" followed by hex digits, ended by the value's end or a NUL (Samba appends binary data).
std::uint32_t parseDosAttribute(const char* value, std::size_t length) {
    // At least one digit must follow the prefix, so a bare "0x" counts as no flags.
    if (length < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
        return 0;
    }
    std::uint32_t flags = 0;
    for (std::size_t i = 2; i < length && value[i] != '\0'; ++i) {
        const int digit = hexValue(value[i]);
        if (digit < 0) {
            // One bad character voids the whole value; digits read so far are not kept.
            return 0;
        }
        // Each digit shifts the earlier ones up by four bits: "0x23" gives 2, then 0x23, of which
        // the callers' mask 0x7 keeps 3. Beyond eight digits the highest bits drop out.
        flags = (flags << 4) | static_cast<std::uint32_t>(digit);
    }
    return flags;
}

// The entry a native path names, without its trailing separators: through "link/" the system
// would reach the link's target, and links are never followed.
std::string entryPathOf(std::string native) {
    // The size check keeps "/" itself from becoming empty.
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    return native;
}

} // namespace

CivilTime toLocalTime(FileTime time) {
    // CivilTime has no field for fractions, so the nanoseconds are dropped here and in
    // toUniversalTime.
    const std::time_t seconds = static_cast<std::time_t>(time.seconds);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return civilOf(tm);
}

CivilTime toUniversalTime(FileTime time) {
    const std::time_t seconds = static_cast<std::time_t>(time.seconds);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return civilOf(tm);
}

std::optional<std::string> nativePath(std::u16string_view path) {
    if (path.empty()) {
        return std::nullopt;
    }
    auto native = toNativeName(path);
    // The limit applies to the encoded bytes, not to the UTF-16 units, as one unit can take
    // several bytes.
    if (native && native->size() > kMaxNativePathBytes) {
        return std::nullopt;
    }
    return native;
}

std::uint32_t readDosFlags(const std::string& nativeFile) {
    char value[64];
    // The l form reads the attribute of a link itself, not of its target.
    const ssize_t length = lgetxattr(nativeFile.c_str(), kDosAttributeName, value, sizeof value);
    if (length <= 0) {
        // A longer value (Samba's binary tail) still starts with the text we need.
        if (length < 0 && errno == ERANGE) {
            // ERANGE means the value did not fit in 64 bytes. One retry with 4096 follows; if that
            // fails too, the result is 0.
            std::string big(4096, '\0');
            const ssize_t full =
                lgetxattr(nativeFile.c_str(), kDosAttributeName, big.data(), big.size());
            return full > 0 ? parseDosAttribute(big.data(), static_cast<std::size_t>(full)) &
                                  kDosFlagMask
                            : 0;
        }
        return 0;
    }
    return parseDosAttribute(value, static_cast<std::size_t>(length)) & kDosFlagMask;
}

std::uint32_t dosFlagsOfValue(const char* value, std::size_t length) {
    return parseDosAttribute(value, length) & kDosFlagMask;
}

bool writeDosFlags(const std::string& nativeFile, std::uint32_t flags) {
    // Bits outside the mask, such as kFolder from a full attribute value, are dropped before
    // storing.
    flags &= kDosFlagMask;
    if (flags == 0) {
        // An attribute that is absent, or a file system without such attributes, already amounts
        // to no flags, so both count as success.
        return lremovexattr(nativeFile.c_str(), kDosAttributeName) == 0 || errno == ENODATA ||
               errno == ENOTSUP;
    }
    char value[16];
    // Flags 0x3 are stored as the three characters "0x3", without a terminator; parseDosAttribute
    // stops at the value's length.
    const int length = std::snprintf(value, sizeof value, "0x%x", static_cast<unsigned>(flags));
    return lsetxattr(nativeFile.c_str(), kDosAttributeName, value, static_cast<std::size_t>(length),
                     0) == 0;
}

std::uint32_t attributesOf(std::u16string_view name, std::uint32_t mode, bool folder, bool link,
                           std::uint32_t dosFlags) {
    std::uint32_t attributes = dosFlags & kDosFlagMask;
    // Links are exempt, since their own mode bits do not tell whether anything may be written.
    if ((mode & S_IWUSR) == 0 && !link) {
        attributes |= attr::kReadOnly;
    }
    // ".config" is hidden; "." fails the size check and ".." is excluded by name, as both are
    // folder references and not dot files.
    if (name.size() > 1 && name[0] == u'.' && name != u"..") {
        attributes |= attr::kHidden;
    }
    if (folder) {
        attributes |= attr::kFolder;
    }
    if (link) {
        attributes |= attr::kLink;
    }
    return attributes;
}

void describeStatus(EntryInfo& info, const struct stat& st) {
    info.isFolder = S_ISDIR(st.st_mode);
    info.isLink = S_ISLNK(st.st_mode);
    // The size a file system reports for a folder is not that of its contents, so 0 is given
    // instead.
    info.size = info.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
    info.lastWrite = {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    info.lastAccess = {st.st_atim.tv_sec, static_cast<std::int32_t>(st.st_atim.tv_nsec)};
    info.mode = st.st_mode;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
}

std::optional<EntryInfo> entryInfo(std::u16string_view path, bool withDosFlags) {
    const auto native = nativePath(path);
    if (!native) {
        return std::nullopt;
    }
    const std::string entry = entryPathOf(*native);
    struct stat st {};
    if (lstat(entry.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // "file/" names no folder; "link/" names the link itself.
    if (entry.size() != native->size() && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
        return std::nullopt;
    }
    EntryInfo info;
    // The name is copied while the temporary string that nameOf points into still exists. "a/b/"
    // gives "b"; "/" gives an empty name.
    info.name = std::u16string(nameOf(withoutTrailingSeparator(path)));
    describeStatus(info, st);
    const std::uint32_t dos = withDosFlags ? readDosFlags(entry) : 0;
    info.attributes = attributesOf(info.name, st.st_mode, info.isFolder, info.isLink, dos);
    return info;
}

// Based on lstat, so a link whose target is gone still exists.
bool exists(std::u16string_view path) { return entryInfo(path, false).has_value(); }

bool isFolder(std::u16string_view path) {
    const auto info = entryInfo(path, false);
    return info && info->isFolder;
}

bool createFolder(std::u16string_view path) {
    const auto native = nativePath(path);
    // The process umask takes its bits from 0777. An existing item at the path makes this fail,
    // even if it is a folder.
    return native && mkdir(native->c_str(), 0777) == 0;
}

bool removeFolder(std::u16string_view path) {
    const auto native = nativePath(path);
    return native && rmdir(native->c_str()) == 0;
}

bool removeFile(std::u16string_view path) {
    const auto native = nativePath(path);
    return native && unlink(native->c_str()) == 0;
}

RenameResult renameNoReplace(std::u16string_view from, std::u16string_view to) {
    const auto source = nativePath(from);
    const auto destination = nativePath(to);
    if (!source || !destination) {
        return RenameResult::Failed;
    }
    // The kernel checks and renames in one step, so an item created meanwhile at the destination
    // is not overwritten.
    if (renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, destination->c_str(), RENAME_NOREPLACE) ==
        0) {
        return RenameResult::Done;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot rename without replacing: check first, accepting the race.
        struct stat st {};
        if (lstat(destination->c_str(), &st) == 0) {
            return RenameResult::DestinationExists;
        }
        if (rename(source->c_str(), destination->c_str()) == 0) {
            return RenameResult::Done;
        }
    }
    // Judges the errno of whichever rename failed last, the first or the fallback. The lstat above
    // cannot interfere, as a failed rename sets errno anew.
    if (errno == EEXIST) {
        return RenameResult::DestinationExists;
    }
    return errno == EXDEV ? RenameResult::CrossesFileSystems : RenameResult::Failed;
}

bool copyAttributes(std::u16string_view source, std::u16string_view destination) {
    const auto sourcePath = nativePath(source);
    const auto destinationPath = nativePath(destination);
    if (!sourcePath || !destinationPath) {
        return false;
    }
    const std::string from = entryPathOf(*sourcePath);
    const std::string to = entryPathOf(*destinationPath);
    struct stat st {};
    struct stat target {};
    // Links are refused at either end because chmod follows them and would change the target's
    // mode.
    if (lstat(from.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || lstat(to.c_str(), &target) != 0 ||
        S_ISLNK(target.st_mode)) {
        return false;
    }
    // Only while its owner may write the destination can the flags change (root aside): store
    // them while it is writable, and give it the source's mode last.
    const mode_t mode = st.st_mode & 07777;
    // For a source mode of 0444 the destination becomes 0644, receives the flags and then returns
    // to 0444. If the owner may write in the source mode, the second chmod is skipped.
    const bool writable = chmod(to.c_str(), mode | S_IWUSR) == 0;
    // Tried even when chmod failed, so as much as possible is carried over; the result is still
    // false then.
    const bool flagsCopied = writeDosFlags(to, readDosFlags(from));
    const bool modeCopied = writable && ((mode & S_IWUSR) != 0 || chmod(to.c_str(), mode) == 0);
    return flagsCopied && modeCopied;
}

bool resetToNormal(std::u16string_view path) {
    const auto native = nativePath(path);
    if (!native) {
        return false;
    }
    const std::string entry = entryPathOf(*native);
    struct stat st {};
    if (lstat(entry.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
        return false;
    }
    // Writable first: the flags can only be cleared then.
    const bool writable = chmod(entry.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
    return writeDosFlags(entry, 0) && writable;
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            // A signal arrived before anything was written, so the same bytes are offered again.
            continue;
        }
        if (put < 0) {
            return errno;
        }
        // Without this a write that keeps taking nothing would loop forever.
        if (put == 0) {
            return EIO;
        }
        // After a short write the rest goes next: if 4 of 10 bytes were taken, 6 remain.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

// Appends the file's bytes; 0, or the errno of the failure. O_NONBLOCK keeps a FIFO from blocking
// the open; anything but a regular file is refused before it is read.
int readRegularFile(const std::string& file, std::string& bytes, std::size_t maxSize) {
    return readRegularFileAt(AT_FDCWD, file, bytes, maxSize, false);
}

int readRegularFileAt(int folderFd, const std::string& name, std::string& bytes,
                      std::size_t maxSize, bool refuseLink) {
    FileDescriptor fd(
        ::openat(folderFd, name.c_str(),
                 O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (refuseLink ? O_NOFOLLOW : 0)));
    if (fd.get() < 0) {
        return errno;
    }
    struct stat info {};
    // Checks the file actually opened, so replacing the name afterwards cannot change what is
    // read.
    if (::fstat(fd.get(), &info) != 0) {
        return errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        // maxSize bounds the whole string, including what the caller had in it before. With a
        // limit of 65536 and an empty string, a file of 100000 bytes ends in EFBIG, and the bytes
        // appended up to then stay in the string.
        if (bytes.size() + static_cast<std::size_t>(got) > maxSize) {
            return EFBIG;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::u16string_view folderOf(std::u16string_view path) {
    const auto cut = path.rfind(kSeparator);
    // The separator stays with the folder, so folderOf plus nameOf gives the path again: "a/b"
    // splits into "a/" and "b". Both results point into the caller's text and must not outlive it.
    return cut == std::u16string_view::npos ? std::u16string_view() : path.substr(0, cut + 1);
}

std::u16string_view nameOf(std::u16string_view path) {
    const auto cut = path.rfind(kSeparator);
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

std::u16string_view trimmedOfTrailingSeparators(std::u16string_view path) {
    // Removes repeated separators too: "a//" becomes "a", while "//" stops at "/".
    while (path.size() > 1 && path.back() == kSeparator) {
        path.remove_suffix(1);
    }
    return path;
}

std::u16string withoutTrailingSeparator(std::u16string_view path) {
    return std::u16string(trimmedOfTrailingSeparators(path));
}

std::u16string withTrailingSeparator(std::u16string_view path) {
    std::u16string folder(path);
    // An empty path must stay empty, since adding a separator would turn it into the root.
    if (!folder.empty() && folder.back() != kSeparator) {
        folder += kSeparator;
    }
    return folder;
}

} // namespace platform
