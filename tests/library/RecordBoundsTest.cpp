// SPDX-License-Identifier: GPL-3.0-or-later
// Every routine of the built libVimoModule.so, bound by name as a third party would, given its
// records, texts, flags and cells each placed at the very end of a page that a page without
// access follows: a routine that reads or writes one byte beyond what it was given faults.
#include "RecordingMessageBox.h"
#include "TempTree.h"
#include "core/WorkTable.h"
#include "library/VimoModule.h"
#include "platform/SharedLibrary.h"

#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using testing_support::TempTree;

// Memory whose last usable byte is followed by a page without access.
class GuardedPlace {
public:
    // Maps two pages in one piece and takes all access from the second, so the boundary lies at a
    // known address. With 4096-byte pages, a read at offset 4096 faults while offset 4095 is still
    // good.
    GuardedPlace() {
        void* pages =
            ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            throw std::bad_alloc();
        }
        base_ = static_cast<char*>(pages);
        if (::mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            throw std::bad_alloc();
        }
    }
    // Gives back the memory and runs no destructor of what place made in it, so it suits types
    // that need none. Pointers handed out by this object end with it.
    ~GuardedPlace() { ::munmap(base_, 2 * page_); }
    // A copy would unmap the same pages a second time.
    GuardedPlace(const GuardedPlace&) = delete;
    GuardedPlace& operator=(const GuardedPlace&) = delete;

    // A T made at the end of the usable page (T's size keeps its own alignment there).
    template <typename T> T* place() {
        static_assert(sizeof(T) % alignof(T) == 0);
        // The boundary is page aligned, so stepping back by a multiple of the alignment keeps the
        // object aligned. The parentheses value-initialise it: a plain integer or pointer starts
        // at zero or null. Another call on the same object builds over the previous one.
        return new (base_ + page_ - sizeof(T)) T();
    }
    // text and its terminator, ending the usable page.
    char16_t* text(std::u16string_view text) {
        // For "row" this steps back four units, three letters and the terminator, so the text
        // starts 8 bytes before the boundary. The length is not checked: text and terminator must
        // fit in one page. A later call overwrites the earlier text, so texts needed at the same
        // time each need their own place.
        auto* at = reinterpret_cast<char16_t*>(base_ + page_) - (text.size() + 1);
        std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
        at[text.size()] = 0;
        return at;
    }
    // A zeroed buffer of units units, ending the usable page.
    char16_t* buffer(std::size_t units) {
        auto* at = reinterpret_cast<char16_t*>(base_ + page_) - units;
        std::memset(at, 0, units * sizeof(char16_t));
        return at;
    }

private:
    const std::size_t page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    char* base_ = nullptr;
};

class RecordBounds : public testing::Test {
protected:
    // The sizes 10, 20 and 30 add up to 60, the total the folder size check expects. The one file
    // in d/sub tells descending listings, with three rows, from flat ones, with two.
    void SetUp() override {
        ASSERT_TRUE(library.load(kVimoModuleFileName)) << library.lastError();
        tree.sizedFile("d/a.txt", 10);
        tree.sizedFile("d/b.txt", 20);
        tree.sizedFile("d/sub/c.txt", 30);
    }

