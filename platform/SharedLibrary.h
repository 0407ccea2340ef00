// SPDX-License-Identifier: GPL-3.0-or-later
// A shared library loaded by file name at run time: from the program's own folder first, then
// from an installed program's library folder, then by the standard search, the way the program
// finds its file-list library.
#pragma once

#include <string>

namespace platform {

// The folder of the running program (from /proc/self/exe), with a trailing "/".
std::string programFolder();

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { unload(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    [[nodiscard]] bool load(const std::string& fileName);
    void unload();
    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;
    // Why the last load failed: every path tried with the loader's message, "; " between.
    const std::string& lastError() const { return lastError_; }

private:
    void* handle_ = nullptr;
    std::string lastError_;
};

} // namespace platform
