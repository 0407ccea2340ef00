// SPDX-License-Identifier: GPL-3.0-or-later
// The edit-box colours of the settings dialogs: the edit that has the keyboard focus is painted
// light cyan, every other edit white, so the user sees at a glance where typing goes.
#pragma once

#include <QColor>

class QLineEdit;
class QWidget;

namespace ui::dialogs {

inline const QColor kFocusedEditColour(192, 255, 255);
inline const QColor kUnfocusedEditColour(255, 255, 255);

// Paints every line edit inside dialog (present now) by its focus, and keeps doing so as the
// focus moves; the repaint follows each focus change at once.
void useFocusEditColours(QWidget* dialog);

// The background an edit is painted on at the moment.
QColor editBackground(const QLineEdit* edit);

} // namespace ui::dialogs
