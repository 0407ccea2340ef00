// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AtomicFile.h"

#include "SystemCallFilter.h"
#include "TempTree.h"
#include "platform/FileDescriptor.h"
#include "platform/TestPoint.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::namesIn;

using testing_support::refuseAnonymousFiles;

using platform::ReplaceStage;
using testing_support::runWithoutPrivileges;
using testing_support::TempTree;

// Owner and group of the foreign-owned file below. Only root can hand a file to another user, so
// the constant matters only when the tests run as root.
constexpr uid_t kNobody = 65534;

// Error and stage are compared together, so the right errno reported from the wrong step still
// fails. The defaults describe success, which is why tests compare with a bare Result{}.
struct Result {
    int error = 0;
    ReplaceStage stage = ReplaceStage::Done;
    friend bool operator==(const Result&, const Result&) = default;
};

// The stage starts at Prepare rather than Done, so a successful call that never wrote it would not
// compare equal to Result{}.
Result replace(const std::string& native, std::string_view bytes) {
    Result result{-1, ReplaceStage::Prepare}; // both overwritten by the call
    result.error = platform::replaceFileContents(native, bytes, &result.stage);
    return result;
}

// Uses lstat, so a symbolic link is described itself and not its target, and a dangling link still
// yields a value. A missing path gives nullopt; callers that dereference at once must know the
// path exists.
std::optional<struct stat> describe(const std::string& native) {
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

// umask() reports the old mask only while setting a new one, so the mask is 0 between the two
// calls and then put back. No file may be created in between.
mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// How a save stages its new contents: in a nameless file (where the file system can hold one),
// or in a named file from the start, as on file systems that cannot.
enum class Staging { Anonymous, Named };
constexpr Staging kStagings[] = {Staging::Anonymous, Staging::Named};

const char* describe(Staging staging) {
    return staging == Staging::Anonymous ? "nameless staging" : "named staging";
}

// Whether folder's file system holds nameless files, so that nameless staging really happens.
bool holdsAnonymousFiles(const std::string& folder) {
    // O_TMPFILE takes the folder, not a file name, and makes a file that has no entry in it. The
    // probe therefore cannot disturb the name lists the tests compare.
    const platform::FileDescriptor fd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    return fd.isOpen();
}

// Exit status of a child that could not force named staging. It has to differ from 0 and from 1 to
// 3, which the cleanup test builds from its two result bits.
constexpr int kNoFilter = 99;

// Runs body in a child process that stages as given; returns the child's wait status. body
// ends the child itself or returns for an exit status of 0.
int runStaged(Staging staging, const std::function<void()>& body) {
    // The child works on copies of the parent's memory, so hooks and globals that body sets vanish
    // with it. The parent learns the outcome only from the wait status and the files on disk.
    const pid_t child = fork();
    if (child == 0) {
        // Applied in the child, before body, so that the refusal covers the whole save and does
        // not reach later runs that want nameless staging.
        if (staging == Staging::Named && !refuseAnonymousFiles()) {
            _exit(kNoFilter);
        }
        body();
        // _exit runs no destructors of the objects copied from the parent, such as its TempTree,
        // and does not flush buffered output a second time.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// The test points of a save in their order, with what a kill at each leaves behind.
struct SavePoint {
    const char* name;
    bool replaced;           // the target holds the new bytes
    bool namedWhenAnonymous; // a named temporary file exists even with nameless staging
};
// Only the kill after the rename finds new bytes, and only at save:staged does a nameless file
// already have a name. The cleanup test also takes the number of hook calls from this array, so a
// test point added to or dropped from the save needs the same change here.
constexpr SavePoint kSavePoints[] = {
    {"save:created", false, false}, {"save:written", false, false}, {"save:flushed", false, false},
    {"save:staged", false, true},   {"save:renamed", true, false},
};

// Each case saves through "data.bin" but checks the file named in written, which differs from it
// only when "data.bin" is a link.
TEST(AtomicFileTest, ReplacesTheContentsAndKeepsModeOwnerAndLink) {
    struct Case {
        const char* what;
        std::function<void(TempTree&)> prepare;
        std::string written; // the file that receives the bytes through "data.bin"
    };
    const std::vector<Case> cases = {
        {"no file yet", [](TempTree&) {}, "data.bin"},
        {"a longer file with its own mode",
         [](TempTree& tree) {
             // The old file has 5000 bytes and the new contents 13, so overwriting in place
             // without truncating would leave old bytes behind and fail the read.
             tree.file("data.bin", std::string(5000, 'o'));
             // 0640 differs from the 0644 that a new file gets under a mask of 022, so a mode that
             // was not carried over shows.
             tree.setMode("data.bin", 0640);
         },
         "data.bin"},
        {"a relative link to a file elsewhere",
         [](TempTree& tree) {
             tree.file("kept/real.bin", "old");
             tree.setMode("kept/real.bin", 0600);
             tree.link("data.bin", "kept/real.bin");
         },
         "kept/real.bin"},
        {"a file of another owner",
         [](TempTree& tree) {
             tree.file("data.bin", "old");
             tree.setMode("data.bin", 0604);
             // Without root the owner stays the same, and the case still checks that the unusual
             // mode 0604 is kept.
             if (geteuid() == 0) {
                 ASSERT_EQ(lchown(tree.native("data.bin").c_str(), kNobody, kNobody), 0);
             }
         },
         "data.bin"},
    };
    const std::string bytes = "new contents\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        c.prepare(tree);
        // Empty when there is no file yet; the checks below then expect the values of a newly
        // created file.
        const std::optional<struct stat> before = describe(tree.native(c.written));
        std::set<std::string> names = namesIn(tree.native());
        // Adds the name in the first case and changes nothing in the others, where it is already
        // in the set. A temporary file left in the folder then makes the comparison below fail.
        names.insert("data.bin");

        EXPECT_EQ(replace(tree.native("data.bin"), bytes), Result{});
        EXPECT_EQ(tree.read(c.written), bytes);
        const std::optional<struct stat> after = describe(tree.native(c.written));
        ASSERT_TRUE(after);
        // 07777 drops the file type bits and keeps the permission and special bits. Without an
        // earlier file the mode follows the umask: 0666 with a mask of 022 gives 0644.
        const mode_t expectedMode = before ? before->st_mode & 07777 : 0666 & ~currentUmask();
        EXPECT_EQ(after->st_mode & 07777, expectedMode);
        EXPECT_EQ(after->st_uid, before ? before->st_uid : geteuid());
        EXPECT_EQ(after->st_gid, before ? before->st_gid : getegid());
        EXPECT_EQ(namesIn(tree.native()), names);
        if (c.written != "data.bin") {
            // Renaming onto the link's own path would turn it into a regular file, so the link
            // must still be one, and the folder of its target must hold no left-over either.
            EXPECT_TRUE(S_ISLNK(describe(tree.native("data.bin"))->st_mode));
            EXPECT_EQ(namesIn(tree.native("kept")), std::set<std::string>{"real.bin"});
        }
    }
}

// What may not be replaced is left exactly as it was; a read-only file stays so even though
// its folder would allow the rename.
TEST(AtomicFileTest, RefusesWhatItMayNotReplace) {
    struct Case {
        const char* what;
        std::function<void(TempTree&)> prepare;
        Result expected;
    };
    const std::vector<Case> cases = {
        {"a folder",
         [](TempTree& tree) { tree.folder("data.bin"); },
         {EISDIR, ReplaceStage::NotRegular}},
        {"a link that leads nowhere",
         [](TempTree& tree) { tree.link("data.bin", "missing"); },
         {ENOENT, ReplaceStage::UnresolvedLink}},
        {"a read-only file in a writable folder",
         [](TempTree& tree) {
             tree.file("data.bin", "old");
             tree.setMode("data.bin", 0444);
             // The empty name stands for the tree's root. With 0777 there, the rename itself would
             // be permitted, so EACCES can only come from the file's own mode 0444.
             tree.setMode("", 0777);
         },
         {EACCES, ReplaceStage::ReadOnly}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        c.prepare(tree);
        const std::set<std::string> names = namesIn(tree.native());
        // Safe to dereference, as every case creates "data.bin" and lstat also finds a link that
        // leads nowhere.
        const struct stat before = *describe(tree.native("data.bin"));

        // Root would pass the permission checks, so the read-only case needs a user bound by them.
        // The comparison happens inside the callback, and only its verdict comes back.
        EXPECT_TRUE(runWithoutPrivileges(
            [&] { return replace(tree.native("data.bin"), "new") == c.expected; }));
        const struct stat after = *describe(tree.native("data.bin"));
        // An unchanged inode number shows that the entry was not swapped for another one with the
        // same contents.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(namesIn(tree.native()), names);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(tree.read("data.bin"), "old");
        }
    }
}

TEST(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* what;
        unsigned folderMode;
        std::function<void()> limit; // applied in the replacing process only
        Result expected;
    };
    const std::vector<Case> cases = {
        {"the folder is not writable", 0555, [] {}, {EACCES, ReplaceStage::Prepare}},
        {"the disk takes only part of the bytes",
         0777,
         [] {
             // By default SIGXFSZ ends a process that writes past its file size limit. Once it is
             // ignored, the write fails with EFBIG instead and the save can report it.
             std::signal(SIGXFSZ, SIG_IGN);
             // Soft and hard limit are both 4096 bytes. Of the 65536 new bytes the first 4096
             // still fit, so the failure comes in the middle of the contents.
             const rlimit limit{4096, 4096};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         {EFBIG, ReplaceStage::Write}},
    };
    const std::string old = "the old contents";
    const std::string bytes(64 * 1024, 'n');
    for (const Staging staging : kStagings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + describe(staging));
            TempTree tree;
            tree.file("data.bin", old);
            // Writable for anyone, so the save is not refused as read-only and gets as far as the
            // failure each case sets up.
            tree.setMode("data.bin", 0666);
            tree.setMode("", c.folderMode);
            const std::set<std::string> names = namesIn(tree.native());

            EXPECT_TRUE(runWithoutPrivileges([&] {
                // Returning false turns a staging that could not be forced into a test failure,
                // rather than silently testing nameless staging twice.
                if (staging == Staging::Named && !refuseAnonymousFiles()) {
                    return false;
                }
                c.limit();
                return replace(tree.native("data.bin"), bytes) == c.expected;
            }));
            EXPECT_EQ(tree.read("data.bin"), old);
            // With named staging the temporary file already has an entry when the write fails, so
            // equal name lists show that the save removed it again.
            EXPECT_EQ(namesIn(tree.native()), names);
        }
    }
}

