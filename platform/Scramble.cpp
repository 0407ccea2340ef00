// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Scramble.h"

#include "dustra/BuildSettings.h"

namespace platform {
namespace {

// Adds or subtracts a repeating key in place, one word at a time, through a shared loop. The key
// position follows from the file offset, so a file can be processed in separate pieces, each
// starting at an even offset.
template <typename Operation>
void transformWords(unsigned char* bytes, std::size_t size, std::uint64_t offset,
                    const ScrambleKey& key, Operation operation) {
    // Offset 24 is word 12, which takes key[2].
    std::uint64_t word = offset / 2;
    for (std::size_t i = 0; i < size; i += 2, ++word) {
        const bool hasHighByte = i + 1 < size;
        const auto value =
            static_cast<std::uint16_t>(bytes[i] | (hasHighByte ? bytes[i + 1] << 8 : 0));
        const std::uint16_t result = operation(value, key[word % key.size()]);
        bytes[i] = static_cast<unsigned char>(result & 0xFF);
        // For a final odd byte the result's upper half is dropped: 0x01 minus 0x0002 gives 0xFFFF,
        // stored as 0xFF.
        if (hasHighByte) {
            bytes[i + 1] = static_cast<unsigned char>(result >> 8);
        }
    }
}

} // namespace

const ScrambleKey& defaultScrambleKey() {
    static const ScrambleKey key = {DUSTRA_SCRAMBLE_KEY};
    return key;
}

void descramble(unsigned char* bytes, std::size_t size, std::uint64_t offset,
                const ScrambleKey& key) {
    transformWords(bytes, size, offset, key, [](std::uint16_t value, std::uint16_t k) {
        // The subtraction is done in int; the cast wraps a negative difference, so 1 - 2 becomes
        // 65,535.
        return static_cast<std::uint16_t>(value - k);
    });
}

void scramble(unsigned char* bytes, std::size_t size, std::uint64_t offset,
              const ScrambleKey& key) {
    transformWords(bytes, size, offset, key, [](std::uint16_t value, std::uint16_t k) {
        return static_cast<std::uint16_t>(value + k);
    });
}

} // namespace platform
