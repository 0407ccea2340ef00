// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Options.h"

#include "TempTree.h"
#include "platform/Text.h"
#include "settings/IniFile.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using settings::CIniFile;
using settings::OptionIndex;
using settings::Options;
using settings::OptionValues;
using testing_support::TempTree;

namespace {

// Tests the INI file class and the options built on it, mostly against real files in a temporary
// tree. The INI tests come first: lookup and number conversion, then edits that must leave all
// other bytes alone, then saves that must either replace the file whole or not touch it. The
// option tests rely on those rules and add ranges, toggling and the set of keys written. Edits
// happen in memory after a load and reach the disk on a save, so many tests compare both the
// object and the file. Checks that depend on file permissions or resource limits run apart from
// the test's normal state and report back a single bool.
std::u16string u16(std::string_view utf8) { return platform::fromUtf8(utf8); }

// Writes content to Dustra.ini, replacing what an earlier case left there, and loads it. The
// returned object remembers the path, so Save writes back to the same file. EXPECT is used because
// ASSERT cannot return from a function that has a result.
CIniFile loadedFrom(TempTree& tree, std::string_view content) {
    tree.file("Dustra.ini", content);
    CIniFile file;
    EXPECT_EQ(file.Load(tree.path("Dustra.ini")), CIniFile::LoadStatus::Read);
    return file;
}

// The names in a folder, to see that no temporary file is left behind.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Skips the two dot entries, so the size of the result is the number of real entries.
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

// Runs check in a child process, so limits it sets stay there; returns check's result.
bool inChildProcess(const std::function<bool()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        // _exit ends the child without running the exit handlers inherited from the test program.
        // An EXPECT that fails inside check would be lost with the child, so check has to put
        // everything into its result.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal counts as a failure too, not only one that returned false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Uses lstat, so a link reports itself and not its target. The result includes the file type bits;
// callers mask them off when they want permissions only.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode;
}

} // namespace

// ---- Reading ------------------------------------------------------------------------------------

TEST(IniFileTest, FindsTheFirstKeyOfTheFirstSectionIgnoringAsciiCase) {
    struct Case {
        const char* name;
        std::string content;
        std::string section;
        std::string key;
        // No value means the key was not found; an empty string means it was found with nothing
        // after the "=".
        std::optional<std::string> expected;
    };
    // Only the first matching section is searched: in the duplicate section case TIMER stands in
    // the second [Dustra] and is not found. A header ends at its first "]", so "[Dustra] ; main
    // [x]" still names Dustra.
    const std::vector<Case> cases = {
        {"plain", "[Dustra]\nTIMER=2\n", "Dustra", "TIMER", "2"},
        {"byte-order mark and CRLF", "\xEF\xBB\xBF[Dustra]\r\nTIMER=2\r\nCPU=1\r\n", "Dustra",
         "CPU", "1"},
        {"case of section and key", "[dUSTRA]\ntimer=3\n", "Dustra", "Timer", "3"},
        {"blanks around names and value", "  [ Dustra ]  \n\t TIMER \t= 1 2 \n", "Dustra", "TIMER",
         "1 2"},
        {"first of duplicate keys", "[Dustra]\nTIMER=1\nTIMER=2\n", "Dustra", "TIMER", "1"},
        {"first of duplicate sections", "[Dustra]\nCPU=1\n[Dustra]\nTIMER=2\nCPU=2\n", "Dustra",
         "TIMER", std::nullopt},
        {"key of another section", "[Other]\nTIMER=1\n[Dustra]\nCPU=1\n", "Dustra", "TIMER",
         std::nullopt},
        {"key above every section", "TIMER=1\n[Dustra]\n", "Dustra", "TIMER", std::nullopt},
        {"commented key", "[Dustra]\n;TIMER=1\n#TIMER=2\n", "Dustra", "TIMER", std::nullopt},
        {"unclosed header is no section", "[Dustra\nTIMER=1\n", "Dustra", "TIMER", std::nullopt},
        {"text after the header", "[Dustra] ; main [x]\nTIMER=1", "Dustra", "TIMER", "1"},
        {"empty value", "[Dustra]\nOPTION=\n", "Dustra", "OPTION", ""},
        {"only the first = separates", "[Dustra]\nURL=a=b\n", "Dustra", "URL", "a=b"},
        {"letters beyond ASCII exactly", "[Über]\nK=1\n", "über", "K", std::nullopt},
        {"missing section", "[Other]\nK=1\n", "Dustra", "K", std::nullopt},
        {"empty file", "", "Dustra", "TIMER", std::nullopt},
    };
    TempTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CIniFile file = loadedFrom(tree, c.content);
        const std::optional<std::u16string> value = file.GetString(u16(c.section), u16(c.key));
        // Has to be an ASSERT, since the comparison below dereferences both values.
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*value, u16(*c.expected));
        }
    }
}

