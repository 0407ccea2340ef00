// The per-user data folder and the routine that resolves names into it and into the
// program's own folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class DataPathMode : int {
    ProgramFolder = 0, // the program's folder, ending with "/"
    AccountName = 1,   // the account name of the user running the program
    DataDirectory = 2, // the data folder, ending with "/"; created first if missing
    DataFile = 3,      // the data folder followed by the name; the folder is created first
    ProgramFile = 4,   // the program's folder followed by the name
    ProgramFile2 = 5,  // the same as 4
};

// The resolved path (at most 261 units), or nothing when it cannot be determined, does not fit
// a path buffer, or the mode is unknown. A leading "/" of name names the same file.
std::optional<std::u16string> DataPath(std::u16string_view name, int mode);
// The buffer form: writes into out (262 units); any other mode leaves out untouched.
bool DataPath(char16_t* out, std::u16string_view name, int mode);

} // namespace core
