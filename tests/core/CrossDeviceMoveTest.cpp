// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CrossDeviceMove.h"

#include "SystemCallFilter.h"
#include "TempTree.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/HeldFolder.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::namesIn;

using testing_support::refuseAnonymousFiles;

using platform::FileDescriptor;
using platform::HeldItem;
using testing_support::runWithoutPrivileges;
using testing_support::TempTree;

// How a move stages its copy: in a nameless file (where the file system can hold one), or
// under a locked staging name, as on file systems that cannot.
enum class Staging { Anonymous, Named };
// Tests that loop over this array repeat their scenario for both ways in the same folders, so a
// pass has to clear or rewrite what the next one starts from.
constexpr Staging kStagings[] = {Staging::Anonymous, Staging::Named};

const char* describe(Staging staging) {
    return staging == Staging::Anonymous ? "nameless staging" : "named staging";
}

// Uses lstat, so a symbolic link is described itself and not its target. On failure the test is
// marked as failed but goes on with an all-zero struct.
struct stat describe(const std::string& native) {
    struct stat st {};
    EXPECT_EQ(lstat(native.c_str(), &st), 0) << native;
    return st;
}

FileDescriptor openFolder(const std::string& native) {
    return FileDescriptor(open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The item at a native path, its parent folder held open.
HeldItem heldItem(const std::string& native) {
    // The last slash splits the path: "/tmp/t/src/file.bin" gives the folder "/tmp/t/src" and the
    // name "file.bin". The path needs a folder part before that slash, because the parent is
    // opened from it.
    const std::size_t cut = native.rfind('/');
    return HeldItem(openFolder(native.substr(0, cut)), native.substr(cut + 1),
                    platform::fromNativeName(native));
}

// The result is 0 or an errno value. Both held items are temporaries that live until the call
// returns, so the two parent folders stay open for the whole move.
int move(const std::string& from, const std::string& to) {
    return core::MoveAcrossFileSystems(heldItem(from), heldItem(to));
}

// Nameless staging needs no preparation. Named staging is forced by refusing nameless files to the
// calling process, so call this in a process that may stay restricted, before the move; false
// means it could not be forced.
bool stageAs(Staging staging) { return staging == Staging::Anonymous || refuseAnonymousFiles(); }

// Exit statuses that moveInChild shares with the move's errno values. They lie above Linux's errno
// range, so they cannot be taken for a move's result, and below 256, because a wait status keeps
// just eight bits of the exit code.
constexpr int kNoFilter = 200;
constexpr int kHookFailed = 201;

// What a child process's wait status says, readable in a failed expectation.
std::string outcome(int status) {
    // The signal is checked first because WEXITSTATUS has a meaning only for a child that exited
    // by itself.
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    const int code = WEXITSTATUS(status);
    if (code == kNoFilter) {
        return "named staging could not be forced";
    }
    if (code == kHookFailed) {
        return "the test point hook failed";
    }
    return "returned " + std::to_string(code) + " (" + std::strerror(code) + ")";
}

// Builds the wait status of a child that exited with this error, so that EEXIST (17) becomes 17 <<
// 8 and outcome turns it into the same text as a real child's. Comparing texts lets a failed
// expectation name the error.
std::string returned(int error) { return outcome(W_EXITCODE(error, 0)); }

// Runs the move in a child process that stages as given and has hook installed at the move's
// test points; the child's wait status, with the move's result as its exit status.
int moveInChild(Staging staging, platform::TestPointHook hook, const std::string& from,
                const std::string& to) {
    // The restriction and the hook are set up after the fork, so they end with the child and the
    // test process can run the next case without them.
    const pid_t child = fork();
    if (child == 0) {
        if (!stageAs(staging)) {
            // _exit skips destructors and exit handlers. The child holds a copy of the fixture and
            // of gtest's state, and tearing those down here would act on files the parent still
            // uses.
            _exit(kNoFilter);
        }
        platform::setTestPointHook(hook);
        _exit(move(from, to));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Bytes that show any lost, doubled or shifted block; longer than the copy's buffer.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The pattern repeats after 251 bytes, a prime, so a shift by a power-of-two block cannot
        // go unseen: 4096 % 251 is 80, which puts a different value at each position. Sample
        // values: index 35 gives 245, index 36 gives 252 % 251 = 1.
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

// 2,097,229 bytes: two MiB plus a tail of 77, so that a copy in power-of-two blocks of 128 bytes
// or more also has to handle a short last block.
const std::string kContent = patterned((2 << 20) + 77);

// Finds out by trying: support depends on the file system and the kernel, so a real attribute is
// set on a probe file. If the file cannot be created the answer is false. The probe is removed
// again because tests compare the folder's full listing.
bool holdsUserAttributes(const std::string& folder) {
    const std::string probe = folder + "/.xattr-probe";
    const FileDescriptor fd(open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    const bool holds = fd.isOpen() && fsetxattr(fd.get(), "user.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return holds;
}

// The source in an ordinary temporary folder, the destination on a tmpfs of its own mounted
// for the test: two file systems, so that a rename between them fails with EXDEV.
class CrossDeviceMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.folder("src");
        tree.folder("dst");
        // A skip in SetUp keeps the test body from running, but TearDown still runs, which is why
        // it looks at mounted_ first.
        if (geteuid() != 0) {
            GTEST_SKIP() << "mounting a second file system needs root";
        }
        // The tmpfs covers the empty "dst" folder, so paths under "dst" lead to the second file
        // system from here on. Its 16 MiB limit leaves ample room for the two MiB test content.
        if (mount("tmpfs", destinationFolder().c_str(), "tmpfs", 0, "size=16m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        }
        // Set before the assertion below, so that TearDown unmounts even when that assertion
        // fails.
        mounted_ = true;
        ASSERT_NE(describe(tree.native("src")).st_dev, describe(destinationFolder()).st_dev);
    }
    void TearDown() override {
        // A plain unmount fails with EBUSY while a file or folder on the tmpfs is still open, so a
        // descriptor leaked in this process shows up as a test failure. The lazy unmount then
        // detaches the mount so that it does not stay in the temporary tree.
        if (mounted_ && umount2(destinationFolder().c_str(), 0) != 0) {
            ADD_FAILURE() << "the tmpfs stays busy: " << std::strerror(errno);
            umount2(destinationFolder().c_str(), MNT_DETACH);
        }
    }

    std::string source(const std::string& name = "file.bin") const {
        return tree.native("src/" + name);
    }
    std::string destination(const std::string& name = "file.bin") const {
        return tree.native("dst/" + name);
    }
    std::string destinationFolder() const { return tree.native("dst"); }
    int removeStaleStagingFiles() const {
        return core::RemoveStaleStagingFiles(openFolder(destinationFolder()).get());
    }

    TempTree tree;

private:
    bool mounted_ = false;
};

TEST_F(CrossDeviceMoveTest, MovesTheContentModeAndTimesAndRemovesTheSource) {
    // Access time first, then modification time, as utimensat expects. Seconds and nanoseconds all
    // differ, so swapped times show, and so do times cut to microseconds: 5 ns would become 0.
    const struct timespec times[2] = {{1100000000, 5}, {1000000000, 123456789}};
    for (const Staging staging : kStagings) {
        SCOPED_TRACE(describe(staging));
        tree.file("src/file.bin", kContent);
        tree.setMode("src/file.bin", 0640);
        // Set last, because writing the content would change the modification time again.
        ASSERT_EQ(utimensat(AT_FDCWD, source().c_str(), times, 0), 0);

        EXPECT_EQ(outcome(moveInChild(staging, nullptr, source(), destination())), returned(0));
        EXPECT_FALSE(tree.exists("src/file.bin"));
        EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{"file.bin"})
            << "no staging file is left";
        // Described before it is read: reading may move the access time.
        const struct stat moved = describe(destination());
        EXPECT_EQ(moved.st_mode & 07777, 0640U);
        EXPECT_EQ(moved.st_atim.tv_sec, times[0].tv_sec);
        EXPECT_EQ(moved.st_atim.tv_nsec, times[0].tv_nsec);
        EXPECT_EQ(moved.st_mtim.tv_sec, times[1].tv_sec);
        EXPECT_EQ(moved.st_mtim.tv_nsec, times[1].tv_nsec);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two MiB of binary content.
        EXPECT_TRUE(tree.read("dst/file.bin") == kContent) << "the content differs";
        // The next pass needs a free destination name; a file left here would make its move return
        // EEXIST.
        ASSERT_EQ(unlink(destination().c_str()), 0);
    }
}

// The flags go onto the copy while its owner may still change them: a read-only file moved by
// an ordinary user keeps its DOS flags.
TEST_F(CrossDeviceMoveTest, AReadOnlyFileMovedByItsUserKeepsItsDosFlags) {
    if (!holdsUserAttributes(tree.native("src")) || !holdsUserAttributes(destinationFolder())) {
        GTEST_SKIP() << "user.* extended attributes are unsupported here (tmpfs holds them "
                        "from Linux 6.6 on)";
    }
    constexpr std::uint32_t kFlags = platform::attr::kReadOnly | platform::attr::kHidden;
    // Removing a file takes write permission on its folder, not on the file. Both folders are
    // opened to everyone so that the unprivileged move can delete the 0444 source and create its
    // copy.
    tree.setMode("src", 0777);
    chmod(destinationFolder().c_str(), 0777);
    for (const Staging staging : kStagings) {
        SCOPED_TRACE(describe(staging));
        tree.file("src/file.bin", "read only");
        tree.setDosFlags("src/file.bin", kFlags);
        tree.setMode("src/file.bin", 0444);

        // The staging is chosen inside the callback, so it applies where the move itself runs. The
        // callback yields a single bool, so a staging that could not be forced and a failed move
        // both fail this expectation.
        EXPECT_TRUE(runWithoutPrivileges(
            [&] { return stageAs(staging) && move(source(), destination()) == 0; }));
        EXPECT_FALSE(tree.exists("src/file.bin"));
        EXPECT_EQ(tree.read("dst/file.bin"), "read only");
        EXPECT_EQ(describe(destination()).st_mode & 07777, 0444U);
        EXPECT_EQ(platform::readDosFlagsAt(openFolder(destinationFolder()).get(), "file.bin"),
                  kFlags);
        ASSERT_EQ(unlink(destination().c_str()), 0);
    }
}

TEST_F(CrossDeviceMoveTest, NeverReplacesAnExistingDestination) {
    struct Case {
        const char* what;
        std::function<void()> makeSource;
    };
    const std::vector<Case> cases = {
        {"a file", [&] { tree.file("src/file.bin", kContent); }},
        {"a link", [&] { tree.link("src/file.bin", "../outside.txt"); }},
    };
    tree.file("outside.txt", "outside");
    for (const Staging staging : kStagings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + describe(staging));
            c.makeSource();
            tree.file("dst/file.bin", "taken");
            // The inode number is noted to show that the source was left alone: a source removed
            // and then put back would very likely have another one.
            const struct stat before = describe(source());

            EXPECT_EQ(outcome(moveInChild(staging, nullptr, source(), destination())),
                      returned(EEXIST));
            EXPECT_EQ(describe(source()).st_ino, before.st_ino);
            // Reading goes through the link, so for the link case the text of outside.txt is
            // expected.
            EXPECT_TRUE(tree.read("src/file.bin") ==
                        (S_ISLNK(before.st_mode) ? "outside" : kContent));
            EXPECT_EQ(tree.read("dst/file.bin"), "taken");
            EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{"file.bin"})
                << "no staging file is left";
            // Clears the way for the next case, which puts an item of another type under the same
            // name.
            ASSERT_EQ(unlink(source().c_str()), 0);
        }
    }
}

TEST_F(CrossDeviceMoveTest, MovesALinkAsALinkAndLeavesItsTarget) {
    tree.file("outside.txt", "outside");
    tree.link("src/file.bin", "../outside.txt");
    const struct stat target = describe(tree.native("outside.txt"));

    EXPECT_EQ(move(source(), destination()), 0);
    EXPECT_FALSE(tree.exists("src/file.bin"));
    ASSERT_TRUE(S_ISLNK(describe(destination()).st_mode));
    char text[64] = {};
    // The link text "../outside.txt" has 14 characters. readlink adds no terminator, so the zeroed
    // buffer and the byte held back by "- 1" provide it for the string comparison.
    EXPECT_EQ(readlink(destination().c_str(), text, sizeof text - 1), 14);
    EXPECT_STREQ(text, "../outside.txt");
    const struct stat after = describe(tree.native("outside.txt"));
    EXPECT_EQ(after.st_ino, target.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, target.st_mtim.tv_nsec);
    EXPECT_EQ(tree.read("outside.txt"), "outside");
}

// A hook receives nothing but the point's name, so the tests pass it the rest through these
// globals. They have to be set before the fork, as the child works on its own copy; strcmp also
// needs hookPoint to be non-null.
const char* hookPoint = nullptr;
std::string grownFile;
const std::string kGrowth = "written meanwhile";

void growAtPoint(const char* name) {
    if (std::strcmp(name, hookPoint) != 0) {
        return;
    }
    const FileDescriptor fd(open(grownFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    // A short write counts as a failure too. Leaving with kHookFailed keeps a broken hook from
    // looking like a result of the move.
    if (!fd.isOpen() ||
        write(fd.get(), kGrowth.data(), kGrowth.size()) != static_cast<ssize_t>(kGrowth.size())) {
        _exit(kHookFailed);
    }
}

// A file written while it is copied stays where it was, with every byte; the copy goes, before
// it has a name or after it took one.
TEST_F(CrossDeviceMoveTest, AFileWrittenDuringTheCopyStaysWholeAndTheCopyGoes) {
    for (const Staging staging : kStagings) {
        for (const char* point : {"move:copied", "move:committed"}) {
            SCOPED_TRACE(std::string(describe(staging)) + ", written at " + point);
            // Writes the source afresh, since the previous pass left it longer by kGrowth.
            tree.file("src/file.bin", kContent);
            hookPoint = point;
            grownFile = source();

            EXPECT_EQ(outcome(moveInChild(staging, growAtPoint, source(), destination())),
                      returned(ESTALE));
            EXPECT_TRUE(tree.read("src/file.bin") == kContent + kGrowth) << "the source lost bytes";
            EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{})
                << "neither the copy nor a staging file is left";
        }
    }
}

void killAtPoint(const char* name) {
    // SIGKILL cannot be caught, so no cleanup code of the move runs; what remains is what the
    // kernel leaves when a process dies, with its descriptors closed and their locks gone.
    if (std::strcmp(name, hookPoint) == 0) {
        std::raise(SIGKILL);
    }
}

// The test points of a move in their order, with what a kill at each leaves behind.
struct KillPoint {
    const char* name;
    bool sourceKept;
    bool destinationWritten;
    bool namedStagingLeft; // with named staging, the staging file stays behind
};
// In each row the source is kept, the destination is written, or both. At "move:committed" both
// exist, because the copy has taken its final name and the source is not yet removed; the staging
// name is gone by then.
constexpr KillPoint kKillPoints[] = {
    {"move:staged", true, false, true},
    {"move:copied", true, false, true},
    {"move:committed", true, true, false},
    {"move:done", false, true, false},
};

// A move killed at any step leaves the file whole in at least one place, and at most a staging
// file that the cleanup removes.
TEST_F(CrossDeviceMoveTest, AKilledMoveLosesNothingAndCleanupRemovesItsStagingFile) {
    for (const Staging staging : kStagings) {
        for (const KillPoint& point : kKillPoints) {
            SCOPED_TRACE(std::string(describe(staging)) + ", killed at " + point.name);
            tree.file("src/file.bin", kContent);
            hookPoint = point.name;

            // An outcome starting with "returned" would mean that the move ended without reaching
            // this point.
            EXPECT_EQ(outcome(moveInChild(staging, killAtPoint, source(), destination())),
                      "killed by signal " + std::to_string(SIGKILL));
            EXPECT_EQ(tree.exists("src/file.bin"), point.sourceKept);
            if (point.sourceKept) {
                EXPECT_TRUE(tree.read("src/file.bin") == kContent) << "the source lost bytes";
            }
            EXPECT_EQ(tree.exists("dst/file.bin"), point.destinationWritten);
            if (point.destinationWritten) {
                EXPECT_TRUE(tree.read("dst/file.bin") == kContent) << "the copy is incomplete";
            }
            std::set<std::string> left = namesIn(destinationFolder());
            left.erase("file.bin");
            const bool stagingLeft = staging == Staging::Named && point.namedStagingLeft;
            // A nameless file disappears with the last descriptor on it, so a killed move leaves a
            // name behind just with named staging, before the commit. This stops the test on a
            // wrong count, as the next block reads the first element.
            ASSERT_EQ(left.size(), stagingLeft ? 1U : 0U);
            if (stagingLeft) {
                EXPECT_EQ(left.begin()->rfind(core::kStagingPrefix, 0), 0U) << *left.begin();
            }
            // The killed process no longer holds a lock on the staging file, so the cleanup may
            // take it, and its count has to match what was found above.
            EXPECT_EQ(removeStaleStagingFiles(), stagingLeft ? 1 : 0);
            std::set<std::string> expected;
            if (point.destinationWritten) {
                expected.insert("file.bin");
            }
            EXPECT_EQ(namesIn(destinationFolder()), expected);
            // Results are ignored, because depending on the kill point one of the two files does
            // not exist.
            unlink(source().c_str());
            unlink(destination().c_str());
        }
    }
}

std::string cleanedFolder;
// Counted in the child's memory, where the hook runs; the parent's copy stays 0, so the child has
// to report it through its exit status.
int removedDuringMove = 0;

void cleanUpAtPoint(const char*) {
    removedDuringMove += core::RemoveStaleStagingFiles(openFolder(cleanedFolder).get());
}

// A cleanup at every step of a running move leaves its staging file, so the move completes.
TEST_F(CrossDeviceMoveTest, CleanupDuringAMoveLeavesItsStagingFile) {
    tree.file("src/file.bin", kContent);
    cleanedFolder = destinationFolder();
    const pid_t child = fork();
    if (child == 0) {
        // Named staging is forced because a nameless file has no folder entry that a cleanup could
        // find.
        if (!refuseAnonymousFiles()) {
            _exit(kNoFilter);
        }
        platform::setTestPointHook(cleanUpAtPoint);
        const int error = move(source(), destination());
        // The move's own error takes precedence. With a successful move, any removal counted by
        // the hook turns the status into kHookFailed.
        _exit(error != 0 ? error : removedDuringMove != 0 ? kHookFailed : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);

    EXPECT_EQ(outcome(status), returned(0)) << "(the hook failing: the cleanup removed a file)";
    EXPECT_TRUE(tree.read("dst/file.bin") == kContent);
    EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{"file.bin"});
}

TEST_F(CrossDeviceMoveTest, CleanupRemovesOnlyUnheldRegularFilesWithStagingNames) {
    tree.file("dst/real.bin", "real");
    // Declared outside the table so that the lock taken by the "HELD00" entry lasts beyond the
    // loop and through the first cleanup.
    FileDescriptor held; // the lock of a move still running
    const auto regular = [&](const std::string& name) { tree.file("dst/" + name, "left over"); };
    struct Entry {
        std::string name;
        std::function<void(const std::string&)> make;
        bool removed;
    };
    const std::string prefix = core::kStagingPrefix;
    // A staging name is the full prefix plus exactly six characters. The last three entries miss
    // that by one character: five after the prefix, seven after it, and a prefix without its first
    // character. The link and the folder have proper names but the wrong type.
    const std::vector<Entry> entries = {
        {prefix + "Ab3dE9", regular, true},
        {prefix + "HELD00",
         [&](const std::string& name) {
             regular(name);
             held = FileDescriptor(open(destination(name).c_str(), O_RDONLY | O_CLOEXEC));
             // flock locks belong to the open file, not to the process, so this lock also stands
             // against a cleanup that opens the file anew in the same process.
             ASSERT_EQ(flock(held.get(), LOCK_EX), 0);
         },
         false},
        {prefix + "LINK00", [&](const std::string& name) { tree.link("dst/" + name, "real.bin"); },
         false},
        {prefix + "DIR000", [&](const std::string& name) { tree.file("dst/" + name + "/in"); },
         false},
        {prefix + "ABCDE", regular, false},
        {prefix + "ABCDEFG", regular, false},
        {prefix.substr(1) + "ABCDEF", regular, false},
    };
    std::set<std::string> kept = {"real.bin"};
    for (const Entry& entry : entries) {
        entry.make(entry.name);
        if (!entry.removed) {
            kept.insert(entry.name);
        }
    }

    EXPECT_EQ(removeStaleStagingFiles(), 1);
    EXPECT_EQ(namesIn(destinationFolder()), kept);
    EXPECT_EQ(tree.read("dst/real.bin"), "real");
    // Once its move ends, the held file is a left-over like the others.
    held.reset();
    // The lock is released now, so the count of 1 is for "HELD00" alone; the other kept entries
    // are refused for their name or type and stay.
    EXPECT_EQ(removeStaleStagingFiles(), 1);
    EXPECT_FALSE(tree.exists("dst/" + prefix + "HELD00"));
}

// The source's folder does not let the user remove it: the copy goes again, the source stays.
TEST_F(CrossDeviceMoveTest, ASourceThatCannotBeRemovedStaysAndTheCopyGoes) {
    chmod(destinationFolder().c_str(), 0777);
    tree.file("src/file.bin", kContent);
    // Readable by everyone, so the copy itself can succeed and the failure comes from removing the
    // source out of a folder that only its owner may write to.
    tree.setMode("src/file.bin", 0644);
    tree.link("src/link", "file.bin");
    tree.setMode("src", 0755);
    for (const Staging staging : kStagings) {
        for (const char* name : {"file.bin", "link"}) {
            SCOPED_TRACE(std::string(name) + ", " + describe(staging));
            EXPECT_TRUE(runWithoutPrivileges([&] {
                return stageAs(staging) && move(source(name), destination(name)) == EACCES;
            }));
            // For "link" this reads through to file.bin, so the same content is expected for both
            // names.
            EXPECT_TRUE(tree.read("src/" + std::string(name)) == kContent);
            // The extra parentheses keep the comma between the two names from splitting the
            // macro's arguments.
            EXPECT_EQ(namesIn(tree.native("src")), (std::set<std::string>{"file.bin", "link"}));
            EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{})
                << "neither the copy nor a staging file is left";
        }
    }
}

} // namespace
