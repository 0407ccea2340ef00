// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/FunctionItems.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace ui::dialogs {
namespace {

// Holds the fixed tables behind the settings dialog and turns an edited folder entry into the
// texts shown. Category numbers 0 to 9 index the name and command tables and select the row table;
// a row's name is then the key by which its editor and its value text are found. Value texts come
// by one of three ways: the common category is answered directly, the move category goes through
// kMoveCategories and falls back on the shared rows, and the others reach their command block
// through visitCommandSettings. RepairInterval writes to the entry; the other functions read and
// keep no state.
constexpr std::u16string_view kCategoryNames[kCategoryCount] = {
    u"全項目共通",
    u"重複ファイル削除",
    u"同名フォルダ⇔ファイル名削除",
    u"空フォルダ削除",
    u"未登録拡張子削除",
    u"ブラックリストファイル削除",
    u"指定サイズファイル削除",
    u"ファイル移動",
    u"日付別一括削除",
    u"サブフォルダ重複ファイル削除",
};

// Indexed by category number like the name table, so both must keep the same order. Category 0
// belongs to no command and holds nothing.
constexpr std::optional<CommandId> kCommandOfCategory[kCategoryCount] = {
    std::nullopt,  CommandId::WF, CommandId::FF, CommandId::EM, CommandId::EX,
    CommandId::BL, CommandId::SZ, CommandId::TR, CommandId::PK, CommandId::SW,
};

// These names are both the text of a row and the key that the value lookups compare, so a row and
// its lookup must use the same constant.
constexpr std::u16string_view kExecute = u"処理実行";
constexpr std::u16string_view kStartMinute = u"初期起動時間";
constexpr std::u16string_view kInterval = u"実行間隔";
constexpr std::u16string_view kRecycleBin = u"ゴミ箱に入れる";
constexpr std::u16string_view kSubfolders = u"サブフォルダ";
constexpr std::u16string_view kReadOnly = u"読み取り専用でも削除";
constexpr std::u16string_view kSize = u"サイズ";
constexpr std::u16string_view kDays = u"削除日付";
constexpr std::u16string_view kExecutionPath = u"実行パス";
constexpr std::u16string_view kSparePath = u"予備実行パス";
constexpr std::u16string_view kCommonKeyword = u"共通キーワード";

constexpr std::u16string_view kExecuteText = u"タイマー及び任意で処理を実行するか指定します";
constexpr std::u16string_view kStartMinuteText =
    u"タイマーで最初に実行する時間を分単位で入力します";
constexpr std::u16string_view kIntervalText = u"タイマーで実行する間隔を分単位で入力します";
constexpr std::u16string_view kGroupText = u"各グループ毎に処理を実行するか指定します";
constexpr std::u16string_view kDestinationText = u"移動先フォルダを指定します";
constexpr std::u16string_view kKeywordText = u"移動対象になるキーワード・拡張子を指定します";

constexpr ItemRow kCommonRows[] = {
    {kExecutionPath, u"各不用ファイルチェックを行うフォルダを指定します", EditorKind::Path},
};

// The rows of every deleting command; SZ and PK add one row of their own.
constexpr ItemRow kPlainRows[] = {
    {kExecute, kExecuteText, EditorKind::Check},
    {kStartMinute, kStartMinuteText, EditorKind::Edit},
    {kInterval, kIntervalText, EditorKind::Edit},
    {kRecycleBin, u"削除の際にゴミ箱に入れるか指定します", EditorKind::Check},
    {kSubfolders, u"チェックを行うサブフォルダの階層数を入力します", EditorKind::CheckEdit},
    {kReadOnly, u"読み取り専用のファイルも削除の対象にするか指定します", EditorKind::Check},
};

// Builds the table at compile time: the six shared rows are copied to the front and the extra row
// takes the seventh and last place.
constexpr auto plainRowsAnd(ItemRow extra) {
    std::array<ItemRow, std::size(kPlainRows) + 1> rows{};
    std::copy(std::begin(kPlainRows), std::end(kPlainRows), rows.begin());
    rows.back() = extra;
    return rows;
}

constexpr auto kSizeRows =
    plainRowsAnd({kSize, u"削除対象となるサイズを指定します", EditorKind::Size});
constexpr auto kAgeRows = plainRowsAnd(
    {kDays, u"パソコンの日付 － ファイルの更新日付が入力された数値前のファイルを対象とします",
     EditorKind::Edit});

// The destination and keyword names of the four groups begin with a full-width space. That space
// is part of the key, so kMoveCategories has to spell it the same way; a name that finds no match
// there ends as an empty value.
constexpr ItemRow kMoveRows[] = {
    {kExecute, kExecuteText, EditorKind::Check},
    {kSparePath, u"同じ条件でチェックを行うフォルダをもう一つ指定できます", EditorKind::Path},
    {kStartMinute, kStartMinuteText, EditorKind::Edit},
    {kInterval, kIntervalText, EditorKind::Edit},
    {kCommonKeyword, u"４つの移動法全てで共通するキーワードを一つ指定します", EditorKind::Edit},
    {u"音楽系処理", kGroupText, EditorKind::Check},
    {u"　音楽系移動先", kDestinationText, EditorKind::Path},
    {u"　音楽系キーワード", kKeywordText, EditorKind::Keyword},
    {u"画像系処理", kGroupText, EditorKind::Check},
    {u"　画像系移動先", kDestinationText, EditorKind::Path},
    {u"　画像系キーワード", kKeywordText, EditorKind::Keyword},
    {u"動画系処理", kGroupText, EditorKind::Check},
    {u"　動画系移動先", kDestinationText, EditorKind::Path},
    {u"　動画系キーワード", kKeywordText, EditorKind::Keyword},
    {u"他系処理", kGroupText, EditorKind::Check},
    {u"　他系移動先", kDestinationText, EditorKind::Path},
    {u"　他系キーワード", kKeywordText, EditorKind::Keyword},
};

// One move category's fields, by the names of its three rows.
struct MoveCategory {
    std::u16string_view enabledName;
    std::u16string_view destinationName;
    std::u16string_view keywordName;
    // Pointers to members let one loop serve the four groups; the object is supplied at the time
    // of use, as in entry.*category.enabled.
    std::uint32_t FolderEntry::*enabled;
    // Nonzero makes the value text list commonTable instead of ownTable.
    std::uint32_t FolderEntry::*useCommon;
    char16_t (FolderEntry::*destination)[kPathFieldUnits];
    KeywordTable FolderEntry::*ownTable;
    // Points into EditArea and not FolderEntry, because the common tables lie beside the entry and
    // do not belong to a single folder.
    KeywordTable EditArea::*commonTable;
};

const MoveCategory kMoveCategories[] = {
    {u"音楽系処理", u"　音楽系移動先", u"　音楽系キーワード", &FolderEntry::musicEnabled,
     &FolderEntry::musicUseCommon, &FolderEntry::musicDestination, &FolderEntry::musicKeywords,
     &EditArea::commonMusicKeywords},
    {u"画像系処理", u"　画像系移動先", u"　画像系キーワード", &FolderEntry::imageEnabled,
     &FolderEntry::imageUseCommon, &FolderEntry::imageDestination, &FolderEntry::imageKeywords,
     &EditArea::commonImageKeywords},
    {u"動画系処理", u"　動画系移動先", u"　動画系キーワード", &FolderEntry::videoEnabled,
     &FolderEntry::videoUseCommon, &FolderEntry::videoDestination, &FolderEntry::videoKeywords,
     &EditArea::commonVideoKeywords},
    {u"他系処理", u"　他系移動先", u"　他系キーワード", &FolderEntry::otherEnabled,
     &FolderEntry::otherUseCommon, &FolderEntry::otherDestination, &FolderEntry::otherKeywords,
     &EditArea::commonOtherKeywords},
};

// Widens the characters one by one, which works because std::to_string yields ASCII digits and at
// most a minus sign.
std::u16string decimal(long long value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string flagText(std::uint32_t flag, std::u16string_view on, std::u16string_view off) {
    return std::u16string(flag != 0 ? on : off);
}

// The non-empty keywords of slots 1 to 5, then the non-empty extensions of slots 0 to 5.
std::u16string keywordListText(const KeywordTable& table) {
    std::u16string text;
    const auto append = [&text](std::u16string_view entry) {
        // Empty entries leave before the comma is added, so they cause no double or leading comma:
        // jpg, an empty slot and png give jpg,png.
        if (entry.empty()) {
            return;
        }
        if (!text.empty()) {
            text += u',';
        }
        text += entry;
    };
    // Starts at 1, so slot 0's keyword is not listed, while its extension still is by the loop
    // below.
    for (std::size_t slot = 1; slot < 6; ++slot) {
        append(fieldText(table.slots[slot].keyword));
    }
    for (const KeywordSlot& slot : table.slots) {
        append(fieldText(slot.extension));
    }
    return text;
}

template <class Block> constexpr bool kIsHeadOnly = std::is_same_v<Block, CommandHead>;

// Gives the head of either kind of block. The reference is const when the block is, so
// RepairInterval can write through it while blockValueText can only read.
template <class Block> auto& headOf(Block& block) {
    // Block is deduced as const for a const block and would then not compare equal to CommandHead;
    // without remove_const_t the other branch would ask a bare head for a head member.
    if constexpr (kIsHeadOnly<std::remove_const_t<Block>>) {
        return block;
    } else {
        return block.head;
    }
}

// For SW the include flag is ignored and the depth alone decides the text. Depth 0 stands for all
// levels and gives 全階層チェックする, depth 3 gives 3階層分チェックする. For the other commands include 0 gives
// チェックしない whatever the depth.
std::u16string subfolderText(std::uint32_t include, std::uint8_t depth, bool isSW) {
    if (include == 0 && !isSW) {
        return u"チェックしない";
    }
    const std::u16string depthText = depth == 0 ? u"全階層" : decimal(depth) + u"階層分";
    return depthText + u"チェックする";
}

// Joins number, unit and comparison without spaces: value 10, unit 1 and comparison 2 give
// 10KByteより大きい.
std::u16string sizeText(const SizeCommandSettings& sz) {
    constexpr std::u16string_view units[] = {u"Byte", u"KByte", u"MByte", u"GByte"};
    constexpr std::u16string_view comparisons[] = {u"より少ない", u"と同一", u"より大きい"};
    std::u16string text = decimal(sz.sizeValue);
    // An index past the table is left out of the text and not read, so unit 4 shows the number
    // followed directly by the comparison.
    if (sz.sizeUnit < std::size(units)) {
        text += units[sz.sizeUnit];
    }
    if (sz.sizeCompare < std::size(comparisons)) {
        text += comparisons[sz.sizeCompare];
    }
    return text;
}

// 0 is the special case without an age limit; 30 gives 30日前以前に更新されたファイルが対象.
std::u16string dayText(std::int32_t days) {
    if (days == 0) {
        return u"全てのファイルが対象";
    }
    return decimal(days) + u"日前以前に更新されたファイルが対象";
}

// The rows every command but TR has, and SZ's and PK's own row.
template <class Block>
std::u16string blockValueText(const Block& block, std::u16string_view name, bool isSW) {
    const CommandHead& head = headOf(block);
    if (name == kExecute) {
        return flagText(head.execute, u"する", u"しない");
    }
    if (name == kStartMinute) {
        return decimal(head.startMinute);
    }
    if (name == kInterval) {
        return decimal(head.intervalMinutes);
    }
    // This has to be if constexpr: for a bare CommandHead the branch is discarded at compile time,
    // so fields that type does not have are not looked up.
    if constexpr (!kIsHeadOnly<Block>) {
        if (name == kRecycleBin) {
            return flagText(block.useRecycleBin, u"入れる", u"入れない");
        }
        if (name == kSubfolders) {
            return subfolderText(block.includeSubfolders, block.subfolderDepth, isSW);
        }
        if (name == kReadOnly) {
            return flagText(block.includeReadOnly, u"削除する", u"削除しない");
        }
    }
    if constexpr (std::is_same_v<Block, SizeCommandSettings>) {
        if (name == kSize) {
            return sizeText(block);
        }
    }
    if constexpr (std::is_same_v<Block, AgeCommandSettings>) {
        if (name == kDays) {
            return dayText(block.dayCount);
        }
    }
    // A name that is no row of this block gives an empty text.
    return {};
}

// Tries the rows peculiar to the move command first. What is left, such as execute, start minute
// and interval, goes to blockValueText with the tr block.
std::u16string moveValueText(const EditArea& area, std::u16string_view name) {
    const FolderEntry& entry = area.entry;
    if (name == kSparePath) {
        return std::u16string(fieldText(entry.sparePath));
    }
    if (name == kCommonKeyword) {
        return std::u16string(fieldText(entry.commonKeyword));
    }
    for (const MoveCategory& category : kMoveCategories) {
        if (name == category.enabledName) {
            return flagText(entry.*category.enabled, u"する", u"しない");
        }
        if (name == category.destinationName) {
            return std::u16string(fieldText(entry.*category.destination));
        }
        if (name == category.keywordName) {
            const bool useCommon = entry.*category.useCommon != 0;
            return keywordListText(useCommon ? area.*category.commonTable
                                             : entry.*category.ownTable);
        }
    }
    return blockValueText(entry.tr, name, false);
}

} // namespace

std::u16string_view CategoryName(int category) {
    if (category < 0 || category >= kCategoryCount) {
        return {};
    }
    return kCategoryNames[category];
}

std::optional<settings::CommandId> CommandOfCategory(int category) {
    // The check matters in normal use: the dialog passes -1 when no category is selected.
    if (category < 0 || category >= kCategoryCount) {
        return std::nullopt;
    }
    return kCommandOfCategory[category];
}

// The spans refer to tables with static storage, so they outlive the call. The numbers must agree
// with kCommandOfCategory: 6 is SZ with its size row, 8 is PK with its day row, and 9 is SW with
// the plain rows.
std::span<const ItemRow> ItemRowsOf(int category) {
    switch (category) {
    case kCommonCategory:
        return kCommonRows;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
        return kPlainRows;
    case 6:
        return kSizeRows;
    case kMoveCategory:
        return kMoveRows;
    case 8:
        return kAgeRows;
    default:
        return {};
    }
}

// Returns the first match in category order. Names such as 処理実行 stand in several tables but with
// the same editor in each, which is why no category is needed; a new row reusing a name with a
// different editor would get the earlier one's.
std::optional<EditorKind> EditorForItem(std::u16string_view itemName) {
    for (int category = 0; category < kCategoryCount; ++category) {
        for (const ItemRow& row : ItemRowsOf(category)) {
            if (row.name == itemName) {
                return row.editor;
            }
        }
    }
    return std::nullopt;
}

std::u16string ItemValueText(const EditArea& area, int category, std::u16string_view itemName) {
    if (category == kCommonCategory) {
        return itemName == kExecutionPath ? std::u16string(fieldText(area.entry.executionPath))
                                          : std::u16string();
    }
    if (category == kMoveCategory) {
        return moveValueText(area, itemName);
    }
    const std::optional<CommandId> command = CommandOfCategory(category);
    std::u16string text;
    if (command) {
        // The generic lambda is instantiated for each block type that can be passed, so
        // blockValueText chooses its rows at compile time. The command is passed on because the
        // block type alone does not mark SW.
        visitCommandSettings(area.entry, *command, [&](const auto& block) {
            text = blockValueText(block, itemName, *command == CommandId::SW);
        });
    }
    return text;
}

void RepairInterval(FolderEntry& entry, int category) {
    const std::optional<CommandId> command = CommandOfCategory(category);
    if (!command) {
        return;
    }
    visitCommandSettings(entry, *command, [](auto& block) {
        CommandHead& head = headOf(block);
        // The 60 is written into the entry itself, so the value shown and the value stored later
        // agree. Other intervals stay as they are.
        if (head.intervalMinutes == 0) {
            head.intervalMinutes = 60;
        }
    });
}

// Units are numbered 0 to 3, the indexes of the units table in sizeText, so that table and this
// limit must change together.
bool HasImpossibleSizeUnit(const FolderEntry& entry) { return entry.sz.sizeUnit > 3; }

std::array<std::u16string, kFolderColumnCount> FolderRowTexts(const FolderEntry& entry) {
    // Must follow the order of the folder list's column titles. The flags start after the two
    // texts, so WF lands in column 2 and SW in column 10, which fills the eleven.
    constexpr CommandId columnCommands[] = {CommandId::WF, CommandId::FF, CommandId::EM,
                                            CommandId::EX, CommandId::BL, CommandId::SZ,
                                            CommandId::TR, CommandId::PK, CommandId::SW};
    std::array<std::u16string, kFolderColumnCount> texts;
    texts[0] = fieldText(entry.executionPath);
    texts[1] = fieldText(entry.commonKeyword);
    std::size_t column = 2;
    for (const CommandId command : columnCommands) {
        texts[column++] = flagText(entry.head(command)->execute, u"する", u"しない");
    }
    return texts;
}

} // namespace ui::dialogs
