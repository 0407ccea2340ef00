// SPDX-License-Identifier: GPL-3.0-or-later
// The sort and the rebuild: the order each mode produces, the direction flag the caller keeps,
// that the integer keys and the text comparison agree, and what the rebuilt rows hold.
#include "core/WorkTable.h"
#include "library/VimoModule.h"
#include "platform/Text.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using ArrayPtr = std::unique_ptr<SortArray, decltype(&ReleaseSortArray)>;

constexpr std::u16string_view kFolder = u"/data/music/";
// The later day has the earlier clock time, so an order that looked at the time alone would come
// out wrong.
constexpr std::u16string_view kDay1 = u"2008/01/01 10:00:00";
constexpr std::u16string_view kDay2 = u"2008/01/02 09:00:00";

std::u16string ascii(std::string_view text) { return platform::fromUtf8(text); }

// The size key the listers write: the size in 32 digits.
std::u16string sizeKey(std::uint64_t bytes) {
    char digits[40];
    // 32 digits and the terminator take 33 of the 40 bytes. The leading zeros let plain text
    // comparison agree with numeric order: unpadded, "999" would sort after "1000".
    std::snprintf(digits, sizeof digits, "%032llu", static_cast<unsigned long long>(bytes));
    return ascii(digits);
}

// The defaults are the same for each row, so a case spells out just the columns it is about and
// the others tie. The view fields own nothing and must refer to literals or other text that
// outlives the row.
struct Row {
    std::string name;
    std::u16string sizeKey = {};
    std::u16string_view modified = kDay1;
    std::u16string_view type = u"txt ファイル";
    std::u16string_view orderKey = u"200000003";
    std::u16string path = u"/data/";
    std::u16string_view sizeText = u"";
};

void fill(WorkList& list, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const int at = list.insertRow(list.count(), ascii(row.name));
        list.setCell(at, listing::kSizeText, row.sizeText);
        list.setCell(at, listing::kTypeText, row.type);
        list.setCell(at, listing::kModified, row.modified);
        list.setCell(at, listing::kSizeKey, row.sizeKey);
        list.setCell(at, listing::kOrderKey, row.orderKey);
        list.setCell(at, listing::kPath, row.path);
    }
}

// Runs bSortItem and takes over the array it hands out, which is released with the returned
// pointer. descending goes in as the wanted direction and comes back inverted for the sorting
// modes. After a failed sort the result may be null, because the EXPECT checks report without
// stopping.
ArrayPtr sortList(WorkList& list, std::int32_t mode, std::uint8_t& descending,
                  ListOptions options = {}) {
    SortArray* array = nullptr;
    std::int32_t code = 0;
    const std::u16string folder(kFolder);
    EXPECT_EQ(bSortItem(&list, folder.c_str(), mode, &descending, &array, &code, &options), 1);
    EXPECT_NE(array, nullptr);
    return ArrayPtr(array, ReleaseSortArray);
}

std::vector<std::string> namesOf(const SortArray& array) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < array.size(); ++i) {
        names.push_back(platform::toDisplayUtf8(array.record(i).name));
    }
    return names;
}

std::vector<std::string> namesOf(const WorkList& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.count(); ++row) {
        names.push_back(platform::toDisplayUtf8(list.cell(row, listing::kName)));
    }
    return names;
}

// Reads the names from the array with no rebuild in between, so a wrong result points at the sort.
// The inverted flag stays local. A missing array, already reported by sortList, becomes an empty
// result instead of a null dereference.
std::vector<std::string> sortedNames(const std::vector<Row>& rows, std::int32_t mode,
                                     bool descending) {
    WorkTable list;
    fill(list, rows);
    std::uint8_t flag = descending ? 1 : 0;
    const ArrayPtr array = sortList(list, mode, flag);
    return array ? namesOf(*array) : std::vector<std::string>{};
}

