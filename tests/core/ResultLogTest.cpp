// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ResultLog.h"

#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "platform/Text.h"

#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

using core::DailyLog;
using core::LocalTime;
using core::ResultLog;
using core::ResultRow;
using testing_support::runWithoutPrivileges;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;
using Change = ResultLog::Change;

// The file's bytes built independently of the program: each code unit low byte first.
std::string utf16le(std::u16string_view text) {
    // The bytes come from shifts and masks, so the result does not depend on the machine's byte
    // order: U+30A2 gives A2 30. Units are taken one at a time, so an unpaired surrogate passes
    // through unchanged.
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The length comes from the list and not from a terminator, so the zero bytes that fill half of
// most UTF-16 text are kept.
std::string bytes(std::initializer_list<unsigned char> values) {
    return std::string(values.begin(), values.end());
}

// Name, information and status are fixed, so two rows made from the same date and path compare
// equal. The merge test relies on this for the row that both sides hold.
ResultRow row(std::u16string date, std::u16string path = u"/data/") {
    return {std::move(date), u"重複ファイル削除", u"info", u"3件のファイルを削除しました",
            std::move(path)};
}

// Rows inserted so that rows[0] ends on top.
void fill(ResultLog& log, const std::vector<ResultRow>& rows) {
    // InsertTop puts each row above the ones before it, so the vector is walked from its back.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        log.InsertTop(*it);
    }
}

// Copies the rows the list shows, top first. Rows held in KeptBelow() do not appear here; checks
// on those go through FileBytes() or the saved file.
std::vector<ResultRow> rowsOf(const ResultLog& log) {
    std::vector<ResultRow> rows;
    for (int position = 0; position < log.Count(); ++position) {
        rows.push_back(log.Row(position));
    }
    return rows;
}

