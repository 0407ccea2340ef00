// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsData.h"

#include "ByteFields.h"
#include "RecordingMessageBox.h"
#include "ScopedEnvironment.h"
#include "ScopedReadOnlyDataFolder.h"
#include "TempTree.h"
#include "platform/DataDirectory.h"
#include "platform/Text.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::MessageAnswer;
using settings::SettingsData;
using settings::SettingsFiles;
using testing_support::RecordingMessageBox;
using testing_support::runWithoutPrivileges;
using testing_support::TempTree;

namespace {

// The file formats by their documented offsets, independently of the structs under test.
constexpr std::size_t kImageSize = 2630068;
// The old and current formats are told apart by file size alone in these tests, so cases one byte
// above and below these two sizes matter as much as the sizes themselves.
constexpr std::size_t kOldImageSize = 2468964;
constexpr std::size_t kEntriesAt = 6148;
// Header and entries fill the image exactly: 6148 + 260 * 10092 = 2,630,068. Changing one of these
// numbers means changing the others.
constexpr std::size_t kEntrySize = 10092;
constexpr std::size_t kOldEntriesAt = 4;
// The old format has just the 4-byte count before its entries: 4 + 260 * 9496 = 2,468,964.
constexpr std::size_t kOldEntrySize = 9496;
constexpr std::size_t kSlots = 260;
// lastQueuedTime of WF, FF, EM, BL, EX, SZ, TR, PK and SW within an entry.
constexpr std::size_t kLastQueuedAt[] = {532, 560, 588, 616, 644, 672, 708, 10040, 10072};

// Expected when the target cannot be opened for writing: folder or file write-protected, or folder
// missing.
constexpr std::u16string_view kCannotCreateText = u"サポートされていない例外が発生しました";
// Expected when the file opens but takes only part of the bytes.
constexpr std::u16string_view kCannotWriteText = u"書き込みできません";

using testing_support::get32;
using testing_support::put32;

// Bytes that are never zero and differ from offset to offset, so every misplaced byte shows.
std::string patternBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The remainder lies in 0..250, so adding 1 gives 1..251 and no zero. As 31 and 251 share
        // no factor, values repeat only after 251 bytes; with seed 7 the first two are 8 and 39.
        bytes[i] = static_cast<char>(1 + (i * 31 + seed) % 251);
    }
    return bytes;
}

// Builds a file of any length, also one too short to hold a count. Below 4 bytes the pattern
// itself stays in the count's place, so a reader that zero-pads sees a count the caller did not
// pass.
std::string imageFileBytes(std::size_t size, std::uint32_t entryCount) {
    std::string bytes = patternBytes(size, 7);
    if (size >= 4) {
        put32(bytes, 0, entryCount);
    }
    return bytes;
}

// What a load makes of a current file's bytes: the first 2,630,068 bytes, zero-padded; a
// count above 260 is 260; nothing survives a count of 0 and nothing lies beyond the count;
// every lastQueuedTime is 0.
std::string expectedImage(std::string bytes) {
    // Cuts a longer file and pads a shorter one in one step, so the count can be read next even
    // from an empty file, where it is 0.
    bytes.resize(kImageSize, '\0');
    std::uint32_t count = get32(bytes, 0);
    // A zero count wipes the header tables as well as the slots, which is why this returns early
    // instead of relying on the fill below.
    if (count == 0) {
        return std::string(kImageSize, '\0');
    }
    if (count > kSlots) {
        count = kSlots;
        // The clamped count has to go back into the bytes, because the loaded image is compared
        // from offset 0 on.
        put32(bytes, 0, count);
    }
    // With a count of 2 the zeros start at 6148 + 2 * 10092 = 26332; with 260 the range is empty.
    // This must follow the clamp, or a large count would put the start beyond the end.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(kEntriesAt + count * kEntrySize),
              bytes.end(), '\0');
    // Running over unused slots too is harmless, since they are zero by now.
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        for (std::size_t at : kLastQueuedAt) {
            put32(bytes, kEntriesAt + slot * kEntrySize + at, 0);
        }
    }
    return bytes;
}

// One run of bytes that is copied unchanged. Both offsets count from the start of an entry, not of
// the file.
struct FieldMove {
    std::size_t oldAt, size, newAt;
};
// Where every field of an old entry goes; the bytes between them are not carried over.
constexpr FieldMove kOldFieldMoves[] = {
    {0, 522, 0},        {524, 24, 524},     {548, 24, 552},     {572, 24, 580},
    {596, 24, 608},     {620, 24, 636},     {644, 32, 664},     {676, 4, 700},
    {680, 1, 704},      {681, 1, 705},      {684, 4, 708},      {688, 4, 712},
    {692, 522, 720},    {1216, 522, 1244},  {1740, 1536, 1768}, {3276, 4, 3304},
    {3280, 522, 3312},  {3804, 1536, 3836}, {5340, 4, 5372},    {5344, 522, 5380},
    {5868, 1536, 5904}, {7404, 4, 7440},    {7408, 522, 7448},  {7932, 1536, 7972},
    {9468, 28, 10032},
};