TEST(SortItem, OrdersRecordsByMode) {
    struct Case {
        const char* what;
        std::int32_t mode;
        bool descending;
        std::vector<Row> rows;
        std::vector<std::string> expected;
    };
    // In the descending size case the date tie-break turns round as well, so ten-late comes before
    // ten-early. The digit-count case reaches 10000000000000000000, which fits an unsigned 64-bit
    // integer but not a signed one. Folder order keys begin with 1 and file keys with 2, which
    // puts 100000012 ahead of 200000004. Full ties are not turned round: x, y, z stays so in both
    // directions, so a descending sort is not an ascending one read backwards.
    const std::vector<Case> cases = {
        {"size then modified, ascending",
         1,
         false,
         {{"ten-late", sizeKey(10), kDay2}, {"five", sizeKey(5)}, {"ten-early", sizeKey(10)}},
         {"five", "ten-early", "ten-late"}},
        {"size then modified, descending",
         1,
         true,
         {{"ten-early", sizeKey(10)}, {"five", sizeKey(5)}, {"ten-late", sizeKey(10), kDay2}},
         {"ten-late", "ten-early", "five"}},
        {"sizes of different digit counts",
         1,
         false,
         {{"1e19", sizeKey(10000000000000000000ull)},
          {"4G", sizeKey(4294967296)},
          {"999", sizeKey(999)},
          {"zero", sizeKey(0)},
          {"1000", sizeKey(1000)}},
         {"zero", "999", "1000", "4G", "1e19"}},
        {"order key: folders first, in enumeration order",
         0,
         false,
         {{"c.txt", {}, kDay1, u"txt ファイル", u"200000004"},
          {"Sub", {}, kDay1, u"ファイル フォルダ", u"100000012"},
          {"a.txt", {}, kDay1, u"txt ファイル", u"200000005"},
          {"Alpha", {}, kDay1, u"ファイル フォルダ", u"100000003"}},
         {"Alpha", "Sub", "c.txt", "a.txt"}},
        {"order key descending",
         0,
         true,
         {{"c.txt", {}, kDay1, u"txt ファイル", u"200000004"},
          {"Sub", {}, kDay1, u"ファイル フォルダ", u"100000012"},
          {"a.txt", {}, kDay1, u"txt ファイル", u"200000005"}},
         {"a.txt", "c.txt", "Sub"}},
        // Rows merged from several folders repeat order keys; the name decides, and "a" comes
        // before "B" although 'B' is the smaller code unit.
        {"equal order keys: name ignoring ASCII case",
         0,
         false,
         {{"B", {}, kDay1, u"txt ファイル", u"200000003"},
          {"a", {}, kDay1, u"txt ファイル", u"200000003"},
          {"first", {}, kDay1, u"txt ファイル", u"200000002"}},
         {"first", "a", "B"}},
        {"type ignoring ASCII case, other characters after letters",
         2,
         false,
         {{"b.TXT", {}, kDay1, u"TXT ファイル"},
          {"c.jpg", {}, kDay1, u"jpg ファイル"},
          {"README", {}, kDay1, u"ファイル"},
          {"d.Jpg", {}, kDay1, u"Jpg ファイル"}},
         {"c.jpg", "d.Jpg", "b.TXT", "README"}},
        {"modified across a year end",
         3,
         false,
         {{"2009", {}, u"2009/01/01 00:00:00"},
          {"late", {}, u"2008/12/31 23:59:59"},
          {"early", {}, u"2008/12/31 23:59:58"}},
         {"early", "late", "2009"}},
        {"equal keys keep list order ascending", 3, false, {{"x"}, {"y"}, {"z"}}, {"x", "y", "z"}},
        {"equal keys keep list order descending", 3, true, {{"x"}, {"y"}, {"z"}}, {"x", "y", "z"}},
        {"unknown mode leaves the list order",
         4,
         false,
         {{"b", sizeKey(2)}, {"a", sizeKey(1)}},
         {"b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sortedNames(c.rows, c.mode, c.descending), c.expected);
    }
}

// Keys in the listers' formats are compared as integers; one row of another shape makes the
// sort compare texts. Both must give the same order, ties included: the rows of the text sort
// without the odd row are exactly the rows of the integer sort.
TEST(SortItem, IntegerKeysAndTextComparisonGiveTheSameOrder) {
    const std::uint64_t sizes[] = {0, 5, 10, 999, 1000, 1536, 4294967296, 5000000000000};
    const std::u16string_view dates[] = {u"2008/01/01 00:00:00", u"2008/01/01 00:00:01",
                                         u"2007/12/31 23:59:59", u"2010/06/15 12:30:00",
                                         u"2008/01/01 00:00:00"};
    std::vector<Row> rows;
    // 5 shares no factor with 8, so each size occurs in 6 of the 48 rows. The first and last dates
    // are equal, which makes rows that tie on both keys. For i = 3 the size index is 15 % 8 = 7,
    // the largest, and the date index is 9 % 5 = 4.
    for (int i = 0; i < 48; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "r%02d", i);
        rows.push_back({name, sizeKey(sizes[(i * 5) % 8]), dates[(i * 3) % 5]});
    }

    struct Case {
        const char* what;
        std::int32_t mode;
        Row odd;
    };
    // Each odd row breaks the format of one key. The second has the expected 32 digits, but its
    // value of 10 to the power 31 is beyond an unsigned 64-bit integer, which ends near 1.8 times
    // 10 to the power 19.
    const std::vector<Case> cases = {
        {"short size key", 1, {"odd", u"12"}},
        {"32-digit size key beyond 64 bits", 1, {"odd", u"10000000000000000000000000000000"}},
        {"empty size key", 1, {"odd", {}}},
        {"date of another shape, size sort", 1, {"odd", sizeKey(10), u"2008/1/1 0:00"}},
        {"date of another shape, date sort", 3, {"odd", sizeKey(10), u"2008/1/1 0:00"}},
        {"empty date", 3, {"odd", sizeKey(10), u""}},
    };
    for (const Case& c : cases) {
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (descending ? ", descending" : ", ascending"));
            const std::vector<std::string> integerOrder = sortedNames(rows, c.mode, descending);
            std::vector<Row> withOdd = rows;
            // Inserting the odd row leaves the relative order of the others as it was, so their
            // ties must still come out alike. Its name matches none of r00 to r47, so the erase
            // below takes out that row alone.
            withOdd.insert(withOdd.begin() + 20, c.odd);
            std::vector<std::string> textOrder = sortedNames(withOdd, c.mode, descending);
            std::erase(textOrder, "odd");
            EXPECT_EQ(textOrder, integerOrder);
        }
    }
    // The integer sort itself is right: size, then date, then list order. The smallest and the
    // largest size have six rows each, three of them with one date.
    const std::vector<std::string> bySize = sortedNames(rows, 1, false);
    // Stops here on a wrong size, since begin() + 6 on a shorter vector would be out of range.
    ASSERT_EQ(bySize.size(), rows.size());
    // The smallest size falls to rows 0, 8, 16, 24, 32 and 40. r24 has the 2007 date and comes
    // first; r00, r08 and r40 share 2008/01/01 00:00:00 and keep list order; r32 is one second
    // later and r16 is from 2010.
    EXPECT_EQ(std::vector<std::string>(bySize.begin(), bySize.begin() + 6),
              (std::vector<std::string>{"r24", "r00", "r08", "r40", "r32", "r16"}));
    EXPECT_EQ(std::vector<std::string>(bySize.end() - 6, bySize.end()),
              (std::vector<std::string>{"r19", "r03", "r35", "r43", "r27", "r11"}));
}

