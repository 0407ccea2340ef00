// SPDX-License-Identifier: GPL-3.0-or-later
// The keyword dialog of the categorised move: up to five keywords and five extensions of one
// category's table, either the common table (from the main menu, saved at once) or the edited
// folder's own table (from the function-settings dialog).
#pragma once

#include "settings/SettingsData.h"
#include "ui/dialogs/WindowGeometry.h"

#include <QString>
#include <string>
#include <string_view>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace ui::dialogs {

// The dialogs edit the settings image, whose types they name as their own.
using namespace ::settings;

// Where the dialog was opened from: the main menu, or the function-settings dialog's TR
// category (its command index, 7).
inline constexpr int kOpenedFromMainMenu = 0;
inline constexpr int kOpenedFromFunctionSettings = 7;

// The tables and the flag of one move category.
struct KeywordCategory {
    std::u16string_view label;
    KeywordTable EditArea::*commonTable;
    KeywordTable SettingsData::*liveCommonTable;
    KeywordTable FolderEntry::*ownTable;
    std::uint32_t FolderEntry::*useCommon;
};

// The category a label names; a label that names none edits the music tables.
const KeywordCategory& KeywordCategoryOf(const QString& label);

// Each list holds at most five entries, each entry at most 63 characters (one text field).
inline constexpr int kMaxKeywordEntries = 5;
inline constexpr int kMaxKeywordEntryLength = static_cast<int>(kKeywordFieldUnits) - 1;

class CTRSet : public ScreenFittedDialog {
public:
    // categoryLabel: "　音楽系キーワード", "　画像系キーワード", "　動画系キーワード" or
    // "　他系キーワード". area: the dialogs' working copy (its common tables and the edited
    // entry). image and imagePath: the live settings and their file, written when a common
    // table is stored.
    CTRSet(const QString& categoryLabel, int origin, EditArea& area, SettingsData& image,
           std::u16string imagePath, QWidget* parent = nullptr);

private:
    // One list with its edit box and the texts of its messages.
    struct EntryList {
        QListWidget* list = nullptr;
        QLineEdit* edit = nullptr;
        std::u16string_view tooManyText;
        std::u16string_view missingText;
    };

    void BuildControls();
    void ConnectEntryButtons(EntryList& entries, const char* addName, const char* updateName,
                             const char* deleteName);
    bool EditsCommonTable() const;
    const KeywordTable& SourceTable() const;
    void LoadLists();
    void ClearEdits();

    void AddEntry(EntryList& entries);
    void UpdateEntry(EntryList& entries);
    void DeleteEntry(EntryList& entries);
    bool AcceptsText(const EntryList& entries) const;
    void ToggleUseCommon();
    KeywordTable BuildTable() const;
    void StoreAndAccept();

    const KeywordCategory& category_;
    int origin_;
    EditArea& area_;
    SettingsData& image_;
    std::u16string imagePath_;
    bool useCommon_ = false;

    EntryList keywords_;
    EntryList extensions_;
    QCheckBox* useCommonCheck_ = nullptr;
};

} // namespace ui::dialogs
