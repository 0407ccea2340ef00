// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include <QChar>

namespace platform {
namespace {

// Converts between file-name bytes, UTF-16 and UTF-8, and holds small parsers, encoders and
// comparisons for such text. Decoding turns a byte outside valid UTF-8 into a lone low surrogate,
// this base plus the byte less 0x80, so 0xFF becomes U+DCFF; toNativeName turns it back into the
// byte. The decoder, toNativeName and nativeLength must agree on that range, or names stop
// surviving the round trip. No state is kept between calls.
constexpr char16_t kEscapeBase = 0xDC80;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length and code point of the valid UTF-8 sequence at the start of bytes, or 0 when the bytes
// there are not one (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t decodeUtf8Sequence(std::string_view bytes, char32_t& codePoint) {
    // The caller must pass at least one byte; fromNativeName leaves its loop before calling with
    // none.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!isContinuation(byte)) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The minimum catches overlong forms: C0 AF gives 0x2F, below 0x80, and accepting it would
    // lose the original bytes. Surrogates must fail too: ED B2 80 gives U+DC80, which would be
    // taken for the escaped byte 0x80.
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

void appendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    // The 20 bits left are split in two halves of ten: U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Only 0x80 to 0xFF need an escape, since an ASCII byte is valid UTF-8 by itself.
bool isEscapedByte(char16_t c) { return c >= kEscapeBase && c <= kEscapeBase + 0x7F; }

// Walks UTF-16 code points; onUnpaired decides what a lone surrogate becomes.
template <typename OnCodePoint, typename OnUnpaired>
bool forEachCodePoint(std::u16string_view text, OnCodePoint onCodePoint, OnUnpaired onUnpaired) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char32_t high = unit - 0xD800;
            const char32_t low = text[i + 1] - 0xDC00;
            onCodePoint(0x10000 + (high << 10) + low);
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // A false answer from onUnpaired ends the walk at once, and the walk then returns
            // false.
            if (!onUnpaired(unit)) {
                return false;
            }
        } else {
            onCodePoint(unit);
        }
    }
    return true;
}

} // namespace

std::u16string fromNativeName(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: a sequence never makes more units than it has bytes, and an escaped
    // byte makes one.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        // Runs of ASCII, most of any name, are copied without decoding.
        std::size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) {
            ++ascii;
        }
        for (std::size_t i = 0; i < ascii; ++i) {
            out.push_back(static_cast<char16_t>(bytes[i]));
        }
        bytes.remove_prefix(ascii);
        if (bytes.empty()) {
            break;
        }
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8Sequence(bytes, codePoint);
        if (length == 0) {
            // Only one byte is escaped before decoding starts afresh, so a valid character right
            // after a broken lead is kept: C3 41 becomes U+DCC3 and "A".
            out.push_back(
                static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0]) - 0x80));
            bytes.remove_prefix(1);
            continue;
        }
        appendUtf16(out, codePoint);
        bytes.remove_prefix(length);
    }
    return out;
}

std::optional<std::string> toNativeName(std::u16string_view text) {
    // Every unit becomes at most three bytes (a pair, two units, four). Bytes are written
    // through a pointer: names are converted by the hundred thousand in a listing.
    std::string out(text.size() * 3, '\0');
    char* at = out.data();
    bool usedEscapes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            if (unit == 0) {
                // A zero byte would end the name early for any call that takes a C string.
                return std::nullopt;
            }
            *at++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *at++ = static_cast<char>(0xC0 | (unit >> 6));
            *at++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char32_t codePoint =
                0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            *at++ = static_cast<char>(0xF0 | (codePoint >> 18));
            *at++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (codePoint & 0x3F));
            // The low half was encoded with the high one; read again, it would count as a lone
            // surrogate.
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            if (!isEscapedByte(unit)) {
                return std::nullopt;
            }
            *at++ = static_cast<char>(unit - kEscapeBase + 0x80);
            usedEscapes = true;
        } else {
            *at++ = static_cast<char>(0xE0 | (unit >> 12));
            *at++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    // Cuts off the unused rest of the three bytes set aside for each unit.
    out.resize(static_cast<std::size_t>(at - out.data()));
    // Escaped bytes that together form valid UTF-8 would name another file than the text:
    // only text that decodes back to itself is a name.
    if (usedEscapes && fromNativeName(out) != text) {
        // U+DCC3 U+DCA9 ends here: it makes the bytes C3 A9, which decode to U+00E9 instead.
        return std::nullopt;
    }
    return out;
}

