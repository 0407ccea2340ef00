// SPDX-License-Identifier: GPL-3.0-or-later
// The program's work lists: plain tables of UTF-16 text rows. Texts live in large shared
// blocks rather than one allocation per cell, because a listing of a whole tree holds
// hundreds of thousands of rows.
#pragma once

#include "library/VimoModule.h"
#include "platform/TextBlock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class WorkTable final : public WorkList {
public:
    static constexpr int kMaxColumns = 7;

    explicit WorkTable(int columnCount = kMaxColumns);

    int count() const override { return static_cast<int>(rows_.size() - front_); }
    int insertRow(int index, std::u16string_view column0) override;
    void setCell(int row, int column, std::u16string_view text) override;
    std::u16string_view cell(int row, int column) const override;
    // Empties the table but keeps its memory for the next fill, as the sort's rebuild refills
    // it at once; releaseMemory() gives it back.
    void deleteAll() override;
    // Removes row 0 in constant time (the execution list's queue takes rows from the front).
    // Its texts stay in their blocks until the table is emptied.
    void deleteFirstRow();
    // Removes every row for which drop(row) is true (row numbers as before the call); the
    // others keep their order. Their texts stay in their blocks until the table is emptied.
    void removeRowsIf(const std::function<bool(int row)>& drop);
    void setRedraw(bool) override {}

    // Frees the memory an emptied table kept; owners call it when a task is over.
    void releaseMemory();

    int columnCount() const { return columnCount_; }

private:
    // A text's place: the block number times TextBlock::kUnits plus its offset in the block.
    // A text longer than a block gets a block of its own and starts at its offset 0.
    struct CellRef {
        std::uint32_t position = 0;
        std::uint32_t length = 0;
    };
    using Row = std::array<CellRef, kMaxColumns>;

    CellRef store(std::u16string_view text);
    std::u16string_view textOf(const CellRef& ref) const;
    Row& rowAt(int row) { return rows_[front_ + static_cast<std::size_t>(row)]; }
    const Row& rowAt(int row) const { return rows_[front_ + static_cast<std::size_t>(row)]; }
    void makeRoomAtFront();

    int columnCount_;
    // Rows live at rows_[front_] onwards; the free places before them make inserting on top,
    // which folder rows do, as cheap as appending.
    std::vector<Row> rows_;
    std::size_t front_ = 0;
    Row lastStored_{}; // per column, the text stored last
    // A cell set again leaves its old text in its block until deleteAll().
    std::vector<platform::TextBlock> blocks_;
    std::size_t currentBlock_ = 0; // the block texts are appended to
};
