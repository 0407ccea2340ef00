// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HeldFolder.h"

#include "platform/Text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

// Opens a folder once and reaches what lies beneath it through descriptors and relative names
// instead of whole paths. Text paths are cut by stepsBelow to the steps under a held folder and
// turned into native form; openBeneath then resolves them with openat2, or step by step where the
// kernel lacks it. The parent descriptor and last name found this way make a HeldItem, whose
// actions are system calls on that pair. DOS flags sit in an extended attribute of the item. Two
// process-wide atomic flags remember which system calls the kernel lacks. Failures travel as errno
// or a returned error number.
constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// Set once the kernel has said it has no openat2; the walk then does every step.
std::atomic<bool> openat2Missing{false};

int openat2Beneath(int rootFd, const std::string& relative, int flags) {
    // Zeroed so that mode stays 0: openat2 fails with EINVAL when a mode is given without O_CREAT
    // or O_TMPFILE.
    struct open_how how {};
    // No O_NOFOLLOW: with O_PATH it would hand out a final link itself, while
    // RESOLVE_NO_SYMLINKS refuses one at every step, the last included.
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
}

// Refuses more than RESOLVE_BENEATH, which lets "a/../b" pass while it stays below the root. An
// empty step stands for a leading, doubled or trailing slash, as in "/a", "a//b" and "a/".
bool isStepOut(std::string_view step) { return step.empty() || step == "." || step == ".."; }

