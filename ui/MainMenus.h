// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands in one table, and the menu bar, the toolbars and the tray menu
// built from it, so that a menu item and its toolbar button are one QAction and cannot differ
// in text, prompt, shortcut, checked or enabled state.
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QString>
#include <span>
#include <string_view>

class QAction;
class QObject;

namespace ui {

// The command numbers of the menu items; an action's object name is "action" and its number.
namespace command {
inline constexpr int kNew = 57600;
inline constexpr int kOpen = 57601;
inline constexpr int kSave = 57603;
inline constexpr int kSaveAs = 57604;
inline constexpr int kExit = 57665;
inline constexpr int kStandardToolBar = 59392;
inline constexpr int kCommandToolBar = 32793;
inline constexpr int kOptionsToolBar = 32830;
inline constexpr int kStatusBar = 59393;
inline constexpr int kSplit = 57653;
inline constexpr int kQueueWF = 32800;
inline constexpr int kQueueFF = 32782;
inline constexpr int kQueueEM = 32813;
inline constexpr int kQueueEX = 32784;
inline constexpr int kQueueBL = 32785;
inline constexpr int kQueueSZ = 32814;
inline constexpr int kQueueTR = 32787;
inline constexpr int kQueuePK = 32815;
inline constexpr int kQueueSW = 32860;
inline constexpr int kClearQueue = 32819;
inline constexpr int kUndoLastRun = 32871;
inline constexpr int kPreviewFirst = 32872;
inline constexpr int kStopTask = 32873;
inline constexpr int kExtensionList = 32832;
inline constexpr int kBlacklist = 32825;
inline constexpr int kMusicKeywords = 32862;
inline constexpr int kImageKeywords = 32863;
inline constexpr int kVideoKeywords = 32864;
inline constexpr int kOtherKeywords = 32866;
inline constexpr int kWriteLog = 32835;
inline constexpr int kDateLog = 32842;
inline constexpr int kColor = 32843;
inline constexpr int kFunctionSettings = 32823;
inline constexpr int kOptions = 32848;
inline constexpr int kHelp = 57670;
inline constexpr int kAbout = 57664;
inline constexpr int kDownload = 32850;
} // namespace command

// One command of the menus and toolbars.
struct CommandItem {
    int id;
    // The menu text; after a tab, the shortcut in Qt's portable form.
    std::u16string_view item;
    // The status-bar text; after a line break, the toolbar tooltip.
    std::u16string_view prompt;
    bool checkable = false;
};

std::span<const CommandItem> CommandItems();

QString ItemText(const CommandItem& item);
// The item's text without its mnemonic and "...": "EXs：拡張子別設定(&X)..." is
// "EXs：拡張子別設定".
QString ItemName(const CommandItem& item);
QKeySequence ItemShortcut(const CommandItem& item);
QString StatusTip(const CommandItem& item);
// The prompt's tooltip part; empty when it has none (the button then shows ItemName).
QString ToolTip(const CommandItem& item);
QString ActionObjectName(int id);

// One entry of a popup: a command, a separator (command 0 without a submenu), or a submenu.
struct MenuEntry {
    int command = 0;
    std::u16string_view submenuTitle = {};
    std::u16string_view submenuObjectName = {};
    std::span<const int> submenuCommands = {};
};

struct MenuPopup {
    std::u16string_view title;
    std::u16string_view objectName;
    std::span<const MenuEntry> entries;
};

std::span<const MenuPopup> MenuBarPopups();

// The buttons of a toolbar; 0 is a separator.
struct ToolBarLayout {
    int id; // the 表示 menu command that shows and hides it
    std::u16string_view objectName;
    std::u16string_view title;
    std::span<const int> buttons;
};

// Standard, command and options toolbar, in this order.
std::span<const ToolBarLayout> ToolBars();

// The tray icon's popup menu; 0 is a separator.
std::span<const int> TrayMenuCommands();

// The action of a command, with its texts, shortcut, checkability and toolbar picture.
QAction* MakeCommandAction(const CommandItem& item, QObject* parent);

// The toolbar picture of a command; a null icon for a command without a button.
QIcon CommandIcon(int id);
// The program's icon (window and about dialog) and the tray's.
QIcon ProgramIcon();
QIcon TrayIcon();

} // namespace ui
