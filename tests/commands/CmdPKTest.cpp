// SPDX-License-Identifier: GPL-3.0-or-later
// PK: how old a file counts, and what a run deletes in a real folder.
#include "commands/CmdPK.h"

#include "TempTree.h"
#include "platform/Text.h"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using commands::CalendarDate;
using testing_support::TempTree;

// Tests the date functions on fixed values first, then runs the command on files whose
// modification times are set relative to the current day. makeDatedFiles fills the folder d from
// kFiles, and PK runs the command on it with a given dayCount. Because ages depend on the calendar
// day, the tests that run the command read LocalToday before making the files and again
// afterwards, and skip when the day has changed.
TEST(CmdPK, AgeCountsDaysToTodayAndAFutureDateIsNew) {
    const CalendarDate today{2008, 3, 1};
    const struct {
        CalendarDate date;
        std::uint16_t dayDifference; // as the library counts from date to today
        std::uint16_t age;
    } cases[] = {
        {{2008, 3, 1}, 0, 0},      {{2008, 2, 28}, 2, 2},     {{2007, 12, 31}, 61, 61},
        {{2008, 3, 2}, 65'535, 0}, {{2008, 4, 1}, 65'505, 0}, // a later month, an earlier day
        {{2009, 1, 1}, 65'230, 0}, {{2008, 2, 29}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date.year << "/" << c.date.month << "/" << c.date.day);
        EXPECT_EQ(commands::AgeInDays(c.date, today, c.dayDifference), c.age);
    }
}

TEST(CmdPK, ReadsTheDateOfTheModifiedText) {
    // The time of day is dropped, so a file from 23:59:59 has the same date as one from midnight.
    EXPECT_EQ(commands::ListedDate(u"2008/03/01 23:59:59"), (CalendarDate{2008, 3, 1}));
    EXPECT_EQ(commands::ListedDate(u"1999/12/31 00:00:00"), (CalendarDate{1999, 12, 31}));
    // Empty, one character short, without leading zeros, and without digits: each gives no date
    // instead of a guessed one.
    for (const std::u16string_view bad : {u"", u"2008/03/0", u"2008/3/1 00:00:00", u"abcd/ef/gh"}) {
        EXPECT_EQ(commands::ListedDate(bad), std::nullopt);
    }
}

// A local time on the day daysFromToday away from today, built from today's date components so
// that the hour the test runs at and daylight saving do not matter.
std::time_t localTimeOn(int daysFromToday, int hour, int minute) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // May leave the range of the month; mktime carries it over. On 1 March 2008, -10 gives day -9,
    // which becomes 20 February.
    local.tm_mday += daysFromToday;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    // Lets mktime find out whether daylight saving applies on the target day. With today's setting
    // the time could shift by an hour, and 00:01 could land on the day before.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// PK with its own lists and services.
struct PK {
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    // Declared last because it is built from the three members above, which must be constructed
    // before it and outlive it.
    commands::CCmdPK command{{library, services, lists}};

    core::TaskRecord run(const TempTree& tree, std::int32_t dayCount) {
        core::TaskRecord task;
        EXPECT_TRUE(platform::copyToBuffer(tree.path("d") + u"/", task.folderPath));
        task.dayCount = dayCount;
        // The dry-run test runs one PK twice, so each run has to start with cleared lists.
        lists.clearTaskLists();
        command.Run(task);
        return task;
    }
};

// Files of chosen days around today; the names tell the day and time.
const struct {
    const char* name;
    // Negative is the past. The entries at 00:01 and 23:59 show that calendar days count, not
    // spans of 24 hours.
    int daysFromToday;
    int hour;
    int minute;
} kFiles[] = {
    {"today", 0, 0, 1},           {"yesterday-early", -1, 0, 1}, {"yesterday-late", -1, 23, 59},
    {"ten-days", -10, 12, 0},     {"tomorrow", 1, 0, 1},         {"in-200-days", 200, 12, 0},
    {".hidden-old", -400, 12, 0}, {"system-old", -400, 12, 0},
};

void makeDatedFiles(TempTree& tree) {
    for (const auto& f : kFiles) {
        const std::string path = std::string("d/") + f.name;
        tree.file(path, "x");
        // Comes after the file is written, since writing sets the modification time to now.
        tree.setModified(path, localTimeOn(f.daysFromToday, f.hour, f.minute));
    }
    tree.setDosFlags("d/system-old", platform::attr::kSystem);
}

// A file goes when its age is at least dayCount: ten-days goes at 10 and stays at 11. Future files
// count as age 0, so only dayCount 0 takes them. The hidden file stays in every case, however old,
// while the system file takes part.
TEST(CmdPK, DeletesFilesOfTheDayCountOrOlder) {
    const struct {
        std::int32_t dayCount;
        std::set<std::string> deleted;
    } cases[] = {
        {0,
         {"today", "yesterday-early", "yesterday-late", "ten-days", "tomorrow", "in-200-days",
          "system-old"}},
        {1, {"yesterday-early", "yesterday-late", "ten-days", "system-old"}},
        {2, {"ten-days", "system-old"}},
        {10, {"ten-days", "system-old"}},
        {11, {"system-old"}},
        {365, {"system-old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dayCount " << c.dayCount);
        TempTree tree;
        const CalendarDate today = commands::LocalToday();
        makeDatedFiles(tree);
        PK pk;
        const core::TaskRecord task = pk.run(tree, c.dayCount);
        // After midnight each past file would be a day older than the table assumes. The skip
        // leaves the whole test, including the cases still to come.
        if (commands::LocalToday() != today) {
            GTEST_SKIP() << "midnight passed during the run";
        }
        EXPECT_EQ(task.doneCount, c.deleted.size());
        for (const auto& f : kFiles) {
            EXPECT_EQ(tree.exists(std::string("d/") + f.name), !c.deleted.contains(f.name))
                << f.name;
        }
    }
}

TEST(CmdPK, ADryRunReportsWhatTheRealRunDeletes) {
    TempTree tree;
    const CalendarDate today = commands::LocalToday();
    makeDatedFiles(tree);
    PK pk;
    std::vector<std::u16string> reported;
    pk.services.setDryRun(
        core::DryRunLines([&](std::u16string_view line) { reported.emplace_back(line); }));
    const core::TaskRecord dry = pk.run(tree, 1);
    for (const auto& f : kFiles) {
        EXPECT_TRUE(tree.exists(std::string("d/") + f.name)) << f.name << " kept by the dry run";
    }

    pk.services.setDryRun({});
    const core::TaskRecord real = pk.run(tree, 1);
    if (commands::LocalToday() != today) {
        GTEST_SKIP() << "midnight passed during the runs";
    }
    std::vector<std::u16string> deleted;
    for (const auto& f : kFiles) {
        if (!tree.exists(std::string("d/") + f.name)) {
            // Builds the same text that the dry run reports, so the two lists can be compared
            // directly.
            deleted.push_back(u"delete " + tree.path(std::string("d/") + f.name));
        }
    }
    // The task need not report in the order of kFiles. Vectors rather than sets are compared, so a
    // file reported twice would show.
    std::sort(reported.begin(), reported.end());
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(reported, deleted);
    // The two files from yesterday, ten-days and system-old.
    EXPECT_EQ(dry.doneCount, 4);
    EXPECT_EQ(real.doneCount, 4);
}

} // namespace
