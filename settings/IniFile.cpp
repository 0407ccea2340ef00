// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace settings {
namespace {

// Keeps an INI file in memory as its raw lines and parses a line again whenever it is looked at,
// so no index has to be kept in step with edits. Load splits the bytes into lines_, locate scans
// them for a section and key, and value and setLine work from the positions it returns. The public
// methods turn UTF-16 names into UTF-8 bytes before searching and turn the found value back. Edits
// reach the disk only through Save, which needs an earlier Load that did not fail. The one-key
// routines run this whole path on every call.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

// ---- Parsing one line -------------------------------------------------------------------------

enum class LineKind { Other, Comment, Section, Key };

// Both views point into the line handed to parseLine, so they hold only as long as that text is
// neither changed nor moved.
struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;  // the section's or the key's
    std::string_view value; // the key's
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The line without its "\n" or "\r\n".
std::string_view withoutLineEnding(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        // A "\r" counts as part of the ending only before "\n"; a last line "a=1\r" without "\n"
        // keeps it in the value. setLine relies on this split to copy a line's ending.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    return line;
}

ParsedLine parseLine(std::string_view line) {
    const std::string_view text = trimBlanks(withoutLineEnding(line));
    if (text.empty()) {
        return {};
    }
    // Tested before the search for "=", so ";a=1" is a comment and not a key named ";a".
    if (text.front() == ';' || text.front() == '#') {
        return {LineKind::Comment, {}, {}};
    }
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        // An unclosed bracket starts no section, so "[a=1" is Other and the lines after it still
        // belong to the section above.
        if (close == std::string_view::npos) {
            return {};
        }
        // For "[ A ] x" the bracket closes at 4, so the three characters from 1, " A ", are taken
        // and trimmed to "A".
        return {LineKind::Section, trimBlanks(text.substr(1, close - 1)), {}};
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    const std::string_view key = trimBlanks(text.substr(0, equals));
    if (key.empty()) {
        return {};
    }
    // Only the first "=" splits: "a=b=c" is key "a" with value "b=c". "a=" is a key with an empty
    // value, which callers can tell from a missing key.
    return {LineKind::Key, key, trimBlanks(text.substr(equals + 1))};
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte-wise, so UTF-8 letters beyond ASCII compare exactly, as the Windows rule has it.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// ---- Validating what a line must carry ---------------------------------------------------------

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

bool hasOuterBlank(std::string_view text) {
    return !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
}

// The name must come back from parseLine unchanged: "a]b" would be read as "a", and outer blanks
// would be trimmed away, so the next lookup would miss the section and add it again.
bool isWritableSection(std::string_view section) {
    return !section.empty() && !hasLineBreak(section) && !hasOuterBlank(section) &&
           section.find(']') == section.npos;
}

// A first character "[", ";" or "#" would turn the whole line into something other than a key, and
// an "=" would move the rest of the name into the value.
bool isWritableKey(std::string_view key) {
    return !key.empty() && !hasLineBreak(key) && !hasOuterBlank(key) && key.find('=') == key.npos &&
           key.front() != '[' && key.front() != ';' && key.front() != '#';
}

// An empty value is allowed, and so are "=", ";" and "]", because parseLine takes everything after
// the first "=" as it stands.
bool isWritableValue(std::string_view value) {
    return !hasLineBreak(value) && !hasOuterBlank(value);
}

// ---- File access -------------------------------------------------------------------------------

void logSystemFailure(int line, std::string_view nativeFile, int error) {
    // The line number comes from the caller, since __LINE__ here would name this helper for every
    // failure.
    platform::WriteEventLog(__FILE__, line, -1, 0, platform::kEventError,
                            platform::fromNativeName(nativeFile), error);
}

// Replaces file with bytes; 0 or the errno of the failed step, with the old file untouched.
// Something other than a regular file in its place is EINVAL here.
int replaceFile(const std::string& file, std::string_view bytes) {
    platform::ReplaceStage stage = platform::ReplaceStage::Done;
    const int error = platform::replaceFileContents(file, bytes, &stage);
    return stage == platform::ReplaceStage::NotRegular ? EINVAL : error;
}

std::optional<std::string> utf8(std::u16string_view text) { return platform::toNativeName(text); }

} // namespace

// ---- Conversion --------------------------------------------------------------------------------

std::int32_t ParseProfileInt(std::u16string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == u'-';
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        ++at;
    }
    // The magnitude stops at 2^31: enough for INT32_MIN, and one past INT32_MAX.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        // Clamping at each digit keeps the next step small: the largest intermediate is 2147483648
        // * 10 + 9, far inside 64 bits. Once at the limit the magnitude stays there, however many
        // digits follow.
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[at] - u'0'), kLimit);
    }
    if (negative) {
        return static_cast<std::int32_t>(-magnitude);
    }
    // The positive end is one lower than the negative: "2147483648" gives 2147483647, while
    // "-2147483648" is exact.
    return static_cast<std::int32_t>(std::min<std::int64_t>(magnitude, kLimit - 1));
}

