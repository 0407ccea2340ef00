/*
 * Constructs the five editors by handing each one's parent widget to QDialog. Qt then deletes the
 * editor together with that parent; with a null parent the caller owns it.
 */
#include "settings/dialogs/ValueEditors.h"

namespace settings::dialogs {
CCheckDialog::CCheckDialog(EditorContext, const QString&, CommandIndex, QWidget* parent)
    : QDialog(parent) {}
CCheckEditDialog::CCheckEditDialog(EditorContext, const QString&, CommandIndex, QWidget* parent)
    : QDialog(parent) {}
CEditDialog::CEditDialog(EditorContext, const QString&, CommandIndex, QWidget* parent)
    : QDialog(parent) {}
CPathDialog::CPathDialog(EditorContext, const QString&, CommandIndex, QWidget* parent)
    : QDialog(parent) {}
CSizeDialog::CSizeDialog(EditorContext, const QString&, CommandIndex, QWidget* parent)
    : QDialog(parent) {}
} // namespace settings::dialogs
