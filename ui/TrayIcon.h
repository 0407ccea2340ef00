// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's tray icon: its tooltip, its menu (TrayMenuCommands) and a left click that
// brings the window back. It is made only where the desktop has a system tray, so that a
// window without one is never hidden to it and stays reachable.
#pragma once

#include <functional>

class QAction;
class QSystemTrayIcon;
class QWidget;

namespace ui {

class Tray {
public:
    // available: whether the desktop has a system tray, asked now and at every close.
    // action: the action of a menu command by its number.
    Tray(QWidget& window, std::function<bool()> available,
         const std::function<QAction*(int commandId)>& action);

    // Whether the window can be hidden to the tray: its icon is shown and the tray is there.
    bool CanHideWindow() const;

private:
    void restoreWindow();

    QWidget& window_;
    std::function<bool()> available_;
    QSystemTrayIcon* icon_ = nullptr; // nullptr without a tray
};

} // namespace ui
