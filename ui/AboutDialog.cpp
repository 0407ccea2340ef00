// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AboutDialog.h"

#include "ui/MainMenus.h"
#include "ui/ReportListView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

UrlOpener DesktopUrlOpener() {
    return [](const QUrl& address) { return QDesktopServices::openUrl(address); };
}

LinkLabel::LinkLabel(const QString& address, UrlOpener openUrl, QWidget* parent)
    : QLabel(address, parent), address_(address), openUrl_(std::move(openUrl)) {
    setTextFormat(Qt::PlainText);
    QFont linkFont = font();
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    setFont(linkFont);
    QPalette linkPalette = palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    setPalette(linkPalette);
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab as well, and opened with Enter or Space.
    setFocusPolicy(Qt::StrongFocus);
}

bool LinkLabel::canOpen() const { return openUrl_ && !address_.isEmpty(); }

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        canOpen()) {
        openUrl_(QUrl(address_));
    }
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && canOpen()) {
        openUrl_(QUrl(address_));
        return;
    }
    QLabel::keyPressEvent(event);
}

AboutDialog::AboutDialog(const QString& homeAddress, UrlOpener openUrl, QWidget* parent)
    : ScreenFittedDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(toQString(kCaption));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* version = new QLabel(toQString(kVersionText), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    auto* link = new LinkLabel(homeAddress, std::move(openUrl), this);
    link->setObjectName(QStringLiteral("aboutLink"));
    // Without a home page there is nothing to link to; the help page has its own menu item.
    link->setVisible(!homeAddress.isEmpty());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(link);
    texts->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(16);
    layout->addWidget(icon);
    layout->addLayout(texts, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
}

} // namespace ui