TEST(IniFileTest, ConvertsNumbersTheWayAtoiDoes) {
    struct Case {
        const char16_t* text;
        std::int32_t expected;
    };
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Conversion skips leading blanks, takes at most one sign and stops at the first character
    // that is no digit, so "3 4" gives 3 and "0x10" gives 0. Unlike plain atoi, where overflow is
    // undefined, a number out of range becomes the nearest limit: 2147483648 gives 2147483647.
    const std::vector<Case> cases = {
        {u"3", 3},
        {u" \t3", 3},
        {u"+3", 3},
        {u"-1", -1},
        {u"007", 7},
        {u"3abc", 3},
        {u"3 4", 3},
        {u"", 0},
        {u"abc", 0},
        {u"- 1", 0},
        {u"+-1", 0},
        {u"0x10", 0},
        {u"\uFF13", 0}, // a full-width digit is no digit
        {u"2147483647", kMax},
        {u"2147483648", kMax},
        {u"99999999999999999999999", kMax},
        {u"-2147483648", kMin},
        {u"-2147483649", kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toDisplayUtf8(c.text));
        EXPECT_EQ(settings::ParseProfileInt(c.text), c.expected);
    }
}

TEST(IniFileTest, GivesTheDefaultOnlyForAMissingKey) {
    TempTree tree;
    // EMPTY and WORD exist but hold no number. They must give 0 and not the default of 42, which
    // is kept for a key or section that is not there.
    const CIniFile file = loadedFrom(tree, "[Dustra]\nEMPTY=\nWORD=abc\nNUMBER=-7\n");
    EXPECT_EQ(file.GetInt(u"Dustra", u"MISSING", 42), 42);
    EXPECT_EQ(file.GetInt(u"Other", u"NUMBER", 42), 42);
    EXPECT_EQ(file.GetInt(u"Dustra", u"EMPTY", 42), 0);
    EXPECT_EQ(file.GetInt(u"Dustra", u"WORD", 42), 0);
    EXPECT_EQ(file.GetInt(u"Dustra", u"NUMBER", 42), -7);
    EXPECT_EQ(file.GetString(u"Dustra", u"MISSING", u"x"), u"x");
}

TEST(IniFileTest, ReadingAMissingOrUnusableFile) {
    TempTree tree;
    tree.folder("folder.ini");
    CIniFile file;
    // A missing file is a normal start in which reads give their defaults. A path that exists but
    // cannot be read is Failed, and Save then refuses to write.
    EXPECT_EQ(file.Load(tree.path("missing.ini")), CIniFile::LoadStatus::Missing);
    EXPECT_EQ(file.GetInt(u"Dustra", u"TIMER", 5), 5);
    EXPECT_EQ(file.Load(tree.path("folder.ini")), CIniFile::LoadStatus::Failed);
    EXPECT_FALSE(file.Save());

    tree.file("locked.ini", "[Dustra]\nTIMER=1\n");
    tree.setMode("locked.ini", 0600);
    const std::u16string locked = tree.path("locked.ini");
    // Mode 0600 shuts out everyone but the owner, and a privileged process would ignore it, so the
    // load has to run without privileges to fail.
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        CIniFile unreadable;
        return unreadable.Load(locked) == CIniFile::LoadStatus::Failed &&
               unreadable.GetInt(u"Dustra", u"TIMER", 9) == 9;
    }));
}

// ---- Writing ------------------------------------------------------------------------------------

