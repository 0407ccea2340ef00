// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Failures.h"

#include "cli/JsonLine.h"
#include "platform/ItemIdentity.h"
#include "platform/Text.h"

#include <cstdio>

namespace cli {
namespace {

// What could not be done, as the message on stderr words it: "cannot ACTION PATH: REASON".
std::string_view actionText(core::CCmnFunc::FailedAction action) {
    // Each known action returns from inside the switch. The words must fit after "cannot" and
    // before the path, so Trash with path /a/b gives "cannot move to the trash /a/b: REASON".
    switch (action) {
    case core::CCmnFunc::FailedAction::Delete:
        return "delete";
    case core::CCmnFunc::FailedAction::Trash:
        return "move to the trash";
    case core::CCmnFunc::FailedAction::Move:
        return "move";
    case core::CCmnFunc::FailedAction::Read:
        return "read";
    case core::CCmnFunc::FailedAction::Journal:
        return "write the journal";
    }
    // Reached by a value the switch does not list, so the sentence still reads.
    return "change";
}

// The action of a JSON failure: the message's words, but one word for the journal.
std::string_view jsonActionOf(core::CCmnFunc::FailedAction action) {
    // Other actions keep their full wording, so a reader of the JSON meets "move to the trash"
    // with its spaces.
    return action == core::CCmnFunc::FailedAction::Journal ? "journal" : actionText(action);
}

} // namespace

// path goes in through text, which adds "pathBytes" beside it when a byte is not UTF-8. error is a
// system error number, turned into words here.
void putFailure(Output& out, std::string_view action, std::u16string_view path, int error) {
    out.line(JsonLine("failure")
                 .native("action", action)
                 .text("path", path)
                 .native("reason", platform::errorText(error))
                 .str());
}

// With --json the damage is told twice, as an object and on stderr. Nothing is returned or
// remembered, so the exit status of the caller does not change through it.
void reportDamage(Output& out, const std::string& journal, const core::JournalDamage& damage) {
    if (out.json()) {
        out.line(JsonLine("failure")
                     .native("action", "read")
                     .native("path", journal)
                     .number("line", static_cast<std::int64_t>(damage.line))
                     .native("reason", damage.reason)
                     .str());
    }
    std::fprintf(stderr, "dustra-cli: %s:%zu: %s, skipped\n", journal.c_str(), damage.line,
                 damage.reason.c_str());
}

// Both callbacks hold this, not a copy, so the ItemFailures must outlive every task that services
// may still report from.
void ItemFailures::watch(core::CCmnFunc& services) {
    services.setFailureReport([this](core::CCmnFunc::FailedAction action, std::u16string_view path,
                                     int error) { reportFailure(action, path, error); });
    services.setUnreadableLineReport(
        [this](std::u16string_view path, std::int32_t line, std::string_view codeset) {
            reportUnreadableLine(path, line, codeset);
        });
}

void ItemFailures::reportFailure(core::CCmnFunc::FailedAction action, std::u16string_view path,
                                 int error) {
    // Comes before any printing: progress is drawn when stderr is a terminal, and the message
    // below goes to the same place.
    out_.finishProgress();
    if (out_.json()) {
        putFailure(out_, jsonActionOf(action), path, error);
    }
    // actionText gives a view, which promises no terminating zero, so it is copied into a string
    // for %s.
    std::fprintf(stderr, "dustra-cli: cannot %s %s: %s\n", std::string(actionText(action)).c_str(),
                 nativeText(path).c_str(), platform::errorText(error).c_str());
    // Set in both modes and never set back to false, so a single failure marks the whole run
    // however many items succeed after it.
    any_.store(true);
}

void ItemFailures::reportUnreadableLine(std::u16string_view path, std::int32_t line,
                                        std::string_view codeset) {
    out_.finishProgress();
    if (out_.json()) {
        // Built here and not by putFailure, because it carries a line number and its reason is a
        // sentence, not a system error number.
        out_.line(
            JsonLine("failure")
                .native("action", "read")
                .text("path", path)
                .number("line", line)
                .native("reason", "not text in " + std::string(codeset) + ", the list is not used")
                .str());
    }
    // codeset is a view without a promised terminating zero, so its length is passed along; the
    // precision of %.*s has to be an int.
    std::fprintf(stderr, "dustra-cli: %s:%d: not text in %.*s, the list is not used\n",
                 nativeText(path).c_str(), static_cast<int>(line), static_cast<int>(codeset.size()),
                 codeset.data());
    any_.store(true);
}

} // namespace cli
