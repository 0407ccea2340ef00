// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TaskReports.h"

#include "cli/JsonLine.h"
#include "cli/StopSignals.h"

#include <cstdio>

namespace cli {
namespace {

// The lines of an item a real run acted on: "trash PATH -> TRASHPATH", "delete PATH" (each
// followed by "  same as KEPT" for a duplicate) or "move FROM -> TO", in native bytes.
void putActionLines(Output& out, const core::ActionDone& done) {
    // Paths-only output is one bare source path for each item, so the trash path, the destination
    // and the "same as" line are all left out.
    if (out.pathsOnly()) {
        out.line(nativeText(done.path));
        return;
    }
    switch (done.kind) {
    case core::ActionDone::Kind::Trash:
        out.line("trash " + nativeText(done.path) + " -> " + done.trashPath);
        break;
    case core::ActionDone::Kind::Delete:
        out.line("delete " + nativeText(done.path));
        break;
    case core::ActionDone::Kind::Move:
        out.line("move " + nativeText(done.path) + " -> " + nativeText(done.destination));
        // Returning here rather than breaking keeps the "same as" line below to trash and delete.
        return;
    }
    if (!done.duplicateOf.empty()) {
        out.line("  same as " + nativeText(done.duplicateOf));
    }
}

void putActionObject(Output& out, const core::ActionDone& done) {
    if (done.kind == core::ActionDone::Kind::Move) {
        out.line(JsonLine("move").text("from", done.path).text("to", done.destination).str());
        return;
    }
    const bool trashed = done.kind == core::ActionDone::Kind::Trash;
    JsonLine line(trashed ? "trash" : "delete");
    line.text("path", done.path);
    if (trashed) {
        // trashPath goes in through native(), as the text form above prints it without
        // nativeText(), while the item's other paths are converted.
        line.native("trashPath", done.trashPath);
    }
    if (!done.duplicateOf.empty()) {
        line.text("duplicateOf", done.duplicateOf);
    }
    out.line(line.str());
}

} // namespace

void printResult(Output& out, const core::ResultRow& row) {
    if (out.json()) {
        out.line(JsonLine("result")
                     .text("date", row.date)
                     .text("name", row.name)
                     .text("info", row.info)
                     .text("status", row.status)
                     .text("path", row.path)
                     .str());
    } else {
        out.row(nativeText(core::LogFileLine(row)));
    }
    out.flush();
}

void reportActions(core::CCmnFunc& services, Output& out, bool verbose) {
    // Plain output without -v sets no report at all; --json and paths-only get one even without
    // -v.
    if (!verbose && !out.json() && !out.pathsOnly()) {
        return;
    }
    // The lambda holds out by reference, so out must outlive every call the services make to this
    // report.
    services.setActionReport([&out](const core::ActionDone& done) {
        out.finishProgress();
        if (out.json()) {
            putActionObject(out, done);
        } else {
            putActionLines(out, done);
        }
    });
}

void reportWaits(core::CCmnFunc& services, Output& out) {
    services.setWaitReport([&out] {
        out.finishProgress();
        // This goes to stderr in every mode, so a reader of the JSON or path lines on standard
        // output never meets it.
        std::fputs("dustra-cli: waiting for another Dustra process to finish acting\n", stderr);
    });
}

void StoppableProgress::showStatus(std::u16string_view text) {
    // stopTask is tested because calling an empty std::function throws. Once a stop is requested,
    // every further status text calls it again, so it must bear repeated calls; the text is still
    // shown.
    if (StopSignals::stopRequested() && stopTask) {
        stopTask();
    }
    out_.showProgress(text);
}

} // namespace cli