TEST(IniFileTest, WritingAKeyChangesOnlyItsLine) {
    struct Case {
        const char* name;
        std::string before;
        std::string section;
        std::string key;
        std::string after;
    };
    // A replaced line is rewritten in full: "  timer = 1 ; note" becomes "TIMER=v", with the
    // caller's spelling and without the note. A new key goes below the last key of the section,
    // above trailing comments and blank lines. The last case passes its length of 23 because a
    // string built from a bare literal would end at the NUL.
    const std::vector<Case> cases = {
        {"replaces the value", "; options\n[Dustra]\nTIMER=1\nCPU=2\n", "Dustra", "TIMER",
         "; options\n[Dustra]\nTIMER=v\nCPU=2\n"},
        {"replaces the whole line, keeping its CRLF", "[Dustra]\r\n  timer = 1 ; note\r\nX=1",
         "DUSTRA", "TIMER", "[Dustra]\r\nTIMER=v\r\nX=1"},
        {"replaces only the first of duplicates", "[Dustra]\nTIMER=1\nTIMER=2\n", "Dustra", "TIMER",
         "[Dustra]\nTIMER=v\nTIMER=2\n"},
        {"leaves the second copy of a section", "[Dustra]\nA=1\n[Dustra]\nTIMER=2\n", "Dustra",
         "TIMER", "[Dustra]\nA=1\nTIMER=v\n[Dustra]\nTIMER=2\n"},
        {"adds below the section's last key", "[Dustra]\nA=1\n; end\n\n[Other]\nTIMER=1\n",
         "Dustra", "TIMER", "[Dustra]\nA=1\nTIMER=v\n; end\n\n[Other]\nTIMER=1\n"},
        {"adds below a bare header", "[Dustra]\n\n[Other]\n", "Dustra", "TIMER",
         "[Dustra]\nTIMER=v\n\n[Other]\n"},
        {"ends an unterminated last line first", "[Dustra]\nA=1", "Dustra", "TIMER",
         "[Dustra]\nA=1\nTIMER=v\n"},
        {"adds a missing section at the end, in CRLF", "[Other]\r\nA=1", "Dustra", "TIMER",
         "[Other]\r\nA=1\r\n[Dustra]\r\nTIMER=v\r\n"},
        {"keeps the byte-order mark", "\xEF\xBB\xBF[Dustra]\nTIMER=1\n", "Dustra", "TIMER",
         "\xEF\xBB\xBF[Dustra]\nTIMER=v\n"},
        {"starts an empty file", "", "Dustra", "TIMER", "[Dustra]\nTIMER=v\n"},
        {"keeps bytes that are no UTF-8", "[Dustra]\n\xFF\xFE=\x80\nTIMER=1\n", "Dustra", "TIMER",
         "[Dustra]\n\xFF\xFE=\x80\nTIMER=v\n"},
        {"keeps a NUL and a lone CR", std::string("[Dustra]\na\0b\rc\nTIMER=1\n", 23), "Dustra",
         "TIMER", std::string("[Dustra]\na\0b\rc\nTIMER=v\n", 23)},
    };
    TempTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIniFile file = loadedFrom(tree, c.before);
        ASSERT_TRUE(file.SetString(u16(c.section), u16(c.key), u"v"));
        // The edit shows in memory before anything is saved; the file is compared only after Save.
        EXPECT_EQ(file.Bytes(), c.after);
        ASSERT_TRUE(file.Save());
        EXPECT_EQ(tree.read("Dustra.ini"), c.after);
        EXPECT_EQ(file.GetString(u16(c.section), u16(c.key)), u"v");
    }
}

TEST(IniFileTest, RefusesWhatALineCannotCarry) {
    struct Case {
        std::u16string section;
        std::u16string key;
        std::u16string value;
    };
    // Each of these would read back as something else. The key "a=b" would split at its first "=",
    // the value " 1" would lose its blank, and "1\n[x]" would start a new section.
    const std::vector<Case> cases = {
        {u"", u"K", u"1"},       {u"a]b", u"K", u"1"},
        {u"a\nb", u"K", u"1"},   {u" S", u"K", u"1"},
        {u"S", u"", u"1"},       {u"S", u"a=b", u"1"},
        {u"S", u"[K", u"1"},     {u"S", u";K", u"1"},
        {u"S", u"#K", u"1"},     {u"S", u"K ", u"1"},
        {u"S", u"K\r", u"1"},    {u"S", u"K", u"1\n[x]"},
        {u"S", u"K", u" 1"},     {u"S", u"K", u"1\t"},
        {u"S", u"K", u"\r"},     {u"S", u"K", std::u16string(u"a\0b", 3)},
        {u"S", u"K", u"\xD800"}, // a lone surrogate
    };
    TempTree tree;
    // One object serves every case, so a refused call that changed even one byte would show up at
    // once.
    CIniFile file = loadedFrom(tree, "[S]\nK=0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toDisplayUtf8(c.section + u"|" + c.key + u"|" + c.value));
        EXPECT_FALSE(file.SetString(c.section, c.key, c.value));
        EXPECT_EQ(file.Bytes(), "[S]\nK=0\n");
    }
    // Blanks inside a name and "=" inside a value are allowed, since only the ends are trimmed and
    // only the first "=" separates.
    EXPECT_TRUE(file.SetString(u"S p", u"K k", u"a = b"));
    EXPECT_EQ(file.GetString(u"s P", u"k K"), u"a = b");
}

