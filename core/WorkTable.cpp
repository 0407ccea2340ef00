// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WorkTable.h"

#include "platform/Text.h"

#include <algorithm>
#include <stdexcept>

WorkTable::WorkTable(int columnCount) : columnCount_(std::clamp(columnCount, 1, kMaxColumns)) {}

int WorkTable::insertRow(int index, std::u16string_view column0) {
    const int at = std::clamp(index, 0, count());
    Row row{};
    row[0] = store(column0);
    lastStored_[0] = row[0];
    if (at == count()) {
        rows_.push_back(row);
    } else if (at == 0) {
        if (front_ == 0) {
            makeRoomAtFront();
        }
        rows_[--front_] = row;
    } else {
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(front_) + at, row);
    }
    return at;
}

// Doubles the free places before the rows, so inserting n rows on top costs O(n) in all.
void WorkTable::makeRoomAtFront() {
    const std::size_t room = std::max<std::size_t>(16, rows_.size());
    rows_.insert(rows_.begin(), room, Row{});
    front_ = room;
}

void WorkTable::setCell(int row, int column, std::u16string_view text) {
    if (row < 0 || row >= count() || column < 0 || column >= columnCount_) {
        return;
    }
    // Rows of one folder repeat their folder and type texts: a text equal to the one last
    // stored in the column (the row above, while rows are appended) shares its copy.
    CellRef& last = lastStored_[static_cast<std::size_t>(column)];
    if (!platform::sameText(textOf(last), text)) {
        last = store(text);
    }
    rowAt(row)[static_cast<std::size_t>(column)] = last;
}

std::u16string_view WorkTable::cell(int row, int column) const {
    if (row < 0 || row >= count() || column < 0 || column >= columnCount_) {
        return {};
    }
    return textOf(rowAt(row)[static_cast<std::size_t>(column)]);
}

void WorkTable::deleteFirstRow() {
    if (count() == 0) {
        return;
    }
    ++front_;
    if (count() == 0) {
        deleteAll(); // the blocks become free again
    }
}

void WorkTable::removeRowsIf(const std::function<bool(int row)>& drop) {
    std::vector<Row> kept;
    kept.reserve(static_cast<std::size_t>(count()));
    for (int row = 0; row < count(); ++row) {
        if (!drop(row)) {
            kept.push_back(rowAt(row));
        }
    }
    rows_ = std::move(kept);
    front_ = 0;
}

void WorkTable::deleteAll() {
    lastStored_ = {};
    rows_.clear();
    front_ = 0;
    // Only blocks of the standard size are reused: positions assume them.
    std::erase_if(blocks_, [](const platform::TextBlock& block) {
        return block.capacity() != platform::TextBlock::kUnits;
    });
    for (platform::TextBlock& block : blocks_) {
        block.reset();
    }
    currentBlock_ = 0;
}

void WorkTable::releaseMemory() {
    if (count() != 0) {
        return;
    }
    rows_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    currentBlock_ = 0;
}

WorkTable::CellRef WorkTable::store(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    while (currentBlock_ < blocks_.size() && !blocks_[currentBlock_].fits(text.size())) {
        ++currentBlock_;
    }
    if (currentBlock_ == blocks_.size()) {
        // Positions are 32 bits: 4,096 blocks of 2 MB of text, far beyond any listing.
        if (blocks_.size() >= (std::size_t{1} << 32) / platform::TextBlock::kUnits) {
            throw std::length_error("work table full");
        }
        blocks_.emplace_back(text.size());
    }
    const std::size_t offset = blocks_[currentBlock_].append(text);
    const std::size_t position = currentBlock_ * platform::TextBlock::kUnits + offset;
    return {static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(text.size())};
}

std::u16string_view WorkTable::textOf(const CellRef& ref) const {
    if (ref.length == 0) {
        return {};
    }
    const std::size_t block = ref.position / platform::TextBlock::kUnits;
    const std::size_t offset = ref.position % platform::TextBlock::kUnits;
    return blocks_[block].at(offset, ref.length);
}
