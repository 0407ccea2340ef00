// SPDX-License-Identifier: GPL-3.0-or-later
// The binder against the built library and against one that lacks a routine.
#include "core/VimoLibrary.h"

#include "RecordingMessageBox.h"
#include "TempTree.h"
#include "core/CmnFunc.h"
#include "core/WorkTable.h"
#include "platform/ParallelWork.h"
#include "platform/SharedLibrary.h"
#include "platform/TestPoint.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using core::CVimoLibrary;
using testing_support::RecordingMessageBox;

// The folder is joined with no separator of its own, so programFolder() has to end in a slash. The
// file keeps the real library's name and differs only by its subfolder.
std::string incompleteLibrary() {
    return platform::programFolder() + "incomplete/libVimoModule.so";
}

TEST(VimoLibrary, BindsEveryRoutineOnDemand) {
    RecordingMessageBox box;
    CVimoLibrary binder;
    // Constructing the binder loads nothing; the first routine called below does, which is why no
    // Load() appears in this test.
    EXPECT_FALSE(binder.IsLoaded());
    const std::uint16_t hour = 23, minute = 59;
    // 23 * 3600 + 59 * 60 = 82800 + 3540 = 86340; the null seconds pointer counts as zero seconds.
    EXPECT_EQ(binder.dwGetTimeSecond(&hour, &minute, nullptr), 86340u);
    EXPECT_TRUE(binder.IsLoaded());
    EXPECT_EQ(binder.VersionText(), u"01.02.00");
    EXPECT_TRUE(box.shown.empty());
    EXPECT_TRUE(binder.Unload());
    EXPECT_FALSE(binder.IsLoaded());
    // After the unload the version reads as empty text instead of the one bound earlier.
    EXPECT_EQ(binder.VersionText(), u"");
}

// The box keeps its fixed text; standard error names the file and why the loader refused it.
TEST(VimoLibrary, ALibraryThatDoesNotLoadIsNamedWithTheLoadersReason) {
    testing_support::TempTree tree;
    // The file exists and is longer than an ELF header, but its first bytes are not the ELF magic.
    // The loader therefore complains about the header, not about a missing or too short file.
    tree.file("libVimoModule.so", std::string(256, 'x'));
    RecordingMessageBox box;
    CVimoLibrary binder(tree.native("libVimoModule.so"));
    // The capture has to begin before Load(), since the loader's reason is written to standard
    // error during that call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(binder.Load());
    const std::string said = testing::internal::GetCapturedStderr();
    // This is an ASSERT because the next line indexes shown[0], which must exist.
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, CVimoLibrary::kLoadFailedText);
    EXPECT_NE(said.find(tree.native("libVimoModule.so") + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("invalid ELF header"), std::string::npos) << said;
}

TEST(VimoLibrary, RefusesALibraryThatLacksARoutine) {
    RecordingMessageBox box;
    CVimoLibrary binder(incompleteLibrary());
    // This file opens, so the failure comes from the missing routine and shows a different text
    // from a failed load. Binding is all or nothing: IsLoaded() stays false although the library
    // itself was found.
    EXPECT_FALSE(binder.Load());
    EXPECT_FALSE(binder.IsLoaded());
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, u"Error");
    EXPECT_EQ(box.shown[0].text, CVimoLibrary::kRoutineMissingText);
    EXPECT_EQ(box.shown[0].icon, platform::MessageIcon::Warning);
    // Wrappers return their failure values without calling anything.
    EXPECT_EQ(binder.wGetDataDiff(2008, 1, 1), 0);
    WorkTable list;
    std::u16string extension;
    std::int32_t code = 0;
    ScopedListOptions options;
    EXPECT_FALSE(binder.GetFileLST(&list, nullptr, u"/tmp", extension, u"", 0, false, false, false,
                                   &code, &options));
}

TEST(VimoLibrary, AMissingLibraryIsReportedAtEveryAttempt) {
    RecordingMessageBox box;
    CVimoLibrary binder("libNoSuchVimoModule.so");
    EXPECT_FALSE(binder.Load());
    // A failed load is not remembered: the explicit Load() shows the first box, and this wrapper
    // tries again and shows the second. Its own result is then the empty text.
    EXPECT_EQ(binder.bReplace(u"a", u"a", u"b", nullptr), u"");
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].text, CVimoLibrary::kLoadFailedText);
    EXPECT_EQ(box.shown[1].text, CVimoLibrary::kLoadFailedText);
}