TEST(IniFileTest, ReplacesTheFileWholeAndKeepsItsModeAndLink) {
    TempTree tree;
    tree.file("data/real.ini", "[Dustra]\nTIMER=1\n");
    tree.setMode("data/real.ini", 0640);
    // The link target is relative to the link's own folder, so the save has to resolve it from
    // data/.
    tree.link("data/Dustra.ini", "real.ini");
    ASSERT_TRUE(
        settings::WriteProfileString(tree.path("data/Dustra.ini"), u"Dustra", u"TIMER", u"2"));
    EXPECT_EQ(tree.read("data/real.ini"), "[Dustra]\nTIMER=2\n");
    // Renaming a new file over the link's path would have left a regular file here and real.ini
    // unchanged.
    EXPECT_TRUE(S_ISLNK(modeOf(tree.native("data/Dustra.ini"))));
    EXPECT_EQ(modeOf(tree.native("data/real.ini")) & 07777, 0640u);
    // Only real.ini and the link remain; a third name would be a leftover temporary file.
    EXPECT_EQ(namesIn(tree.native("data")).size(), 2u);
    EXPECT_EQ(settings::ReadProfileInt(tree.path("data/Dustra.ini"), u"Dustra", u"TIMER", 0), 2);

    // Writing to a path that does not exist yet creates the file with just the section and the
    // key.
    ASSERT_TRUE(settings::WriteProfileString(tree.path("data/new.ini"), u"Dustra", u"CPU", u"1"));
    EXPECT_EQ(tree.read("data/new.ini"), "[Dustra]\nCPU=1\n");
    EXPECT_EQ(settings::ReadProfileString(tree.path("data/new.ini"), u"Dustra", u"CPU", u""), u"1");
}

TEST(IniFileTest, AFailedReplacementLeavesTheOldFile) {
    TempTree tree;
    const std::string original = "[Dustra]\nTIMER=1\n";
    tree.file("closed/Dustra.ini", original);   // a folder we may not write into
    tree.file("open/readonly.ini", original);   // a file we may not write
    tree.file("open/unreadable.ini", original); // we may write it but not read it: never clobbered
    // Anyone may create and rename files in this folder, so the two refusals below have to come
    // from the files' own permissions.
    tree.setMode("open", 0777);
    // With 0622 other users may write the file but not read it.
    tree.setMode("open/unreadable.ini", 0622);
    const std::u16string closed = tree.path("closed/Dustra.ini");
    const std::u16string readOnly = tree.path("open/readonly.ini");
    const std::u16string unreadable = tree.path("open/unreadable.ini");
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        CIniFile file;
        const bool closedRefused = file.Load(closed) == CIniFile::LoadStatus::Read &&
                                   file.SetString(u"Dustra", u"TIMER", u"2") && !file.Save();
        const bool readOnlyRefused = file.Load(readOnly) == CIniFile::LoadStatus::Read &&
                                     file.SetString(u"Dustra", u"TIMER", u"2") && !file.Save();
        // SetString still works after the failed load because it edits memory only; it is Save
        // that must refuse, as it would replace contents nobody has read.
        const bool unreadableRefused = file.Load(unreadable) == CIniFile::LoadStatus::Failed &&
                                       file.SetString(u"Dustra", u"TIMER", u"2") && !file.Save();
        return closedRefused && readOnlyRefused && unreadableRefused;
    }));
    EXPECT_EQ(tree.read("closed/Dustra.ini"), original);
    EXPECT_EQ(tree.read("open/readonly.ini"), original);
    EXPECT_EQ(tree.read("open/unreadable.ini"), original);
    // One file here and two in the open folder are the ones created above, so the refused saves
    // left no temporary file.
    EXPECT_EQ(namesIn(tree.native("closed")).size(), 1u);
    EXPECT_EQ(namesIn(tree.native("open")).size(), 2u);
}

