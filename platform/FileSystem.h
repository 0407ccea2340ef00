// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the rest of the program sees it: paths are UTF-16 (see Text.h), folders
// use "/" as separator, symbolic links are never followed, and attributes follow the Windows
// model (read-only, hidden, system) mapped onto mode bits, leading dots and user.DOSATTRIB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct stat;

namespace platform {

inline constexpr char16_t kSeparator = u'/';

namespace attr {
inline constexpr std::uint32_t kReadOnly = 0x1;
inline constexpr std::uint32_t kHidden = 0x2;
inline constexpr std::uint32_t kSystem = 0x4;
inline constexpr std::uint32_t kFolder = 0x10;
inline constexpr std::uint32_t kLink = 0x400; // a symbolic link: never followed or entered
} // namespace attr

// DOS flags stored in user.DOSATTRIB (the bits of attr::kReadOnly, kHidden and kSystem).
inline constexpr std::uint32_t kDosFlagMask = attr::kReadOnly | attr::kHidden | attr::kSystem;

struct FileTime {
    std::int64_t seconds = 0; // since 1970-01-01 UTC
    std::int32_t nanoseconds = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct CivilTime {
    int year, month, day, hour, minute, second;
};
CivilTime toLocalTime(FileTime time);
CivilTime toUniversalTime(FileTime time);

struct EntryInfo {
    std::u16string name;
    bool isFolder = false; // a real folder; a link to one is not
    bool isLink = false;
    std::uint64_t size = 0; // bytes; 0 for a folder
    FileTime lastWrite;
    FileTime lastAccess;
    std::uint32_t attributes = 0;
    std::uint32_t mode = 0;   // the POSIX mode bits
    std::uint64_t device = 0; // with inode, which file this is
    std::uint64_t inode = 0;
};

// The byte path of a UTF-16 path, or nothing when it is unencodable or longer than the kernel
// takes (kMaxNativePathBytes). Every operation below refuses such a path rather than cut it.
[[nodiscard]] std::optional<std::string> nativePath(std::u16string_view path);

// Reads the DOS flags ("0x" and hex digits at the start of user.DOSATTRIB); 0 when absent or
// the file system has no extended attributes.
std::uint32_t readDosFlags(const std::string& nativeFile);
// Stores flags in the text form; flags 0 removes the attribute. False when it cannot be stored.
[[nodiscard]] bool writeDosFlags(const std::string& nativeFile, std::uint32_t flags);
// The DOS flags of a user.DOSATTRIB value as read ("0x" and hex digits, ended by the value's
// end or a NUL); 0 for any other value.
std::uint32_t dosFlagsOfValue(const char* value, std::size_t length);

// Information about one path, without following a final link (also not when the path ends with
// a separator: "link/" describes the link, "file/" nothing). withDosFlags reads
// user.DOSATTRIB too (one more system call); without it only mode and name decide.
[[nodiscard]] std::optional<EntryInfo> entryInfo(std::u16string_view path,
                                                 bool withDosFlags = true);
// Fills everything of info that a stat result tells (not the name, not the attributes).
void describeStatus(EntryInfo& info, const struct stat& status);
// Derives the attribute bits of a stat result; the name decides the leading-dot hidden rule.
std::uint32_t attributesOf(std::u16string_view name, std::uint32_t mode, bool isFolder, bool isLink,
                           std::uint32_t dosFlags);

[[nodiscard]] bool exists(std::u16string_view path);
[[nodiscard]] bool isFolder(std::u16string_view path);
[[nodiscard]] bool createFolder(std::u16string_view path);
[[nodiscard]] bool removeFolder(std::u16string_view path); // only an empty folder
[[nodiscard]] bool removeFile(std::u16string_view path);   // a file or a link, never a folder
enum class RenameResult { Done, DestinationExists, CrossesFileSystems, Failed };
// Renames without ever replacing an existing item (a Windows move never does).
[[nodiscard]] RenameResult renameNoReplace(std::u16string_view from, std::u16string_view to);

// Gives destination the mode bits and DOS flags of source ("copy the attributes").
[[nodiscard]] bool copyAttributes(std::u16string_view source, std::u16string_view destination);
// "Reset to normal": owner may write, DOS flags cleared.
[[nodiscard]] bool resetToNormal(std::u16string_view path);

// Writes all of bytes to fd, again after a short write or a signal: 0, or the errno (EIO for a
// write that took nothing).
int writeAll(int fd, std::string_view bytes);

// Reads a regular file whole (a pipe, device or folder is refused without blocking): 0 and the
// bytes appended to bytes, or the errno (EISDIR, EINVAL for other kinds, EFBIG beyond maxSize).
int readRegularFile(const std::string& nativeFile, std::string& bytes, std::size_t maxSize);
// The same for name inside the open folder folderFd (AT_FDCWD for a path), with refuseLink
// never through a link at the name (ELOOP).
int readRegularFileAt(int folderFd, const std::string& name, std::string& bytes,
                      std::size_t maxSize, bool refuseLink);

// The folder part of a path including its last separator ("" when it has none).
std::u16string_view folderOf(std::u16string_view path);
std::u16string_view nameOf(std::u16string_view path);
// The path without its trailing separators ("/" stays "/"), as a part of the text given.
std::u16string_view trimmedOfTrailingSeparators(std::u16string_view path);
std::u16string withoutTrailingSeparator(std::u16string_view path);
// The path ending with one separator; an empty path stays empty.
std::u16string withTrailingSeparator(std::u16string_view path);

} // namespace platform
