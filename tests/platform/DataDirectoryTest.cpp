// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataDirectory.h"

#include "ScopedEnvironment.h"
#include "ScopedReadOnlyDataFolder.h"
#include "TempTree.h"
#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::DataPath;
using platform::DataPathSource;
using testing_support::TempTree;

// A program installed in tree/program/, run by user1 with tree/home/ as home.
DataPathSource sourceIn(const TempTree& tree, std::u16string account = u"user1") {
    // Leaves readOnly, the override and the XDG folder at their defaults; tests that need them set
    // them on the returned value. programFolder ends in a separator, so names can be appended to
    // it directly.
    DataPathSource source;
    source.programFolder = tree.path("program") + u"/";
    source.accountName = std::move(account);
    source.home = tree.path("home");
    return source;
}

// Passes "no path" through, so a refused case compares equal to the empty result of DataPath.
std::optional<std::u16string> inTree(const TempTree& tree, const std::optional<std::string>& path) {
    return path ? std::optional(tree.path(*path)) : std::nullopt;
}

// A path that cannot be examined gives 0, which no test expects as a mode, so a missing folder
// fails the comparison.
unsigned modeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Every path below root, to see that a read-only resolution made nothing anywhere.
std::set<std::string> everythingBelow(const std::string& root) {
    // A set, because the directory iterator promises no order and two snapshots must compare equal
    // when nothing changed.
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        paths.insert(entry.path().string());
    }
    return paths;
}

// Works on a copy, so the caller can go on using its own source to create folders.
DataPathSource readOnly(DataPathSource source) {
    source.readOnly = true;
    return source;
}

using testing_support::ReadOnlySwitch;

TEST(DataDirectoryTest, ResolvesEachMode) {
    struct Case {
        const char* what;
        int mode;
        std::u16string_view name;
        std::optional<std::string> expected; // below the tree; nothing for no path
        bool createsDataFolder;
    };
    const std::vector<Case> cases = {
        {"program folder", 0, u"ignored", "program/", false},
        {"data folder", 2, u"", "program/user1/", true},
        {"data file", 3, u"Dustra.ini", "program/user1/Dustra.ini", true},
        {"data file with a leading separator", 3, u"/Dustra.ini", "program/user1/Dustra.ini", true},
        {"program file", 4, u"Fetchora", "program/Fetchora", false},
        {"program file, mode 5", 5, u"/Fetchora", "program/Fetchora", false},
        {"unknown mode 6", 6, u"x", std::nullopt, false},
        {"unknown mode -1", -1, u"x", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Both rounds must name the same path; only the source that may write creates the
        // account's folder. Each round gets a fresh tree, so a folder made by the first cannot
        // hide a mistake in the second.
        for (const bool readOnlySource : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (readOnlySource ? ", read-only" : ""));
            TempTree tree;
            tree.file("program/portable"); // a portable copy
            DataPathSource source = sourceIn(tree);
            source.readOnly = readOnlySource;
            EXPECT_EQ(DataPath(source, c.name, c.mode), inTree(tree, c.expected));
            // Modes 2 and 3 need the data folder and create it, even when only a file in it is
            // asked for. The other modes must leave it missing, the unknown ones included.
            EXPECT_EQ(tree.exists("program/user1"), c.createsDataFolder && !readOnlySource);
        }
    }

    TempTree tree;
    tree.file("program/portable"); // a portable copy
    // Mode 1 gives the bare account name and not a path below the tree, so it cannot go through
    // inTree and stands outside the table.
    EXPECT_EQ(DataPath(sourceIn(tree), u"", 1), u"user1");
    EXPECT_FALSE(tree.exists("program/user1"));
}

