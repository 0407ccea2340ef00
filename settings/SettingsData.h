// SPDX-License-Identifier: GPL-3.0-or-later
// The settings image: up to 260 execution folders with the settings of the nine cleaning
// commands, and the four keyword tables shared by all folders. The structs below are the byte
// layout of the data file "Dustra_INF V2.dat" (and of the old "Dustra_INF.dat"), checked at
// compile time, so an image is read and written whole. Integers are little-endian, texts are
// UTF-16LE in fixed fields; flags hold 1 for on and 0 for off. Reserved bytes are explicit
// members, so no struct has hidden padding and a zero-initialised image is zero byte for byte.
#pragma once

#include "settings/CommandId.h"
#include "settings/KeywordTable.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace settings {

static_assert(std::endian::native == std::endian::little,
              "the data file is little-endian and is read into the image as it is");

inline constexpr std::size_t kMaxEntries = 260;
inline constexpr std::size_t kPathFieldUnits = 261; // a path of up to 260 characters
inline constexpr std::size_t kKeywordFieldUnits = 64;

inline constexpr std::u16string_view kSettingsFileName = u"Dustra_INF V2.dat";
inline constexpr std::u16string_view kOldSettingsFileName = u"Dustra_INF.dat";

// The text of a fixed field: up to its terminator, or the whole field when it holds none, so
// that no reader runs past the field.
template <std::size_t N> std::u16string_view fieldText(const char16_t (&field)[N]) {
    const char16_t* end = std::find(field, field + N, u'\0');
    return std::u16string_view(field, static_cast<std::size_t>(end - field));
}

// Stores text with its terminator and clears the rest of the field; false (field untouched)
// when the text does not fit with its terminator.
template <std::size_t N> bool setFieldText(char16_t (&field)[N], std::u16string_view text) {
    if (text.size() >= N) {
        return false;
    }
    std::fill(std::copy(text.begin(), text.end(), field), field + N, u'\0');
    return true;
}

// The first twelve bytes of every command's block, and the whole block of TR (the "TR head").
struct CommandHead {
    std::uint32_t execute = 0;        // the command runs for this folder
    std::uint8_t startMinute = 0;     // minute of the hour of the first scheduled run, 0-59
    std::uint8_t intervalMinutes = 0; // minutes between scheduled runs, 1-180; 0 means 60
    std::uint8_t reserved[2] = {};
    std::uint32_t lastQueuedTime = 0; // seconds since local midnight of the last queueing; 0 none
};

// The interval as the scheduler counts it: a stored 0 is 60 minutes.
constexpr int intervalMinutesOf(const CommandHead& head) {
    return head.intervalMinutes == 0 ? 60 : head.intervalMinutes;
}

// WF, FF, EM, BL, EX and SW.
struct PlainCommandSettings {
    CommandHead head;
    std::uint32_t includeSubfolders = 0; // the scheduler also queues the subfolders
    std::uint8_t subfolderDepth = 0;     // levels for that, 0 = all, 1-128
    std::uint8_t reserved[3] = {};
    std::uint32_t useRecycleBin = 0;
    std::uint32_t includeReadOnly = 0; // read-only items are deleted too
};

// SZ.
struct SizeCommandSettings {
    CommandHead head;
    std::uint32_t includeSubfolders = 0;
    std::uint8_t subfolderDepth = 0;
    std::uint8_t reserved[3] = {};
    std::uint32_t useRecycleBin = 0;
    std::uint32_t sizeValue = 0;  // 0-99,999
    std::uint8_t sizeUnit = 0;    // 0 "Byte", 1 "KByte", 2 "MByte", 3 "GByte"
    std::uint8_t sizeCompare = 0; // 0 at most, 1 equal, 2 at least
    std::uint8_t reserved2[2] = {};
    std::uint32_t includeReadOnly = 0;
};

// PK.
struct AgeCommandSettings {
    CommandHead head;
    std::uint32_t includeSubfolders = 0;
    std::uint8_t subfolderDepth = 0;
    std::uint8_t reserved[3] = {};
    std::uint32_t useRecycleBin = 0;
    std::int32_t dayCount = 0; // 0-365; 0 means every file
    std::uint32_t includeReadOnly = 0;
};

