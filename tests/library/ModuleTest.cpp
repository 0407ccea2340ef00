// SPDX-License-Identifier: GPL-3.0-or-later
// The built libVimoModule.so as the program sees it: loaded by name from the program's folder,
// every routine bound by name, its string table, and its message boxes and read failures shown
// through the program's own box and report.
#include "RecordingMessageBox.h"
#include "RecordingReadFailures.h"
#include "SystemCallFilter.h"
#include "TempTree.h"
#include "TracelyStandInLog.h"
#include "core/WorkTable.h"
#include "library/VimoModule.h"
#include "platform/EventLog.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

class Module : public testing::Test {
protected:
    // Each test gets its own fixture and so its own load. A failed assertion here makes googletest
    // skip the test body, so the bodies can look up symbols without asking again whether the
    // library is there.
    void SetUp() override { ASSERT_TRUE(library.load(kVimoModuleFileName)) << library.lastError(); }

    // Function is a pointer type such as vErrorFuncFn and must match the real signature, since the
    // cast checks nothing. A name the library does not export gives a null pointer, which the
    // tests assert on before the first call.
    template <typename Function> Function bind(const char* name) {
        return reinterpret_cast<Function>(library.symbol(name));
    }

    platform::SharedLibrary library;
};

TEST_F(Module, ExportsEveryRoutineByName) {
    for (const char* name : kVimoExportNames) {
        EXPECT_NE(library.symbol(name), nullptr) << name;
    }
    EXPECT_NE(library.symbol(kVimoShareParallelWorkName), nullptr);
    EXPECT_EQ(library.symbol("fromNativeName"), nullptr) << "internals stay hidden";
}

TEST_F(Module, CarriesItsVersionAndFileName) {
    const auto* table =
        static_cast<const VimoStringResource*>(library.symbol(kVimoStringTableName));
    ASSERT_NE(table, nullptr);
    std::u16string version;
    std::u16string fileName;
    // The table carries no count; a record with id 0 ends it. A resource that is not found leaves
    // its string empty, and the comparisons below then fail.
    for (; table->id != 0; ++table) {
        if (table->id == kVimoVersionResource) {
            version = table->text;
        } else if (table->id == kVimoFileNameResource) {
            fileName = table->text;
        }
    }
    EXPECT_EQ(version, u"01.02.00");
    EXPECT_EQ(fileName, u"libVimoModule.so");
}

TEST_F(Module, ShowsItsBoxesThroughTheProgramsBox) {
    testing_support::RecordingMessageBox box;
    const auto errorBox = bind<vErrorFuncFn>("vErrorFunc");
    ASSERT_NE(errorBox, nullptr);
    // Code 1011 selects the text about a missing file. The recorder has to exist before this call
    // to receive the box.
    errorBox(1011, u"", 0);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, u"ファイルがありません");
}

// The library's own copy of the report would tell nobody and log into an event log never
// bound: its folders that cannot be read reach the program's report and event log instead.
TEST_F(Module, ReportsItsUnreadableFoldersThroughTheProgramsReportAndEventLog) {
    testing_support::TempTree tree;
    tree.file("d/a.txt");
    tree.file("d/bad/b.txt");
    const auto list = bind<GetFileLSTFn>("GetFileLST");
    ASSERT_NE(list, nullptr);
    // canonical gives an absolute path free of symbolic links, and needs the folder to exist
    // already. The rule below names this folder as the one whose openat fails with EIO.
    const std::string bad = std::filesystem::canonical(tree.native("d/bad"));
    const std::string log = tree.native("event-log");
    const std::string outcome = testing_support::runRefereed(
        {__NR_openat}, testing_support::applying({{__NR_openat, bad, 0, EIO}}), [&] {
            setenv("TRACELY_STAND_IN_LOG", log.c_str(), 1);
            if (!platform::CLogLibrary::Instance().Bind(TRACELY_STAND_IN)) {
                return std::string("no event log");
            }
            testing_support::RecordingReadFailures failures;
            WorkTable rows;
            char16_t pattern[platform::kPathCapacity] = {};
            char16_t prefix[platform::kPathCapacity] = {};
            EXPECT_TRUE(platform::copyToBuffer(tree.path("d") + u"/*.*", pattern));
            std::int32_t code = 0;
            ListOptions options;
            options.descend = 1;
            list(&rows, nullptr, pattern, prefix, 2, 0, 0, 0, 0, &code, &options);
            platform::ReleaseEventLog();
            return std::to_string(rows.count()) + " rows | " + failures.describe(tree.path());
        });
    // Descending takes the lister into d/bad, where the open is refused, so d/bad/b.txt yields no
    // row. The lister still keeps the one row it found, d/a.txt.
    EXPECT_EQ(outcome, "1 rows | d/bad EIO;");
    const auto records = testing_support::standInRecords(log);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].valueA, EIO);
}

TEST_F(Module, FolderBrowserWithoutAGraphicalApplicationChoosesNothing) {
    const auto browse = bind<vOpenFolderFn>("vOpenFolder");
    ASSERT_NE(browse, nullptr);
    // Text put there beforehand shows that the routine itself empties the output when nothing is
    // chosen.
    char16_t output[platform::kPathCapacity] = u"stale";
    browse(u"/tmp", u"title", output, 0x40, 0);
    EXPECT_EQ(output[0], 0);
}

TEST_F(Module, ListsSortsAndRebuildsTheProgramsWorkTable) {
    testing_support::TempTree tree;
    tree.file("d/big.txt", "123456789");
    tree.file("d/small.txt", "1");
    tree.file("d/mid.txt", "12345");
    const auto list = bind<GetFileLSTFn>("GetFileLST");
    const auto sort = bind<bSortItemFn>("bSortItem");
    const auto rebuild = bind<bReMakeLSTFn>("bReMakeLST");
    ASSERT_TRUE(list && sort && rebuild);

    WorkTable rows;
    char16_t pattern[platform::kPathCapacity] = {};
    char16_t prefix[platform::kPathCapacity] = {};
    EXPECT_TRUE(platform::copyToBuffer(tree.path("d") + u"/*.txt", pattern));
    std::int32_t code = 0;
    ListOptions options;
    ASSERT_EQ(list(&rows, nullptr, pattern, prefix, 0, 1, 0, 0, 0, &code, &options), 1);
    ASSERT_EQ(rows.count(), 3);

    std::uint8_t descending = 0;
    SortArray* array = nullptr;
    ListOptions sortOptions;
    const std::u16string folder = tree.path("d") + u"/";
    // The sort hands out an array of records in the new order, and the rebuild writes the rows
    // from it. Direction flag 0 asks for ascending, so the sizes 1, 5 and 9 give small, mid, big,
    // and the flag comes back as 1 for the next sort.
    ASSERT_EQ(sort(&rows, folder.c_str(), 1, &descending, &array, &code, &sortOptions), 1);
    ASSERT_EQ(rebuild(&rows, nullptr, &array, 1, &code, &sortOptions), 1);
    // The array belongs to the caller, and the rebuild reads it, so it is released after that.
    ReleaseSortArray(array);
    EXPECT_EQ(descending, 1);
    EXPECT_EQ(rows.cell(0, listing::kName), u"small.txt");
    EXPECT_EQ(rows.cell(1, listing::kName), u"mid.txt");
    EXPECT_EQ(rows.cell(2, listing::kName), u"big.txt");
    EXPECT_EQ(rows.cell(2, listing::kSizeText), u"9 バイト");
}

} // namespace