// One step at a time, each folder opened without following a link; the last step with flags.
int walkBeneath(int rootFd, std::string_view relative, int flags) {
    // A descriptor of its own, so the walk can replace it at each step while rootFd stays the
    // caller's. If this open fails, the loop is skipped and its errno goes with the -1.
    FileDescriptor current(::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (current.isOpen()) {
        const auto cut = relative.find('/');
        const std::string step(relative.substr(0, cut));
        if (isStepOut(step)) {
            errno = EXDEV;
            return -1;
        }
        // For "a/b" the first round has cut 1 and opens "a" as a folder; the second finds no
        // slash, so "b" is the last step and gets the caller's flags.
        if (cut == std::string_view::npos) {
            const int fd = ::openat(current.get(), step.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
            struct stat st {};
            // O_PATH | O_NOFOLLOW opens a link itself; a link is never what was asked for.
            if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) {
                ::close(fd);
                errno = ELOOP;
                return -1;
            }
            return fd;
        }
        // The next folder is opened through the current one before that is replaced. A file or
        // link here fails the open, which ends the loop.
        current = FileDescriptor(
            ::openat(current.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        relative.remove_prefix(cut + 1);
    }
    return -1;
}

// The path through which a name inside an open folder is reached without following a link at
// the name: the folder's magic link, which names exactly the folder held open.
std::string procPathOf(int folderFd, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
}

int errnoOf(int result) { return result == 0 ? 0 : errno; }

// The folder's path text as a held folder keeps it: ending with one separator. A text that
// does already is taken as it is.
std::u16string heldPathText(std::u16string_view path) {
    // The size test keeps the index size() - 2 in range. A lone separator and a text ending with
    // two of them take the other way.
    if (path.size() > 1 && path.ends_with(kSeparator) && path[path.size() - 2] != kSeparator) {
        return std::u16string(path);
    }
    return withTrailingSeparator(trimmedOfTrailingSeparators(path));
}

// The native path of relative below the folder at native (the root "/" included).
std::string nativeBelow(const std::string& native, std::string_view relative) {
    std::string path = native;
    if (!path.ends_with('/')) {
        path += '/';
    }
    path += relative;
    return path;
}

// The parent part and the last name of a relative native path "a/b/c".
std::pair<std::string, std::string> splitLast(const std::string& relative) {
    // "a/b/c" gives "a/b" and "c". A single name gives an empty parent, for which openBeneath
    // opens the root folder again.
    const auto cut = relative.rfind('/');
    if (cut == std::string::npos) {
        return {std::string(), relative};
    }
    return {relative.substr(0, cut), relative.substr(cut + 1)};
}

} // namespace

int openBeneath(int rootFd, std::string_view relative, int flags) {
    // Neither way below takes an empty path: openat2 fails with ENOENT and the walk with EXDEV.
    if (relative.empty()) {
        return ::openat(rootFd, ".", flags | O_CLOEXEC);
    }
    const std::string path(relative);
    if (!openat2Missing.load(std::memory_order_relaxed)) {
        const int fd = openat2Beneath(rootFd, path, flags);
        // Only ENOSYS leads to the walk. Any other error is the kernel's answer about this path, a
        // refused link or step out included, and is final.
        if (fd >= 0 || errno != ENOSYS) {
            return fd;
        }
        openat2Missing.store(true, std::memory_order_relaxed);
    }
    return walkBeneath(rootFd, relative, flags);
}

// The *xattrat system calls (Linux 6.13) act on a name inside an open folder directly; older
// kernels reach the name through /proc's link of the folder instead, which costs a few path
// lookups more per call.
#ifndef SYS_setxattrat
#define SYS_setxattrat 463
#endif
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
#ifndef SYS_removexattrat
#define SYS_removexattrat 466
#endif

// Laid out as the kernel reads it: the buffer's address as 64 bits, then two 32-bit fields, 8 + 4
// + 4 = 16 bytes without padding.
struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};
static_assert(sizeof(XattrArgs) == 16, "struct xattr_args of the kernel");

// Shared by reading and writing: ENOSYS from either sends both to the /proc path from then on.
std::atomic<bool> xattratMissing{false};

// Must follow its system call directly, since it judges by errno. Errors other than ENOSYS return
// false and leave errno for the caller.
bool kernelLacks(long result) {
    if (result >= 0 || errno != ENOSYS) {
        return false;
    }
    xattratMissing.store(true, std::memory_order_relaxed);
    return true;
}

std::uint32_t readDosFlagsAt(int folderFd, const std::string& name) {
    if (!xattratMissing.load(std::memory_order_relaxed)) {
        char value[4096];
        XattrArgs args{reinterpret_cast<std::uintptr_t>(value), sizeof value, 0};
        const long length = ::syscall(SYS_getxattrat, folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW,
                                      kDosAttributeName, &args, sizeof args);
        if (!kernelLacks(length)) {
            // A missing attribute, an empty one, or one longer than 4096 bytes (ERANGE) all read
            // as 0, so 0 does not tell "no flags" from "not readable".
            return length > 0 ? dosFlagsOfValue(value, static_cast<std::size_t>(length)) : 0;
        }
    }
    return readDosFlags(procPathOf(folderFd, name));
}

bool writeDosFlagsAt(int folderFd, const std::string& name, std::uint32_t flags) {
    // Masked before the test for 0, so a value with only other bits in it removes the attribute.
    flags &= kDosFlagMask;
    if (!xattratMissing.load(std::memory_order_relaxed)) {
        long result;
        if (flags == 0) {
            result = ::syscall(SYS_removexattrat, folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW,
                               kDosAttributeName);
            // No such attribute, or a file system without them, already means no flags, so removal
            // counts as done.
            if (result != 0 && (errno == ENODATA || errno == ENOTSUP)) {
                return true;
            }
        } else {
            char value[16];
            // Flags 0x21 become the text "0x21" with length 4; the closing null is not stored. The
            // longest 32-bit value needs 11 bytes with it.
            const int length = std::snprintf(value, sizeof value, "0x%x", flags);
            XattrArgs args{reinterpret_cast<std::uintptr_t>(value),
                           static_cast<std::uint32_t>(length), 0};
            result = ::syscall(SYS_setxattrat, folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW,
                               kDosAttributeName, &args, sizeof args);
        }
        if (!kernelLacks(result)) {
            return result == 0;
        }
    }
    return writeDosFlags(procPathOf(folderFd, name), flags);
}

std::optional<EntryInfo> entryInfoAt(int folderFd, const std::string& name, bool withDosFlags) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    EntryInfo info;
    info.name = fromNativeName(name);
    describeStatus(info, st);
    // Comes after describeStatus, which has to fill info first. Links are left out because Linux
    // allows no user.* attributes on them.
    const std::uint32_t dos = withDosFlags && !info.isLink ? readDosFlagsAt(folderFd, name) : 0;
    info.attributes = attributesOf(info.name, st.st_mode, info.isFolder, info.isLink, dos);
    return info;
}