// Builds the expected result of an upgrade as it is stored on disk: the count is copied as it
// stands and the lastQueuedTime values travel along. Clamping and clearing belong to loading, so
// callers pass this through expectedImage for the image in memory. The input must have the full
// old size, as every slot is read.
std::string convertedBytes(const std::string& old) {
    // Starting from zeros is what makes the header tables, the fields new to the format and the
    // gaps between fields come out as zero.
    std::string image(kImageSize, '\0');
    put32(image, 0, get32(old, 0));
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        for (const FieldMove& move : kOldFieldMoves) {
            // For slot 1 and the move {548, 24, 552}, 24 bytes go from 4 + 9496 + 548 = 10048 to
            // 6148 + 10092 + 552 = 16792.
            std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(
                                          kOldEntriesAt + slot * kOldEntrySize + move.oldAt),
                        move.size,
                        image.begin() + static_cast<std::ptrdiff_t>(kEntriesAt + slot * kEntrySize +
                                                                    move.newAt));
        }
    }
    return image;
}

// Takes the raw memory, padding included, so a comparison also catches stray values in bytes that
// no field covers.
std::string bytesOf(const SettingsData& image) {
    return std::string(reinterpret_cast<const char*>(&image), sizeof image);
}

// The first offset where two byte strings differ, or -1; keeps failures readable.
long firstDifference(const std::string& a, const std::string& b) {
    // Passing both ends lets the strings differ in length. If one is a prefix of the other, the
    // result is the shorter length: "ab" against "abc" gives 2, not -1.
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (left == a.end() && right == b.end()) {
        return -1;
    }
    return static_cast<long>(left - a.begin());
}

// Lists a folder so that states before and after a call can be compared. A folder that cannot be
// opened gives an empty list, which lets the cases with a missing folder use the same comparison.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order, so without sorting two listings of an unchanged folder might
    // differ.
    std::sort(names.begin(), names.end());
    return names;
}