TEST(SortItem, InvertsTheDirectionFlagOfSortingModesOnly) {
    struct Case {
        std::int32_t mode;
        bool inverts;
    };
    // Modes 0 to 3 sort and turn the flag round; 4 and -1 lie on either side of them and leave it,
    // though the call still succeeds and hands out an array.
    const std::vector<Case> cases = {{0, true}, {1, true},  {2, true},
                                     {3, true}, {4, false}, {-1, false}};
    for (const Case& c : cases) {
        const std::uint8_t flags[] = {0, 1};
        for (const std::uint8_t before : flags) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + ", flag " + std::to_string(before));
            WorkTable list;
            fill(list, {{"a", sizeKey(1)}});
            std::uint8_t flag = before;
            sortList(list, c.mode, flag);
            const std::uint8_t expected = c.inverts ? (before != 0 ? 0 : 1) : before;
            EXPECT_EQ(flag, expected);
        }
    }
}

TEST(SortItem, RepeatedSortsAlternateDirection) {
    WorkTable list;
    fill(list, {{"ten", sizeKey(10)}, {"five", sizeKey(5)}, {"twenty", sizeKey(20)}});
    std::uint8_t flag = 0;
    std::int32_t code = 0;
    ListOptions options;

    ArrayPtr first = sortList(list, 1, flag);
    // bReMakeLST takes the address of an array pointer, so a plain copy is passed while the
    // unique_ptr stays the owner.
    SortArray* address = first.get();
    // The 1 asks for the key columns, because the next sort reads the size keys from the rebuilt
    // rows; with 0 those cells would be empty.
    ASSERT_EQ(bReMakeLST(&list, nullptr, &address, 1, &code, &options), 1);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"five", "ten", "twenty"}));

    // The first sort left the flag at 1, so this one runs descending with no change by the caller
    // and turns it back to 0.
    ArrayPtr second = sortList(list, 1, flag);
    address = second.get();
    ASSERT_EQ(bReMakeLST(&list, nullptr, &address, 1, &code, &options), 1);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"twenty", "ten", "five"}));
    EXPECT_EQ(flag, 0);
}

