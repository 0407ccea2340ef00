// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary folder tree for tests: files and folders with chosen names (any bytes), sizes,
// contents, times, links, modes and DOS flags, removed again when the test ends.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace testing_support {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The root's byte path, and a path below it ("" for the root itself), without a trailing "/".
    std::string native(std::string_view relative = {}) const;
    // The same as UTF-16, decoded the way the program decodes file names.
    std::u16string path(std::string_view relative = {}) const;

    // Creates a file (and its missing folders) holding content.
    void file(std::string_view relative, std::string_view content = {});
    // Creates a sparse file of the given size.
    void sizedFile(std::string_view relative, std::uint64_t size);
    void folder(std::string_view relative);
    void link(std::string_view relative, std::string_view target);
    void setModified(std::string_view relative, std::time_t seconds);
    void setAccessed(std::string_view relative, std::time_t seconds);
    void setMode(std::string_view relative, unsigned mode);
    void setDosFlags(std::string_view relative, std::uint32_t flags);
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

private:
    std::string root_;
};

// The names in a folder (by its byte path), without "." and "..".
std::set<std::string> namesIn(const std::string& folder);

// Runs check in a child process that cannot bypass file permissions: as root it drops to the
// user nobody first, so "cannot read" and "cannot write" are real. Returns check's result.
bool runWithoutPrivileges(const std::function<bool()>& check);

} // namespace testing_support
