// SPDX-License-Identifier: GPL-3.0-or-later
// undo: puts back what a journalled run trashed, moved, made or changed, the newest action
// first, and names what cannot come back.
#include "cli/Commands.h"
#include "cli/Failures.h"
#include "cli/JsonLine.h"
#include "cli/LoadedData.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "core/RunJournal.h"
#include "core/RunUndo.h"
#include "platform/DataDirectory.h"
#include "platform/ItemIdentity.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {
namespace {

void printUndoStep(Output& out, const core::UndoStep& step) {
    if (out.pathsOnly()) {
        out.line(step.path);
        return;
    }
    if (!out.json()) {
        out.line(core::UndoStepLine(step));
        return;
    }
    switch (step.kind) {
    case core::UndoStep::Kind::Restore:
        out.line(JsonLine("restore").native("path", step.path).str());
        return;
    case core::UndoStep::Kind::MoveBack:
        out.line(
            JsonLine("moveBack").native("from", step.path).native("to", step.movedBackTo).str());
        return;
    case core::UndoStep::Kind::RemoveFolder:
        out.line(JsonLine("removeFolder").native("path", step.path).str());
        return;
    case core::UndoStep::Kind::PutAttributes:
        out.line(JsonLine("putAttributes").native("path", step.path).str());
        return;
    case core::UndoStep::Kind::Lost:
        out.line(JsonLine("lost").native("path", step.path).str());
        return;
    }
}

// The run undo is to act on: run id, or the newest that can still be undone; nothing, said on
// stderr, when there is none or it has nothing left to undo.
const core::JournalRun* runToUndo(const std::vector<core::JournalRun>& runs,
                                  const std::string& id) {
    const auto chosen = std::find_if(runs.begin(), runs.end(), [&](const core::JournalRun& run) {
        return id.empty() ? run.canUndo() : run.id == id;
    });
    if (chosen == runs.end()) {
        std::fprintf(stderr,
                     id.empty() ? "dustra-cli: nothing left to undo\n" : "dustra-cli: no run %s\n",
                     id.c_str());
        return nullptr;
    }
    if (!chosen->canUndo()) {
        std::fprintf(stderr, "dustra-cli: run %s %s\n", chosen->id.c_str(),
                     chosen->undone ? "was undone already" : "cannot be undone");
        return nullptr;
    }
    return &*chosen;
}

// What stopped undo, on stderr (and as JSON failures): items left where they are, skipped
// journal lines, and undo's own journal lines that could not be written.
void reportUndoProblems(Output& out, const core::JournalRun& run, const core::UndoReport& report) {
    for (const core::JournalDamage& damage : report.damaged) {
        reportDamage(out, run.path, damage);
    }
    for (const auto& item : report.leftAlone) {
        if (out.json()) {
            out.line(JsonLine("failure")
                         .native("action", "undo")
                         .native("path", item.path)
                         .native("reason", item.reason)
                         .str());
        }
        std::fprintf(stderr, "dustra-cli: left %s where it is: %s\n", item.path.c_str(),
                     item.reason.c_str());
    }
    if (report.journalError != 0) {
        if (out.json()) {
            putFailure(out, "journal", platform::fromNativeName(run.path), report.journalError);
        }
        std::fprintf(stderr, "dustra-cli: cannot write the journal %s: %s\n", run.path.c_str(),
                     platform::errorText(report.journalError).c_str());
    }
}

} // namespace

// Exit status 0 only when everything that can come back came back. A stop signal ends undo
// after the item in hand; the run stays undoable for the rest.
int undoCommand(Output& out, const std::string& id, bool dryRun) {
    StopSignals signals;
    if (!installOrSay(signals)) {
        return 2;
    }
    const auto folder = journalFolderOrSay();
    if (!folder) {
        return 2;
    }
    // The data folder is read only until there is something to undo: undo with nothing to
    // undo creates no data folder.
    std::vector<core::JournalRun> runs = core::ReadJournals(*folder);
    if (runToUndo(runs, id) == nullptr) {
        return 1;
    }
    if (!dryRun) {
        platform::SetDataFolderReadOnly(false);
        core::TidyAfterKilledRuns(*folder); // how many records it removed is not needed
        runs = core::ReadJournals(*folder); // what was left of a killed run is settled now
    }
    const core::JournalRun* const chosen = runToUndo(runs, id);
    if (chosen == nullptr) {
        return 1;
    }
    // Each step, and each item deleted for good, which cannot come back.
    const core::UndoReport report = core::UndoRun(
        *chosen, dryRun, [&out](const core::UndoStep& step) { printUndoStep(out, step); },
        &StopSignals::stopRequested);
    out.flush();
    reportUndoProblems(out, *chosen, report);
    if (report.stopped) {
        return StopSignals::sayStopped(dryRun ? "" : "; undo again for what is left");
    }
    return report.complete() ? 0 : 1;
}

} // namespace cli
