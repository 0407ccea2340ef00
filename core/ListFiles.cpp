// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ListFiles.h"

#include "core/TaskProgress.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <iconv.h>
#include <langinfo.h>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace core {
namespace {

// A list file is a few hundred short lines typed by hand; one far larger is no list file, and
// reading it whole could exhaust the memory.
constexpr std::size_t kListFileMaxBytes = 16 * 1024 * 1024;

bool readWholeFile(std::u16string_view path, std::string& content) {
    const auto native = platform::nativePath(path);
    const int error =
        native ? platform::readRegularFile(*native, content, kListFileMaxBytes) : EILSEQ;
    if (error == EFBIG) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path, error);
    }
    return error == 0;
}

bool sameCodeset(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

bool isUtf8Codeset(const char* codeset) {
    return sameCodeset(codeset, "UTF-8") || sameCodeset(codeset, "UTF8");
}

// A locale without a character set of its own: glibc's C and POSIX locales say ANSI_X3.4-1968.
bool isAsciiCodeset(const char* codeset) {
    for (const char* ascii : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646", "ISO646-US"}) {
        if (sameCodeset(codeset, ascii)) {
            return true;
        }
    }
    return false;
}

// Japanese Windows writes code page 932: under a Shift_JIS locale "\" and "~" read as
// themselves and NEC symbols are known.
const char* windowsCodeset(const char* codeset) {
    for (const char* sjis : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS"}) {
        if (sameCodeset(codeset, sjis)) {
            return "CP932";
        }
    }
    return codeset;
}

std::string_view withoutUtf8Mark(std::string_view content) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    return content.substr(0, kMark.size()) == kMark ? content.substr(kMark.size()) : content;
}

// Every byte is part of a valid UTF-8 sequence: decoding escapes no byte.
bool isValidUtf8(std::string_view bytes) {
    const std::u16string text = platform::fromNativeName(bytes);
    return std::none_of(text.begin(), text.end(),
                        [](char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; });
}

class CodePageConverter {
public:
    explicit CodePageConverter(const char* codeset) : codeset_(codeset) {
        utf8_ = isUtf8Codeset(codeset_);
        const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
        handle_ = ::iconv_open(utf16, codeset_);
    }
    ~CodePageConverter() {
        if (isOpen()) {
            ::iconv_close(handle_);
        }
    }
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    bool isOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    bool isUtf8() const { return utf8_; }
    const char* codeset() const { return codeset_; }

    // The UTF-16 text of one line, or nothing when its bytes are not valid in the code page.
    std::optional<std::u16string> convert(std::string_view line) {
        std::string input(line);
        std::u16string output(line.size() + 4, u'\0');
        ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* in = input.data();
        std::size_t inLeft = input.size();
        std::size_t produced = 0;
        for (;;) {
            char* out = reinterpret_cast<char*>(output.data() + produced);
            std::size_t outLeft = (output.size() - produced) * sizeof(char16_t);
            const std::size_t done =
                ::iconv(handle_, inLeft > 0 ? &in : nullptr, &inLeft, &out, &outLeft);
            produced = output.size() - outLeft / sizeof(char16_t);
            if (done != static_cast<std::size_t>(-1) && inLeft == 0) {
                break;
            }
            if (done != static_cast<std::size_t>(-1) || errno != E2BIG) {
                return std::nullopt; // EILSEQ, or a character cut off at the line's end
            }
            output.resize(output.size() * 2);
        }
        output.resize(produced);
        return output;
    }

private:
    const char* codeset_ = "UTF-8";
    bool utf8_ = false;
    iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

// A list line is read in pieces of at most this many bytes, each piece an entry of its own.
constexpr std::size_t kListPieceBytes = 255;
// The longest multibyte character of the code pages a list file is read in (UTF-8: 4 bytes).
constexpr std::size_t kLongestCharacterBytes = 4;

// The entries of one line: pieces of at most kListPieceBytes bytes, in order. A piece ends on
// a character boundary of the code page (one byte to three earlier when the 255th byte would
// cut a character), so that no character is split into two pieces neither of which is text.
// Nothing when the line is not text in the code page.
std::optional<std::vector<std::u16string>> piecesOfLine(CodePageConverter& converter,
                                                        std::string_view line) {
    std::vector<std::u16string> pieces;
    while (!line.empty()) {
        const std::size_t longest = std::min(line.size(), kListPieceBytes);
        const std::size_t shortest =
            longest == line.size() ? longest : longest - (kLongestCharacterBytes - 1);
        std::optional<std::u16string> piece;
        std::size_t length = longest;
        while (!(piece = converter.convert(line.substr(0, length))) && length > shortest) {
            --length;
        }
        if (!piece) {
            return std::nullopt;
        }
        line.remove_prefix(length);
        pieces.push_back(std::move(*piece));
    }
    return pieces;
}

// A line of nothing but blanks is no entry: as a blacklist entry it would select every name
// holding a blank.
bool isBlank(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\u3000';
    });
}

