// Undoing a journalled run: trashed items come back from the trash to where they were, moved
// items move back, the newest action first. Nothing is ever replaced: an item whose place is
// taken, or that changed since the run, stays where it is and is reported.
#pragma once

#include "core/RunJournal.h"

#include <functional>
#include <string>
#include <vector>

namespace core {

struct UndoReport {
    struct LeftAlone {
        std::string path;   // where the item is (or was looked for)
        std::string reason; // what stopped it
    };
    int putBack = 0;
    std::vector<LeftAlone> leftAlone;
};

// Told of each item as it comes back (or, in a dry run, would): "restore PATH" for a trashed
// item, "move back FROM -> TO" for a moved one.
using UndoLine = std::function<void(const std::string& line)>;

// Undoes run; with dryRun only tells what it would put back. The run is not marked here.
UndoReport UndoRun(const JournalRun& run, bool dryRun, const UndoLine& line);

} // namespace core