// An installed program writes nothing below its prefix: its data goes to the XDG data folder
// unless its folder marks a portable copy, by a "portable" file or a data folder already there.
TEST(DataDirectoryTest, OnlyAPortableCopyKeepsItsDataBesideTheProgram) {
    const struct {
        const char* what;
        const char* marker; // made in program/ before; nullptr: nothing
        bool markerIsFolder;
        // Doubles as the switch for the last check: an expected path that starts with "home/"
        // means nothing may appear beside the program.
        const char* expected;
    } cases[] = {
        {"installed", nullptr, false, "home/.local/share/dustra/user1/"},
        {"a portable marker", "portable", false, "program/user1/"},
        {"a data folder already there", "user1", true, "program/user1/"},
        {"a folder named portable is no marker", "portable", true,
         "home/.local/share/dustra/user1/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("program");
        if (c.marker != nullptr) {
            const std::string marker = std::string("program/") + c.marker;
            // The same name "portable" is made once as a file and once as a folder, since only the
            // file counts as a marker.
            c.markerIsFolder ? tree.folder(marker) : tree.file(marker);
        }
        EXPECT_EQ(DataPath(sourceIn(tree), u"", 2), tree.path(c.expected));
        if (std::string_view(c.expected).starts_with("home/")) {
            // Looking for a portable data folder must not create one; otherwise the next run would
            // take the installed program for a portable copy.
            EXPECT_FALSE(tree.exists("program/user1"));
        }
    }
}

TEST(DataDirectoryTest, NewDataFoldersArePrivateToTheUser) {
    TempTree tree;
    tree.file("program/portable"); // a portable copy
    ASSERT_TRUE(DataPath(sourceIn(tree), u"", 2));
    // An ordinary 0777 folder under a mask of 022 would come out as 0755, so 0700 has to be asked
    // for explicitly.
    EXPECT_EQ(modeOf(tree.native("program/user1")), 0700u);
}

TEST(DataDirectoryTest, TwoAccountsKeepSeparateFolders) {
    TempTree tree;
    tree.file("program/portable"); // a portable copy
    const auto first = DataPath(sourceIn(tree, u"user1"), u"type.txt", 3);
    const auto second = DataPath(sourceIn(tree, u"user2"), u"type.txt", 3);
    EXPECT_EQ(first, tree.path("program/user1/type.txt"));
    EXPECT_EQ(second, tree.path("program/user2/type.txt"));
    // Asking for a file was enough to create each account's folder.
    EXPECT_TRUE(tree.exists("program/user1") && tree.exists("program/user2"));
}

TEST(DataDirectoryTest, PathsLongerThanAPathBufferAreRefused) {
    TempTree tree;
    const DataPathSource source = sourceIn(tree);
    // The longest name that still fits after the program folder. With a folder of 40 units, room
    // is 221: a name of 221 units gives 261 and resolves, one of 222 is refused. A data file loses
    // 6 more units to "user1/", so 215 is its limit. The subtraction is unsigned, so the tree's
    // own path must stay well below 261.
    const std::size_t room = 261 - source.programFolder.size();
    struct Case {
        const char* what;
        int mode;
        std::size_t nameLength;
        bool resolves;
    };
    const std::vector<Case> cases = {
        {"program file of 261 units", 4, room, true},
        {"program file of 262 units", 4, room + 1, false},
        {"data file of 261 units", 3, room - 6, true}, // after "user1/"
        {"data file of 262 units", 3, room - 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.file("program/portable"); // a portable copy
        const auto path = DataPath(source, std::u16string(c.nameLength, u'n'), c.mode);
        EXPECT_EQ(path.has_value(), c.resolves);
        if (path) {
            // The path must come back whole; one cut short to fit would pass the check above but
            // not this one.
            EXPECT_EQ(path->size(), 261u);
        }
    }
}

TEST(DataDirectoryTest, TheOverrideNamesTheDataFolderAndIsCreatedWithItsParents) {
    // Given with or without a final separator, the override must yield the same folder with
    // exactly one.
    for (const char* given : {"over/deep", "over/deep/"}) {
        SCOPED_TRACE(given);
        TempTree tree;
        tree.file("program/portable"); // a portable copy
        DataPathSource source = sourceIn(tree);
        source.dataDirOverride = tree.path(given);
        EXPECT_EQ(DataPath(source, u"", 2), tree.path("over/deep/"));
        // The leading separator of the name must not be doubled after the folder's own.
        EXPECT_EQ(DataPath(source, u"/del.txt", 3), tree.path("over/deep/del.txt"));
        EXPECT_TRUE(tree.exists("over/deep"));
        // The override wins even over the portable marker, and nothing is made beside the program.
        EXPECT_FALSE(tree.exists("program/user1"));
    }
}

// A system-wide install: when the account's folder beside the program cannot be created or
// written, the data lives in the user's XDG data folder. Checked as a user bound by permissions.
TEST(DataDirectoryTest, FallsBackToTheXdgDataFolderWhenThePortableOneCannotBeWritten) {
    struct Case {
        const char* what;
        unsigned programMode;
        bool accountFolderExists; // program/user1, which nobody may write
        unsigned homeMode;
        std::string xdgDataHome; // below the tree when it starts with "xdg"
        std::optional<std::string> expected;
    };
    // Each row takes away one more place to write: first the program folder or the account's
    // folder in it, then the home folder too, until no path is left. A relative XDG_DATA_HOME is
    // treated as if it were not set.
    const std::vector<Case> cases = {
        {"program folder anyone may write", 0777, false, 0777, "", "program/user1/"},
        {"program folder nobody may write", 0555, false, 0777, "",
         "home/.local/share/dustra/user1/"},
        {"account folder nobody may write", 0777, true, 0777, "",
         "home/.local/share/dustra/user1/"},
        {"XDG_DATA_HOME set", 0555, false, 0777, "xdg/data", "xdg/data/dustra/user1/"},
        {"XDG_DATA_HOME relative, so ignored", 0555, false, 0777, "relative/data",
         "home/.local/share/dustra/user1/"},
        {"nowhere to write", 0555, false, 0555, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("program/portable"); // a portable copy
        tree.folder("home");
        tree.folder("xdg");
        if (c.accountFolderExists) {
            tree.folder("program/user1");
            tree.setMode("program/user1", 0555);
        }
        // Modes are set only after everything inside has been made, because a user other than root
        // could not add "user1" to a folder of mode 0555.
        tree.setMode("program", c.programMode);
        tree.setMode("home", c.homeMode);
        tree.setMode("xdg", 0777);
        DataPathSource source = sourceIn(tree);
        // An empty entry leaves the field unset, which selects .local/share below the home folder.
        if (!c.xdgDataHome.empty()) {
            // Values starting with "xdg" become absolute paths in the tree; the others are passed
            // on as they stand, to keep them relative.
            source.xdgDataHome = c.xdgDataHome.starts_with("xdg")
                                     ? tree.path(c.xdgDataHome)
                                     : platform::fromNativeName(c.xdgDataHome);
        }
        const auto expected = inTree(tree, c.expected);
        // Taken before any path is resolved, so that whatever a resolution creates shows up as a
        // difference.
        const std::set<std::string> before = everythingBelow(tree.native());
        // Root ignores the folder modes that these cases rely on, so everything inside runs as an
        // ordinary user.
        EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
            // A read-only source names the folder the others create, and makes nothing.
            const auto named = DataPath(readOnly(source), u"", 2);
            const auto namedFile = DataPath(readOnly(source), u"/type.txt", 3);
            // The expected folder already ends in a separator, so the name is appended without the
            // one it is requested with.
            const std::optional<std::u16string> expectedFile =
                expected ? std::optional(*expected + u"type.txt") : std::nullopt;
            // This check has to come before the writable source is used, since that one creates
            // folders and would change the snapshot.
            if (named != expected || namedFile != expectedFile ||
                everythingBelow(tree.native()) != before) {
                // Only true or false leaves the callback, so the path it got is printed here.
                std::fprintf(stderr, "read-only: got %s\n",
                             named ? platform::toDisplayUtf8(*named).c_str() : "nothing");
                return false;
            }
            const auto folder = DataPath(source, u"", 2);
            const auto file = DataPath(source, u"/type.txt", 3);
            // The file is compared only when a folder is expected; with nowhere to write, the
            // missing folder is the whole result.
            if (folder != expected || (expected && file != *expected + u"type.txt")) {
                std::fprintf(stderr, "got %s\n",
                             folder ? platform::toDisplayUtf8(*folder).c_str() : "nothing");
                return false;
            }
            // A correct name is not enough: the folder must exist by now and be writable for this
            // user.
            return !expected || access(platform::toNativeName(*expected)->c_str(), W_OK) == 0;
        }));
    }
}

