// SPDX-License-Identifier: GPL-3.0-or-later
// history: the runs that changed the disk, newest first, or what one run did to each item and
// where that item is now.
#include "cli/Commands.h"
#include "cli/Failures.h"
#include "cli/JsonLine.h"
#include "cli/LoadedData.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "core/ResultRow.h"
#include "core/RunHistory.h"
#include "core/RunJournal.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace cli {
namespace {

// A run's start as the result rows give dates.
std::string dateText(std::time_t when) {
    return platform::toDisplayUtf8(
        core::DateTimeText(platform::toLocalTime({static_cast<std::int64_t>(when), 0})));
}

std::string runState(const core::JournalRun& run) {
    if (run.undone) {
        return "undone";
    }
    return run.canUndo() ? "can be undone" : "cannot be undone";
}

// The registered folders of a run's tasks, each once, in the order the run reached them.
std::vector<std::string> runFolders(const core::JournalRun& run) {
    std::vector<std::string> folders;
    for (const core::JournalTask& task : run.tasks) {
        if (std::find(folders.begin(), folders.end(), task.folder) == folders.end()) {
            folders.push_back(task.folder);
        }
    }
    return folders;
}

void putRunObject(Output& out, const core::JournalRun& run) {
    using Kind = core::JournalAction::Kind;
    std::vector<std::u16string> folders;
    for (const std::string& one : runFolders(run)) {
        folders.push_back(platform::fromNativeName(one));
    }
    out.line(JsonLine("run")
                 .native("id", run.id)
                 .text("date", platform::fromUtf8(dateText(run.started)))
                 .native("commands", run.commands)
                 .texts("folders", folders)
                 .number("trashed", run.count(Kind::Trash))
                 .number("moved", run.count(Kind::Move))
                 .number("deletedForGood", run.count(Kind::Delete))
                 .number("foldersMade", run.count(Kind::MakeFolder))
                 .number("attributesChanged", run.count(Kind::Attributes))
                 .native("state", runState(run))
                 .str());
}

// "ID  DATE  COMMANDS  FOLDER (+N more)  trashed N, moved N, deleted for good N  STATE", with
// the folders made and the attributes changed among the counts when there are any.
std::string runLine(const core::JournalRun& run) {
    using Kind = core::JournalAction::Kind;
    const std::vector<std::string> folders = runFolders(run);
    std::string folder = folders.empty() ? "-" : folders.front();
    if (folders.size() > 1) {
        folder += " (+" + std::to_string(folders.size() - 1) + " more)";
    }
    std::string counts = "trashed " + std::to_string(run.count(Kind::Trash)) + ", moved " +
                         std::to_string(run.count(Kind::Move)) + ", deleted for good " +
                         std::to_string(run.count(Kind::Delete));
    if (const auto made = run.count(Kind::MakeFolder); made > 0) {
        counts += ", folders made " + std::to_string(made);
    }
    if (const auto changed = run.count(Kind::Attributes); changed > 0) {
        counts += ", attributes changed " + std::to_string(changed);
    }
    return run.id + "  " + dateText(run.started) + "  " + run.commands + "  " + folder + "  " +
           counts + "  " + runState(run);
}

std::string_view kindText(core::JournalAction::Kind kind) {
    switch (kind) {
    case core::JournalAction::Kind::Trash:
        return "trash";
    case core::JournalAction::Kind::Delete:
        return "delete";
    case core::JournalAction::Kind::Move:
        return "move";
    case core::JournalAction::Kind::MakeFolder:
        return "mkdir";
    case core::JournalAction::Kind::Attributes:
        return "attr";
    }
    return "change";
}

// One item of `history ID`: "WHERE PATH", followed by " -> NOW" when it is elsewhere now and
// "  (REASON)" when the action was not taken.
void putRunItem(Output& out, const core::RunItem& item) {
    const std::string_view where = core::WhereText(item.where);
    if (out.json()) {
        JsonLine line("item");
        line.native("kind", kindText(item.kind)).native("where", where).native("path", item.path);
        if (!item.now.empty()) {
            line.native("now", item.now);
        }
        if (!item.reason.empty()) {
            line.native("reason", item.reason);
        }
        out.line(line.str());
        return;
    }
    std::string line = std::string(where) + " " + item.path;
    if (!item.now.empty()) {
        line += " -> " + item.now;
    }
    if (item.where == core::RunItem::Where::Left) {
        line += "  (" + item.reason + ")";
    }
    out.line(line);
}

// Every journalled run, newest first, until a stop signal.
int listRuns(Output& out, const std::vector<core::JournalRun>& runs) {
    for (const core::JournalRun& run : runs) {
        if (StopSignals::stopRequested()) {
            break;
        }
        if (out.json()) {
            putRunObject(out, run);
        } else {
            out.line(runLine(run));
        }
    }
    return StopSignals::stopRequested() ? StopSignals::sayStopped() : 0;
}

// What run id did to each item, after its damaged journal lines, until a stop signal.
int listRunItems(Output& out, const std::vector<core::JournalRun>& runs, const std::string& id) {
    const auto chosen = std::find_if(runs.begin(), runs.end(),
                                     [&](const core::JournalRun& run) { return run.id == id; });
    if (chosen == runs.end()) {
        std::fprintf(stderr, "dustra-cli: no run %s\n", id.c_str());
        return 1;
    }
    for (const core::JournalDamage& damage : chosen->damaged) {
        reportDamage(out, chosen->path, damage);
    }
    for (const core::RunItem& item : core::RunItems(*chosen)) {
        if (StopSignals::stopRequested()) {
            break;
        }
        putRunItem(out, item);
    }
    return StopSignals::stopRequested() ? StopSignals::sayStopped() : 0;
}

} // namespace

// A stop signal ends the listing.
int historyCommand(Output& out, const std::string& id) {
    StopSignals signals;
    if (!installOrSay(signals)) {
        return 2;
    }
    const auto folder = journalFolderOrSay();
    if (!folder) {
        return 2;
    }
    const std::vector<core::JournalRun> runs = core::ReadJournals(*folder);
    return id.empty() ? listRuns(out, runs) : listRunItems(out, runs, id);
}

} // namespace cli
