// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DirectorySearch.h"

#include "RecordingReadFailures.h"
#include "SystemCallFilter.h"
#include "TempTree.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

using platform::EntryInfo;
using platform::FileDescriptor;
using testing_support::RecordingReadFailures;
using testing_support::SystemCallFault;
using testing_support::TempTree;

std::string display(std::u16string_view text) { return platform::toDisplayUtf8(text); }

// Every entry a search of pattern yields, in order; empty when it does not start.
std::vector<EntryInfo> search(std::u16string_view pattern, bool withDosFlags = true) {
    std::vector<EntryInfo> found;
    platform::DirectorySearch finder(withDosFlags);
    // start() already stands on the first match, so the loop reads entry() before it asks for
    // next(). A search that does not start has no current entry, and the vector stays empty.
    if (finder.start(pattern)) {
        do {
            found.push_back(finder.entry());
        } while (finder.next());
    }
    return found;
}

// Keeps the order in which the search gave the entries, which the test of the dot entries relies
// on when it looks at positions 0 and 1.
std::vector<std::u16string> namesOf(const std::vector<EntryInfo>& entries) {
    std::vector<std::u16string> names;
    for (const EntryInfo& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

std::map<std::u16string, EntryInfo> byName(const std::vector<EntryInfo>& entries) {
    std::map<std::u16string, EntryInfo> map;
    for (const EntryInfo& entry : entries) {
        // emplace keeps the first entry of a name and drops a later one, so duplicates do not show
        // in the map. Tests that care about them must count the vector.
        map.emplace(entry.name, entry);
    }
    return map;
}

// Every entry of a started search from its current one on.
std::vector<EntryInfo> rest(platform::DirectorySearch& finder) {
    std::vector<EntryInfo> found;
    // The search must have started, since its current entry is taken before next() is called. A
    // caller that has already advanced gets only what remains, and the search is used up
    // afterwards.
    do {
        found.push_back(finder.entry());
    } while (finder.next());
    return found;
}

std::set<std::u16string> nameSet(const std::vector<EntryInfo>& entries) {
    // The names are held in a variable because both iterators must come from the same vector. The
    // set drops the order, which the file system does not promise.
    const auto names = namesOf(entries);
    return {names.begin(), names.end()};
}

// The entry of name in a started search, the search moved past it; nothing when absent.
std::optional<EntryInfo> advanceTo(platform::DirectorySearch& finder, std::u16string_view name) {
    do {
        // The return comes before next(), so the search still stands on the entry found, while the
        // caller gets a copy that outlives later steps.
        if (finder.entry().name == name) {
            return finder.entry();
        }
    } while (finder.next());
    return std::nullopt;
}

FileDescriptor openFolder(const std::string& native) {
    // O_DIRECTORY makes the open fail for anything but a folder. A failure puts -1 into the
    // descriptor instead of stopping the test, so it shows through isOpen() or through a search
    // that does not start.
    return FileDescriptor(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void moveItem(const TempTree& tree, std::string_view from, std::string_view to) {
    // ASSERT_EQ returns from the function it stands in, so this helper has to return void. A
    // failed rename is recorded as a test failure, but the calling test itself goes on.
    ASSERT_EQ(std::rename(tree.native(from).c_str(), tree.native(to).c_str()), 0);
}

TEST(DirectorySearchTest, DoesNotStartWithoutAFolderOrAMatch) {
    TempTree tree;
    tree.file("a.txt");
    tree.file("dir/b.txt");
    tree.link("toDir", "dir");
    // The separator is part of root, so root alone serves below as a pattern whose name part is
    // empty.
    const std::u16string root = tree.path() + u"/";
    // A name pattern longer than a path buffer still starts: only the folder's path is bounded.
    const std::u16string longPattern = root + std::u16string(400, u'*');

    struct Case {
        const char* what;
        std::u16string pattern;
        bool starts;
    };
    // The oversized folder has kMaxNativePathBytes letters after root, so it is too long wherever
    // the temporary tree lies. U+D800 is half of a surrogate pair and has no UTF-8 form. "A.TXT"
    // finds "a.txt" because patterns ignore case. The last case has two separators because path
    // lookup resolves a link that is followed by a slash, so refusing links must not depend on how
    // many separators follow the name.
    const std::vector<Case> cases = {
        {"a name pattern of 400 units", longPattern, true},
        {"a folder beyond the kernel's path limit",
         root + std::u16string(platform::kMaxNativePathBytes, u'x') + u"/*.*", false},
        {"missing folder", root + u"missing/*.*", false},
        {"a file as folder", root + u"a.txt/*.*", false},
        {"nothing matches", root + u"*.doc", false},
        {"no name pattern", root, false},
        {"unencodable", root + u"\xD800*", false},
        {"plain name", root + u"A.TXT", true},
        {"a real folder", root + u"dir/*.*", true},
        {"a link to a folder as folder", root + u"toDir/*.*", false},
        {"the link with separators after it", root + u"toDir//*.*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A recorder for each case keeps one case's failures out of the next one's description.
        RecordingReadFailures failures;
        platform::DirectorySearch finder;
        EXPECT_EQ(finder.start(c.pattern), c.starts);
        EXPECT_EQ(failures.describe(), "") << "none of them is a folder that cannot be read";
    }
}

TEST(DirectorySearchTest, DoesNotStartInAnUnreadableFolder) {
    TempTree tree;
    tree.file("open/a.txt");
    tree.file("locked/a.txt");
    // Mode 0 stops an ordinary user but not root, who passes permission checks anyway. That is why
    // the searches below run without privileges.
    tree.setMode("locked", 0);
    const std::u16string open = tree.path("open/*.*");
    const std::u16string locked = tree.path("locked/*.*");
    const std::u16string root = tree.path();
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        RecordingReadFailures failures;
        platform::DirectorySearch finder;
        // The readable folder is searched first: a process that could read nothing at all would
        // otherwise satisfy the check on the locked one.
        const bool readsOpenFolder = finder.start(open);
        // The description must consist of this one item, with root taken off the path. So the
        // locked folder is reported exactly once and the open one not at all.
        return readsOpenFolder && !finder.start(locked) &&
               failures.describe(root) == "locked EACCES;";
    }));
}

TEST(DirectorySearchTest, OffersTheDotEntriesFirstWhenThePatternMatchesThem) {
    TempTree tree;
    tree.file("dir/a.txt");
    tree.file("dir/b");
    tree.folder("dir/sub");
    struct Case {
        std::u16string namePattern;
        bool dots;
        std::vector<std::u16string> others; // sorted
    };
    // "*.*" also finds "b" and "sub", which have no dot, so it means the same as "*". "*.txt"
    // leaves the dot entries out because they do not match it, and "B*" finds "b" because case is
    // ignored.
    const std::vector<Case> cases = {
        {u"*.*", true, {u"a.txt", u"b", u"sub"}},
        {u"*", true, {u"a.txt", u"b", u"sub"}},
        {u"*.txt", false, {u"a.txt"}},
        {u"B*", false, {u"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(display(c.namePattern));
        const auto found = search(tree.path("dir/") + c.namePattern);
        std::vector<std::u16string> names = namesOf(found);
        const std::size_t skip = c.dots ? 2 : 0;
        // Stops the test before names[0], names[1] and the iterator arithmetic below could reach
        // past a shorter result.
        ASSERT_GE(names.size(), skip);
        if (c.dots) {
            EXPECT_EQ(names[0], u".");
            EXPECT_EQ(names[1], u"..");
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_TRUE(found[i].isFolder);
                // Other names that begin with a dot count as hidden, as the ".hidden" case of the
                // attribute test shows. "." and ".." are exempt.
                EXPECT_EQ(found[i].attributes & platform::attr::kHidden, 0u) << "dot entries";
            }
        }
        std::vector<std::u16string> others(names.begin() + static_cast<std::ptrdiff_t>(skip),
                                           names.end());
        // Only the dot entries have a fixed place, which was checked above. The others come in the
        // file system's order, so they are sorted before they are compared.
        std::sort(others.begin(), others.end());
        EXPECT_EQ(others, c.others);
    }
}

// Callers that never use "." and ".." skip them; an empty folder must then still be told apart
// from one that cannot be searched, and stay described by the descriptor the search held.
TEST(DirectorySearchTest, SkipsTheDotEntriesWhenAskedAndTellsAnEmptyFolderFromAnUnreadableOne) {
    TempTree tree;
    tree.file("full/a.txt");
    tree.folder("full/sub");
    tree.folder("empty");
    tree.file("locked/a.txt");
    tree.setMode("locked", 0);
    using Dots = platform::DirectorySearch::Dots;
    {
        platform::DirectorySearch finder(false, Dots::Skipped);
        ASSERT_TRUE(finder.start(tree.path("full/*")));
        std::vector<std::u16string> names = namesOf(rest(finder));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::u16string>{u"a.txt", u"sub"}));
    }
    {
        platform::DirectorySearch finder(false, Dots::Skipped);
        // start() returns false for an empty folder just as it does for a failure.
        // matchedNothing() tells the two apart: it is true only if the folder was searched and
        // gave no entry.
        EXPECT_FALSE(finder.start(tree.path("empty/*")));
        EXPECT_TRUE(finder.matchedNothing());
        const auto held = finder.folderInfo();
        const auto now = platform::entryInfo(tree.path("empty"), false);
        ASSERT_TRUE(held && now);
        EXPECT_TRUE(held->isFolder);
        // Equal inodes show that the description kept by the search belongs to the folder that the
        // path names. next() then has to return false although no entry was ever current.
        EXPECT_EQ(held->inode, now->inode);
        EXPECT_FALSE(finder.next());
    }
    {
        platform::DirectorySearch finder(false, Dots::Skipped);
        EXPECT_FALSE(finder.start(tree.path("missing/*")));
        EXPECT_FALSE(finder.matchedNothing());
        // No folder was opened here, so there is nothing to describe and folderInfo() is empty.
        EXPECT_FALSE(finder.folderInfo());
    }
    const std::u16string locked = tree.path("locked/*");
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        platform::DirectorySearch finder(false, Dots::Skipped);
        return !finder.start(locked) && !finder.matchedNothing();
    }));
}

