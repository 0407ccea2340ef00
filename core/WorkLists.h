// SPDX-License-Identifier: GPL-3.0-or-later
// The four work lists that the listing routines fill and the commands read, owned by the main
// window's hidden dialog object for the life of the program.
#pragma once

#include "core/WorkTable.h"

namespace core {

// Columns of the target list: the item's full path (for moves the source), the destination of
// a move, "1" when the row stands for a folder.
namespace target {
inline constexpr int kPath = 0;
inline constexpr int kDestination = 1;
inline constexpr int kIsFolder = 2;
} // namespace target

// Columns of the pending index list, parallel to the execution list: the folder's index and the
// run mode ("1" UI thread, "2" worker).
namespace pending {
inline constexpr int kFolderIndex = 0;
inline constexpr int kRunMode = 1;
} // namespace pending

class CTempDialog {
public:
    WorkTable PrimaryList{7};
    WorkTable SecondaryList{7};
    WorkTable TargetList{3};
    WorkTable PendingIndexList{4};

    // Before every task: the three listing lists start empty.
    void clearTaskLists();
    // After a task: gives back the memory a large listing took.
    void releaseTaskMemory();
};

} // namespace core