// What a view's model is told, with the row count it sees at that moment.
struct Notice {
    bool before;
    Change change;
    int position;
    // Taken from the list inside the callback, so it shows whether the change had already
    // happened: the old count in a "before" notice, the new one in an "after" notice.
    int count;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// The callbacks capture this and write into notices, so the object has to stay where it was built.
// notices is declared ahead of log so that it exists before the list can call back and outlives it
// on destruction.
struct RecordedLog {
    RecordedLog()
        : log({[this](Change change, int position) { record(true, change, position); },
               [this](Change change, int position) { record(false, change, position); }}) {}
    void record(bool before, Change change, int position) {
        notices.push_back({before, change, position, log.Count()});
    }
    std::vector<Notice> notices;
    ResultLog log;
};

// Names come in the order readdir gives them, which is unspecified; that is enough for folders
// expected to hold one file. A folder that cannot be opened gives an empty vector, the same as an
// empty folder.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

// ---- Rows -------------------------------------------------------------------------------------

TEST(ResultLogTest, AFullListLosesItsBottomRowAndTellsTheModel) {
    RecordedLog recorded;
    ResultLog& log = recorded.log;
    // Stops one short of the limit, with rows "old 0" to "old 9998", so that the next insertion
    // fills the list exactly and the one after it overflows.
    for (int i = 0; i < core::kMaxResultRows - 1; ++i) {
        log.InsertTop(row(u"old " + platform::fromUtf8(std::to_string(i))));
    }
    recorded.notices.clear();
    log.InsertTop(row(u"fills"));
    EXPECT_EQ(log.Count(), core::kMaxResultRows) << "9,999 rows have no row 9,999 to lose";
    EXPECT_EQ(recorded.notices, (std::vector<Notice>{{true, Change::InsertTop, 0, 9999},
                                                     {false, Change::InsertTop, 0, 10000}}));

    recorded.notices.clear();
    // The bottom row has to go before the new one comes in, so the count runs 10000, 9999, 10000
    // and a model never sees more than the limit.
    log.InsertTop(row(u"newest"));
    EXPECT_EQ(log.Count(), core::kMaxResultRows);
    EXPECT_EQ(log.Row(0).date, u"newest");
    EXPECT_EQ(log.Row(1).date, u"fills");
    // With two rows on top, "old k" stands at position 10000 - k, so position 9999 holds "old 1".
    EXPECT_EQ(log.Row(9999).date, u"old 1") << "the oldest row, old 0, went";
    EXPECT_EQ(recorded.notices, (std::vector<Notice>{{true, Change::Remove, 9999, 10000},
                                                     {false, Change::Remove, 9999, 9999},
                                                     {true, Change::InsertTop, 0, 9999},
                                                     {false, Change::InsertTop, 0, 10000}}));

    recorded.notices.clear();
    log.Clear();
    EXPECT_EQ(log.Count(), 0);
    EXPECT_EQ(recorded.notices,
              (std::vector<Notice>{{true, Change::Reset, 0, 10000}, {false, Change::Reset, 0, 0}}));
}

TEST(ResultLogTest, WriteLogLeavesOutSuccessfulTasksThatDidNothing) {
    struct Case {
        int writeLog;
        std::int32_t result;
        std::uint16_t doneCount;
        bool added;
    };
    // With 0 each task gets a row. With 1 a task is left out when its result is 0 or 1011 and its
    // done count is 0; two items done bring the row back, and so do the results 1007 and 2051 with
    // nothing done.
    const Case cases[] = {
        {0, 0, 0, true}, {0, 1011, 0, true}, {1, 0, 0, false},   {1, 1011, 0, false},
        {1, 0, 2, true}, {1, 1007, 0, true}, {1, 2051, 0, true},
    };
    const LocalTime now{2024, 5, 6, 7, 8, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "WRITE_LOG " << c.writeLog << ", result " << c.result
                                        << ", done " << c.doneCount);
        core::TaskRecord task;
        task.result = c.result;
        task.doneCount = c.doneCount;
        EXPECT_TRUE(platform::copyToBuffer(u"/data/photos/", task.folderPath));
        EXPECT_TRUE(platform::copyToBuffer(u"/data/photos/a.jpg", task.failedItem));
        ResultLog log;
        // A row already in the list shows that an added row goes on top and that a task left out
        // disturbs nothing.
        log.InsertTop(row(u"earlier"));
        EXPECT_EQ(log.AddTaskRow(1, task, now, c.writeLog), c.added);
        // Asserted rather than expected, because Row(1) below needs the second row to exist.
        ASSERT_EQ(log.Count(), c.added ? 2 : 1);
        if (c.added) {
            // The expected row comes from MakeResultRow, so this test covers the choice and the
            // placing of a row, not its wording.
            EXPECT_EQ(log.Row(0), core::MakeResultRow(1, task, now));
            EXPECT_EQ(log.Row(1).date, u"earlier");
        }
    }
}

// ---- File format ------------------------------------------------------------------------------

TEST(ResultLogTest, FileIsTheHeaderAndOneLineFeedEndedLinePerRowInUtf16Le) {
    ResultLog log;
    // Inserted first, so it ends up as the second line of the file. Its empty third field must
    // still leave both of its commas.
    log.InsertTop({u"d2", u"n", u"", u"s", u"p"});
    log.InsertTop({u"d1", u"ア", u"i", u"s", u"\U0002000B"});
    std::string expected;
    // The header is plain ASCII, so each character is its own low byte followed by a zero byte.
    for (const char c : std::string_view("Dustra ver02.01.00\n")) {
        expected += {c, '\0'};
    }
    // "d1,ア,i,s,𠀋" with ア U+30A2 and 𠀋 U+2000B (the pair D840 DC0B), then "d2,n,,s,p".
    expected += bytes({'d', 0, '1', 0, ',', 0, 0xA2, 0x30, ',',  0,    'i',  0,
                       ',', 0, 's', 0, ',', 0, 0x40, 0xD8, 0x0B, 0xDC, '\n', 0});
    // The empty field shows as two commas in a row, with nothing between them.
    expected +=
        bytes({'d', 0, '2', 0, ',', 0, 'n', 0, ',', 0, ',', 0, 's', 0, ',', 0, 'p', 0, '\n', 0});
    EXPECT_EQ(log.FileBytes(), expected);

    TempTree tree;
    ASSERT_TRUE(log.Save(tree.path("log.dtl")));
    EXPECT_EQ(tree.read("log.dtl"), expected);
    EXPECT_EQ(filesIn(tree.native()), std::vector<std::string>{"log.dtl"}) << "no temporary left";
}

