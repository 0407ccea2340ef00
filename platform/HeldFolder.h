// SPDX-License-Identifier: GPL-3.0-or-later
// A folder held open, and the items beneath it reached only through it.
//
// Every deletion, move, attribute change and listing below a folder the user registered goes
// through this type: the folder is opened once (its last step never through a link), and each
// item beneath it is reached relative to that descriptor, step by step, never through a link
// and never out of it by "..". A link or folder swapped into any part of a path meanwhile makes
// the item unreachable instead of leading the action elsewhere, the way `rm -rf` and
// `find -delete` walk a tree.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace platform {

// Opens relative beneath the folder rootFd names: never through a link (also not at the last
// step), never above rootFd, never through /proc's magic links. An empty relative path opens
// rootFd's own folder again. flags are open(2) flags (O_CLOEXEC is added).
// Uses openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS), or a walk of
// one step at a time where the kernel lacks it. The descriptor, or -1 with errno set (ELOOP
// for a link on the way, EXDEV for a step out, ENOTDIR for a file on the way).
int openBeneath(int rootFd, std::string_view relative, int flags);

// The entry of one name inside an open folder, not following a link: its status and the
// attributes derived from it. withDosFlags reads user.DOSATTRIB too.
[[nodiscard]] std::optional<EntryInfo> entryInfoAt(int folderFd, const std::string& name,
                                                   bool withDosFlags);
// DOS flags of a name inside an open folder, read and written without following a link.
std::uint32_t readDosFlagsAt(int folderFd, const std::string& name);
[[nodiscard]] bool writeDosFlagsAt(int folderFd, const std::string& name, std::uint32_t flags);

// One item beneath a held folder: its parent folder held open, and its own name in it. Every
// action acts on that name inside that parent and never follows a link at the name.
class HeldItem {
public:
    // nativePath, when known, is path's native form (else it is made from path when asked).
    HeldItem(FileDescriptor parent, std::string name, std::u16string path,
             std::string nativePath = {})
        : parent_(std::move(parent)), name_(std::move(name)), path_(std::move(path)),
          nativePath_(std::move(nativePath)) {}
    HeldItem(HeldItem&&) = default;
    HeldItem& operator=(HeldItem&&) = default;

    int parentFd() const { return parent_.get(); }
    const std::string& name() const { return name_; }
    // The path the item was reached by (for messages and the trash's record).
    const std::u16string& path() const { return path_; }
    // The same path as native bytes (for the journal and the trash's record); nothing when the
    // path cannot be encoded.
    [[nodiscard]] std::optional<std::string> nativePath() const;

    // What the name is now; nothing when it is gone.
    [[nodiscard]] std::optional<EntryInfo> info(bool withDosFlags = true) const;
    // 0 or the errno. A file or link only.
    int removeFile() const;
    // 0 or the errno. An empty real folder only.
    int removeFolder() const;
    // Renames to destination's name in destination's parent without ever replacing anything:
    // 0, EEXIST when the name is taken, EXDEV across file systems, or another errno.
    int renameTo(const HeldItem& destination) const;
    // The owner write bit set (mode kept otherwise) and the DOS flags cleared; never through
    // a link. 0 or the errno.
    int resetToNormal() const;
    // Gives the item the mode bits and DOS flags given (what resetToNormal changed, to put it
    // back). 0 or the errno.
    int restoreAttributes(std::uint32_t mode, std::uint32_t dosFlags) const;
    // Gives the item the mode bits and DOS flags of source (both regular files or folders).
    int copyAttributesFrom(const HeldItem& source) const;
    // Opens the item itself (a real folder with O_DIRECTORY in flags, else a regular file),
    // never through a link: the descriptor, or -1 with errno.
    int open(int flags) const;

private:
    // The item's own status, refusing a link: 0, ELOOP, or the errno.
    int statNotLink(struct stat& status) const;

    FileDescriptor parent_;
    std::string name_;
    std::u16string path_;
    std::string nativePath_; // empty: made from path_ when asked
};

// Makes one missing folder: name inside the open folder parentFd, path the folder's whole path
// (for a record of it). 0 or the errno, EEXIST when something took the name meanwhile.
using FolderMaker =
    std::function<int(int parentFd, const std::string& name, std::u16string_view path)>;

