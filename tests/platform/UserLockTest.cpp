// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserLock.h"

#include "ScopedEnvironment.h"
#include "TempTree.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::UserLock;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

// Checks the per-user lock and the folder it lives in with real processes and a temporary folder
// tree. Apart from the /tmp test, XDG_RUNTIME_DIR points into that tree, so the lock file belongs
// in run/dustra there. HoldingChild locks the same file from a forked process with plain flock,
// and lockedForOthers probes it from yet another one, so the results do not rest on UserLock's own
// word. A test has to see holds() return true before it relies on the child's lock, because the
// child runs at its own pace.
constexpr const char* kName = "test.lock";

// Another process holding a lock file: forked, it locks the file with nothing but system calls,
// says so on a pipe and holds the lock until told to let go (or until this process's end of the
// pipe closes).
class HoldingChild {
public:
    explicit HoldingChild(const std::string& lockFile) {
        // If a pipe or the fork fails, pid_ is -1 and holds() returns false, so the test stops at
        // its first assertion.
        if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) {
            return;
        }
        pid_ = ::fork();
        // Each side closes the pipe ends it does not use. With toChild_[1] left open here, the
        // child's own read would never see the end of the pipe.
        if (pid_ == 0) {
            ::close(toParent_[0]);
            ::close(toChild_[1]);
            const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT, 0600);
            char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'h' : 'x';
            [[maybe_unused]] const ssize_t told = ::write(toParent_[1], &byte, 1);
            // Blocks with the lock held until the parent closes its end. Exiting then closes fd,
            // which drops the lock.
            [[maybe_unused]] const ssize_t heard = ::read(toChild_[0], &byte, 1);
            ::_exit(0);
        }
        ::close(toParent_[1]);
        ::close(toChild_[0]);
    }
    ~HoldingChild() { letGo(); }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // Waits until the child holds the lock.
    bool holds() const {
        // Uses up the child's single byte, so a second call would wait for the child to end and
        // then return false.
        char byte = 0;
        return pid_ > 0 && ::read(toParent_[0], &byte, 1) == 1 && byte == 'h';
    }
    // Tells the child to let go; it ends without waiting for this process.
    void tellToLetGo() {
        if (toChild_[1] >= 0) {
            ::close(toChild_[1]);
            toChild_[1] = -1;
        }
    }
    void letGo() {
        // The pipe has to be closed before waitpid, or both processes would wait for each other.
        // Once waitpid returns, the lock is gone.
        tellToLetGo();
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (toParent_[0] >= 0) {
            ::close(toParent_[0]);
            toParent_[0] = -1;
        }
    }

private:
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Whether a process other than this one finds the lock file locked.
bool lockedForOthers(const std::string& lockFile) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Opens the file anew because flock belongs to the open file description: an inherited
        // descriptor would share the lock instead of running into it. A missing file counts as not
        // locked.
        const int fd = ::open(lockFile.c_str(), O_RDONLY);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 1 : 0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

struct UserLockTest : ::testing::Test {
    TempTree tree;
    // Declared after tree because its initializer uses tree.
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", tree.native("run")};
    std::string lockFile() const { return tree.native("run/dustra/") + kName; }
    // Asking for the folder also creates it, which HoldingChild needs: its O_CREAT makes the lock
    // file but not the folders above it.
    void SetUp() override {
        tree.folder("run");
        ASSERT_TRUE(platform::UserLockFolder());
    }
};

