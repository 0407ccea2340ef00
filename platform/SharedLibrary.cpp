// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "./";
    }
    std::string folder(path, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    return folder;
}

// Where an installed program's private libraries lie, relative to its folder: the RUNPATH the
// build gives the programs names the same folder. It is tried by its path as well, because a
// dlopen made through a wrapper library (a sanitizer's, for one) searches the wrapper's
// RUNPATH, not the program's.
#ifndef DUSTRA_INSTALLED_LIBRARY_FOLDER
#define DUSTRA_INSTALLED_LIBRARY_FOLDER "../lib/dustra/"
#endif

bool SharedLibrary::load(const std::string& fileName) {
    unload();
    const std::string folder = programFolder();
    lastError_.clear();
    // A path names its one file; a bare name is looked for where the program's libraries lie.
    const std::vector<std::string> places =
        fileName.find('/') != std::string::npos
            ? std::vector<std::string>{fileName}
            : std::vector<std::string>{
                  folder + fileName, folder + DUSTRA_INSTALLED_LIBRARY_FOLDER + fileName, fileName};
    for (const std::string& path : places) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            lastError_.clear();
            return true;
        }
        // Every place tried, each with the loader's reason (which names the file).
        const char* error = dlerror();
        lastError_ += lastError_.empty() ? "" : "; ";
        lastError_ += error != nullptr ? error : path + ": not loaded";
    }
    return false;
}

void SharedLibrary::unload() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

} // namespace platform