TEST(VimoLibrary, BuildsTheListersPatterns) {
    const struct {
        std::u16string folder;
        std::u16string extension;
        std::u16string filePattern;
        std::u16string plainPattern;
    } cases[] = {
        {u"/d/", u"txt", u"/d/*.txt", u"/d/*.txt"},
        {u"/d", u"txt", u"/d/*.txt", u"/d/*.txt"},
        {u"/d/*abc*", u"*", u"/d/*abc**", u"/d/*abc*/*.*"},
        {u"/d/", u"*", u"/d/*.*", u"/d/*.*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filePattern.size());
        EXPECT_EQ(CVimoLibrary::FileListPattern(c.folder, c.extension), c.filePattern);
        EXPECT_EQ(CVimoLibrary::PlainListPattern(c.folder, c.extension), c.plainPattern);
    }
}

TEST(VimoLibrary, ListsThroughTheWrappers) {
    testing_support::TempTree tree;
    tree.file("d/a.txt", "x");
    tree.file("d/b.jpg", "y");
    CVimoLibrary binder;
    WorkTable list;
    // This row shows whether a call clears the table: it has to survive the listing of an empty
    // folder and be gone after a real one.
    list.insertRow(0, u"earlier");
    std::int32_t code = 0;
    ScopedListOptions options;

    // The wrapper writes the extension back through this argument, so it has to be a variable and
    // not a literal.
    std::u16string extension;
    EXPECT_TRUE(binder.GetFileLST(&list, nullptr, u"", extension, u"", 0, false, false, false,
                                  &code, &options));
    EXPECT_EQ(list.count(), 1) << "an empty folder lists nothing and clears nothing";

    EXPECT_TRUE(binder.GetFileLST(&list, nullptr, tree.path("d"), extension, u"", 0, true, false,
                                  false, &code, &options));
    EXPECT_EQ(extension, u"*") << "an empty extension becomes *";
    // Two rows are a.txt and b.jpg; a third would mean that the earlier row was kept.
    EXPECT_EQ(list.count(), 2);

    std::u16string txt = u"txt";
    options = {};
    EXPECT_TRUE(
        binder.bMakeLST(&list, nullptr, tree.path("d"), txt, 0, true, false, &code, &options));
    // The single row also shows that the two rows of the previous listing were replaced, not added
    // to.
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.cell(0, listing::kName), u"a.txt");
}

TEST(VimoLibrary, EachSortModeAlternatesOnItsOwn) {
    CVimoLibrary binder;
    WorkTable list;
    // The sizes are padded with zeros to one width, so that text order equals number order;
    // unpadded, "5" would come after "10". The larger size goes in first, so an ascending sort has
    // to move the rows.
    for (const char16_t* size :
         {u"00000000000000000000000000000010", u"00000000000000000000000000000005"}) {
        const int row = list.insertRow(list.count(), size);
        list.setCell(row, listing::kSizeKey, size);
        // The date and the order key are the same in both rows and so cannot decide the order.
        list.setCell(row, listing::kModified, u"2008/01/01 00:00:00");
        list.setCell(row, listing::kOrderKey, u"200000003");
    }
    std::int32_t code = 0;
    ListOptions options;
    // A sort takes two steps: bSortItem builds the array, and bReMakeLST puts the table in its
    // order. The caller releases the array afterwards. A failing ASSERT leaves only this lambda,
    // not the test.
    auto sortBySize = [&] {
        SortArray* array = nullptr;
        ASSERT_TRUE(binder.bSortItem(&list, u"/d/", 1, &array, &code, &options));
        ASSERT_TRUE(binder.bReMakeLST(&list, nullptr, &array, true, &code, &options));
        ReleaseSortArray(array);
    };
    sortBySize();
    EXPECT_EQ(list.cell(0, listing::kSizeKey).back(), u'5') << "first sort ascending";
    // A sort by another mode comes in between, and its array is released without being applied, so
    // the table keeps its order. The next sort by size must still turn to descending: the last
    // digit at the top goes 5, 0, 5 over the three sorts.
    SortArray* byName = nullptr;
    ASSERT_TRUE(binder.bSortItem(&list, u"/d/", 0, &byName, &code, &options));
    ReleaseSortArray(byName);
    sortBySize();
    EXPECT_EQ(list.cell(0, listing::kSizeKey).back(), u'0') << "second descending";
    sortBySize();
    EXPECT_EQ(list.cell(0, listing::kSizeKey).back(), u'5') << "third ascending again";

    SortArray* none = nullptr;
    // An unknown mode counts as success but leaves the array null, so a caller has to check the
    // pointer and not just the result.
    EXPECT_TRUE(binder.bSortItem(&list, u"/d/", 7, &none, &code, &options));
    EXPECT_EQ(none, nullptr) << "an unknown mode sorts nothing";
}