TEST(SortItem, EmptyListGivesEmptyArrayAndStillInvertsTheFlag) {
    WorkTable list;
    std::uint8_t flag = 0;
    const ArrayPtr array = sortList(list, 1, flag);
    // An empty list yields a real array of size 0, which the rebuild accepts. A null array is a
    // different matter and is reported as a failure, see SortFailures.
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(array->size() == 0);
    EXPECT_EQ(flag, 1);

    std::int32_t code = 0;
    ListOptions options;
    SortArray* address = array.get();
    EXPECT_EQ(bReMakeLST(&list, nullptr, &address, 1, &code, &options), 1);
    EXPECT_EQ(list.count(), 0);
}

TEST(SortItem, RecordPathComesFromColumnSixOnlyWhenDescending) {
    WorkTable list;
    fill(list, {{"a", sizeKey(1), kDay1, u"txt ファイル", u"200000003", u"/data/sub/"}});
    // The row's own path is /data/sub/ in both rounds. With descend off the record gets the folder
    // passed to the sort, /data/music/, and the cell is ignored.
    for (const std::uint8_t descend : {0, 1}) {
        SCOPED_TRACE(descend ? "descend" : "one folder");
        ListOptions options;
        options.descend = descend;
        std::uint8_t flag = 0;
        const ArrayPtr array = sortList(list, 1, flag, options);
        ASSERT_EQ(array->size(), 1u);
        EXPECT_EQ(array->record(0).path, descend ? std::u16string_view(u"/data/sub/") : kFolder);
    }
}

// The records hold their own copies: the list can change or go away after the sort, and a
// listing too large for one storage block keeps every text intact.
TEST(SortItem, RecordsOutliveTheListAndSpanSeveralBlocks) {
    // Each name has 206 units, 412 bytes, so the names alone come to about 2.5 MB.
    constexpr int kRows = 6000;
    WorkTable list;
    auto longName = [](int i) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%05d-", i);
        return ascii(prefix) + std::u16string(200, u'n');
    };
    for (int i = 0; i < kRows; ++i) {
        const int row = list.insertRow(list.count(), longName(i));
        // Keys fall from 6000 to 1 while the flag asks for descending, so record i must be row i
        // and its expected name can be computed again from the index.
        list.setCell(row, listing::kSizeKey, sizeKey(static_cast<std::uint64_t>(kRows - i)));
        list.setCell(row, listing::kModified, kDay1);
    }
    std::uint8_t flag = 1;
    const ArrayPtr array = sortList(list, 1, flag);
    // Emptying and refilling the list disturbs the storage of the old rows; a record that still
    // pointed there could show other text in the comparison below.
    list.deleteAll();
    for (int i = 0; i < kRows; ++i) {
        list.insertRow(i, u"overwritten storage of the former rows");
    }

    ASSERT_EQ(array->size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
        ASSERT_EQ(array->record(static_cast<std::size_t>(i)).name, longName(i)) << "record " << i;
    }
}

class SortRebuild : public ::testing::Test {
protected:
    void SetUp() override {
        // The file stands ahead of the folder, so sorting by order key, 100000003 before
        // 200000004, has to swap them. The size text 999 GB contradicts the key of 1536 bytes, so
        // a rebuild that copied the old text instead of making it from the key would show.
        fill(list, {
                       {"song.mp3", sizeKey(1536), kDay2, u"mp3 ファイル", u"200000004",
                        u"/data/a/", u"999 GB"},
                       {"Sub", {}, kDay1, u"ファイル フォルダ", u"100000003", u"/data/b/"},
                   });
    }

    // Sorts by order key ascending and rebuilds the list (and the mirror when given).
    void rebuild(std::int32_t keyColumns, std::uint8_t descend, WorkList* mirror = nullptr) {
        ListOptions options;
        options.descend = descend;
        std::uint8_t flag = 0;
        const int rows = list.count();
        const ArrayPtr array = sortList(list, 0, flag, options);
        SortArray* address = array.get();
        std::int32_t code = 0;
        ASSERT_EQ(bReMakeLST(&list, mirror, &address, keyColumns, &code, &options), 1);
        ASSERT_EQ(list.count(), rows);
    }

    WorkTable list;
};

