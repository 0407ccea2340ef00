// SPDX-License-Identifier: GPL-3.0-or-later
// The texts a listing row carries: size text, type text, date, size key and order key.
#pragma once

#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vimo {

inline constexpr std::u16string_view kFolderTypeText = u"ファイル フォルダ";
inline constexpr std::u16string_view kFolderRowTypeText = u"フォルダ";
inline constexpr std::u16string_view kFileTypeSuffix = u" ファイル";

// "%g" of the size in the largest fitting unit, cut two digits after the point: 1.04 MB.
std::u16string sizeText(std::uint64_t bytes);
// The size text of a size key, the key read as a signed 64-bit decimal number.
std::u16string sizeTextOfKey(std::u16string_view sizeKey);
// The size as 32 decimal digits, so that text order is numeric order.
std::u16string sizeKey(std::uint64_t bytes);
// "1" for a folder or "2" for a file, then the enumeration position in 8 digits.
std::u16string orderKey(bool folder, std::uint32_t position);
// The extension after the last "." followed by " ファイル", or "ファイル" without a ".".
std::u16string typeText(std::u16string_view name);
// "%04d/%02d/%02d %02d:%02d:%02d".
std::u16string dateText(const platform::CivilTime& time);

// Writes value as exactly width decimal digits ending just before end (leading zeros; higher
// digits of a value too large are dropped). The key and date fields of every row are written
// with it, without a formatting call.
void writeDigits(char16_t* end, std::size_t width, std::uint64_t value);

} // namespace vimo