// One execution folder. The blocks are stored in the order WF, FF, EM, BL, EX, SZ, TR, PK, SW.
struct FolderEntry {
    char16_t executionPath[kPathFieldUnits] = {}; // ends with "/" in an entry in use
    std::uint8_t reserved1[2] = {};
    PlainCommandSettings wf;
    PlainCommandSettings ff;
    PlainCommandSettings em;
    PlainCommandSettings bl;
    PlainCommandSettings ex;
    SizeCommandSettings sz;
    CommandHead tr;
    std::uint32_t musicEnabled = 0;
    std::uint32_t musicUseCommon = 0; // 1: commonMusicKeywords instead of musicKeywords
    char16_t musicDestination[kPathFieldUnits] = {};
    std::uint8_t reserved2[2] = {};
    char16_t commonKeyword[kPathFieldUnits] = {}; // one keyword common to the four categories
    std::uint8_t reserved3[2] = {};
    KeywordTable musicKeywords = {};
    std::uint32_t imageEnabled = 0;
    std::uint32_t imageUseCommon = 0;
    char16_t imageDestination[kPathFieldUnits] = {};
    std::uint8_t reserved4[2] = {};
    KeywordTable imageKeywords = {};
    std::uint32_t videoEnabled = 0;
    std::uint32_t videoUseCommon = 0;
    char16_t videoDestination[kPathFieldUnits] = {};
    std::uint8_t reserved5[2] = {};
    KeywordTable videoKeywords = {};
    std::uint32_t otherEnabled = 0;
    std::uint32_t otherUseCommon = 0;
    char16_t otherDestination[kPathFieldUnits] = {};
    std::uint8_t reserved6[2] = {};
    KeywordTable otherKeywords = {};
    char16_t sparePath[kPathFieldUnits] = {}; // the second source folder of TR
    std::uint8_t reserved7[2] = {};
    AgeCommandSettings pk;
    PlainCommandSettings sw; // includeSubfolders is always 0; subfolderDepth limits SW itself

    // The head of a command's block; nullptr for a number that is no command.
    CommandHead* head(CommandId command);
    const CommandHead* head(CommandId command) const;
    // Whether the command is switched on for this folder (its execute flag).
    bool executes(CommandId command) const {
        const CommandHead* found = head(command);
        return found != nullptr && found->execute != 0;
    }
};

// Calls visit with the block of a command (PlainCommandSettings, SizeCommandSettings,
// AgeCommandSettings or, for TR, CommandHead); false for a number that is no command.
template <class Entry, class Visit>
requires std::is_same_v<std::remove_const_t<Entry>, FolderEntry>
bool visitCommandSettings(Entry& entry, CommandId command, Visit&& visit) {
    switch (command) {
    case CommandId::WF:
        visit(entry.wf);
        return true;
    case CommandId::FF:
        visit(entry.ff);
        return true;
    case CommandId::EM:
        visit(entry.em);
        return true;
    case CommandId::EX:
        visit(entry.ex);
        return true;
    case CommandId::BL:
        visit(entry.bl);
        return true;
    case CommandId::SZ:
        visit(entry.sz);
        return true;
    case CommandId::TR:
        visit(entry.tr);
        return true;
    case CommandId::PK:
        visit(entry.pk);
        return true;
    case CommandId::SW:
        visit(entry.sw);
        return true;
    }
    return false;
}

// The whole image, 2,630,068 bytes: a 6,148-byte header, then 260 folder slots. Slots 0 to
// entryCount - 1 are in use, in the user's order; every later slot is entirely zero.
struct SettingsData {
    std::uint32_t entryCount = 0; // 0-260
    KeywordTable commonMusicKeywords = {};
    KeywordTable commonImageKeywords = {};
    KeywordTable commonVideoKeywords = {};
    KeywordTable commonOtherKeywords = {};
    FolderEntry entries[kMaxEntries];

    // The slots in use (never more than the 260 there are).
    std::span<FolderEntry> entriesInUse();
    std::span<const FolderEntry> entriesInUse() const;

    // Images live on the heap in zero-filled memory from the system (see NewSettingsImage).
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;
};

// The settings dialogs' scratch: the image's header and one folder slot, in the file layout
// (the first 16,240 bytes of an image). Its entryCount is not used.
struct EditArea {
    std::uint32_t entryCount = 0;
    KeywordTable commonMusicKeywords = {};
    KeywordTable commonImageKeywords = {};
    KeywordTable commonVideoKeywords = {};
    KeywordTable commonOtherKeywords = {};
    FolderEntry entry;
};

// Fills an EditArea with the start of an image (header and slot 0).
void CopyImageStart(const SettingsData& image, EditArea& area);

// The old format "Dustra_INF.dat". Its blocks lack the read-only flag, its categories the
// use-common flags; it has no spare path, no SW block and no common keyword tables.
struct PlainCommandSettingsV1 {
    CommandHead head;
    std::uint32_t includeSubfolders = 0;
    std::uint8_t subfolderDepth = 0;
    std::uint8_t reserved[3] = {};
    std::uint32_t useRecycleBin = 0;
};

