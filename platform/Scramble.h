// SPDX-License-Identifier: GPL-3.0-or-later
// The scrambling of the download site's files: the content is a sequence of little-endian
// 16-bit words, word p plus key word (p mod 10), modulo 65,536.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

using ScrambleKey = std::array<std::uint16_t, 10>;

// The key the build was configured with (the DUSTRA_SCRAMBLE_KEY setting).
const ScrambleKey& defaultScrambleKey();

// Descrambles bytes in place. offset is the position of bytes[0] in the whole file and must be
// even; a final odd byte counts as a word whose upper byte is 0.
void descramble(unsigned char* bytes, std::size_t size, std::uint64_t offset,
                const ScrambleKey& key);
void scramble(unsigned char* bytes, std::size_t size, std::uint64_t offset, const ScrambleKey& key);

} // namespace platform
