// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JsonLine.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonLine, EscapesWhatJsonMustAndKeepsBytesThatAreNotUtf8) {
    struct Case {
        std::u16string text;
        std::string json;
        bool escapedBytes;
    };
    const Case cases[] = {
        {u"plain", "\"plain\"", false},
        {u"q\"b\\", "\"q\\\"b\\\\\"", false},
        {u"a\nb\tc\rd", "\"a\\nb\\tc\\rd\"", false},
        {std::u16string(u"\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\"", false},
        {u"日本", "\"\xe6\x97\xa5\xe6\x9c\xac\"", false},
        {u"\U0001F600", "\"\xf0\x9f\x98\x80\"", false}, // a pair becomes one code point
        {platform::fromNativeName("c\xff"), "\"c\\udcff\"", true},
        {std::u16string(1, char16_t(0xD800)), "\"\\ud800\"", true}, // a stray high half
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a call that leaves the flag untouched
        // fails, whether the row wants true or false.
        bool escaped = !c.escapedBytes;
        EXPECT_EQ(cli::JsonString(c.text, &escaped), c.json) << c.json;
        EXPECT_EQ(escaped, c.escapedBytes) << c.json;
    }
}

TEST(JsonLine, AddsTheBytesOfAnEscapedNameBeside) {
    const std::u16string odd = platform::fromNativeName("a\xff");
    EXPECT_EQ(cli::JsonLine("delete").text("path", u"/x").number("n", -3).str(),
              R"({"event":"delete","path":"/x","n":-3})");
    EXPECT_EQ(cli::JsonLine("e").text("path", odd).str(),
              R"({"event":"e","path":"a\udcff","pathBytes":"Yf8="})");
    // One odd name is enough to give bytes for the whole list: "ok" gets its base64 too, so both
    // arrays match index by index.
    EXPECT_EQ(cli::JsonLine("e").texts("list", {u"ok", odd}).str(),
              R"({"event":"e","list":["ok","a\udcff"],"listBytes":["b2s=","Yf8="]})");
}

} // namespace
