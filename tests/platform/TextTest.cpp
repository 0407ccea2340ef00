// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include <QString>
#include <QStringDecoder>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::fromNativeName;
using platform::toNativeName;

// Checks the conversion between native file names, which may be any bytes, and UTF-16 text, along
// with the display, buffer, comparison and folding helpers for such text. A byte outside valid
// UTF-8 becomes the lone low surrogate 0xDC00 plus the byte, so 0xFF reads as 0xDCFF and turns
// back into 0xFF. Tables pin exact results, while expectLossless compares a great many generated
// strings with Qt's decoder and uses hex to show the bytes that failed.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, 0xC3 would be negative and index outside digits. As unsigned char
        // it gives 'c' and then '3'.
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        out += ' ';
    }
    return out;
}

// Every byte string must come back unchanged; when it holds no escape it must also read the way
// an independent UTF-8 decoder reads it, and an escape may only appear where that decoder sees
// an invalid sequence.
void expectLossless(std::string_view bytes) {
    const std::u16string text = fromNativeName(bytes);
    const auto back = toNativeName(text);
    // Must come before back is dereferenced. A failed ASSERT leaves only this helper, so the
    // calling loops go on with their next string.
    ASSERT_TRUE(back.has_value()) << hex(bytes);
    ASSERT_EQ(*back, bytes) << hex(bytes);

    bool escaped = false;
    for (const char16_t unit : text) {
        // Looks at single units, not pairs, so no input may hold a valid four-byte character whose
        // low surrogate falls in this range. The edge bytes used below keep to that: their
        // continuation bytes end in the hex digit 0 or F, which as third byte gives low surrogates
        // DC00 to DC3F or DFC0 to DFFF. A third byte 0x82 would give DC80 to DCBF.
        escaped = escaped || (unit >= 0xDC80 && unit <= 0xDCFF);
    }
    // ConvertInitialBom keeps a leading byte order mark as text instead of dropping it. Stateless
    // makes a sequence cut off at the end an error, not a remainder kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
    const QString reference = decoder(QByteArrayView(bytes.data(), bytes.size()));
    // The decoding runs when its result becomes the QString above, so the error state means
    // something only from here on.
    const bool referenceValid = !decoder.hasError();
    ASSERT_EQ(escaped, !referenceValid) << hex(bytes);
    if (!escaped) {
        ASSERT_EQ(reference.toStdU16String(), text) << hex(bytes);
    }
}