struct SizeCommandSettingsV1 {
    CommandHead head;
    std::uint32_t includeSubfolders = 0;
    std::uint8_t subfolderDepth = 0;
    std::uint8_t reserved[3] = {};
    std::uint32_t useRecycleBin = 0;
    std::uint32_t sizeValue = 0;
    std::uint8_t sizeUnit = 0;
    std::uint8_t sizeCompare = 0;
    std::uint8_t reserved2[2] = {};
};

struct AgeCommandSettingsV1 {
    CommandHead head;
    std::uint32_t includeSubfolders = 0;
    std::uint8_t subfolderDepth = 0;
    std::uint8_t reserved[3] = {};
    std::uint32_t useRecycleBin = 0;
    std::int32_t dayCount = 0;
};

struct FolderEntryV1 {
    char16_t executionPath[kPathFieldUnits] = {};
    std::uint8_t reserved1[2] = {};
    PlainCommandSettingsV1 wf;
    PlainCommandSettingsV1 ff;
    PlainCommandSettingsV1 em;
    PlainCommandSettingsV1 bl;
    PlainCommandSettingsV1 ex;
    SizeCommandSettingsV1 sz;
    CommandHead tr;
    std::uint32_t musicEnabled = 0;
    char16_t musicDestination[kPathFieldUnits] = {};
    std::uint8_t reserved2[2] = {};
    char16_t commonKeyword[kPathFieldUnits] = {};
    std::uint8_t reserved3[2] = {};
    KeywordTable musicKeywords = {};
    std::uint32_t imageEnabled = 0;
    char16_t imageDestination[kPathFieldUnits] = {};
    std::uint8_t reserved4[2] = {};
    KeywordTable imageKeywords = {};
    std::uint32_t videoEnabled = 0;
    char16_t videoDestination[kPathFieldUnits] = {};
    std::uint8_t reserved5[2] = {};
    KeywordTable videoKeywords = {};
    std::uint32_t otherEnabled = 0;
    char16_t otherDestination[kPathFieldUnits] = {};
    std::uint8_t reserved6[2] = {};
    KeywordTable otherKeywords = {};
    AgeCommandSettingsV1 pk;
};

struct SettingsDataV1 {
    std::uint32_t entryCount = 0; // the old folder count
    FolderEntryV1 entries[kMaxEntries];
};

// Converts an old image into image, which must be zero-filled: every old field lands at its
// new offset; what the old format lacks stays zero.
void ConvertSettingsV1(const SettingsDataV1& old, SettingsData& image);

// A zero-filled image on the heap; nullptr when there is no memory for it.
std::unique_ptr<SettingsData> NewSettingsImage();

// The two data files.
struct SettingsFiles {
    std::u16string current; // "Dustra_INF V2.dat"
    std::u16string old;     // "Dustra_INF.dat"
};
// Both files in the data folder (DataPath mode 3, which creates the folder first unless it is
// read-only); nothing when the folder cannot be determined or created.
std::optional<SettingsFiles> DataFolderSettingsFiles();

// Loads the image from the data files: reads the current file (a short one leaves the rest
// zero, a long one gives its first 2,630,068 bytes), or, when the current file is missing or
// of another size and the old file has exactly its size, asks whether to upgrade and on Yes
// converts the old file and stores the result as the current file. Creates an empty current
// file when there is none. Then a count of 0 empties the image, a count above 260 counts as
// 260, the slots from the count on are zeroed and every lastQueuedTime is cleared. On failure
// (written to the event log) image is left as it was and no existing file is changed.
// While the data folder is read-only (platform::SetDataFolderReadOnly) nothing is written: a
// missing current file (or data folder) gives the empty image, and an upgrade the user agrees
// to converts the old file in memory only.
bool LoadSettings(SettingsData& image, const SettingsFiles& files);
bool LoadSettings(SettingsData& image); // the files of the data folder
// LoadSettings of the data folder's files into a new image; nullptr when it fails. Only the
// header and the slots in use are written: the rest of the new image is never touched, so a
// start-up that needs a few folders costs the memory of a few folders.
[[nodiscard]] std::unique_ptr<SettingsData> LoadNewSettings();
// The load's last step, from the bytes of a current data file (or of a converted old image):
// a short one leaves the rest zero, a long one gives its first 2,630,068 bytes; then the count,
// the slots from it on and every lastQueuedTime are made as LoadSettings describes. A count
// above 260 is written to the event log naming source. bytes must not overlap image.
void LoadSettingsBytes(SettingsData& image, std::span<const std::byte> bytes,
                       std::u16string_view source = {});

