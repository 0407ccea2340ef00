// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/CommandId.h"

namespace settings {
namespace {

// Translates between command numbers, short codes and 処理名 by scanning one constant table, so the
// directions cannot disagree; an unknown number gives an empty view, and the views returned point
// at string literals that last as long as the program.
struct CommandNames {
    std::int32_t id;
    std::u16string_view code;
    std::u16string_view name;
};

// The numbers jump from 8 to 11 because kSchedulerTick (9) and kFailedDone (10) take the two
// between; neither may get a row, or IsCommand would accept it.
constexpr CommandNames kCommands[] = {
    {1, u"WF", u"重複ファイル削除"},
    {2, u"FF", u"同名フォルダ⇔ファイル名削除"},
    {3, u"EM", u"空フォルダ削除"},
    {4, u"EX", u"未登録拡張子削除"},
    {5, u"BL", u"ブラックリストファイル削除"},
    {6, u"SZ", u"指定サイズファイル削除"},
    {7, u"TR", u"ファイル移動"},
    {8, u"PK", u"日付別一括削除"},
    {11, u"SW", u"サブフォルダ重複ファイル削除"},
};

const CommandNames* find(std::int32_t command) {
    for (const CommandNames& entry : kCommands) {
        if (entry.id == command) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

std::u16string_view CommandName(std::int32_t command) {
    const CommandNames* entry = find(command);
    return entry != nullptr ? entry->name : std::u16string_view();
}

std::u16string_view CommandCode(std::int32_t command) {
    const CommandNames* entry = find(command);
    return entry != nullptr ? entry->code : std::u16string_view();
}

bool IsCommand(std::int32_t command) { return find(command) != nullptr; }

std::optional<CommandId> CommandOfName(std::u16string_view name) {
    for (const CommandNames& entry : kCommands) {
        if (entry.name == name) {
            // The cast needs each id in the table to be a CommandId enumerator.
            return static_cast<CommandId>(entry.id);
        }
    }
    return std::nullopt;
}

} // namespace settings
