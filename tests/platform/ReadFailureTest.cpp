// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ReadFailure.h"

#include "RecordingReadFailures.h"
#include "TempTree.h"
#include "TracelyStandInLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using testing_support::RecordingReadFailures;

// Checks where platform::reportReadFailure sends a failure: to the report object installed at that
// moment and to the event log. Codes such as ENOENT or ESTALE, and 0, must produce nothing in
// either place that is tested. RecordingReadFailures objects nest by scope, so the newest one
// receives the failures and its destruction puts the previous one back.
TEST(ReadFailureReport, TellsTheInstalledReportOfFailuresButNotOfChanges) {
    const struct {
        int error;
        bool reported;
    } cases[] = {
        {EACCES, true}, {EPERM, true},  {EIO, true},     {ENOMEM, true},
        {EMFILE, true}, {ENOSPC, true}, {ENOENT, false}, {ENOTDIR, false},
        {ELOOP, false}, {EXDEV, false}, {ESTALE, false}, {0, false},
    };
    RecordingReadFailures outer;
    for (const auto& c : cases) {
        SCOPED_TRACE(strerrorname_np(c.error) != nullptr ? strerrorname_np(c.error) : "0");
        RecordingReadFailures failures;
        // EAGAIN is not a code in the table, so a report that overwrites errno with its own error
        // shows up here.
        errno = EAGAIN;
        platform::reportReadFailure(u"/some/folder", c.error);
        EXPECT_EQ(errno, EAGAIN);
        const std::string expected =
            c.reported ? "/some/folder " + std::string(strerrorname_np(c.error)) + ";" : "";
        EXPECT_EQ(failures.describe(), expected);
    }
    // Each report restored the one before it.
    platform::reportReadFailure(u"/after", EIO);
    // An exact match also proves that no failure from the loop leaked past the inner reports to
    // this one.
    EXPECT_EQ(outer.describe(), "/after EIO;");
}

TEST(ReadFailureReport, EveryReportWritesAnEventLogEntry) {
    testing_support::TempTree tree;
    const std::string log = tree.native("calls");
    setenv("TRACELY_STAND_IN_LOG", log.c_str(), 1);
    ASSERT_TRUE(platform::CLogLibrary::Instance().Bind(TRACELY_STAND_IN));
    platform::reportReadFailure(u"/srv/a", EIO);
    // This call must leave no entry, so three calls give two records.
    platform::reportReadFailure(u"/srv/gone", ENOENT);
    {
        // An installed report does not replace the log: this EACCES must still become the second
        // record.
        RecordingReadFailures failures;
        platform::reportReadFailure(u"/srv/b", EACCES);
    }
    platform::ReleaseEventLog();
    unsetenv("TRACELY_STAND_IN_LOG");
    const auto records = testing_support::standInRecords(log);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].valueA, EIO);
    EXPECT_EQ(std::u16string(records[0].detail), u"/srv/a");
    EXPECT_EQ(records[1].valueA, EACCES);
    EXPECT_EQ(std::u16string(records[1].detail), u"/srv/b");
}

} // namespace