// Replaces the current data file with image: the new contents go to a temporary file in the
// same folder, which is flushed to disk and renamed over the old file, so the old file stays
// whole until the new one is complete. A failure is shown in an error box (8888: the file
// cannot be created, 1012: it cannot be written, 1010: no memory), written to the event log,
// and leaves the old file as it was.
bool WriteSettingsFile(const SettingsData& image, std::u16string_view path);
bool WriteSettingsFile(const SettingsData& image); // the current file of the data folder

// The byte layout of both formats.
template <class T>
inline constexpr bool kIsFileLayout =
    std::is_standard_layout_v<T>&& std::is_trivially_copyable_v<T>&&
        std::has_unique_object_representations_v<T>; // no padding: every byte is a member's

static_assert(kIsFileLayout<CommandHead> && sizeof(CommandHead) == 12);
static_assert(offsetof(CommandHead, execute) == 0);
static_assert(offsetof(CommandHead, startMinute) == 4);
static_assert(offsetof(CommandHead, intervalMinutes) == 5);
static_assert(offsetof(CommandHead, lastQueuedTime) == 8);

static_assert(kIsFileLayout<PlainCommandSettings> && sizeof(PlainCommandSettings) == 28);
static_assert(offsetof(PlainCommandSettings, includeSubfolders) == 12);
static_assert(offsetof(PlainCommandSettings, subfolderDepth) == 16);
static_assert(offsetof(PlainCommandSettings, useRecycleBin) == 20);
static_assert(offsetof(PlainCommandSettings, includeReadOnly) == 24);

static_assert(kIsFileLayout<SizeCommandSettings> && sizeof(SizeCommandSettings) == 36);
static_assert(offsetof(SizeCommandSettings, includeSubfolders) == 12);
static_assert(offsetof(SizeCommandSettings, subfolderDepth) == 16);
static_assert(offsetof(SizeCommandSettings, useRecycleBin) == 20);
static_assert(offsetof(SizeCommandSettings, sizeValue) == 24);
static_assert(offsetof(SizeCommandSettings, sizeUnit) == 28);
static_assert(offsetof(SizeCommandSettings, sizeCompare) == 29);
static_assert(offsetof(SizeCommandSettings, includeReadOnly) == 32);

static_assert(kIsFileLayout<AgeCommandSettings> && sizeof(AgeCommandSettings) == 32);
static_assert(offsetof(AgeCommandSettings, includeSubfolders) == 12);
static_assert(offsetof(AgeCommandSettings, subfolderDepth) == 16);
static_assert(offsetof(AgeCommandSettings, useRecycleBin) == 20);
static_assert(offsetof(AgeCommandSettings, dayCount) == 24);
static_assert(offsetof(AgeCommandSettings, includeReadOnly) == 28);

static_assert(kIsFileLayout<FolderEntry> && sizeof(FolderEntry) == 10092);
static_assert(offsetof(FolderEntry, executionPath) == 0);
static_assert(offsetof(FolderEntry, wf) == 524);
static_assert(offsetof(FolderEntry, ff) == 552);
static_assert(offsetof(FolderEntry, em) == 580);
static_assert(offsetof(FolderEntry, bl) == 608);
static_assert(offsetof(FolderEntry, ex) == 636);
static_assert(offsetof(FolderEntry, sz) == 664);
static_assert(offsetof(FolderEntry, tr) == 700);
static_assert(offsetof(FolderEntry, musicEnabled) == 712);
static_assert(offsetof(FolderEntry, musicUseCommon) == 716);
static_assert(offsetof(FolderEntry, musicDestination) == 720);
static_assert(offsetof(FolderEntry, commonKeyword) == 1244);
static_assert(offsetof(FolderEntry, musicKeywords) == 1768);
static_assert(offsetof(FolderEntry, imageEnabled) == 3304);
static_assert(offsetof(FolderEntry, imageUseCommon) == 3308);
static_assert(offsetof(FolderEntry, imageDestination) == 3312);
static_assert(offsetof(FolderEntry, imageKeywords) == 3836);
static_assert(offsetof(FolderEntry, videoEnabled) == 5372);
static_assert(offsetof(FolderEntry, videoUseCommon) == 5376);
static_assert(offsetof(FolderEntry, videoDestination) == 5380);
static_assert(offsetof(FolderEntry, videoKeywords) == 5904);
static_assert(offsetof(FolderEntry, otherEnabled) == 7440);
static_assert(offsetof(FolderEntry, otherUseCommon) == 7444);
static_assert(offsetof(FolderEntry, otherDestination) == 7448);
static_assert(offsetof(FolderEntry, otherKeywords) == 7972);
static_assert(offsetof(FolderEntry, sparePath) == 9508);
static_assert(offsetof(FolderEntry, pk) == 10032);
static_assert(offsetof(FolderEntry, sw) == 10064);