TEST(UserLockFolder, IsMadePrivateAndAnUnsafeOneIsRefused) {
    struct Case {
        const char* what;
        void (*prepare)(TempTree& tree);
        bool usable;
        // True where UserLockFolder has to create the folder itself; this selects the mode
        // expected at the end.
        bool made = false;
    };
    const Case cases[] = {
        {"missing: made", [](TempTree& tree) { tree.folder("run"); }, true, true},
        {"readable by others, but writable only by its user",
         [](TempTree& tree) {
             tree.folder("run/dustra");
             tree.setMode("run/dustra", 0755);
         },
         true},
        {"a link to a private folder",
         [](TempTree& tree) {
             tree.folder("elsewhere");
             tree.setMode("elsewhere", 0700);
             tree.link("run/dustra", tree.native("elsewhere"));
         },
         false},
        {"another user's",
         [](TempTree& tree) {
             tree.folder("run/dustra");
             // Giving a folder to another user takes privileges, so this case needs a privileged
             // test run.
             ASSERT_EQ(::chown(tree.native("run/dustra").c_str(), 65534, 65534), 0);
         },
         false},
        {"writable by its group",
         [](TempTree& tree) {
             tree.folder("run/dustra");
             tree.setMode("run/dustra", 0770);
         },
         false},
        {"writable by others",
         [](TempTree& tree) {
             tree.folder("run/dustra");
             tree.setMode("run/dustra", 0703);
         },
         false},
        {"a file", [](TempTree& tree) { tree.file("run/dustra", "x"); }, false},
        {"no runtime folder to make it in", [](TempTree&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        c.prepare(tree);
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", tree.native("run"));
        const auto folder = platform::UserLockFolder();
        const UserLock lock = UserLock::tryTake(kName);
        EXPECT_EQ(lock.held(), c.usable);
        if (!c.usable) {
            EXPECT_FALSE(folder);
            EXPECT_NE(lock.error(), 0);
            // A refused folder must not look like a lock that somebody else holds.
            EXPECT_NE(lock.error(), EWOULDBLOCK);
            continue;
        }
        ASSERT_TRUE(folder);
        EXPECT_EQ(*folder, tree.native("run/dustra"));
        struct stat info {};
        ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // A new folder gets 0700, while an existing 0755 one is accepted and keeps its mode.
        EXPECT_EQ(info.st_mode & 0777, c.made ? 0700u : 0755u);
    }
}

TEST(UserLockFolder, IsInTmpWithoutARuntimeFolder) {
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", "");
    // The effective user id keeps the users' folders apart in the shared /tmp: user 1000 gets
    // /tmp/dustra-1000.
    EXPECT_EQ(platform::UserLockFolder(), "/tmp/dustra-" + std::to_string(::geteuid()));
}

TEST_F(UserLockTest, TakesOnlyAPlainNameAndNeverFollowsALink) {
    tree.file("target.lock");
    // The target exists, so link.lock is refused for being a link and not for leading nowhere.
    tree.link("run/dustra/link.lock", tree.native("target.lock"));
    for (const char* name : {"", ".", "..", "a/b.lock", "link.lock"}) {
        SCOPED_TRACE(name);
        const UserLock lock = UserLock::tryTake(name);
        EXPECT_FALSE(lock.held());
        EXPECT_NE(lock.error(), 0);
    }
}

// A lock another process holds: tryTake says so at once; take says it waits, once, and has the
// lock as soon as the holder lets go. Held, it keeps others out until released, also when moved.
TEST_F(UserLockTest, AHeldLockIsWaitedForUntilItsHolderLetsGo) {
    HoldingChild holder(lockFile());
    ASSERT_TRUE(holder.holds());

    const UserLock refused = UserLock::tryTake(kName);
    EXPECT_FALSE(refused.held());
    EXPECT_EQ(refused.error(), EWOULDBLOCK);

    int told = 0;
    // The holder is told to let go only from the waiting callback, so take can succeed only after
    // it has reported the wait.
    UserLock lock = UserLock::take(
        kName,
        [&] {
            ++told;
            holder.tellToLetGo();
        },
        [] { return false; });
    ASSERT_TRUE(lock.held()) << lock.error();
    EXPECT_EQ(told, 1);
    // The pipe is already closed by now; this only collects the ended child.
    holder.letGo();
    EXPECT_TRUE(lockedForOthers(lockFile()));

    UserLock moved = std::move(lock);
    EXPECT_TRUE(lockedForOthers(lockFile()));
    moved.release();
    EXPECT_FALSE(moved.held());
    EXPECT_FALSE(lockedForOthers(lockFile()));

    // The stop callback always says stop, yet a free lock is still taken.
    const UserLock free = UserLock::take(
        kName, [&] { ++told; }, [] { return true; });
    EXPECT_TRUE(free.held());
    EXPECT_EQ(told, 1) << "a free lock is no wait";
}

// While the holder keeps the lock, take gives up as soon as stopWaiting says so, without it.
TEST_F(UserLockTest, StopWaitingEndsTheWaitWithoutTheLock) {
    HoldingChild holder(lockFile());
    ASSERT_TRUE(holder.holds());
    std::vector<char> calls;
    const UserLock lock = UserLock::take(
        kName, [&] { calls.push_back('w'); },
        [&] {
            calls.push_back('s');
            // The 'w' makes the size 1 and each poll adds one, so the third poll reaches 4 and
            // ends the wait.
            return calls.size() == 4;
        });
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.error(), ECANCELED);
    EXPECT_EQ(calls, (std::vector<char>{'w', 's', 's', 's'}));
    EXPECT_TRUE(lockedForOthers(lockFile())) << "the holder still has it";
}

} // namespace
