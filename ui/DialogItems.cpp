// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DialogItems.h"

#include "ui/MainMenus.h"
#include "ui/WindowMenus.h"

#include <QAction>

namespace ui {
namespace {

// Maps each command id to the function that shows its dialog. A menu action carries just its id,
// so a trigger runs whichever opener is set at that moment, then the matching After callback.
constexpr int kDialogCommands[] = {command::kFunctionSettings, command::kOptions,
                                   command::kMusicKeywords,    command::kImageKeywords,
                                   command::kVideoKeywords,    command::kOtherKeywords};

} // namespace

void DialogItems::Set(int commandId, DialogOpener opener) {
    dialogs_[commandId] = std::move(opener);
    // Before Attach there is no menu to update; Attach enables the item from the map later.
    if (QAction* item = menus_ != nullptr ? menus_->action(commandId) : nullptr) {
        item->setEnabled(static_cast<bool>(dialogs_[commandId]));
    }
}

void DialogItems::Attach(const WindowMenus& menus, QWidget& parent, After after) {
    menus_ = &menus;
    parent_ = &parent;
    after_ = std::move(after);
    for (const int dialog : kDialogCommands) {
        QAction* item = menus.action(dialog);
        // The lambda holds this, so the object must outlive the items' triggers.
        QObject::connect(item, &QAction::triggered, item, [this, dialog] { open(dialog); });
        item->setEnabled(static_cast<bool>(dialogs_[dialog]));
    }
}

void DialogItems::open(int commandId) {
    // A copy, so that a Set while the dialog is open cannot destroy the running function.
    const DialogOpener opener = dialogs_[commandId];
    if (!opener) {
        return;
    }
    const bool functionSettings = commandId == command::kFunctionSettings;
    if (functionSettings) {
        functionSettingsOpen_ = true;
    }
    opener(parent_);
    if (functionSettings) {
        // Cleared before the callback, which therefore already sees the dialog as closed.
        functionSettingsOpen_ = false;
        after_.functionSettings();
    }
    if (commandId == command::kOptions) {
        after_.options();
    }
}

} // namespace ui
