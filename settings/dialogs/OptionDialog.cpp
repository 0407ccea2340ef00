/*
 * Constructs the dialog by passing its parent widget to QDialog.
 */
#include "settings/dialogs/OptionDialog.h"

namespace settings::dialogs {
COption2::COption2(Options&, QWidget* parent) : QDialog(parent) {}
} // namespace settings::dialogs