// Must be set before killAtPoint is installed as the hook, since strcmp may not be given a null
// pointer. Only the child sets it.
const char* killPoint = nullptr;

void killAtPoint(const char* name) {
    if (std::strcmp(name, killPoint) == 0) {
        // SIGKILL cannot be caught, so no destructor or error path gets a chance to tidy up after
        // the save.
        std::raise(SIGKILL);
    }
}

// Returns a word so that a failure prints "mixed" and not 256 KiB of text. Anything but an exact
// match counts as mixed, an empty or shortened file included.
const char* whichContents(const std::string& read, const std::string& old,
                          const std::string& replacement) {
    return read == old ? "old" : read == replacement ? "new" : "mixed";
}

// A process killed at any step leaves the target wholly old or wholly new, and any temporary
// file it leaves is one the cleanup removes.
TEST(AtomicFileTest, AKilledSaveLeavesTheOldOrNewFileAndCleanupRemovesTheRest) {
    const std::string old = "the old contents";
    const std::string bytes(256 * 1024, 'n');
    for (const Staging staging : kStagings) {
        for (const SavePoint& point : kSavePoints) {
            SCOPED_TRACE(std::string(describe(staging)) + ", killed at " + point.name);
            TempTree tree;
            tree.file("data.bin", old);
            // Where the file system holds no nameless files, the expected left-overs are those of
            // named staging, even in the anonymous round.
            const bool anonymous =
                staging == Staging::Anonymous && holdsAnonymousFiles(tree.native());

            const int status = runStaged(staging, [&] {
                killPoint = point.name;
                platform::setTestPointHook(killAtPoint);
                replace(tree.native("data.bin"), bytes);
            });
            // Also catches a child that ended normally because its save never reached the named
            // point.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the save did not stop at its point; wait status " << status << " (exit "
                << kNoFilter << ": named staging could not be forced)";
            EXPECT_STREQ(whichContents(tree.read("data.bin"), old, bytes),
                         point.replaced ? "new" : "old");
            // The target itself always remains, so one name is taken off the count.
            const std::size_t left = namesIn(tree.native()).size() - 1;
            // Killed at save:written, nameless staging leaves 0 files and named staging 1. At
            // save:staged both leave 1, and at save:renamed both leave 0, because the temporary
            // file has become the target.
            EXPECT_EQ(left, point.replaced || (anonymous && !point.namedWhenAnonymous) ? 0U : 1U);
            EXPECT_EQ(platform::removeStaleTemporaries(tree.native()), static_cast<int>(left));
            EXPECT_EQ(namesIn(tree.native()), std::set<std::string>{"data.bin"});
        }
    }
}

