// SPDX-License-Identifier: GPL-3.0-or-later
// Copying and moving files and folders, the "_bak" renames and their undoing, and the text
// replacement: results, what is left on disk after a failure, and the buffer rules.
#include "TempTree.h"
#include "core/WorkTable.h"
#include "library/VimoModule.h"
#include "platform/FileSystem.h"
#include "platform/Scramble.h"
#include "platform/Text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using testing_support::runWithoutPrivileges;
using testing_support::TempTree;

// Runs the file routines on real files in temporary folders and checks the result code together
// with what is on disk afterwards. Copy bundles the arguments of one CopyMoveFile call, so a test
// fills in only what it varies and calls run(). The fixtures supply the folders: CopyMoveFileTest
// a TempTree, CopyMoveAcrossFileSystems a second folder under /dev/shm, and BackupTest a
// two-column log that bMakeBakUp fills and bRecovery reads back. That log is shared state: a
// recovery undoes what its rows say, so it must follow the backup or the hand-made rows. The
// bReplace test works on memory alone.
struct Copy {
    std::u16string source;
    std::u16string destination;
    // The order of the fields matters, since tests also fill them by position: {from, to, 1, 0, 0,
    // 4096, 1} is a move with skipping on.
    std::int32_t move = 0;
    std::int32_t folder = 0;
    std::int32_t descramble = 0;
    std::uint32_t chunk = 4096;
    std::int32_t skipIdentical = 0;

    std::uint32_t run() const {
        return CopyMoveFile(source.c_str(), destination.c_str(), move, folder, descramble, chunk,
                            skipIdentical);
    }
};

// lstat describes a link itself, not its target, so a source that is a link can be checked for
// still being one. A missing path gives nullopt, as does any other failure.
std::optional<struct stat> statOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

// Keeps the permission bits and drops the file type. A missing path yields 0, which differs from
// the modes the tests expect.
unsigned modeOf(const std::string& path) {
    const auto st = statOf(path);
    return st ? static_cast<unsigned>(st->st_mode & 07777) : 0u;
}

// Names of the copy's temporary files left in a folder.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload a folder that can't be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".dustra-copy-")) {
            names.push_back(name);
        }
    }
    return names;
}

// A folder on /dev/shm (tmpfs), for moves between two file systems.
class ShmFolder {
public:
    ShmFolder() {
        std::string pattern = "/dev/shm/dustra-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's in pattern, so pattern is the real path
        // afterwards. On failure root_ stays empty, which created() reports and the destructor
        // heeds.
        if (mkdtemp(pattern.data()) != nullptr) {
            root_ = pattern;
            // mkdtemp creates the folder for its owner alone (0700); 0755 lets other users enter
            // and read it.
            chmod(root_.c_str(), 0755);
        }
    }
    ~ShmFolder() {
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }
    // Each object removes its folder at the end, so a copy would delete the folder while the first
    // object still uses it.
    ShmFolder(const ShmFolder&) = delete;
    ShmFolder& operator=(const ShmFolder&) = delete;

    bool created() const { return !root_.empty(); }
    std::string native(std::string_view name) const { return root_ + "/" + std::string(name); }
    std::u16string path(std::string_view name) const {
        return platform::fromNativeName(native(name));
    }
    void file(std::string_view name, std::string_view content) const {
        FILE* out = std::fopen(native(name).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // The count is checked only after fclose, so the file is closed on a short write too. A
        // failed ASSERT leaves this method but not the test that called it.
        const std::size_t written = std::fwrite(content.data(), 1, content.size(), out);
        ASSERT_EQ(std::fclose(out), 0);
        ASSERT_EQ(written, content.size());
    }

private:
    std::string root_;
};

class CopyMoveFileTest : public ::testing::Test {
protected:
    // Only the two paths are set; the rest keeps the defaults, which make a plain copy of a file
    // in chunks of 4096.
    Copy copy(std::string_view from, std::string_view to) const {
        return Copy{tree.path(from), tree.path(to)};
    }

