// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WorkLists.h"

namespace core {

// Empties three of the four work lists, then frees their memory; releasing does nothing while a
// list still holds rows.
void CTempDialog::clearTaskLists() {
    PrimaryList.deleteAll();
    SecondaryList.deleteAll();
    TargetList.deleteAll();
}

void CTempDialog::releaseTaskMemory() {
    for (WorkTable* list : {&PrimaryList, &SecondaryList, &TargetList}) {
        list->releaseMemory();
    }
}

} // namespace core