// ---- CIniFile ----------------------------------------------------------------------------------

CIniFile::LoadStatus CIniFile::Load(std::u16string_view path) {
    // All state is reset before anything can fail, so a reused object never shows lines of the
    // file it held before. The path is kept even when loading fails, because Save logs it and, for
    // a missing file, creates it.
    path_ = std::u16string(path);
    byteOrderMark_ = false;
    lines_.clear();
    const std::optional<std::string> file = platform::nativePath(path);
    if (!file) {
        platform::WriteEventLog(__FILE__, __LINE__, static_cast<std::int32_t>(path.size()), 0,
                                platform::kEventError, path);
        return status_ = LoadStatus::Failed;
    }
    std::string bytes;
    const int error = platform::readRegularFile(*file, bytes, kMaxFileSize);
    // Not logged: a file that does not exist yet is a normal start, and Save may create it.
    if (error == ENOENT) {
        return status_ = LoadStatus::Missing;
    }
    if (error != 0) {
        logSystemFailure(__LINE__, *file, error);
        return status_ = LoadStatus::Failed;
    }
    parse(bytes);
    return status_ = LoadStatus::Read;
}

// Appends to lines_, so Load must have cleared it. The lines joined together give the input back
// exactly, which lets Bytes reproduce an unedited file.
void CIniFile::parse(std::string_view bytes) {
    if (bytes.starts_with(kByteOrderMark)) {
        // The mark is taken off so that a "[" behind it is the first character of its line; Bytes
        // puts it back.
        byteOrderMark_ = true;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        // Each piece includes its "\n"; "a\nb" becomes "a\n" and "b", the last one unterminated.
        const std::size_t length = newline == bytes.npos ? bytes.size() : newline + 1;
        lines_.emplace_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
}

std::optional<CIniFile::Located> CIniFile::locate(std::string_view section,
                                                  std::string_view key) const {
    std::optional<Located> found;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const ParsedLine line = parseLine(lines_[i]);
        // Tested before the name match, so the next header of any name ends the search, and a
        // second section of the same name is not reached. In the file's last section no header
        // follows, and end stays at lines_.size().
        if (found && line.kind == LineKind::Section) {
            found->end = i;
            return found;
        }
        if (!found && line.kind == LineKind::Section && sameName(line.name, section)) {
            found = Located{i, lines_.size(), std::nullopt};
        } else if (found && !found->keyLine && line.kind == LineKind::Key &&
                   sameName(line.name, key)) {
            found->keyLine = i;
        }
    }
    return found;
}

// The view points into lines_ and is invalid after the next edit or Load; GetString copies it into
// a new string at once.
std::optional<std::string_view> CIniFile::value(std::string_view section,
                                                std::string_view key) const {
    const std::optional<Located> found = locate(section, key);
    if (!found || !found->keyLine) {
        return std::nullopt;
    }
    return parseLine(lines_[*found->keyLine]).value;
}

std::optional<std::u16string> CIniFile::GetString(std::u16string_view section,
                                                  std::u16string_view key) const {
    const std::optional<std::string> sectionBytes = utf8(section);
    const std::optional<std::string> keyBytes = utf8(key);
    if (!sectionBytes || !keyBytes) {
        return std::nullopt;
    }
    const std::optional<std::string_view> found = value(*sectionBytes, *keyBytes);
    if (!found) {
        return std::nullopt;
    }
    return platform::fromNativeName(*found);
}

std::u16string CIniFile::GetString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view defaultText) const {
    // The default stands in only for a missing key or a name that cannot be converted; a key with
    // an empty value returns the empty text.
    return GetString(section, key).value_or(std::u16string(defaultText));
}

std::int32_t CIniFile::GetInt(std::u16string_view section, std::u16string_view key,
                              std::int32_t defaultValue) const {
    const std::optional<std::u16string> text = GetString(section, key);
    return text ? ParseProfileInt(*text) : defaultValue;
}