class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(HeldFolder&&) = default;
    HeldFolder& operator=(HeldFolder&&) = default;

    // Whether a link at the folder's own last step is followed. A folder the user registered
    // is never a link (one swapped in for it would lead everything elsewhere); a destination
    // the user chose may be one, as the user's own way to a folder.
    enum class FinalLink { Refuse, Follow };
    // Opens the folder path names (a trailing separator or not). Not open (isOpen() false,
    // errno set) when it names no folder, or a link that finalLink refuses.
    static HeldFolder open(std::u16string_view path, FinalLink finalLink = FinalLink::Refuse);
    // The same for a folder whose native path (without a trailing separator) is known already:
    // native is opened as it is, path (the same folder as text) is kept for path() and
    // contains().
    static HeldFolder openNative(std::string native, std::u16string_view path,
                                 FinalLink finalLink = FinalLink::Refuse);
    // The folder below base at path (which must lie beneath base's path), reached beneath base
    // without any link on the way.
    static HeldFolder openBeneath(const HeldFolder& base, std::u16string_view path);
    // The folder at relative (native steps "a/b", or empty for this folder itself) below this
    // one, reached without any link on the way; path is the same folder as text.
    [[nodiscard]] HeldFolder openBelow(std::string_view relative, std::u16string_view path) const;

    [[nodiscard]] bool isOpen() const { return fd_.isOpen(); }
    int fd() const { return fd_.get(); }
    // The folder's path as it was opened, ending with a separator.
    const std::u16string& path() const { return path_; }
    // The folder's native path as it was opened, without a trailing separator.
    const std::string& nativePath() const { return native_; }
    // The folder itself opened again for reading its entries (getdents); -1 with errno.
    [[nodiscard]] FileDescriptor openForReading() const;
    // The folder at path (this folder or one beneath it, as text) opened for reading its
    // entries, reached without any link on the way; not open (errno set) otherwise.
    [[nodiscard]] FileDescriptor openFolderForReading(std::u16string_view path) const;
    // What path (beneath this folder) names now, a link not followed: for a name directly in
    // this folder one status read relative to it. Nothing (errno set) when it names nothing or
    // cannot be reached beneath this folder.
    [[nodiscard]] std::optional<EntryInfo> infoOf(std::u16string_view path,
                                                  bool withDosFlags) const;

    // Whether path lies beneath this folder as a text (the folder itself does not): it starts
    // with path() and has no "." or ".." step after it (empty steps are no steps).
    [[nodiscard]] bool contains(std::u16string_view path) const;
    // The native path of path relative to this folder ("a/b/c", trailing separators dropped),
    // or nothing when path does not lie beneath it or cannot be encoded.
    [[nodiscard]] std::optional<std::string> relativeOf(std::u16string_view path) const;
    // The same for the folder at folderPath (ending with a separator), opening nothing.
    [[nodiscard]] static std::optional<std::string> relativePath(std::u16string_view folderPath,
                                                                 std::u16string_view path);
    // Whether path lies beneath the folder at folderPath (a separator at its end or not) as a
    // text, as contains() tells, opening nothing.
    [[nodiscard]] static bool liesBeneath(std::u16string_view folderPath, std::u16string_view path);
    // The same for a folderPath that ends with a separator already, as held texts do.
    [[nodiscard]] static bool liesBelowText(std::u16string_view folderPath,
                                            std::u16string_view path) {
        return stepsBelow(folderPath, path).has_value();
    }

    // The item at path (beneath this folder): its parent opened beneath this folder without
    // any link on the way, and its last name. Nothing (errno set) when path does not lie
    // beneath, or its parent cannot be reached so.
    [[nodiscard]] std::optional<HeldItem> item(std::u16string_view path) const;
    // Creates every missing folder of path beneath this folder (path's last step too when it
    // ends with a separator), never through a link, each with make when given (else mkdirat).
    // 0 or the errno.
    int createFolders(std::u16string_view path, const FolderMaker& make = {}) const;

private:
    [[nodiscard]] static std::optional<std::u16string> stepsBelow(std::u16string_view folderPath,
                                                                  std::u16string_view path);

    FileDescriptor fd_;
    std::u16string path_;
    std::string native_;
};

// Opens folder for reading, reached beneath scope (the folder itself or one below it) without
// any link on the way. scopeFd is scope already held open (O_PATH), or -1 to open it here,
// never through a link at its last step. Not open (errno set) otherwise.
FileDescriptor openFolderInScope(std::u16string_view scope, int scopeFd,
                                 std::u16string_view folder);

} // namespace platform
