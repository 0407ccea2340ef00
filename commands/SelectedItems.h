// SPDX-License-Identifier: GPL-3.0-or-later
// The items a command selected, each as it was when it was selected, so that a deletion or a
// move acts only on the item that was chosen: a name that meanwhile names another file (a
// replaced file, a file turned into a link or a folder) is left alone.
#pragma once

#include "core/CmnFunc.h"
#include "platform/FileSystem.h"
#include "platform/HeldFolder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace commands {

class SelectedItems {
public:
    // folder: the task's folder held open, through which an item inside it is looked at (one
    // status read relative to it, no path walked); nullptr to look by path.
    explicit SelectedItems(const platform::HeldFolder* folder = nullptr) : folder_(folder) {}

    // Records what path names now, without following a link. False, and nothing recorded, when
    // it names nothing.
    [[nodiscard]] bool select(std::u16string_view path);
    // Records item as what path names, when the caller has just read it relative to a folder
    // held open (which a path lookup here could only repeat less exactly).
    void record(std::u16string_view path, const platform::EntryInfo& item);
    // True when path was selected and still names the same item: device, inode and type.
    [[nodiscard]] bool stillAsSelected(std::u16string_view path,
                                       const platform::EntryInfo& now) const;
    // The check for the services' deletions and moves.
    core::CCmnFunc::ItemCheck check() const;

    [[nodiscard]] bool empty() const { return items_.empty(); }

private:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t type = 0; // the file-type bits of the mode
    };
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view path) const {
            return std::hash<std::u16string_view>{}(path);
        }
    };
    const platform::HeldFolder* folder_;
    std::unordered_map<std::u16string, Identity, PathHash, std::equal_to<>> items_;
};

} // namespace commands
