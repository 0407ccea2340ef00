// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard reaches every control of every settings dialog: Tab, from the first control,
// visits each enabled, visible control that takes the focus exactly once and comes back.
#include "tests/ui/dialogs/TabOrder.h"

#include "tests/ui/dialogs/EveryDialog.h"

#include <gtest/gtest.h>

namespace {

TEST(TabOrder, TabVisitsEveryControlOfEachSettingsDialogOnce) {
    testing_support::EveryDialog parts;
    for (const testing_support::NamedDialog& named : parts.dialogs()) {
        const std::unique_ptr<QDialog> dialog = named.make();
        dialog->show();
        EXPECT_EQ(testing_support::TabOrderFault(*dialog), QString()) << named.name;
        dialog->hide();
    }
}

} // namespace
