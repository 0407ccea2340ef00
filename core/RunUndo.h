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

// An item that comes back (or, in a dry run, would): a trashed one restored to path, or a
// moved one moved back from path to its place. Paths are file-name bytes.
struct UndoStep {
    enum class Kind { Restore, MoveBack };
    Kind kind = Kind::Restore;
    std::string path;
    std::string movedBackTo; // of a move back: where the run took it from
};
// The step as a line: "restore PATH", or "move back FROM -> TO".
std::string UndoStepLine(const UndoStep& step);

// Told of each item as it comes back.
using UndoLine = std::function<void(const UndoStep& step)>;

// Undoes run; with dryRun only tells what it would put back. The run is not marked here.
UndoReport UndoRun(const JournalRun& run, bool dryRun, const UndoLine& line);

} // namespace core