// The content of a regular file; never opens a pipe, which would wait for a writer.
std::string contentIfFile(const TempTree& tree, std::string_view relative) {
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link counts as no file here, just like a
    // folder or a pipe. The marker text also keeps a missing file distinct from an empty one.
    if (lstat(tree.native(relative).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return "<no file>";
    }
    return tree.read(relative);
}

// Gives the permission bits with set-id and sticky bits, or 0 when nothing is there. A file of
// mode 0000 gives 0 as well, so 0 alone does not prove absence.
unsigned permissionsOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// An image that a failed load must leave exactly as it was.
std::unique_ptr<SettingsData> markedImage() {
    std::unique_ptr<SettingsData> image = settings::NewSettingsImage();
    image->entryCount = 1;
    settings::setFieldText(image->entries[0].executionPath, u"/marked/");
    // A successful load clears this field, so a nonzero value here shows whether a load that
    // reported failure had already begun its work.
    image->entries[0].wf.head.lastQueuedTime = 1234;
    return image;
}

// Compares with a freshly built marked image, so both sides must come from the same steps in
// markedImage.
bool isMarked(const SettingsData& image) { return bytesOf(image) == bytesOf(*markedImage()); }

// Runs check in a child process, for limits that must not reach the test program.
bool inChildProcess(const std::function<bool()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and stream flushing inherited from the test program, which
        // would otherwise run a second time in the child. The verdict travels as the exit code, 0
        // for true.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal did not exit normally and counts as a failed check.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using testing_support::ReadOnlySwitch;

class SettingsFileTest : public ::testing::Test {
protected:
    // Names the current file first and the old one second. An empty folder means the root of the
    // tree, where no separator may be put in front.
    SettingsFiles filesIn(std::string_view folder = {}) const {
        const std::string prefix = folder.empty() ? "" : std::string(folder) + "/";
        return {tree.path(prefix + "Dustra_INF V2.dat"), tree.path(prefix + "Dustra_INF.dat")};
    }

    // Loads over a marked image rather than a fresh one, so contents the load fails to overwrite
    // show up in the comparison that follows.
    std::unique_ptr<SettingsData> load(bool expected = true) {
        std::unique_ptr<SettingsData> image = markedImage();
        EXPECT_EQ(settings::LoadSettings(*image, filesIn()), expected);
        return image;
    }

    TempTree tree;
    // Shared by all loads of one test: recorded boxes add up, so tests that loop clear shown
    // before a case that may ask.
    RecordingMessageBox box;
};

// ---- Layout and accessors -------------------------------------------------------------------

TEST(SettingsDataTest, EveryCommandFindsItsOwnBlock) {
    struct Case {
        settings::CommandId command;
        std::ptrdiff_t offset;
    };
    // Stored in the order WF, FF, EM, BL, EX, SZ, TR, PK, SW: BL comes before EX.
    const std::vector<Case> cases = {
        {settings::CommandId::WF, 524},   {settings::CommandId::FF, 552},
        {settings::CommandId::EM, 580},   {settings::CommandId::EX, 636},
        {settings::CommandId::BL, 608},   {settings::CommandId::SZ, 664},
        {settings::CommandId::TR, 700},   {settings::CommandId::PK, 10032},
        {settings::CommandId::SW, 10064},
    };
    // Offsets are measured from a real object, since head() hands out pointers into the entry it
    // is called on.
    const auto entry = std::make_unique<settings::FolderEntry>();
    const char* base = reinterpret_cast<const char*>(entry.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        const settings::CommandHead* head = entry->head(c.command);
        // Has to stop the test here, because the subtraction below means nothing for a null
        // pointer.
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(reinterpret_cast<const char*>(head) - base, c.offset);
    }
    // Values that name none of the nine commands must give null and not the address of some
    // neighbouring block.
    EXPECT_EQ(entry->head(static_cast<settings::CommandId>(9)), nullptr);
    EXPECT_EQ(entry->head(static_cast<settings::CommandId>(10)), nullptr);
}

// ---- Loading the current file ---------------------------------------------------------------

TEST_F(SettingsFileTest, NoCurrentFileGivesAnEmptyImageAndAnEmptyFile) {
    struct Case {
        const char* what;
        std::optional<std::size_t> oldSize;
    };
    const std::vector<Case> cases = {
        {"no old file either", std::nullopt},
        {"an old file one byte too long", kOldImageSize + 1},
        {"an old file one byte too short", kOldImageSize - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left files behind, at least the empty one the load created. The result
        // is ignored because before the first case there is nothing to remove.
        unlink(tree.native("Dustra_INF V2.dat").c_str());
        unlink(tree.native("Dustra_INF.dat").c_str());
        std::string old;
        if (c.oldSize) {
            old = imageFileBytes(*c.oldSize, 3);
            tree.file("Dustra_INF.dat", old);
        }
        const auto image = load();
        // The load began with a marked image, so all zeros means the old contents were really
        // cleared.
        EXPECT_EQ(firstDifference(bytesOf(*image), std::string(kImageSize, '\0')), -1);
        EXPECT_TRUE(tree.exists("Dustra_INF V2.dat"));
        EXPECT_EQ(tree.read("Dustra_INF V2.dat"), "");
        // An old file of the wrong size is not offered for an upgrade: no question appears, and
        // the outcome is the same as without one.
        EXPECT_TRUE(box.shown.empty());
        if (c.oldSize) {
            EXPECT_EQ(tree.read("Dustra_INF.dat"), old);
        }
    }
}

// Without an old file of the old size, the current file is read as far as it goes, whatever
// its size, and is never changed.
TEST_F(SettingsFileTest, ReadsACurrentFileOfAnySize) {
    // The sizes sit on the edges: no count, part of a count, a count alone, a cut inside slot 0's
    // path (6148 + 100), and one byte either side of the full size.
    const std::vector<std::size_t> sizes = {0,
                                            1,
                                            2,
                                            4,
                                            kEntriesAt + 100,
                                            kImageSize - 1,
                                            kImageSize,
                                            kImageSize + 1,
                                            kImageSize + 70000};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        // Sizes 1 and 2 hold pattern bytes instead of 260. Read little-endian and zero-padded,
        // size 1 gives a count of 8, while size 2 gives 8 + 39 * 256 = 9992, which is cut to 260.
        const std::string content = imageFileBytes(size, kSlots);
        tree.file("Dustra_INF V2.dat", content);
        const auto image = load();
        EXPECT_EQ(firstDifference(bytesOf(*image), expectedImage(content)), -1);
        EXPECT_EQ(tree.read("Dustra_INF V2.dat"), content);
        EXPECT_TRUE(box.shown.empty());
    }
}

TEST_F(SettingsFileTest, TheCountDecidesWhichSlotsSurvive) {
    struct Case {
        std::uint32_t stored;
        std::uint32_t loaded;
    };
    // 259, 260 and 261 surround the limit. The two largest values would be negative in a signed
    // comparison and slip below 260, so they pin down that the count is treated as unsigned.
    const std::vector<Case> cases = {
        {0, 0},
        {1, 1},
        {2, 2},
        {259, 259},
        {260, 260},
        {261, 260},
        {0x80000000u, 260},
        {0xFFFFFFFFu, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string content = imageFileBytes(kImageSize, c.stored);
        tree.file("Dustra_INF V2.dat", content);
        const auto image = load();
        EXPECT_EQ(image->entryCount, c.loaded);
        EXPECT_EQ(image->entriesInUse().size(), c.loaded);
        EXPECT_EQ(firstDifference(bytesOf(*image), expectedImage(content)), -1);
        // Guards the index loaded - 1, which would wrap around for a count of 0.
        if (c.loaded > 0) {
            // Pattern bytes are never zero, so nonzero values at the end of the header tables and
            // near the end of the last used slot show that neither was cut short.
            EXPECT_NE(image->commonOtherKeywords.slots[5].extension[63], 0);
            EXPECT_NE(image->entries[c.loaded - 1].sw.includeReadOnly, 0u);
        }
        // With all 260 slots in use there is no first unused slot, and entries[260] would lie
        // outside the array.
        if (c.loaded < kSlots) {
            EXPECT_EQ(image->entries[c.loaded].executionPath[0], 0);
            EXPECT_EQ(image->entries[kSlots - 1].sw.includeReadOnly, 0u);
        }
    }
}

TEST_F(SettingsFileTest, EveryLastQueuedTimeIsCleared) {
    const std::string content = imageFileBytes(kImageSize, kSlots);
    tree.file("Dustra_INF V2.dat", content);
    const auto image = load();
    for (const settings::FolderEntry& entry : image->entries) {
        for (settings::CommandId command :
             {settings::CommandId::WF, settings::CommandId::FF, settings::CommandId::EM,
              settings::CommandId::EX, settings::CommandId::BL, settings::CommandId::SZ,
              settings::CommandId::TR, settings::CommandId::PK, settings::CommandId::SW}) {
            ASSERT_EQ(entry.head(command)->lastQueuedTime, 0u);
            // A neighbouring field of the same block must keep its pattern, so wiping the whole
            // block would not pass.
            ASSERT_NE(entry.head(command)->execute, 0u);
        }
    }
}

TEST_F(SettingsFileTest, AFieldFullOfTextIsReadNoFurtherThanItsEnd) {
    std::string content(kImageSize, '\0');
    // Without a count of at least 1 the load would zero the whole image, and the texts below would
    // be lost.
    put32(content, 0, 1);
    // slot 0's path: 261 units of "a", no terminator, then reserved bytes and WF's flag.
    for (std::size_t unit = 0; unit < 261; ++unit) {
        // Sets the low byte of a 16-bit unit; the high byte is already zero. The 261 units cover
        // bytes 0 to 521 of the entry.
        content[kEntriesAt + 2 * unit] = 'a';
    }
    // Nonzero bytes directly behind the path make a reader that runs past the field return a
    // longer text instead of stopping by luck.
    content[kEntriesAt + 522] = 'x';
    content[kEntriesAt + 524] = 'b';
    // slot 0's first music keyword: 64 units of "k", then the extension "e...".
    for (std::size_t unit = 0; unit < 64; ++unit) {
        // The keyword takes 64 * 2 = 128 bytes and the extension follows at once at 1896, so
        // reading too far in the keyword would pick up the letter e.
        content[kEntriesAt + 1768 + 2 * unit] = 'k';
        content[kEntriesAt + 1768 + 128 + 2 * unit] = 'e';
    }
    tree.file("Dustra_INF V2.dat", content);
    const auto image = load();
    EXPECT_EQ(settings::fieldText(image->entries[0].executionPath), std::u16string(261, u'a'));
    EXPECT_EQ(settings::fieldText(image->entries[0].musicKeywords.slots[0].keyword),
              std::u16string(64, u'k'));
    EXPECT_EQ(settings::fieldText(image->entries[0].musicKeywords.slots[0].extension),
              std::u16string(64, u'e'));

    // Storing refuses a text that leaves no room for its terminator.
    char16_t(&extension)[64] = image->entries[0].musicKeywords.slots[0].extension;
    EXPECT_FALSE(settings::setFieldText(extension, std::u16string(64, u'x')));
    // The refused text must not be stored in part either: the field keeps its previous 64 units.
    EXPECT_EQ(settings::fieldText(extension), std::u16string(64, u'e'));
    // 63 units plus the terminator fill the 64-unit field exactly, so this is the longest text
    // that can be stored.
    EXPECT_TRUE(settings::setFieldText(extension, std::u16string(63, u'x')));
    EXPECT_EQ(settings::fieldText(extension), std::u16string(63, u'x'));
}

// ---- The old format -------------------------------------------------------------------------

class UpgradeTest : public SettingsFileTest {
protected:
    // Places an old file of exactly the right size with all 260 slots counted, so each converted
    // slot survives loading and can be compared.
    void SetUp() override {
        old = patternBytes(kOldImageSize, 11);
        put32(old, 0, kSlots);
        tree.file("Dustra_INF.dat", old);
    }

    void expectQuestion() const {
        // Protects the access to shown[0] below. A failing ASSERT leaves this helper only; the
        // calling test goes on.
        ASSERT_EQ(box.shown.size(), 1u);
        const platform::MessageRequest& question = box.shown[0];
        const std::u16string current = tree.path("Dustra_INF V2.dat");
        const std::u16string previous = tree.path("Dustra_INF.dat");
        EXPECT_EQ(question.caption, u"アップグレード確認");
        EXPECT_EQ(question.text, u"現在のバージョンのデータファイル(" + current +
                                     u")が見つかりません\n\n以前のバージョンのデータファイル(" +
                                     previous +
                                     u")は存在します\n新しいバージョンのデータファイル(" + current +
                                     u")に更新しますか？");
        EXPECT_EQ(question.icon, platform::MessageIcon::Question);
        EXPECT_EQ(question.buttons, platform::MessageButtons::YesNo);
    }

    std::string old;
};

// Every old field lands at its new offset; what the old format lacks (read-only flags,
// use-common flags, spare path, SW, the common tables) stays zero, and so do the bytes between
// the fields. The stored file is the converted image; the loaded image is that image loaded.
TEST_F(UpgradeTest, YesConvertsTheOldFileIntoTheCurrentOne) {
    // An absent current file and one of any wrong size are treated alike: both lead to the
    // question, even if the file holds data.
    struct Case {
        const char* what;
        std::optional<std::size_t> currentSize;
    };
    const std::vector<Case> cases = {
        {"no current file", std::nullopt},
        {"an empty current file", 0},
        {"a current file one byte too short", kImageSize - 1},
        {"a current file one byte too long", kImageSize + 1},
    };
    const std::string converted = convertedBytes(old);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.shown.clear();
        box.answer = MessageAnswer::Yes;
        unlink(tree.native("Dustra_INF V2.dat").c_str());
        if (c.currentSize) {
            // The existing file must be replaced as a whole. In the case one byte too long, a
            // leftover last byte would show up in the comparison of the stored file.
            tree.file("Dustra_INF V2.dat", imageFileBytes(*c.currentSize, 5));
        }
        const auto image = load();
        expectQuestion();
        // The stored file keeps the lastQueuedTime values carried over from the old one; they are
        // cleared in the loaded image, hence the two different expectations.
        EXPECT_EQ(firstDifference(tree.read("Dustra_INF V2.dat"), converted), -1);
        EXPECT_EQ(firstDifference(bytesOf(*image), expectedImage(converted)), -1);
        EXPECT_EQ(tree.read("Dustra_INF.dat"), old);
        // Besides the two data files nothing may remain, so a helper file used while storing has
        // to be gone.
        EXPECT_EQ(namesIn(tree.native()),
                  (std::vector<std::string>{"Dustra_INF V2.dat", "Dustra_INF.dat"}));
    }
    // The current file has its size now: the old one is not consulted again.
    box.shown.clear();
    const auto again = load();
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(firstDifference(bytesOf(*again), expectedImage(converted)), -1);
}

TEST_F(UpgradeTest, AConvertedCountOfZeroGivesAnEmptyImage) {
    put32(old, 0, 0);
    // Overwrites the file from SetUp, which still has a count of 260.
    tree.file("Dustra_INF.dat", old);
    box.answer = MessageAnswer::Yes;
    const auto image = load();
    expectQuestion();
    EXPECT_EQ(firstDifference(bytesOf(*image), std::string(kImageSize, '\0')), -1);
}

TEST_F(UpgradeTest, NoLeavesTheImageEmptyAndTheFilesAsTheyWere) {
    struct Case {
        const char* what;
        std::optional<std::size_t> currentSize;
    };
    const std::vector<Case> cases = {
        {"no current file", std::nullopt},
        {"a current file one byte too short, holding data", kImageSize - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.shown.clear();
        box.answer = MessageAnswer::No;
        unlink(tree.native("Dustra_INF V2.dat").c_str());
        std::string current;
        if (c.currentSize) {
            current = imageFileBytes(*c.currentSize, kSlots);
            tree.file("Dustra_INF V2.dat", current);
        }
        const auto image = load();
        expectQuestion();
        EXPECT_EQ(firstDifference(bytesOf(*image), std::string(kImageSize, '\0')), -1);
        // Declining must not cost the user a current file of the wrong size: its bytes stay,
        // although the image in memory is empty.
        EXPECT_EQ(tree.read("Dustra_INF V2.dat"), current);
        EXPECT_EQ(tree.read("Dustra_INF.dat"), old);
    }
}

// The old file from SetUp is present and valid, so the missing question shows that the size of the
// current file alone settles the matter.
TEST_F(UpgradeTest, ACurrentFileOfItsSizeIsReadAndTheOldOneIgnored) {
    const std::string current = imageFileBytes(kImageSize, 4);
    tree.file("Dustra_INF V2.dat", current);
    const auto image = load();
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(firstDifference(bytesOf(*image), expectedImage(current)), -1);
}

// ---- Loading while the data folder is read-only ---------------------------------------------

// Whatever is there is read as by any load, and nothing is written: no empty current file, and
// an upgrade the user agrees to gives the converted image in memory only.
TEST_F(SettingsFileTest, AReadOnlyLoadReadsWhatIsThereAndWritesNothing) {
    std::string old = patternBytes(kOldImageSize, 11);
    put32(old, 0, kSlots);
    const std::string current = imageFileBytes(kImageSize, 4);
    const std::string empty(kImageSize, '\0');
    struct Case {
        const char* what;
        bool oldFile;
        bool currentFile;
        MessageAnswer answer;
        std::string expected;
        // Whether the upgrade question is expected; being read-only does not suppress it.
        bool asks;
    };
    const std::vector<Case> cases = {
        {"no file at all", false, false, MessageAnswer::Yes, empty, false},
        {"a current file", true, true, MessageAnswer::Yes, expectedImage(current), false},
        {"an old file only, upgrade declined", true, false, MessageAnswer::No, empty, true},
        {"an old file only, upgrade agreed", true, false, MessageAnswer::Yes,
         expectedImage(convertedBytes(old)), true},
    };
    // Stays in place until the end of the test, so each load in the loop runs under it.
    const ReadOnlySwitch readOnly(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(tree.native("Dustra_INF V2.dat").c_str());
        unlink(tree.native("Dustra_INF.dat").c_str());
        if (c.oldFile) {
            tree.file("Dustra_INF.dat", old);
        }
        if (c.currentFile) {
            tree.file("Dustra_INF V2.dat", current);
        }
        // Taken after the files are prepared and before the load, so any name that appears or
        // disappears is the work of the load.
        const std::vector<std::string> before = namesIn(tree.native());
        box.shown.clear();
        box.answer = c.answer;
        const auto image = load();
        EXPECT_EQ(box.shown.size(), c.asks ? 1u : 0u);
        EXPECT_EQ(firstDifference(bytesOf(*image), c.expected), -1);
        EXPECT_EQ(namesIn(tree.native()), before);
        // Uses the marker for a missing file, because an empty current file, which an ordinary
        // load would create, has to count as a failure here.
        EXPECT_EQ(contentIfFile(tree, "Dustra_INF V2.dat"), c.currentFile ? current : "<no file>");
        EXPECT_EQ(contentIfFile(tree, "Dustra_INF.dat"), c.oldFile ? old : "<no file>");
    }
}

// ---- Load failures --------------------------------------------------------------------------

// A failed load leaves the image as it was, changes no file and shows nothing (the start-up
// ends the program). Files are prepared as root; the load runs as an ordinary user.
TEST(SettingsLoadFailureTest, FailsWithoutTouchingAnything) {
    struct Case {
        const char* what;
        std::function<void(TempTree&)> prepare;
        MessageAnswer answer;
    };
    const std::string current = imageFileBytes(kImageSize, 3);
    const std::string old = imageFileBytes(kOldImageSize, 3);
    const std::vector<Case> cases = {
        {"the current file cannot be read",
         [&](TempTree& tree) {
             tree.file("data/Dustra_INF V2.dat", current);
             tree.setMode("data/Dustra_INF V2.dat", 0000);
         },
         MessageAnswer::Yes},
        {"the current file is a folder",
         [](TempTree& tree) { tree.folder("data/Dustra_INF V2.dat"); }, MessageAnswer::Yes},
        {"the current file is a pipe",
         [](TempTree& tree) {
             tree.folder("data");
             // Opening a pipe for reading normally waits for a writer, so the load has to
             // recognise it and fail rather than hang.
             mkfifo(tree.native("data/Dustra_INF V2.dat").c_str(), 0666);
         },
         MessageAnswer::Yes},
        {"the data folder is missing", [](TempTree& tree) { tree.folder("elsewhere"); },
         MessageAnswer::Yes},
        {"the data folder cannot be written, no current file",
         [](TempTree& tree) {
             tree.folder("data");
             tree.setMode("data", 0555);
         },
         MessageAnswer::Yes},
        {"the old file cannot be read",
         [&](TempTree& tree) {
             tree.file("data/Dustra_INF.dat", old);
             tree.setMode("data/Dustra_INF.dat", 0000);
             // Five bytes are not the current size, so the load turns to the old file, whose mode
             // then stops it.
             tree.file("data/Dustra_INF V2.dat", "short");
             // File and folder are opened up to everyone, leaving the unreadable old file as the
             // one cause of failure.
             tree.setMode("data/Dustra_INF V2.dat", 0666);
             tree.setMode("data", 0777);
         },
         MessageAnswer::Yes},
        {"the converted image cannot be stored",
         [&](TempTree& tree) {
             tree.file("data/Dustra_INF.dat", old);
             tree.file("data/Dustra_INF V2.dat", "short");
             // The old file is a valid one and the answer is Yes, so the load gets as far as
             // storing the result before the folder's mode matters.
             tree.setMode("data", 0555);
         },
         MessageAnswer::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case keeps modes and files from one case out of the next.
        TempTree tree;
        c.prepare(tree);
        const std::vector<std::string> before = namesIn(tree.native("data"));
        const std::string currentBefore = contentIfFile(tree, "data/Dustra_INF V2.dat");
        const unsigned modeBefore = permissionsOf(tree.native("data/Dustra_INF V2.dat"));
        const SettingsFiles files{tree.path("data/Dustra_INF V2.dat"),
                                  tree.path("data/Dustra_INF.dat")};
        // Root is not held back by permission bits, so the cases built on modes would not fail
        // without dropping privileges.
        EXPECT_TRUE(runWithoutPrivileges([&] {
            RecordingMessageBox box;
            box.answer = c.answer;
            const auto image = markedImage();
            // The order matters: && runs the load first and inspects the image afterwards. An
            // empty list of boxes passes all_of, so the upgrade question is tolerated but any
            // other box is not.
            return !settings::LoadSettings(*image, files) && isMarked(*image) &&
                   std::all_of(box.shown.begin(), box.shown.end(),
                               [](const platform::MessageRequest& shown) {
                                   return shown.caption == u"アップグレード確認";
                               });
        }));
        EXPECT_EQ(namesIn(tree.native("data")), before);
        EXPECT_EQ(contentIfFile(tree, "data/Dustra_INF V2.dat"), currentBefore);
        EXPECT_EQ(permissionsOf(tree.native("data/Dustra_INF V2.dat")), modeBefore);
        // Where the data folder is missing, the load must not fall back to another folder of the
        // tree.
        EXPECT_FALSE(tree.exists("elsewhere/Dustra_INF V2.dat"));
    }
}

// ---- Saving ---------------------------------------------------------------------------------

std::unique_ptr<SettingsData> patternImage() {
    std::unique_ptr<SettingsData> image = settings::NewSettingsImage();
    const std::string bytes = imageFileBytes(kImageSize, 12);
    // Requires the struct to be exactly 2,630,068 bytes long. The cast to void* states that
    // overwriting the object's raw bytes is intended.
    std::memcpy(static_cast<void*>(image.get()), bytes.data(), kImageSize);
    return image;
}

// Saving writes the image byte for byte, lastQueuedTime values included, and keeps what surrounds
// the contents: the mode of an existing file and a link that leads to it.
TEST(SettingsSaveTest, ReplacesTheFileWhole) {
    RecordingMessageBox box;
    struct Case {
        const char* what;
        std::function<void(TempTree&)> prepare;
        std::string written; // the file that receives the image
    };
    const std::vector<Case> cases = {
        {"no file yet", [](TempTree&) {}, "Dustra_INF V2.dat"},
        {"a longer file",
         [](TempTree& folder) {
             // 999 bytes more than the image, so writing over the start without shortening the
             // file would leave a visible tail.
             folder.file("Dustra_INF V2.dat", patternBytes(kImageSize + 999, 1));
             folder.setMode("Dustra_INF V2.dat", 0600);
         },
         "Dustra_INF V2.dat"},
        {"a link to the file elsewhere",
         [](TempTree& folder) {
             folder.file("kept/real.dat", "old");
             // The save has to reach the file behind the link; replacing the link with a new file
             // would leave "old" in place.
             folder.link("Dustra_INF V2.dat", folder.native("kept/real.dat"));
         },
         "kept/real.dat"},
    };
    const auto image = patternImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree folder;
        c.prepare(folder);
        const unsigned modeBefore = permissionsOf(folder.native(c.written));
        EXPECT_TRUE(settings::WriteSettingsFile(*image, folder.path("Dustra_INF V2.dat")));
        EXPECT_EQ(firstDifference(folder.read(c.written), bytesOf(*image)), -1);
        // 0 means there was no file before, so there is no mode to preserve.
        if (modeBefore != 0) {
            EXPECT_EQ(permissionsOf(folder.native(c.written)), modeBefore);
        }
        // In the link case the root holds the link and the folder kept, otherwise just the saved
        // file. A larger count would reveal a leftover helper file.
        EXPECT_EQ(namesIn(folder.native()).size(), c.written == "kept/real.dat" ? 2u : 1u);
        EXPECT_EQ(namesIn(folder.native("kept")).size(), c.written == "kept/real.dat" ? 1u : 0u);
    }
    EXPECT_TRUE(box.shown.empty());
}

// A save that fails shows the error box once, and the old file stays whole.
TEST(SettingsSaveFailureTest, KeepsTheOldFileAndShowsTheError) {
    struct Case {
        const char* what;
        std::function<void(TempTree&)> prepare;
        std::function<void()> limit; // applied in the saving process only
        std::u16string_view text;
    };
    const std::string oldContent = "the settings saved last time";
    const std::vector<Case> cases = {
        {"the folder cannot be written",
         [&](TempTree& tree) {
             tree.file("data/Dustra_INF V2.dat", oldContent);
             tree.setMode("data", 0555);
         },
         [] {}, kCannotCreateText},
        {"the file is read-only",
         [&](TempTree& tree) {
             tree.file("data/Dustra_INF V2.dat", oldContent);
             tree.setMode("data/Dustra_INF V2.dat", 0444);
             // The folder is writable, so a save that swaps in a new file without regard to the
             // old file's mode would succeed and fail this case.
             tree.setMode("data", 0777);
         },
         [] {}, kCannotCreateText},
        {"the data folder is missing", [](TempTree& tree) { tree.folder("elsewhere"); }, [] {},
         kCannotCreateText},
        {"the disk takes only part of the image",
         [&](TempTree& tree) {
             tree.file("data/Dustra_INF V2.dat", oldContent);
             tree.setMode("data/Dustra_INF V2.dat", 0666);
             tree.setMode("data", 0777);
         },
         [] {
             // By default this signal ends the process when the size limit is passed. Ignored, it
             // lets the write fail with an error that the save can report.
             std::signal(SIGXFSZ, SIG_IGN);
             // 1 << 20 is 1,048,576 bytes, less than half of the image, so the write fails midway
             // and not at the start.
             const rlimit oneMegabyte{1 << 20, 1 << 20};
             setrlimit(RLIMIT_FSIZE, &oneMegabyte);
         },
         kCannotWriteText},
    };
    const auto image = patternImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        c.prepare(tree);
        const std::vector<std::string> before = namesIn(tree.native("data"));
        const std::u16string path = tree.path("data/Dustra_INF V2.dat");
        // The size limit and the ignored signal would otherwise stay with the test program, and a
        // lowered hard limit cannot be raised again by an ordinary user. Hence the separate
        // process around the change of user.
        EXPECT_TRUE(inChildProcess([&] {
            return runWithoutPrivileges([&] {
                c.limit();
                RecordingMessageBox box;
                // The count is checked before shown[0] is used, and a save that succeeds is itself
                // a failure of the test.
                if (settings::WriteSettingsFile(*image, path) || box.shown.size() != 1) {
                    return false;
                }
                const platform::MessageRequest& shown = box.shown[0];
                return shown.caption == u"Error" && shown.text == c.text &&
                       shown.icon == platform::MessageIcon::Error &&
                       shown.buttons == platform::MessageButtons::Ok;
            });
        }));
        // Also covers the partial write: an unfinished helper file must not stay behind.
        EXPECT_EQ(namesIn(tree.native("data")), before);
        // An empty listing stands for the missing data folder, where reading yields an empty
        // string.
        EXPECT_EQ(tree.read("data/Dustra_INF V2.dat"), before.empty() ? std::string() : oldContent);
    }
}

// ---- The data folder ------------------------------------------------------------------------

TEST(SettingsDataFolderTest, LoadAndSaveUseTheDataFolderAndCreateIt) {
    TempTree tree;
    // Two levels are missing, so the load has to create the parent folder as well as the data
    // folder.
    const testing_support::ScopedEnvironment dataDir("DUSTRA_DATA_DIR",
                                                     tree.native("missing/data"));
    RecordingMessageBox box;
    const auto empty = markedImage();
    ASSERT_TRUE(settings::LoadSettings(*empty));
    EXPECT_EQ(empty->entryCount, 0u);
    EXPECT_TRUE(tree.exists("missing/data/Dustra_INF V2.dat"));

    const auto image = patternImage();
    // Slots 2 to 11 keep their pattern in memory and are saved with it. The load drops them
    // because they lie beyond the count, and expectedImage does the same.
    image->entryCount = 2;
    ASSERT_TRUE(settings::WriteSettingsFile(*image));
    const auto loaded = markedImage();
    ASSERT_TRUE(settings::LoadSettings(*loaded));
    EXPECT_EQ(firstDifference(bytesOf(*loaded), expectedImage(bytesOf(*image))), -1);
    EXPECT_TRUE(box.shown.empty());
}

// A new image loaded from its mapped file, of which only the slots in use are written, is
// byte for byte the image LoadSettings gives, whatever the file's size and count; a folder
// without a file gives the empty image too, and an unreadable one none.
TEST(SettingsDataFolderTest, ANewImageIsLoadedAsAnyOther) {
    struct Case {
        const char* what;
        std::optional<std::size_t> size;
        std::uint32_t count;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, 0},
        {"an empty file", 0, 0},
        {"the header cut short", kEntriesAt - 7, 3},
        {"a slot cut short", kEntriesAt + 100, 1},
        {"two slots in use", kImageSize, 2},
        {"every slot in use", kImageSize, kSlots},
        {"a count beyond the slots", kImageSize, 0xFFFFFFFFu},
        {"a longer file", kImageSize + 70000, kSlots},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("data");
        if (c.size) {
            tree.file("data/Dustra_INF V2.dat", imageFileBytes(*c.size, c.count));
        }
        const testing_support::ScopedEnvironment dataDir("DUSTRA_DATA_DIR", tree.native("data"));
        RecordingMessageBox box;
        // This must come before LoadSettings, which creates an empty current file where there is
        // none and would turn the first case into the second.
        const auto loaded = settings::LoadNewSettings();
        ASSERT_NE(loaded, nullptr);
        // The reference starts out marked, so LoadSettings cannot agree with a new image merely by
        // leaving zeros alone.
        const auto expected = markedImage();
        ASSERT_TRUE(settings::LoadSettings(*expected));
        EXPECT_EQ(firstDifference(bytesOf(*loaded), bytesOf(*expected)), -1);
    }
    TempTree tree;
    tree.file("data/Dustra_INF V2.dat", imageFileBytes(kImageSize, 1));
    tree.setMode("data/Dustra_INF V2.dat", 0);
    const testing_support::ScopedEnvironment dataDir("DUSTRA_DATA_DIR", tree.native("data"));
    // The failure is reported as null, not as an empty image that a caller could mistake for
    // settings without entries.
    EXPECT_TRUE(runWithoutPrivileges([] { return settings::LoadNewSettings() == nullptr; }));
}

// The load fails here even though a current file of the right size exists, so through the data
// folder a load depends on the folder being writable, not just on the file.
TEST(SettingsDataFolderTest, AnUnwritableDataFolderFailsLoadAndSave) {
    TempTree tree;
    tree.file("data/Dustra_INF V2.dat", imageFileBytes(kImageSize, 1));
    tree.setMode("data", 0555);
    const testing_support::ScopedEnvironment dataDir("DUSTRA_DATA_DIR", tree.native("data"));
    const auto image = patternImage();
    EXPECT_TRUE(runWithoutPrivileges([&] {
        RecordingMessageBox box;
        const auto loaded = markedImage();
        // The load must run before the image is checked; && ensures that and also requires the
        // marked contents to be intact.
        const bool loadFailed = !settings::LoadSettings(*loaded) && isMarked(*loaded);
        const bool saveFailed = !settings::WriteSettingsFile(*image) && box.shown.size() == 1 &&
                                box.shown[0].text == kCannotCreateText;
        return loadFailed && saveFailed;
    }));
    // The pattern depends only on size, seed and count, so building it again gives the bytes the
    // file was created with.
    EXPECT_EQ(tree.read("data/Dustra_INF V2.dat"), imageFileBytes(kImageSize, 1));
}

} // namespace
