// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's command actions and where they show: the menu bar, the three toolbars and
// the toolbar area's own menu. One QAction per command (see MainMenus.h), shared by its menu
// item and its toolbar button; the actions are the window's too, so that their shortcuts work
// while the menu bar or a toolbar is hidden.
#pragma once

#include <map>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace ui {

class WindowMenus {
public:
    // Makes the actions of every command on window; the bars come with Build*.
    explicit WindowMenus(QMainWindow& window);

    // The action of a menu command by its number; nullptr for a number that is no menu command.
    QAction* action(int commandId) const;

    void BuildMenuBar();
    // Standard and options toolbar share the first row, the command toolbar has the second;
    // each 表示 item shows and hides its toolbar and follows it.
    void BuildToolBars();
    // The 表示 menu's toolbar and status bar items, in a new menu the caller owns.
    QMenu* ToolBarAreaMenu() const;

private:
    QMainWindow& window_;
    std::map<int, QAction*> actions_;
    std::map<int, QToolBar*> toolBars_; // by the 表示 command that shows them
};

} // namespace ui
