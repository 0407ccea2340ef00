// SPDX-License-Identifier: GPL-3.0-or-later
// The listers against real folders: which entries become rows, what the rows hold, and what
// happens with odd names, links, long paths and folders that cannot be read.
#include "RecordingReadFailures.h"
#include "SystemCallFilter.h"
#include "TempTree.h"
#include "core/WorkTable.h"
#include "library/VimoModule.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

using testing_support::RecordingReadFailures;
using testing_support::SystemCallFault;
using testing_support::TempTree;

// Inputs of one GetFileLST call, turned by listFiles into flags and a ListOptions. The defaults
// list the files of a single folder without keys, scope or cancel flag. The three pointers are
// borrowed, so what they point to must live until the listing returns.
struct FileListRequest {
    std::u16string pattern;
    int mode = 0;
    bool keys = false;
    bool skipSystem = false;
    bool skipHidden = false;
    bool descend = false;
    std::uint8_t maxDepth = 0;
    bool folderRows = false;
    const std::atomic<std::int32_t>* cancel = nullptr;
    WorkList* mirror = nullptr;
    const char16_t* scope = nullptr;
};

// What one listing produced. The helpers create it on the heap and hand the addresses of its
// members to the lister, so it stays in one place from the call to the checks. The counter is
// filled only where a helper passes it as rowCounter; listPlain does not, so it stays 0 there.
struct Listing {
    WorkTable rows;
    std::int32_t code = 0;
    std::int32_t counted = 0;

    std::vector<std::u16string> column(int index) const {
        std::vector<std::u16string> texts;
        for (int row = 0; row < rows.count(); ++row) {
            texts.emplace_back(rows.cell(row, index));
        }
        return texts;
    }
    // A set drops row order and repeated names, so tests that care about duplicates or positions
    // also check the row count or single cells.
    std::set<std::u16string> names() const {
        const auto texts = column(listing::kName);
        return {texts.begin(), texts.end()};
    }
    // Gives the first row whose name cell equals the whole text, including any relative folder
    // part such as "b/c", or -1 if there is none. The result must be checked before it is used as
    // a row index.
    int rowOf(std::u16string_view name) const {
        for (int row = 0; row < rows.count(); ++row) {
            if (rows.cell(row, listing::kName) == name) {
                return row;
            }
        }
        return -1;
    }
};

std::unique_ptr<Listing> listFiles(const FileListRequest& request) {
    auto result = std::make_unique<Listing>();
    char16_t pattern[platform::kPathCapacity] = {};
    char16_t prefix[platform::kPathCapacity] = {};
    EXPECT_TRUE(platform::copyToBuffer(request.pattern, pattern));
    ListOptions options;
    options.descend = request.descend ? 1 : 0;
    options.maxDepth = request.maxDepth;
    options.folderRows = request.folderRows ? 1 : 0;
    options.rowCounter = &result->counted;
    options.cancelFlag = request.cancel;
    const ListingScope scope{request.scope, -1};
    const std::int32_t keys = request.keys ? 1 : 0;
    const std::int32_t skipSystem = request.skipSystem ? 1 : 0;
    const std::int32_t skipHidden = request.skipHidden ? 1 : 0;
    EXPECT_EQ(request.scope == nullptr
                  ? GetFileLST(&result->rows, request.mirror, pattern, prefix, request.mode, keys,
                               skipSystem, skipHidden, 0, &result->code, &options)
                  : DustraGetFileLSTBeneath(&result->rows, request.mirror, pattern, prefix,
                                            request.mode, keys, skipSystem, skipHidden, 0,
                                            &result->code, &options, &scope),
              1);
    return result;
}

std::unique_ptr<Listing> listPlain(const std::u16string& pattern, int mode, bool descend,
                                   std::uint8_t maxDepth = 0, const char16_t* scope = nullptr) {
    auto result = std::make_unique<Listing>();
    char16_t buffer[platform::kPathCapacity] = {};
    EXPECT_TRUE(platform::copyToBuffer(pattern, buffer));
    ListOptions options;
    options.descend = descend ? 1 : 0;
    options.maxDepth = maxDepth;
    const ListingScope within{scope, -1};
    EXPECT_EQ(scope == nullptr
                  ? bMakeLST(&result->rows, nullptr, buffer, mode, 0, &result->code, &options)
                  : DustraMakeLSTBeneath(&result->rows, nullptr, buffer, mode, 0, &result->code,
                                         &options, &within),
              1);
    return result;
}

std::unique_ptr<Listing> listFolders(const std::u16string& folder, bool skipSystem, bool skipHidden,
                                     const char16_t* scope = nullptr) {
    auto result = std::make_unique<Listing>();
    char16_t buffer[platform::kPathCapacity] = {};
    EXPECT_TRUE(platform::copyToBuffer(folder, buffer));
    ListOptions options;
    options.rowCounter = &result->counted;
    const ListingScope within{scope, -1};
    EXPECT_EQ(scope == nullptr
                  ? GetFolderLST(&result->rows, buffer, skipSystem ? 1 : 0, skipHidden ? 1 : 0,
                                 &result->code, &options)
                  : DustraGetFolderLSTBeneath(&result->rows, buffer, skipSystem ? 1 : 0,
                                              skipHidden ? 1 : 0, &result->code, &options, &within),
              1);
    return result;
}

