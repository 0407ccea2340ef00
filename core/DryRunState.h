// SPDX-License-Identifier: GPL-3.0-or-later
// What a dry run has pretended to do: the items it deleted or moved away and the items its
// moves made. Later steps of the run ask it along with the disk, so that a dry run reports
// what a real run would do: an item deleted or moved once is not deleted or moved again, a
// second move to one destination gets the next "(n)" name, and a folder that earlier steps
// emptied counts as empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace core {

class DryRunState {
public:
    void clear();
    void markGone(std::u16string_view path);
    void markCreated(std::u16string_view path);

    // The path, or a folder above it, has gone (and nothing was made at the path since).
    [[nodiscard]] bool isGone(std::u16string_view path) const;
    // Something was made at the path, or it is on disk and has not gone.
    [[nodiscard]] bool exists(std::u16string_view path) const;
    // A folder on disk whose every entry has gone, and in which nothing was made.
    [[nodiscard]] bool isEmptyFolder(std::u16string_view path) const;

private:
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view path) const {
            return std::hash<std::u16string_view>{}(path);
        }
    };
    using PathSet = std::unordered_set<std::u16string, PathHash, std::equal_to<>>;
    PathSet gone_;
    std::size_t shortestGone_ = SIZE_MAX; // of the paths in gone_
    PathSet created_;
    std::unordered_map<std::u16string, int, PathHash, std::equal_to<>> madeIn_; // by folder
};

} // namespace core
