// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing a journalled run: trashed items come back from the trash to where they were, moved
// items move back, changed attributes are put back and folders the run made go once empty
// again, the newest action first. Nothing is ever replaced: an item whose place is taken, or
// that changed since the run, stays where it is and is reported.
//
// Undo is contained: every place it puts an item is reached beneath one of the run's
// registered folders held open, never through a link, and a missing folder is created
// beneath it step by step. Items come back only from a trash folder the trash rules choose for
// that place, never from one a journal line names otherwise, and only when they are the very
// items the run trashed or moved. What it puts back is recorded in the run's journal item by
// item (written ahead, as runs write theirs), and the run is marked undone only once every
// undoable item is back, so that a second undo retries what is left.
#pragma once

#include "core/RunJournal.h"

#include <functional>
#include <string>
#include <vector>

namespace core {

// An item that comes back (or, in a dry run, would), or one that cannot.
struct UndoStep {
    enum class Kind {
        Restore,       // a trashed item back to path
        MoveBack,      // a moved item from path back to movedBackTo
        RemoveFolder,  // a folder the run made, empty again, at path
        PutAttributes, // the attributes the run changed, back on path
        Lost,          // deleted for good at path: cannot come back
    };
    Kind kind = Kind::Restore;
    std::string path;
    std::string movedBackTo; // of a move back: where the run took it from
};
// The step as a line: "restore PATH", "move back FROM -> TO", "remove folder PATH",
// "put attributes back on PATH" or "deleted for good PATH".
std::string UndoStepLine(const UndoStep& step);

struct UndoReport {
    struct LeftAlone {
        std::string path;   // where the item is (or was looked for)
        std::string reason; // what stopped it
    };
    int putBack = 0;                    // items back (or, in a dry run, that would come back)
    std::vector<LeftAlone> leftAlone;   // undoable items that stayed
    std::vector<std::string> lost;      // deleted for good
    std::vector<JournalDamage> damaged; // journal lines that were skipped
    int journalError = 0; // the errno when undo's own lines could not be written (it then stops)
    bool stopped = false; // a stop request ended undo before an action: the rest is still to do
    bool markedUndone = false;

    // Whether everything undoable came back.
    [[nodiscard]] bool complete() const {
        return leftAlone.empty() && journalError == 0 && damaged.empty() && !stopped;
    }
};

// Told of each step as it is taken (or, in a dry run, would be).
using UndoLine = std::function<void(const UndoStep& step)>;
// Asked before each action: true ends undo there, the action in hand being finished.
using UndoStopRequest = std::function<bool()>;

// Undoes run; with dryRun only tells what it would do, writing nothing. A real undo marks the
// run undone when everything undoable is back. An undo that stopRequested ended is not
// complete, and the run stays undoable for the rest.
UndoReport UndoRun(const JournalRun& run, bool dryRun, const UndoLine& line,
                   const UndoStopRequest& stopRequested = {});

} // namespace core