std::string joined(const std::set<std::u16string>& names) {
    std::string text;
    for (const std::u16string& name : names) {
        text += platform::toDisplayUtf8(name) + " ";
    }
    return text;
}

// The pattern "*.*" also matches names without a dot, which is why files such as "big" or "f1" are
// listed through it.
std::u16string allOf(const TempTree& tree, std::string_view folder = {}) {
    return tree.path(folder) + u"/*.*";
}

TEST(FileList, NothingToListSetsNothingFound) {
    TempTree tree;
    tree.folder("empty");
    tree.folder("only-folders/sub");
    tree.file("files/a.txt");
    tree.link("link", "files");
    // The first three folders exist but yield no file; the last three cannot be opened as a
    // folder. Those use mode 2, so that even a folder row would be noticed. The link leads to a
    // folder with one file, so following it would give a row.
    const struct {
        const char* what;
        std::u16string pattern;
        int mode;
    } cases[] = {
        {"empty folder", allOf(tree, "empty"), 0},
        {"folders only in files mode", allOf(tree, "only-folders"), 0},
        {"pattern matching nothing", tree.path("files") + u"/*.jpg", 0},
        {"missing folder", allOf(tree, "missing"), 2},
        {"a file given as folder", allOf(tree, "files/a.txt"), 2},
        {"a link given as folder", allOf(tree, "link"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileListRequest request{c.pattern, c.mode};
        const auto listed = listFiles(request);
        // An empty result still returns 1 from the lister; the code 1011 is what tells the caller
        // that nothing was found.
        EXPECT_EQ(listed->rows.count(), 0);
        EXPECT_EQ(listed->code, 1011);
    }
}

TEST(FileList, FilesModeWritesTheRowLayout) {
    TempTree tree;
    tree.file("d/report.TXT", "12345");
    tree.setModified("d/report.TXT", 1199145600); // 2008-01-01 00:00:00 UTC
    // The size is 4 * 1024 * 1024 * 1024 bytes, one more than 32 bits can hold. A size cut to 32
    // bits would become 0 and show up in both the size text and the size key.
    tree.sizedFile("d/big", 4294967296ull);
    tree.folder("d/sub");
    FileListRequest request{allOf(tree, "d"), 0, true};
    const auto listed = listFiles(request);

    EXPECT_EQ(listed->code, 0);
    ASSERT_EQ(listed->rows.count(), 2);
    EXPECT_EQ(listed->counted, 2);
    const int report = listed->rowOf(u"report.TXT");
    ASSERT_GE(report, 0);
    const WorkTable& rows = listed->rows;
    EXPECT_EQ(rows.cell(report, listing::kSizeText), u"5 バイト");
    EXPECT_EQ(rows.cell(report, listing::kTypeText), u"TXT ファイル");
    EXPECT_EQ(rows.cell(report, listing::kModified), u"2008/01/01 00:00:00");
    // The size key is the byte count padded with zeros to 32 characters, here 31 zeros and "5", so
    // that comparing keys as text gives the order of the numbers.
    EXPECT_EQ(rows.cell(report, listing::kSizeKey), std::u16string(31, u'0') + u"5");
    EXPECT_EQ(rows.cell(report, listing::kPath), tree.path("d") + u"/");
    const int big = listed->rowOf(u"big");
    ASSERT_GE(big, 0);
    EXPECT_EQ(rows.cell(big, listing::kSizeText), u"4 GB");
    EXPECT_EQ(rows.cell(big, listing::kTypeText), u"ファイル");
    EXPECT_EQ(rows.cell(big, listing::kSizeKey), u"0000000000000000000000"
                                                 u"4294967296");

    // Order keys count every entry the search returns, "." and ".." and the skipped folder
    // included, so the files' positions lie between 3 and 5 and differ.
    std::set<std::u16string> orderKeys;
    for (int row = 0; row < rows.count(); ++row) {
        const std::u16string key(rows.cell(row, listing::kOrderKey));
        // A key here is the eight characters "20000000" followed by one digit for the position.
        // Which file gets which digit depends on the order the folder is read in, so only the
        // range is checked.
        ASSERT_EQ(key.size(), 9u);
        EXPECT_EQ(key.substr(0, 8), u"20000000");
        EXPECT_GE(key[8], u'3');
        EXPECT_LE(key[8], u'5');
        orderKeys.insert(key);
    }
    // The set drops equal keys, so a size of two proves that the two files have different ones.
    EXPECT_EQ(orderKeys.size(), 2u);
}

TEST(FileList, KeyColumnsOnlyWhenAskedButAlwaysOnTheMirror) {
    TempTree tree;
    tree.file("d/a.txt", "abc");
    WorkTable mirror;
    FileListRequest request{allOf(tree, "d"), 0, false};
    // The mirror is a second table that receives a row for the same entry. The request leaves keys
    // off, so the main table's key columns stay empty while the mirror's are filled.
    request.mirror = &mirror;
    const auto listed = listFiles(request);
    ASSERT_EQ(listed->rows.count(), 1);
    EXPECT_TRUE(listed->rows.cell(0, listing::kSizeKey).empty());
    EXPECT_TRUE(listed->rows.cell(0, listing::kOrderKey).empty());
    ASSERT_EQ(mirror.count(), 1);
    // The name cell on the mirror stays empty, so a mirror row cannot be found by name; here it is
    // read by its index. The key below ends in 3 for the three bytes of "abc".
    EXPECT_EQ(mirror.cell(0, listing::kName), u"");
    EXPECT_EQ(mirror.cell(0, listing::kSizeKey), std::u16string(31, u'0') + u"3");
    EXPECT_FALSE(mirror.cell(0, listing::kOrderKey).empty());
}

TEST(FileList, ModesChooseFilesFoldersAndDotDot) {
    TempTree tree;
    tree.file("d/f.txt");
    tree.folder("d/sub");
    // Mode 0 gives files, mode 2 adds folders and mode 1 adds ".." as well. Modes 3 and 4 give
    // nothing here because this request does not descend; the test of the folders mode shows mode
    // 4 with descent.
    const struct {
        int mode;
        std::set<std::u16string> names;
    } cases[] = {
        {0, {u"f.txt"}}, {2, {u"f.txt", u"sub"}}, {1, {u"f.txt", u"sub", u".."}}, {4, {}}, {3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FileListRequest request{allOf(tree, "d"), c.mode};
        const auto listed = listFiles(request);
        EXPECT_EQ(listed->names(), c.names);
    }
    FileListRequest request{allOf(tree, "d"), 2};
    const auto listed = listFiles(request);
    const int sub = listed->rowOf(u"sub");
    ASSERT_GE(sub, 0);
    EXPECT_EQ(listed->rows.cell(sub, listing::kTypeText), u"ファイル フォルダ");
    // A folder row has a type text but no size, in contrast to GetFolderLST, which writes a size
    // of zero bytes.
    EXPECT_TRUE(listed->rows.cell(sub, listing::kSizeText).empty());
}

TEST(FileList, DescentStopsAtTheDepthLimitAndAddsFolderRowsOnTop) {
    TempTree tree;
    tree.file("a/y.txt");
    tree.file("a/b/c/x.txt");
    // With a limit of 1, the folder b is entered but c, one level further down, is not. So c
    // appears as an ordinary entry "b/c" and x.txt is missing. The row "b/", with a trailing
    // separator and its own type text, stands for the entered folder and comes only from
    // folderRows.
    FileListRequest request{allOf(tree, "a"), 2};
    request.descend = true;
    request.maxDepth = 1;
    request.folderRows = true;
    const auto listed = listFiles(request);

    EXPECT_EQ(listed->names(), (std::set<std::u16string>{u"b/", u"b/c", u"y.txt"}));
    EXPECT_EQ(listed->rows.cell(0, listing::kName), u"b/");
    EXPECT_EQ(listed->rows.cell(0, listing::kTypeText), u"フォルダ");
    const int c = listed->rowOf(u"b/c");
    ASSERT_GE(c, 0);
    EXPECT_EQ(listed->rows.cell(c, listing::kTypeText), u"ファイル フォルダ");
    EXPECT_TRUE(listed->rows.cell(c, listing::kSizeText).empty());
    // The path column names the real folder that holds the entry, a/b/, while the name column is
    // relative to the listed folder.
    EXPECT_EQ(listed->rows.cell(c, listing::kPath), tree.path("a/b") + u"/");

    request.folderRows = false;
    // A depth of 0 means no limit, so x.txt is reached two levels down. Without folder rows,
    // entered folders leave no row of their own, and just the two files remain.
    request.maxDepth = 0;
    const auto everything = listFiles(request);
    EXPECT_EQ(everything->names(), (std::set<std::u16string>{u"b/c/x.txt", u"y.txt"}));
}

TEST(FileList, FoldersModeListsOnlyWhatLiesInSubfolders) {
    TempTree tree;
    tree.file("d/f1");
    tree.file("d/f2");
    tree.file("d/s/g");
    // Mode 4 leaves out f1 and f2, which lie directly in the listed folder, and lists g from the
    // subfolder. With one folder row and one file, the order of the two rows is fixed and can be
    // checked by index.
    FileListRequest request{allOf(tree, "d"), 4};
    request.descend = true;
    request.folderRows = true;
    const auto listed = listFiles(request);
    ASSERT_EQ(listed->rows.count(), 2);
    EXPECT_EQ(listed->rows.cell(0, listing::kName), u"s/");
    EXPECT_EQ(listed->rows.cell(0, listing::kTypeText), u"フォルダ");
    EXPECT_EQ(listed->rows.cell(1, listing::kName), u"s/g");
}

TEST(FileList, EveryRowsPathAndNameNameTheEntry) {
    TempTree tree;
    tree.file("r/top.bin", "x");
    tree.file("r/one/two/deep.txt", "yy");
    tree.file("r/one/mid.txt", "zzz");
    FileListRequest request{allOf(tree, "r"), 2, true};
    request.descend = true;
    const auto listed = listFiles(request);
    ASSERT_EQ(listed->rows.count(), 3);
    for (int row = 0; row < listed->rows.count(); ++row) {
        const std::u16string folder(listed->rows.cell(row, listing::kPath));
        const std::u16string name(listed->rows.cell(row, listing::kName));
        SCOPED_TRACE(platform::toDisplayUtf8(name));
        // The path must end in a separator, because it is joined directly with the last part of
        // the name. For deep.txt the name is "one/two/deep.txt" and the path ends in "r/one/two/",
        // so path plus "deep.txt" names the file on disk.
        ASSERT_TRUE(folder.ends_with(u'/'));
        EXPECT_TRUE(platform::exists(folder + std::u16string(platform::nameOf(name))));
        // The path is also the listed folder plus the folder part of the name. That part is empty
        // for top.bin, which gives "r/" alone.
        EXPECT_EQ(folder, tree.path("r") + u"/" + std::u16string(platform::folderOf(name)));
    }
}

TEST(FileList, SkipFlagsLeaveOutHiddenAndSystemEntriesAndDoNotEnterThem) {
    TempTree tree;
    tree.file("d/plain.txt");
    tree.file("d/.dotfile");
    tree.file("d/marked-hidden");
    // Flag 0x2 marks an entry as hidden and 0x4 as system. A name with a leading dot counts as
    // hidden without any flag, and the two skip options work independently.
    tree.setDosFlags("d/marked-hidden", 0x2);
    tree.file("d/marked-system");
    tree.setDosFlags("d/marked-system", 0x4);
    tree.file("d/.hidden-folder/inner.txt");
    tree.file("d/system-folder/inner.txt");
    tree.setDosFlags("d/system-folder", 0x4);
    // The inner files carry no mark themselves, so their absence shows that a skipped folder is
    // not entered. With skipSystem alone, system-folder/inner.txt disappears but
    // .hidden-folder/inner.txt stays.
    const struct {
        bool skipSystem;
        bool skipHidden;
        std::set<std::u16string> names;
    } cases[] = {
        {false,
         false,
         {u"plain.txt", u".dotfile", u"marked-hidden", u"marked-system",
          u".hidden-folder/inner.txt", u"system-folder/inner.txt"}},
        {true, false, {u"plain.txt", u".dotfile", u"marked-hidden", u".hidden-folder/inner.txt"}},
        {false, true, {u"plain.txt", u"marked-system", u"system-folder/inner.txt"}},
        {true, true, {u"plain.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skipSystem << c.skipHidden);
        FileListRequest request{allOf(tree, "d"), 2};
        request.skipSystem = c.skipSystem;
        request.skipHidden = c.skipHidden;
        request.descend = true;
        EXPECT_EQ(listFiles(request)->names(), c.names);
    }
}

TEST(FileList, NamesThatAreNotUtf8AreListedByTheirOwnBytes) {
    TempTree tree;
    const std::string odd = "caf\xE9-\xFF\xFE.txt"; // Latin-1 bytes, invalid as UTF-8
    tree.file("d/" + odd, "content");
    tree.file("d/日本語.txt", "x");
    FileListRequest request{allOf(tree, "d"), 0};
    const auto listed = listFiles(request);
    ASSERT_EQ(listed->rows.count(), 2);
    std::set<std::string> bytes;
    for (const auto& name : listed->names()) {
        // The names are compared as bytes after conversion back, because the row text must still
        // lead to the file on disk. A conversion that replaced invalid bytes would give a name
        // that does not exist.
        const auto native = platform::toNativeName(name);
        ASSERT_TRUE(native.has_value());
        bytes.insert(*native);
    }
    EXPECT_EQ(bytes, (std::set<std::string>{odd, "日本語.txt"}));
}

TEST(FileList, LinksAreEntriesOfTheirOwnAndAreNeverEntered) {
    TempTree outside;
    outside.file("secret/outside.txt");
    TempTree tree;
    tree.file("d/real.txt");
    // Each link would do something different if it were followed: "loop" and "up" would never end,
    // "out" would bring in a file from another tree, and "dangling" has no target to look at. All
    // four still get a row as entries.
    tree.link("d/loop", ".");
    tree.link("d/up", "..");
    tree.link("d/out", outside.native("secret"));
    tree.link("d/dangling", "missing-target");
    FileListRequest request{allOf(tree, "d"), 2};
    request.descend = true;
    const auto listed = listFiles(request);
    EXPECT_EQ(listed->names(),
              (std::set<std::u16string>{u"real.txt", u"loop", u"up", u"out", u"dangling"}));
    // A row from inside a link would carry a longer path, so the same folder in every row shows
    // that no link was entered.
    for (const auto& path : listed->column(listing::kPath)) {
        EXPECT_EQ(path, tree.path("d") + u"/");
    }
    const int out = listed->rowOf(u"out");
    ASSERT_GE(out, 0);
    // The link leads to a folder, but its type must come from the link itself and not from the
    // target.
    EXPECT_NE(listed->rows.cell(out, listing::kTypeText), u"ファイル フォルダ");
}

// Builds a chain of nested folders with long Japanese names whose path goes far beyond the
// 261 units of a path buffer (about 3,000 bytes), with a file in every folder and an empty
// folder at the bottom.
std::vector<std::string> deepChain(TempTree& tree, std::size_t segments) {
    std::vector<std::string> files;
    std::string relative = "deep";
    for (std::size_t i = 0; i < segments; ++i) {
        // The path grows by one segment in each round, so the file of round i lies i + 1 folders
        // below "deep".
        relative += "/" + std::to_string(i) + "フォルダー名がとても長い階層のフォルダー";
        tree.file(relative + "/f.txt");
        files.push_back(relative + "/f.txt");
    }
    tree.folder(relative + "/empty");
    return files;
}

TEST(FileList, DeepFoldersAreListedWhateverTheLengthOfTheirPaths) {
    TempTree tree;
    const auto files = deepChain(tree, 50);
    ASSERT_GT(tree.native(files.back()).size(), 2500u);
    // Each segment adds 22 or 23 units including its separator, so fifty of them give 1140 units,
    // well above 3 * 261 = 783. This keeps the test meaningful if the names are changed.
    ASSERT_GT(tree.path(files.back()).size(), 3 * platform::kMaxPathLength);
    FileListRequest request{allOf(tree, "deep"), 2};
    request.descend = true;
    const auto listed = listFiles(request);
    // The extra 1 covers the separator, so that cutting this many units from a full path leaves
    // the relative name that the name column holds.
    const std::size_t root = tree.path("deep").size() + 1;
    for (const auto& file : files) {
        const int row = listed->rowOf(tree.path(file).substr(root));
        ASSERT_GE(row, 0) << file.size();
        // Path and last name part are joined as for short paths, which shows that neither column
        // was cut at the length of a path buffer.
        const std::u16string fullPath(listed->rows.cell(row, listing::kPath));
        EXPECT_EQ(fullPath + std::u16string(platform::nameOf(listed->rows.cell(row, 0))),
                  tree.path(file));
    }
    EXPECT_EQ(static_cast<std::size_t>(listed->rows.count()), files.size());
    // Rows were listed: the empty folder at the bottom does not make the listing "nothing found".
    EXPECT_EQ(listed->code, 0);

    // The caller's own pattern is still read from a path buffer: one of more than 261
    // characters cannot be searched at all.
    char16_t pattern[400] = {};
    const std::u16string longPattern = tree.path(files[12]) + u"/*.*";
    ASSERT_GT(longPattern.size(), platform::kMaxPathLength);
    ASSERT_LT(longPattern.size(), std::size(pattern));
    std::copy(longPattern.begin(), longPattern.end(), pattern);
    char16_t prefix[platform::kPathCapacity] = {};
    WorkTable rows;
    std::int32_t code = 0;
    ListOptions options;
    GetFileLST(&rows, nullptr, pattern, prefix, 0, 0, 0, 0, 0, &code, &options);
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(code, 1011);
}

TEST(FileList, AnUnreadableFolderGivesNoRowsButTheRestIsListed) {
    TempTree tree;
    tree.file("d/readable/a.txt");
    tree.file("d/locked/b.txt");
    tree.file("d/top.txt");
    tree.setMode("d/locked", 0);
    const std::u16string pattern = allOf(tree, "d");
    const std::u16string root = tree.path();
    EXPECT_TRUE(testing_support::runWithoutPrivileges([&] {
        RecordingReadFailures failures;
        FileListRequest request{pattern, 2};
        request.descend = true;
        const auto listed = listFiles(request);
        return listed->names() == std::set<std::u16string>{u"readable/a.txt", u"top.txt"} &&
               listed->code == 1011 && failures.describe(root) == "d/locked EACCES;";
    }));
    tree.setMode("d/locked", 0755);
}

// The listing a command makes of its registered folder, beneath that folder, with one folder
// of it failing: a folder that cannot be opened or read is reported once and the rest listed,
// a folder that changed meanwhile is not reported.
TEST(FileList, AFolderThatCannotBeOpenedOrReadIsReportedOnceAndTheRestIsListed) {
    constexpr unsigned kOpen = __NR_openat;
    constexpr unsigned kOpenBeneath = __NR_openat2;
    constexpr unsigned kRead = __NR_getdents64;
    const std::set<std::u16string> notBad = {u"top.txt", u"good/a.txt"};
    const struct {
        const char* what;
        const char* folder;
        unsigned call;
        int error;
        bool removedFirst; // the folder is removed right before the call, which then runs
        std::set<std::u16string> rows;
        std::string reported;
    } cases[] = {
        {"the registered folder cannot be opened", "d", kOpen, EACCES, false, {}, "d EACCES;"},
        {"the registered folder cannot be read", "d", kRead, EIO, false, {}, "d EIO;"},
        {"a subfolder cannot be opened", "d/bad", kOpen, EIO, false, notBad, "d/bad EIO;"},
        {"a subfolder cannot be read", "d/bad", kRead, EIO, false, notBad, "d/bad EIO;"},
        {"a subfolder removed before it is opened", "d/bad", kOpen, 0, true, notBad, ""},
        {"a subfolder removed before it is read", "d/bad", kRead, 0, true, notBad, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("d/top.txt");
        tree.file("d/good/a.txt");
        tree.file("d/bad/b.txt");
        const std::string folder = std::filesystem::canonical(tree.native(c.folder));
        SystemCallFault fault{c.call, folder, 0, c.error};
        if (c.removedFirst) {
            fault.before = [folder] { std::filesystem::remove_all(folder); };
        }
        const std::u16string root = tree.path();
        const std::u16string scope = tree.path("d") + u"/";
        const std::string outcome = testing_support::runRefereed(
            {kOpen, kOpenBeneath, kRead}, testing_support::applying({fault}), [&] {
                RecordingReadFailures failures;
                FileListRequest request{allOf(tree, "d"), 2};
                request.descend = true;
                request.scope = scope.c_str();
                const auto listed = listFiles(request);
                return joined(listed->names()) + "| " + failures.describe(root);
            });
        EXPECT_EQ(outcome, joined(c.rows) + "| " + c.reported);
    }
}

TEST(FileList, CancelStopsBeforeTheNextEntry) {
    TempTree tree;
    tree.file("d/a.txt");
    tree.file("d/b.txt");
    // The flag is set before the call, so the listing has to look at it before it writes its first
    // row. It is atomic, which allows another thread to set it during a listing.
    std::atomic<std::int32_t> cancel{1};
    FileListRequest request{allOf(tree, "d"), 0};
    request.cancel = &cancel;
    const auto listed = listFiles(request);
    EXPECT_EQ(listed->rows.count(), 0);
}

TEST(FileList, ContinuingListingKeepsEarlierRows) {
    TempTree tree;
    tree.file("d/a.txt");
    WorkTable rows;
    rows.insertRow(0, u"earlier");
    char16_t pattern[platform::kPathCapacity] = {};
    char16_t prefix[platform::kPathCapacity] = u"pre/";
    EXPECT_TRUE(platform::copyToBuffer(allOf(tree, "d"), pattern));
    std::int32_t code = 0;
    ListOptions options;
    options.continuing = 1;
    GetFileLST(&rows, nullptr, pattern, prefix, 0, 0, 0, 0, 0, &code, &options);
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.cell(0, listing::kName), u"earlier");
    EXPECT_EQ(rows.cell(1, listing::kName), u"pre/a.txt");
    EXPECT_EQ(std::u16string_view(prefix), u"pre/");
}

TEST(PlainList, ModesAndDescent) {
    TempTree tree;
    tree.file("d/a.txt");
    tree.file("d/.hidden");
    tree.file("d/sys");
    tree.setDosFlags("d/sys", 0x4);
    tree.file("d/sub/inner.txt");
    tree.file("d/sub/deeper/last.txt");

    // Mode 0 does not enter subfolders even though descent is asked for, so inner.txt is missing.
    // The system file is left out in every listing of this test, while the dot file is kept;
    // bMakeLST takes no flags to change that.
    EXPECT_EQ(listPlain(allOf(tree, "d"), 0, true)->names(),
              (std::set<std::u16string>{u"a.txt", u".hidden"}));
    EXPECT_EQ(listPlain(allOf(tree, "d"), 2, false)->names(),
              (std::set<std::u16string>{u"a.txt", u".hidden", u"sub"}));
    EXPECT_EQ(listPlain(allOf(tree, "d"), 1, false)->names(),
              (std::set<std::u16string>{u"a.txt", u".hidden", u"sub", u".."}));

    const auto descended = listPlain(allOf(tree, "d"), 2, true);
    // Names are bare here, "inner.txt" and not "sub/inner.txt" as GetFileLST would write it.
    // Entered folders give no row of their own.
    EXPECT_EQ(descended->names(),
              (std::set<std::u16string>{u"a.txt", u".hidden", u"inner.txt", u"last.txt"}));
    const int inner = descended->rowOf(u"inner.txt");
    ASSERT_GE(inner, 0);
    // The path column holds the full path including the file name, unlike GetFileLST, whose path
    // ends at the folder. Code that joins path and name must know which lister filled the table.
    EXPECT_EQ(descended->rows.cell(inner, listing::kPath), tree.path("d/sub/inner.txt"));

    // A limit of 1 enters "sub" but not "deeper", which is therefore listed as an entry, and
    // last.txt stays out of reach.
    const auto limited = listPlain(allOf(tree, "d"), 2, true, 1);
    EXPECT_EQ(limited->names(),
              (std::set<std::u16string>{u"a.txt", u".hidden", u"inner.txt", u"deeper"}));

    // Every other mode lists "..", which is never entered.
    const auto withDotDot = listPlain(allOf(tree, "d/sub"), 1, true);
    EXPECT_EQ(withDotDot->names(), (std::set<std::u16string>{u"..", u"inner.txt", u"last.txt"}));

    const auto none = listPlain(tree.path("d") + u"/*.none", 0, false);
    EXPECT_EQ(none->rows.count(), 0);
    EXPECT_EQ(none->code, 1011);
}

TEST(PlainList, NamePatternsMatchIgnoringCase) {
    TempTree tree;
    tree.file("d/Holiday-PHOTO.jpg");
    tree.file("d/photo.png");
    tree.file("d/other.txt");
    // The pattern matches "photo" anywhere in the name and in either case; other.txt is there to
    // show that the pattern does filter.
    EXPECT_EQ(listPlain(tree.path("d") + u"/*photo*", 0, false)->names(),
              (std::set<std::u16string>{u"Holiday-PHOTO.jpg", u"photo.png"}));
}

TEST(FolderList, ListsSubfoldersWithUniversalTime) {
    TempTree tree;
    tree.folder("d/visible");
    tree.folder("d/.hidden");
    tree.folder("d/system");
    tree.setDosFlags("d/system", 0x4);
    tree.file("d/file.txt");
    tree.link("d/link", "visible");
    tree.setModified("d/visible", 1199145600); // 2008-01-01 00:00:00 UTC

    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TZ", "JST-9", 1);
    tzset();
    const auto all = listFolders(tree.path("d"), false, false);
    FileListRequest request{allOf(tree, "d"), 2};
    const auto files = listFiles(request);
    setenv("TZ", saved.c_str(), 1);
    tzset();

    EXPECT_EQ(all->names(), (std::set<std::u16string>{u"visible", u".hidden", u"system"}));
    EXPECT_EQ(all->counted, 3);
    const int visible = all->rowOf(u"visible");
    ASSERT_GE(visible, 0);
    EXPECT_EQ(all->rows.cell(visible, listing::kSizeText), u"0 バイト");
    EXPECT_EQ(all->rows.cell(visible, listing::kTypeText), u"ファイル フォルダ");
    EXPECT_EQ(all->rows.cell(visible, listing::kModified), u"2008/01/01 00:00:00");
    EXPECT_TRUE(all->rows.cell(visible, listing::kSizeKey).empty());
    // The file lister shows local time.
    EXPECT_EQ(files->rows.cell(files->rowOf(u"visible"), listing::kModified),
              u"2008/01/01 09:00:00");

    EXPECT_EQ(listFolders(tree.path("d") + u"/", true, true)->names(),
              (std::set<std::u16string>{u"visible"}));

    WorkTable found;
    char16_t folder[platform::kPathCapacity] = {};
    EXPECT_TRUE(platform::copyToBuffer(tree.path("d"), folder));
    std::int32_t code = 0;
    bFindDirectory(&found, folder, &code, 0);
    EXPECT_EQ(found.count(), 2); // system folders always left out, hidden ones kept
}

TEST(FolderList, NoSubfolderLeavesTheCodeAlone) {
    TempTree tree;
    tree.file("d/file.txt");
    const auto listed = listFolders(tree.path("d"), false, false);
    EXPECT_EQ(listed->rows.count(), 0);
    // A folder that exists but has no subfolder leaves the code at 0; only the missing folder
    // below gives 1011. This differs from GetFileLST, which reports 1011 for an empty folder too.
    EXPECT_EQ(listed->code, 0);
    EXPECT_EQ(listFolders(tree.path("missing"), false, false)->code, 1011);
}

TEST(FolderSize, WritesTheTreesTotalIntoMarkedRows) {
    TempTree tree;
    tree.sizedFile("t/a", 1000);
    tree.sizedFile("t/sub/b", 1048);
    tree.sizedFile("t/sub/deeper/c", 1024 * 1024);
    tree.link("t/sub/link", "/etc");
    WorkTable names;
    WorkTable sizes;
    for (const char16_t* name : {u"t", u"other", u"t"}) {
        names.insertRow(names.count(), name);
        sizes.insertRow(sizes.count(), name);
    }
    FolderSizeRequest request;
    request.nameList = &names;
    request.sizeList = &sizes;
    request.rowCount = names.count();
    EXPECT_TRUE(platform::copyToBuffer(tree.path("t"), request.treePath));
    EXPECT_TRUE(platform::copyToBuffer(u"t", request.markName, 256));
    const double linkSize = static_cast<double>(std::string("/etc").size());

    vGetSubFolderSize(&request);
    EXPECT_EQ(request.totalBytes, 1000 + 1048 + 1024 * 1024 + linkSize);
    for (int row : {0, 2}) {
        EXPECT_EQ(names.cell(row, listing::kSizeText), u"1.00 MB");
        EXPECT_EQ(sizes.cell(row, listing::kSizeText), u"1.00 MB");
        EXPECT_EQ(sizes.cell(row, listing::kSizeKey), std::u16string(25, u'0') + u"1050628");
    }
    EXPECT_TRUE(names.cell(1, listing::kSizeText).empty());

    FolderSizeRequest stopped;
    stopped.nameList = &names;
    stopped.sizeList = &sizes;
    stopped.rowCount = names.count();
    EXPECT_TRUE(platform::copyToBuffer(tree.path("t"), stopped.treePath));
    EXPECT_TRUE(platform::copyToBuffer(u"other", stopped.markName, 256));
    stopped.stopFlag = 1;
    vGetSubFolderSize(&stopped);
    EXPECT_TRUE(names.cell(1, listing::kSizeText).empty());
    EXPECT_EQ(stopped.totalBytes, 0);
}

// Every level writes its running total when it ends, so a stop seen after the deepest level
// ended leaves that level's total in the rows; a folder that cannot be searched writes nothing.
TEST(FolderSize, EveryLevelWritesItsRunningTotalAndAMissingFolderNothing) {
    // A list that asks the measurement to stop once the first total is written.
    struct StoppingList : WorkList {
        int count() const override { return rows.count(); }
        int insertRow(int index, std::u16string_view column0) override {
            return rows.insertRow(index, column0);
        }
        void setCell(int row, int column, std::u16string_view text) override {
            rows.setCell(row, column, text);
            request->stopFlag = 1;
        }
        std::u16string_view cell(int row, int column) const override {
            return rows.cell(row, column);
        }
        void deleteAll() override { rows.deleteAll(); }
        void setRedraw(bool) override {}
        WorkTable rows;
        FolderSizeRequest* request = nullptr;
    };
    TempTree tree;
    tree.sizedFile("t/sub/deeper/c", 3000);
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "stopped");
        StoppingList names;
        names.insertRow(0, u"t");
        FolderSizeRequest request;
        names.request = &request;
        request.nameList = &names;
        request.rowCount = 1;
        EXPECT_TRUE(platform::copyToBuffer(tree.path(missing ? "gone" : "t"), request.treePath));
        EXPECT_TRUE(platform::copyToBuffer(u"t", request.markName, 256));
        vGetSubFolderSize(&request);
        EXPECT_EQ(names.cell(0, listing::kSizeText), missing ? u"" : u"2.92 KB");
        EXPECT_EQ(request.totalBytes, missing ? 0 : 3000);
    }
}

// A scope tree: the scope holds a real tree, a link to an outside folder and a link to its own
// subfolder; a real folder lies next to the scope.
struct ScopeFixture {
    TempTree outside;
    TempTree tree;
    std::u16string scope;

    // Both links lead to folders with a file to find: "via/d" would give secret.txt and "link-d"
    // would give a.txt. An empty listing is therefore the result of a refusal and not of an empty
    // target. The scope text ends with a separator.
    ScopeFixture() {
        outside.file("d/secret.txt");
        tree.file("scope/d/a.txt");
        tree.file("scope/d/sub/b.txt");
        tree.file("elsewhere/c.txt");
        tree.link("scope/via", outside.native());
        tree.link("scope/link-d", "d");
        scope = tree.path("scope") + u"/";
    }
};

TEST(ScopedListing, TheTopIsReachedBeneathTheScopeWithoutFollowingALink) {
    ScopeFixture fixture;
    const TempTree& tree = fixture.tree;
    const std::u16string linkScope = tree.path("scope/link-d") + u"/";
    const struct {
        const char* what;
        std::u16string folder; // the listed folder, without its separator
        const std::u16string* scope;
        std::set<std::u16string> files;   // GetFileLST's rows; none: nothing reachable
        std::set<std::u16string> plain;   // bMakeLST's rows
        std::set<std::u16string> folders; // GetFolderLST's rows
    } cases[] = {
        {"the scope itself",
         tree.path("scope"),
         &fixture.scope,
         {u"d/a.txt", u"d/sub/b.txt", u"via", u"link-d"},
         {u"a.txt", u"b.txt", u"via", u"link-d"},
         {u"d"}},
        {"a folder beneath it",
         tree.path("scope/d"),
         &fixture.scope,
         {u"a.txt", u"sub/b.txt"},
         {u"a.txt", u"b.txt"},
         {u"sub"}},
        {"a link on the way", tree.path("scope/via/d"), &fixture.scope, {}, {}, {}},
        {"the folder itself a link", tree.path("scope/link-d"), &fixture.scope, {}, {}, {}},
        {"a scope that is a link", tree.path("scope/link-d"), &linkScope, {}, {}, {}},
        {"outside the scope", tree.path("elsewhere"), &fixture.scope, {}, {}, {}},
        {"a step back up", tree.path("scope/d/../d"), &fixture.scope, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingReadFailures failures;
        const std::int32_t code = c.files.empty() ? 1011 : 0;
        const char16_t* scope = c.scope->c_str();
        FileListRequest request{c.folder + u"/*.*", 2};
        request.descend = true;
        request.scope = scope;
        const auto files = listFiles(request);
        EXPECT_EQ(files->names(), c.files);
        EXPECT_EQ(files->code, code);

        const auto plain = listPlain(c.folder + u"/*.*", 2, true, 0, scope);
        EXPECT_EQ(plain->names(), c.plain);
        EXPECT_EQ(plain->code, code);

        // GetFolderLST leaves the code alone for a folder without subfolders, so 1011 tells
        // that the folder was not reached even where it would list no row.
        const auto folders = listFolders(c.folder, false, false, scope);
        EXPECT_EQ(folders->names(), c.folders);
        EXPECT_EQ(folders->code, code);
        EXPECT_EQ(failures.describe(), "") << "a folder out of reach is no read failure";
    }
}

TEST(ScopedListing, AFolderSwappedForALinkListsNothing) {
    const struct {
        const char* what;
        std::string swapped; // the folder put aside and replaced by a link to the outside
        std::set<std::u16string> unscoped; // what a listing without the scope lists then
    } cases[] = {
        {"the listed folder", "scope/mid/d", {}},
        {"a folder above it", "scope/mid", {u"secret.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The outside holds the same names, so that a walk by path would succeed there.
        TempTree outside;
        outside.file("scope/mid/d/secret.txt");
        TempTree tree;
        tree.file("scope/mid/d/a.txt");
        const std::u16string scope = tree.path("scope") + u"/";
        FileListRequest request{allOf(tree, "scope/mid/d"), 2};
        request.descend = true;
        request.scope = scope.c_str();
        EXPECT_EQ(listFiles(request)->names(), (std::set<std::u16string>{u"a.txt"}));

        ASSERT_EQ(std::rename(tree.native(c.swapped).c_str(), tree.native("aside").c_str()), 0);
        tree.link(c.swapped, outside.native(c.swapped));
        RecordingReadFailures failures;
        const auto listed = listFiles(request);
        EXPECT_EQ(listed->rows.count(), 0);
        EXPECT_EQ(listed->code, 1011);
        EXPECT_EQ(failures.describe(), "") << "a folder swapped for a link is no read failure";

        request.scope = nullptr;
        EXPECT_EQ(listFiles(request)->names(), c.unscoped);
    }
}

TEST(FreeRow, WritesTextsUntilTheFirstEmptyOne) {
    WorkTable rows;
    // The first empty text ends the row, so "c" is not written. In the next call the very first
    // text is empty and no row is made at all, which is why three calls leave two rows.
    bMakeLSTD(&rows, u"a", u"", u"c", u"", u"", 0, 0);
    bMakeLSTD(&rows, u"", u"b", u"c", u"d", u"e", 0, 0);
    // The 1 after the five texts puts the new row at the top and moves the row "a" down to index
    // 1.
    bMakeLSTD(&rows, u"top", u"1", u"2", u"3", u"4", 1, 0);
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.cell(0, 0), u"top");
    EXPECT_EQ(rows.cell(0, 4), u"4");
    EXPECT_EQ(rows.cell(1, 0), u"a");
    EXPECT_TRUE(rows.cell(1, 2).empty());
}

} // namespace