TEST(ResultLogTest, SavedRowsLoadBackInTheSameOrder) {
    // The rows cover characters outside the 16-bit range, a full-width colon and a row whose last
    // four fields are empty, which is still written with its four commas.
    const std::vector<ResultRow> rows = {
        {u"2024/12/31 23:59:59", u"ファイル移動", u"写真", u"3件のファイルを移動しました",
         u"/home/user/写真/"},
        {u"2024/12/31 23:00:00", u"エラー", u"𠀋𡈽 情報",
         u"/home/user/a.txt：ファイルの削除に失敗しました", u"/home/user/🎵/"},
        {u"2024/12/31 22:00:00", u"", u"", u"", u""},
    };
    TempTree tree;
    ResultLog saved;
    fill(saved, rows);
    ASSERT_TRUE(saved.Save(tree.path("log.dtl")));

    RecordedLog loaded;
    // Load replaces what the list held: this row is gone afterwards, and the model gets one Reset
    // pair, from 1 row to 3, instead of a notice per row.
    loaded.log.InsertTop(row(u"replaced"));
    loaded.notices.clear();
    EXPECT_EQ(loaded.log.Load(tree.path("log.dtl")), 0);
    EXPECT_EQ(rowsOf(loaded.log), rows);
    EXPECT_EQ(loaded.notices,
              (std::vector<Notice>{{true, Change::Reset, 0, 1}, {false, Change::Reset, 0, 3}}));

    ASSERT_TRUE(loaded.log.Save(tree.path("log.dtl")));
    EXPECT_EQ(tree.read("log.dtl"), saved.FileBytes()) << "saving again changes nothing";
}

