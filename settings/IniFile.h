// SPDX-License-Identifier: GPL-3.0-or-later
// Our private-profile routines: INI text files read and changed one key at a time, the way the
// Windows profile functions do it, on the file's own UTF-8 bytes.
//
// Format read:
//  - an optional UTF-8 byte-order mark; lines end with "\n" or "\r\n";
//  - "[name]" starts a section (blanks around and inside the brackets are dropped, text after
//    "]" is ignored); "key=value" is a key of the section above it (blanks around key and value
//    dropped, the first "=" separates them); lines starting with ";" or "#" are comments; any
//    other line, and keys above the first section, belong to no section;
//  - section and key names compare ignoring ASCII case; a name written twice counts once: the
//    first section of a name is the section, the first line of a key in it is the key. Later
//    copies are kept as they are but neither read nor written.
// Texts are UTF-16 outside; bytes that are no valid UTF-8 map to U+DC80 + byte and back, so every
// line is kept exactly.
//
// Changing a key rewrites only that key's line ("key=value", with the line's own ending); a
// missing key is added below the last key of its section, a missing section at the end of the
// file. Every other line, section, comment and byte stays as it was. A file is replaced whole:
// written to a temporary file in the same folder, flushed to disk and renamed over the old one,
// so a crash or a full disk leaves the old file or the new one, never a mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// The decimal conversion of profile values, as the C library's atoi reads text: leading white
// space, an optional sign, then decimal digits up to the first other character. No digits
// ("", "abc", "- 1", "0x10") give 0; values beyond the 32-bit range stop at its ends
// (INT32_MAX, INT32_MIN), so an oversized value is never mistaken for a small one.
std::int32_t ParseProfileInt(std::u16string_view text);

class CIniFile {
public:
    enum class LoadStatus {
        Read,    // the file's text is held
        Missing, // no file yet: the text is empty, and Save creates the file
        Failed,  // the file exists but cannot be read: the text is empty, and Save refuses
    };

    CIniFile() = default;

    // Reads the file at path. A file that is no regular file or larger than 16 MiB is Failed.
    LoadStatus Load(std::u16string_view path);
    LoadStatus Status() const { return status_; }
    const std::u16string& Path() const { return path_; }

    // The value of key in section, or nothing when the section or the key is missing.
    std::optional<std::u16string> GetString(std::u16string_view section,
                                            std::u16string_view key) const;
    std::u16string GetString(std::u16string_view section, std::u16string_view key,
                             std::u16string_view defaultText) const;
    // defaultValue when the section or the key is missing; the ParseProfileInt value of the key's
    // text otherwise (an empty or non-numeric value gives 0).
    std::int32_t GetInt(std::u16string_view section, std::u16string_view key,
                        std::int32_t defaultValue) const;

    // Changes the text in memory only. Refused (false, nothing changed) for what one line cannot
    // carry so that it reads back: an empty section or key, a section with "]", a key with "=" or
    // starting with "[", ";" or "#", blanks at either end of a name or value, line breaks or NUL.
    bool SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    bool SetInt(std::u16string_view section, std::u16string_view key, std::int32_t value);

    // Replaces the loaded file with the text. False, with the old file untouched, when nothing was
    // loaded, the file could not be read (it would lose what it holds), the file is read-only for
    // us, or any step fails (the temporary file is removed again).
    bool Save() const;

    // The bytes Save writes.
    std::string Bytes() const;

private:
    struct Located {
        std::size_t header;                 // the section's header line
        std::size_t end;                    // one past its last line
        std::optional<std::size_t> keyLine; // the key's line, when present
    };

    std::optional<Located> locate(std::string_view section, std::string_view key) const;
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;
    void setLine(std::string_view section, std::string_view key, std::string_view value);
    void insertLine(std::size_t at, std::string line);
    const char* lineEnding() const;
    void parse(std::string_view bytes);

    std::u16string path_;
    LoadStatus status_ = LoadStatus::Missing;
    bool byteOrderMark_ = false;
    std::vector<std::string> lines_; // each with its own line ending ("" for a last line)
};

// One-key routines on a file path, the private-profile way: each reads the file anew.
std::u16string ReadProfileString(std::u16string_view path, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultText);
std::int32_t ReadProfileInt(std::u16string_view path, std::u16string_view section,
                            std::u16string_view key, std::int32_t defaultValue);
// Reads the file, changes the one key and replaces the file. False when any of that fails.
bool WriteProfileString(std::u16string_view path, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value);

} // namespace settings
