// SPDX-License-Identifier: GPL-3.0-or-later
// The item tables of the function-settings dialog: the rows each category shows (項目, 内容 and
// the editor that opens on a double-click), the 値 texts drawn from the edited entry, and the
// texts of a folder row.
#pragma once

#include "settings/SettingsData.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ui::dialogs {

// The dialogs edit the settings image, whose types they name as their own.
using namespace ::settings;

// The editor an item opens: the five value editors and the keyword dialog.
enum class EditorKind { Check, CheckEdit, Edit, Path, Size, Keyword };

struct ItemRow {
    std::u16string_view name;        // 項目
    std::u16string_view explanation; // 内容
    EditorKind editor;
};

// The category list's rows, in command-index order (0 the folder's own items, 1 WF … 9 SW).
inline constexpr int kCategoryCount = 10;
inline constexpr int kCommonCategory = 0;
inline constexpr int kMoveCategory = 7;
std::u16string_view CategoryName(int category);

// The command of a category; nothing for category 0 and numbers outside 1-9.
std::optional<settings::CommandId> CommandOfCategory(int category);

// The item rows of a category; empty for a number that is no category.
std::span<const ItemRow> ItemRowsOf(int category);

// The editor of an item name, whatever its category; nothing for a name of no item.
std::optional<EditorKind> EditorForItem(std::u16string_view itemName);

// The 値 text of an item of a category, from the edited entry and the area's common tables.
std::u16string ItemValueText(const EditArea& area, int category, std::u16string_view itemName);

// A stored interval of 0 counts as 60; the category's block then holds 60 rather than 0.
void RepairInterval(FolderEntry& entry, int category);

// Whether SZ's unit is none of the four units (reported when its rows are shown).
bool HasImpossibleSizeUnit(const FolderEntry& entry);

// The eleven texts of a folder row: path, common keyword and the nine execute flags in the
// columns' order (WF, FF, EM, EX, BL, SZ, TR, PK, SW).
inline constexpr int kFolderColumnCount = 11;
std::array<std::u16string, kFolderColumnCount> FolderRowTexts(const FolderEntry& entry);

} // namespace ui::dialogs