// The hook receives nothing but the point's name, so the folder to clean and the results go
// through globals.
std::string cleanedFolder;
std::vector<int> removedDuringSave;

void cleanUpAtPoint(const char*) {
    // A cleanup that failed returns a negative errno, which is recorded too and breaks the
    // comparison with zeros.
    removedDuringSave.push_back(platform::removeStaleTemporaries(cleanedFolder));
}

// A cleanup at every step of a running save leaves its temporary file, so the save completes.
TEST(AtomicFileTest, CleanupDuringASaveLeavesItsTemporaryFile) {
    for (const Staging staging : kStagings) {
        SCOPED_TRACE(describe(staging));
        TempTree tree;
        tree.file("data.bin", "old");

        // The vector is filled only in the child's memory, so it starts empty again for the second
        // staging.
        const int status = runStaged(staging, [&] {
            cleanedFolder = tree.native();
            platform::setTestPointHook(cleanUpAtPoint);
            const bool saved = replace(tree.native("data.bin"), "new") == Result{};
            // Expects exactly one 0 per entry of kSavePoints: a point that was skipped fails the
            // test just like a removed file.
            const bool nothingRemoved =
                removedDuringSave == std::vector<int>(std::size(kSavePoints), 0);
            // Each check has its own bit, so a status of 3 means that both failed.
            _exit((saved ? 0 : 1) | (nothingRemoved ? 0 : 2));
        });
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save failed, 2: the cleanup removed a file, "
                                          << kNoFilter << ": named staging could not be forced";
        EXPECT_EQ(tree.read("data.bin"), "new");
        EXPECT_EQ(namesIn(tree.native()), std::set<std::string>{"data.bin"});
    }
}

