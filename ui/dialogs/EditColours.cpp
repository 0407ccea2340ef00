// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/EditColours.h"

#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPalette>

namespace ui::dialogs {
namespace {

void paintEdit(QLineEdit* edit, bool focused) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, focused ? kFocusedEditColour : kUnfocusedEditColour);
    edit->setPalette(palette);
    edit->update();
}

// Repaints an edit when it gains or loses the focus. One filter serves all edits of a dialog
// and lives as the dialog's child.
class FocusColourFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool gained = event->type() == QEvent::FocusIn;
        if (!gained && event->type() != QEvent::FocusOut) {
            return false;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            paintEdit(edit, gained);
        }
        return false;
    }
};

} // namespace

void useFocusEditColours(QWidget* dialog) {
    auto* filter = new FocusColourFilter(dialog);
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        paintEdit(edit, edit->hasFocus());
        edit->installEventFilter(filter);
    }
}

QColor editBackground(const QLineEdit* edit) { return edit->palette().color(QPalette::Base); }

} // namespace ui::dialogs
