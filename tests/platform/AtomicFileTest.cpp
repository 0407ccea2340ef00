#include "platform/AtomicFile.h"

#include "TempTree.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::ReplaceStage;
using testing_support::runWithoutPrivileges;
using testing_support::TempTree;

constexpr uid_t kNobody = 65534;

struct Result {
    int error = 0;
    ReplaceStage stage = ReplaceStage::Done;
    friend bool operator==(const Result&, const Result&) = default;
};

Result replace(const std::string& native, std::string_view bytes) {
    Result result{-1, ReplaceStage::Prepare}; // both overwritten by the call
    result.error = platform::replaceFileContents(native, bytes, &result.stage);
    return result;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dir != nullptr) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            closedir(dir);
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    return names;
}

std::optional<struct stat> describe(const std::string& native) {
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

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
             tree.file("data.bin", std::string(5000, 'o'));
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
        const std::optional<struct stat> before = describe(tree.native(c.written));
        std::set<std::string> names = namesIn(tree.native());
        names.insert("data.bin");

        EXPECT_EQ(replace(tree.native("data.bin"), bytes), Result{});
        EXPECT_EQ(tree.read(c.written), bytes);
        const std::optional<struct stat> after = describe(tree.native(c.written));
        ASSERT_TRUE(after);
        const mode_t expectedMode = before ? before->st_mode & 07777 : 0666 & ~currentUmask();
        EXPECT_EQ(after->st_mode & 07777, expectedMode);
        EXPECT_EQ(after->st_uid, before ? before->st_uid : geteuid());
        EXPECT_EQ(after->st_gid, before ? before->st_gid : getegid());
        EXPECT_EQ(namesIn(tree.native()), names);
        if (c.written != "data.bin") {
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
             tree.setMode("", 0777);
         },
         {EACCES, ReplaceStage::ReadOnly}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        c.prepare(tree);
        const std::set<std::string> names = namesIn(tree.native());
        const struct stat before = *describe(tree.native("data.bin"));

        EXPECT_TRUE(runWithoutPrivileges(
            [&] { return replace(tree.native("data.bin"), "new") == c.expected; }));
        const struct stat after = *describe(tree.native("data.bin"));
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
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{4096, 4096};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         {EFBIG, ReplaceStage::Write}},
    };
    const std::string old = "the old contents";
    const std::string bytes(64 * 1024, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("data.bin", old);
        tree.setMode("data.bin", 0666);
        tree.setMode("", c.folderMode);
        const std::set<std::string> names = namesIn(tree.native());

        EXPECT_TRUE(runWithoutPrivileges([&] {
            c.limit();
            return replace(tree.native("data.bin"), bytes) == c.expected;
        }));
        EXPECT_EQ(tree.read("data.bin"), old);
        EXPECT_EQ(namesIn(tree.native()), names);
    }
}

} // namespace
