#include "core/WorkTable.h"

#include <algorithm>

namespace {
constexpr std::size_t kBlockUnits = 1 << 20;
}

WorkTable::WorkTable(int columnCount) : columnCount_(std::clamp(columnCount, 1, kMaxColumns)) {}

int WorkTable::insertRow(int index, std::u16string_view column0) {
    const int at = std::clamp(index, 0, count());
    Row row{};
    row[0] = store(column0);
    if (at == count()) {
        rows_.push_back(row);
    } else if (at == 0) {
        rows_.push_front(row);
    } else {
        rows_.insert(rows_.begin() + at, row);
    }
    return at;
}

void WorkTable::setCell(int row, int column, std::u16string_view text) {
    if (row < 0 || row >= count() || column < 0 || column >= columnCount_) {
        return;
    }
    // Rows of one folder repeat their folder and type texts: share the neighbour's copy.
    if (row > 0) {
        const CellRef& above = rows_[static_cast<std::size_t>(row) - 1][column];
        if (textOf(above) == text) {
            rows_[static_cast<std::size_t>(row)][column] = above;
            return;
        }
    }
    rows_[static_cast<std::size_t>(row)][column] = store(text);
}

std::u16string_view WorkTable::cell(int row, int column) const {
    if (row < 0 || row >= count() || column < 0 || column >= columnCount_) {
        return {};
    }
    return textOf(rows_[static_cast<std::size_t>(row)][column]);
}

void WorkTable::deleteAll() {
    rows_.clear();
    rows_.shrink_to_fit();
    blocks_.clear();
}

WorkTable::CellRef WorkTable::store(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    if (blocks_.empty() || blocks_.back().used + text.size() > blocks_.back().capacity) {
        Block block;
        block.capacity = std::max(kBlockUnits, text.size());
        block.units = std::make_unique_for_overwrite<char16_t[]>(block.capacity);
        blocks_.push_back(std::move(block));
    }
    Block& block = blocks_.back();
    CellRef ref{static_cast<std::uint32_t>(blocks_.size() - 1),
                static_cast<std::uint32_t>(block.used), static_cast<std::uint32_t>(text.size())};
    std::copy(text.begin(), text.end(), block.units.get() + block.used);
    block.used += text.size();
    return ref;
}

std::u16string_view WorkTable::textOf(const CellRef& ref) const {
    if (ref.length == 0) {
        return {};
    }
    return std::u16string_view(blocks_[ref.block].units.get() + ref.offset, ref.length);
}