TEST(VimoLibrary, UnloadWaitsForTheWorkersTask) {
    CVimoLibrary binder;
    ASSERT_TRUE(binder.Load());
    binder.beginWorkerTask();
    // Unload() returns false while the task runs, but the request is kept: endWorkerTask() below
    // carries it out with no second Unload().
    EXPECT_FALSE(binder.Unload());
    EXPECT_TRUE(binder.IsLoaded()) << "never released under a running routine";
    binder.endWorkerTask();
    EXPECT_FALSE(binder.IsLoaded());
}

// The threads of this process.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Counts the offers of work to helper threads made while the object lives.
class CountingOffers {
public:
    CountingOffers() {
        // The counter is static and outlives each object, so it is reset here, before the hook can
        // add to it.
        offers = 0;
        platform::setTestPointHook(&hook);
    }
    ~CountingOffers() { platform::setTestPointHook(nullptr); }
    // A copy's destructor would remove the hook while the first object was still counting.
    CountingOffers(const CountingOffers&) = delete;
    CountingOffers& operator=(const CountingOffers&) = delete;
    // The hook is a plain function with no object to reach, hence a static counter; it is atomic
    // so that offers from several threads are all counted.
    static inline std::atomic<int> offers{0};

private:
    static void hook(const char* name) {
        // Wrapping the name in a string_view compares the characters, not the pointers. Other test
        // points are ignored.
        if (std::string_view(name) == "parallel:offered") {
            ++offers;
        }
    }
};

// The library links a thread pool of its own, with a limit of its own; the binder hands it the
// program's, so that a paced run (CPU option 1 or 2) lists with no helper thread there either,
// and an unpaced one on the program's helpers.
TEST(VimoLibrary, APacedRunListsWithNoHelperThreadInTheLibrary) {
    testing_support::TempTree tree;
    for (int i = 0; i < 300; ++i) {
        tree.file("d/f" + std::to_string(i));
    }
    // A copy of the library of its own, loaded afresh: no thread of an earlier listing of this
    // process is there already.
    tree.folder("lib");
    std::filesystem::copy_file(platform::programFolder() + kVimoModuleFileName,
                               tree.native("lib/libVimoModule.so"));
    CVimoLibrary binder(tree.native("lib/libVimoModule.so"));
    ASSERT_TRUE(binder.Load());
    // The limit is read before the paced object below exists, so that the last line can put back
    // the value other tests expect.
    const unsigned savedLimit = platform::ParallelWork::helperLimit();
    core::CTempDialog lists;
    core::CCmnFunc paced(lists, 1);
    // Each call fills a table of its own, so the 300 rows come from that listing alone. The check
    // inside is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    const auto listedRows = [&] {
        WorkTable rows;
        std::u16string extension;
        std::int32_t code = 0;
        ScopedListOptions options;
        EXPECT_TRUE(binder.GetFileLST(&rows, nullptr, tree.path("d"), extension, u"", 0, true,
                                      false, false, &code, &options));
        return rows.count();
    };
    // Counted after the load, so that only threads started by the listing itself can change the
    // number.
    const std::size_t threadsBefore = threadCount();
    {
        // The hook sits in the program's pool, so a thread the library started by itself would
        // show only in the thread count checked after this block.
        const CountingOffers counting;
        EXPECT_EQ(listedRows(), 300);
        EXPECT_EQ(CountingOffers::offers.load(), 0);
    }
    EXPECT_EQ(threadCount(), threadsBefore) << "a helper thread was started";

    // This overrides the paced limit while the same library stays loaded. The listing must now
    // offer work and still return the same 300 rows.
    platform::ParallelWork::setHelperLimit(2);
    {
        const CountingOffers counting;
        EXPECT_EQ(listedRows(), 300);
        EXPECT_GT(CountingOffers::offers.load(), 0) << "the listing is not on the program's pool";
    }
    platform::ParallelWork::setHelperLimit(savedLimit);
}

} // namespace