TEST(DataDirectoryTest, TheRunningProgramFallsBackWhenItsFolderCannotBeWritten) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as a user who may not write its folder";
    }
    TempTree tree;
    tree.folder("home");
    // The unprivileged user has to create .local and the folders below it here, though the tree
    // belongs to root.
    tree.setMode("home", 0777);
    const std::string home = tree.native("home");
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        // Either variable, if inherited from the caller's environment, would choose the folder and
        // bypass the fallback under test.
        unsetenv("DUSTRA_DATA_DIR");
        unsetenv("XDG_DATA_HOME");
        setenv("HOME", home.c_str(), 1);
        // Looked up inside the callback because the effective user differs there, and the data
        // folder carries that user's name.
        const std::u16string account = platform::AccountNameOf(geteuid());
        // The second half makes sure that the failed attempt left no account folder beside the
        // program.
        return DataPath(u"", 2) ==
                   platform::fromNativeName(home) + u"/.local/share/dustra/" + account + u"/" &&
               !platform::exists(platform::fromNativeName(platform::programFolder()) + account);
    }));
}

TEST(DataDirectoryTest, TheRunningProgramUsesItsFolderAccountAndOverride) {
    TempTree tree;
    const testing_support::ScopedEnvironment dataDir("DUSTRA_DATA_DIR", tree.native("data"));
    const std::u16string programFolder = platform::fromNativeName(platform::programFolder());
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);

    // Modes 0, 1 and 4 ignore the override, while modes 2 and 3 below follow it.
    EXPECT_EQ(DataPath(u"", 0), programFolder);
    EXPECT_EQ(DataPath(u"", 1), platform::fromNativeName(user->pw_name));
    EXPECT_EQ(DataPath(u"Fetchora", 4), programFolder + u"Fetchora");
    EXPECT_EQ(DataPath(u"", 2), tree.path("data/"));
    EXPECT_EQ(DataPath(u"/type.txt", 3), tree.path("data/type.txt"));
    EXPECT_TRUE(tree.exists("data"));

    // Holds the longest path accepted, 261 units, and its terminating zero.
    char16_t buffer[262];
    // Filled with a known character, so that the check after the refused mode 7 can show the
    // buffer was left alone, without even a terminator written.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    EXPECT_FALSE(DataPath(buffer, u"", 7));
    EXPECT_EQ(std::u16string_view(buffer, 262), std::u16string(262, u'x'));
    ASSERT_TRUE(DataPath(buffer, u"del.txt", 3));
    // The fill behind the path would show up here if the path were written without its terminator.
    EXPECT_EQ(platform::boundedText(buffer), tree.path("data/del.txt"));
}

