// The program's work lists: plain tables of UTF-16 text rows. Texts live in large shared
// blocks rather than one allocation per cell, because a listing of a whole tree holds
// hundreds of thousands of rows.
#pragma once

#include "library/VimoModule.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class WorkTable final : public WorkList {
public:
    static constexpr int kMaxColumns = 7;

    explicit WorkTable(int columnCount = kMaxColumns);

    int count() const override { return static_cast<int>(rows_.size()); }
    int insertRow(int index, std::u16string_view column0) override;
    void setCell(int row, int column, std::u16string_view text) override;
    std::u16string_view cell(int row, int column) const override;
    void deleteAll() override;
    void setRedraw(bool) override {}

    int columnCount() const { return columnCount_; }

private:
    struct CellRef {
        std::uint32_t block = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    using Row = std::array<CellRef, kMaxColumns>;
    struct Block {
        std::unique_ptr<char16_t[]> units;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    CellRef store(std::u16string_view text);
    std::u16string_view textOf(const CellRef& ref) const;

    int columnCount_;
    std::deque<Row> rows_;
    // A cell set again leaves its old text in its block until deleteAll().
    std::vector<Block> blocks_;
};
