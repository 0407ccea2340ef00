// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user data folder and the routine that resolves names into it and into the
// program's own folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class DataPathMode : int {
    ProgramFolder = 0, // the program's folder, ending with "/"
    AccountName = 1,   // the account name of the user running the program
    DataDirectory = 2, // the data folder, ending with "/"; created first if missing
    DataFile = 3,      // the data folder followed by the name; the folder is created first
                       // (2 and 3 create nothing while the data folder is read-only)
    ProgramFile = 4,   // the program's folder followed by the name
    ProgramFile2 = 5,  // the same as 4
};

// The resolved path (at most 261 units), or nothing when it cannot be determined, does not fit
// a path buffer, or the mode is unknown. A leading "/" of name names the same file.
[[nodiscard]] std::optional<std::u16string> DataPath(std::u16string_view name, int mode);
// The buffer form: writes into out (262 units); any other mode leaves out untouched.
[[nodiscard]] bool DataPath(char16_t* out, std::u16string_view name, int mode);

// The process-wide switch for work that only reads the data folder (listing the settings or
// the runs, a dry run): while it is on, DataPath names the same data folder as otherwise but
// creates no folder (one that is missing is named all the same, and holds no files),
// RemoveStaleDataFiles removes nothing, and the loaders treat a missing file as empty instead
// of creating it. Off at the start; the window program and real runs leave it off.
void SetDataFolderReadOnly(bool readOnly);
[[nodiscard]] bool DataFolderReadOnly();

// What the paths derive from: normally the running program and its environment.
//
// The data folder is dataDirOverride when that is set; otherwise the account's folder in the
// program's folder for a portable copy (that folder exists already, or the program's folder
// holds a file named "portable"), and for an installed program (or when the portable folder
// cannot be written) dustra/<account>/ in xdgDataHome, or in home/.local/share when
// xdgDataHome is not an absolute path. A read-only source creates none of them: it takes a
// missing folder where one could be created.
struct DataPathSource {
    std::u16string programFolder;   // ending with "/"; empty when it cannot be determined
    std::u16string accountName;     // empty when it cannot be determined
    std::u16string dataDirOverride; // DUSTRA_DATA_DIR; empty when unset
    std::u16string xdgDataHome;     // XDG_DATA_HOME; empty when unset
    std::u16string home;            // HOME, else the account's home folder from the user database
    bool readOnly = false;          // DataFolderReadOnly()
};
DataPathSource CurrentDataPathSource();
[[nodiscard]] std::optional<std::u16string> DataPath(const DataPathSource& source,
                                                     std::u16string_view name, int mode);

// Removes what killed saves left in the data folder (see platform::removeStaleTemporaries):
// called once at the start, before anything is read from it. The number of files removed;
// nothing is removed while the data folder is read-only.
int RemoveStaleDataFiles();

// The name of the account with this user id; its number as text when the user database has no
// usable entry for it.
std::u16string AccountNameOf(unsigned userId);

} // namespace platform
