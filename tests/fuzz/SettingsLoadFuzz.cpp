// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds damaged data files to the settings load, in memory: the input becomes the bytes of the
// current file "Dustra_INF V2.dat", as it is or repeated up to the format's exact size (so that
// every slot holds data), and goes through settings::LoadSettingsBytes. Built as
// settings-upgrade-fuzz (DUSTRA_FUZZ_OLD_SETTINGS_FILE), the input is the old file
// "Dustra_INF.dat" and goes through ConvertSettingsV1 first, as an upgrade does; the old format
// has a target of its own because its conversion costs several times the current file's load.
// The image then has to satisfy what the load promises, checked against the file by the
// formats' documented byte offsets:
//  - the count is the stored one, at most 260, and a count of 0 gives an empty image;
//  - the header and the slots in use hold the file's bytes (an old slot's fields at their new
//    offsets, whatever the old format lacks zero), with every lastQueuedTime 0;
//  - the slots from the count on, and whatever lies past the file's end, are zero.
// Which file is read and the upgrade question belong to the file loader, which
// tests/settings/SettingsDataTest.cpp covers.
//
// Input: byte 0 selects (bit 0 repeat the bytes up to the format's exact size, bit 1 store a
// folder count of 0-261 taken from byte 1); the rest is the file.
#include "settings/SettingsData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {

#ifdef DUSTRA_FUZZ_OLD_SETTINGS_FILE
constexpr bool kOldFile = true;
#else
constexpr bool kOldFile = false;
#endif

constexpr std::size_t kImageSize = 2630068;
constexpr std::size_t kOldImageSize = 2468964;
constexpr std::size_t kEntriesAt = 6148;
constexpr std::size_t kEntrySize = 10092;
constexpr std::size_t kOldEntriesAt = 4;
constexpr std::size_t kOldEntrySize = 9496;
constexpr std::size_t kSlots = 260;
constexpr std::size_t kLastQueuedAt[] = {532, 560, 588, 616, 644, 672, 708, 10040, 10072};

// Where the fields of an old slot land in a new one. Every other byte of an upgraded slot is
// zero: the read-only and use-common flags, the spare path, SW, TR's reserved bytes and the
// two bytes after each text.
struct MovedField {
    std::size_t from;
    std::size_t to;
    std::size_t length;
};
constexpr MovedField kOldFields[] = {
    {0, 0, 522},                                               // execution path
    {524, 524, 24},     {548, 552, 24},    {572, 580, 24},     // WF, FF, EM
    {596, 608, 24},     {620, 636, 24},                        // BL, EX
    {644, 664, 32},                                            // SZ
    {676, 700, 6},                                             // TR: execute, minutes
    {688, 712, 4},      {692, 720, 522},   {1216, 1244, 522},  // music, common keyword
    {1740, 1768, 1536},                                        // music keywords
    {3276, 3304, 4},    {3280, 3312, 522}, {3804, 3836, 1536}, // image
    {5340, 5372, 4},    {5344, 5380, 522}, {5868, 5904, 1536}, // video
    {7404, 7440, 4},    {7408, 7448, 522}, {7932, 7972, 1536}, // other
    {9468, 10032, 28},                                         // PK
};

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "settings load invariant broken: %s\n", what);
        std::abort();
    }
}

template <class T> unsigned char* bytesOf(T& object) {
    return reinterpret_cast<unsigned char*>(&object);
}

// The checks read the whole 2.6 MB image for every input: plain code over the harness's own
// buffers, which the compiler vectorises, without the sanitizers' work per access and without
// coverage, which would steer the fuzzer by the checks' branches instead of the load's.
#define DUSTRA_PLAIN_LOOP __attribute__((no_sanitize("address", "undefined", "coverage")))

// Eight bytes at a time: a byte loop vectorises poorly.
DUSTRA_PLAIN_LOOP std::uint64_t wordAt(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

DUSTRA_PLAIN_LOOP bool allZero(const unsigned char* bytes, std::size_t size) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        any |= wordAt(bytes + i);
    }
    for (; i < size; ++i) {
        any |= bytes[i];
    }
    return any == 0;
}