// Lines are taken apart from the end: the last four commas of a line separate its fields and
// the date reaches back to the line feed before them.
TEST(ResultLogTest, DamagedFilesLoadAsFarAsTheirLinesAllow) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<ResultRow> rows;
    };
    const std::u16string header = u"Dustra ver02.01.00\n";
    // In "d,n,i,s,/a,b/" the last four commas cut off i, s, /a and b/, which leaves "d,n" as the
    // date. In "x,y" below a full line, y is the path and the search for three more commas runs on
    // into the line above, so "p\nx" becomes one field. A row needs a line feed on both sides: the
    // one before its date and the one after its path.
    const Case cases[] = {
        {"only the header", utf16le(header), {}},
        {"empty file", "", {}},
        {"no line feed at all", utf16le(u"Dustra ver02.01.00"), {}},
        {"a row without its line feed", utf16le(u"d,n,i,s,p"), {}},
        {"comma in the path shifts the fields",
         utf16le(header + u"d,n,i,s,/a,b/\n"),
         {{u"d,n", u"i", u"s", u"/a", u"b/"}}},
        {"a short line borrows fields from the line above",
         utf16le(header + u"d,n,i,s,p\nx,y\n"),
         {{u"d,n", u"i", u"s", u"p\nx", u"y"}}},
        {"a short line under the header ends the rows", utf16le(header + u"x,y\n"), {}},
        {"text after the last line feed is ignored",
         utf16le(header + u"d,n,i,s,p\nd2,n,i"),
         {{u"d", u"n", u"i", u"s", u"p"}}},
        {"without the header the first line is lost",
         utf16le(u"d1,n,i,s,p\nd2,n,i,s,p\n"),
         {{u"d2", u"n", u"i", u"s", u"p"}}},
        {"a trailing odd byte is ignored",
         utf16le(header + u"d,n,i,s,p\n") + "\x0A",
         {{u"d", u"n", u"i", u"s", u"p"}}},
        {"unpaired surrogates stay as they are",
         utf16le(header + u"d,\xD800,i\xDC00,s,p\n"),
         {{u"d", u"\xD800", u"i\xDC00", u"s", u"p"}}},
        {"a header with commas is taken for a row",
         utf16le(u"a,b,c,d,e\nd,n,i,s,p\n"),
         {{u"d", u"n", u"i", u"s", u"p"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ResultLog::ParseLogBytes(c.bytes), c.rows);
    }

    TempTree tree;
    // Index 4 is the case with a comma in the path, so a case put in ahead of it changes what is
    // loaded here. Both uses of the index have to move together.
    tree.file("damaged.dtl", cases[4].bytes);
    ResultLog log;
    EXPECT_EQ(log.Load(tree.path("damaged.dtl")), 0) << "a damaged file is no load failure";
    EXPECT_EQ(rowsOf(log), cases[4].rows);
}

// Rows are numbered from the top down, so "row 0" is the newest. The dates are not real dates,
// which matters to tests that merge such a file with dated rows.
std::u16string logTextOf(int rows) {
    std::u16string text = u"Dustra ver02.01.00\n";
    for (int i = 0; i < rows; ++i) {
        text += u"row " + platform::fromUtf8(std::to_string(i)) + u",n,i,s,p\n";
    }
    return text;
}

// The window shows a file's first 10,000 rows; the rest stay in the list's keeping, so that
// saving it again, also after rows were added on top, loses no row of the file.
TEST(ResultLogTest, AFileOfMoreThanTenThousandRowsShowsItsNewestAndKeepsEveryRow) {
    TempTree tree;
    // 10,005 rows: "row 0" to "row 9999" are shown, and "row 10000" to "row 10004" go to
    // KeptBelow().
    const std::string original = utf16le(logTextOf(core::kMaxResultRows + 5));
    tree.file("big.dtl", original);
    ResultLog log;
    ASSERT_EQ(log.Load(tree.path("big.dtl")), 0);
    ASSERT_EQ(log.Count(), core::kMaxResultRows);
    EXPECT_EQ(log.Row(0).date, u"row 0");
    EXPECT_EQ(log.Row(core::kMaxResultRows - 1).date, u"row 9999");
    ASSERT_EQ(log.KeptBelow().size(), 5U);
    // FileBytes() writes the kept rows after the shown ones, so a load followed by a save gives
    // back the same bytes.
    EXPECT_EQ(log.FileBytes(), original);

    // The new row pushes "row 9999" out of view. As the list came from a file, that row joins the
    // kept ones, and the save holds 10,005 + 1 rows.
    log.InsertTop(row(u"newest"));
    EXPECT_EQ(log.Count(), core::kMaxResultRows);
    ASSERT_TRUE(log.Save(tree.path("big.dtl")));
    const std::vector<ResultRow> saved = ResultLog::ParseLogBytes(tree.read("big.dtl"));
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(core::kMaxResultRows + 6));
    EXPECT_EQ(saved.front().date, u"newest");
    // "newest" is at index 0 and "row n" at n + 1, so "row 9999" sits at index 10000, directly
    // above the rows kept since the load.
    EXPECT_EQ(saved[core::kMaxResultRows].date, u"row 9999") << "the row the list lost";
    EXPECT_EQ(saved.back().date, u"row 10004");

    // Without a Load, the row that falls off the bottom is dropped for good instead of being kept.
    ResultLog unsaved;
    for (int i = 0; i < core::kMaxResultRows + 1; ++i) {
        unsaved.InsertTop(row(u"r"));
    }
    EXPECT_TRUE(unsaved.KeptBelow().empty()) << "a list with no file keeps 10,000 rows";
}

TEST(ResultLogTest, AFileThatCannotBeReadLeavesAnEmptyListAndItsCode) {
    struct Case {
        const char* what;
        const char* name;
        std::int32_t code;
    };
    const Case cases[] = {
        {"missing file", "missing.dtl", core::kLogOpenFailed},
        {"a folder", "folder.dtl", core::kLogOpenFailed},
        {"larger than a log file may be", "huge.dtl", core::kLogNoMemory},
    };
    TempTree tree;
    tree.folder("folder.dtl");
    // Two bytes, one code unit, over the limit, so the size is still even and it is the length
    // that gets the file refused.
    tree.sizedFile("huge.dtl", core::kMaxLogFileBytes + 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedLog recorded;
        // A failed Load empties the list as well. A caller that wants to keep its rows must not
        // load straight into the list it shows.
        recorded.log.InsertTop(row(u"before"));
        recorded.notices.clear();
        EXPECT_EQ(recorded.log.Load(tree.path(c.name)), c.code);
        EXPECT_EQ(recorded.log.Count(), 0);
        EXPECT_EQ(recorded.notices,
                  (std::vector<Notice>{{true, Change::Reset, 0, 1}, {false, Change::Reset, 0, 0}}));
    }
}

