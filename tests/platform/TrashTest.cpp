// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Trash.h"

#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "platform/FileDescriptor.h"
#include "platform/TestPoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::namesIn;

using platform::FileDescriptor;
using platform::ItemIdentity;
using platform::TrashEntry;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

// Serves as both the user and the group number: setOwner() hands folders to it and errorAsNobody()
// runs as it, so in the child the owner bits of a folder's mode are the ones that count.
constexpr uid_t kNobody = 65534;

// Uses lstat, so a link is described itself and not its target. The tests that check S_ISLNK on a
// trashed item depend on that. Any failure gives nullopt, a missing item included, which lets
// EXPECT_TRUE(describe(...)) double as an existence check that also accepts a dangling link.
std::optional<struct stat> describe(const std::string& native) {
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

// A file that cannot be opened reads as an empty string, exactly like an empty file. The tests
// therefore compare with non-empty contents, so that a missing file cannot pass for the expected
// one.
std::string readAll(const std::string& native) {
    std::string bytes;
    FileDescriptor fd(open(native.c_str(), O_RDONLY | O_CLOEXEC));
    char buffer[4096];
    ssize_t got = 0;
    // read() gives 0 at the end of the file and -1 on an error, and both end the loop. A single
    // call may return fewer bytes than asked for, so only the count it reports is appended.
    while (fd.isOpen() && (got = read(fd.get(), buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Undoes the encoding independently of the code under test. In "caf%C3%A9" the first "%" sits at
// 3, "C3" becomes the byte 0xC3, and skipping two more characters lets the loop land on the next
// "%". A "%" with fewer than two characters after it is copied as it is; two characters that are
// not hexadecimal make std::stoi throw.
std::string percentDecoded(const std::string& text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            bytes += text[at];
        }
    }
    return bytes;
}

// O_PATH gives a handle that only locates the folder, so no read permission on it is needed.
// O_DIRECTORY refuses anything but a folder. A link as the last component is followed, which the
// case that goes through "mnt/alias" relies on.
FileDescriptor openFolder(const std::string& native) {
    return FileDescriptor(open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Uses EXPECT and not ASSERT because an ASSERT may only return from a void function. A missing
// item is reported as a failure and the default identity is returned, so the caller runs on.
ItemIdentity identityOf(const std::string& native) {
    const std::optional<struct stat> status = describe(native);
    EXPECT_TRUE(status) << native;
    return status ? platform::identityOf(*status) : ItemIdentity{};
}

// Trashes the item at folder/name, its folder opened by that path; the item there now is the
// one decided (a missing one has no identity, and the move fails for its own reason).
int trashAt(const std::string& folder, const std::string& name, TrashEntry* entry = nullptr,
            const platform::TrashIntent& intent = {}) {
    const FileDescriptor parent = openFolder(folder);
    // The identity is read immediately before the move, so a test that swaps the item beforehand
    // cannot use this helper: it would decide on the swapped item. Such a test calls moveToTrash
    // itself or swaps from within a test point.
    const ItemIdentity decided = platform::identityAt(parent.get(), name).value_or(ItemIdentity{});
    return platform::moveToTrash(parent.get(), name, folder + "/" + name, decided, entry, intent);
}

// Runs an action at each test point for the life of the object and notes the points passed.
class ScopedTestPoints {
public:
    // The action is stored and the old points are cleared before the hook is set, so that the
    // first point reached finds both ready. The state is shared by the whole class, so only one
    // object may live at a time.
    explicit ScopedTestPoints(std::function<void(std::string_view point)> action) {
        action_ = std::move(action);
        passed_.clear();
        platform::setTestPointHook(&ScopedTestPoints::reached);
    }
    // The hook goes first, so that no point can call an emptied action. Dropping the action also
    // drops its captures, which usually refer to locals of the test.
    ~ScopedTestPoints() {
        platform::setTestPointHook(nullptr);
        action_ = {};
    }
    // A copy would remove the hook in its destructor while the other object still counts on it.
    ScopedTestPoints(const ScopedTestPoints&) = delete;
    ScopedTestPoints& operator=(const ScopedTestPoints&) = delete;

    const std::vector<std::string>& passed() const { return passed_; }

private:
    // The point is noted before the action runs, so it appears in passed() even if the action
    // reports a failure.
    static void reached(const char* point) {
        passed_.emplace_back(point);
        action_(point);
    }

    // Static because reached() has no object to work on: it is handed over as a bare function and
    // receives nothing but the name of the point.
    static inline std::function<void(std::string_view)> action_;
    static inline std::vector<std::string> passed_;
};

// Builds a record by hand for tests that need one without trashing anything. The path must be
// encoded already, and the date is fixed because those tests do not look at it.
std::string infoRecordFor(const std::string& encodedPath) {
    return "[Trash Info]\nPath=" + encodedPath + "\nDeletionDate=2024-05-06T07:08:09\n";
}

// Checks that the record holds exactly the three lines, with a deletion time between the two
// moments given, and returns its Path= value.
std::string recordedPath(const std::string& infoFile, std::time_t from, std::time_t to) {
    const std::string text = readAll(infoFile);
    const std::string head = "[Trash Info]\nPath=";
    // The first newline after the head ends the path. A newline inside a file name cannot be
    // mistaken for it, as it is recorded as "%0A".
    const std::size_t pathEnd = text.find('\n', head.size());
    const std::string dateKey = "\nDeletionDate=";
    const std::size_t dateLength = 19; // YYYY-MM-DDThh:mm:ss
    // The npos test must come before compare(), which throws when its start lies past the end of
    // the text. The size check rules out extra lines: the head has 18 bytes, so a path of 10 ends
    // at 28, and 28 + 14 for the date key + 19 for the date + 1 for the last newline gives 62
    // bytes exactly.
    if (!text.starts_with(head) || pathEnd == text.npos ||
        text.compare(pathEnd, dateKey.size(), dateKey) != 0 ||
        text.size() != pathEnd + dateKey.size() + dateLength + 1 || !text.ends_with('\n')) {
        ADD_FAILURE() << "malformed record " << infoFile << ":\n" << text;
        return {};
    }
    struct tm local {};
    const std::string date = text.substr(pathEnd + dateKey.size(), dateLength);
    const char* parsedTo = strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
    // The recorded time is read as local time. strptime does not find out whether daylight saving
    // applies, and -1 makes mktime work it out for that date; with the 0 from the initializer a
    // summer time could come out an hour off.
    local.tm_isdst = -1;
    EXPECT_TRUE(parsedTo != nullptr && *parsedTo == '\0') << date;
    const std::time_t deleted = mktime(&local);
    // All three times are whole seconds, so a move within the same second as from or to still
    // passes. Callers that pass 0 for from check only that the time is not in the future.
    EXPECT_GE(deleted, from) << date;
    EXPECT_LE(deleted, to) << date;
    return text.substr(head.size(), pathEnd - head.size());
}

// lchown changes a link itself and not its target. Giving items to another user needs root. The
// ASSERT returns from this helper only, so the calling test goes on after a failure.
void setOwner(const std::string& native, uid_t owner) {
    ASSERT_EQ(lchown(native.c_str(), owner, owner), 0) << native;
}

// A tmpfs of the given size mounted at a folder for the life of the object; mounted() is false
// where the test may not mount one.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& at, const char* size) : at_(at) {
        // The result is ignored on purpose: the folder may exist already, and if it could not be
        // made, the mount below fails and tells why.
        mkdir(at.c_str(), 0755);
        const std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
        // Must directly follow the mount, before another call can change errno. The value means
        // something only when mounted_ is false, which is when whyNot() is asked for.
        error_ = errno;
    }
    ~ScopedTmpfs() {
        // MNT_DETACH takes the mount out of the tree even if a descriptor in it is still open. The
        // tests declare this object after their TempTree, so the mount is gone before the tree's
        // own destructor runs.
        if (mounted_) {
            umount2(at_.c_str(), MNT_DETACH);
        }
    }
    // A copy would unmount the folder a second time, or while the other object still uses it.
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    std::string whyNot() const { return std::string("cannot mount a tmpfs: ") + strerror(error_); }

private:
    std::string at_;
    bool mounted_ = false;
    int error_ = 0;
};

// Runs action in a child process as the user nobody with no groups, so that file permissions
// hold even for root. Returns action's result (an errno), or -1 when the child could not run it.
int errorAsNobody(const std::function<int()>& action) {
    // The child gets a copy of the test's memory but shares its file system, so the action can use
    // the captured paths and the parent can look at the outcome afterwards. Expectations that fail
    // in the child are counted there and do not reach the parent; only the exit status does.
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: groups first, then the group ids, the user ids last. Once the user
        // ids are given up, the process no longer has the right to change the others.
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0) {
            // _exit leaves without running the destructors or exit handlers copied from the
            // parent, which could otherwise remove the test tree under it. 255 is kept for a
            // failed setup.
            _exit(255);
        }
        // An exit status carries only the low 8 bits. The errno values expected by the tests fit,
        // for example EACCES, which is 13 on Linux.
        _exit(action());
    }
    int status = 0;
    // A child that was ended by a signal has no exit status, so it also gives -1 and can never
    // look like an errno of the action.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A test tree whose data folder (XDG_DATA_HOME) holds the home trash; items live in "in box/".
struct HomeTrash {
    std::string items() const { return tree.native("in box"); }
    // Without an argument this is the trash folder itself, with no slash at the end, so it can be
    // compared with TrashEntry::folder directly. trash("files/item") gives data/Trash/files/item
    // below the tree.
    std::string trash(std::string_view below = {}) const {
        return tree.native("data/Trash") + (below.empty() ? "" : "/" + std::string(below));
    }

    // Must be declared before dataHome, whose initializer asks it for a path. Members are
    // destroyed in reverse order, so the variable is dealt with before the tree goes.
    TempTree tree;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", tree.native("data")};
};

TEST(TrashTest, MovesFilesFoldersAndLinksThemselvesWithTheirRecord) {
    struct Case {
        const char* what;
        std::function<void(TempTree&)> make; // makes "in box/item"
        std::function<void(const HomeTrash&)> checkTrashed;
    };
    const std::vector<Case> cases = {
        {"a file", [](TempTree& t) { t.file("in box/item", "contents"); },
         [](const HomeTrash& home) { EXPECT_EQ(readAll(home.trash("files/item")), "contents"); }},
        {"a folder with what it holds",
         [](TempTree& t) {
             t.file("in box/item/sub/deep", "deep");
             t.file("in box/item/top", "top");
         },
         [](const HomeTrash& home) {
             EXPECT_EQ(readAll(home.trash("files/item/sub/deep")), "deep");
             EXPECT_EQ(readAll(home.trash("files/item/top")), "top");
         }},
        {"a link to a file, which stays",
         [](TempTree& t) {
             t.file("target", "kept");
             t.link("in box/item", "../target");
         },
         [](const HomeTrash& home) {
             // The relative target "../target" leads nowhere from data/Trash/files, so the link is
             // examined itself instead of being read through.
             EXPECT_TRUE(S_ISLNK(describe(home.trash("files/item"))->st_mode));
             EXPECT_EQ(home.tree.read("target"), "kept");
         }},
        {"a link to a folder, which stays",
         [](TempTree& t) {
             t.file("target/inside", "kept");
             t.link("in box/item", "../target");
         },
         [](const HomeTrash& home) {
             EXPECT_TRUE(S_ISLNK(describe(home.trash("files/item"))->st_mode));
             // Only the link may have arrived; the folder it points to and the file inside must
             // still be where they were.
             EXPECT_EQ(namesIn(home.trash("files")), std::set<std::string>{"item"});
             EXPECT_EQ(home.tree.read("target/inside"), "kept");
         }},
        {"a dangling link", [](TempTree& t) { t.link("in box/item", "nowhere"); },
         [](const HomeTrash& home) {
             EXPECT_TRUE(S_ISLNK(describe(home.trash("files/item"))->st_mode));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HomeTrash home;
        c.make(home.tree);
        // Taken before the move, as the inode number is compared afterwards to tell a rename from
        // a copy.
        const struct stat before = *describe(home.items() + "/item");

        TrashEntry entry;
        // The two moments enclose the move, so that the recorded deletion time can be checked
        // against them.
        const std::time_t from = std::time(nullptr);
        ASSERT_EQ(trashAt(home.items(), "item", &entry), 0);
        const std::time_t to = std::time(nullptr);

        EXPECT_FALSE(home.tree.exists("in box/item"));
        EXPECT_EQ(entry.folder, home.trash());
        EXPECT_EQ(entry.name, "item");
        EXPECT_EQ(entry.itemPath(), home.trash("files/item"));
        EXPECT_EQ(entry.infoPath(), home.trash("info/item.trashinfo"));
        // Moved, not copied.
        const std::optional<struct stat> after = describe(entry.itemPath());
        ASSERT_TRUE(after);
        // A rename within one file system keeps the inode number, while a copy made next to the
        // still existing original would have a new one.
        EXPECT_EQ(after->st_ino, before.st_ino);
        c.checkTrashed(home);
        // The test tree's own name is plain; only the space in "in box" is encoded.
        EXPECT_EQ(recordedPath(entry.infoPath(), from, to), home.tree.native() + "/in%20box/item");
        // The empty name stands for the trash folder itself. The mask drops the file type but
        // keeps the set-id and sticky bits, so a folder with one of those would fail too.
        for (const char* created : {"", "files", "info"}) {
            EXPECT_EQ(describe(home.trash(created))->st_mode & 07777, 0700u) << created;
        }
    }
}

TEST(TrashTest, RecordsAnyNameAsItsPercentEncodedBytes) {
    struct Case {
        std::string name;
        std::string encoded;
    };
    // Encoding works byte by byte: "é" is the two bytes C3 A9 and becomes "%C3%A9", and bytes that
    // are not UTF-8 are treated the same way. A "%" must be encoded as well: if "%41" were
    // recorded unchanged it would decode to "A", whereas "%2541" decodes back to "%41".
    const std::vector<Case> cases = {
        {"with space", "with%20space"},
        {"100%", "100%25"},
        {"%41", "%2541"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"not utf-8 \xFF\xFE\x80", "not%20utf-8%20%FF%FE%80"},
        {"line\nbreak\r", "line%0Abreak%0D"},
        {"unreserved-_.!~*'()", "unreserved-_.!~*'()"},
        {"reserved#?;=&+:,$@[]\"<>\\", "reserved%23%3F%3B%3D%26%2B%3A%2C%24%40%5B%5D%22%3C%3E%5C"},
        {"\x01\x7F", "%01%7F"},
    };
    // One trash serves all the cases. Their names differ, so each item keeps its own name there,
    // which the check of entry.name relies on.
    HomeTrash home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        home.tree.file("in box/" + c.name, c.name);
        TrashEntry entry;
        const std::time_t from = std::time(nullptr);
        ASSERT_EQ(trashAt(home.items(), c.name, &entry), 0);
        const std::string path = recordedPath(entry.infoPath(), from, std::time(nullptr));

        // Two checks that complement each other: the first fixes which bytes are encoded and how,
        // the second shows that decoding leads back to the item's real path.
        EXPECT_EQ(path, home.tree.native() + "/in%20box/" + c.encoded);
        EXPECT_EQ(percentDecoded(path), home.items() + "/" + c.name);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(readAll(home.trash("files/" + c.name)), c.name);
    }
}

TEST(TrashTest, EqualNamesGetFreeNamesAndAnOrphanNameIsNotReused) {
    HomeTrash home;
    home.tree.file("in box/a/same", "first");
    home.tree.file("in box/b/same", "second");
    home.tree.file("in box/c/same", "third");
    // Left over by someone else: an item without its record and a record without its item.
    home.tree.file("data/Trash/files/same.3", "orphan item");
    home.tree.file("data/Trash/info/same.4.trashinfo", "orphan record");

    std::vector<std::string> names;
    for (const std::string folder : {"a", "b", "c"}) {
        TrashEntry entry;
        ASSERT_EQ(trashAt(home.items() + "/" + folder, "same", &entry), 0) << folder;
        // The record must give the original name "same" even when the item got a numbered name in
        // the trash.
        EXPECT_EQ(recordedPath(entry.infoPath(), 0, std::time(nullptr)),
                  home.tree.native() + "/in%20box/" + folder + "/same");
        names.push_back(entry.name);
    }
    // The first item finds "same" free and the second moves on to "same.2". For the third, "same"
    // and "same.2" are in use, "same.3" has an item without a record and "same.4" a record without
    // an item, so the first name free in both folders is "same.5".
    EXPECT_EQ(names, (std::vector<std::string>{"same", "same.2", "same.5"}));
    EXPECT_EQ(readAll(home.trash("files/same")), "first");
    EXPECT_EQ(readAll(home.trash("files/same.2")), "second");
    EXPECT_EQ(readAll(home.trash("files/same.5")), "third");
    EXPECT_EQ(readAll(home.trash("files/same.3")), "orphan item");
    EXPECT_EQ(readAll(home.trash("info/same.4.trashinfo")), "orphan record");
}

TEST(TrashTest, ALongNameIsCutToFitItsRecordAndKeptWholeInIt) {
    // 2 + 126 * 2 + 1 = 255 bytes, the longest name there is; no cut may split an "é".
    std::string name = "ab";
    for (int i = 0; i < 126; ++i) {
        name += "\xC3\xA9";
    }
    name += "z";
    HomeTrash home;
    std::vector<std::string> entries;
    for (const std::string folder : {"a", "b"}) {
        home.tree.file("in box/" + folder + "/" + name, folder);
        TrashEntry entry;
        ASSERT_EQ(trashAt(home.items() + "/" + folder, name, &entry), 0) << folder;
        EXPECT_EQ(readAll(entry.itemPath()), folder);
        const std::string path = recordedPath(entry.infoPath(), 0, std::time(nullptr));
        EXPECT_EQ(percentDecoded(path), home.items() + "/" + folder + "/" + name);
        entries.push_back(entry.name);
    }
    // ".trashinfo" takes 10 of the 255 bytes a file name may have, which leaves 245 for the name
    // in the trash. Whole characters end at even lengths here, 2 bytes for "ab" and 2 for each
    // "é", so 245 would split one and 244 is the longest cut that passes.
    const std::string cut = entries[0];
    EXPECT_LE(cut.size() + std::strlen(".trashinfo"), 255u);
    EXPECT_EQ(name.compare(0, cut.size(), cut), 0);
    EXPECT_EQ(cut.size() % 2, 0u) << "cut inside a character"; // "ab" and whole "é"s
    // The second item has the same long name and needs a number. The ".2" must count towards the
    // limit as well, so the name may have to be cut further to make room for it.
    EXPECT_EQ(entries[1].substr(entries[1].size() - 2), ".2");
    EXPECT_LE(entries[1].size() + std::strlen(".trashinfo"), 255u);
}

TEST(TrashTest, FindsTheHomeTrashFromTheEnvironmentAndCreatesWhatIsMissing) {
    // Values starting with "/" are paths below each case's own tree; others are used as they
    // are. The current folder is that tree, where a relative trash would land.
    struct Case {
        const char* what;
        std::string dataHome, home;
        std::string trashFolder;          // below the tree; empty: no trash to be found
        std::vector<std::string> created; // folders that must have been created 0700
    };
    const std::vector<Case> cases = {
        {"missing parents of XDG_DATA_HOME",
         "/new/parents/data",
         "/home",
         "new/parents/data/Trash",
         {"new", "new/parents", "new/parents/data", "new/parents/data/Trash/files"}},
        {"XDG_DATA_HOME empty",
         "",
         "/home",
         "home/.local/share/Trash",
         {"home/.local", "home/.local/share", "home/.local/share/Trash/info"}},
        {"XDG_DATA_HOME relative", "new/data", "/home", "home/.local/share/Trash", {}},
        {"no HOME", "", "", "", {}},
        {"HOME relative", "", "home", "", {}},
        {"XDG_DATA_HOME relative and no HOME", "new/data", "", "", {}},
    };
    // The current folder belongs to the whole process, so it is remembered here and restored after
    // the loop for the tests that follow.
    const FileDescriptor previous(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree run;
        ASSERT_EQ(chdir(run.native().c_str()), 0);
        run.folder("home");
        run.file("in box/item", "x");
        // "/home" becomes the path of "home" in this case's tree, while "new/data" is passed on
        // unchanged and so stays a relative value.
        const auto value = [&run](const std::string& v) {
            return v.starts_with('/') ? run.native(v.substr(1)) : v;
        };
        const ScopedEnvironment data("XDG_DATA_HOME", value(c.dataHome));
        const ScopedEnvironment home("HOME", value(c.home));

        TrashEntry entry;
        const int error = trashAt(run.native("in box"), "item", &entry);
        // Checked in all the cases: had a relative XDG_DATA_HOME been used, its folder would have
        // appeared here, below the current folder.
        EXPECT_FALSE(run.exists("new/data"));
        // Without a usable trash the move must fail before it changes anything, so the tree and
        // the home folder hold just what the test put there.
        if (c.trashFolder.empty()) {
            EXPECT_EQ(error, ENOENT);
            EXPECT_TRUE(run.exists("in box/item"));
            EXPECT_EQ(namesIn(run.native()), (std::set<std::string>{"home", "in box"}));
            EXPECT_EQ(namesIn(run.native("home")), std::set<std::string>{});
            continue;
        }
        ASSERT_EQ(error, 0);
        EXPECT_EQ(entry.folder, run.native(c.trashFolder));
        EXPECT_EQ(readAll(entry.itemPath()), "x");
        // The list names only folders that the move itself had to make. "home" is left out, as the
        // test made it beforehand with a mode of its own.
        for (const std::string& folder : c.created) {
            EXPECT_EQ(describe(run.native(folder))->st_mode & 07777, 0700u) << folder;
        }
    }
    ASSERT_EQ(fchdir(previous.get()), 0);
}

TEST(TrashTest, RefusesTrashFoldersThatAreLinksAndWritesNothingThroughThem) {
    for (const std::string linked : {"Trash", "Trash/files", "Trash/info"}) {
        SCOPED_TRACE(linked);
        HomeTrash home;
        home.tree.file("in box/item", "x");
        home.tree.folder("elsewhere");
        home.tree.folder("data/Trash");
        // Makes room for the link. For "Trash" this removes the empty folder made just above; for
        // the other two there is nothing to remove and the failure does not matter.
        rmdir(home.tree.native("data/" + linked).c_str());
        home.tree.link("data/" + linked, home.tree.native("elsewhere"));

        EXPECT_EQ(trashAt(home.items(), "item"), ELOOP);
        EXPECT_TRUE(home.tree.exists("in box/item"));
        EXPECT_EQ(namesIn(home.tree.native("elsewhere")), std::set<std::string>{});
        // With "Trash" itself linked, these paths lead through the link to folders that were never
        // made. The check counts on namesIn giving an empty set for a folder that is missing.
        for (const char* folder : {"files", "info"}) {
            EXPECT_EQ(namesIn(home.trash(folder)), std::set<std::string>{}) << folder;
        }
    }
}

TEST(TrashTest, AnItemThatCannotMoveStaysWithoutARecord) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the test folders to the user nobody";
    }
    struct Case {
        const char* what;
        const char* readOnly; // a folder made read-only for nobody, the owner of them all
        bool trashExists;
        int error;
    };
    const std::vector<Case> cases = {
        {"the record's folder is read-only", "data/Trash/info", true, EACCES},
        {"the trash's item folder is read-only (after the record is written)", "data/Trash/files",
         true, EACCES},
        {"the item's own folder is read-only (after the record is written)", "in box", true,
         EACCES},
        {"the trash cannot be created", "data", false, EACCES},
        {"the item is gone", nullptr, true, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HomeTrash home;
        TempTree& run = home.tree;
        // Where the trash is to be created by the move, only its parent exists, so that the
        // read-only mode set on "data" is what stops it.
        run.folder(c.trashExists ? "data/Trash/files" : "data");
        if (c.trashExists) {
            run.folder("data/Trash/info");
        }
        run.file("in box/item", "x");
        // The child runs as nobody, so everything it works on has to belong to that user;
        // otherwise ownership, and not the read-only mode, could be the cause of the error.
        // Folders that a case does not have are passed over.
        for (const char* owned : {"data", "data/Trash", "data/Trash/files", "data/Trash/info",
                                  "in box", "in box/item"}) {
            if (run.exists(owned)) {
                setOwner(run.native(owned), kNobody);
            }
        }
        if (c.readOnly != nullptr) {
            // Done last, once everything is in place. 0555 still lets the owner list and enter the
            // folder but not add, rename or remove names in it.
            run.setMode(c.readOnly, 0555);
        }
        // The only case without a read-only folder is the one about a missing item, so it asks for
        // a name that was never made.
        const std::string item = c.readOnly != nullptr ? "item" : "missing";

        EXPECT_EQ(errorAsNobody([&] { return trashAt(home.items(), item); }), c.error);
        EXPECT_EQ(run.read("in box/item"), "x");
        if (c.trashExists) {
            // In the cases that fail after the record is written, an empty info folder shows that
            // the record was taken back again.
            EXPECT_EQ(namesIn(home.trash("info")), std::set<std::string>{});
            EXPECT_EQ(namesIn(home.trash("files")), std::set<std::string>{});
        } else {
            EXPECT_EQ(namesIn(run.native("data")), std::set<std::string>{});
        }
    }
}

TEST(TrashTest, AFullFileSystemLeavesTheItemWithoutARecord) {
    TempTree tree;
    const ScopedTmpfs small(tree.native("small"), "64k");
    if (!small.mounted()) {
        GTEST_SKIP() << small.whyNot();
    }
    // The trash lies on the same small file system as the item, so the home trash applies and the
    // move is a plain rename; the bytes of the record are what finds no room.
    const ScopedEnvironment data("XDG_DATA_HOME", tree.native("small/data"));
    // Both folders are made before the file system is filled, so that the move does not have to
    // create them when no room is left.
    tree.folder("small/data/Trash/files");
    tree.folder("small/data/Trash/info");
    tree.file("small/in box/item", "x");
    {
        const FileDescriptor filler(
            open(tree.native("small/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const std::string block(4096, 'f');
        // Writes until a write fails. The check of errno has to follow directly, since it is the
        // reason for that last failure. Closing the descriptor leaves the file in place, so the
        // room stays used up.
        while (write(filler.get(), block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
    }

    EXPECT_EQ(trashAt(tree.native("small/in box"), "item"), ENOSPC);
    EXPECT_EQ(tree.read("small/in box/item"), "x");
    // Creating a name can succeed even where its contents no longer fit, so this also shows that
    // no empty or partly written record is left.
    EXPECT_EQ(namesIn(tree.native("small/data/Trash/info")), std::set<std::string>{});
    EXPECT_EQ(namesIn(tree.native("small/data/Trash/files")), std::set<std::string>{});
}

TEST(TrashTest, AnItemOnAnotherFileSystemGoesToTheTrashAtItsTop) {
    const std::string uid = std::to_string(geteuid());
    struct Case {
        const char* what;
        std::function<void(TempTree&)> prepare; // "mnt/" is the other file system's top
        std::string trashFolder;                // below "mnt/"; empty: refused
        int error = 0;
        bool throughLink = false; // the item's folder is reached through "mnt/alias"
    };
    // A shared ".Trash" counts only if it is a real folder with the sticky bit and our folder in
    // it is our own; otherwise the item goes to ".Trash-" with the user's number. That second
    // folder has no further fallback: if it is a link or belongs to someone else, the move is
    // refused with ELOOP or EPERM.
    const std::vector<Case> cases = {
        {"no shared trash", [](TempTree&) {}, ".Trash-" + uid},
        {"a shared trash with the sticky bit",
         [](TempTree& t) {
             t.folder("mnt/.Trash");
             t.setMode("mnt/.Trash", 01777);
         },
         ".Trash/" + uid},
        {"a shared trash without the sticky bit",
         [](TempTree& t) {
             t.folder("mnt/.Trash");
             t.setMode("mnt/.Trash", 0777);
         },
         ".Trash-" + uid},
        {"a shared trash that is a link to a sticky folder",
         [](TempTree& t) {
             t.folder("mnt/shared");
             t.setMode("mnt/shared", 01777);
             t.link("mnt/.Trash", "shared");
         },
         ".Trash-" + uid},
        {"our folder in the shared trash belongs to someone else",
         [uid](TempTree& t) {
             t.folder("mnt/shared/" + uid);
             t.setMode("mnt/shared", 01777);
             setOwner(t.native("mnt/shared/" + uid), kNobody);
             // The folder is prepared under the name "shared" and then renamed as a whole, so
             // "mnt/shared" no longer exists when the item is trashed.
             ASSERT_EQ(rename(t.native("mnt/shared").c_str(), t.native("mnt/.Trash").c_str()), 0);
         },
         ".Trash-" + uid},
        {"our own trash is a link",
         [uid](TempTree& t) {
             t.folder("mnt/shared");
             t.link("mnt/.Trash-" + uid, "shared");
         },
         "", ELOOP},
        {"our own trash belongs to someone else",
         [uid](TempTree& t) {
             t.folder("mnt/.Trash-" + uid);
             setOwner(t.native("mnt/.Trash-" + uid), kNobody);
         },
         "", EPERM},
        {"the item's folder reached through a link", [](TempTree&) {}, ".Trash-" + uid, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree run;
        // Mounted before anything is made below "mnt", so that the item and what prepare() adds
        // lie on the other file system, while the data folder stays on the tree's own.
        const ScopedTmpfs other(run.native("mnt"), "1m");
        if (!other.mounted()) {
            GTEST_SKIP() << other.whyNot();
        }
        const ScopedEnvironment data("XDG_DATA_HOME", run.native("data"));
        run.file("mnt/sub dir/item", "x");
        run.link("mnt/alias", "sub dir");
        c.prepare(run);
        // Taken after prepare(), so that it includes the folders and links of the case; a refused
        // move must leave exactly this set.
        const std::set<std::string> before = namesIn(run.native("mnt"));
        const std::string folder = run.native(c.throughLink ? "mnt/alias" : "mnt/sub dir");

        TrashEntry entry;
        const std::time_t from = std::time(nullptr);
        const int error = trashAt(folder, "item", &entry);
        // A trash behind a link or of another user is never written to.
        EXPECT_EQ(namesIn(run.native("mnt/shared")), std::set<std::string>{});
        if (c.trashFolder.empty()) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(run.read("mnt/sub dir/item"), "x");
            EXPECT_EQ(namesIn(run.native("mnt")), before);
            continue;
        }
        ASSERT_EQ(error, 0);
        EXPECT_FALSE(run.exists("mnt/sub dir/item"));
        EXPECT_EQ(entry.folder, run.native("mnt/" + c.trashFolder));
        EXPECT_EQ(readAll(entry.itemPath()), "x");
        // In a trash at the top of a file system the path is recorded relative to that top.
        // Through "mnt/alias" the same "sub%20dir/item" is expected, so the record names the real
        // folder and not the link used to reach it.
        EXPECT_EQ(recordedPath(entry.infoPath(), from, std::time(nullptr)), "sub%20dir/item");
        EXPECT_EQ(describe(entry.folder)->st_mode & 07777, 0700u);
        // The home trash is on another file system, where a rename cannot take the item, so it
        // must not even be created.
        EXPECT_FALSE(run.exists("data/Trash"));
    }
}

TEST(TrashTest, AnItemSwappedBeforeTheMoveStaysAndNothingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(TempTree&)> swapIn; // puts something else at "in box/item"
    };
    const std::vector<Case> cases = {
        {"another file", [](TempTree& t) { t.file("in box/item", "swapped in"); }},
        {"a folder", [](TempTree& t) { t.file("in box/item/inside", "swapped in"); }},
        {"a link to the decided file", [](TempTree& t) { t.link("in box/item", "decided"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HomeTrash home;
        home.tree.file("in box/item", "x");
        const ItemIdentity decided = identityOf(home.items() + "/item");
        // The decided file is renamed and not deleted: while it exists, its inode number cannot be
        // given to the item that takes its place, so the two identities are sure to differ.
        ASSERT_EQ(rename((home.items() + "/item").c_str(), (home.items() + "/decided").c_str()), 0);
        c.swapIn(home.tree);
        const FileDescriptor parent = openFolder(home.items());

        TrashEntry entry;
        // Called directly with the identity taken before the swap. The intent returns 0, so it
        // would not stop the move itself; being called at all is the failure, because a stale item
        // has to be noticed before anything is planned.
        EXPECT_EQ(platform::moveToTrash(parent.get(), "item", home.items() + "/item", decided,
                                        &entry,
                                        [](const TrashEntry&) {
                                            ADD_FAILURE() << "intent told of a stale item";
                                            return 0;
                                        }),
                  ESTALE);
        EXPECT_EQ(home.tree.read("in box/decided"), "x");
        EXPECT_TRUE(home.tree.exists("in box/item"));
        EXPECT_TRUE(entry.name.empty());
        // The refusal comes before the trash is created, so not even its empty folders appear.
        EXPECT_FALSE(home.tree.exists("data/Trash"));
    }
}

// The name is swapped between the record and the rename: the folder put in the file's place
// arrives in files/ instead and must go back.
TEST(TrashTest, AnItemSwappedInAtTheRenameGoesBackWithoutItsRecord) {
    struct Case {
        const char* what;
        bool nameTakenAgain; // something takes the name once the folder left it
    };
    const std::vector<Case> cases = {
        {"the swapped item goes back", false},
        {"the name is taken again: it stays in the trash with its record", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HomeTrash home;
        home.tree.file("in box/item", "decided");
        // At "trash:recorded" the record exists but the item has not been moved, so the rename
        // that follows picks up the folder put there. At "trash:renamed" the folder is in the
        // trash and its old name is free; the second case fills that name so that the way back is
        // blocked. Declared after home, which the action uses, so the hook is removed first.
        const ScopedTestPoints points([&](std::string_view point) {
            if (point == "trash:recorded") {
                ASSERT_EQ(rename(home.tree.native("in box/item").c_str(),
                                 home.tree.native("in box/moved away").c_str()),
                          0);
                home.tree.file("in box/item/inside", "content");
            } else if (point == "trash:renamed" && c.nameTakenAgain) {
                home.tree.file("in box/item", "taken");
            }
        });

        TrashEntry entry;
        // Both cases report the swap, whether or not the item could go back; the entry tells the
        // two apart.
        EXPECT_EQ(trashAt(home.items(), "item", &entry), platform::kErrorSwapped);
        EXPECT_EQ(points.passed(), (std::vector<std::string>{"trash:recorded", "trash:renamed"}));
        EXPECT_EQ(home.tree.read("in box/moved away"), "decided");
        if (c.nameTakenAgain) {
            EXPECT_EQ(home.tree.read("in box/item"), "taken");
            // The folder could not return, so the entry is filled in to tell the caller where it
            // now lies, and its record is kept with it.
            EXPECT_EQ(entry.folder, home.trash());
            EXPECT_EQ(readAll(entry.itemPath() + "/inside"), "content");
            EXPECT_TRUE(describe(entry.infoPath()));
            continue;
        }
        EXPECT_EQ(home.tree.read("in box/item/inside"), "content");
        // Nothing of this move remains in the trash, so the entry must not name anything there.
        EXPECT_TRUE(entry.name.empty());
        EXPECT_EQ(namesIn(home.trash("files")), std::set<std::string>{});
        EXPECT_EQ(namesIn(home.trash("info")), std::set<std::string>{});
    }
}

TEST(TrashTest, TheIntentIsToldEachPlannedEntryBeforeItsRecord) {
    struct Case {
        const char* what;
        int refusal;                 // what the intent returns
        bool otherTakesTheFirstName; // someone writes info/item.trashinfo as the intent is told
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"the intent agrees", 0, false, {"item"}},
        {"the intent refuses", EIO, false, {"item"}},
        {"the first name is taken meanwhile", 0, true, {"item", "item.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HomeTrash home;
        home.tree.file("in box/item", "x");
        std::vector<std::string> told;
        // Called once for each name that is tried. At that moment the record must not exist yet
        // and the item must still be in its place, so whoever keeps the planned entry learns of it
        // before any trace is written.
        const auto intent = [&](const TrashEntry& planned) {
            told.push_back(planned.name);
            EXPECT_EQ(planned.folder, home.trash());
            EXPECT_FALSE(describe(planned.infoPath())) << "the record came first";
            EXPECT_TRUE(home.tree.exists("in box/item"));
            // Only on the first call, when told holds one name: the record's name is taken between
            // the announcement and its creation. The move has to try the next name and announce
            // that too, which gives "item" and then "item.2".
            if (c.otherTakesTheFirstName && told.size() == 1) {
                home.tree.file("data/Trash/info/item.trashinfo", "someone else's");
            }
            return c.refusal;
        };

        TrashEntry entry;
        // What the intent returns is the result of the whole call: EIO comes back unchanged and 0
        // lets the move go on.
        EXPECT_EQ(trashAt(home.items(), "item", &entry, intent), c.refusal);
        EXPECT_EQ(told, c.told);
        if (c.refusal != 0) {
            EXPECT_EQ(home.tree.read("in box/item"), "x");
            EXPECT_EQ(namesIn(home.trash("files")), std::set<std::string>{});
            EXPECT_EQ(namesIn(home.trash("info")), std::set<std::string>{});
            continue;
        }
        // Of all the names told, the last one is the one in use. An earlier one may belong to
        // someone else, whose record must keep its contents.
        EXPECT_EQ(entry.name, c.told.back());
        EXPECT_EQ(readAll(entry.itemPath()), "x");
        EXPECT_TRUE(describe(entry.infoPath()));
        if (c.otherTakesTheFirstName) {
            EXPECT_EQ(readAll(home.trash("info/item.trashinfo")), "someone else's");
        }
    }
}

TEST(TrashTest, TrashFoldersForNamesTheHomeTrashWithoutCreatingIt) {
    HomeTrash home;
    home.tree.file("in box/item", "x");
    const FileDescriptor folder = openFolder(home.items());

    EXPECT_EQ(platform::trashFoldersFor(folder.get(), home.items()),
              std::vector<std::string>{home.trash()});
    // Asking must leave no trace: not even the data folder that would hold the trash is created.
    EXPECT_FALSE(home.tree.exists("data"));

    TrashEntry entry;
    // A real move follows, to show that the folder named in advance is the one the item ends up
    // in.
    ASSERT_EQ(trashAt(home.items(), "item", &entry), 0);
    EXPECT_EQ(entry.folder, home.trash());
}

TEST(TrashTest, TrashFoldersForNamesBothTopTrashesOfAnotherFileSystem) {
    TempTree run;
    const ScopedTmpfs other(run.native("mnt"), "1m");
    if (!other.mounted()) {
        GTEST_SKIP() << other.whyNot();
    }
    const ScopedEnvironment data("XDG_DATA_HOME", run.native("data"));
    run.file("mnt/sub dir/item", "x");
    const std::string uid = std::to_string(geteuid());
    const FileDescriptor folder = openFolder(run.native("mnt/sub dir"));

    const std::vector<std::string> folders =
        platform::trashFoldersFor(folder.get(), run.native("mnt/sub dir"));
    // The shared trash comes first and the user's own second, in the order in which a move
    // considers them. Both are named although neither exists yet.
    EXPECT_EQ(folders, (std::vector<std::string>{run.native("mnt/.Trash/" + uid),
                                                 run.native("mnt/.Trash-" + uid)}));
    EXPECT_EQ(namesIn(run.native("mnt")), std::set<std::string>{"sub dir"});
    EXPECT_FALSE(run.exists("data"));

    TrashEntry entry;
    ASSERT_EQ(trashAt(run.native("mnt/sub dir"), "item", &entry), 0);
    // There is no shared ".Trash" on this file system, so the move uses the second of the two
    // folders.
    EXPECT_EQ(entry.folder, folders.back());
}

TEST(TrashTest, RestorePutsBackOnlyTheExpectedItemOfThisUsersTrash) {
    struct Case {
        const char* what;
        // Runs between the trashing and the restoring, and may alter the folders, the entry or the
        // identity that the restore is then given.
        std::function<void(HomeTrash&, TrashEntry&, ItemIdentity&)> change;
        int error;
        bool needsRoot = false;
    };
    const std::vector<Case> cases = {
        {"the item expected", [](HomeTrash&, TrashEntry&, ItemIdentity&) {}, 0},
        {"another item expected",
         [](HomeTrash&, TrashEntry&, ItemIdentity& expected) { ++expected.inode; }, ESTALE},
        {"the trash folder named through a link",
         [](HomeTrash& home, TrashEntry& entry, ItemIdentity&) {
             home.tree.link("trash link", home.trash());
             entry.folder = home.tree.native("trash link");
         },
         ELOOP},
        {"the name is taken",
         [](HomeTrash& home, TrashEntry&, ItemIdentity&) { home.tree.file("in box/item", "new"); },
         EEXIST},
        {"another user's trash folder",
         [](HomeTrash& home, TrashEntry&, ItemIdentity&) { setOwner(home.trash(), kNobody); },
         EPERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passes over this one case and lets the others run; GTEST_SKIP would end the whole test.
        if (c.needsRoot && geteuid() != 0) {
            continue;
        }
        HomeTrash home;
        home.tree.file("in box/item", "x");
        // Taken before the item is trashed. The rename keeps the item's identity, so the same
        // value still fits when the item lies in the trash.
        ItemIdentity expected = identityOf(home.items() + "/item");
        TrashEntry entry;
        ASSERT_EQ(trashAt(home.items(), "item", &entry), 0);
        c.change(home, entry, expected);
        const FileDescriptor parent = openFolder(home.items());

        EXPECT_EQ(platform::restoreFromTrash(entry, expected, parent.get(), "item"), c.error);
        if (c.error == 0) {
            EXPECT_EQ(home.tree.read("in box/item"), "x");
            // A successful restore takes the record away together with the item.
            EXPECT_EQ(namesIn(home.trash("files")), std::set<std::string>{});
            EXPECT_EQ(namesIn(home.trash("info")), std::set<std::string>{});
            continue;
        }
        // Looks through home and not through entry, because one case has changed the entry's
        // folder. After a refusal both the item and its record must still be there.
        EXPECT_EQ(readAll(home.trash("files/item")), "x");
        EXPECT_TRUE(describe(home.trash("info/item.trashinfo")));
        if (c.error == EEXIST) {
            EXPECT_EQ(home.tree.read("in box/item"), "new");
        }
    }
}

TEST(TrashTest, RemoveOrphanRecordRemovesOnlyARecordWithoutItsItem) {
    const std::string uid = std::to_string(geteuid());
    // The last three members have defaults, so that a case names only what it needs. asked differs
    // from folder only where the call is to reach the same trash by another path.
    struct Case {
        const char* what;
        std::string folder;   // the trash folder, below the tree
        std::string path;     // the record's Path=, "/..." below the tree; empty: no record
        std::string original; // the path asked for, below the tree
        int error;
        std::function<void(TempTree&)> prepare = {};
        std::string asked = {}; // the trash folder named in the call when not folder
        bool needsRoot = false;
    };
    // The record's path is compared after resolving it. In ".Trash-" with the user's number,
    // "sub%20dir/item" counts from the folder above it and gives "top/sub dir/item"; in ".Trash/"
    // with the number, the top is one level further up. A record in the home trash holds an
    // absolute path. The folder's name is checked as well, so "Bin" or a name with another user's
    // number is refused.
    const std::vector<Case> cases = {
        {"an orphan in the home trash", "data/Trash", "/in%20box/item", "in box/item", 0},
        {"an orphan at a top, its path relative", "top/.Trash-" + uid, "sub%20dir/item",
         "top/sub dir/item", 0},
        {"an orphan in the shared trash at a top", "top/.Trash/" + uid, "sub%20dir/item",
         "top/sub dir/item", 0},
        {"the item is in the trash", "data/Trash", "/in%20box/item", "in box/item", EEXIST,
         [](TempTree& t) { t.file("data/Trash/files/item", "x"); }},
        {"the record names another path", "data/Trash", "/in%20box/other", "in box/item", ESTALE},
        {"no record", "data/Trash", "", "in box/item", ENOENT},
        {"a folder not named as a trash", "data/Bin", "/in%20box/item", "in box/item", EPERM},
        {"another user's trash name", "top/.Trash-" + std::to_string(geteuid() + 1),
         "sub%20dir/item", "top/sub dir/item", EPERM},
        {"the trash folder named through a link", "data/Trash", "/in%20box/item", "in box/item",
         ELOOP, [](TempTree& t) { t.link("elsewhere/Trash", t.native("data/Trash")); },
         "elsewhere/Trash"},
        {"another user's trash folder",
         "data/Trash",
         "/in%20box/item",
         "in box/item",
         EPERM,
         [](TempTree& t) { setOwner(t.native("data/Trash"), kNobody); },
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            continue;
        }
        TempTree tree;
        tree.folder(c.folder + "/files");
        tree.folder(c.folder + "/info");
        const std::string record = c.folder + "/info/item.trashinfo";
        if (!c.path.empty()) {
            // A path that starts with "/" gets the tree's own path in front, as an absolute record
            // would have; a relative one is written as it stands.
            tree.file(record,
                      infoRecordFor(c.path.starts_with('/') ? tree.native() + c.path : c.path));
        }
        if (c.prepare) {
            c.prepare(tree);
        }
        const TrashEntry entry{tree.native(c.asked.empty() ? c.folder : c.asked), "item"};

        EXPECT_EQ(platform::removeOrphanRecord(entry, tree.native(c.original)), c.error);
        // The record may be gone only after success. After a refusal it must still be there,
        // except in the case that never made one.
        EXPECT_EQ(tree.exists(record), c.error != 0 && !c.path.empty());
    }
}

// trash-list decodes the record's bytes as UTF-8, so only names that are UTF-8 can come back
// exactly there.
// trash-cli puts every item back exactly where it came from, names that look percent-encoded
// too: none lands outside its folder or under another name.
TEST(TrashTest, TrashRestorePutsOddNamesBackExactly) {
    if (std::system("command -v trash-restore >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "trash-restore (trash-cli) is not installed";
    }
    HomeTrash home;
    // These are plain file names without a slash. Decoded once too often, "a%20b.txt" would turn
    // into "a b.txt", and the name with "%2F..%2F" would become a path that leads out of the
    // folder.
    const std::vector<std::string> names = {"a%20b.txt",  "caf%C3%A9.txt", "x%2F..%2F..%2Fescaped",
                                            "with space", "caf\xC3\xA9",   "100%"};
    for (const std::string& name : names) {
        home.tree.file("in box/" + name, name);
        ASSERT_EQ(trashAt(home.items(), name), 0);
    }
    // trash-restore offers the items that came from the current folder and reads the number of the
    // one to restore, hence the cd and the "0". The quotes are needed for the space in "in box".
    // The tool finds this trash through XDG_DATA_HOME, which it inherits.
    const std::string restore =
        "cd '" + home.items() + "' && echo 0 | trash-restore >/dev/null 2>&1";
    // Each run restores one item and shortens the list, so number 0 is there on every run, and as
    // many runs as there are names empty it.
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(std::system(restore.c_str()), 0);
    }
    std::set<std::string> expected(names.begin(), names.end());
    EXPECT_EQ(testing_support::namesIn(home.items()), expected);
    // Each file holds its own name, so two items that had exchanged their names would be noticed
    // here.
    for (const std::string& name : names) {
        EXPECT_EQ(readAll(home.items() + "/" + name), name);
    }
    EXPECT_EQ(testing_support::namesIn(home.tree.native()),
              (std::set<std::string>{"data", "in box"}))
        << "nothing restored outside its folder";
}

TEST(TrashTest, TrashListShowsOddNamesExactly) {
    if (std::system("command -v trash-list >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "trash-list (trash-cli) is not installed";
    }
    HomeTrash home;
    const std::vector<std::string> names = {"with space",  "100%",        "%41",
                                            "caf\xC3\xA9", "line\nbreak", "#?&=+"};
    for (const std::string& name : names) {
        home.tree.file("in box/" + name, "x");
        ASSERT_EQ(trashAt(home.items(), name), 0);
    }
    std::string listed;
    // If the command cannot be started, listed stays empty and the checks below report each of the
    // names as missing.
    if (FILE* list = popen("trash-list 2>/dev/null", "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, list)) > 0) {
            listed.append(buffer, got);
        }
        pclose(list);
    }
    for (const std::string& name : names) {
        // The space in front separates the path from the date before it, and the newline behind it
        // rules out a longer name. The whole output is searched instead of single lines, because
        // "line\nbreak" itself spans two of them.
        EXPECT_NE(listed.find(" " + home.items() + "/" + name + "\n"), std::string::npos)
            << name << " missing in:\n"
            << listed;
    }
}

} // namespace
