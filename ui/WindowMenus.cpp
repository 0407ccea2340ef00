// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowMenus.h"

#include "platform/QtText.h"
#include "ui/MainMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace ui {

using platform::toQString;

// Makes one action per command and files it under the command's number. The build methods and the
// toolbar area's menu only look actions up in that map, so it has to be filled here first. A
// number listed twice would leave the later action in the map.
WindowMenus::WindowMenus(QMainWindow& window) : window_(window) {
    for (const CommandItem& item : CommandItems()) {
        QAction* made = MakeCommandAction(item, &window_);
        actions_[item.id] = made;
        // Shortcuts work also while the menu bar or a toolbar is hidden.
        window_.addAction(made);
    }
}

QAction* WindowMenus::action(int commandId) const {
    const auto found = actions_.find(commandId);
    return found == actions_.end() ? nullptr : found->second;
}

void WindowMenus::BuildMenuBar() {
    QMenuBar* bar = window_.menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    for (const MenuPopup& popup : MenuBarPopups()) {
        QMenu* menu = bar->addMenu(toQString(popup.title));
        menu->setObjectName(toQString(popup.objectName));
        // An entry's kind follows from its fields: a nonzero command is a plain item, 0 without
        // submenu commands a separator, and 0 with them a submenu. So 0 cannot serve as a command
        // number.
        for (const MenuEntry& entry : popup.entries) {
            if (entry.command != 0) {
                menu->addAction(action(entry.command));
            } else if (entry.submenuCommands.empty()) {
                menu->addSeparator();
            } else {
                QMenu* submenu = menu->addMenu(toQString(entry.submenuTitle));
                submenu->setObjectName(toQString(entry.submenuObjectName));
                for (const int item : entry.submenuCommands) {
                    submenu->addAction(action(item));
                }
            }
        }
    }
}

void WindowMenus::BuildToolBars() {
    for (const ToolBarLayout& layout : ToolBars()) {
        auto* bar = new QToolBar(toQString(layout.title), &window_);
        bar->setObjectName(toQString(layout.objectName));
        bar->setIconSize(QSize(16, 16));
        bar->setMovable(true);
        bar->setFloatable(true);
        bar->setAllowedAreas(Qt::AllToolBarAreas);
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        for (const int button : layout.buttons) {
            if (button == 0) {
                bar->addSeparator();
            } else {
                bar->addAction(action(button));
            }
        }
        toolBars_[layout.id] = bar;
        // A toolbar's id is also the number of the command that shows it. The result is used
        // unchecked, so each layout id needs an action.
        QAction* shown = action(layout.id);
        shown->setChecked(true);
        // triggered comes from the user's activation and not from setChecked, so the handler below
        // can update the check mark without calling back into setVisible.
        QObject::connect(shown, &QAction::triggered, bar, &QToolBar::setVisible);
        // isHidden is true only for a bar hidden explicitly; the signal also comes when the bar
        // disappears with its window, and the item then stays checked.
        QObject::connect(bar, &QToolBar::visibilityChanged, shown,
                         [shown, bar] { shown->setChecked(!bar->isHidden()); });
    }
    // at() throws if the layouts lack one of these three ids.
    window_.addToolBar(Qt::TopToolBarArea, toolBars_.at(command::kStandardToolBar));
    window_.addToolBar(Qt::TopToolBarArea, toolBars_.at(command::kOptionsToolBar));
    window_.addToolBarBreak(Qt::TopToolBarArea);
    window_.addToolBar(Qt::TopToolBarArea, toolBars_.at(command::kCommandToolBar));
}

QMenu* WindowMenus::ToolBarAreaMenu() const {
    // Deleting this menu leaves the actions alive, because addAction does not take ownership of
    // them.
    auto* menu = new QMenu(&window_);
    for (const int item : {command::kStandardToolBar, command::kCommandToolBar,
                           command::kOptionsToolBar, command::kStatusBar}) {
        if (QAction* shown = action(item)) {
            menu->addAction(shown);
        }
    }
    return menu;
}

} // namespace ui