TEST(ResultLogTest, AReadOnlyFileCannotBeLoaded) {
    TempTree tree;
    ResultLog saved;
    saved.InsertTop(row(u"d"));
    ASSERT_TRUE(saved.Save(tree.path("writable.dtl")));
    ASSERT_TRUE(saved.Save(tree.path("read-only.dtl")));
    tree.setMode("writable.dtl", 0666);
    tree.setMode("read-only.dtl", 0444);
    // Permission bits do not hold back a privileged user, so both loads run without privileges.
    // The writable copy goes first to show that the second failure comes from the mode and not
    // from the contents or the path.
    EXPECT_TRUE(runWithoutPrivileges([&] {
        ResultLog log;
        return log.Load(tree.path("writable.dtl")) == 0 && log.Count() == 1;
    })) << "the same file loads when it may be written";
    EXPECT_TRUE(runWithoutPrivileges([&] {
        ResultLog log;
        log.InsertTop(row(u"before"));
        // Load insists on write access although it just reads, so a log that could not be saved
        // again is refused when it is opened.
        return log.Load(tree.path("read-only.dtl")) == core::kLogOpenFailed && log.Count() == 0;
    }));
}

// ---- Daily log --------------------------------------------------------------------------------

TEST(DailyLogTest, NamesTheFileAndTitleAfterTheDay) {
    TempTree tree;
    // PathFor takes its folder from this variable, so the guard has to stay alive for as long as
    // paths are asked for.
    const ScopedEnvironment data("DUSTRA_DATA_DIR", tree.native("data"));
    // Month and day have one digit, to show that they are padded: 2025, 1, 2 gives 20250102. The
    // time of day has no part in the name.
    const LocalTime day{2025, 1, 2, 3, 4, 5};
    EXPECT_EQ(DailyLog::PathFor(day), tree.path("data/20250102.dtl"));
    EXPECT_EQ(DailyLog::TitleFor(day), u"20250102 - Dustra");
}

TEST(DailyLogTest, PassingMidnightContinuesInTheNewDaysFile) {
    const LocalTime lastSecond{2024, 12, 31, 23, 59, 59};
    const LocalTime nextDay{2025, 1, 1, 0, 0, 1};
    const LocalTime later{2025, 1, 1, 0, 0, 2};
    const std::vector<ResultRow> newDaysRows = {row(u"2025/01/01 00:00:00", u"/kept/")};
    for (const bool newDayHasAFile : {false, true}) {
        SCOPED_TRACE(newDayHasAFile ? "the new day has a file" : "the new day has no file");
        TempTree tree;
        const ScopedEnvironment data("DUSTRA_DATA_DIR", tree.native("data"));
        std::vector<ResultRow> expected;
        if (newDayHasAFile) {
            ResultLog existing;
            fill(existing, newDaysRows);
            tree.file("data/20250101.dtl", existing.FileBytes());
            expected = newDaysRows;
        }

        ResultLog log;
        DailyLog daily;
        std::u16string title = u"無題 - Dustra";
        // The first save binds daily to 31 December and changes the title, even though the list is
        // still empty.
        ASSERT_TRUE(daily.Save(log, lastSecond, title));
        EXPECT_EQ(title, u"20241231 - Dustra");
        log.InsertTop(row(u"2024/12/31 23:59:59"));
        ASSERT_TRUE(daily.Save(log, lastSecond, title));
        // Taken before the day changes, because the next save replaces the rows in the list.
        const std::string oldDaysFile = log.FileBytes();

        // The date differs from that of the last save, so the list now takes the new day's rows,
        // or none if there is no file. The row from 23:59:59 is not carried over; it stays in the
        // old day's file.
        ASSERT_TRUE(daily.Save(log, nextDay, title));
        EXPECT_EQ(title, u"20250101 - Dustra");
        EXPECT_EQ(rowsOf(log), expected);
        EXPECT_EQ(tree.read("data/20250101.dtl"), log.FileBytes());

        log.InsertTop(row(u"2025/01/01 00:00:02"));
        // The expected rows are those of the new day with this one on top. A second load of the
        // file would drop the row, since it has not been saved yet.
        expected.insert(expected.begin(), log.Row(0));
        ASSERT_TRUE(daily.Save(log, later, title));
        EXPECT_EQ(rowsOf(log), expected) << "the same day is not loaded again";
        EXPECT_EQ(tree.read("data/20250101.dtl"), log.FileBytes());
        EXPECT_EQ(tree.read("data/20241231.dtl"), oldDaysFile);
    }
}