// Calls take(line, number) for every line of content. A line ends at LF, CRLF or a lone CR;
// the line end is not part of the line.
template <typename Take> void forEachLine(std::string_view content, Take take) {
    std::size_t number = 0;
    while (!content.empty()) {
        const auto cut = content.find_first_of("\r\n");
        take(content.substr(0, cut), ++number);
        if (cut == std::string_view::npos) {
            return;
        }
        const bool crlf =
            content[cut] == '\r' && cut + 1 < content.size() && content[cut + 1] == '\n';
        content.remove_prefix(cut + (crlf ? 2 : 1));
    }
}

} // namespace

const char* ListFileCodeset(std::string_view content, const char* localeCodeset) {
    if (isValidUtf8(withoutUtf8Mark(content))) {
        return "UTF-8";
    }
    // Bytes that are no UTF-8 come, under the usual UTF-8 locales as under none, from a
    // Japanese Windows machine: code page 932. A locale of another multibyte character set
    // (EUC-JP) names the files its own programs write.
    if (localeCodeset == nullptr || *localeCodeset == '\0' || isAsciiCodeset(localeCodeset) ||
        isUtf8Codeset(localeCodeset)) {
        return "CP932";
    }
    return windowsCodeset(localeCodeset);
}

std::optional<std::string> Utf16ListFileAsUtf8(std::string_view content) {
    const bool little = content.starts_with("\xFF\xFE");
    if (!little && !content.starts_with("\xFE\xFF")) {
        return std::nullopt;
    }
    const iconv_t handle = ::iconv_open("UTF-8", little ? "UTF-16LE" : "UTF-16BE");
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string input(content.substr(2));
    // Every UTF-16 unit becomes at most three bytes of UTF-8.
    std::string output(input.size() / 2 * 3 + 4, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t done = ::iconv(handle, &in, &inLeft, &out, &outLeft);
    ::iconv_close(handle);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt; // a lone surrogate, or half a unit at the end
    }
    output.resize(output.size() - outLeft);
    return output;
}

bool ReadListFileInto(WorkTable& list, std::u16string_view path, TaskRecord& task,
                      std::int32_t* skippedLines, const UnreadableLineReport& report) {
    if (skippedLines != nullptr) {
        *skippedLines = 0;
    }
    std::string content;
    if (!readWholeFile(path, content)) {
        task.result = kListFileNotOpened;
        return false;
    }
    // Windows' Notepad saves "Unicode" as UTF-16 with a byte-order mark: its lines are read as
    // the same text in UTF-8. A file that is no valid UTF-16 after its mark is read as it is
    // (and its lines reported as not text).
    if (std::optional<std::string> utf8 = Utf16ListFileAsUtf8(content)) {
        content = std::move(*utf8);
    }
    CodePageConverter converter(ListFileCodeset(content, ::nl_langinfo(CODESET)));
    if (!converter.isOpen()) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, platform::fromUtf8(converter.codeset()),
                         errno);
        task.result = kListFileNotOpened;
        return false;
    }
    const std::string_view text =
        converter.isUtf8() ? withoutUtf8Mark(content) : std::string_view(content);
    std::int32_t entries = 0;
    std::int32_t skipped = 0;
    bool stopped = false;
    forEachLine(text, [&](std::string_view line, std::size_t number) {
        if (stopped || line.empty()) {
            return;
        }
        // Bytes the code page does not know would make an entry match something else than
        // the user wrote: the line is left out and reported.
        const auto pieces = line.find('\0') == std::string_view::npos
                                ? piecesOfLine(converter, line)
                                : std::nullopt;
        if (!pieces) {
            ++skipped;
            const auto lineNumber = static_cast<std::int32_t>(number);
            DUSTRA_EVENT_LOG(platform::kEventError, lineNumber, 0, path);
            if (report) {
                report(path, lineNumber, converter.codeset());
            }
            return;
        }
        for (const std::u16string& entry : *pieces) {
            if (stopped || isBlank(entry)) {
                continue;
            }
            list.insertRow(0, entry);
            task.progressTotal = ++entries;
            stopped = !ShowTaskProgress(task, phase::kReadingListFile);
        }
    });
    if (skippedLines != nullptr) {
        *skippedLines = skipped;
    }
    if (stopped) {
        return false;
    }
    if (entries == 0) {
        task.result = kListFileEmpty;
        return false;
    }
    return true;
}

} // namespace core
