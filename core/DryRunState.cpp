// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DryRunState.h"

#include "platform/DirectorySearch.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdint>

namespace core {
namespace {

// Answers whether a path would still be there by laying sets of gone and created paths over the
// real disk. The marking calls fill these sets and a count of created items per folder. The
// queries look at created paths first, then at the gone marks of the path and its parents, and ask
// the disk only when those leave it open.
std::u16string_view parentOf(std::u16string_view key) {
    const auto cut = key.rfind(platform::kSeparator);
    return cut == std::u16string_view::npos || cut == 0 ? std::u16string_view{}
                                                        : key.substr(0, cut);
}

} // namespace

void DryRunState::clear() {
    gone_.clear();
    shortestGone_ = SIZE_MAX;
    created_.clear();
    madeIn_.clear();
}

void DryRunState::markGone(std::u16string_view path) {
    const std::u16string_view key = platform::trimmedOfTrailingSeparators(path);
    if (const auto made = created_.find(key); made != created_.end()) {
        created_.erase(made);
        // Gives back the count taken by markCreated; an item that came from disk was never
        // counted.
        if (const auto folder = madeIn_.find(parentOf(key)); folder != madeIn_.end()) {
            --folder->second;
        }
    }
    gone_.emplace(key);
    // With "/a/b" gone this is 4: isGone tests "/a/b/c.txt" (10), then finds "/a/b", while "/a"
    // (2) needs no lookup.
    shortestGone_ = std::min(shortestGone_, key.size());
}

void DryRunState::markCreated(std::u16string_view path) {
    const std::u16string_view key = platform::trimmedOfTrailingSeparators(path);
    // Only a first insertion counts, so marking a path twice still needs just one markGone to
    // undo.
    if (created_.emplace(key).second) {
        ++madeIn_[std::u16string(parentOf(key))];
    }
}

bool DryRunState::isGone(std::u16string_view path) const {
    std::u16string_view key = platform::trimmedOfTrailingSeparators(path);
    // Must come first, since markCreated leaves an older gone mark in place.
    if (created_.contains(key)) {
        return false;
    }
    // Folders above are shorter than the path: none shorter than every gone item can be one.
    for (; !key.empty() && key.size() >= shortestGone_; key = parentOf(key)) {
        if (gone_.contains(key)) {
            return true;
        }
    }
    return false;
}

bool DryRunState::exists(std::u16string_view path) const {
    return created_.contains(platform::trimmedOfTrailingSeparators(path)) ||
           (!isGone(path) && platform::exists(path));
}

bool DryRunState::isEmptyFolder(std::u16string_view path) const {
    const std::u16string folder(platform::trimmedOfTrailingSeparators(path));
    if (isGone(folder) || !platform::isFolder(folder)) {
        return false;
    }
    if (const auto made = madeIn_.find(folder); made != madeIn_.end() && made->second > 0) {
        return false;
    }
    platform::DirectorySearch search(false);
    // A folder that cannot be listed counts as not empty.
    if (!search.start(folder + u"/*")) {
        return false;
    }
    do {
        const std::u16string& name = search.entry().name;
        if (name != u"." && name != u".." && !isGone(folder + u"/" + name)) {
            return false;
        }
    } while (search.next());
    return true;
}

} // namespace core
