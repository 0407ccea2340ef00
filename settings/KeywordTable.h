// SPDX-License-Identifier: GPL-3.0-or-later
// The keyword table of the categorised move: six slots of a keyword and an extension, in the
// byte layout of the settings data file (1,536 bytes, UTF-16LE texts of 64 units each).
#pragma once

#include <cstddef>

namespace settings {

struct KeywordSlot {
    char16_t keyword[64];   // looked for in file names
    char16_t extension[64]; // matched against the end of file names
};

struct KeywordTable {
    KeywordSlot slots[6];
};

static_assert(sizeof(KeywordSlot) == 256);
static_assert(offsetof(KeywordSlot, extension) == 128);
static_assert(sizeof(KeywordTable) == 1536);

} // namespace settings
