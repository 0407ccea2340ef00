// SPDX-License-Identifier: GPL-3.0-or-later
// What a journalled run did to each item and where the item is now, for `history ID` and the
// window: read from the journal, with a look at the disk only where a killed run left an
// action without its completion.
#pragma once

#include "core/RunJournal.h"

#include <string>
#include <vector>

namespace core {

struct RunItem {
    enum class Where {
        InTrash,        // trashed, still in the trash (now: its path there)
        Moved,          // moved, at its destination (now: the destination)
        DeletedForGood, // deleted: cannot come back
        Made,           // a folder the run made
        Changed,        // its attributes changed
        Undone,         // undo put it back
        Left,           // the action was not taken or did not happen (reason: why)
    };
    JournalAction::Kind kind = JournalAction::Kind::Trash;
    Where where = Where::Left;
    std::string path;   // the item's original path
    std::string now;    // where it is now, when that is elsewhere
    std::string reason; // of Left
};

// Every action of run, in the order taken.
std::vector<RunItem> RunItems(const JournalRun& run);

// "in the trash", "moved", "deleted for good", "made", "changed", "undone", "left".
std::string_view WhereText(RunItem::Where where);

} // namespace core