// Follows the same cases as toNativeName but refuses nothing: a NUL counts one byte and another
// lone surrogate three, so a length does not prove that the text is a valid name. A change to the
// encoding there must be made here too.
std::size_t nativeLength(std::u16string_view text) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (pair) {
            bytes += 4;
            ++i;
        } else if (unit < 0x80 || isEscapedByte(unit)) {
            bytes += 1;
        } else {
            bytes += unit < 0x800 ? 2 : 3;
        }
    }
    return bytes;
}

// Escaped bytes are lone surrogates as well and become U+FFFD, so the result cannot be turned back
// into the file name.
std::string toDisplayUtf8(std::u16string_view text) {
    std::string out;
    forEachCodePoint(
        text, [&](char32_t codePoint) { appendUtf8(out, codePoint); },
        [&](char16_t) {
            appendUtf8(out, 0xFFFD);
            return true;
        });
    return out;
}

// Invalid input does not fail: its bytes come back as escapes, as in a file name.
std::u16string fromUtf8(std::string_view utf8) { return fromNativeName(utf8); }

// Encodes the value as given, without refusing surrogates or values above U+10FFFF; toDisplayUtf8
// replaces lone surrogates before they get here.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::optional<std::u16string_view> boundedText(const char16_t* buffer, std::size_t capacity) {
    if (buffer == nullptr) {
        // No buffer counts as an empty text, unlike a buffer without a terminator, which gives
        // nothing.
        return std::u16string_view();
    }
    for (std::size_t i = 0; i < capacity; ++i) {
        if (buffer[i] == 0) {
            // The view points into the caller's buffer, so it holds only as long as that buffer
            // does.
            return std::u16string_view(buffer, i);
        }
    }
    return std::nullopt;
}

bool copyToBuffer(std::u16string_view text, char16_t* buffer, std::size_t capacity) {
    // An equal size is refused because the terminator needs a unit: a capacity of 262 takes 261
    // units, and a capacity of 0 takes nothing.
    if (buffer == nullptr || text.size() >= capacity) {
        return false;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return true;
}

// Folds one unit by itself, so the halves of a surrogate pair pass unchanged.
char16_t foldLetter(char16_t c) {
    if (c < 0x80) {
        return foldAscii(c);
    }
    return QChar::toCaseFolded(c);
}

namespace {

bool isUnreservedInUri(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

std::string percentEncoded(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char byte : bytes) {
        // Without the cast a byte from 0x80 up could be negative, and the shift below would index
        // outside kHex.
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreservedInUri(c) || c == '/') {
            encoded += byte;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    return encoded;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            // A "+" stays a plus here; only "%" has a special meaning.
            bytes += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the "%" is at 1 and 1 + 2 is not below 3,
        // so it is refused.
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%2F" gives 2 * 16 + 15 = 47, the byte of "/".
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

std::u16string decimalText(std::int64_t value) {
    const std::string digits = std::to_string(value);
    // The digits and the sign are ASCII, so each char widens to one unit unchanged.
    return std::u16string(digits.begin(), digits.end());
}

std::optional<std::uint64_t> decimalValue(std::u16string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - u'0');
        // Tested before multiplying, since the product would wrap unnoticed. After
        // 1844674407370955161 a 5 still fits and gives UINT64_MAX, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

int compareIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        // Letters fold to lower case, so "_" (0x5F) sorts before "A", which counts as 0x61.
        const char16_t x = foldAscii(a[i]);
        const char16_t y = foldAscii(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // Reached only when the common part is equal, so the lengths alone decide.
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    // Texts of different lengths are told apart without reading a unit.
    return a.size() == b.size() && compareIgnoringAsciiCase(a, b) == 0;
}

} // namespace platform