static_assert(kIsFileLayout<SettingsData> && sizeof(SettingsData) == 2630068);
static_assert(offsetof(SettingsData, entryCount) == 0);
static_assert(offsetof(SettingsData, commonMusicKeywords) == 4);
static_assert(offsetof(SettingsData, commonImageKeywords) == 1540);
static_assert(offsetof(SettingsData, commonVideoKeywords) == 3076);
static_assert(offsetof(SettingsData, commonOtherKeywords) == 4612);
static_assert(offsetof(SettingsData, entries) == 6148);

static_assert(kIsFileLayout<EditArea> && sizeof(EditArea) == 16240);
static_assert(offsetof(EditArea, commonMusicKeywords) ==
              offsetof(SettingsData, commonMusicKeywords));
static_assert(offsetof(EditArea, commonImageKeywords) ==
              offsetof(SettingsData, commonImageKeywords));
static_assert(offsetof(EditArea, commonVideoKeywords) ==
              offsetof(SettingsData, commonVideoKeywords));
static_assert(offsetof(EditArea, commonOtherKeywords) ==
              offsetof(SettingsData, commonOtherKeywords));
static_assert(offsetof(EditArea, entry) == offsetof(SettingsData, entries));

static_assert(kIsFileLayout<PlainCommandSettingsV1> && sizeof(PlainCommandSettingsV1) == 24);
static_assert(offsetof(PlainCommandSettingsV1, includeSubfolders) == 12);
static_assert(offsetof(PlainCommandSettingsV1, subfolderDepth) == 16);
static_assert(offsetof(PlainCommandSettingsV1, useRecycleBin) == 20);

static_assert(kIsFileLayout<SizeCommandSettingsV1> && sizeof(SizeCommandSettingsV1) == 32);
static_assert(offsetof(SizeCommandSettingsV1, sizeValue) == 24);
static_assert(offsetof(SizeCommandSettingsV1, sizeUnit) == 28);
static_assert(offsetof(SizeCommandSettingsV1, sizeCompare) == 29);

static_assert(kIsFileLayout<AgeCommandSettingsV1> && sizeof(AgeCommandSettingsV1) == 28);
static_assert(offsetof(AgeCommandSettingsV1, dayCount) == 24);

static_assert(kIsFileLayout<FolderEntryV1> && sizeof(FolderEntryV1) == 9496);
static_assert(offsetof(FolderEntryV1, executionPath) == 0);
static_assert(offsetof(FolderEntryV1, wf) == 524);
static_assert(offsetof(FolderEntryV1, ff) == 548);
static_assert(offsetof(FolderEntryV1, em) == 572);
static_assert(offsetof(FolderEntryV1, bl) == 596);
static_assert(offsetof(FolderEntryV1, ex) == 620);
static_assert(offsetof(FolderEntryV1, sz) == 644);
static_assert(offsetof(FolderEntryV1, tr) == 676);
static_assert(offsetof(FolderEntryV1, musicEnabled) == 688);
static_assert(offsetof(FolderEntryV1, musicDestination) == 692);
static_assert(offsetof(FolderEntryV1, commonKeyword) == 1216);
static_assert(offsetof(FolderEntryV1, musicKeywords) == 1740);
static_assert(offsetof(FolderEntryV1, imageEnabled) == 3276);
static_assert(offsetof(FolderEntryV1, imageDestination) == 3280);
static_assert(offsetof(FolderEntryV1, imageKeywords) == 3804);
static_assert(offsetof(FolderEntryV1, videoEnabled) == 5340);
static_assert(offsetof(FolderEntryV1, videoDestination) == 5344);
static_assert(offsetof(FolderEntryV1, videoKeywords) == 5868);
static_assert(offsetof(FolderEntryV1, otherEnabled) == 7404);
static_assert(offsetof(FolderEntryV1, otherDestination) == 7408);
static_assert(offsetof(FolderEntryV1, otherKeywords) == 7932);
static_assert(offsetof(FolderEntryV1, pk) == 9468);

static_assert(kIsFileLayout<SettingsDataV1> && sizeof(SettingsDataV1) == 2468964);
static_assert(offsetof(SettingsDataV1, entries) == 4);

} // namespace settings
