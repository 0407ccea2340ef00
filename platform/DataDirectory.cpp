// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataDirectory.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// A user database entry for userId, read into buffer; nullptr when there is none.
passwd* lookUpUser(unsigned userId, passwd& entry, std::vector<char>& buffer) {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        passwd* result = nullptr;
        const int error =
            getpwuid_r(static_cast<uid_t>(userId), &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 ? result : nullptr;
    }
}

std::u16string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? platform::fromNativeName(value) : std::u16string();
}

std::u16string withTrailingSeparator(std::u16string path) {
    if (path.empty() || path.back() != kSeparator) {
        path += kSeparator;
    }
    return path;
}

std::u16string_view withoutLeadingSeparators(std::u16string_view name) {
    while (!name.empty() && name.front() == kSeparator) {
        name.remove_prefix(1);
    }
    return name;
}

bool isAbsolute(std::u16string_view path) { return !path.empty() && path.front() == kSeparator; }

std::atomic<bool> readOnlyDataFolder{false};

// Whether native names a folder we may create files in.
bool writableFolder(const std::string& native) {
    struct stat status {};
    return stat(native.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           euidaccess(native.c_str(), W_OK | X_OK) == 0;
}

// The folders usableFolder makes, in order: the folder itself, and before it each missing
// parent when asked.
template <class Step> bool forEachStep(const std::string& native, bool withParents, Step step) {
    const std::size_t first = withParents ? native.find('/', 1) : native.size() - 1;
    for (std::size_t cut = first; cut != std::string::npos; cut = native.find('/', cut + 1)) {
        if (!step(native.substr(0, cut))) {
            return false;
        }
    }
    return true;
}

// Whether usableFolder would succeed, without making anything: every step that exists is a
// folder, and the first missing one would be made in a folder we may create in.
bool couldBeUsable(const std::string& native, bool withParents) {
    bool missing = false;
    const bool steps = forEachStep(native, withParents, [&missing](const std::string& step) {
        if (missing) {
            return true; // made inside the missing step before it
        }
        struct stat status {};
        if (stat(step.c_str(), &status) == 0) {
            return S_ISDIR(status.st_mode);
        }
        if (errno != ENOENT) {
            return false;
        }
        missing = true;
        const std::size_t slash = step.rfind('/');
        const std::string parent = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : step.substr(0, slash);
        return writableFolder(parent);
    });
    return steps && (missing || writableFolder(native));
}

// Creates folder (ending with "/") if it is missing, with its missing parents when asked, and
// tells whether it is a folder we may create files in. New folders are private to the user:
// they hold one user's data. With create false nothing is made: whether that would succeed.
bool usableFolder(const std::u16string& folder, bool withParents, bool create) {
    const auto native = platform::nativePath(folder);
    if (!native) {
        return false;
    }
    if (!create) {
        return couldBeUsable(*native, withParents);
    }
    return forEachStep(*native, withParents,
                       [](const std::string& step) {
                           return mkdir(step.c_str(), 0700) == 0 || errno == EEXIST;
                       }) &&
           writableFolder(*native);
}

// A marker file: a regular file, not a link to one.
bool isMarkerFile(const std::u16string& path) {
    const auto info = platform::entryInfo(path, false);
    return info && S_ISREG(info->mode);
}

// The data folder, created if missing (unless the source is read-only); nothing when no
// candidate can be created and written.
std::optional<std::u16string> dataDirectory(const DataPathSource& source) {
    const bool create = !source.readOnly;
    if (!source.dataDirOverride.empty()) {
        std::u16string folder = withTrailingSeparator(source.dataDirOverride);
        return usableFolder(folder, true, create) ? std::optional(folder) : std::nullopt;
    }
    if (source.accountName.empty()) {
        return std::nullopt;
    }
    if (!source.programFolder.empty()) {
        // A portable copy keeps its data beside the program: one whose folder already holds
        // the account's data folder or a marker file "portable". An installed program never
        // writes below its prefix.
        const std::u16string programFolder = withTrailingSeparator(source.programFolder);
        std::u16string portable = programFolder + source.accountName + kSeparator;
        if ((platform::isFolder(portable) || isMarkerFile(programFolder + u"portable")) &&
            usableFolder(portable, false, create)) {
            return portable;
        }
    }
    std::u16string base;
    if (isAbsolute(source.xdgDataHome)) {
        base = withTrailingSeparator(source.xdgDataHome);
    } else if (isAbsolute(source.home)) {
        base = withTrailingSeparator(source.home) + u".local/share/";
    } else {
        return std::nullopt;
    }
    std::u16string folder = base + u"dustra/" + source.accountName + kSeparator;
    return usableFolder(folder, true, create) ? std::optional(folder) : std::nullopt;
}

std::optional<std::u16string> fitting(std::optional<std::u16string> path) {
    if (path && path->size() > platform::kMaxPathLength) {
        return std::nullopt;
    }
    return path;
}

} // namespace

