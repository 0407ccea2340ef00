// The keyword dialog of the categorised move: up to five keywords and five extensions of one
// category's table, either the common table (from the main menu, saved at once) or the edited
// folder's own table (from the function-settings dialog).
#pragma once

#include "settings/SettingsData.h"

#include <QDialog>
#include <QString>

namespace settings::dialogs {

// Where the dialog was opened from: the main menu, or the function-settings dialog's TR
// category (its command index, 7).
inline constexpr int kOpenedFromMainMenu = 0;
inline constexpr int kOpenedFromFunctionSettings = 7;

class CTRSet : public QDialog {
public:
    // categoryLabel: "　音楽系キーワード", "　画像系キーワード", "　動画系キーワード" or
    // "　他系キーワード". area: the dialogs' working copy (its common tables and the edited
    // entry). image and imagePath: the live settings and their file, written when a common
    // table is stored.
    CTRSet(const QString& categoryLabel, int origin, EditArea& area, SettingsData& image,
           std::u16string imagePath, QWidget* parent = nullptr);
};

} // namespace settings::dialogs