// A write that runs out of space (here: the file size limit) fails and leaves the old file.
TEST(IniFileTest, AWriteThatRunsOutOfSpaceLeavesTheOldFile) {
    TempTree tree;
    const std::string original = "[Dustra]\nTIMER=1\n";
    tree.file("Dustra.ini", original);
    const std::u16string path = tree.path("Dustra.ini");
    EXPECT_TRUE(inChildProcess([&] {
        // The default action of SIGXFSZ would kill the child. Ignored, it lets the write fail with
        // an error that Save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The old contents are 17 bytes and the new ones 26, so the limit lets only part of the
        // new contents through.
        const rlimit limit{original.size(), original.size()};
        CIniFile file;
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
               file.Load(path) == CIniFile::LoadStatus::Read &&
               file.SetString(u"Dustra", u"TIMER", u"1234567890") && !file.Save();
    }));
    EXPECT_EQ(tree.read("Dustra.ini"), original);
    EXPECT_EQ(namesIn(tree.native()).size(), 1u);
}

// ---- The options ----------------------------------------------------------------------------

TEST(OptionsTest, ReadsEachOptionWithinItsRangeOrAsZero) {
    struct Case {
        const char* name;
        std::string content;
        // In the order TIMER, CPU, WRITE_LOG, DATE_LOG, COLOR, EXECUTE, CANCEL, OPTION; values
        // left out are 0.
        OptionValues expected;
    };
    // A number outside its option's range becomes 0 and is not cut to the maximum: TIMER=3 stays
    // 3, but TIMER=4 gives 0. The range is checked after the conversion, so "3abc" counts as 3,
    // and CPU=99999999999 is first limited to the largest integer and then dropped to 0.
    const std::vector<Case> cases = {
        {"every option at its maximum",
         "[Dustra]\nTIMER=3\nCPU=2\nWRITE_LOG=1\nDATE_LOG=1\nCOLOR=1\nEXECUTE=3\nCANCEL=1\n"
         "OPTION=2\n",
         {3, 2, 1, 1, 1, 3, 1, 2}},
        {"one above each maximum",
         "[Dustra]\nTIMER=4\nCPU=3\nWRITE_LOG=2\nDATE_LOG=2\nCOLOR=2\nEXECUTE=4\nCANCEL=2\n"
         "OPTION=3\n",
         {}},
        {"the design's cases",
         "[Dustra]\nTIMER=7\nCPU=-1\nEXECUTE=3abc\nOPTION=\nWRITE_LOG=5\n",
         {0, 0, 0, 0, 0, 3, 0, 0}},
        {"garbage and huge numbers",
         "[Dustra]\nTIMER=two\nCPU=99999999999\nCOLOR=-99999999999\nCANCEL=0x1\n",
         {}},
        {"CRLF, blanks and lower case",
         "[dustra]\r\n cpu = 2 \r\ncancel=1\r\n",
         {0, 2, 0, 0, 0, 0, 1, 0}},
        {"the first duplicate",
         "[Dustra]\nTIMER=2\nTIMER=3\n[Dustra]\nCPU=1\n",
         {2, 0, 0, 0, 0, 0, 0, 0}},
        {"keys of another section", "[Other]\nTIMER=2\nCPU=1\n", {}},
        {"binary noise", std::string("\0\xFF[\n=\n\x80]\n", 9), {}},
    };
    TempTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.file("Dustra.ini", c.content);
        Options options;
        options.Set(OptionIndex::Timer, 9); // every value comes from the file or is 0
        ASSERT_TRUE(options.Read(tree.path("Dustra.ini")));
        EXPECT_EQ(options.Values(), c.expected);
    }
}