std::optional<EntryInfo> HeldItem::info(bool withDosFlags) const {
    return entryInfoAt(parent_.get(), name_, withDosFlags);
}

std::optional<std::string> HeldItem::nativePath() const {
    if (!nativePath_.empty()) {
        return nativePath_;
    }
    return toNativeName(path_);
}

int HeldItem::removeFile() const {
    struct stat st {};
    if (::fstatat(parent_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    // A link is removed itself, not its target. A folder swapped in after this test is still
    // refused, because unlinkat removes folders only with AT_REMOVEDIR.
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    return errnoOf(::unlinkat(parent_.get(), name_.c_str(), 0));
}

int HeldItem::removeFolder() const {
    return errnoOf(::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR));
}

int HeldItem::renameTo(const HeldItem& destination) const {
    if (::renameat2(parent_.get(), name_.c_str(), destination.parent_.get(),
                    destination.name_.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL can also mean a folder moved into itself; the plain renameat below then fails with it
    // again.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system cannot rename without replacing: look first, accepting the race.
    struct stat st {};
    // Not following links makes a dangling link count as a taken name.
    if (::fstatat(destination.parent_.get(), destination.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
        0) {
        return EEXIST;
    }
    return errnoOf(::renameat(parent_.get(), name_.c_str(), destination.parent_.get(),
                              destination.name_.c_str()));
}

int HeldItem::statNotLink(struct stat& status) const {
    if (::fstatat(parent_.get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    return S_ISLNK(status.st_mode) ? ELOOP : 0;
}

// Mode 0100444 becomes 0644: 07777 drops the file type bits and S_IWUSR adds 0200. If clearing the
// flags fails, the write bit stays set.
int HeldItem::resetToNormal() const {
    struct stat st {};
    if (const int error = statNotLink(st); error != 0) {
        return error;
    }
    // Writable first: only then can the flags be cleared.
    if (::fchmodat(parent_.get(), name_.c_str(), (st.st_mode & 07777) | S_IWUSR,
                   AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    return writeDosFlagsAt(parent_.get(), name_, 0) ? 0 : errno;
}

int HeldItem::restoreAttributes(std::uint32_t mode, std::uint32_t dosFlags) const {
    struct stat st {};
    if (const int error = statNotLink(st); error != 0) {
        return error;
    }
    // The flags while the item is still writable, the mode last.
    const bool flagsStored = writeDosFlagsAt(parent_.get(), name_, dosFlags);
    // Kept here because fchmodat may change errno. A flags error does not stop the mode from being
    // restored, but an error of the mode is returned instead of it.
    const int flagsError = flagsStored ? 0 : errno;
    if (::fchmodat(parent_.get(), name_.c_str(), mode & 07777, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    return flagsError;
}

// A source of mode 0444 takes the destination to 0644, then its flags are written, then the mode
// becomes 0444. A failure in between can leave the destination writable.
int HeldItem::copyAttributesFrom(const HeldItem& source) const {
    struct stat from {};
    if (const int error = source.statNotLink(from); error != 0) {
        return error;
    }
    const std::uint32_t flags = readDosFlagsAt(source.parent_.get(), source.name_);
    // Only while its owner may write it can the destination's flags change (root aside); a
    // link at the destination's name refuses the change of mode.
    if (::fchmodat(parent_.get(), name_.c_str(), (from.st_mode & 07777) | S_IWUSR,
                   AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    return restoreAttributes(from.st_mode, flags);
}

int HeldItem::open(int flags) const {
    const int fd = ::openat(parent_.get(), name_.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    const bool wantsFolder = (flags & O_DIRECTORY) != 0;
    // Judged on the open descriptor, so the answer holds for what was opened even if the name
    // changes. It also catches a link that O_PATH with O_NOFOLLOW opened.
    if (::fstat(fd, &st) != 0 || (wantsFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
        ::close(fd);
        errno = wantsFolder ? ENOTDIR : EINVAL;
        return -1;
    }
    return fd;
}

HeldFolder HeldFolder::open(std::u16string_view path, FinalLink finalLink) {
    const std::u16string_view trimmed = trimmedOfTrailingSeparators(path);
    auto native = toNativeName(trimmed);
    if (trimmed.empty() || !native) {
        errno = EINVAL;
        return {};
    }
    return openNative(std::move(*native), trimmed, finalLink);
}

// native must have no trailing slash, which would make the kernel follow a final link despite
// O_NOFOLLOW. Links in earlier steps are followed either way.
HeldFolder HeldFolder::openNative(std::string native, std::u16string_view path,
                                  FinalLink finalLink) {
    HeldFolder folder;
    const std::u16string_view trimmed = trimmedOfTrailingSeparators(path);
    if (native.empty() || trimmed.empty()) {
        errno = EINVAL;
        return folder;
    }
    const int noFollow = finalLink == FinalLink::Refuse ? O_NOFOLLOW : 0;
    folder.fd_ =
        FileDescriptor(::open(native.c_str(), O_PATH | O_DIRECTORY | noFollow | O_CLOEXEC));
    // The paths are kept only on success; a folder not open has an empty path_, for which
    // stepsBelow finds nothing beneath.
    if (folder.fd_.isOpen()) {
        folder.path_ = heldPathText(path);
        folder.native_ = std::move(native);
    }
    return folder;
}

HeldFolder HeldFolder::openBeneath(const HeldFolder& base, std::u16string_view path) {
    const auto relative = base.relativeOf(path);
    if (!base.isOpen() || !relative) {
        errno = EXDEV;
        return {};
    }
    return base.openBelow(*relative, path);
}

HeldFolder HeldFolder::openBelow(std::string_view relative, std::u16string_view path) const {
    HeldFolder folder;
    if (!isOpen()) {
        errno = EXDEV;
        return folder;
    }
    // Qualified, since the plain name here means the class's own static openBeneath.
    folder.fd_ = FileDescriptor(platform::openBeneath(fd(), relative, O_PATH | O_DIRECTORY));
    if (folder.fd_.isOpen()) {
        folder.path_ = heldPathText(path);
        folder.native_ = relative.empty() ? native_ : nativeBelow(native_, relative);
    }
    return folder;
}

// The held descriptor is O_PATH and cannot list entries. Each call opens the folder anew, with a
// read position of its own.
FileDescriptor HeldFolder::openForReading() const {
    if (!isOpen()) {
        errno = EBADF;
        return FileDescriptor();
    }
    return FileDescriptor(::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FileDescriptor HeldFolder::openFolderForReading(std::u16string_view path) const {
    // Compared first because relativeOf finds nothing for the folder's own path.
    if (isOpen() && trimmedOfTrailingSeparators(path) == trimmedOfTrailingSeparators(path_)) {
        return openForReading();
    }
    const auto relative = relativeOf(path);
    if (!isOpen() || !relative) {
        errno = EXDEV;
        return FileDescriptor();
    }
    return FileDescriptor(platform::openBeneath(fd(), *relative, O_RDONLY | O_DIRECTORY));
}

std::optional<EntryInfo> HeldFolder::infoOf(std::u16string_view path, bool withDosFlags) const {
    const auto relative = relativeOf(path);
    if (!isOpen() || !relative) {
        errno = EXDEV;
        return std::nullopt;
    }
    if (relative->find('/') == std::string::npos) {
        return entryInfoAt(fd(), *relative, withDosFlags);
    }
    const auto held = item(path);
    return held ? held->info(withDosFlags) : std::nullopt;
}

// The steps of path after the held folder's own, without empty steps (a doubled separator
// leads nowhere else); nothing when a step is "." or ".." or no step is left.
std::optional<std::u16string> HeldFolder::stepsBelow(std::u16string_view folderPath,
                                                     std::u16string_view path) {
    // folderPath must end with a separator, else "/ab" would also match "/abc/d". With "/" as
    // separator, folder "/x/" and path "/x/a//b/" give "a/b".
    if (folderPath.empty() || !path.starts_with(folderPath)) {
        return std::nullopt;
    }
    std::u16string steps;
    std::u16string_view rest = path.substr(folderPath.size());
    while (!rest.empty()) {
        const auto cut = rest.find(kSeparator);
        const std::u16string_view step = rest.substr(0, cut);
        if (step == u"." || step == u"..") {
            return std::nullopt;
        }
        if (!step.empty()) {
            if (!steps.empty()) {
                steps += kSeparator;
            }
            steps += step;
        }
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
    }
    if (steps.empty()) {
        return std::nullopt;
    }
    return steps;
}

bool HeldFolder::contains(std::u16string_view path) const {
    return stepsBelow(path_, path).has_value();
}

std::optional<std::string> HeldFolder::relativeOf(std::u16string_view path) const {
    return relativePath(path_, path);
}

bool HeldFolder::liesBeneath(std::u16string_view folderPath, std::u16string_view path) {
    return !folderPath.empty() && stepsBelow(withTrailingSeparator(folderPath), path).has_value();
}

std::optional<std::string> HeldFolder::relativePath(std::u16string_view folderPath,
                                                    std::u16string_view path) {
    const auto steps = stepsBelow(folderPath, path);
    if (!steps) {
        return std::nullopt;
    }
    return toNativeName(*steps);
}

// For "a/b/c" the parent "a/b" is opened and "c" kept unchecked, so an item can stand for a name
// not there yet, such as a rename's destination.
std::optional<HeldItem> HeldFolder::item(std::u16string_view path) const {
    const auto relative = relativeOf(path);
    if (!isOpen() || !relative) {
        errno = EXDEV;
        return std::nullopt;
    }
    auto [parent, name] = splitLast(*relative);
    FileDescriptor parentFd(platform::openBeneath(fd(), parent, O_PATH | O_DIRECTORY));
    if (!parentFd.isOpen()) {
        return std::nullopt;
    }
    std::string native = native_.empty() ? std::string() : nativeBelow(native_, *relative);
    return HeldItem(std::move(parentFd), std::move(name),
                    std::u16string(trimmedOfTrailingSeparators(path)), std::move(native));
}

int HeldFolder::createFolders(std::u16string_view path, const FolderMaker& make) const {
    if (isOpen() && trimmedOfTrailingSeparators(path) == trimmedOfTrailingSeparators(path_)) {
        return 0; // the folder itself: nothing below it to make
    }
    const auto relative = relativeOf(path);
    if (!isOpen() || !relative) {
        return EXDEV;
    }
    // The last step only when the path names a folder (ends with a separator).
    const bool lastIsFolder = !path.empty() && path.back() == kSeparator;
    std::string_view rest = *relative;
    FileDescriptor current(::openat(fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (current.isOpen() && !rest.empty()) {
        const auto cut = rest.find('/');
        if (cut == std::string_view::npos && !lastIsFolder) {
            return 0;
        }
        const std::string step(rest.substr(0, cut));
        // The length of relative up to this step's end: in "a/b/c" at "b", 5 - 3 + 1 = 3, so make
        // gets the path of "a/b".
        const std::size_t done = relative->size() - rest.size() + step.size();
        struct stat status {};
        if (::fstatat(current.get(), step.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error =
                make ? make(current.get(), step,
                            path_ + fromNativeName(std::string_view(*relative).substr(0, done)))
                     : (::mkdirat(current.get(), step.c_str(), 0777) == 0 ? 0 : errno);
            // EEXIST means something took the name meanwhile; the open below decides whether it is
            // a real folder.
            if (error != 0 && error != EEXIST) {
                return error;
            }
        }
        current = FileDescriptor(
            ::openat(current.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return current.isOpen() ? 0 : errno;
}

FileDescriptor openFolderInScope(std::u16string_view scope, int scopeFd,
                                 std::u16string_view folder) {
    HeldFolder opened;
    // opened lives to the end of the function, so scopeFd stays valid; a descriptor passed in is
    // not closed here.
    if (scopeFd < 0) {
        opened = HeldFolder::open(scope);
        if (!opened.isOpen()) {
            return FileDescriptor();
        }
        scopeFd = opened.fd();
    }
    const std::u16string root = withTrailingSeparator(trimmedOfTrailingSeparators(scope));
    if (trimmedOfTrailingSeparators(folder) == trimmedOfTrailingSeparators(root)) {
        return FileDescriptor(::openat(scopeFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const auto relative = HeldFolder::relativePath(root, folder);
    if (!relative) {
        errno = EXDEV;
        return FileDescriptor();
    }
    return FileDescriptor(openBeneath(scopeFd, *relative, O_RDONLY | O_DIRECTORY));
}

} // namespace platform