TEST(DirectorySearchTest, ListsNamesWithInvalidBytesByNamesThatReachThem) {
    TempTree tree;
    // 0xFF occurs nowhere in UTF-8, "\xC3(" breaks off a two-byte sequence, and ED A0 80 would
    // encode a surrogate, which UTF-8 forbids. The other two names are valid, the last one needing
    // a surrogate pair in UTF-16. An invalid byte becomes one unit, 0xDC00 plus the byte, so 0xFF
    // becomes 0xDCFF, which a single "?" matches below.
    const std::vector<std::string> names = {"bad\xFF.txt", "\xC3(", "caf\xC3\xA9.txt",
                                            "\xED\xA0\x80", "\xF0\x9F\x98\x80"};
    for (const std::string& name : names) {
        // Each file holds its own name as content, so reading it through the name converted back
        // proves that the right file was reached.
        tree.file("dir/" + name, name);
    }
    std::vector<std::string> listed;
    for (const EntryInfo& entry : search(tree.path("dir/*.*"))) {
        if (entry.name == u"." || entry.name == u"..") {
            continue;
        }
        const auto native = platform::toNativeName(entry.name);
        ASSERT_TRUE(native.has_value()) << display(entry.name);
        listed.push_back(*native);
        EXPECT_EQ(tree.read("dir/" + *native), *native) << "the name reaches its own file";
    }
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    // The pattern sees the escaped bytes as characters of their own.
    EXPECT_EQ(namesOf(search(tree.path("dir/bad?.TXT"))),
              std::vector<std::u16string>{u"bad\xDCFF.txt"});
}

