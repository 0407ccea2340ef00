// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the list-file reader: the input is written as a list file ("type.txt",
// "del.txt") and read back; every entry must be a non-empty, non-blank line without a line
// end or NUL, and the count must match. The character set is C.UTF-8 unless
// DUSTRA_FUZZ_LOCALE names another locale.
#include "core/CmnFunc.h"
#include "platform/Text.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Empty until LLVMFuzzerInitialize stores the name; the writer, the reader call and the cleanup
// all share this one string.
std::string& listFilePath() {
    static std::string path;
    return path;
}

void removeListFile() {
    if (!listFilePath().empty()) {
        ::unlink(listFilePath().c_str());
    }
}

bool writeListFile(const std::uint8_t* data, std::size_t size) {
    // Mode "wb" truncates, so a short input leaves no tail of a longer one before it.
    std::FILE* file = std::fopen(listFilePath().c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result also catches data that fails only when flushed.
    return std::fclose(file) == 0 && written;
}

// True for empty text as well, as the loop then finds nothing to reject; validEntry tests for
// emptiness separately.
bool isBlankOnly(std::u16string_view text) {
    for (const char16_t c : text) {
        if (c != u' ' && c != u'\t' && c != u'\v' && c != u'\f' && c != u'\u3000') {
            return false;
        }
    }
    return true;
}

bool validEntry(std::u16string_view entry) {
    return !entry.empty() && !isBlankOnly(entry) && entry.find(u'\n') == entry.npos &&
           entry.find(u'\r') == entry.npos && entry.find(u'\0') == entry.npos;
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "list file invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* locale = std::getenv("DUSTRA_FUZZ_LOCALE");
    if (std::setlocale(LC_CTYPE, locale != nullptr ? locale : "C.UTF-8") == nullptr) {
        std::fprintf(stderr, "locale not available\n");
        std::exit(1);
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/list-fuzz-XXXXXX";
    // mkstemp writes the chosen name over the X's in place, so pattern must be writable and
    // afterwards holds the real path.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        std::exit(1);
    }
    ::close(fd);
    listFilePath() = pattern;
    // Registered after the path string is constructed, so at exit the handler runs before that
    // string is destroyed.
    std::atexit(removeListFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A failed write says nothing about the reader, so the input is skipped rather than reported.
    if (!writeListFile(data, size)) {
        return 0;
    }
    core::CTempDialog lists;
    core::CCmnFunc services(lists);
    core::TaskRecord task;
    const bool read = services.ReadListFile(platform::fromNativeName(listFilePath()), task);
    const int rows = lists.PrimaryList.count();
    check(read == (rows > 0), "read exactly when there are entries");
    // For example, a file of only spaces must give no rows, a false return and kListFileEmpty.
    check(read ? task.result == 0 : task.result == core::kListFileEmpty, "result code");
    check(task.progressTotal == rows, "count");
    for (int row = 0; row < rows; ++row) {
        check(validEntry(lists.PrimaryList.cell(row, 0)), "entry");
    }
    return 0;
}
