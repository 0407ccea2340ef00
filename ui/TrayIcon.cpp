// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TrayIcon.h"

#include "platform/QtText.h"
#include "ui/MainMenus.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <string_view>

namespace ui {
namespace {

// Builds a tray icon with a menu if a tray is available, and otherwise leaves icon_ null, for
// which CanHideWindow returns false. The window owns both the icon and the menu. A plain click on
// the icon restores the window.
constexpr std::u16string_view kTrayToolTip = u"Dustra ver02.01.00";

} // namespace

Tray::Tray(QWidget& window, std::function<bool()> available,
           const std::function<QAction*(int commandId)>& action)
    : window_(window), available_(std::move(available)) {
    // The member is called here, since the parameter has been moved from.
    if (!available_()) {
        return;
    }
    icon_ = new QSystemTrayIcon(TrayIcon(), &window_);
    icon_->setObjectName(QStringLiteral("trayIcon"));
    icon_->setToolTip(platform::toQString(kTrayToolTip));
    auto* menu = new QMenu(&window_);
    menu->setObjectName(QStringLiteral("trayMenu"));
    for (const int item : TrayMenuCommands()) {
        // A 0 in the list stands for a separator, not a command.
        if (item == 0) {
            menu->addSeparator();
        } else {
            menu->addAction(action(item));
        }
    }
    icon_->setContextMenu(menu);
    QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger) {
                             restoreWindow();
                         }
                     });
    icon_->show();
}

// The tray is asked for again, since it can go away after the icon was made.
bool Tray::CanHideWindow() const { return icon_ != nullptr && icon_->isVisible() && available_(); }

void Tray::restoreWindow() {
    window_.showNormal();
    window_.raise();
    window_.activateWindow();
}

} // namespace ui
