// SPDX-License-Identifier: GPL-3.0-or-later
// The caller's cancel flag (ListOptions::cancelFlag) set in the middle of a routine: every lister
// stops before its next entry, also below a subfolder it entered, and keeps what it listed; the
// sort and the rebuild stop before their next row and say so. The flag is set by the list
// itself at a chosen row, the way a stop request arrives while the routine runs.
#include "TempTree.h"
#include "core/WorkTable.h"
#include "library/VimoModule.h"
#include "platform/Text.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace {

using testing_support::TempTree;

// A work table that sets cancel when its row number insertAt is inserted, or when a cell of
// row readAt is first read (-1: never).
class CancellingList final : public WorkList {
public:
    CancellingList(std::atomic<std::int32_t>& cancel, int insertAt, int readAt = -1)
        : cancel_(cancel), insertAt_(insertAt), readAt_(readAt) {}

    int count() const override { return rows.count(); }
    int insertRow(int index, std::u16string_view column0) override {
        ++inserted_;
        if (inserted_ == insertAt_) {
            cancel_ = 1;
        }
        return rows.insertRow(index, column0);
    }
    void setCell(int row, int column, std::u16string_view text) override {
        rows.setCell(row, column, text);
    }
    std::u16string_view cell(int row, int column) const override {
        if (row == readAt_) {
            cancel_ = 1;
        }
        return rows.cell(row, column);
    }
    void deleteAll() override { rows.deleteAll(); }
    void setRedraw(bool) override {}

    WorkTable rows;

private:
    std::atomic<std::int32_t>& cancel_;
    int insertAt_;
    int readAt_;
    int inserted_ = 0;
};

// Three subfolders of ten files each: a descending listing of "d" enters one after the other.
void makeTree(TempTree& tree) {
    for (const char* folder : {"d/s1/", "d/s2/", "d/s3/"}) {
        for (int i = 0; i < 10; ++i) {
            tree.file(std::string(folder) + "f" + std::to_string(i) + ".txt", "x");
        }
    }
}

TEST(Cancel, EachListerStopsBeforeTheEntryAfterTheFlag) {
    enum class Lister { Files, FilesDescending, Plain, PlainDescending, Folders };
    const struct {
        const char* what;
        Lister lister;
        const char* folder;
        int cancelAt; // the row whose insertion sets the flag
    } cases[] = {
        {"GetFileLST in one folder", Lister::Files, "d/s1", 3},
        // In the second subfolder entered: neither it nor its parent lists another entry.
        {"GetFileLST in a subfolder it entered", Lister::FilesDescending, "d", 15},
        {"bMakeLST in one folder", Lister::Plain, "d/s1", 4},
        {"bMakeLST in a subfolder it entered", Lister::PlainDescending, "d", 12},
        {"GetFolderLST", Lister::Folders, "d", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        makeTree(tree);
        std::atomic<std::int32_t> cancel{0};
        CancellingList list(cancel, c.cancelAt);
        std::int32_t code = 0;
        std::int32_t counted = 0;
        ListOptions options;
        options.cancelFlag = &cancel;
        options.rowCounter = &counted;
        char16_t pattern[platform::kPathCapacity] = {};
        char16_t prefix[platform::kPathCapacity] = {};
        switch (c.lister) {
        case Lister::Files:
        case Lister::FilesDescending:
            options.descend = c.lister == Lister::FilesDescending ? 1 : 0;
            EXPECT_TRUE(platform::copyToBuffer(tree.path(c.folder) + u"/*.*", pattern));
            EXPECT_EQ(GetFileLST(&list, nullptr, pattern, prefix, 2, 1, 0, 0, 0, &code, &options),
                      1);
            EXPECT_EQ(counted, c.cancelAt);
            break;
        case Lister::Plain:
        case Lister::PlainDescending:
            options.descend = c.lister == Lister::PlainDescending ? 1 : 0;
            EXPECT_TRUE(platform::copyToBuffer(tree.path(c.folder) + u"/*.*", pattern));
            // Mode 0 leaves folders out before it would enter them; mode 2 enters them.
            EXPECT_EQ(
                bMakeLST(&list, nullptr, pattern, options.descend == 1 ? 2 : 0, 0, &code, &options),
                1);
            break;
        case Lister::Folders:
            EXPECT_TRUE(platform::copyToBuffer(tree.path(c.folder), pattern));
            EXPECT_EQ(GetFolderLST(&list, pattern, 0, 0, &code, &options), 1);
            break;
        }
        EXPECT_EQ(list.count(), c.cancelAt) << "no entry after the flag";
        EXPECT_EQ(code, 0) << "a stop is no failure";
    }
}

// Rows in the listing layout: names and size keys the sort by size reverses.
void fillRows(WorkList& list, int rows) {
    for (int row = 0; row < rows; ++row) {
        const int at = list.insertRow(list.count(), u"f" + platform::decimalText(row));
        std::u16string key = platform::decimalText(rows - row);
        key.insert(0, 32 - key.size(), u'0');
        list.setCell(at, listing::kSizeKey, key);
        list.setCell(at, listing::kModified, u"2008/01/01 10:00:00");
        list.setCell(at, listing::kOrderKey, u"200000003");
    }
}

TEST(Cancel, TheSortStopsBeforeTheRowAfterTheFlagAndHandsOutNothing) {
    for (const int cancelAt : {0, 40, 99}) {
        SCOPED_TRACE(cancelAt);
        std::atomic<std::int32_t> cancel{0};
        CancellingList list(cancel, -1, cancelAt);
        fillRows(list, 100);
        ListOptions options;
        options.cancelFlag = &cancel;
        std::uint8_t descending = 0;
        SortArray* array = nullptr;
        std::int32_t code = 0;
        EXPECT_EQ(bSortItem(&list, u"/data/", 1, &descending, &array, &code, &options), 0);
        EXPECT_EQ(array, nullptr);
        EXPECT_EQ(descending, 0) << "the direction stays for the next sort";
        EXPECT_EQ(code, 0);
        EXPECT_EQ(list.count(), 100) << "the listing itself is left alone";
    }
}

TEST(Cancel, TheRebuildStopsBeforeTheRowAfterTheFlag) {
    std::atomic<std::int32_t> cancel{0};
    CancellingList list(cancel, 100 + 25); // the rows filled, then 25 rebuilt
    fillRows(list, 100);
    ListOptions options;
    options.cancelFlag = &cancel;
    std::uint8_t descending = 0;
    SortArray* array = nullptr;
    std::int32_t code = 0;
    ASSERT_EQ(bSortItem(&list, u"/data/", 1, &descending, &array, &code, &options), 1);
    EXPECT_EQ(bReMakeLST(&list, nullptr, &array, 1, &code, &options), 0);
    ReleaseSortArray(array);
    EXPECT_EQ(list.count(), 25);
    EXPECT_EQ(list.rows.cell(0, listing::kName), u"f99") << "the rows before it, in sorted order";
    EXPECT_EQ(code, 0);
}

} // namespace
