// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/SelectedItems.h"

#include <sys/stat.h>

namespace commands {
bool SelectedItems::select(std::u16string_view path) {
    const auto info = folder_ != nullptr && folder_->contains(path)
                          ? folder_->infoOf(path, false)
                          : platform::entryInfo(path, false);
    if (!info) {
        return false;
    }
    record(path, *info);
    return true;
}

void SelectedItems::record(std::u16string_view path, const platform::EntryInfo& item) {
    // Trimming gives "a/" and "a" one entry, and selecting a path again replaces its earlier
    // identity. Only the type bits of the mode are kept, so a chmod from 0644 to 0600 still
    // matches.
    items_.insert_or_assign(std::u16string(platform::trimmedOfTrailingSeparators(path)),
                            Identity{item.device, item.inode, item.mode & S_IFMT});
}

bool SelectedItems::stillAsSelected(std::u16string_view path,
                                    const platform::EntryInfo& now) const {
    const auto item = items_.find(platform::trimmedOfTrailingSeparators(path));
    // A path never recorded fails here too. Contents edited in place still pass, as size and times
    // are not compared.
    return item != items_.end() && item->second.device == now.device &&
           item->second.inode == now.inode && item->second.type == (now.mode & S_IFMT);
}

core::CCmnFunc::ItemCheck SelectedItems::check() const {
    // Captures this, not a copy: the SelectedItems must outlive the check, which also sees items
    // recorded later.
    return [this](std::u16string_view path, const platform::EntryInfo& now) {
        return stillAsSelected(path, now);
    };
}

} // namespace commands
