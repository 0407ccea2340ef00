// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LinkCommands.h"

#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"

#include <QFile>
#include <QUrl>
#include <cerrno>
#include <optional>
#include <string>

namespace ui {
namespace {

// Said when no program took a file or an address: without it the command would do nothing
// visible at all.
void sayNotOpened(std::u16string_view what) {
    platform::showMessage(
        {u"Dustra",
         u"次を開けませんでした。開くプログラムが設定されているか確認してください。\n" +
             std::u16string(what),
         platform::MessageIcon::Warning, platform::MessageButtons::Ok,
         platform::MessageAnswer::Ok});
}

} // namespace

void LinkCommands::ReadAddresses(std::u16string_view optionsFile) {
    links_ = ConfiguredLinkAddresses(optionsFile);
}

void LinkCommands::OpenListFile(std::u16string_view name) {
    const std::optional<std::u16string> path =
        platform::DataPath(name, static_cast<int>(platform::DataPathMode::DataFile));
    if (!path) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, name);
        return;
    }
    QFile file(platform::toQString(*path));
    // Append creates a missing file and leaves an existing one as it is.
    if (!file.exists() && !file.open(QIODevice::Append)) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, name, errno);
        return;
    }
    file.close();
    if (!openUrl_(QUrl::fromLocalFile(file.fileName()))) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0, name);
        sayNotOpened(*path);
    }
}

void LinkCommands::OpenHelp() {
    if (links_.help.isEmpty()) {
        platform::showMessage(NoHelpPageMessage());
        return;
    }
    openAddress(links_.help);
}

void LinkCommands::ShowAbout(QWidget& parent) {
    AboutDialog dialog(links_.home, openUrl_, &parent);
    dialog.exec();
}

void LinkCommands::openAddress(const QString& address) {
    if (!openUrl_(QUrl(address))) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
        sayNotOpened(address.toStdU16String());
    }
}

} // namespace ui
