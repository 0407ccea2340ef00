// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 text helpers shared by every layer: lossless conversion between file-name bytes and
// UTF-16, and the case-insensitive comparisons the file-name rules use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A path of up to 261 UTF-16 units plus its terminator: the capacity of every path buffer.
inline constexpr std::size_t kPathCapacity = 262;
inline constexpr std::size_t kMaxPathLength = kPathCapacity - 1;
// The longest path the kernel takes (PATH_MAX less its terminator), in bytes. Paths below a
// registered folder are bounded by this, not by the path buffers above.
inline constexpr std::size_t kMaxNativePathBytes = 4095;
// The capacity of a text the program builds below a registered folder and passes to the
// file-list library (a search pattern, a folder, a path to copy or move): as long as the
// kernel's limit lets such a path be, terminator included. A registered folder of 260 units
// with a keyword and an extension fits.
inline constexpr std::size_t kLongTextCapacity = kMaxNativePathBytes + 1;

// Decodes file-name bytes. Valid UTF-8 becomes UTF-16; every byte of an invalid sequence
// becomes U+DC80 + byte, so toNativeName() gives back exactly the bytes we were given.
std::u16string fromNativeName(std::string_view bytes);

// Encodes UTF-16 into file-name bytes, undoing fromNativeName(). Returns nothing for text that
// no file name can carry: a NUL, or a lone surrogate other than an escaped byte.
[[nodiscard]] std::optional<std::string> toNativeName(std::u16string_view text);

// How many bytes toNativeName() makes of text, counted without building them.
std::size_t nativeLength(std::u16string_view text);

// UTF-8 for messages and diagnostics; unencodable units become U+FFFD.
std::string toDisplayUtf8(std::u16string_view text);
// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);
std::u16string fromUtf8(std::string_view utf8);

// The text of a zero-terminated buffer of the given capacity, or nothing when the buffer holds
// no terminator within it (a text too long for the buffer).
[[nodiscard]] std::optional<std::u16string_view> boundedText(const char16_t* buffer,
                                                             std::size_t capacity = kPathCapacity);
// Copies text with its terminator into a buffer; false (buffer untouched) when it does not fit.
[[nodiscard]] bool copyToBuffer(std::u16string_view text, char16_t* buffer,
                                std::size_t capacity = kPathCapacity);

constexpr char16_t foldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}
// Case folding for file-name matching: every letter, not only ASCII ones.
char16_t foldLetter(char16_t c);

// Exact equality by bytes: much faster than comparing char16_t by char16_t.
[[nodiscard]] inline bool sameText(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           (a.empty() || __builtin_memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Bytes as a URI path keeps them: every byte but unreserved URI characters and "/" as %XX, so
// that any name (spaces, "%", line breaks, bytes that are not UTF-8) survives a line-based
// record and decodes back to the same bytes. The trash's records and the run journals use it.
std::string percentEncoded(std::string_view bytes);
// The bytes of a percent-encoded text; nothing when a "%" is not followed by two hex digits.
[[nodiscard]] std::optional<std::string> percentDecoded(std::string_view text);

// value in decimal digits, with a "-" before a negative one.
std::u16string decimalText(std::int64_t value);

// The value of a text of decimal digits only; nothing for an empty text, any other character,
// or a value beyond 64 bits.
[[nodiscard]] std::optional<std::uint64_t> decimalValue(std::u16string_view digits);

// Code-unit order with ASCII letters compared ignoring case; a prefix sorts first.
int compareIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);
[[nodiscard]] bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

} // namespace platform
