// SPDX-License-Identifier: GPL-3.0-or-later
// The program's work table: the row operations the library relies on.
#include "core/WorkTable.h"

#include <gtest/gtest.h>

namespace {

// Copies the first cell of every row, top to bottom, so that a whole table can be compared in one
// line.
std::vector<std::u16string> firstColumn(const WorkTable& table) {
    std::vector<std::u16string> texts;
    for (int row = 0; row < table.count(); ++row) {
        texts.emplace_back(table.cell(row, 0));
    }
    return texts;
}

// insertRow returns the row where the text really landed. The column grows b; b d; a b d; a b c d;
// and index 99 on four rows becomes row 4.
TEST(WorkTable, InsertsAtTheEndOnTopAndBetween) {
    WorkTable table(3);
    EXPECT_EQ(table.insertRow(0, u"b"), 0);
    EXPECT_EQ(table.insertRow(table.count(), u"d"), 1);
    EXPECT_EQ(table.insertRow(0, u"a"), 0);
    EXPECT_EQ(table.insertRow(2, u"c"), 2);
    EXPECT_EQ(table.insertRow(99, u"e"), 4) << "an index past the end appends";
    EXPECT_EQ(firstColumn(table), (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));
}

TEST(WorkTable, TakesRowsFromTheFrontLikeAQueue) {
    WorkTable table(2);
    for (const char16_t* text : {u"a", u"b", u"c"}) {
        // The second column repeats the first, so the check after the deletion can tell that whole
        // rows move up, not just their first cells.
        table.setCell(table.insertRow(table.count(), text), 1, text);
    }
    table.deleteFirstRow();
    EXPECT_EQ(firstColumn(table), (std::vector<std::u16string>{u"b", u"c"}));
    EXPECT_EQ(table.cell(0, 1), u"b");
    // Inserting on top right after a removal from the front must not bring the removed "a" back.
    table.insertRow(0, u"top");
    table.insertRow(table.count(), u"end");
    EXPECT_EQ(firstColumn(table), (std::vector<std::u16string>{u"top", u"b", u"c", u"end"}));
    // Four rows are left and five deletions follow; the one too many must do nothing, and the
    // table must still take rows afterwards.
    for (int i = 0; i < 5; ++i) {
        table.deleteFirstRow(); // the last call finds the table empty
    }
    EXPECT_EQ(table.count(), 0);
    table.insertRow(0, u"again");
    EXPECT_EQ(firstColumn(table), (std::vector<std::u16string>{u"again"}));
}

TEST(WorkTable, MissingCellsReadEmptyAndIgnoreWrites) {
    // Three columns make 2 the last valid index, so column 3 is the first one outside.
    WorkTable table(3);
    table.insertRow(0, u"row");
    table.setCell(0, 2, u"last");
    table.setCell(0, 3, u"beyond the columns");
    table.setCell(5, 0, u"no such row");
    EXPECT_EQ(table.cell(0, 2), u"last");
    EXPECT_TRUE(table.cell(0, 3).empty());
    EXPECT_TRUE(table.cell(0, 1).empty());
    EXPECT_TRUE(table.cell(1, 0).empty());
    EXPECT_TRUE(table.cell(-1, 0).empty());
    // The write to row 5 was dropped; it did not add rows to reach that index.
    EXPECT_EQ(table.count(), 1);
}

TEST(WorkTable, SharedNeighbourTextsStayIndependent) {
    WorkTable table;
    for (int row = 0; row < 3; ++row) {
        table.insertRow(row, u"name");
        table.setCell(row, 6, u"/same/folder/");
    }
    // Neighbouring rows hold equal texts here, so any storage they share must be split on this
    // write: the rows above and below keep /same/folder/.
    table.setCell(1, 6, u"/other/");
    EXPECT_EQ(table.cell(0, 6), u"/same/folder/");
    EXPECT_EQ(table.cell(1, 6), u"/other/");
    EXPECT_EQ(table.cell(2, 6), u"/same/folder/");
}

TEST(WorkTable, HoldsTextsLargerThanABlockAndEmptiesWhole) {
    WorkTable table;
    // (1 << 20) + 5 is 1,048,581 characters. The small rows before and after it show that an
    // oversized text disturbs neither its predecessor nor what is stored next.
    const std::u16string huge((1 << 20) + 5, u'x');
    table.insertRow(0, u"small");
    table.insertRow(1, huge);
    table.insertRow(2, u"after");
    EXPECT_EQ(table.cell(0, 0), u"small");
    EXPECT_EQ(table.cell(1, 0), huge);
    EXPECT_EQ(table.cell(2, 0), u"after");
    table.deleteAll();
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.insertRow(0, u"again"), 0);
    EXPECT_EQ(table.cell(0, 0), u"again");
}

// A cleared table refills its kept memory; texts of the new rows never mix with the old ones.
TEST(WorkTable, RefillsKeptMemoryAndReleasesItWhenEmpty) {
    WorkTable table;
    // Every row goes in on top, so the order is reversed: the text numbered 0 ends at the bottom.
    // The letter tells the fills apart, and the final digit tells neighbouring rows apart.
    auto fill = [&](char16_t letter, int rows) {
        table.deleteAll();
        for (int row = 0; row < rows; ++row) {
            table.insertRow(0, std::u16string(300, letter) + std::u16string(1, u'0' + row % 10));
            table.setCell(0, 6, std::u16string(1, letter));
        }
    };
    fill(u'a', 8000); // several blocks
    // The second fill is smaller than the first, so old texts could still lie in the kept memory;
    // any letter a found below would be one of them.
    fill(u'b', 5000);
    ASSERT_EQ(table.count(), 5000);
    for (int row = 0; row < table.count(); ++row) {
        // Turns a row into its insertion number: of 5000 rows, row 0 holds number 4999 and ends in
        // 9, and row 4999 holds number 0.
        const int newest = table.count() - 1 - row;
        ASSERT_EQ(table.cell(row, 0),
                  std::u16string(300, u'b') + std::u16string(1, u'0' + newest % 10));
        ASSERT_EQ(table.cell(row, 6), u"b");
    }
    table.releaseMemory();
    EXPECT_EQ(table.count(), 5000) << "a filled table keeps its rows";
    // The memory can go only once the rows are gone, so deleteAll() comes first. The table must
    // then work like a new one.
    table.deleteAll();
    table.releaseMemory();
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.insertRow(0, u"fresh"), 0);
    EXPECT_EQ(table.cell(0, 0), u"fresh");
}

} // namespace
