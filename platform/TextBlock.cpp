// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TextBlock.h"

#include <algorithm>

namespace platform {

// Allocates one uninitialized block that append fills from the front. Append checks no room, so
// callers ask fits first and keep the offset for at.
TextBlock::TextBlock(std::size_t minimumUnits)
    : units_(std::make_unique_for_overwrite<char16_t[]>(std::max(kUnits, minimumUnits))),
      capacity_(std::max(kUnits, minimumUnits)) {}

std::size_t TextBlock::append(std::u16string_view text) {
    const std::size_t offset = used_;
    std::copy(text.begin(), text.end(), units_.get() + used_);
    used_ += text.size();
    return offset;
}

} // namespace platform
