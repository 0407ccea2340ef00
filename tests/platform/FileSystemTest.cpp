// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystem.h"

#include "RecordingMessageBox.h"
#include "TempTree.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::RenameResult;
using testing_support::TempTree;

// Turns UTF-16 text into UTF-8 for the failure labels, where gtest needs something it can stream.
std::string display(std::u16string_view text) { return platform::toDisplayUtf8(text); }

// Uses lstat, so a link is described itself and not its target. The mask keeps the permission,
// set-id and sticky bits. The value for a failed call has bits outside that mask, so it can never
// equal a real mode and a missing entry fails the comparison.
unsigned modeOf(const std::string& native) {
    struct stat st {};
    return lstat(native.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFF;
}

// Reads the stored flags by themselves, apart from entryInfo, whose attributes also reflect the
// mode and a leading dot in the name.
std::uint32_t flagsOf(const TempTree& tree, std::string_view relative) {
    return platform::readDosFlags(tree.native(relative));
}

// Runs each row in a fresh tree, because a rename that succeeds changes what the next row would
// start from. After the result itself, the contents of all files are checked, so a refusal that
// still moved or overwrote something is noticed.
TEST(FileSystemTest, RenamesWithoutEverReplacing) {
    struct Case {
        const char* what;
        std::string from, to;
        RenameResult result;
    };
    // A plain rename would replace an existing file or an empty folder, so those rows must come
    // back as DestinationExists. The dangling link counts as taken too: a check that followed it
    // would find nothing there and let the rename overwrite the link.
    const std::vector<Case> cases = {
        {"file to a new name", "a.txt", "renamed.txt", RenameResult::Done},
        {"file onto a file", "a.txt", "b.txt", RenameResult::DestinationExists},
        {"file onto a folder", "a.txt", "emptyFolder", RenameResult::DestinationExists},
        {"file onto a dangling link", "a.txt", "dangling", RenameResult::DestinationExists},
        {"folder with content", "folder", "moved/folder", RenameResult::Done},
        {"folder onto an empty folder", "folder", "emptyFolder", RenameResult::DestinationExists},
        {"missing source", "missing", "x", RenameResult::Failed},
        {"into a missing folder", "a.txt", "missing/a.txt", RenameResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("a.txt", "source");
        tree.file("b.txt", "destination");
        tree.file("folder/inside.txt", "inside");
        tree.folder("emptyFolder");
        tree.folder("moved");
        tree.link("dangling", "nowhere");
        // Recorded before the call because a refusal must leave both ends as they were, and that
        // differs by row: "missing" is absent from the start, while "b.txt" is present.
        const bool sourceExisted = tree.exists(c.from);
        const bool destinationExisted = tree.exists(c.to);

        // A mismatch ends the test here, since the checks below choose the paths they read from
        // the expected result.
        ASSERT_EQ(platform::renameNoReplace(tree.path(c.from), tree.path(c.to)), c.result);
        // Only the "folder with content" row sets this. There a.txt stays in place while
        // inside.txt is looked for at "moved/folder/inside.txt".
        const bool folderMoved = c.result == RenameResult::Done && c.from == "folder";
        if (c.result == RenameResult::Done) {
            EXPECT_FALSE(tree.exists(c.from));
            EXPECT_TRUE(tree.exists(c.to));
        } else {
            EXPECT_EQ(tree.exists(c.from), sourceExisted);
            EXPECT_EQ(tree.exists(c.to), destinationExisted);
        }
        // The source text follows the file only when the file itself was renamed: "renamed.txt" is
        // read in the first row, "a.txt" in all the others.
        EXPECT_EQ(tree.read(c.result == RenameResult::Done && !folderMoved ? c.to : "a.txt"),
                  "source");
        EXPECT_EQ(tree.read("b.txt"), "destination");
        EXPECT_EQ(tree.read(folderMoved ? c.to + "/inside.txt" : "folder/inside.txt"), "inside");
        EXPECT_TRUE(tree.exists("dangling"));
    }
}

TEST(FileSystemTest, ReportsARenameAcrossFileSystems) {
    TempTree tree;
    tree.file("a.txt", "content");
    struct stat here {
    }, there{};
    // mkdtemp writes the unique name over the six X characters, so the string has to be modifiable
    // and holds the real folder name afterwards.
    std::string other = "/dev/shm/dustra-test-XXXXXX";
    // The order matters: mkdtemp comes last, so it runs only once both places are known to be on
    // different devices, and a skipped test leaves no folder behind.
    if (stat(tree.native().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || mkdtemp(other.data()) == nullptr) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const std::string target = other + "/a.txt";
    const RenameResult result =
        platform::renameNoReplace(tree.path("a.txt"), platform::fromNativeName(target));
    // Cleaning up comes before the checks and ignores failures. With the expected result there is
    // no target to unlink, but a file that did arrive would otherwise keep rmdir from removing the
    // folder.
    unlink(target.c_str());
    rmdir(other.c_str());
    EXPECT_EQ(result, RenameResult::CrossesFileSystems);
    EXPECT_EQ(tree.read("a.txt"), "content");
}

// The three functions share one signature, so a row can carry the operation itself. Each row
// checks the answer and also which entries are there or gone, which catches a call that reports
// failure after having removed something.
TEST(FileSystemTest, CreatesAndRemovesOnlyWhatItIsAskedTo) {
    struct Case {
        const char* what;
        std::function<bool(std::u16string_view)> operation;
        std::string path;
        bool succeeds;
        std::vector<std::string> present, absent; // afterwards
    };
    // Links are the delicate rows: removeFolder must refuse a link even if it leads to a folder,
    // while removeFile takes away the link and leaves the target with its content. The same
    // "empty" folder is refused by removeFile and accepted by removeFolder.
    const std::vector<Case> cases = {
        {"create a new folder", platform::createFolder, "new", true, {"new"}, {}},
        {"create an existing folder", platform::createFolder, "empty", false, {"empty"}, {}},
        {"create below a missing folder",
         platform::createFolder,
         "missing/new",
         false,
         {},
         {"missing"}},
        {"remove a full folder", platform::removeFolder, "full", false, {"full/inside.txt"}, {}},
        {"remove a link to a folder as folder",
         platform::removeFolder,
         "linkToFolder",
         false,
         {"linkToFolder", "target/inside.txt"},
         {}},
        {"remove a file as folder", platform::removeFolder, "file.txt", false, {"file.txt"}, {}},
        {"remove an empty folder", platform::removeFolder, "empty", true, {}, {"empty"}},
        {"remove a folder as file", platform::removeFile, "empty", false, {"empty"}, {}},
        {"remove a file", platform::removeFile, "file.txt", true, {}, {"file.txt"}},
        {"remove a link to a file",
         platform::removeFile,
         "linkToFile",
         true,
         {"file.txt"},
         {"linkToFile"}},
        {"remove a link to a folder",
         platform::removeFile,
         "linkToFolder",
         true,
         {"target/inside.txt"},
         {"linkToFolder"}},
        {"remove a missing file", platform::removeFile, "missing", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("full/inside.txt", "x");
        tree.folder("empty");
        tree.file("file.txt", "target");
        tree.file("target/inside.txt", "x");
        tree.link("linkToFile", "file.txt");
        tree.link("linkToFolder", "target");
        EXPECT_EQ(c.operation(tree.path(c.path)), c.succeeds);
        for (const std::string& path : c.present) {
            EXPECT_TRUE(tree.exists(path)) << path;
        }
        for (const std::string& path : c.absent) {
            EXPECT_FALSE(tree.exists(path)) << path;
        }
    }
}

TEST(FileSystemTest, DescribesOneEntryWithoutFollowingLinks) {
    TempTree tree;
    tree.file("dir/file.txt", "12345");
    // The two times differ on purpose, so swapped fields for last write and last access would
    // show.
    tree.setModified("dir/file.txt", 1'600'000'000);
    tree.setAccessed("dir/file.txt", 1'500'000'000);
    tree.setMode("dir/file.txt", 0444);
    tree.file("dir/.profile");
    tree.folder("dir/sub");
    tree.link("dir/toSub", "sub");
    tree.link("dir/dangling", "missing");

    const auto file = platform::entryInfo(tree.path("dir/file.txt"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->name, u"file.txt");
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->lastWrite, (platform::FileTime{1'600'000'000, 0}));
    EXPECT_EQ(file->lastAccess, (platform::FileTime{1'500'000'000, 0}));
    // No DOS flags were stored for this file, so the read-only attribute must come from mode 0444,
    // which lacks the owner's write permission.
    EXPECT_EQ(file->attributes, platform::attr::kReadOnly);
    EXPECT_EQ(file->mode & 07777, 0444u);

    struct Case {
        const char* what;
        std::u16string path;
        bool exists, isFolder, isLink;
        std::u16string name;
    };
    // A trailing separator is dropped from the reported name, and a link is still described as a
    // link with one. On a plain file the separator makes the path name nothing, as only a folder
    // could be meant. The lone surrogate U+D800 has no UTF-8 form, so that path must count as
    // missing.
    const std::vector<Case> cases = {
        {"folder", tree.path("dir/sub"), true, true, false, u"sub"},
        {"folder with separator", tree.path("dir/sub/"), true, true, false, u"sub"},
        {"link to a folder", tree.path("dir/toSub"), true, false, true, u"toSub"},
        {"link to a folder with separator", tree.path("dir/toSub/"), true, false, true, u"toSub"},
        {"dangling link", tree.path("dir/dangling"), true, false, true, u"dangling"},
        {"file with separator", tree.path("dir/file.txt/"), false, false, false, u""},
        {"hidden by its name", tree.path("dir/.profile"), true, false, false, u".profile"},
        {"missing", tree.path("dir/missing"), false, false, false, u""},
        {"empty path", u"", false, false, false, u""},
        {"unencodable", tree.path("dir/") + u"\xD800", false, false, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = platform::entryInfo(c.path);
        EXPECT_EQ(platform::exists(c.path), c.exists);
        EXPECT_EQ(platform::isFolder(c.path), c.isFolder);
        // Stops on a mismatch, so past this point info is filled exactly for the rows that exist.
        // The names and kinds given in the other rows are not compared.
        ASSERT_EQ(info.has_value(), c.exists);
        if (info) {
            EXPECT_EQ(info->name, c.name);
            EXPECT_EQ(info->isFolder, c.isFolder);
            EXPECT_EQ(info->isLink, c.isLink);
        }
    }
    // The leading dot alone makes the entry hidden, as no flags were stored for it. The result can
    // be dereferenced because the loop has already required this entry to exist.
    EXPECT_EQ(platform::entryInfo(tree.path("dir/.profile"))->attributes, platform::attr::kHidden);
}

// The flags are hexadecimal text with a 0x prefix at the start of the attribute, read up to a NUL
// or the end of the value. Text that doesn't fit this form gives no flags instead of an error.
TEST(FileSystemTest, ReadsTheDosFlagsAtTheStartOfTheAttribute) {
    struct Case {
        const char* what;
        std::string value;
        std::uint32_t flags;
    };
    // Makes the "long binary tail" value 204 bytes long, 4 of text and 200 of tail, and the flags
    // must still be found at its start.
    const std::string binaryTail(200, '\x01');
    // Values with an embedded NUL are built with an explicit length, as the string would otherwise
    // end at the first NUL. Only the three lowest bits survive: 0x1F gives 0x7, 0x20 gives 0, and
    // 0x22 loses 0x20 and leaves 0x2, which is hidden.
    const std::vector<Case> cases = {
        {"hidden", "0x2", platform::attr::kHidden},
        {"upper-case prefix and digits", "0X1F", 0x7},
        {"other bits ignored", "0x20", 0},
        {"ended by NUL", std::string("0x4\0", 4), platform::attr::kSystem},
        {"Samba binary after a NUL", std::string("0x22\0\x03\x00\x04", 8), platform::attr::kHidden},
        {"long binary tail", std::string("0x5\0", 4) + binaryTail,
         platform::attr::kReadOnly | platform::attr::kSystem},
        {"no prefix", "2", 0},
        {"prefix without digits", "0x", 0},
        {"binary form", std::string("\x03\x00\x04\x00", 4), 0},
    };
    TempTree tree;
    tree.file("file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the last argument 0 the call creates the attribute or replaces it whole, so one
        // file serves all rows and no row sees the value of the one before.
        ASSERT_EQ(lsetxattr(tree.native("file").c_str(), "user.DOSATTRIB", c.value.data(),
                            c.value.size(), 0),
                  0);
        EXPECT_EQ(flagsOf(tree, "file"), c.flags);
        EXPECT_EQ(platform::entryInfo(tree.path("file"))->attributes, c.flags);
        // With false as the second argument the stored flags must be left out, whatever the row
        // holds. The file is writable and its name has no leading dot, so nothing else adds an
        // attribute.
        EXPECT_EQ(platform::entryInfo(tree.path("file"), false)->attributes, 0u);
    }
    tree.file("unmarked");
    EXPECT_EQ(flagsOf(tree, "unmarked"), 0u);
}

TEST(FileSystemTest, CopiesAndResetsAttributes) {
    using namespace platform::attr;
    struct Case {
        const char* what;
        unsigned sourceMode;
        std::uint32_t sourceFlags;
        unsigned destinationMode;
        std::uint32_t destinationFlags;
    };
    // The destination must end up with the source's mode and flags, not a mixture: in "flags
    // replaced", hidden has to go when system arrives. The read-only destination must still accept
    // the flags, and 02755 shows that bits above the ordinary permissions are carried over.
    const std::vector<Case> cases = {
        {"read-only and hidden", 0444, kHidden, 0644, 0},
        {"flags cleared", 0640, 0, 0600, kReadOnly | kHidden | kSystem},
        {"flags replaced", 0755, kSystem, 0644, kHidden},
        {"onto a read-only file", 0644, kHidden, 0444, 0},
        {"set-group-id bit", 02755, 0, 0644, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("source");
        tree.file("destination");
        // Flags are written before the modes are set, because an ordinary owner needs write
        // permission for a user attribute and some rows take that permission away.
        if (c.sourceFlags != 0) {
            tree.setDosFlags("source", c.sourceFlags);
        }
        if (c.destinationFlags != 0) {
            tree.setDosFlags("destination", c.destinationFlags);
        }
        tree.setMode("source", c.sourceMode);
        tree.setMode("destination", c.destinationMode);

        EXPECT_TRUE(platform::copyAttributes(tree.path("source"), tree.path("destination")));
        EXPECT_EQ(modeOf(tree.native("destination")), c.sourceMode);
        EXPECT_EQ(flagsOf(tree, "destination"), c.sourceFlags);

        EXPECT_TRUE(platform::resetToNormal(tree.path("destination")));
        // A reset adds only the owner's write bit and keeps the rest: 0444 becomes 0644, while
        // 0640 and 02755 stay as they are.
        EXPECT_EQ(modeOf(tree.native("destination")), c.sourceMode | S_IWUSR);
        EXPECT_EQ(flagsOf(tree, "destination"), 0u);
        EXPECT_EQ(platform::entryInfo(tree.path("destination"))->attributes, 0u);
    }
}

TEST(FileSystemTest, CopiesAndResetsAttributesAsAnOrdinaryOwner) {
    // The owner may set the flags of a read-only file only while it is writable, so the order
    // of the steps matters once root no longer overrides the permissions.
    TempTree tree;
    tree.folder("shared");
    // Lets the process write here after it has given up its privileges, whoever owns the folder.
    tree.setMode("shared", 0777);
    const std::string shared = tree.native("shared") + "/";
    // Creates the entry writable, stores its flags and only then applies the wanted mode, which
    // may be read-only. The closing chmod also makes the result independent of the umask.
    const auto make = [&](const std::string& name, bool folder, unsigned mode,
                          std::uint32_t flags) {
        const std::string path = shared + name;
        const int made = folder ? mkdir(path.c_str(), 0755) : creat(path.c_str(), 0644);
        // creat returns a descriptor that must be closed, whereas mkdir returns just 0, which must
        // not be closed here.
        if (made < 0 || (!folder && ::close(made) != 0)) {
            return false;
        }
        return platform::writeDosFlags(path, flags) && chmod(path.c_str(), mode) == 0;
    };
    const auto path = [&](const std::string& name) {
        return platform::fromNativeName(shared + name);
    };
    const auto check = [&](const std::string& name, unsigned mode, std::uint32_t flags) {
        return modeOf(shared + name) == mode && platform::readDosFlags(shared + name) == flags;
    };
    using namespace platform::attr;
    // The callback yields a single yes or no, so all steps are chained with && and the first that
    // fails stops the rest. The destination starts at 0444 with the system flag and must reach
    // 0444 with hidden, then 0644 with none. The folder goes from 0755 to 0555 and back.
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        return make("source", false, 0444, kHidden) && make("destination", false, 0444, kSystem) &&
               make("sourceFolder", true, 0555, kSystem) &&
               make("destinationFolder", true, 0755, 0) &&
               platform::copyAttributes(path("source"), path("destination")) &&
               check("destination", 0444, kHidden) &&
               platform::copyAttributes(path("sourceFolder"), path("destinationFolder")) &&
               check("destinationFolder", 0555, kSystem) &&
               platform::resetToNormal(path("destination")) && check("destination", 0644, 0) &&
               platform::resetToNormal(path("destinationFolder")) &&
               check("destinationFolder", 0755, 0);
    }));
}

TEST(FileSystemTest, LeavesLinksAndTheirTargetsAlone) {
    TempTree tree;
    tree.file("source");
    // Source and target differ in both mode and flags, so anything copied through the link in
    // either direction would show in the checks at the end.
    tree.setMode("source", 0400);
    tree.setDosFlags("source", platform::attr::kHidden);
    tree.file("target");
    tree.setDosFlags("target", platform::attr::kSystem);
    tree.setMode("target", 0444);
    tree.link("link", "target");

    EXPECT_FALSE(platform::copyAttributes(tree.path("source"), tree.path("link")));
    EXPECT_FALSE(platform::copyAttributes(tree.path("link"), tree.path("source")));
    EXPECT_FALSE(platform::resetToNormal(tree.path("link")));
    // A trailing separator would make the system follow the link.
    EXPECT_FALSE(platform::copyAttributes(tree.path("source"), tree.path("link/")));
    EXPECT_FALSE(platform::resetToNormal(tree.path("link/")));
    EXPECT_EQ(modeOf(tree.native("target")), 0444u);
    EXPECT_EQ(flagsOf(tree, "target"), platform::attr::kSystem);
    EXPECT_EQ(modeOf(tree.native("source")), 0400u);
}

TEST(FileSystemTest, RefusesPathsLongerThanTheKernelTakesInsteadOfCuttingThem) {
    TempTree tree;
    // Victims whose paths are exactly as long as the kernel takes (4,095 bytes): the paths a
    // cut path one byte longer would reach. Folders of 200 letters lead down to them.
    const std::size_t base = tree.native().size() + 1;
    // Each level costs 201 bytes, 200 letters and a separator; taking off 100 first leaves at
    // least that many for the last name. With a base of 40, (4095 - 40 - 100) / 201 gives 19
    // levels or 3,819 bytes, and 236 bytes remain for the name.
    const std::size_t levels = (platform::kMaxNativePathBytes - base - 100) / 201;
    std::string folders;
    for (std::size_t i = 0; i < levels; ++i) {
        folders += std::string(200, static_cast<char>('a' + i % 26)) + "/";
    }
    const std::size_t nameLength = platform::kMaxNativePathBytes - base - folders.size();
    // The last name has to fill the path exactly, yet a single name may be at most 255 bytes on
    // common Linux file systems. The test stops here if that can't be met.
    ASSERT_GE(nameLength, 1u);
    ASSERT_LE(nameLength, 255u);
    const std::string fileName = folders + std::string(nameLength, 'f');
    const std::string folderName = folders + std::string(nameLength, 'd');
    tree.file(fileName, "victim");
    // Read-only, so that a reset reaching the victim through a cut path would show as 0644.
    tree.setMode(fileName, 0444);
    tree.folder(folderName);
    tree.file("other", "other");
    const std::u16string file = tree.path(fileName);
    const std::u16string folder = tree.path(folderName);
    ASSERT_EQ(tree.native(fileName).size(), platform::kMaxNativePathBytes);
    // The path exceeds kMaxPathLength and is still accepted in the next two checks, so the
    // refusals below come from the byte limit and not from that smaller one.
    ASSERT_GT(file.size(), platform::kMaxPathLength);
    ASSERT_TRUE(platform::nativePath(file).has_value());
    ASSERT_TRUE(platform::exists(file));
    // One letter more makes 4,096 bytes. Cut back to 4,095, the path would name the victim
    // exactly.
    const std::u16string longFile = file + u"x";
    const std::u16string longFolder = folder + u"x";
    const std::u16string other = tree.path("other");
    EXPECT_FALSE(platform::nativePath(longFile).has_value());

    struct Case {
        const char* what;
        std::function<bool()> refused;
    };
    // Each callback answers true when the call was refused, which is why most of them negate the
    // result. Rename must answer Failed in particular, not DestinationExists.
    const std::vector<Case> cases = {
        {"exists", [&] { return !platform::exists(longFile); }},
        {"isFolder", [&] { return !platform::isFolder(longFolder); }},
        {"entryInfo", [&] { return !platform::entryInfo(longFile).has_value(); }},
        {"removeFile", [&] { return !platform::removeFile(longFile); }},
        {"removeFolder", [&] { return !platform::removeFolder(longFolder); }},
        {"createFolder", [&] { return !platform::createFolder(longFolder); }},
        {"resetToNormal", [&] { return !platform::resetToNormal(longFile); }},
        {"copyAttributes to", [&] { return !platform::copyAttributes(other, longFile); }},
        {"copyAttributes from", [&] { return !platform::copyAttributes(longFile, other); }},
        {"rename from",
         [&] { return platform::renameNoReplace(longFile, other + u"2") == RenameResult::Failed; }},
        {"rename to",
         [&] { return platform::renameNoReplace(other, longFile) == RenameResult::Failed; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.refused());
        // The rows share one tree, so the victims are checked after every call and damage is
        // reported under the row that caused it.
        EXPECT_EQ(tree.read(fileName), "victim");
        EXPECT_EQ(modeOf(tree.native(fileName)), 0444u);
        EXPECT_TRUE(platform::isFolder(folder));
        EXPECT_EQ(tree.read("other"), "other");
    }
}

TEST(FileSystemTest, SplitsPaths) {
    struct Case {
        std::u16string path, folder, name, trimmed;
    };
    // In each row folder and name joined give the path again, with nothing lost between them.
    // Trimming removes all trailing separators, so "/a//" becomes "/a", but the root keeps its
    // only one.
    const std::vector<Case> cases = {
        {u"/a/b.txt", u"/a/", u"b.txt", u"/a/b.txt"},
        {u"b.txt", u"", u"b.txt", u"b.txt"},
        {u"/a/b/", u"/a/b/", u"", u"/a/b"},
        {u"/a//", u"/a//", u"", u"/a"},
        {u"/", u"/", u"", u"/"},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(display(c.path));
        EXPECT_EQ(platform::folderOf(c.path), c.folder);
        EXPECT_EQ(platform::nameOf(c.path), c.name);
        EXPECT_EQ(platform::withoutTrailingSeparator(c.path), c.trimmed);
    }
}

TEST(FileSystemTest, ConvertsTimesToCalendarTime) {
    const auto universal = platform::toUniversalTime({1'600'000'000, 0});
    // Comparing the fields as one vector prints all of them when any is wrong.
    EXPECT_EQ((std::vector<int>{universal.year, universal.month, universal.day, universal.hour,
                                universal.minute, universal.second}),
              (std::vector<int>{2020, 9, 13, 12, 26, 40}));

    const char* previous = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = previous != nullptr ? previous : "";
    // In this notation the sign counts westwards, so JST-9 lies nine hours ahead of universal
    // time, and 12:26 becomes 21:26. tzset makes the C library take up the change.
    setenv("TZ", "JST-9", 1);
    tzset();
    const auto local = platform::toLocalTime({1'600'000'000, 0});
    // An unset TZ means the system's zone and an empty one does not, so the two are restored
    // differently. The second tzset brings the old zone back for the tests that follow in this
    // process.
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ((std::vector<int>{local.year, local.month, local.day, local.hour, local.minute}),
              (std::vector<int>{2020, 9, 13, 21, 26}));
}

TEST(MessageBoxTest, ShowsThroughTheInstalledBoxOrAnswersTheDefault) {
    using platform::MessageAnswer;
    // The last field, No, is the answer expected when no box is installed.
    const platform::MessageRequest request{u"Dustra", u"\u524A\u9664\u3057\u307E\u3059\u304B?",
                                           platform::MessageIcon::Question,
                                           platform::MessageButtons::YesNo, MessageAnswer::No};
    {
        // A box takes over while it lives, and the one before it returns when it is destroyed. The
        // three answers, Cancel, Yes and the default No, all differ, so each result tells who gave
        // it.
        testing_support::RecordingMessageBox outer;
        outer.answer = MessageAnswer::Yes;
        {
            testing_support::RecordingMessageBox inner;
            inner.answer = MessageAnswer::Cancel;
            EXPECT_EQ(platform::showMessage(request), MessageAnswer::Cancel);
            ASSERT_EQ(inner.shown.size(), 1u);
            EXPECT_EQ(inner.shown[0].text, request.text);
            EXPECT_EQ(inner.shown[0].buttons, platform::MessageButtons::YesNo);
        }
        EXPECT_EQ(platform::showMessage(request), MessageAnswer::Yes);
        // Exactly one request here means that the one answered by the inner box was not passed on
        // to this one.
        EXPECT_EQ(outer.shown.size(), 1u);
    }
    EXPECT_EQ(platform::processMessageBox(), nullptr);
    EXPECT_EQ(platform::showMessage(request), MessageAnswer::No);
}

} // namespace
