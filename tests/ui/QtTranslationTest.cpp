// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtTranslation.h"

#include <QCoreApplication>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Under a Japanese locale Qt's own buttons read as Japanese once the translation is loaded
// (Debian's qt6-translations-l10n); an unknown language leaves them English.
TEST(QtTranslation, QtsOwnTextsFollowTheLocale) {
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    EXPECT_FALSE(ui::LoadQtTranslation(*QCoreApplication::instance(), QLocale(QLocale::Cornish)));
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
    ASSERT_TRUE(ui::LoadQtTranslation(*QCoreApplication::instance(), QLocale(QLocale::Japanese)))
        << "qtbase_ja is missing: install qt6-translations-l10n";
    EXPECT_EQ(cancel(), QStringLiteral("キャンセル"));
}

TEST(QtTranslation, QtsStateGoesIntoTheProgramsOwnSettingsFile) {
    ui::SetProgramNames();
    const QSettings settings;
    EXPECT_TRUE(settings.fileName().endsWith(QStringLiteral("/Dustra/Dustra.conf")))
        << settings.fileName().toStdString();
}

} // namespace
