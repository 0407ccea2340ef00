// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the private-profile routines and the options: the input becomes an INI file,
// which is read, checked, changed by one key and written back. Aborts when an invariant breaks:
//  - a file read and not changed gives back exactly its bytes;
//  - every option reads within its range;
//  - writing one key changes only that key's line (or adds its line, and its section when
//    missing); every other line stays byte for byte, and the key reads back what was written;
//  - the saved file holds exactly those bytes, and the options written whole read back.
// Input: byte 0 picks what to write (an option key, or a section, key and value taken from the
// input), bytes 1 to 4 the number; the rest is the file.
#include "platform/Text.h"
#include "settings/IniFile.h"
#include "settings/Options.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using settings::CIniFile;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::string& scratchFolder() {
    static std::string folder;
    return folder;
}

void removeScratchFolder() {
    unlink((scratchFolder() + "/Dustra.ini").c_str());
    rmdir(scratchFolder().c_str());
}

// The file, in a private folder in memory where the system offers one; removed at exit.
const std::string& scratchFile() {
    static const std::string file = [] {
        std::string pattern =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm/ini-fuzz-XXXXXX" : "/tmp/ini-fuzz-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr, "scratch folder");
        scratchFolder() = pattern;
        std::atexit(removeScratchFolder);
        return pattern + "/Dustra.ini";
    }();
    return file;
}

void writeFile(const std::string& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out), "scratch file written");
}

std::string readFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text, each with its ending; a leading byte-order mark is not part of them.
std::vector<std::string> linesOf(std::string_view bytes) {
    if (bytes.starts_with(kByteOrderMark)) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::size_t length = newline == bytes.npos ? bytes.size() : newline + 1;
        lines.emplace_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return lines;
}

bool isLineOf(std::string_view line, std::string_view content) {
    return line == std::string(content) + "\n" || line == std::string(content) + "\r\n" ||
           line == content;
}

struct Change {
    std::u16string section;
    std::u16string key;
    std::u16string value;
};

// What to write: an option key with a number, or three texts cut from the input at NUL bytes.
Change changeFrom(const std::uint8_t* data, std::size_t size, std::string_view& file) {
    const std::uint8_t selector = size > 0 ? data[0] : 0;
    std::uint32_t number = 0;
    for (std::size_t i = 1; i < 5 && i < size; ++i) {
        number = number << 8 | data[i];
    }
    file = size > 5 ? std::string_view(reinterpret_cast<const char*>(data) + 5, size - 5)
                    : std::string_view();
    const std::string value = std::to_string(static_cast<std::int32_t>(number));
    if (selector < 0xC0) {
        const settings::OptionDescriptor& row = settings::kOptionTable[selector % 8];
        return {std::u16string(row.section), std::u16string(row.key),
                std::u16string(value.begin(), value.end())};
    }
    std::string_view rest = file;
    std::string parts[3];
    for (std::string& part : parts) {
        const std::size_t end = rest.find('\0');
        part = std::string(rest.substr(0, std::min<std::size_t>(end, 16)));
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
    }
    return {platform::fromNativeName(parts[0]), platform::fromNativeName(parts[1]),
            platform::fromNativeName(parts[2])};
}

// Every old line is still there, in order; only the key's line changed, or its line (and its
// section) was added. The old last line may have gained a line ending.
void checkOnlyTheKeyChanged(const std::vector<std::string>& before,
                            const std::vector<std::string>& after, bool keyExisted,
                            const std::string& keyLine) {
    if (keyExisted) {
        require(after.size() == before.size(), "a replacement keeps the number of lines");
        std::size_t changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i] != after[i]) {
                require(isLineOf(after[i], keyLine), "the changed line is the key's");
                ++changed;
            }
        }
        require(changed <= 1, "at most one line replaced");
        return;
    }
    require(after.size() == before.size() + 1 || after.size() == before.size() + 2,
            "one or two lines added");
    std::size_t j = 0;
    std::size_t added = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        while (j < after.size() && after[j] != before[i] &&
               !(i + 1 == before.size() && isLineOf(after[j], before[i]))) {
            ++j;
            ++added;
        }
        require(j < after.size(), "every old line kept in order");
        ++j;
    }
    added += after.size() - j;
    require(added == after.size() - before.size(), "only the added lines are new");
}

void checkOptionsInRange(const settings::Options& options) {
    for (int index = 0; index < settings::kOptionCount; ++index) {
        const settings::OptionDescriptor& row = settings::kOptionTable[index];
        const std::int32_t value = options.Get(index);
        require(value >= row.minimum && value <= row.maximum, "option within its range");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes;
    const Change change = changeFrom(data, size, bytes);
    const std::string& file = scratchFile();
    const std::u16string path = platform::fromNativeName(file);
    writeFile(file, bytes);

    settings::Options options;
    require(options.Read(path), "options read");
    checkOptionsInRange(options);

    CIniFile ini;
    require(ini.Load(path) == CIniFile::LoadStatus::Read, "file read");
    require(ini.Bytes() == bytes, "an unchanged file gives back its bytes");
    const bool keyExisted = ini.GetString(change.section, change.key).has_value();
    if (!ini.SetString(change.section, change.key, change.value)) {
        require(ini.Bytes() == bytes, "a refused change changes nothing");
        return 0;
    }
    require(ini.GetString(change.section, change.key) == change.value, "the key reads back");
    const std::string keyLine =
        *platform::toNativeName(change.key) + "=" + *platform::toNativeName(change.value);
    const std::vector<std::string> before = linesOf(bytes);
    const std::vector<std::string> after = linesOf(ini.Bytes());
    checkOnlyTheKeyChanged(before, after, keyExisted, keyLine);
    require(ini.Bytes().starts_with(kByteOrderMark) == bytes.starts_with(kByteOrderMark),
            "the byte-order mark kept");

    require(ini.Save(), "saved");
    require(readFile(file) == ini.Bytes(), "the file holds what was saved");

    const settings::OptionValues values = options.Values();
    require(options.Write(), "options written");
    settings::Options again;
    require(again.Read(path), "options read again");
    require(again.Values() == values, "options read back as written");
    return 0;
}