bool CIniFile::SetString(std::u16string_view section, std::u16string_view key,
                         std::u16string_view value) {
    const std::optional<std::string> sectionBytes = utf8(section);
    const std::optional<std::string> keyBytes = utf8(key);
    const std::optional<std::string> valueBytes = utf8(value);
    // Every check runs before setLine, which itself checks nothing and would write a malformed
    // line as given.
    if (!sectionBytes || !keyBytes || !valueBytes || !isWritableSection(*sectionBytes) ||
        !isWritableKey(*keyBytes) || !isWritableValue(*valueBytes)) {
        return false;
    }
    setLine(*sectionBytes, *keyBytes, *valueBytes);
    return true;
}

bool CIniFile::SetInt(std::u16string_view section, std::u16string_view key, std::int32_t value) {
    const std::string text = std::to_string(value);
    // The digits and minus sign are ASCII, so widening each char gives valid UTF-16.
    return SetString(section, key, std::u16string(text.begin(), text.end()));
}

// The ending of the file's first line, so added lines match the file; "\n" for a new file.
const char* CIniFile::lineEnding() const {
    if (!lines_.empty() && std::string_view(lines_.front()).ends_with("\r\n")) {
        return "\r\n";
    }
    return "\n";
}

// Inserts a line before index at, ending the line above first when it is the file's
// unterminated last line.
void CIniFile::insertLine(std::size_t at, std::string line) {
    if (at > 0 && !lines_[at - 1].ends_with('\n')) {
        lines_[at - 1] += lineEnding();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void CIniFile::setLine(std::string_view section, std::string_view key, std::string_view value) {
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    const std::optional<Located> found = locate(section, key);
    if (!found) {
        // The header goes in first, which also terminates an unfinished last line; the key then
        // lands directly below it.
        insertLine(lines_.size(), "[" + std::string(section) + "]" + lineEnding());
        insertLine(lines_.size(), keyLine + lineEnding());
        return;
    }
    if (found->keyLine) {
        std::string& line = lines_[*found->keyLine];
        // The ending is whatever lies beyond the stripped text: "\r\n" for "a=1\r\n", nothing for
        // an unterminated last line, which stays unterminated.
        const std::string_view ending =
            std::string_view(line).substr(withoutLineEnding(line).size());
        line = keyLine + std::string(ending);
        return;
    }
    // Starts at the header so that a section without keys gets its key right below it. With "[S]",
    // "a=1", an empty line and "[T]" at 0 to 3, after becomes 1 and the new key goes in at 2,
    // above the empty line.
    std::size_t after = found->header;
    for (std::size_t i = found->header + 1; i < found->end; ++i) {
        if (parseLine(lines_[i]).kind == LineKind::Key) {
            after = i;
        }
    }
    insertLine(after + 1, keyLine + lineEnding());
}

std::string CIniFile::Bytes() const {
    std::string bytes = byteOrderMark_ ? std::string(kByteOrderMark) : std::string();
    for (const std::string& line : lines_) {
        bytes += line;
    }
    return bytes;
}

bool CIniFile::Save() const {
    // An empty path means nothing was loaded. After a failed load lines_ is empty, and writing it
    // would wipe the existing file. Missing passes, so a first Save creates the file.
    if (path_.empty() || status_ == LoadStatus::Failed) {
        platform::WriteEventLog(__FILE__, __LINE__, static_cast<std::int32_t>(status_), 0,
                                platform::kEventError, path_);
        return false;
    }
    const std::optional<std::string> file = platform::nativePath(path_);
    if (!file) {
        platform::WriteEventLog(__FILE__, __LINE__, static_cast<std::int32_t>(path_.size()), 0,
                                platform::kEventError, path_);
        return false;
    }
    if (const int error = replaceFile(*file, Bytes())) {
        logSystemFailure(__LINE__, *file, error);
        return false;
    }
    return true;
}

// ---- One-key routines --------------------------------------------------------------------------

std::u16string ReadProfileString(std::u16string_view path, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultText) {
    CIniFile file;
    // The status can be ignored: after a missing or failed load there are no lines, so the lookup
    // falls back to the default.
    file.Load(path);
    return file.GetString(section, key, defaultText);
}

std::int32_t ReadProfileInt(std::u16string_view path, std::u16string_view section,
                            std::u16string_view key, std::int32_t defaultValue) {
    CIniFile file;
    file.Load(path);
    return file.GetInt(section, key, defaultValue);
}

bool WriteProfileString(std::u16string_view path, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value) {
    CIniFile file;
    // The order matters: a failed load or a refused value stops the chain before Save, so the file
    // is not rewritten.
    return file.Load(path) != CIniFile::LoadStatus::Failed && file.SetString(section, key, value) &&
           file.Save();
}

} // namespace settings