// The process's switch: the running program names its data folder without creating it, and
// leaves what a killed save left there; switched off, both happen again.
TEST(DataDirectoryTest, TheReadOnlySwitchCreatesAndRemovesNothing) {
    TempTree tree;
    const testing_support::ScopedEnvironment dataDir("DUSTRA_DATA_DIR",
                                                     tree.native("missing/data"));
    {
        // The inner block ends the switch's lifetime, so the lines after it run with writing
        // allowed again.
        const ReadOnlySwitch on(true);
        EXPECT_TRUE(platform::CurrentDataPathSource().readOnly);
        EXPECT_EQ(DataPath(u"", 2), tree.path("missing/data/"));
        EXPECT_EQ(DataPath(u"/Dustra.ini", 3), tree.path("missing/data/Dustra.ini"));
        // The folder does not exist yet, and the result is still 0 and not an error.
        EXPECT_EQ(platform::RemoveStaleDataFiles(), 0);
        EXPECT_FALSE(tree.exists("missing"));

        // Creates the missing folders as well. The name has the form that the cleanup removes, so
        // only the switch can keep the file in place.
        tree.file("missing/data/.Dustra.ini.tmp-Ab12Cd", "left by a killed save");
        EXPECT_EQ(platform::RemoveStaleDataFiles(), 0);
        EXPECT_TRUE(tree.exists("missing/data/.Dustra.ini.tmp-Ab12Cd"));
    }
    EXPECT_FALSE(platform::CurrentDataPathSource().readOnly);
    // The very file that was left alone above is now removed, which shows that the switch and not
    // the name or the folder had protected it.
    EXPECT_EQ(platform::RemoveStaleDataFiles(), 1);
    EXPECT_FALSE(tree.exists("missing/data/.Dustra.ini.tmp-Ab12Cd"));

    // "missing/data" exists by now because the test put a file there, so a folder not yet made is
    // needed to see creation work again.
    const testing_support::ScopedEnvironment elsewhere("DUSTRA_DATA_DIR", tree.native("new"));
    EXPECT_EQ(DataPath(u"", 2), tree.path("new/"));
    EXPECT_TRUE(tree.exists("new"));
}

TEST(DataDirectoryTest, AccountNamesComeFromTheUserDatabase) {
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(platform::AccountNameOf(geteuid()), platform::fromNativeName(user->pw_name));
    // Fits an unsigned 32-bit id but not a signed one, where it would turn into -294967296, so the
    // fallback text also checks that the number is written as unsigned.
    constexpr unsigned kUnknown = 4000000000u;
    // The fallback is reached only if this system has no such account, so that is confirmed first.
    ASSERT_EQ(getpwuid(kUnknown), nullptr);
    EXPECT_EQ(platform::AccountNameOf(kUnknown), u"4000000000");
}

} // namespace
