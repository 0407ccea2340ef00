// SPDX-License-Identifier: GPL-3.0-or-later
// What could not be done, on stderr with its reason and, with --json, as a failure object on
// standard output.
#pragma once

#include "cli/Output.h"
#include "core/CmnFunc.h"
#include "core/RunJournal.h"

#include <atomic>
#include <string>
#include <string_view>

namespace cli {

// A failure as a JSON object, for --json.
void putFailure(Output& out, std::string_view action, std::u16string_view path, int error);

// A journal line that could not be read: named, and skipped by whatever reads the journal.
void reportDamage(Output& out, const std::string& journal, const core::JournalDamage& damage);

// Every item a task could not delete, move or read, and a journal that could not be written,
// on stderr with the reason; the run then ends with status 1, although the result row keeps
// its count of what went.
class ItemFailures {
public:
    explicit ItemFailures(Output& out) : out_(out) {}
    void watch(core::CCmnFunc& services);
    bool any() const { return any_.load(); }

private:
    void reportFailure(core::CCmnFunc::FailedAction action, std::u16string_view path, int error);
    void reportUnreadableLine(std::u16string_view path, std::int32_t line,
                              std::string_view codeset);

    Output& out_;
    std::atomic<bool> any_{false};
};

} // namespace cli
