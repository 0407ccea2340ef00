// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HeldFolder.h"

#include "SystemCallFilter.h"
#include "TempTree.h"

#include <cstddef>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::actLikeAnOlderKernel;

using platform::HeldFolder;
using testing_support::TempTree;

// gtest builds a new fixture for each test, so links, renames and removals in one test don't reach
// the next.
struct HeldFolderTest : ::testing::Test {
    // root/ holds in/ (the held folder, with sub/file and file) and out/secret, a folder that
    // a link inside in/ points at.
    void SetUp() override {
        tree.file("in/sub/file", "inside");
        tree.file("in/file", "top");
        tree.file("out/secret", "outside");
        // Has the same relative path as in/sub/file, so a link swapped in for in/sub leads to a
        // real file. A refusal then can't be put down to a missing one.
        tree.file("out/sub/file", "outside too");
        held = HeldFolder::open(tree.path("in"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an
        // open folder.
        ASSERT_TRUE(held.isOpen());
    }
    // Declared before held and therefore destroyed after it, so the held folder is let go before
    // the tree.
    TempTree tree;
    HeldFolder held;
};

// The paths of the table that openBeneath does not reach as the table says, each followed by
// ";"; empty when all are as said.
std::string reachedOtherwise(int rootFd) {
    // Links are refused as the last part and on the way alike, and so are absolute paths and steps
    // that end above the root. The empty path stands for the root folder itself.
    const struct {
        const char* relative;
        bool reachable;
    } cases[] = {
        {"sub", true},         {"sub/file", true},  {"tolink", false},
        {"tolink/sub", false}, {"filelink", false}, {"../out", false},
        {"sub/../..", false},  {"/etc", false},     {"", true},
    };
    std::string otherwise;
    for (const auto& c : cases) {
        // O_PATH is enough to learn whether an entry can be reached and needs no permission to
        // read it.
        const platform::FileDescriptor fd(platform::openBeneath(rootFd, c.relative, O_PATH));
        if (fd.isOpen() != c.reachable) {
            // The separator is added even for the empty path, so a failure of that row still
            // leaves ";" and not an empty result.
            otherwise += std::string(c.relative) + ";";
        }
    }
    return otherwise;
}

// With openat2, and by the walk one step at a time that a kernel without it gets.
TEST_F(HeldFolderTest, ReachesOnlyWhatLiesBeneathWithoutALink) {
    // The links must exist before the table is tried; otherwise their rows would be unreachable
    // merely for being missing.
    tree.link("in/tolink", "../out");
    tree.link("in/filelink", "../out/secret");
    EXPECT_EQ(reachedOtherwise(held.fd()), "");
    // The filter answers ENOSYS for openat2, which is what a kernel without the call returns, so
    // the same table now goes through the other path.
    const std::string walked = testing_support::runRefereed(
        {SYS_openat2}, [](const seccomp_data&) { return ENOSYS; },
        [&] { return reachedOtherwise(held.fd()); });
    EXPECT_EQ(walked, "") << "by the walk";
}

TEST_F(HeldFolderTest, TextualContainmentRefusesStepsOutAndTheFolderItself) {
    const std::u16string in = tree.path("in");
    EXPECT_TRUE(held.contains(in + u"/sub/file"));
    EXPECT_TRUE(held.contains(in + u"/sub/"));
    EXPECT_FALSE(held.contains(in + u"/"));
    EXPECT_FALSE(held.contains(in));
    EXPECT_FALSE(held.contains(in + u"x/file")); // a sibling sharing the prefix
    EXPECT_FALSE(held.contains(in + u"/../out/secret"));
    EXPECT_FALSE(held.contains(in + u"/sub/./file"));
    EXPECT_TRUE(held.contains(in + u"//file")) << "a doubled separator leads nowhere else";
    // The relative path has its doubled separators reduced to one and the trailing one dropped.
    EXPECT_EQ(held.relativeOf(in + u"//sub//file/"), "sub/file");
}

TEST_F(HeldFolderTest, AFolderSwappedForALinkAfterItWasSeenIsNeverActedThrough) {
    const std::u16string victim = tree.path("in/sub/file");
    // Shows that the item can be had before the swap, so the later refusal is due to the link
    // alone.
    ASSERT_TRUE(held.item(victim));
    // The folder on the way is swapped for a link to the outside folder of the same shape.
    ASSERT_EQ(::rename(tree.native("in/sub").c_str(), tree.native("in/moved").c_str()), 0);
    tree.link("in/sub", "../out/sub");
    EXPECT_FALSE(held.item(victim)) << "the parent is reached through a link";
    EXPECT_TRUE(tree.exists("out/sub/file"));
}

// An item keeps hold of its parent folder and does not look the path up again. After the rename
// that folder is in/moved, so the file is removed there and the one behind the new link stays.
TEST_F(HeldFolderTest, AnItemHeldBeforeTheSwapActsInItsOwnFolder) {
    const auto item = held.item(tree.path("in/sub/file"));
    ASSERT_TRUE(item);
    ASSERT_EQ(::rename(tree.native("in/sub").c_str(), tree.native("in/moved").c_str()), 0);
    tree.link("in/sub", "../out/sub");
    EXPECT_EQ(item->removeFile(), 0);
    EXPECT_FALSE(tree.exists("in/moved/file"));
    EXPECT_TRUE(tree.exists("out/sub/file"));
}

TEST_F(HeldFolderTest, ALinkIsActedOnAsTheLinkItself) {
    tree.link("in/filelink", "../out/secret");
    const auto link = held.item(tree.path("in/filelink"));
    ASSERT_TRUE(link);
    const auto info = link->info(false);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isLink);
    // The item's calls return 0 on success and an error number otherwise, while open returns a
    // descriptor or -1.
    EXPECT_NE(link->resetToNormal(), 0) << "attributes are never changed through a link";
    EXPECT_EQ(link->open(O_RDONLY), -1);
    EXPECT_EQ(link->removeFile(), 0);
    EXPECT_EQ(tree.read("out/secret"), "outside");
}

TEST_F(HeldFolderTest, RemovesOnlyWhatItsCallNames) {
    const auto folder = held.item(tree.path("in/sub"));
    ASSERT_TRUE(folder);
    // Each call refuses the other's kind, and a folder goes only when it is empty, so the file
    // inside has to be removed before the last call succeeds.
    EXPECT_EQ(folder->removeFile(), EISDIR);
    EXPECT_EQ(folder->removeFolder(), ENOTEMPTY);
    ASSERT_EQ(held.item(tree.path("in/sub/file"))->removeFile(), 0);
    EXPECT_EQ(folder->removeFolder(), 0);
    EXPECT_FALSE(tree.exists("in/sub"));
}

TEST_F(HeldFolderTest, RenameNeverReplaces) {
    const auto from = held.item(tree.path("in/file"));
    const auto taken = held.item(tree.path("in/sub/file"));
    // An item can be had for a name that does not exist yet, which is how the destination of a
    // rename is given.
    const auto free = held.item(tree.path("in/sub/new"));
    ASSERT_TRUE(from && taken && free);
    EXPECT_EQ(from->renameTo(*taken), EEXIST);
    EXPECT_EQ(tree.read("in/sub/file"), "inside");
    EXPECT_EQ(from->renameTo(*free), 0);
    EXPECT_EQ(tree.read("in/sub/new"), "top");
}

TEST_F(HeldFolderTest, ResetAndRestoreGiveBackModeAndDosFlags) {
    tree.setMode("in/file", 0444);
    tree.setDosFlags("in/file", platform::attr::kReadOnly | platform::attr::kHidden);
    const auto item = held.item(tree.path("in/file"));
    ASSERT_TRUE(item);
    const auto before = item->info(true);
    ASSERT_TRUE(before);
    ASSERT_EQ(item->resetToNormal(), 0);
    const auto normal = item->info(true);
    // If hidden was not even reported before the reset and nothing is stored now, the flags set
    // above were never kept, and there is nothing to restore or compare.
    if (platform::readDosFlagsAt(item->parentFd(), item->name()) == 0 &&
        (before->attributes & platform::attr::kHidden) == 0) {
        GTEST_SKIP() << "this file system keeps no extended attributes";
    }
    EXPECT_EQ(normal->attributes & platform::kDosFlagMask, 0u);
    EXPECT_NE(normal->mode & S_IWUSR, 0u);
    // The mask passes on only the bits that are stored as DOS flags, as attributes may hold others
    // as well.
    ASSERT_EQ(item->restoreAttributes(before->mode, before->attributes & platform::kDosFlagMask),
              0);
    const auto after = item->info(true);
    EXPECT_EQ(after->mode & 07777, 0444u);
    EXPECT_EQ(after->attributes & platform::kDosFlagMask,
              platform::attr::kReadOnly | platform::attr::kHidden);
}

TEST_F(HeldFolderTest, CreatesMissingFoldersButNeverThroughALink) {
    // With a trailing separator the last part is created as a folder too. Without one, as in
    // "in/x/y/file" below, it is taken for a file name and only the folders before it are made.
    EXPECT_EQ(held.createFolders(tree.path("in/a/b/c/")), 0);
    EXPECT_TRUE(tree.exists("in/a/b/c"));
    EXPECT_EQ(held.createFolders(tree.path("in/x/y/file")), 0);
    EXPECT_TRUE(tree.exists("in/x/y"));
    EXPECT_FALSE(tree.exists("in/x/y/file"));
    tree.link("in/tolink", "../out");
    EXPECT_NE(held.createFolders(tree.path("in/tolink/made/")), 0);
    EXPECT_FALSE(tree.exists("out/made"));
}

TEST_F(HeldFolderTest, TheHeldFolderItselfIsNeverALink) {
    tree.link("linked", "in");
    // The link leads to a proper folder and is still refused, also with a trailing separator,
    // which would normally make the system follow it.
    EXPECT_FALSE(HeldFolder::open(tree.path("linked")).isOpen());
    EXPECT_FALSE(HeldFolder::open(tree.path("linked/")).isOpen());
    EXPECT_FALSE(HeldFolder::open(tree.path("in/file")).isOpen());
    const HeldFolder sub = HeldFolder::openBeneath(held, tree.path("in/sub/"));
    ASSERT_TRUE(sub.isOpen());
    EXPECT_EQ(sub.path(), tree.path("in/sub/"));
    tree.link("in/tolink", "../out");
    EXPECT_FALSE(HeldFolder::openBeneath(held, tree.path("in/tolink/")).isOpen());
}

TEST_F(HeldFolderTest, OnAnOlderKernelTheFallbacksDoTheSame) {
    tree.link("in/tolink", "../out");
    // The filter would stay in force for the whole process, so it is set up in a child. Checks
    // made by gtest there would not reach the parent, hence the child reports only through its
    // exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh folder after the filter: the fallbacks are chosen on the first ENOSYS.
        const bool ok = [&] {
            if (!actLikeAnOlderKernel()) {
                return false;
            }
            const HeldFolder folder = HeldFolder::open(tree.path("in"));
            // The same two rules as with openat2: nothing is reached through the link, and the
            // file beneath is.
            const platform::FileDescriptor through(
                platform::openBeneath(folder.fd(), "tolink/sub", O_PATH));
            const platform::FileDescriptor inside(
                platform::openBeneath(folder.fd(), "sub/file", O_PATH));
            const auto item = folder.item(tree.path("in/sub/file"));
            if (through.isOpen() || !inside.isOpen() || !item) {
                return false;
            }
            const std::uint32_t flags = platform::attr::kHidden | platform::attr::kSystem;
            if (!platform::writeDosFlagsAt(item->parentFd(), item->name(), flags)) {
                // errno must be read straight after the failed write. Only ENOTSUP passes as a
                // success, so other errors still fail the test.
                return errno == ENOTSUP; // no extended attributes here: nothing to compare
            }
            return platform::readDosFlagsAt(item->parentFd(), item->name()) == flags &&
                   platform::writeDosFlagsAt(item->parentFd(), item->name(), 0) &&
                   platform::readDosFlagsAt(item->parentFd(), item->name()) == 0;
        }();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED is checked first because the exit status means nothing for a child ended by a
    // signal, which must count as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
