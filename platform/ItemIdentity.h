// SPDX-License-Identifier: GPL-3.0-or-later
// Which item a name stood for when a decision was taken: its type, device and inode. An action
// checks the item it acts on against the identity decided, so that something swapped in at the
// name meanwhile is never the one trashed, moved or put back.
#pragma once

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace platform {

struct ItemIdentity {
    // The letters the run journal writes for each type.
    enum class Type : char { File = 'f', Folder = 'd', Link = 'l', Other = 'o' };
    Type type = Type::Other;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

inline ItemIdentity::Type typeOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return ItemIdentity::Type::File;
    }
    if (S_ISDIR(mode)) {
        return ItemIdentity::Type::Folder;
    }
    return S_ISLNK(mode) ? ItemIdentity::Type::Link : ItemIdentity::Type::Other;
}

inline ItemIdentity identityOf(const struct stat& status) {
    return {typeOf(status.st_mode), static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino)};
}

// The identity of name inside the open folder folderFd, a link not followed; nothing (errno set)
// when the name names nothing.
[[nodiscard]] inline std::optional<ItemIdentity> identityAt(int folderFd, const std::string& name) {
    struct stat status {};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return identityOf(status);
}

// Not an errno: the item that went was not the one decided (another was swapped in at its name
// just before), so it was put back where it was. Error texts come from errorText.
inline constexpr int kErrorSwapped = 4097;

// The text of an errno, or of kErrorSwapped.
inline std::string errorText(int error) {
    if (error == kErrorSwapped) {
        return "another item took its place as it was moved, so it was put back";
    }
    return std::strerror(error);
}

} // namespace platform
