// SPDX-License-Identifier: GPL-3.0-or-later
// Large blocks of UTF-16 units for tables of many short texts: one allocation holds the texts
// of thousands of rows, and a text never moves once stored.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace platform {

class TextBlock {
public:
    static constexpr std::size_t kUnits = std::size_t{1} << 20; // 2 MB

    // A block for at least minimumUnits units (more than kUnits for one very long text).
    explicit TextBlock(std::size_t minimumUnits = kUnits);

    std::size_t capacity() const { return capacity_; }
    std::size_t used() const { return used_; }
    [[nodiscard]] bool fits(std::size_t units) const { return used_ + units <= capacity_; }
    // Appends text (which must fit) and returns the offset where it starts.
    std::size_t append(std::u16string_view text);
    // Forgets the texts; the memory stays for the next ones.
    void reset() { used_ = 0; }
    std::u16string_view at(std::size_t offset, std::size_t length) const {
        return std::u16string_view(units_.get() + offset, length);
    }

private:
    std::unique_ptr<char16_t[]> units_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

} // namespace platform