    template <typename Function> Function bind(const char* name) {
        auto function = reinterpret_cast<Function>(library.symbol(name));
        // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
        // this method returns one.
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    // The options record as the callers by name lay it out, zeroed, at a page's end.
    ListOptions* options(GuardedPlace& place) {
        auto* record = place.place<ListOptions>();
        // Wiping after construction also clears any default the type gives its fields, so the
        // record has descend off and no row counter until the test sets them. Another call on the
        // same place resets the record at the same address.
        std::memset(static_cast<void*>(record), 0, sizeof(ListOptions));
        return record;
    }

    platform::SharedLibrary library;
    TempTree tree;
    WorkTable list;
};

TEST_F(RecordBounds, TheListersTheSortAndTheRebuildReadNothingBeyondTheirArguments) {
    GuardedPlace patternPlace, prefixPlace, codePlace, optionsPlace, counterPlace;
    const std::u16string folder = tree.path("d") + u"/";
    auto* code = codePlace.place<std::int32_t>();
    ListOptions* record = options(optionsPlace);
    record->descend = 1;
    record->rowCounter = counterPlace.place<std::int32_t>();

    // Descending brings in d/sub/c.txt beside the two files of d, hence three rows, and the
    // counter reached through the record agrees with the list.
    ASSERT_EQ(bind<GetFileLSTFn>("GetFileLST")(&list, nullptr, patternPlace.text(folder + u"*.*"),
                                               prefixPlace.text(u""), 2, 1, 0, 0, 0, code, record),
              1);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(*record->rowCounter, 3);

    record = options(optionsPlace);
    ASSERT_EQ(bind<bMakeLSTFn>("bMakeLST")(&list, nullptr, patternPlace.text(folder + u"*.txt"), 0,
                                           1, code, record),
              1);
    // The fresh record no longer descends, so d/sub/c.txt drops out. The count of 2 also shows
    // that the rows of the previous listing were replaced.
    EXPECT_EQ(list.count(), 2);

    GuardedPlace directionPlace, arrayPlace;
    auto* descending = directionPlace.place<std::uint8_t>();
    auto** array = arrayPlace.place<SortArray*>();
    record = options(optionsPlace);
    ASSERT_EQ(bind<bSortItemFn>("bSortItem")(&list, patternPlace.text(folder), 1, descending, array,
                                             code, record),
              1);
    // Asserted before use, since the rebuild takes the array through this slot and the caller must
    // release it afterwards.
    ASSERT_NE(*array, nullptr);
    ASSERT_EQ(bind<bReMakeLSTFn>("bReMakeLST")(&list, nullptr, array, 1, code, record), 1);
    ReleaseSortArray(*array);
    EXPECT_EQ(list.count(), 2);

    record = options(optionsPlace);
    ASSERT_EQ(
        bind<GetFolderLSTFn>("GetFolderLST")(&list, patternPlace.text(folder), 0, 0, code, record),
        1);
    EXPECT_EQ(list.count(), 1);
    ASSERT_EQ(bind<bFindDirectoryFn>("bFindDirectory")(&list, patternPlace.text(folder), code, 0),
              1);
    EXPECT_EQ(list.count(), 1);

    // The program's own scoped listers read the scope record as laid out, and nothing more.
    GuardedPlace scopePlace, scopeTextPlace;
    auto* scope = scopePlace.place<ListingScope>();
    // The scope is the root of the tree, one level above the listed d, so the listings below fall
    // inside it.
    scope->folder = scopeTextPlace.text(tree.path() + u"/");
    record = options(optionsPlace);
    ASSERT_EQ(bind<DustraGetFileLSTBeneathFn>(kVimoGetFileLSTBeneathName)(
                  &list, nullptr, patternPlace.text(folder + u"*.*"), prefixPlace.text(u""), 0, 1,
                  0, 0, 0, code, record, scope),
              1);
    EXPECT_EQ(list.count(), 2);
    record = options(optionsPlace);
    ASSERT_EQ(bind<DustraMakeLSTBeneathFn>(kVimoMakeLSTBeneathName)(
                  &list, nullptr, patternPlace.text(folder + u"*.txt"), 0, 1, code, record, scope),
              1);
    EXPECT_EQ(list.count(), 2);
    record = options(optionsPlace);
    ASSERT_EQ(bind<DustraGetFolderLSTBeneathFn>(kVimoGetFolderLSTBeneathName)(
                  &list, patternPlace.text(folder), 0, 0, code, record, scope),
              1);
    EXPECT_EQ(list.count(), 1);
}

TEST_F(RecordBounds, TheOtherRoutinesReadNothingBeyondTheirArguments) {
    GuardedPlace requestPlace;
    auto* request = requestPlace.place<FolderSizeRequest>();
    list.insertRow(0, u"d");
    request->nameList = &list;
    request->rowCount = 1;
    const std::u16string folder = tree.path("d");
    // copy writes no terminator, so the path relies on the zeros the record started with.
    folder.copy(request->treePath, folder.size());
    request->markName[0] = u'd';
    bind<vGetSubFolderSizeFn>("vGetSubFolderSize")(request);
    EXPECT_EQ(request->totalBytes, 60);

    GuardedPlace texts[5];
    ASSERT_EQ(bind<bMakeLSTDFn>("bMakeLSTD")(&list, texts[0].text(u"row"), texts[1].text(u"1"),
                                             texts[2].text(u"2"), texts[3].text(u"3"),
                                             texts[4].text(u"4"), 1, 0),
              1);
    EXPECT_EQ(list.cell(0, 0), u"row");

    GuardedPlace outputPlace, flagPlace;
    auto* replaced = flagPlace.place<std::uint8_t>();
    // The routine is told no output length, so the caller must supply the room it counts on;
    // writing past 262 units would fault.
    char16_t* output = outputPlace.buffer(262);
    ASSERT_EQ(bind<bReplaceFn>("bReplace")(texts[0].text(u"live 2008"), texts[1].text(u"2008"),
                                           texts[2].text(u"x"), output, replaced),
              1);
    EXPECT_EQ(std::u16string(output), u"live x");
    EXPECT_EQ(*replaced, 1);

    GuardedPlace hourPlace, minutePlace, secondPlace;
    auto* hour = hourPlace.place<std::uint16_t>();
    auto* minute = minutePlace.place<std::uint16_t>();
    auto* second = secondPlace.place<std::uint16_t>();
    *hour = 1;
    *minute = 2;
    *second = 3;
    // 1 hour, 2 minutes and 3 seconds: 3600 + 120 + 3 = 3723.
    EXPECT_EQ(bind<dwGetTimeSecondFn>("dwGetTimeSecond")(hour, minute, second, 0), 3723u);
    EXPECT_EQ(bind<wGetDataDiffFn>("wGetDataDiff")(2008, 1, 1, 0) > 0, true);

    testing_support::RecordingMessageBox box;
    bind<vErrorFuncFn>("vErrorFunc")(1011, texts[0].text(u""), 0);
    EXPECT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(bind<bEditNullCheckFn>("bEditNullCheck")(nullptr, texts[1].text(u"text"),
                                                       texts[2].text(u"message"), 0),
              1);
    bind<vHeightRightTextFn>("vHeightRightText")(nullptr, texts[3].text(u"text"), 0);
    // Without a window there is nobody to choose: the output is emptied, and no more.
    char16_t* chosen = outputPlace.buffer(262);
    // buffer zeroes the units again, so without this mark an untouched output would pass for an
    // emptied one.
    chosen[0] = u'x';
    bind<vOpenFolderFn>("vOpenFolder")(texts[0].text(folder), texts[1].text(u"title"), chosen, 0,
                                       0);
    EXPECT_EQ(chosen[0], 0);

    GuardedPlace codePlace;
    auto* code = codePlace.place<std::int32_t>();
    WorkTable log(2);
    // The log carries what was done from this call to bRecovery, so both must get the same table
    // and run in this order. d/a.txt has to be present afterwards, being the source of the copy
    // that follows.
    ASSERT_EQ(bind<bMakeBakUpFn>("bMakeBakUp")(&log, texts[0].text(folder + u"/a.txt"),
                                               texts[1].text(folder + u"/e.txt"), code, 0),
              1);
    EXPECT_TRUE(tree.exists("d/e.txt"));
    ASSERT_EQ(bind<bRecoveryFn>("bRecovery")(&log, code, 0), 1);
    EXPECT_TRUE(tree.exists("d/a.txt"));
    EXPECT_EQ(bind<CopyMoveFileFn>("CopyMoveFile")(texts[0].text(folder + u"/a.txt"),
                                                   texts[1].text(folder + u"/copy.txt"), 0, 0, 0,
                                                   65536, 0),
              1u);
    EXPECT_TRUE(tree.exists("d/copy.txt"));
}

} // namespace