    TempTree tree;
};

TEST_F(CopyMoveFileTest, CopyLeavesExactlyTheSourceBytes) {
    struct Case {
        const char* what;
        std::string source;
        std::optional<std::string> existing;
        std::uint32_t chunk;
    };
    std::string large(10001, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The pattern shifts by one every 256 bytes: byte 0 is 0, byte 256 is 1793 cut to 8 bits,
        // which is 1. A block that was lost, repeated or swapped therefore shows up in the
        // comparison. The length of 10001 leaves one byte over after chunks of 500.
        large[i] = static_cast<char>(i * 7 + i / 256);
    }
    const std::vector<Case> cases = {
        {"new destination", "hello world", std::nullopt, 4096},
        {"over a longer destination", "short", std::string(1000, 'L'), 4096},
        {"over a shorter destination", "the longer text", "tiny", 4096},
        {"empty source", "", "previous content", 4096},
        {"many reads with an odd tail", large, "old", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.file("in", c.source);
        // The cases share one tree, so the file of the case before has to go or "new destination"
        // would depend on the order of the table. Removing a file that isn't there is no error.
        std::filesystem::remove(tree.native("out"));
        if (c.existing) {
            tree.file("out", *c.existing);
        }
        Copy request = copy("in", "out");
        request.chunk = c.chunk;
        EXPECT_EQ(request.run(), 1u);
        EXPECT_EQ(tree.read("out"), c.source);
        EXPECT_EQ(tree.read("in"), c.source);
        EXPECT_TRUE(leftovers(tree.native()).empty());
    }
}

TEST_F(CopyMoveFileTest, CopyGivesTheSourceAttributes) {
    tree.file("in", "content");
    tree.setMode("in", 0640);
    tree.setDosFlags("in", platform::attr::kHidden | platform::attr::kSystem);
    // The destination starts with other permissions and none of the flags set here, so the values
    // found after the copy must come from the source.
    tree.file("out", "old");
    tree.setMode("out", 0666);

    EXPECT_EQ(copy("in", "out").run(), 1u);
    EXPECT_EQ(modeOf(tree.native("out")), 0640u);
    EXPECT_EQ(platform::readDosFlags(tree.native("out")),
              platform::attr::kHidden | platform::attr::kSystem);
}

// Every failed copy leaves the destination as it was, the source in place and no temporary
// file behind.
TEST_F(CopyMoveFileTest, FailedCopyLeavesDestinationAndSourceUntouched) {
    const auto regularSource = [](TempTree& t) { t.file("src/in", "content"); };
    struct Case {
        const char* what;
        std::function<void(TempTree&)> makeSource;
        std::string destination;
        std::uint32_t chunk;
    };
    // The link and the pipe show that only a regular file is accepted as the source: the link
    // fails although its target is readable. Links are judged by themselves, not by what they
    // point to.
    const std::vector<Case> cases = {
        {"missing source", [](TempTree&) {}, "dest/out", 4096},
        {"source is a link to a file",
         [](TempTree& t) {
             t.file("target", "linked content");
             t.link("src/in", t.native("target"));
         },
         "dest/out", 4096},
        {"source is a pipe",
         [](TempTree& t) { ASSERT_EQ(mkfifo(t.native("src/in").c_str(), 0644), 0); }, "dest/out",
         4096},
        {"source is a folder", [](TempTree& t) { t.folder("src/in"); }, "dest/out", 4096},
        {"chunk of 0", regularSource, "dest/out", 0},
        // The content is complete before the last step fails: the temporary file must go.
        {"destination is a folder", regularSource, "dest/box", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.folder("src");
        t.file("dest/out", "existing destination");
        t.file("dest/box/inner", "inside");
        c.makeSource(t);
        // Empty for the missing source; the comparison at the end then demands that the failed
        // copy created nothing under that name.
        const auto before = statOf(t.native("src/in"));

        Copy request{t.path("src/in"), t.path(c.destination)};
        request.chunk = c.chunk;
        EXPECT_EQ(request.run(), 0u);

        EXPECT_EQ(t.read("dest/out"), "existing destination");
        EXPECT_EQ(t.read("dest/box/inner"), "inside");
        EXPECT_TRUE(leftovers(t.native("dest")).empty());
        const auto after = statOf(t.native("src/in"));
        ASSERT_EQ(after.has_value(), before.has_value());
        if (before) {
            // The same inode means the source was neither replaced nor written anew under its
            // name. st_mode holds the file type as well, so a link must still be a link and a pipe
            // still a pipe.
            EXPECT_EQ(after->st_ino, before->st_ino);
            EXPECT_EQ(after->st_mode, before->st_mode);
        }
    }
}

TEST_F(CopyMoveFileTest, UnreadableSourceOrUnwritableFolderFails) {
    tree.file("src/in", "fresh");
    tree.file("src/secret", "secret");
    tree.setMode("src/secret", 0000);
    tree.file("locked/out", "existing destination");
    // Without write permission on the folder no entry can be created, renamed or removed in it,
    // whatever the permissions of the file "out" itself.
    tree.setMode("locked", 0555);
    tree.folder("open");
    // Open to every user, so the failure of "open/copy" can only come from the unreadable source.
    tree.setMode("open", 0777);

    struct Case {
        const char* what;
        std::string source;
        std::string destination;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"unreadable source", "src/secret", "open/copy", 0},
        {"destination folder not writable", "src/in", "locked/out", 0},
        // Shows that the unprivileged copy works at all where it is allowed.
        {"readable source into a writable folder", "src/in", "open/granted", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Copy request = copy(c.source, c.destination);
        // Root passes over permission bits, so these refusals can be seen only in an unprivileged
        // run. The callback compares with the expected result itself and returns true in the
        // failing cases too.
        EXPECT_TRUE(runWithoutPrivileges([&] { return request.run() == c.expected; }));
    }
    EXPECT_EQ(tree.read("locked/out"), "existing destination");
    EXPECT_FALSE(tree.exists("open/copy"));
    EXPECT_EQ(tree.read("open/granted"), "fresh");
    EXPECT_TRUE(leftovers(tree.native("locked")).empty());
    EXPECT_TRUE(leftovers(tree.native("open")).empty());
    EXPECT_EQ(tree.read("src/in"), "fresh");
}

// Skipping compares size and last-access time; the last-write time plays no part.
TEST_F(CopyMoveFileTest, SkipIdenticalComparesSizeAndAccessTime) {
    struct Case {
        const char* what;
        std::string existing;
        std::time_t destinationAccess;
        std::time_t destinationWrite;
        std::int32_t skipIdentical;
        bool copied;
    };
    // Access and write time lie far apart, so a comparison that used the wrong one of the two
    // would change the outcome of the cases.
    constexpr std::time_t kAccess = 1200000000;
    constexpr std::time_t kWrite = 1100000000;
    const std::vector<Case> cases = {
        {"same size and access time", "wxyz", kAccess, kWrite, 1, false},
        {"only the write time differs", "wxyz", kAccess, kWrite + 3600, 1, false},
        {"access time differs", "wxyz", kAccess + 1, kWrite, 1, true},
        {"size differs", "wxyz!", kAccess, kWrite, 1, true},
        {"skipping not asked", "wxyz", kAccess, kWrite, 0, true},
        {"a value other than 1", "wxyz", kAccess, kWrite, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "abcd" and "wxyz" have the same size but different bytes, so the content of "out" tells
        // whether it was copied or skipped.
        tree.file("in", "abcd");
        tree.setMode("in", 0600);
        tree.file("out", c.existing);
        tree.setMode("out", 0644);
        // The times come after content and modes because writing a file changes its times. Set
        // earlier, they would be lost and no pair would count as identical.
        tree.setModified("in", kWrite);
        tree.setModified("out", c.destinationWrite);
        tree.setAccessed("in", kAccess);
        tree.setAccessed("out", c.destinationAccess);

        Copy request = copy("in", "out");
        request.skipIdentical = c.skipIdentical;
        // Skipping counts as success, so the result alone can't tell a skipped file from a copied
        // one.
        EXPECT_EQ(request.run(), 1u);
        EXPECT_EQ(tree.read("out"), c.copied ? "abcd" : c.existing);
        // The attributes are given whether or not the content was copied.
        EXPECT_EQ(modeOf(tree.native("out")), 0600u);
    }
}

TEST_F(CopyMoveFileTest, DescramblingCopyEqualsDescramblingTheWholeFile) {
    const std::string plain = "twenty-one bytes long";
    ASSERT_EQ(plain.size(), 21u);
    const auto& key = platform::defaultScrambleKey();
    std::string scrambled = plain;
    platform::scramble(reinterpret_cast<unsigned char*>(scrambled.data()), scrambled.size(), 0,
                       key);
    // If scrambling left the text as it was, a copy that ignored the descramble flag would pass
    // unnoticed.
    ASSERT_NE(scrambled, plain);
    // The reference result: all 21 bytes descrambled in one call from position 0. The copy must
    // give the same bytes however its reads divide the file.
    std::string whole = scrambled;
    platform::descramble(reinterpret_cast<unsigned char*>(whole.data()), whole.size(), 0, key);
    ASSERT_EQ(whole, plain);
    tree.file("update.new", scrambled);

    // A chunk of 4 reads 8 bytes at a time, so the key position must run on between reads and
    // the last read ends on an odd byte.
    for (const std::uint32_t chunk : {4u, 1u, 3u, 64u}) {
        // With chunk 4 the 21 bytes arrive as 8, 8 and 5. If the key began again at each read, the
        // bytes from the ninth on could come out wrong; a chunk of 64 takes the whole file in one
        // read.
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        Copy request = copy("update.new", "update.exe");
        request.descramble = 1;
        request.chunk = chunk;
        EXPECT_EQ(request.run(), 1u);
        EXPECT_EQ(tree.read("update.exe"), whole);
    }
    // Without the flag the bytes are copied as they stand, still scrambled.
    EXPECT_EQ(copy("update.new", "verbatim").run(), 1u);
    EXPECT_EQ(tree.read("verbatim"), scrambled);
}

TEST_F(CopyMoveFileTest, MoveWithinOneFileSystemIsARename) {
    tree.file("in", "moved content");
    tree.folder("sub");
    const auto before = statOf(tree.native("in"));
    ASSERT_TRUE(before);

    Copy request = copy("in", "sub/out");
    request.move = 1;
    EXPECT_EQ(request.run(), 1u);
    EXPECT_FALSE(tree.exists("in"));
    EXPECT_EQ(tree.read("sub/out"), "moved content");
    const auto after = statOf(tree.native("sub/out"));
    ASSERT_TRUE(after);
    // A rename keeps the inode, while copying and deleting would give the destination a new one.
    EXPECT_EQ(after->st_ino, before->st_ino);
}

TEST_F(CopyMoveFileTest, MoveNeverReplacesAndFailsWithoutSource) {
    struct Case {
        const char* what;
        std::function<void(TempTree&)> setup;
        std::string destination;
    };
    const std::vector<Case> cases = {
        {"destination exists",
         [](TempTree& t) {
             t.file("in", "source");
             t.file("out", "destination");
         },
         "out"},
        {"missing source", [](TempTree& t) { t.file("out", "destination"); }, "out"},
        {"missing destination folder", [](TempTree& t) { t.file("in", "source"); }, "none/out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        c.setup(t);
        Copy request{t.path("in"), t.path(c.destination), 1};
        EXPECT_EQ(request.run(), 0u);
        // One case has no source from the start, hence the test for its presence before its
        // content is read.
        if (t.exists("in")) {
            EXPECT_EQ(t.read("in"), "source");
        }
        // The case with the missing folder never creates "out", so there is nothing to compare for
        // it.
        if (c.destination == "out") {
            EXPECT_EQ(t.read("out"), "destination");
        }
        EXPECT_TRUE(leftovers(t.native()).empty());
    }
}

class CopyMoveAcrossFileSystems : public CopyMoveFileTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(other.created());
        const auto here = statOf(tree.native());
        const auto there = statOf(other.native(""));
        ASSERT_TRUE(here && there);
        // On one file system the move would be a plain rename and the tests below would never
        // reach the copying path. Skipping in SetUp keeps the test body from running.
        if (here->st_dev == there->st_dev) {
            GTEST_SKIP() << "the test folder and /dev/shm are on one file system";
        }
    }

    ShmFolder other;
};

// rename can't cross file systems, so the move has to copy the content and then remove the source.
// The temporary file and the permissions follow the rules of a copy.
TEST_F(CopyMoveAcrossFileSystems, CopiesThenDeletesTheSource) {
    other.file("in", "travelling content");
    chmod(other.native("in").c_str(), 0640);

    const Copy request{other.path("in"), tree.path("out"), 1};
    EXPECT_EQ(request.run(), 1u);
    EXPECT_EQ(tree.read("out"), "travelling content");
    EXPECT_EQ(modeOf(tree.native("out")), 0640u);
    EXPECT_FALSE(statOf(other.native("in")));
    EXPECT_TRUE(leftovers(tree.native()).empty());
}

TEST_F(CopyMoveAcrossFileSystems, SkippedIdenticalFileStillDeletesTheSource) {
    other.file("in", "abcd");
    chmod(other.native("in").c_str(), 0600);
    tree.file("out", "wxyz");
    tree.setMode("out", 0644);
    // The first entry is the access time, the second the write time. UTIME_OMIT leaves the write
    // time alone, so only the access time is made equal to that of "out".
    struct timespec times[2] = {{1200000000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, other.native("in").c_str(), times, 0), 0);
    tree.setAccessed("out", 1200000000);

    const Copy request{other.path("in"), tree.path("out"), 1, 0, 0, 4096, 1};
    EXPECT_EQ(request.run(), 1u);
    // Equal size and access time count as identical even though the bytes differ: the destination
    // keeps "wxyz", takes the permissions of the source, and the source is still deleted.
    EXPECT_EQ(tree.read("out"), "wxyz");
    EXPECT_EQ(modeOf(tree.native("out")), 0600u);
    EXPECT_FALSE(statOf(other.native("in")));
}

TEST_F(CopyMoveFileTest, FolderModeCreatesTheFolderWithSourceAttributes) {
    tree.folder("source");
    tree.setMode("source", 0750);
    tree.folder("existing");
    tree.file("plain", "a file");
    struct Case {
        const char* what;
        std::string destination;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"new folder", "created", 1},
        {"existing folder", "existing", 1},
        {"missing parent folder", "none/created", 0},
        {"a file holds the name", "plain", 0},
    };
    // Folder mode creates a single level and no missing parents. An existing folder counts as
    // success and also takes the mode 0750, whereas a file under that name makes the call fail and
    // stays as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copy request = copy("source", c.destination);
        request.folder = 1;
        EXPECT_EQ(request.run(), c.expected);
        if (c.expected == 1) {
            EXPECT_TRUE(platform::isFolder(tree.path(c.destination)));
            EXPECT_EQ(modeOf(tree.native(c.destination)), 0750u);
        }
    }
    EXPECT_EQ(tree.read("plain"), "a file");
    EXPECT_TRUE(platform::isFolder(tree.path("source")));
}

TEST_F(CopyMoveFileTest, FolderMoveRemovesThumbsAndOnlyAnEmptySource) {
    struct Case {
        const char* what;
        std::int32_t move;
        bool otherFile;
        bool sourceRemains;
        bool thumbsRemain;
    };
    const std::vector<Case> cases = {
        {"move of a folder holding only Thumbs.db", 1, false, false, false},
        {"move of a folder still holding files", 1, true, true, false},
        {"copy keeps the source as it is", 0, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.file("source/Thumbs.db", "cache");
        if (c.otherFile) {
            t.file("source/keep.txt", "kept");
        }
        // The slash at the end of the source path is deliberate: the folder must be found and
        // removed with it too. Folder mode carries no files over, so keep.txt stays in the source
        // and keeps the folder from being removed, while Thumbs.db goes on every move.
        const Copy request{t.path("source") + u"/", t.path("target"), c.move, 1};
        EXPECT_EQ(request.run(), 1u);
        EXPECT_TRUE(platform::isFolder(t.path("target")));
        EXPECT_EQ(t.exists("source"), c.sourceRemains);
        EXPECT_EQ(t.exists("source/Thumbs.db"), c.thumbsRemain);
        if (c.otherFile) {
            EXPECT_EQ(t.read("source/keep.txt"), "kept");
        }
    }
}

// Each row of the log holds the former path in column 0 and the current path in column 1; an empty
// former path stands for a folder that was created. The code is set on failure and not reset
// between calls, so tests that expect a certain value clear it first.
class BackupTest : public ::testing::Test {
protected:
    std::uint8_t backup(std::string_view source, std::string_view target) {
        return bMakeBakUp(&log, tree.path(source).c_str(), tree.path(target).c_str(), &code, 0);
    }
    std::uint8_t recover() { return bRecovery(&log, &code, 0); }

    // The log's rows as pairs of paths relative to the tree ("" stays "").
    std::vector<std::pair<std::string, std::string>> rows() const {
        const std::string root = tree.native() + "/";
        auto relative = [&](std::u16string_view path) {
            std::string text = platform::toDisplayUtf8(path);
            // The folder of the tree differs from run to run, so it is cut off to compare rows
            // with fixed names. Text that doesn't start with it, such as the empty former path,
            // passes unchanged.
            return text.starts_with(root) ? text.substr(root.size()) : text;
        };
        std::vector<std::pair<std::string, std::string>> result;
        for (int row = 0; row < log.count(); ++row) {
            result.emplace_back(relative(log.cell(row, 0)), relative(log.cell(row, 1)));
        }
        return result;
    }

    void addRow(std::string_view former, std::string_view current) {
        // An empty former path has to stay empty: joined to the tree it would no longer mark a
        // created folder.
        const int row = log.insertRow(log.count(), former.empty() ? u"" : tree.path(former));
        log.setCell(row, 1, tree.path(current));
    }

    using Rows = std::vector<std::pair<std::string, std::string>>;

    TempTree tree;
    WorkTable log{2};
    std::int32_t code = 0;
};

TEST_F(BackupTest, OccupiedNamesMoveAsideAlongTheChainAndRecoveryRestoresThem) {
    tree.file("a", "A");
    tree.file("b", "B");
    tree.file("b_bak", "BB");

    EXPECT_EQ(backup("a", "b"), 1);
    EXPECT_FALSE(tree.exists("a"));
    EXPECT_EQ(tree.read("b"), "A");
    EXPECT_EQ(tree.read("b_bak"), "B");
    EXPECT_EQ(tree.read("b_bak_bak"), "BB");
    // The renames have to run from the end of the chain, b_bak first, as each needs its target
    // name free. The rows stand the other way round, so recovery can go from top to bottom: b back
    // to a frees b for b_bak, and so on.
    EXPECT_EQ(rows(), (Rows{{"a", "b"}, {"b", "b_bak"}, {"b_bak", "b_bak_bak"}}));

    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(tree.read("a"), "A");
    EXPECT_EQ(tree.read("b"), "B");
    EXPECT_EQ(tree.read("b_bak"), "BB");
    EXPECT_FALSE(tree.exists("b_bak_bak"));
    // Recovery leaves its rows in the log, so the log must be emptied before it serves another
    // backup.
    EXPECT_EQ(log.count(), 3);
}

TEST_F(BackupTest, SameNameCreatesTheFolderAndRecoveryRemovesIt) {
    // Source and target being the same name asks for a new folder, not a rename.
    EXPECT_EQ(backup("d", "d"), 1);
    EXPECT_TRUE(platform::isFolder(tree.path("d")));
    EXPECT_EQ(rows(), (Rows{{"", "d"}}));
    EXPECT_EQ(recover(), 1);
    EXPECT_FALSE(tree.exists("d"));

    // A file holding the name first moves aside; recovery removes the folder before the file
    // gets its name back.
    log.deleteAll();
    tree.file("e", "file e");
    EXPECT_EQ(backup("e", "e"), 1);
    EXPECT_TRUE(platform::isFolder(tree.path("e")));
    EXPECT_EQ(tree.read("e_bak"), "file e");
    EXPECT_EQ(rows(), (Rows{{"", "e"}, {"e", "e_bak"}}));
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(tree.read("e"), "file e");
    EXPECT_FALSE(tree.exists("e_bak"));
}

// Linux names differ by case, so a rename that only changed the case is undone too.
TEST_F(BackupTest, RecoveryUndoesARenameThatChangedOnlyTheCase) {
    tree.file("report.txt", "r");
    // Names are compared by exact case here; taken as equal, the pair would be treated as one item
    // and the rename would not be undone.
    EXPECT_EQ(backup("report.txt", "Report.txt"), 1);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(tree.read("report.txt"), "r");
    EXPECT_FALSE(tree.exists("Report.txt"));
}

TEST_F(BackupTest, FailuresSetTheirCodeAndKeepWhatWasDone) {
    tree.file("a", "A");
    // Without a log the step could not be undone, so the call is refused with 1005 before anything
    // is renamed.
    EXPECT_EQ(bMakeBakUp(nullptr, tree.path("a").c_str(), tree.path("b").c_str(), &code, 0), 0);
    EXPECT_EQ(code, 1005);
    EXPECT_EQ(tree.read("a"), "A");
    EXPECT_FALSE(tree.exists("b"));

    code = 0;
    // Equal names ask for a folder, and its parent is missing: code 1008, and no row is added for
    // a step that didn't happen.
    EXPECT_EQ(backup("none/d", "none/d"), 0);
    EXPECT_EQ(code, 1008);
    EXPECT_EQ(log.count(), 0);

    // The missing source fails only after the occupied target was moved aside; that step
    // stays logged, so recovery can undo it.
    code = 0;
    tree.file("b", "B");
    EXPECT_EQ(backup("missing", "b"), 0);
    EXPECT_EQ(code, 1004);
    EXPECT_EQ(tree.read("b_bak"), "B");
    EXPECT_EQ(rows(), (Rows{{"b", "b_bak"}}));
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(tree.read("b"), "B");
}

TEST_F(BackupTest, RecoveryStopsAtTheFirstFailure) {
    struct Case {
        const char* what;
        std::string former;
        std::string current;
        std::int32_t code; // 0: the row succeeds
    };
    const std::vector<Case> cases = {
        {"current item missing", "x", "gone", 1006},
        {"former name taken again", "taken", "y", 1006},
        {"created folder no longer empty", "", "full", 1009},
        {"row naming one item twice is skipped", "same", "same", 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Each case gets a folder of its own, so files left by a recovery that stopped can't
        // disturb the next one.
        const std::string in = "case" + std::to_string(i) + "/";
        tree.file(in + "y", "y");
        tree.file(in + "taken", "taken");
        tree.file(in + "full/inner", "inner");
        tree.file(in + "same", "same");
        tree.file(in + "later_bak", "later");
        log.deleteAll();
        addRow(c.former.empty() ? "" : in + c.former, in + c.current);
        // This second row is the probe: "later" gets its name back only if recovery went past the
        // first row. When that one fails, "later" must be missing.
        addRow(in + "later", in + "later_bak");

        code = 0;
        EXPECT_EQ(recover(), c.code == 0 ? 1 : 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(tree.exists(in + "later"), c.code == 0);
        EXPECT_EQ(tree.read(in + "taken"), "taken");
        // The rows stay in the log whether recovery succeeded or stopped, and the file under the
        // taken name is never overwritten.
        EXPECT_EQ(log.count(), 2);
    }
}

TEST(Replace, ReplacesAppendsAndKeepsTheBufferWhenTheResultDoesNotFit) {
    struct Case {
        const char* what;
        std::u16string source;
        std::u16string search;
        std::u16string replacement;
        std::u16string initial;
        std::uint8_t flagBefore;
        std::u16string expected;
        std::uint8_t flagAfter;
    };
    // Doubling 130 letters gives 260 units: with "k" in front the result is 261 and fits, with
    // "kk" it is 262 and the buffer keeps just "kk".
    const std::u16string a130(130, u'a');
    const std::vector<Case> cases = {
        {"extension removed ignoring case", u"Photo.JPG", u"jpg", u"", u"", 0, u"Photo.", 1},
        {"no hit copies the source", u"Photo.JPG", u"xyz", u"", u"", 0, u"Photo.JPG", 0},
        {"no hit leaves a set flag set", u"Photo.JPG", u"xyz", u"", u"", 1, u"Photo.JPG", 1},
        {"overlapping hits replace the first", u"aaa", u"aa", u"b", u"", 0, u"ba", 1},
        {"every hit replaced", u"a.b.c", u".", u"/", u"", 0, u"a/b/c", 1},
        {"empty search copies", u"Photo.JPG", u"", u"x", u"", 0, u"Photo.JPG", 0},
        {"appended to the buffer's text", u"name", u"am", u"AM", u"pre/", 0, u"pre/nAMe", 1},
        {"empty source leaves the buffer", u"", u"a", u"b", u"kept", 0, u"kept", 0},
        {"non-ASCII letters compared exactly", u"Äpfel", u"ä", u"x", u"", 0, u"Äpfel", 0},
        {"result of 261 units fits", a130, u"a", u"aa", u"k", 0, u"k" + a130 + a130, 1},
        // The hit is still reported, so a caller testing for the search text learns of it.
        {"result of 262 units does not fit", a130, u"a", u"aa", u"kk", 0, u"kk", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Room for 261 units and the closing zero. The array starts zeroed because copy() below
        // writes no terminator of its own.
        std::array<char16_t, 262> output{};
        c.initial.copy(output.data(), c.initial.size());
        std::uint8_t flag = c.flagBefore;
        // The call returns 1 in all these cases, even when the result doesn't fit. The flag tells
        // of a hit and is only ever set, so a caller who wants a fresh answer clears it first.
        EXPECT_EQ(bReplace(c.source.c_str(), c.search.c_str(), c.replacement.c_str(), output.data(),
                           &flag),
                  1);
        EXPECT_EQ(std::u16string(output.data()), c.expected);
        EXPECT_EQ(flag, c.flagAfter);
    }
}

} // namespace
