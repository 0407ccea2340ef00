// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtTranslation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui {

void SetProgramNames() {
    QCoreApplication::setOrganizationName(QStringLiteral("Dustra"));
    QCoreApplication::setApplicationName(QStringLiteral("Dustra"));
    // The desktop entry's name: Wayland compositors match the window to it by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.dustra.dustra"));
}

bool LoadQtTranslation(QCoreApplication& application, const QLocale& locale) {
    // Owned by the application, so that it lives as long as the texts it gives are asked for.
    auto* translator = new QTranslator(&application);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace ui