// Switching the daily log on must not lose the rows on screen: they go in among the day's
// file's by their dates, a row both hold once, and the file is written with all of them.
TEST(DailyLogTest, SwitchingOnKeepsTheRowsShownAmongTheDaysFile) {
    TempTree tree;
    const ScopedEnvironment data("DUSTRA_DATA_DIR", tree.native("data"));
    const ResultRow both = row(u"2025/01/01 12:00:00", u"/both/");
    ResultLog existing;
    fill(existing, {both, row(u"2025/01/01 10:00:00", u"/file/")});
    tree.file("data/20250101.dtl", existing.FileBytes());

    ResultLog log;
    fill(log,
         {row(u"2025/01/01 13:00:00", u"/shown/"), both, row(u"2025/01/01 11:00:00", u"/shown/")});
    // A fresh DailyLog has no day yet, so its first save merges the rows shown with the file. A
    // later change of day replaces them instead.
    DailyLog daily;
    std::u16string title = u"無題 - Dustra";
    ASSERT_TRUE(daily.Save(log, {2025, 1, 1, 13, 30, 0}, title));
    // Shown 13:00, 12:00, 11:00 and file 12:00, 10:00 merge into 13:00, 12:00, 11:00, 10:00. The
    // 12:00 row is equal in all its fields on both sides, so it appears once.
    const std::vector<ResultRow> expected = {row(u"2025/01/01 13:00:00", u"/shown/"), both,
                                             row(u"2025/01/01 11:00:00", u"/shown/"),
                                             row(u"2025/01/01 10:00:00", u"/file/")};
    EXPECT_EQ(rowsOf(log), expected);
    EXPECT_EQ(tree.read("data/20250101.dtl"), log.FileBytes());
}

// Writing the list over a day's file that was never read would lose that day's rows.
TEST(DailyLogTest, ADaysFileThatCannotBeLoadedIsNotOverwritten) {
    TempTree tree;
    const ScopedEnvironment data("DUSTRA_DATA_DIR", tree.native("data"));
    tree.sizedFile("data/20250101.dtl", core::kMaxLogFileBytes + 2);
    const LocalTime now{2025, 1, 1, 12, 0, 0};
    ResultLog log;
    const ResultRow shown = row(u"2025/01/01 11:00:00", u"/shown/");
    log.InsertTop(shown);
    DailyLog daily;
    std::u16string title;
    // The save fails, yet the title already names the day and the rows stay, unlike with a direct
    // ResultLog::Load, which empties the list on failure.
    EXPECT_FALSE(daily.Save(log, now, title));
    EXPECT_EQ(daily.LoadResult(), core::kLogNoMemory);
    EXPECT_EQ(title, u"20250101 - Dustra");
    EXPECT_EQ(rowsOf(log), std::vector<ResultRow>{shown}) << "the rows shown stay";
    log.Clear();

    log.InsertTop(row(u"2025/01/01 12:00:00"));
    // The refusal lasts: a later save on the same day must fail too, even though it does not try
    // the load again and so has no load error to report.
    EXPECT_FALSE(daily.Save(log, now, title));
    EXPECT_EQ(daily.LoadResult(), 0) << "reported once, by the save that loaded";
    struct stat info {};
    ASSERT_EQ(stat(tree.native("data/20250101.dtl").c_str(), &info), 0);
    // The size is enough to prove that nothing was written, as a list of one row would have left a
    // far shorter file.
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), core::kMaxLogFileBytes + 2);
}

