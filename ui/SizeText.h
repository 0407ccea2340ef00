// SPDX-License-Identifier: GPL-3.0-or-later
// Counts and sizes as the review lists (実行前に確認, 元に戻す) show them to a person: counts with
// thousands separators, sizes in the largest unit that keeps a number below 1,024 (KB, MB, GB,
// TB, 1,024 each), with the exact bytes for a tooltip.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// 12,004
[[nodiscard]] std::u16string GroupedCount(std::uint64_t count);
// 512 バイト, 3.3 MB, 912 KB, 12.5 GB: one decimal below 100 of the unit, none from there on.
[[nodiscard]] std::u16string ReadableSize(std::uint64_t bytes);
// 3,482,113 バイト
[[nodiscard]] std::u16string ExactSize(std::uint64_t bytes);

} // namespace ui