DUSTRA_PLAIN_LOOP bool sameBytes(const unsigned char* a, const unsigned char* b, std::size_t size) {
    std::uint64_t difference = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        difference |= wordAt(a + i) ^ wordAt(b + i);
    }
    for (; i < size; ++i) {
        difference |= static_cast<std::uint64_t>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::uint32_t get32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Fills size bytes at to with the body, repeated.
void repeatInto(std::span<const std::uint8_t> body, unsigned char* to, std::size_t size) {
    std::size_t filled = std::min(body.size(), size);
    std::memcpy(to, body.data(), filled);
    while (filled < size) {
        const std::size_t more = std::min(filled, size - filled);
        std::memcpy(to + filled, to, more);
        filled += more;
    }
}

// A current file: the body as it is, or repeated up to the format's exact size. (Cut or
// zero-padded to that size it loads as it is: the load pads a short file with zeros.)
std::size_t makeCurrentFile(std::span<const std::uint8_t> body, bool repeat,
                            std::vector<unsigned char>& file) {
    if (!repeat || body.empty()) {
        file.assign(body.begin(), body.end());
    } else {
        file.resize(kImageSize);
        repeatInto(body, file.data(), kImageSize);
    }
    return file.size();
}

// An old file, read into the old image as the upgrade reads it: its first 2,468,964 bytes,
// zero-padded.
std::size_t readOldFile(std::span<const std::uint8_t> body, bool repeat,
                        settings::SettingsDataV1& old) {
    unsigned char* to = bytesOf(old);
    if (repeat && !body.empty()) {
        repeatInto(body, to, kOldImageSize);
        return kOldImageSize;
    }
    const std::size_t size = std::min(body.size(), kOldImageSize);
    if (size > 0) {
        std::memcpy(to, body.data(), size);
    }
    std::memset(to + size, 0, kOldImageSize - size);
    return size;
}

// The bytes the load reads: the file's first available bytes, zero-padded past them.
struct Source {
    const unsigned char* bytes;
    std::size_t available;

    DUSTRA_PLAIN_LOOP std::size_t presentAt(std::size_t at, std::size_t length) const {
        return at < available ? std::min(length, available - at) : 0;
    }
    void copy(std::size_t at, std::size_t length, unsigned char* to) const {
        const std::size_t present = presentAt(at, length);
        if (present > 0) {
            std::memcpy(to, bytes + at, present);
        }
        std::memset(to + present, 0, length - present);
    }
    // Whether length loaded bytes are the file's from at on.
    DUSTRA_PLAIN_LOOP bool loadedAs(const unsigned char* loaded, std::size_t at,
                                    std::size_t length) const {
        const std::size_t present = presentAt(at, length);
        return (present == 0 || sameBytes(loaded, bytes + at, present)) &&
               allZero(loaded + present, length - present);
    }
};

// A run of a loaded slot's bytes: the file's slot's bytes from `from` on, or zero.
struct Piece {
    std::size_t to;
    std::size_t length;
    bool fromFile;
    std::size_t from;
};

// A loaded slot's bytes by what they must be, as runs: a current slot's are its file slot's, an
// upgraded slot's the old slot's moved fields and zero elsewhere; every last queueing time is
// zero.
std::vector<Piece> slotPieces(bool old) {
    std::vector<std::optional<std::size_t>> source(kEntrySize);
    for (std::size_t i = 0; i < kEntrySize && !old; ++i) {
        source[i] = i;
    }
    for (const MovedField& field : kOldFields) {
        for (std::size_t i = 0; i < field.length && old; ++i) {
            source[field.to + i] = field.from + i;
        }
    }
    for (std::size_t field : kLastQueuedAt) {
        std::fill_n(source.begin() + static_cast<std::ptrdiff_t>(field), 4, std::nullopt);
    }
    std::vector<Piece> pieces;
    for (std::size_t to = 0; to < kEntrySize;) {
        std::size_t end = to + 1;
        while (end < kEntrySize && source[end].has_value() == source[to].has_value() &&
               (!source[to] || *source[end] == *source[to] + (end - to))) {
            ++end;
        }
        pieces.push_back({to, end - to, source[to].has_value(), source[to].value_or(0)});
        to = end;
    }
    return pieces;
}

// Whether a loaded slot is the one the file holds at at.
DUSTRA_PLAIN_LOOP bool isLoadedSlot(const Source& file, std::size_t at, const unsigned char* loaded,
                                    const Piece* pieces, std::size_t count) {
    for (const Piece* piece = pieces; piece != pieces + count; ++piece) {
        const bool loadedRight =
            piece->fromFile ? file.loadedAs(loaded + piece->to, at + piece->from, piece->length)
                            : allZero(loaded + piece->to, piece->length);
        if (!loadedRight) {
            return false;
        }
    }
    return true;
}

// The buffers every input reuses: an image does not fit on the stack, and a fresh one per
// input would cost more than the load.
struct Buffers {
    std::vector<unsigned char> file;
    std::unique_ptr<settings::SettingsDataV1> old =
        kOldFile ? std::make_unique<settings::SettingsDataV1>() : nullptr;
    std::unique_ptr<settings::SettingsData> converted =
        kOldFile ? settings::NewSettingsImage() : nullptr;
    std::unique_ptr<settings::SettingsData> image = settings::NewSettingsImage();
    std::vector<Piece> currentPieces = slotPieces(false);
    std::vector<Piece> oldPieces = slotPieces(true);
};

Buffers& buffers() {
    static Buffers instance;
    return instance;
}

void checkImage(const Source& file, bool old, Buffers& b) {
    const settings::SettingsData& image = *b.image;
    const unsigned char* loaded = bytesOf(*b.image);
    unsigned char stored[4];
    file.copy(0, 4, stored);
    const std::size_t count = std::min<std::size_t>(get32(stored), kSlots);
    require(image.entryCount == count, "the count is the stored one, at most 260");
    require(image.entriesInUse().size() == count, "the slots in use");
    if (count == 0) {
        require(allZero(loaded, kImageSize), "no folders, an empty image");
        return;
    }
    require(old ? allZero(loaded + 4, kEntriesAt - 4)
                : file.loadedAs(loaded + 4, 4, kEntriesAt - 4),
            "the header is the file's (an upgrade has no common keywords)");
    // Slots the file does not reach hold nothing, like the slots from the count on.
    const std::size_t firstAt = old ? kOldEntriesAt : kEntriesAt;
    const std::size_t slotSize = old ? kOldEntrySize : kEntrySize;
    std::size_t number = 0;
    for (; number < count && firstAt + number * slotSize < file.available; ++number) {
        const unsigned char* slot = loaded + kEntriesAt + number * kEntrySize;
        const std::size_t at = firstAt + number * slotSize;
        const std::vector<Piece>& pieces = old ? b.oldPieces : b.currentPieces;
        require(isLoadedSlot(file, at, slot, pieces.data(), pieces.size()),
                "a slot in use is the file's, without its last queueing times");
    }
    const std::size_t zeroFrom = kEntriesAt + number * kEntrySize;
    require(allZero(loaded + zeroFrom, kImageSize - zeroFrom),
            "the slots after the count and past the file's end are zero");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t select = data[0];
    const bool repeat = (select & 0x01) != 0;
    const bool smallCount = (select & 0x02) != 0;
    constexpr bool old = kOldFile;
    Buffers& b = buffers();
    const std::span<const std::uint8_t> body(data + 2, size - 2);
    const std::size_t fileSize =
        old ? readOldFile(body, repeat, *b.old) : makeCurrentFile(body, repeat, b.file);
    unsigned char* const fileBytes = old ? bytesOf(*b.old) : b.file.data();
    if (smallCount && fileSize >= 4) {
        const std::uint32_t count = data[1] % 262;
        for (std::size_t i = 0; i < 4; ++i) {
            fileBytes[i] = static_cast<unsigned char>(count >> (8 * i));
        }
    }
    const Source file{fileBytes, std::min(fileSize, old ? kOldImageSize : kImageSize)};

    if constexpr (old) {
        std::memset(bytesOf(*b.converted), 0, kImageSize);
        settings::ConvertSettingsV1(*b.old, *b.converted);
        settings::LoadSettingsBytes(*b.image, std::as_bytes(std::span(b.converted.get(), 1)));
    } else {
        settings::LoadSettingsBytes(*b.image, std::as_bytes(std::span(b.file)));
    }
    checkImage(file, old, b);
    return 0;
}