TEST(DailyLogTest, TheFirstSaveKeepsEveryRowOfALongDaysFile) {
    TempTree tree;
    const ScopedEnvironment data("DUSTRA_DATA_DIR", tree.native("data"));
    tree.file("data/20250101.dtl", utf16le(logTextOf(core::kMaxResultRows + 5)));
    ResultLog log;
    log.InsertTop(row(u"2025/01/01 23:00:00", u"/shown/"));
    DailyLog daily;
    std::u16string title = u"無題 - Dustra";
    ASSERT_TRUE(daily.Save(log, {2025, 1, 1, 23, 30, 0}, title));
    const std::vector<ResultRow> saved = ResultLog::ParseLogBytes(tree.read("data/20250101.dtl"));
    // 10,005 rows from the file and the one shown make 10,006, more than the list can show, so the
    // merge has to hand its surplus to the kept rows.
    EXPECT_EQ(saved.size(), static_cast<std::size_t>(core::kMaxResultRows + 6));
    // The rows are counted, not located, because "row 0" and the like are no dates that a place in
    // the order could be worked out from.
    EXPECT_EQ(std::count_if(saved.begin(), saved.end(),
                            [](const ResultRow& r) { return r.path == u"/shown/"; }),
              1);
    EXPECT_EQ(std::count_if(saved.begin(), saved.end(),
                            [](const ResultRow& r) { return r.date == u"row 10004"; }),
              1);
}

TEST(DailyLogTest, AFailedWriteLeavesTheDaysFileAsItWas) {
    struct Case {
        const char* what;
        unsigned folderMode;
        bool diskFull; // no file may grow beyond the old day's file
    };
    // Mode 0555 stops new files from being created in the folder, while 0777 leaves the size limit
    // as the one obstacle.
    const Case cases[] = {
        {"data folder not writable", 0555, false},
        {"disk full", 0777, true},
    };
    const LocalTime now{2025, 1, 1, 12, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const ScopedEnvironment data("DUSTRA_DATA_DIR", tree.native("data"));
        ResultLog existing;
        existing.InsertTop(row(u"2025/01/01 11:00:00"));
        tree.file("data/20250101.dtl", existing.FileBytes());
        // The file itself stays writable, so the day's file can be loaded and the failure comes
        // from the folder or the limit.
        tree.setMode("data/20250101.dtl", 0666);
        tree.setMode("data", c.folderMode);
        const std::string before = tree.read("data/20250101.dtl");

        EXPECT_TRUE(runWithoutPrivileges([&] {
            if (c.diskFull) {
                // By default this signal ends the process. Ignored, it lets the write that passes
                // the limit fail with an error the save can report.
                std::signal(SIGXFSZ, SIG_IGN);
                // The limit is exactly the present size, so writing the same rows again still fits
                // and any longer file does not.
                const rlimit limit{before.size(), before.size()};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            ResultLog log;
            DailyLog daily;
            std::u16string title;
            // The first save takes in the day's file; only the second has a row to write.
            static_cast<void>(daily.Save(log, now, title));
            // The path alone adds 400 bytes in UTF-16, well beyond the limit.
            log.InsertTop(row(u"2025/01/01 12:00:00", std::u16string(200, u'x')));
            return !daily.Save(log, now, title);
        }));
        // Gives the owner write access back, without which an ordinary user could not delete the
        // files in the folder.
        tree.setMode("data", 0755);
        EXPECT_EQ(tree.read("data/20250101.dtl"), before);
        // A failed save must also clear up after itself: no temporary file may stay beside the
        // day's file.
        EXPECT_EQ(filesIn(tree.native("data")), std::vector<std::string>{"20250101.dtl"});
    }
}

} // namespace