TEST(AtomicFileTest, CleanupRemovesOnlyUnlockedRegularFilesWithTemporaryNames) {
    TempTree tree;
    tree.file("elsewhere/real.bin", "real");
    platform::FileDescriptor held; // the lock of a save still running
    const auto regular = [&](const char* name) { tree.file(name, "left over"); };
    struct Entry {
        const char* name;
        std::function<void(const char*)> make;
        bool removed;
    };
    // A name to remove has a leading dot, some text, ".tmp-" and exactly six letters or digits.
    // The last five rows each break one part of that; the rows before them have fitting names but
    // are locked or not regular files.
    const std::vector<Entry> entries = {
        {".data.bin.tmp-Ab3dE9", regular, true},
        {".Dustra_INF V2.dat.tmp-000000", regular, true},
        {".20261220.dtl.tmp-zZ9aB0", regular, true},
        {".held.dat.tmp-ABCDEF",
         [&](const char* name) {
             tree.file(name);
             // flock locks belong to the open file description, so this lock also holds against
             // another open of the file in this same process.
             held = platform::FileDescriptor(open(tree.native(name).c_str(), O_RDONLY));
             ASSERT_EQ(flock(held.get(), LOCK_EX), 0);
         },
         false},
        {".link.dat.tmp-ABCDEF", [&](const char* name) { tree.link(name, "elsewhere/real.bin"); },
         false},
        {".folder.dat.tmp-ABCDEF",
         [&](const char* name) { tree.file(std::string(name) + "/inside.bin"); }, false},
        {".pipe.dat.tmp-ABCDEF",
         [&](const char* name) { ASSERT_EQ(mkfifo(tree.native(name).c_str(), 0600), 0); }, false},
        {".x.tmp-12", regular, false},
        {"x.tmp-ABCDEF", regular, false},
        {".x.tmp-ABCDEFG", regular, false},
        {".x.tmp-ABC-EF", regular, false},
        {"..tmp-ABCDEF", regular, false},
    };
    std::set<std::string> kept = {"elsewhere"};
    for (const Entry& entry : entries) {
        entry.make(entry.name);
        if (!entry.removed) {
            kept.insert(entry.name);
        }
    }

    // The three rows marked as removed; the locked file is not among them.
    EXPECT_EQ(platform::removeStaleTemporaries(tree.native()), 3);
    EXPECT_EQ(namesIn(tree.native()), kept);
    // The link into this folder was neither followed nor removed, so its target keeps its bytes.
    EXPECT_EQ(tree.read("elsewhere/real.bin"), "real");
    EXPECT_EQ(tree.read(".folder.dat.tmp-ABCDEF/inside.bin"), "");
    // Once its save ends, the held file is a left-over like the others.
    held.reset();
    EXPECT_EQ(platform::removeStaleTemporaries(tree.native()), 1);
    EXPECT_FALSE(tree.exists(".held.dat.tmp-ABCDEF"));
}

TEST(AtomicFileTest, CleanupOfAFolderItCannotListReturnsTheError) {
    TempTree tree;
    tree.file("file.bin");
    // Errors come back as negative errno values, which keeps them apart from a count of removed
    // files, where 0 is an ordinary result.
    EXPECT_EQ(platform::removeStaleTemporaries(tree.native("missing")), -ENOENT);
    EXPECT_EQ(platform::removeStaleTemporaries(tree.native("file.bin")), -ENOTDIR);
}

} // namespace
