// SPDX-License-Identifier: GPL-3.0-or-later
// The five small editors of one setting of the folder entry open in the function-settings
// dialog: a switch, a switch with a level number, a number or a text, a folder path, and a size
// with unit and comparison. Each reads its value from the working copy when it opens and writes
// it back on OK; cancel writes nothing.
#pragma once

#include "settings/SettingsData.h"
#include "ui/dialogs/WindowGeometry.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace core {
class CVimoLibrary;
}

namespace ui::dialogs {

// The dialogs edit the settings image, whose types they name as their own.
using namespace ::settings;

// The command index the function-settings dialog passes: 0 the folder's own items, 1 WF, 2 FF,
// 3 EM, 4 EX, 5 BL, 6 SZ, 7 TR, 8 PK, 9 SW.
using CommandIndex = int;

// What every editor works on: the entry being edited (the working copy) and the binder (its
// error box, and the folder browser for the path editor).
struct EditorContext {
    FolderEntry& entry;
    core::CVimoLibrary& library;
};

// The error code reported for an item/index pair the function-settings dialog never produces.
inline constexpr std::int32_t kWrongIndexErrorCode = 8888;

// A yes/no switch ("処理実行", "ゴミ箱に入れる", "読み取り専用でも削除" and the four TR run flags).
class CCheckDialog : public ScreenFittedDialog {
public:
    CCheckDialog(EditorContext context, const QString& itemName, CommandIndex index,
                 QWidget* parent = nullptr);

private:
    void OnOK();

    EditorContext context_;
    QString itemName_;
    CommandIndex index_;
    QCheckBox* check_ = nullptr;
};

// "サブフォルダ": the include-subfolders switch and the depth (0-128).
class CCheckEditDialog : public ScreenFittedDialog {
public:
    CCheckEditDialog(EditorContext context, const QString& itemName, CommandIndex index,
                     QWidget* parent = nullptr);

private:
    void OnOK();

    EditorContext context_;
    CommandIndex index_;
    QCheckBox* check_ = nullptr;
    QLineEdit* edit_ = nullptr;
};

// A number with a range ("初期起動時間", "実行間隔", "削除日付") or the TR common keyword.
class CEditDialog : public ScreenFittedDialog {
public:
    CEditDialog(EditorContext context, const QString& itemName, CommandIndex index,
                QWidget* parent = nullptr);

private:
    void OnOK();

    EditorContext context_;
    QString itemName_;
    CommandIndex index_;
    QLineEdit* edit_ = nullptr;
};

// A folder path: the execution path (index 0), or TR's spare path and four destinations.
class CPathDialog : public ScreenFittedDialog {
public:
    // Shows the folder browser: the initial selection, the title and the flags; returns the
    // chosen folder, empty when the user cancelled.
    using FolderChooser = std::function<std::u16string(
        std::u16string_view initial, std::u16string_view title, std::uint32_t flags)>;

    static constexpr std::u16string_view kBrowserTitle = u"フォルダを選択してください";
    static constexpr std::uint32_t kNewStyleBrowser = 0x40;

    CPathDialog(EditorContext context, const QString& itemName, CommandIndex index,
                QWidget* parent = nullptr);

    // Replaces the library's folder browser (tests).
    void setFolderChooser(FolderChooser chooser);

private:
    void OnBrowse();
    void OnOK();

    EditorContext context_;
    QString itemName_;
    CommandIndex index_;
    QLineEdit* edit_ = nullptr;
    FolderChooser chooseFolder_;
};

// "サイズ" of SZ: the size value (0-99,999), its unit and the comparison.
class CSizeDialog : public ScreenFittedDialog {
public:
    CSizeDialog(EditorContext context, const QString& itemName, CommandIndex index,
                QWidget* parent = nullptr);

private:
    void OnOK();

    EditorContext context_;
    CommandIndex index_;
    QLineEdit* edit_ = nullptr;
    QComboBox* unitList_ = nullptr;
    QComboBox* compareList_ = nullptr;
};

} // namespace ui::dialogs
