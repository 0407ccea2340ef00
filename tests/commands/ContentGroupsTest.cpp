// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ContentGroups.h"

#include "RecordingReadFailures.h"
#include "SystemCallFilter.h"
#include "TempTree.h"
#include "platform/HeldFolder.h"
#include "platform/ParallelWork.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using commands::ContentGroups;
using commands::FailureKind;
using commands::FileFailure;
using testing_support::TempTree;

using Groups = std::vector<std::vector<std::string>>;

// Sets the process's helper limit for the life of the object, so that a parallel comparison
// takes the same number of threads on every machine.
class HelperLimit {
public:
    explicit HelperLimit(unsigned helpers) : saved_(platform::ParallelWork::helperLimit()) {
        platform::ParallelWork::setHelperLimit(helpers);
    }
    ~HelperLimit() { platform::ParallelWork::setHelperLimit(saved_); }
    HelperLimit(const HelperLimit&) = delete;
    HelperLimit& operator=(const HelperLimit&) = delete;

private:
    unsigned saved_;
};

// Reproducible bytes: one seed always gives the same content.
std::string content(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761U + 1;
    for (char& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        // The top byte is taken because the low bits of such a generator, which counts modulo a
        // power of two, repeat after very few steps; the lowest bit would merely alternate.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string changedAt(std::string bytes, std::size_t at) {
    // XOR with a value other than zero changes the byte whatever it was, for example 'a' (0x61)
    // becomes 0x3B. The string is taken by value, so the caller's bytes stay as they are; at must
    // be below the size.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
}

// A name starting with "/" is taken as it stands, any other as a name in the tree.
std::u16string pathOf(const TempTree& tree, const std::string& name) {
    return name.starts_with('/') ? platform::fromNativeName(name) : tree.path(name);
}

// Keeps the order and any duplicates, so that index i of the result belongs to names[i]. namesOf
// and identitiesHold rely on this to get from a grouped file back to its name.
std::vector<std::u16string> pathsOf(const TempTree& tree, const std::vector<std::string>& names) {
    std::vector<std::u16string> paths;
    for (const std::string& name : names) {
        paths.push_back(pathOf(tree, name));
    }
    return paths;
}

Groups namesOf(const ContentGroups& result, const std::vector<std::string>& names) {
    Groups groups;
    for (const auto& group : result.groups) {
        groups.emplace_back();
        for (const commands::GroupedFile& file : group) {
            // at() throws for an index outside the list, so a wrong index ends the test instead of
            // reading past the names. Further names of a file, held in otherNames, do not show up
            // here.
            groups.back().push_back(names.at(file.index));
        }
    }
    return groups;
}

// Every grouped file is still, right after grouping, the file that was compared.
bool identitiesHold(const TempTree& tree, const ContentGroups& result,
                    const std::vector<std::string>& names) {
    for (const auto& group : result.groups) {
        for (const commands::GroupedFile& file : group) {
            if (!commands::isSameFile(pathOf(tree, names.at(file.index)), file.identity)) {
                return false;
            }
        }
    }
    return true;
}

// One size is stated for all the names, so the files must really have that length unless a test is
// about files that do not.
ContentGroups groupNames(const TempTree& tree, const std::vector<std::string>& names,
                         std::uint64_t size) {
    const std::vector<std::u16string> paths = pathsOf(tree, names);
    return commands::groupEqualSizedFiles(paths, size);
}

TEST(ContentGroupsTest, GroupsExactlyTheFilesWhoseBytesAreAllEqual) {
    const std::string mid = content(300'000, 1);
    // The 17 bytes over 9 MB keep the size from being a multiple of 64 KB, so a reader that goes
    // by such blocks ends on a short one, and the last byte lies in it.
    const std::string big = content(9 * 1024 * 1024 + 17, 2);
    const std::string block = content(64 * 1024, 3);
    const std::string overBlock = content(64 * 1024 + 1, 4);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // name and bytes, listed order
        Groups groups;
    };
    // Where three files give no group, each differs from both others. With the middle changed, b
    // differs from a at 150000 and c at 130000, so b and c also differ from each other. The
    // crosswise pairs show that a group is placed by its first file: x1 comes before y1.
    const std::vector<Case> cases = {
        {"all equal", {{"a", mid}, {"b", mid}, {"c", mid}}, {{"a", "b", "c"}}},
        {"small, only the last byte differs",
         {{"a", "abcdef"}, {"b", "abcdeF"}, {"c", "abcdef"}},
         {{"a", "c"}}},
        {"only the last byte differs",
         {{"a", mid}, {"b", changedAt(mid, mid.size() - 1)}, {"c", mid}},
         {{"a", "c"}}},
        {"only the first byte differs",
         {{"a", mid}, {"b", changedAt(mid, 0)}, {"c", mid}},
         {{"a", "c"}}},
        {"only the middle differs",
         {{"a", mid}, {"b", changedAt(mid, mid.size() / 2)}, {"c", changedAt(mid, 130'000)}},
         {}},
        {"same middle, different ends",
         {{"a", changedAt(mid, 10)}, {"b", changedAt(mid, 290'000)}, {"c", mid}},
         {}},
        {"several megabytes, only the last byte differs",
         {{"a", big}, {"b", changedAt(big, big.size() - 1)}, {"c", big}},
         {{"a", "c"}}},
        {"exactly one block, last byte differs",
         {{"a", block}, {"b", changedAt(block, block.size() - 1)}, {"c", block}},
         {{"a", "c"}}},
        {"one byte over a block, last byte differs",
         {{"a", overBlock}, {"b", changedAt(overBlock, overBlock.size() - 1)}, {"c", overBlock}},
         {{"a", "c"}}},
        {"two pairs listed crosswise",
         {{"x1", mid}, {"y1", changedAt(mid, 5)}, {"x2", mid}, {"y2", changedAt(mid, 5)}},
         {{"x1", "x2"}, {"y1", "y2"}}},
        {"nothing repeats", {{"a", "one"}, {"b", "two"}, {"c", "six"}}, {}},
        {"empty files", {{"e1", ""}, {"e2", ""}, {"e3", ""}}, {{"e1", "e2", "e3"}}},
        {"names that are not UTF-8",
         {{"\xff\xfe", "same"}, {"caf\xe9.txt", "same"}, {"sub\x80/ok", "same"}},
         {{"\xff\xfe", "caf\xe9.txt", "sub\x80/ok"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : c.files) {
            // The call gets one size for the whole case, taken from the first file; a file of
            // another length here would make the case test something else.
            ASSERT_EQ(bytes.size(), c.files.front().second.size());
            tree.file(name, bytes);
            names.push_back(name);
        }
        const ContentGroups result = groupNames(tree, names, c.files.front().second.size());
        EXPECT_EQ(namesOf(result, names), c.groups);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_TRUE(identitiesHold(tree, result, names));
    }
}

TEST(ContentGroupsTest, GroupsThousandsOfFilesOfOneSize) {
    struct Case {
        const char* what;
        std::size_t files;
        std::size_t size;
        std::size_t contents; // file i holds content i % contents
        std::size_t differAt; // where the contents differ
    };
    // The totals grow from 300 KB (3000 files of 100 bytes) to 40 MB (1000 files of 40000 bytes),
    // while the number of contents stays small, so that the groups get large.
    const std::vector<Case> cases = {
        {"small files, few contents", 3000, 100, 7, 50},
        {"more than one block, differing at the end", 150, 70'000, 3, 69'999},
        {"more than one block, all equal", 130, 70'000, 1, 0},
        {"more than memory holds, differing in the middle", 1000, 40'000, 2, 20'000},
        {"more than memory holds, all equal", 900, 40'000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const std::string base = content(c.size, 7);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.files; ++i) {
            names.push_back("f" + std::to_string(i));
            std::string bytes = base;
            // Adds the content number to one byte, so files with equal i % contents are equal and
            // all others differ there. With 7 contents file 8 gets 8 % 7 = 1 and matches f1. The
            // sum may wrap, but fewer than 256 contents still give different bytes.
            bytes[c.differAt] =
                static_cast<char>(bytes[c.differAt] + static_cast<int>(i % c.contents));
            tree.file(names.back(), bytes);
        }
        // Content k first appears in file k, so a group's place in this vector is also the order
        // of its first file, the order in which the result must list the groups.
        Groups expected(c.contents);
        for (std::size_t i = 0; i < c.files; ++i) {
            expected[i % c.contents].push_back(names[i]);
        }
        const ContentGroups result = groupNames(tree, names, c.size);
        EXPECT_EQ(namesOf(result, names), expected);
        EXPECT_TRUE(result.failures.empty());
    }
}

// Counts the comparison's block reads and sets the stop flag at one of them, as a stop request
// arrives while a comparison runs.
struct StopAtRead {
    // The fields are static because the hook is a plain function without an object to work on; so
    // two of these counters cannot be active at once. The count is atomic because reads happen on
    // several threads.
    static inline std::atomic<int> reads{0};
    static inline int stopAt = -1;
    static inline std::atomic<std::int32_t>* flag = nullptr;

    static void hook(const char* name) {
        // The name is tested first, so other test points do not count. The increment gives every
        // read its own number from 1 on, so exactly one thread sees stopAt and sets the flag; with
        // 0 or -1 the number never matches.
        if (std::string_view(name) == "compare:read" && ++reads == stopAt) {
            flag->store(1);
        }
    }
    StopAtRead(std::atomic<std::int32_t>& stop, int at) {
        // The fields are set before the hook is installed, since the hook may run as soon as a
        // comparison begins and writes through flag. The stop flag must outlive this object.
        reads = 0;
        stopAt = at;
        flag = &stop;
        platform::setTestPointHook(&hook);
    }
    // Takes the hook away before the flag it points to can go out of scope. This is also why
    // copying is ruled out: the first copy destroyed would end the counting for the others.
    ~StopAtRead() { platform::setTestPointHook(nullptr); }
    StopAtRead(const StopAtRead&) = delete;
    StopAtRead& operator=(const StopAtRead&) = delete;
};

// The caller's stop flag ends a comparison before its next block on every thread: the call
// tells that it stopped and hands out nothing it found, neither groups nor failures.
TEST(ContentGroupsTest, AStopEndsTheComparisonBeforeTheNextBlock) {
    struct Case {
        const char* what;
        std::size_t files;
        std::size_t size;
        unsigned threads;
        int stopAt; // the block read that sets the flag; 0: set before the call, -1: never
    };
    const std::vector<Case> cases = {
        {"never asked", 6, 300'000, 1, -1},
        {"asked before the call", 6, 300'000, 1, 0},
        {"files held open together", 6, 300'000, 1, 9},
        {"two large files, between their blocks", 2, 9 * 1024 * 1024, 1, 6},
        {"a large group on four threads", 300, 70'000, 4, 50},
        {"more than memory holds, on four threads", 900, 40'000, 4, 700},
    };
    const HelperLimit limit(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const std::string bytes = content(c.size, 11);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.files; ++i) {
            names.push_back("f" + std::to_string(i));
            tree.file(names.back(), bytes);
        }
        std::atomic<std::int32_t> stop{c.stopAt == 0 ? 1 : 0};
        commands::GroupingOptions options;
        options.parallel = c.threads > 1;
        options.stop = &stop;
        const std::vector<std::u16string> paths = pathsOf(tree, names);
        ContentGroups result;
        int reads = 0;
        {
            const StopAtRead counting(stop, c.stopAt);
            result = commands::groupEqualSizedFiles(paths, c.size, nullptr, options);
            reads = StopAtRead::reads.load();
        }
        if (c.stopAt < 0) {
            EXPECT_FALSE(result.stopped);
            EXPECT_EQ(namesOf(result, names), Groups{names});
            continue;
        }
        EXPECT_TRUE(result.stopped);
        EXPECT_TRUE(result.groups.empty());
        EXPECT_TRUE(result.failures.empty()) << "a stop is no failure of a file";
        // The read that set the flag is not made; each other thread ends at its next one.
        EXPECT_GE(reads, c.stopAt);
        EXPECT_LE(reads, c.stopAt + static_cast<int>(c.threads) - 1);
        if (c.stopAt == 0) {
            EXPECT_EQ(result.bytesRead, 0u);
        }
    }
}

TEST(ContentGroupsTest, NeverGroupsTwoPathsOfOneFile) {
    struct Case {
        const char* what;
        std::vector<std::string> listed;
        Groups groups;
    };
    // By their bytes the two names of one file are always equal, so only the identity of the file
    // can keep them apart. The last case has two different path strings for it, so comparing paths
    // would not be enough. Which name stands for the file depends on the listed order alone: a in
    // one case, a-link in another.
    const std::vector<Case> cases = {
        {"a file and its hard link", {"a", "a-link"}, {}},
        {"a hard link and a copy: the first path stands for the file",
         {"a", "a-link", "copy"},
         {{"a", "copy"}}},
        {"the link listed first", {"a-link", "copy", "a"}, {{"a-link", "copy"}}},
        {"one path listed twice", {"a", "a"}, {}},
        {"one path twice and a copy", {"a", "copy", "a"}, {{"a", "copy"}}},
        {"one file reached through two folder paths", {"sub/f", "sub/../sub/f"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("a", "same bytes");
        tree.file("copy", "same bytes");
        tree.file("sub/f", "same bytes");
        // The link is made in every case, even when it is not listed. In the cases with one path
        // twice, a therefore has a second name on disk that must change nothing.
        ASSERT_EQ(::link(tree.native("a").c_str(), tree.native("a-link").c_str()), 0);
        const ContentGroups result = groupNames(tree, c.listed, 10);
        EXPECT_EQ(namesOf(result, c.listed), c.groups);
        EXPECT_TRUE(result.failures.empty());
    }
}

TEST(ContentGroupsTest, LeavesOutWhatIsNoRegularFile) {
    struct Case {
        const char* what;
        std::vector<std::string> listed;
        std::uint64_t size;
        Groups groups;
    };
    // Links are listed with the size of the file they lead to, and the other kinds with size 0
    // beside empty files, so the stated size gives no reason to leave them out. It must be the
    // type that does.
    const std::vector<Case> cases = {
        {"a link to a file", {"a", "link-to-a"}, 10, {}},
        {"a link among copies", {"link-to-a", "a", "b"}, 10, {{"a", "b"}}},
        {"a dangling link", {"dangling", "a"}, 10, {}},
        {"a FIFO", {"fifo", "e1"}, 0, {}},
        {"a FIFO, a device and empty files", {"fifo", "e1", "/dev/null", "e2"}, 0, {{"e1", "e2"}}},
        {"a folder", {"folder", "e1", "e2"}, 0, {{"e1", "e2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("a", "same bytes");
        tree.file("b", "same bytes");
        tree.file("e1");
        tree.file("e2");
        tree.link("link-to-a", "a");
        tree.link("dangling", "nowhere");
        tree.folder("folder");
        // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait
        // forever and the test would hang.
        ASSERT_EQ(mkfifo(tree.native("fifo").c_str(), 0644), 0);
        const ContentGroups result = groupNames(tree, c.listed, c.size);
        EXPECT_EQ(namesOf(result, c.listed), c.groups);
        // What is no regular file is left out in silence, even a dangling link. That differs from
        // a listed path that does not exist, which is reported with ENOENT.
        EXPECT_TRUE(result.failures.empty());
    }
}

TEST(ContentGroupsTest, ReportsFilesThatCannotBeRead) {
    struct Case {
        const char* what;
        std::vector<std::string> listed;
        Groups groups;
        std::vector<FileFailure> failures;
    };
    const std::vector<Case> cases = {
        {"an unreadable copy among copies",
         {"a", "locked", "b"},
         {{"a", "b"}},
         {{1, FailureKind::Open, EACCES}}},
        {"an unreadable file and one other", {"locked", "a"}, {}, {{0, FailureKind::Open, EACCES}}},
        {"a copy in a folder that cannot be entered",
         {"a", "closed/c", "b"},
         {{"a", "b"}},
         {{1, FailureKind::Open, EACCES}}},
        {"a large unreadable copy",
         {"large1", "large-locked", "large2"},
         {{"large1", "large2"}},
         {{1, FailureKind::Open, EACCES}}},
    };
    const std::string large = content(200'000, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        for (const char* name : {"a", "b", "locked", "closed/c"}) {
            tree.file(name, "same bytes");
        }
        for (const char* name : {"large1", "large2", "large-locked"}) {
            tree.file(name, large);
        }
        tree.setMode("locked", 0);
        tree.setMode("large-locked", 0);
        tree.setMode("closed", 0700);
        const std::uint64_t size = c.listed.front().starts_with("large") ? large.size() : 10;
        // Each such file is also told to the read-failure report.
        std::string reported;
        for (const FileFailure& failure : c.failures) {
            reported += c.listed[failure.index] + " EACCES;";
        }
        const std::u16string root = tree.path();
        const bool asExpected = testing_support::runWithoutPrivileges([&] {
            testing_support::RecordingReadFailures failures;
            const ContentGroups result = groupNames(tree, c.listed, size);
            return namesOf(result, c.listed) == c.groups && result.failures == c.failures &&
                   failures.describe(root) == reported;
        });
        EXPECT_TRUE(asExpected);
    }
}

TEST(ContentGroupsTest, ReportsFilesThatChangedSinceTheyWereListed) {
    struct Case {
        const char* what;
        std::vector<std::string> listed;
        std::uint64_t size; // as listed
        Groups groups;
        std::vector<FileFailure> failures;
    };
    TempTree tree;
    tree.file("a", "same bytes");
    tree.file("b", "same bytes");
    tree.file("grown", "same bytes and more");
    tree.file("shrunk", "same");
    const std::vector<Case> cases = {
        {"a file that grew", {"a", "grown", "b"}, 10, {{"a", "b"}}, {{1, FailureKind::Changed, 0}}},
        {"a file that shrank",
         {"shrunk", "a", "b"},
         10,
         {{"a", "b"}},
         {{0, FailureKind::Changed, 0}}},
        {"a file that is gone",
         {"a", "gone", "b"},
         10,
         {{"a", "b"}},
         {{1, FailureKind::Open, ENOENT}}},
        {"a file listed with the size of another",
         {"a", "grown"},
         19,
         {},
         {{0, FailureKind::Changed, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::RecordingReadFailures failures;
        const ContentGroups result = groupNames(tree, c.listed, c.size);
        EXPECT_EQ(namesOf(result, c.listed), c.groups);
        EXPECT_EQ(result.failures, c.failures);
        EXPECT_EQ(failures.describe(), "") << "a change is no read failure";
    }
}

TEST(ContentGroupsTest, ReportsPathsNoFileNameCanCarry) {
    TempTree tree;
    tree.file("a", "same bytes");
    tree.file("b", "same bytes");
    struct Case {
        const char* what;
        std::u16string path;
        int error;
    };
    // Linux takes paths of up to 4096 bytes with the closing zero, which 4100 characters exceed. A
    // lone surrogate is half a character and has no UTF-8 form, so that path cannot even be turned
    // into a file name.
    const std::vector<Case> cases = {
        {"longer than the kernel takes", tree.path("a") + u"/" + std::u16string(4100, u'x'),
         ENAMETOOLONG},
        {"a lone surrogate", tree.path() + u"/" + std::u16string(1, char16_t{0xD800}), EILSEQ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::u16string> paths = {c.path, tree.path("a"), tree.path("b")};
        const ContentGroups result = commands::groupEqualSizedFiles(paths, 10);
        ASSERT_EQ(result.groups.size(), 1U);
        EXPECT_EQ(result.groups.front().size(), 2U);
        // The bad path stands first on purpose: its failure has index 0, and the two files after
        // it are still compared.
        EXPECT_EQ(result.failures, (std::vector<FileFailure>{{0, FailureKind::Open, c.error}}));
    }
}

TEST(ContentGroupsTest, TellsWhetherAPathIsStillTheComparedFile) {
    const std::time_t listedTime = 1'000'000;
    struct Case {
        const char* what;
        std::function<void(TempTree&)> change;
        bool same;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](TempTree&) {}, true},
        {"renamed away and back",
         [](TempTree& tree) {
             ASSERT_EQ(std::rename(tree.native("y").c_str(), tree.native("z").c_str()), 0);
             ASSERT_EQ(std::rename(tree.native("z").c_str(), tree.native("y").c_str()), 0);
         },
         true},
        {"replaced by an identical file of the same time",
         [&](TempTree& tree) {
             tree.file("new", "same bytes");
             tree.setModified("new", listedTime);
             ASSERT_EQ(std::rename(tree.native("new").c_str(), tree.native("y").c_str()), 0);
         },
         false},
        {"touched", [&](TempTree& tree) { tree.setModified("y", listedTime + 1); }, false},
        {"rewritten with other bytes of the same size",
         [](TempTree& tree) { tree.file("y", "SAME BYTES"); }, false},
        {"grown, time kept",
         [&](TempTree& tree) {
             tree.file("y", "same bytes and more");
             tree.setModified("y", listedTime);
         },
         false},
        {"turned into a link to a copy",
         [](TempTree& tree) {
             ASSERT_EQ(unlink(tree.native("y").c_str()), 0);
             tree.link("y", "x");
         },
         false},
        {"removed", [](TempTree& tree) { ASSERT_EQ(unlink(tree.native("y").c_str()), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("x", "same bytes");
        tree.file("y", "same bytes");
        tree.setModified("x", listedTime);
        tree.setModified("y", listedTime);
        const ContentGroups result = groupNames(tree, {"x", "y"}, 10);
        ASSERT_EQ(result.groups.size(), 1U);
        ASSERT_EQ(result.groups.front().size(), 2U);
        const commands::FileIdentity identity = result.groups.front()[1].identity;
        c.change(tree);
        testing_support::RecordingReadFailures failures;
        EXPECT_EQ(commands::isSameFile(tree.path("y"), identity), c.same);
        EXPECT_TRUE(commands::isSameFile(tree.path("x"), result.groups.front()[0].identity));
        EXPECT_EQ(failures.describe(), "") << "a change is no read failure";
    }
}

// Right before a copy goes, its kept file cannot be examined: that is no change but a failure.
TEST(ContentGroupsTest, AFileThatCannotBeExaminedIsNotTheComparedFileAndIsReported) {
    TempTree tree;
    tree.file("x", "same bytes");
    tree.file("y", "same bytes");
    const ContentGroups result = groupNames(tree, {"x", "y"}, 10);
    ASSERT_EQ(result.groups.size(), 1U);
    const commands::FileIdentity identity = result.groups.front()[1].identity;
    const platform::HeldFolder scope = platform::HeldFolder::open(tree.path());
    ASSERT_TRUE(scope.isOpen());
    const std::string failing = std::filesystem::canonical(tree.native("y"));
    const std::u16string root = tree.path();
    const std::string outcome = testing_support::runRefereed(
        {__NR_openat2}, testing_support::applying({{__NR_openat2, failing, 0, EIO}}), [&] {
            testing_support::RecordingReadFailures failures;
            const bool same = commands::isSameFile(tree.path("y"), identity, &scope);
            return std::string(same ? "same" : "not the same") + " | " + failures.describe(root);
        });
    EXPECT_EQ(outcome, "not the same | y EIO;");
}

// Writes bytes into a file that exists, at offset.
void writeAt(const TempTree& tree, const std::string& name, std::uint64_t offset,
             std::string_view bytes) {
    // Opened without O_CREAT and O_TRUNC, so a missing file is an error and the existing bytes
    // stay. The size stays too, as long as offset plus length does not pass the end; pwrite would
    // extend the file.
    const int fd = ::open(tree.native(name).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(ContentGroupsTest, ReadsASampleOfFilesThatDifferLateAndEveryByteOfCopiesOnce) {
    constexpr std::size_t kMB = 1024 * 1024;
    constexpr std::uint64_t kSample = 8 * 1024; // the most a block at the end or middle costs
    struct File {
        std::string name;
        // Each change adds a number to the byte at a position. Files without changes are all equal
        // to the base content.
        std::vector<std::pair<std::size_t, int>> changes = {}; // where a byte differs, and by what
    };
    const auto numbered = [](std::size_t count, const std::function<File(std::size_t)>& fileOf) {
        std::vector<File> files;
        for (std::size_t i = 0; i < count; ++i) {
            files.push_back(fileOf(i));
        }
        return files;
    };
    const auto nameOf = [](std::size_t i) { return "f" + std::to_string(i); };
    const auto allOf = [&](std::size_t count) {
        Groups groups(1);
        for (std::size_t i = 0; i < count; ++i) {
            groups.front().push_back(nameOf(i));
        }
        return groups;
    };
    struct Case {
        const char* what;
        std::size_t size;
        std::vector<File> files; // listed order
        Groups groups;
        // A limit on bytesRead for the whole call. A result with the right groups still fails if
        // it read more than the method should need.
        std::uint64_t mostRead;
        bool exactly = false; // mostRead is what is read, to the byte
        bool sparse = false;  // all zeros, without blocks on disk
    };
    const std::size_t big = 4 * kMB;
    // How limits are counted: among the copies, b and d fall out at their end block for one sample
    // each, e passes there and falls out in the middle for two, which makes 4 samples besides the
    // two copies read in full. A difference at the start costs each file both samples and 64 KB,
    // so 2 * (16384 + 65536) = 163840 bytes. For 70 large copies the first is read with 63 others
    // and again with the remaining 6, so 70 + 1 = 71 files' worth.
    const std::vector<Case> cases = {
        {"a pair of copies of 4 MB is read once", big, {{"a"}, {"b"}}, {{"a", "b"}}, 2 * big, true},
        {"copies among files that differ at the end or in the middle",
         big,
         {{"a"}, {"b", {{big - 1, 1}}}, {"c"}, {"d", {{big - 3000, 1}}}, {"e", {{big / 2 + 7, 1}}}},
         {{"a", "c"}},
         2 * big + 4 * kSample},
        {"files that differ only in their last byte cost a block each",
         2 * kMB + 1,
         numbered(8,
                  [&](std::size_t i) {
                      // The size is 2 * kMB + 1, so index 2 * kMB is the last byte. File 0 adds 0
                      // and keeps the base byte, and the other seven each add a different number,
                      // so no two are equal.
                      return File{nameOf(i), {{2 * kMB, int(i)}}};
                  }),
         {},
         8 * kSample},
        {"files that differ at the start cost the blocks up to there",
         big,
         {{"a", {{10, 1}}}, {"b"}},
         {},
         2 * (2 * kSample + 64 * 1024)},
        {"more files than are held open, each differing in its last byte",
         40'000,
         numbered(150,
                  [&](std::size_t i) {
                      // The numbers go up to 149 and so stay below 256, where the byte would start
                      // to repeat and files would become equal.
                      return File{nameOf(i), {{39'999, int(i)}}};
                  }),
         {},
         150 * kSample},
        {"more copies than are held open are each read once", 40'000,
         numbered(100, [&](std::size_t i) { return File{nameOf(i)}; }), allOf(100), 100 * 40'000,
         true},
        {"large copies, more than are held open: the first is read again for each 63 others",
         2 * kMB, numbered(70, [&](std::size_t i) { return File{nameOf(i)}; }), allOf(70),
         71 * 2 * kMB, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const std::string base = c.sparse ? std::string() : content(c.size, 11);
        std::vector<std::string> names;
        for (const File& file : c.files) {
            if (c.sparse) {
                // Seventy files of 2 MB would fill 140 MB if they were written; a sparse file has
                // the size without the blocks and reads as zeros.
                tree.sizedFile(file.name, c.size);
            } else {
                std::string bytes = base;
                for (const auto& [at, by] : file.changes) {
                    bytes[at] = static_cast<char>(bytes[at] + by);
                }
                tree.file(file.name, bytes);
            }
            names.push_back(file.name);
        }
        const ContentGroups result = groupNames(tree, names, c.size);
        EXPECT_EQ(namesOf(result, names), c.groups);
        EXPECT_TRUE(result.failures.empty());
        if (c.exactly) {
            // Both directions matter for copies: fewer bytes would mean that some were never
            // compared, more that some were read twice.
            EXPECT_EQ(result.bytesRead, c.mostRead);
        } else {
            EXPECT_LE(result.bytesRead, c.mostRead);
        }
    }
}

// Enough files of one size for a call to read them on several threads, in every shape the
// grouping handles: a large class of copies (more than are held open), two files that differ from
// it only where no sample looks, pairs and single files that differ at the start, in the middle, at
// the end, just before the end and after the first blocks, a hard link among the copies and one to
// a single file, and a copy that cannot be opened. Files are sparse: zeros with marks.
struct MixedSet {
    std::vector<std::string> listed; // in the order the call gets them
    Groups groups;                   // expected
    std::vector<FileFailure> failures;
    std::size_t linkedIndex = 0; // the listed copy with a second listed name
    std::size_t linkIndex = 0;   // that second name
};

MixedSet makeMixedSet(TempTree& tree, std::uint64_t size) {
    // A place near the end but away from the last bytes: 20480 before the end for 1.5 MB, 1000
    // before it for the small sizes.
    const std::uint64_t late = size > 64 * 1024 ? size - 5 * 4096 : size - 1000;
    const std::uint64_t afterFirstBlocks = size > 1024 * 1024 ? 200'000 : size / 4;
    // Keys pick their place by j % 5, so pairs and single files are spread evenly over all five
    // places.
    const std::uint64_t placeOf[] = {8, size / 2 + 16, size - 8, late, afterFirstBlocks};
    std::vector<std::pair<std::string, std::string>> files; // name, content key
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> marks;
    const auto add = [&](const std::string& name, const std::string& key) {
        files.emplace_back(name, key);
    };
    // These files get no entry in marks and stay all zeros. Seventy are more than the 64 that are
    // held open together.
    for (int i = 0; i < 70; ++i) {
        add("many" + std::to_string(i), "many");
    }
    marks["stray"] = {{size > 1024 * 1024 ? 500'000 : size / 3, "stray"}};
    add("stray0", "stray");
    add("stray1", "stray");
    for (int j = 0; j < 40; ++j) {
        const std::string key = "pair" + std::to_string(j);
        // The key itself is the text written, so files with different keys differ even when their
        // marks stand at the same place, and the two files of a pair are equal.
        marks[key] = {{placeOf[j % 5], key}};
        add(key + "a", key);
        add(key + "b", key);
    }
    for (int j = 0; j < 110; ++j) {
        const std::string key = "single" + std::to_string(j);
        marks[key] = {{placeOf[j % 5], key}};
        add(key, key);
    }
    // Has the contents of the large class, so it would join that group if it could be opened. It
    // must turn up as a failure instead.
    add("locked", "many");
    for (const auto& [name, key] : files) {
        tree.sizedFile(name, size);
        for (const auto& [at, text] : marks[key]) {
            // Keeps the mark inside the file. "single102" has 9 characters and its place is size -
            // 8; for 4096 bytes it goes to 4087 instead of 4088, as the file would otherwise grow
            // by one byte and no longer have the listed size.
            writeAt(tree, name, std::min<std::uint64_t>(at, size - text.size()), text);
        }
    }
    tree.setMode("locked", 0);
    EXPECT_EQ(::link(tree.native("many5").c_str(), tree.native("many5-link").c_str()), 0);
    EXPECT_EQ(::link(tree.native("single3").c_str(), tree.native("single3-link").c_str()), 0);
    // The links join the list only after the loop above, which would otherwise create and mark
    // them as files of their own. With a key of its own single3-link gets no partner, and neither
    // does single3: two names of one file are no pair.
    files.emplace_back("many5-link", "many5-link");
    files.emplace_back("single3-link", "single3-link");

    // Listed in an order unrelated to the order the files were made in.
    MixedSet set;
    const std::size_t count = files.size();
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) {
        // A step of 97 visits each of the 265 files exactly once, because 97 and 265 have no
        // common factor; another number of files must keep that. The order starts with files 13,
        // 110 and 207.
        const auto& [name, key] = files[(i * 97 + 13) % count];
        set.listed.push_back(name);
        keys.push_back(key);
    }
    // Of the two names of one file the first listed stands for it; the other is no copy.
    std::map<std::string, std::vector<std::string>> byKey;
    bool linkSeen = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = set.listed[i];
        if (name == "locked") {
            set.failures.push_back({i, FailureKind::Open, EACCES});
        } else if (name == "many5" || name == "many5-link") {
            (linkSeen ? set.linkIndex : set.linkedIndex) = i;
            // Whichever of the two names is listed first goes into the large class. The key is
            // written out because the link was listed under a key of its own and would otherwise
            // end up alone.
            if (!linkSeen) {
                byKey["many"].push_back(name);
            }
            linkSeen = true;
        } else {
            byKey[keys[i]].push_back(name);
        }
    }
    for (auto& [key, names] : byKey) {
        // Drops the single files, which leaves the large class, the stray pair and the 40 pairs:
        // 42 groups.
        if (names.size() > 1) {
            set.groups.push_back(names); // in listed order already
        }
    }
    const auto firstIndex = [&](const std::vector<std::string>& group) {
        return std::find(set.listed.begin(), set.listed.end(), group.front()) - set.listed.begin();
    };
    // The map hands out its groups in the order of their keys, while the result has them by their
    // first listed file, so they are put in that order here.
    std::sort(set.groups.begin(), set.groups.end(),
              [&](const auto& a, const auto& b) { return firstIndex(a) < firstIndex(b); });
    return set;
}

// Also with every fingerprint colliding: fingerprints only ever tell files apart, so the groups
// stay the same (that costs rounds of comparisons with a first file: small files only).
TEST(ContentGroupsTest, GroupsALargeMixedSetTheSameWhateverTheThreadsAndMemory) {
    const std::uint64_t sizes[] = {4096, 40'960, 1536 * 1024};
    struct Run {
        unsigned threads;
        std::size_t memory;
        bool collide = false;
    };
    const std::vector<Run> runs = {{1, 0}, {4, 0}, {1, 512 * 1024}, {4, 512 * 1024}};
    const std::vector<Run> collidingRuns = {{1, 0, true}, {4, 512 * 1024, true}};
    const HelperLimit limit(3);
    for (const std::uint64_t size : sizes) {
        SCOPED_TRACE(size);
        TempTree tree;
        const MixedSet set = makeMixedSet(tree, size);
        ASSERT_GE(set.listed.size(), 256U);
        const bool asExpected = testing_support::runWithoutPrivileges([&] {
            bool all = true;
            std::vector<Run> allRuns = runs;
            if (size <= 64 * 1024) {
                allRuns.insert(allRuns.end(), collidingRuns.begin(), collidingRuns.end());
            }
            for (const Run& run : allRuns) {
                const std::vector<std::u16string> paths = pathsOf(tree, set.listed);
                const ContentGroups result =
                    commands::groupEqualSizedFiles(paths, size, nullptr,
                                                   {.parallel = run.threads > 1,
                                                    .memory = run.memory,
                                                    .allFingerprintsCollide = run.collide});
                bool linked = false;
                for (const auto& group : result.groups) {
                    for (const commands::GroupedFile& file : group) {
                        if (file.index == set.linkedIndex) {
                            linked = file.otherNames == std::vector<std::size_t>{set.linkIndex};
                        }
                    }
                }
                const bool groups = namesOf(result, set.listed) == set.groups;
                const bool failures = result.failures == set.failures;
                const bool identities = identitiesHold(tree, result, set.listed);
                if (!groups || !failures || !linked || !identities) {
                    // The check runs in a child process: say what differed.
                    std::fprintf(stderr, "size %llu, %u threads, memory %zu%s: %s%s%s%s\n",
                                 static_cast<unsigned long long>(size), run.threads, run.memory,
                                 run.collide ? ", colliding" : "", groups ? "" : "groups differ; ",
                                 failures ? "" : "failures differ; ",
                                 linked ? "" : "the link is not the copy's other name; ",
                                 identities ? "" : "identities changed");
                    all = false;
                }
            }
            return all;
        });
        EXPECT_TRUE(asExpected);
    }
}

} // namespace