TEST(OptionsTest, MissingFileGivesZerosAndTheFirstChangeWritesAllEightKeys) {
    TempTree tree;
    Options options;
    // Nonzero values from before the read show that a missing file resets them and does not just
    // leave them alone.
    options.SetValues({1, 1, 1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(options.Read(tree.path("Dustra.ini")));
    EXPECT_EQ(options.Values(), OptionValues{});
    // Reading must not create the file; only a write does.
    EXPECT_FALSE(tree.exists("Dustra.ini"));

    // Toggle changes the value and writes at once, and that write includes the keys still at 0.
    ASSERT_TRUE(options.Toggle(OptionIndex::Color));
    EXPECT_EQ(tree.read("Dustra.ini"), "[Dustra]\nTIMER=0\nCPU=0\nWRITE_LOG=0\nDATE_LOG=0\n"
                                       "COLOR=1\nEXECUTE=0\nCANCEL=0\nOPTION=0\n");
}

// PREVIEW joins the file only once it is switched on, so the files of users who never use it
// keep their eight keys; from then on it is written like the others.
TEST(OptionsTest, PreviewIsWrittenOnceItIsOnOrInTheFile) {
    TempTree tree;
    Options options;
    ASSERT_TRUE(options.Read(tree.path("Dustra.ini")));
    ASSERT_TRUE(options.Toggle(OptionIndex::Color));
    EXPECT_EQ(tree.read("Dustra.ini").find("PREVIEW"), std::string::npos);
    ASSERT_TRUE(options.Toggle(OptionIndex::Preview));
    // The line breaks on both sides make sure the whole line matches and not just part of one.
    EXPECT_NE(tree.read("Dustra.ini").find("\nPREVIEW=1\n"), std::string::npos);
    // Switched off again, the key stays in the file as 0; leaving it out would keep the old
    // PREVIEW=1 in force.
    ASSERT_TRUE(options.Toggle(OptionIndex::Preview));
    EXPECT_NE(tree.read("Dustra.ini").find("\nPREVIEW=0\n"), std::string::npos);
    Options again;
    ASSERT_TRUE(again.Read(tree.path("Dustra.ini")));
    EXPECT_EQ(again.Get(OptionIndex::Preview), 0);
}

TEST(OptionsTest, WriteRewritesTheEightKeysAndKeepsEverythingElse) {
    TempTree tree;
    // Holds what a write must leave alone: a TIMER in another section, a comment, a second CPU, an
    // unknown key and a second [Dustra]. CPU=7 is out of range and reads as 0.
    tree.file("Dustra.ini", "; Dustra options\r\n"
                            "[Update]\r\nBaseAddress=https://example.org/\r\nTIMER=9\r\n\r\n"
                            "[Dustra]\r\ntimer=2\r\n; pacing\r\nCPU=7\r\nCPU=1\r\nUNKNOWN=x\r\n"
                            "\r\n[Dustra]\r\nCOLOR=1\r\n");
    Options options;
    ASSERT_TRUE(options.Read(tree.path("Dustra.ini")));
    // COLOR=1 stands in the second [Dustra] section, so it is not seen and COLOR reads as 0.
    EXPECT_EQ(options.Values(), (OptionValues{2, 0, 0, 0, 0, 0, 0, 0}));
    options.Set(OptionIndex::Color, 1);
    ASSERT_TRUE(options.Write());
    // Existing keys are rewritten where they stand, so timer=2 becomes TIMER=2 and the first CPU
    // becomes 0 while CPU=1 below it stays. The missing keys follow UNKNOWN=x, the last key of the
    // section, in table order and with the file's CRLF.
    EXPECT_EQ(tree.read("Dustra.ini"),
              "; Dustra options\r\n"
              "[Update]\r\nBaseAddress=https://example.org/\r\nTIMER=9\r\n\r\n"
              "[Dustra]\r\nTIMER=2\r\n; pacing\r\nCPU=0\r\nCPU=1\r\nUNKNOWN=x\r\n"
              "WRITE_LOG=0\r\nDATE_LOG=0\r\nCOLOR=1\r\nEXECUTE=0\r\nCANCEL=0\r\nOPTION=0\r\n"
              "\r\n[Dustra]\r\nCOLOR=1\r\n");
    Options again;
    ASSERT_TRUE(again.Read(tree.path("Dustra.ini")));
    EXPECT_EQ(again.Values(), (OptionValues{2, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(OptionsTest, TogglesAndIndexesFollowTheTable) {
    TempTree tree;
    tree.file("Dustra.ini", "[Dustra]\nWRITE_LOG=5\nDATE_LOG=1\n");
    Options options;
    ASSERT_TRUE(options.Read(tree.path("Dustra.ini")));
    // WRITE_LOG=5 is out of range and was read as 0, so the toggle below turns it on.
    EXPECT_EQ(options.writeLog(), 0);
    ASSERT_TRUE(options.Toggle(OptionIndex::WriteLog));
    ASSERT_TRUE(options.Toggle(OptionIndex::DateLog));
    EXPECT_EQ(options.writeLog(), 1);
    EXPECT_EQ(options.dateLog(), 0);
    options.Set(OptionIndex::Color, 5); // Set checks no range: anything but 1 toggles to 1
    ASSERT_TRUE(options.Toggle(OptionIndex::Color));
    EXPECT_EQ(options.color(), 1);

    // An index just outside either end is ignored by Set and gives 0 from Get.
    options.Set(-1, 3);
    options.Set(settings::kOptionCount, 3);
    EXPECT_EQ(options.Get(-1), 0);
    EXPECT_EQ(options.Get(settings::kOptionCount), 0);
    options.Set(static_cast<int>(OptionIndex::Option), 2);
    EXPECT_EQ(options.option(), 2);
    options.Set(OptionIndex::Timer, 9); // stored as given, read back as 0
    ASSERT_TRUE(options.Write());

    Options again;
    ASSERT_TRUE(again.Read(tree.path("Dustra.ini")));
    // WRITE_LOG and COLOR were toggled on, DATE_LOG off and OPTION set to 2; the 9 stored for
    // TIMER is out of range and comes back as 0.
    EXPECT_EQ(again.Values(), (OptionValues{0, 0, 1, 0, 1, 0, 0, 2}));
}

TEST(OptionsTest, AFailedWriteKeepsTheOldFileAndTheNewValue) {
    TempTree tree;
    const std::string original = "[Dustra]\nCPU=1\n";
    tree.file("closed/Dustra.ini", original);
    tree.file("open/Dustra.ini", original);
    tree.setMode("open", 0777);
    tree.setMode("open/Dustra.ini", 0622);
    const std::u16string closed = tree.path("closed/Dustra.ini");
    const std::u16string unreadable = tree.path("open/Dustra.ini");
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        Options inClosedFolder;
        // Toggle reports the failed write but does not undo the change, so COLOR stays 1 in memory
        // while the file keeps its old contents.
        const bool keptValue = inClosedFolder.Read(closed) && inClosedFolder.cpu() == 1 &&
                               !inClosedFolder.Toggle(OptionIndex::Color) &&
                               inClosedFolder.color() == 1;
        Options fromUnreadable;
        // After a failed read the values are all 0. Writing them would wipe out settings that
        // could not be read, so Toggle has to fail even though the file itself is writable.
        const bool refused = !fromUnreadable.Read(unreadable) &&
                             fromUnreadable.Values() == OptionValues{} &&
                             !fromUnreadable.Toggle(OptionIndex::Color);
        return keptValue && refused;
    }));
    EXPECT_EQ(tree.read("closed/Dustra.ini"), original);
    EXPECT_EQ(tree.read("open/Dustra.ini"), original);
    EXPECT_EQ(namesIn(tree.native("open")).size(), 1u);
}

TEST(OptionsTest, WriteWithoutAReadHasNoFile) {
    Options options;
    // The path to write to comes from Read, so without one there is nowhere to write.
    EXPECT_FALSE(options.Write());
}

TEST(OptionsTest, ReadsDustraIniOfTheDataFolder) {
    TempTree tree;
    tree.file("data/Dustra.ini", "[Dustra]\nEXECUTE=2\n");
    const char* previous = std::getenv("DUSTRA_DATA_DIR");
    // Copied before setenv runs, because changing the variable may invalidate the pointer from
    // getenv. Afterwards previous is only compared with null, to tell an unset variable from an
    // empty one.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("DUSTRA_DATA_DIR", (tree.native("data") + "/").c_str(), 1);
    Options options;
    const bool read = options.Read();
    // The environment is restored before the first ASSERT, which would leave the test on failure
    // and let later tests see this folder.
    if (previous != nullptr) {
        setenv("DUSTRA_DATA_DIR", saved.c_str(), 1);
    } else {
        unsetenv("DUSTRA_DATA_DIR");
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(options.execute(), 2);
    ASSERT_TRUE(options.Write());
    // EXECUTE keeps its place as the only key already there, and the others are added below it in
    // table order.
    EXPECT_EQ(tree.read("data/Dustra.ini"), "[Dustra]\nEXECUTE=2\n"
                                            "TIMER=0\nCPU=0\nWRITE_LOG=0\nDATE_LOG=0\nCOLOR=0\n"
                                            "CANCEL=0\nOPTION=0\n");
}
