/*
 * Constructs the dialog by passing its parent widget to QDialog.
 */
#include "settings/dialogs/KeywordDialog.h"

namespace settings::dialogs {
CTRSet::CTRSet(const QString&, int, EditArea&, SettingsData&, std::u16string, QWidget* parent)
    : QDialog(parent) {}
} // namespace settings::dialogs
