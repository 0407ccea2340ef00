// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Wildcard.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(WildcardTest, MatchesNamesUnderWindowsRules) {
    struct Case {
        std::u16string pattern;
        std::u16string name;
        bool matches;
    };
    const std::vector<Case> cases = {
        // "*" is any run, also an empty one and one holding dots.
        {u"*", u"abc", true},
        {u"*", u".hidden", true},
        {u"a*", u"a", true},
        {u"a*c", u"a.b.c", true},
        {u"**", u"x", true},
        // "*.*" matches every name, with or without a dot, and the two dot entries.
        {u"*.*", u"abc", true},
        {u"*.*", u"a.b", true},
        {u"*.*", u"a.b.c", true},
        {u"*.*", u".", true},
        {u"*.*", u"..", true},
        // A trailing ".*" also matches a name without an extension, nothing more.
        {u"a*.*", u"abc", true},
        {u"a*.*", u"bc", false},
        {u"x.*", u"x", true},
        {u"x.*", u"x.", true},
        {u"x.*", u"xy", false},
        {u"?.*", u"a", true},
        // Extensions.
        {u"*.txt", u"a.txt", true},
        {u"*.txt", u".txt", true},
        {u"*.txt", u"a.b.txt", true},
        {u"*.txt", u"txt", false},
        {u"*.txt", u"a.txtx", false},
        {u"*.txt", u"a.tx", false},
        // "?" is exactly one character.
        {u"?", u"a", true},
        {u"?", u"ab", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"a.c", true},
        {u"a?c", u"ac", false},
        {u"?*", u"a", true},
        // No wildcard: the whole name, ignoring case.
        {u"abc", u"ABC", true},
        {u"abc", u"abd", false},
        {u"abc", u"abcd", false},
        {u"abc", u"ab", false},
        // Matches that need the star to give back what it took.
        {u"*ab", u"aab", true},
        {u"*ab*cd", u"xabyabcd", true},
        {u"a*b*c", u"abc", true},
        {u"a*b*c", u"acb", false},
        {u"*a*b", u"ab.ba", false},
        // Letters ignore case beyond ASCII; other characters compare exactly.
        {u"*.TXT", u"a.txt", true},
        {u"\u00C4BC*", u"\u00E4bc.txt", true},
        {u"\uFF26*", u"\uFF46oo", true},
        {u"*\u00E9", u"CAF\u00C9", true},
        {u"\u30D5*", u"\u30D5\u30A9\u30EB\u30C0", true},
        {u"\u30D5*", u"\u30D6", false},
        {u"*.jpg", u"\U0001F600.JPG", true},
        {u"x\xDCFF*", u"x\xDCFF.dat", true},
        {u"x\xDCFF*", u"x\xDCFE.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.pattern + u" ~ " + c.name).toStdString());
        EXPECT_EQ(platform::matchesWildcard(c.pattern, c.name), c.matches);
    }
}

TEST(WildcardTest, PathologicalPatternFails) {
    const std::u16string name(200, u'a');
    EXPECT_FALSE(platform::matchesWildcard(u"*a*a*a*a*a*b", name));
    EXPECT_TRUE(platform::matchesWildcard(u"*a*a*a*a*a*b", name + u"b"));
    EXPECT_FALSE(platform::matchesWildcard(u"*a*a*a*a*a*b.*", name + u".c"));
}

TEST(WildcardTest, TellsPatternsFromPlainNames) {
    EXPECT_TRUE(platform::hasWildcards(u"*.txt"));
    EXPECT_TRUE(platform::hasWildcards(u"a?c"));
    EXPECT_FALSE(platform::hasWildcards(u"a.txt"));
    EXPECT_FALSE(platform::hasWildcards(u""));
}

} // namespace
