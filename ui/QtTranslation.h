// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts (the buttons of message boxes, the file and folder dialogs) in the user's
// language, and the names under which Qt keeps the program's own state.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace ui {

// Sets the organisation and application names, so that what Qt stores for its dialogs lands
// in the program's own settings file instead of the shared QtProject.conf.
void SetProgramNames();

// Installs Qt's translation for locale ("qtbase_ja" under a Japanese one) from Qt's translation
// folder; false when none is installed for it (the texts then stay English).
bool LoadQtTranslation(QCoreApplication& application, const QLocale& locale = QLocale());

} // namespace ui