// Each row is checked in both directions. Overlong forms show why strictness matters: C0 AF
// decoded leniently would be '/', which goes back as the single byte 2F and names another file.
TEST(TextTest, DecodesValidUtf8AndEscapesEachByteOfAnInvalidSequence) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {"ascii", "abc.TXT", u"abc.TXT"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE3\x83\x95\xE3\x82\xA9", u"\u30D5\u30A9"},
        {"largest BMP", "\xEF\xBF\xBF", u"\uFFFF"},
        {"four-byte emoji", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"lowest and highest byte", "\x80\xFF", u"\xDC80\xDCFF"},
        {"lone continuation", "a\xBFz", u"a\xDCBFz"},
        {"invalid lead", "\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
        {"overlong two-byte", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
        {"truncated at end", "x\xE2\x82", u"x\xDCE2\xDC82"},
        {"truncated before ascii", "\xE2\x82x", u"\xDCE2\xDC82x"},
        {"truncated four-byte", "\xF0\x9F\x98.", u"\xDCF0\xDC9F\xDC98."},
        {"encoded high surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        // An encoded escape must not turn into the escape itself, or it would come back as 0x80.
        {"encoded escape", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"lead F5", "\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
        {"mixed", "\xC3\xA9\xFF\xF0\x9F\x98\x80", u"\u00E9\xDCFF\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fromNativeName(c.bytes), c.text);
        const auto back = toNativeName(c.text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.bytes);
    }
}

TEST(TextTest, EveryShortByteStringRoundTrips) {
    // All strings of one and two bytes (file names hold no NUL).
    for (int a = 1; a < 256; ++a) {
        expectLossless(std::string(1, static_cast<char>(a)));
        for (int b = 1; b < 256; ++b) {
            expectLossless(std::string{static_cast<char>(a), static_cast<char>(b)});
        }
    }
    // Four-byte strings over the bytes at the edges of the UTF-8 ranges.
    constexpr std::array<unsigned char, 18> edges = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                                     0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0,
                                                     0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    // 18 values in four places make 104,976 strings. They include second bytes on both sides of
    // the limits that depend on the lead: 9F and A0 after E0 and ED, 8F and 90 after F0 and F4.
    for (const auto a : edges) {
        for (const auto b : edges) {
            for (const auto c : edges) {
                for (const auto d : edges) {
                    const char bytes[] = {static_cast<char>(a), static_cast<char>(b),
                                          static_cast<char>(c), static_cast<char>(d)};
                    // The array has no terminator, so the length has to be passed along.
                    expectLossless(std::string_view(bytes, sizeof bytes));
                }
            }
        }
    }
}

TEST(TextTest, RefusesTextNoFileNameCanCarry) {
    struct Case {
        const char* what;
        std::u16string text;
        bool encodable;
    };
    // The escapes DCC3 DCA9 stand for the bytes C3 A9, which would read back as U+00E9 instead of
    // two escapes. Refusing them keeps one text for each name. The explicit length 3 keeps the
    // text from ending at its NUL.
    const std::vector<Case> cases = {
        {"NUL inside", std::u16string(u"a\0b", 3), false},
        {"NUL alone", std::u16string(1, u'\0'), false},
        {"lone high surrogate", u"a\xD83D", false},
        {"high surrogate before ascii", u"\xD83Dx", false},
        {"low surrogate below the escapes", u"\xDC7F", false},
        {"low surrogate above the escapes", u"\xDD00", false},
        {"lowest low surrogate", u"\xDC00", false},
        {"escapes", u"\xDC80\xDCFF", true},
        {"escapes that spell valid UTF-8", u"caf\xDCC3\xDCA9", false},
        {"pair", u"\U0001F600", true},
        {"empty", u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toNativeName(c.text).has_value(), c.encodable);
    }
}

// Display text is one-way: the escape and the lone high surrogate each become U+FFFD (EF BF BD),
// so the original byte can't be recovered. A proper pair still becomes one four-byte character.
TEST(TextTest, DisplayTextReplacesWhatIsNotUnicode) {
    EXPECT_EQ(platform::toDisplayUtf8(u"\u00E9\xDCFF\xD800!"), "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD!");
    EXPECT_EQ(platform::toDisplayUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(TextTest, PathBufferHolds261UnitsAndATerminator) {
    // One unit more than the capacity, so that a terminator can be placed just outside it.
    std::array<char16_t, platform::kPathCapacity + 1> buffer{};
    buffer.fill(u'#');

    // A text as long as the capacity leaves no room for its terminator.
    const std::u16string tooLong(platform::kPathCapacity, u'y');
    EXPECT_FALSE(platform::copyToBuffer(tooLong, buffer.data()));
    EXPECT_EQ(buffer[0], u'#') << "a refused copy leaves the buffer untouched";
    // No terminator within the capacity: not a text, even though one follows after it.
    buffer[platform::kPathCapacity] = 0;
    // Relies on the refused copy above: the units within the capacity are still '#'.
    EXPECT_FALSE(platform::boundedText(buffer.data()).has_value());

    const std::u16string longest(platform::kMaxPathLength, u'x');
    ASSERT_TRUE(platform::copyToBuffer(longest, buffer.data()));
    EXPECT_EQ(buffer[platform::kMaxPathLength], u'\0');
    const auto text = platform::boundedText(buffer.data());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, longest);

    // The buffer still holds the longest text, so an empty copy has to write its terminator at the
    // front or the old text would show.
    ASSERT_TRUE(platform::copyToBuffer(u"", buffer.data()));
    EXPECT_EQ(platform::boundedText(buffer.data()), std::u16string_view());
}

// Letters are folded before they are compared: by raw unit 'a' (0x61) would sort after 'B' (0x42),
// yet the table wants it first.
TEST(TextTest, ComparesAsciiLettersIgnoringCaseAndEverythingElseByCodeUnit) {
    struct Case {
        std::u16string a, b;
        int sign;
    };
    const std::vector<Case> cases = {
        {u"File.TXT", u"file.txt", 0},
        {u"", u"", 0},
        {u"a", u"B", -1},
        {u"abc", u"ABCD", -1}, // a prefix sorts first
        {u"", u"a", -1},
        {u"\u00C4", u"\u00E4", -1}, // Ä and ä are different units, not letters to fold here
        {u"\u00E9", u"z", 1},
        {u"a1", u"a2", -1},
        {u"\U0001F600", u"\uFFFF", -1}, // by unit: a surrogate sorts before U+FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.a + u" / " + c.b).toStdString());
        // Only the sign of the result counts, not its size. Swapping the arguments must reverse
        // it, and equality must agree with a result of 0.
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(platform::compareIgnoringAsciiCase(c.a, c.b)), c.sign);
        EXPECT_EQ(sign(platform::compareIgnoringAsciiCase(c.b, c.a)), -c.sign);
        EXPECT_EQ(platform::equalsIgnoringAsciiCase(c.a, c.b), c.sign == 0);
    }
}

// Unlike the comparison above, this folding reaches beyond ASCII, so U+00C4 and U+00E4 match here.
// The pairs only have to fold to the same unit, whichever that is. Digits and escapes must come
// back unchanged, since a changed escape would stand for another byte.
TEST(TextTest, FoldsEveryLetterForNameMatching) {
    EXPECT_EQ(platform::foldLetter(u'A'), platform::foldLetter(u'a'));
    EXPECT_EQ(platform::foldLetter(u'\u00C4'), platform::foldLetter(u'\u00E4'));
    EXPECT_EQ(platform::foldLetter(u'\uFF26'), platform::foldLetter(u'\uFF46')); // Ｆ ｆ
    EXPECT_EQ(platform::foldLetter(u'\u0394'), platform::foldLetter(u'\u03B4')); // Δ δ
    EXPECT_NE(platform::foldLetter(u'a'), platform::foldLetter(u'b'));
    EXPECT_EQ(platform::foldLetter(u'1'), u'1');
    EXPECT_EQ(platform::foldLetter(u'\xDC80'), u'\xDC80');
}

} // namespace
