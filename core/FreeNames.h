// SPDX-License-Identifier: GPL-3.0-or-later
// Free "(n)" names: the next numbered candidate of a name ("a.txt" -> "a(2).txt",
// "a(2).txt" -> "a(3).txt") and the step by step choice of one that is not taken.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace core {

// What a step towards a free name found (StepToFreeName, CCmnFunc::NextFreeName).
inline constexpr int kNameFree = 0;
inline constexpr int kNameTaken = 1;
inline constexpr int kNameFailed = 9;

// Whether a name is taken, as the caller sees it (on disk, beneath held folders, in a dry run).
using NameTaken = std::function<bool(std::u16string_view path)>;

// The name after path: its stem's "(n)" suffix counted up, or "(2)" added to a stem without
// one; the extension stays, and the leading dot of a hidden name is part of the stem.
std::u16string NextNameCandidate(std::u16string_view path);

// kNameFree when taken says path is free; otherwise path becomes the next "(n)" candidate and
// the result tells whether that is taken too (kNameTaken: ask again). kNameFailed, path
// unchanged, when the candidate would not fit a path buffer.
int StepToFreeName(std::u16string& path, const NameTaken& taken);

} // namespace core
