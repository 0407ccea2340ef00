/*
 * Constructs the dialog by handing its parent widget to QDialog.
 */
#include "settings/dialogs/FunctionSettingsDialog.h"

namespace settings::dialogs {
COption::COption(SettingsData&, std::u16string, core::CVimoLibrary&, Hooks, QWidget* parent)
    : QDialog(parent) {}
} // namespace settings::dialogs