void SetDataFolderReadOnly(bool readOnly) { readOnlyDataFolder.store(readOnly); }

bool DataFolderReadOnly() { return readOnlyDataFolder.load(); }

std::u16string AccountNameOf(unsigned userId) {
    passwd entry{};
    std::vector<char> buffer;
    if (const passwd* user = lookUpUser(userId, entry, buffer); user && user->pw_name) {
        const std::u16string name = platform::fromNativeName(user->pw_name);
        // The name becomes a folder name: it must name one folder and no other.
        if (!name.empty() && name != u"." && name != u".." &&
            name.find(kSeparator) == std::u16string::npos) {
            return name;
        }
    }
    const std::string number = std::to_string(userId);
    return std::u16string(number.begin(), number.end());
}

DataPathSource CurrentDataPathSource() {
    DataPathSource source;
    const std::string folder = platform::programFolder();
    // programFolder() answers "./" when /proc/self/exe cannot be read.
    if (!folder.empty() && folder.front() == '/') {
        source.programFolder = platform::fromNativeName(folder);
    }
    const uid_t userId = geteuid();
    source.accountName = AccountNameOf(userId);
    source.dataDirOverride = environmentText("DUSTRA_DATA_DIR");
    source.xdgDataHome = environmentText("XDG_DATA_HOME");
    source.home = environmentText("HOME");
    source.readOnly = DataFolderReadOnly();
    if (source.home.empty()) {
        passwd entry{};
        std::vector<char> buffer;
        if (const passwd* user = lookUpUser(userId, entry, buffer); user && user->pw_dir) {
            source.home = platform::fromNativeName(user->pw_dir);
        }
    }
    return source;
}

std::optional<std::u16string> DataPath(const DataPathSource& source, std::u16string_view name,
                                       int mode) {
    switch (static_cast<DataPathMode>(mode)) {
    case DataPathMode::ProgramFolder:
        if (source.programFolder.empty()) {
            return std::nullopt;
        }
        return fitting(withTrailingSeparator(source.programFolder));
    case DataPathMode::AccountName:
        if (source.accountName.empty()) {
            return std::nullopt;
        }
        return fitting(source.accountName);
    case DataPathMode::DataDirectory:
        return fitting(dataDirectory(source));
    case DataPathMode::DataFile:
        if (auto folder = dataDirectory(source)) {
            return fitting(*folder + std::u16string(withoutLeadingSeparators(name)));
        }
        return std::nullopt;
    case DataPathMode::ProgramFile:
    case DataPathMode::ProgramFile2:
        if (source.programFolder.empty()) {
            return std::nullopt;
        }
        return fitting(withTrailingSeparator(source.programFolder) +
                       std::u16string(withoutLeadingSeparators(name)));
    }
    return std::nullopt;
}

std::optional<std::u16string> DataPath(std::u16string_view name, int mode) {
    return DataPath(CurrentDataPathSource(), name, mode);
}

bool DataPath(char16_t* out, std::u16string_view name, int mode) {
    if (out == nullptr) {
        return false;
    }
    const auto path = DataPath(name, mode);
    return path && platform::copyToBuffer(*path, out, platform::kPathCapacity);
}

int RemoveStaleDataFiles() {
    if (DataFolderReadOnly()) {
        return 0;
    }
    const auto folder = DataPath(u"", static_cast<int>(DataPathMode::DataDirectory));
    const auto native = folder ? platform::nativePath(*folder) : std::nullopt;
    if (!native) {
        return 0;
    }
    return std::max(platform::removeStaleTemporaries(*native), 0);
}

} // namespace platform