TEST(DirectorySearchTest, ReportsLinksAsEntriesOfTheirOwn) {
    TempTree tree;
    tree.file("dir/sub/inside.txt", "12345");
    tree.file("dir/file.txt", "12345");
    // A link's target is relative to the folder the link lies in, so "sub" here means dir/sub.
    tree.link("dir/toFolder", "sub");
    tree.link("dir/toFile", "file.txt");
    tree.link("dir/dangling", "missing");
    const auto found = byName(search(tree.path("dir/*.*")));

    struct Case {
        std::u16string name;
        bool isFolder, isLink;
    };
    // A link to a folder has isFolder false. Code that descends by isFolder, as walk() does,
    // therefore never follows a link and cannot run in circles through one.
    const std::vector<Case> cases = {
        {u"sub", true, false},    {u"file.txt", false, false}, {u"toFolder", false, true},
        {u"toFile", false, true}, {u"dangling", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(display(c.name));
        const auto it = found.find(c.name);
        ASSERT_NE(it, found.end());
        const EntryInfo& entry = it->second;
        EXPECT_EQ(entry.isFolder, c.isFolder);
        EXPECT_EQ(entry.isLink, c.isLink);
        EXPECT_EQ((entry.attributes & platform::attr::kFolder) != 0, c.isFolder);
        EXPECT_EQ((entry.attributes & platform::attr::kLink) != 0, c.isLink);
    }
    EXPECT_EQ(found.at(u"file.txt").size, 5u);
}

TEST(DirectorySearchTest, ReportsSizesAndTimes) {
    TempTree tree;
    // More than 32 bits can hold: cut to 32 bits, 5,000,000,000 would come out as 705,032,704.
    const std::uint64_t fiveGigabytes = 5'000'000'000;
    tree.sizedFile("dir/big", fiveGigabytes);
    tree.file("dir/small", "abc");
    tree.folder("dir/sub");
    tree.setModified("dir/big", 1'600'000'000);
    tree.setAccessed("dir/big", 1'500'000'000);
    // Set after the folder has received its content, because adding a file to a folder changes the
    // folder's own modification time.
    tree.setModified("dir/sub", 86'400);

    const auto found = byName(search(tree.path("dir/*")));
    const EntryInfo& big = found.at(u"big");
    EXPECT_EQ(big.size, fiveGigabytes);
    EXPECT_FALSE(big.isFolder);
    EXPECT_EQ(big.lastWrite, (platform::FileTime{1'600'000'000, 0}));
    EXPECT_EQ(big.lastAccess, (platform::FileTime{1'500'000'000, 0}));
    EXPECT_EQ(found.at(u"small").size, 3u);
    // Folders are listed with size 0, whatever size the file system gives for the folder itself.
    EXPECT_EQ(found.at(u"sub").size, 0u);
    EXPECT_EQ(found.at(u"sub").lastWrite.seconds, 86'400);
}

TEST(DirectorySearchTest, DerivesAttributesFromModeNameAndDosFlags) {
    using namespace platform::attr;
    TempTree tree;
    struct Case {
        std::string name;
        unsigned mode;
        std::uint32_t dosFlags;
        std::uint32_t withFlags;    // read-only, hidden and system bits with DOS flags read
        std::uint32_t withoutFlags; // the same bits from mode and name alone
    };
    // Mode 0464 counts as read-only although the group may write, because the owner's write bit is
    // clear. DOS flags add to what mode and name give: ".both" is read-only by mode 0444 and
    // hidden by its dot, and 0x6 adds the system bit. Flag 0x20 sets none of the three bits
    // compared.
    const std::vector<Case> cases = {
        {"plain", 0644, 0, 0, 0},
        {"readOnly", 0444, 0, kReadOnly, kReadOnly},
        {"groupOnlyWrite", 0464, 0, kReadOnly, kReadOnly},
        {".hidden", 0644, 0, kHidden, kHidden},
        {"dosReadOnly", 0644, 0x1, kReadOnly, 0},
        {"dosHidden", 0644, 0x2, kHidden, 0},
        {"dosSystem", 0644, 0x4, kSystem, 0},
        {"dosAll", 0644, 0x7, kReadOnly | kHidden | kSystem, 0},
        {"dosArchive", 0644, 0x20, 0, 0},
        {".both", 0444, 0x6, kReadOnly | kHidden | kSystem, kReadOnly | kHidden},
    };
    for (const Case& c : cases) {
        tree.file("dir/" + c.name);
        if (c.dosFlags != 0) {
            tree.setDosFlags("dir/" + c.name, c.dosFlags);
        }
        // The mode comes last, so the DOS flags are stored before a case such as ".both" takes the
        // write permission away.
        tree.setMode("dir/" + c.name, c.mode);
    }
    tree.folder("dir/hiddenFolder");
    tree.setDosFlags("dir/hiddenFolder", 0x2);

    const auto withFlags = byName(search(tree.path("dir/*.*"), true));
    const auto withoutFlags = byName(search(tree.path("dir/*.*"), false));
    // Limits the comparison to the three bits the table states. The folder below is compared
    // without the mask, so there any additional attribute would fail the test.
    constexpr std::uint32_t mask = kReadOnly | kHidden | kSystem;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string name = platform::fromNativeName(c.name);
        // at() would throw for an absent name, so the entry's presence is asserted first.
        ASSERT_EQ(withFlags.count(name), 1u);
        EXPECT_EQ(withFlags.at(name).attributes & mask, c.withFlags);
        // The mode also carries the file type in its upper bits. 07777 leaves the permission bits
        // together with set-user-ID, set-group-ID and sticky.
        EXPECT_EQ(withFlags.at(name).mode & 07777, c.mode);
        EXPECT_EQ(withoutFlags.at(name).attributes & mask, c.withoutFlags);
    }
    EXPECT_EQ(withFlags.at(u"hiddenFolder").attributes, kHidden | kFolder);
    EXPECT_EQ(withoutFlags.at(u"hiddenFolder").attributes, kFolder);
}

TEST(DirectorySearchTest, StartsInAnOpenFolderWhosePathLeavesRoomForAName) {
    TempTree tree;
    tree.file("dir/a.txt");
    // The path text is not opened: only its length in bytes counts against the kernel's limit,
    // which must leave room for a name of one byte. "." and ".." name folders whose paths are
    // no longer, so they are offered whatever the text's length; "a.txt" only where it fits.
    const std::size_t room = platform::kMaxNativePathBytes - 1;
    const std::u16string fits(room, u'x');
    // room is 4,094, so these are 2,047 letters that fill 4,094 bytes. Counting units instead of
    // bytes would also accept one more letter, which the case of 4,096 bytes rules out.
    const std::u16string wideFits(room / 2, u'\u00E9'); // two bytes each
    // The 5 is the length of "a.txt": 4,090 bytes of path and 5 of name give exactly the limit of
    // 4,095.
    const std::u16string fitsName(platform::kMaxNativePathBytes - 5, u'x');
    const std::set<std::u16string> dots{u".", u".."};
    const std::set<std::u16string> all{u".", u"..", u"a.txt"};
    struct Case {
        const char* what;
        bool open;
        std::u16string folderPath;
        std::u16string namePattern;
        bool starts;
        std::set<std::u16string> names;
    };
    const std::vector<Case> cases = {
        {"a short path", true, u"dir/", u"*.*", true, all},
        {"a path where the name ends at the limit", true, fitsName, u"*.*", true, all},
        {"a path of 4,094 bytes", true, fits, u"*.*", true, dots},
        {"a path of 4,094 bytes in two-byte letters", true, wideFits, u"*.*", true, dots},
        {"a path of 4,095 bytes", true, fits + u"x", u"*.*", false, {}},
        {"a path of 4,096 bytes in two-byte letters",
         true,
         wideFits + u"\u00E9",
         u"*.*",
         false,
         {}},
        {"no descriptor", false, u"dir/", u"*.*", false, {}},
        {"no name pattern", true, u"dir/", u"", false, {}},
        {"nothing matches", true, u"dir/", u"*.doc", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::DirectorySearch finder;
        // Opened anew for each case, because startIn() takes the descriptor over.
        FileDescriptor folder = c.open ? openFolder(tree.native("dir")) : FileDescriptor();
        // Without this check a failed open would let the cases that expect no start pass for the
        // wrong reason.
        ASSERT_EQ(folder.isOpen(), c.open);
        ASSERT_EQ(finder.startIn(std::move(folder), c.folderPath, c.namePattern), c.starts);
        if (c.starts) {
            // The text comes back exactly as it was given, although in the long cases no such
            // folder exists.
            EXPECT_EQ(finder.folderPath(), c.folderPath);
            EXPECT_EQ(nameSet(rest(finder)), c.names);
        }
    }
}

TEST(DirectorySearchTest, SkipsEntriesWhosePathWouldExceedTheKernelsLimit) {
    TempTree tree;
    // The path text below has 4,090 bytes. "a.txt" brings it to 4,095, "bb.txt" to 4,096 and "c"
    // to 4,091. The folder's order is not fixed, so an entry that is too long must be passed over
    // wherever it comes and must not end the search.
    tree.file("dir/a.txt");
    tree.file("dir/bb.txt");
    tree.file("dir/c");
    // With this folder path text, "a.txt" ends exactly at the limit and "bb.txt" one byte past.
    const std::u16string folderPath(platform::kMaxNativePathBytes - 5, u'x');
    platform::DirectorySearch finder(false, platform::DirectorySearch::Dots::Skipped);
    ASSERT_TRUE(finder.startIn(openFolder(tree.native("dir")), folderPath, u"*"));
    EXPECT_EQ(nameSet(rest(finder)), (std::set<std::u16string>{u"a.txt", u"c"}));
}

// Large folders are read in batches whose entries are described on several threads: every
// entry still comes exactly once, with its own status, and the pattern still applies.
TEST(DirectorySearchTest, LargeFoldersReturnEveryEntryWithItsOwnStatus) {
    for (const std::size_t files : {std::size_t{10}, std::size_t{100}, std::size_t{2500}}) {
        SCOPED_TRACE(files);
        TempTree tree;
        for (std::size_t i = 0; i < files; ++i) {
            // The number in the name is also the size in bytes: "f7.dat" has 7. A status attached
            // to the wrong entry therefore shows as a wrong size.
            tree.sizedFile("dir/f" + std::to_string(i) + (i % 2 == 0 ? ".txt" : ".dat"), i);
        }
        tree.folder("dir/sub");
        platform::DirectorySearch all(true, platform::DirectorySearch::Dots::Skipped);
        ASSERT_TRUE(all.start(tree.path("dir/*")));
        const auto entries = rest(all);
        // The additional entry is "sub". The count is taken from the vector, so an entry delivered
        // twice is noticed here.
        ASSERT_EQ(entries.size(), files + 1);
        std::set<std::u16string> names;
        for (const EntryInfo& entry : entries) {
            names.insert(entry.name);
            if (entry.name == u"sub") {
                EXPECT_TRUE(entry.isFolder);
                continue;
            }
            const std::string name = platform::toDisplayUtf8(entry.name);
            // substr(1) drops the "f" and stoul stops at the dot, so "f17.dat" gives 17.
            EXPECT_EQ(entry.size, std::stoul(name.substr(1))) << name;
            EXPECT_FALSE(entry.isFolder);
        }
        // As many different names as entries means that no name came twice in place of another.
        EXPECT_EQ(names.size(), files + 1);
        platform::DirectorySearch text;
        ASSERT_TRUE(text.start(tree.path("dir/*.TXT")));
        // The even numbers from 0 on have the ending ".txt", so 10 files give 5 matches. The
        // pattern's capital letters do not matter, and "sub" does not match.
        EXPECT_EQ(rest(text).size(), (files + 1) / 2);
    }
}

TEST(DirectorySearchTest, OpensOnlyRealSubfoldersOfTheFolderSearched) {
    TempTree tree;
    tree.file("dir/sub/inner.txt");
    tree.file("dir/file.txt");
    tree.link("dir/toSub", "sub");
    platform::DirectorySearch parent;
    ASSERT_TRUE(parent.start(tree.path("dir/*.*")));
    // The path ends in a separator, which is why walk() can append an entry's name to it directly.
    EXPECT_EQ(parent.folderPath(), tree.path("dir/"));
    const auto entries = byName(rest(parent));
    // The loop covers ".", "..", the file and the link as well. The two dot entries are folders,
    // yet openChildFolder() must refuse them.
    for (const auto& [name, entry] : entries) {
        SCOPED_TRACE(display(name));
        EXPECT_EQ(parent.openChildFolder(entry).isOpen(), name == u"sub");
    }

    platform::DirectorySearch child;
    // parent has already delivered its last entry and this entry is a copy, so a search must be
    // able to open subfolders even after it has come to its end.
    ASSERT_TRUE(
        child.startIn(parent.openChildFolder(entries.at(u"sub")), tree.path("dir/sub/"), u"*"));
    EXPECT_EQ(nameSet(rest(child)), (std::set<std::u16string>{u".", u"..", u"inner.txt"}));
}

TEST(DirectorySearchTest, RefusesASubfolderSwappedAfterItsEntryWasRead) {
    struct Case {
        const char* what;
        std::function<void(TempTree& tree, const TempTree& outside)> swap;
    };
    // No single check catches all of these. The link to "moved" leads to the very folder whose
    // entry was read, so comparing identities after following it would find nothing wrong; the
    // link itself has to be refused. The new folder is no link, so only its identity gives it
    // away.
    const std::vector<Case> cases = {
        {"a link to a folder outside",
         [](TempTree& tree, const TempTree& outside) { tree.link("dir/sub", outside.native()); }},
        {"a link to the very folder read",
         [](TempTree& tree, const TempTree&) { tree.link("dir/sub", "moved"); }},
        {"another real folder",
         [](TempTree& tree, const TempTree&) { tree.file("dir/sub/inner.txt"); }},
        {"a file", [](TempTree& tree, const TempTree&) { tree.file("dir/sub"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree outside;
        outside.file("secret.txt");
        TempTree tree;
        tree.file("dir/sub/inner.txt");
        platform::DirectorySearch parent;
        ASSERT_TRUE(parent.start(tree.path("dir/*.*")));
        const auto sub = advanceTo(parent, u"sub");
        ASSERT_TRUE(sub.has_value());
        // Renamed rather than deleted: the old folder keeps its inode, so the folder made in its
        // place cannot be given the same number and pass for it.
        moveItem(tree, "dir/sub", "dir/moved");
        c.swap(tree, outside);
        RecordingReadFailures failures;
        EXPECT_FALSE(parent.openChildFolder(*sub).isOpen());
        EXPECT_EQ(failures.describe(), "") << "a change is no read failure";
    }
}

// Every entry a walk of search yields, descending into subfolders the way the listers do, as
// paths relative to root.
void walk(platform::DirectorySearch& search, const std::u16string& root,
          std::set<std::string>& seen) {
    do {
        const EntryInfo& entry = search.entry();
        const std::u16string path = search.folderPath() + entry.name;
        // root has no separator at its end, so one more unit is cut off. With root "/t", the path
        // "/t/top/a" becomes "top/a".
        seen.insert(display(std::u16string_view(path).substr(root.size() + 1)));
        if (!entry.isFolder) {
            continue;
        }
        platform::DirectorySearch child(false, platform::DirectorySearch::Dots::Skipped);
        // startIn() returns false for a subfolder that could not be opened and for an empty one
        // alike. In both cases the walk goes on with the next entry, and the subfolder's own name
        // is already in seen.
        if (child.startIn(search.openChildFolder(entry), path + u"/", u"*")) {
            walk(child, root, seen);
        }
    } while (search.next());
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    // The set gives the names sorted, and each one is followed by a space, including the last. The
    // expected texts are written in exactly this form.
    for (const std::string& name : names) {
        text += name + " ";
    }
    return text;
}

TEST(DirectorySearchTest, ReportsAFolderThatCannotBeOpenedOrReadOnceAndGoesOnWithTheRest) {
    constexpr unsigned kOpen = __NR_openat;
    constexpr unsigned kRead = __NR_getdents64;
    enum class Before { Nothing, Remove, Link }; // what happens to the folder right before
    const std::string everything = "top/a top/sub top/sub/b ";
    const std::string notSub = "top/a top/sub ";
    const struct {
        const char* what;
        const char* folder;
        unsigned call;
        int nth;
        int error;
        Before before;
        std::string seen; // the walk's entries
        std::string reported;
    } cases[] = {
        {"the folder cannot be opened", "top", kOpen, 0, EACCES, Before::Nothing, "",
         "top EACCES;"},
        {"the folder cannot be read", "top", kRead, 1, EIO, Before::Nothing, "", "top EIO;"},
        {"the folder fails after its first records", "top", kRead, 2, EIO, Before::Nothing,
         everything, "top EIO;"},
        {"a subfolder cannot be opened", "top/sub", kOpen, 0, EIO, Before::Nothing, notSub,
         "top/sub EIO;"},
        {"no descriptor is left for a subfolder", "top/sub", kOpen, 0, EMFILE, Before::Nothing,
         notSub, "top/sub EMFILE;"},
        {"a subfolder cannot be read", "top/sub", kRead, 1, EIO, Before::Nothing, notSub,
         "top/sub EIO;"},
        {"a subfolder removed before it is opened", "top/sub", kOpen, 0, 0, Before::Remove, notSub,
         ""},
        {"a subfolder removed before it is read", "top/sub", kRead, 1, 0, Before::Remove, notSub,
         ""},
        {"a subfolder replaced by a link", "top/sub", kOpen, 0, 0, Before::Link, notSub, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("top/a");
        tree.file("top/sub/b");
        // Resolved now, while the folder still exists under its name; the actions below remove or
        // replace it later.
        const std::string folder = std::filesystem::canonical(tree.native(c.folder));
        SystemCallFault fault{c.call, folder, c.nth, c.error};
        if (c.before == Before::Remove) {
            fault.before = [folder] { std::filesystem::remove_all(folder); };
        } else if (c.before == Before::Link) {
            fault.before = [folder] {
                // The contents survive under the new name and the link leads to them. A walk that
                // followed the link would list top/sub/b, which this case does not expect.
                std::filesystem::rename(folder, folder + "-moved");
                std::filesystem::create_directory_symlink(folder + "-moved", folder);
            };
        }
        const std::u16string root = tree.path();
        const std::string outcome =
            testing_support::runRefereed({kOpen, kRead}, testing_support::applying({fault}), [&] {
                RecordingReadFailures failures;
                std::set<std::string> seen;
                platform::DirectorySearch search(false, platform::DirectorySearch::Dots::Skipped);
                if (search.start(tree.path("top/*"))) {
                    walk(search, root, seen);
                }
                // What was seen and what was reported travel back in a single string. The bar
                // keeps the two apart when either is empty.
                return joined(seen) + "| " + failures.describe(root);
            });
        EXPECT_EQ(outcome, c.seen + "| " + c.reported);
    }
}

} // namespace
