// SPDX-License-Identifier: GPL-3.0-or-later
// The about dialog: the program's icon, its name and version, an OK button and the home
// page's address as a link that opens in the default browser (no link without an address).
#pragma once

#include "ui/dialogs/WindowGeometry.h"

#include <QLabel>
#include <QString>
#include <QUrl>
#include <functional>

namespace ui {

// Opens an address with the desktop's default program (QDesktopServices::openUrl, or a
// stand-in in tests).
using UrlOpener = std::function<bool(const QUrl& address)>;
UrlOpener DesktopUrlOpener();

// A link drawn as the desktop draws links (blue, bold, underlined, a pointing hand over it)
// that opens its address when clicked; an empty address opens nothing.
class LinkLabel final : public QLabel {
public:
    LinkLabel(const QString& address, UrlOpener openUrl, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool canOpen() const;

    QString address_;
    UrlOpener openUrl_;
};

class AboutDialog final : public dialogs::ScreenFittedDialog {
public:
    static constexpr std::u16string_view kCaption = u"バージョン情報 Dustra";
    static constexpr std::u16string_view kVersionText = u"Dustra Version 02.01.00";

    AboutDialog(const QString& homeAddress, UrlOpener openUrl, QWidget* parent = nullptr);
};

} // namespace ui
