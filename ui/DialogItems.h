// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialogs' items: 機能設定, オプション and the four common-keyword dialogs. The
// start-up hands each its dialog; an item without one stays disabled. While the
// function-settings dialog is open the scheduler tick waits.
#pragma once

#include <functional>
#include <map>

class QWidget;

namespace ui {

class WindowMenus;

class DialogItems {
public:
    // Shows one of the settings dialogs modal over parent.
    using DialogOpener = std::function<void(QWidget* parent)>;
    // What follows a dialog, once it is closed.
    struct After {
        std::function<void()> functionSettings;
        std::function<void()> options;
    };

    // The dialog of an item, before or after Attach.
    void Set(int commandId, DialogOpener opener);
    // Connects the items, each enabled while it has a dialog; parent: the dialogs' parent.
    void Attach(const WindowMenus& menus, QWidget& parent, After after);

    // Whether the function-settings dialog is open.
    bool FunctionSettingsOpen() const { return functionSettingsOpen_; }

private:
    void open(int commandId);

    std::map<int, DialogOpener> dialogs_;
    const WindowMenus* menus_ = nullptr; // from Attach
    QWidget* parent_ = nullptr;
    After after_;
    bool functionSettingsOpen_ = false;
};

} // namespace ui