TEST_F(SortRebuild, WritesRowsInArrayOrderWithSizeTextFromTheKey) {
    WorkTable mirror;
    // The rebuild must empty the mirror too: with this row kept, its count would be 3 instead of
    // 2.
    mirror.insertRow(0, u"stale mirror row");
    rebuild(1, 1, &mirror);

    struct Expected {
        std::u16string_view name, sizeText, type, modified, sizeKey, orderKey, path;
    };
    const std::u16string songKey = sizeKey(1536);
    // 1536 / 1024 gives 1.5 KB. The folder has an empty size key, and its size text stays empty in
    // the list.
    const Expected expected[] = {
        {u"Sub", u"", u"ファイル フォルダ", kDay1, u"", u"100000003", u"/data/b/"},
        {u"song.mp3", u"1.5 KB", u"mp3 ファイル", kDay2, songKey, u"200000004", u"/data/a/"},
    };
    ASSERT_EQ(mirror.count(), 2);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const Expected& e = expected[row];
        EXPECT_EQ(list.cell(row, listing::kName), e.name);
        EXPECT_EQ(list.cell(row, listing::kSizeText), e.sizeText);
        EXPECT_EQ(list.cell(row, listing::kTypeText), e.type);
        EXPECT_EQ(list.cell(row, listing::kModified), e.modified);
        EXPECT_EQ(list.cell(row, listing::kSizeKey), e.sizeKey);
        EXPECT_EQ(list.cell(row, listing::kOrderKey), e.orderKey);
        EXPECT_EQ(list.cell(row, listing::kPath), e.path);
        // The mirror gets a size text even for an empty key.
        EXPECT_EQ(mirror.cell(row, listing::kName), e.name);
        EXPECT_EQ(mirror.cell(row, listing::kSizeText),
                  e.sizeText.empty() ? u"0 バイト" : e.sizeText);
        EXPECT_EQ(mirror.cell(row, listing::kOrderKey), e.orderKey);
        EXPECT_EQ(mirror.cell(row, listing::kPath), e.path);
    }
}

TEST_F(SortRebuild, WithoutKeyColumnsOrDescendLeavesThoseColumnsEmpty) {
    WorkTable mirror;
    rebuild(0, 0, &mirror);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(list.cell(row, listing::kSizeKey), u"");
        EXPECT_EQ(list.cell(row, listing::kOrderKey), u"");
        EXPECT_EQ(list.cell(row, listing::kPath), u"");
        // keyColumns governs the list alone; the mirror gets its order key even when the list does
        // not.
        EXPECT_FALSE(mirror.cell(row, listing::kOrderKey).empty());
        EXPECT_EQ(mirror.cell(row, listing::kPath), u"");
    }
    // The size text is there although the key column is now empty, since it is made from the key
    // that was sorted.
    EXPECT_EQ(list.cell(1, listing::kSizeText), u"1.5 KB");
}

TEST_F(SortRebuild, KeepsTextsLongerThanTheRecordFields) {
    const std::u16string name(300, u'x');
    const std::u16string path = u"/" + std::u16string(299, u'p');
    const std::u16string type = std::u16string(100, u't');
    list.deleteAll();
    const int row = list.insertRow(0, name);
    list.setCell(row, listing::kTypeText, type);
    list.setCell(row, listing::kPath, path);
    rebuild(1, 1);
    EXPECT_EQ(list.cell(0, listing::kName), name);
    EXPECT_EQ(list.cell(0, listing::kTypeText), type);
    EXPECT_EQ(list.cell(0, listing::kPath), path);
}

TEST(SortFailures, MissingListOrArrayReportsOutOfMemoryAndLeavesTheListAlone) {
    WorkTable list;
    fill(list, {{"kept", sizeKey(1)}});
    ListOptions options;
    std::int32_t code = 0;

    SortArray* none = nullptr;
    // The failure is found before the list is emptied, so the row named kept is still there
    // afterwards.
    EXPECT_EQ(bReMakeLST(&list, nullptr, &none, 1, &code, &options), 0);
    EXPECT_EQ(code, 1010);
    EXPECT_EQ(namesOf(list), std::vector<std::string>{"kept"});

    // Reset so that the second 1010 is known to come from bSortItem and not from the call above.
    code = 0;
    std::uint8_t flag = 0;
    EXPECT_EQ(bSortItem(nullptr, u"/", 1, &flag, &none, &code, &options), 0);
    EXPECT_EQ(code, 1010);
    EXPECT_EQ(none, nullptr);
}

} // namespace
