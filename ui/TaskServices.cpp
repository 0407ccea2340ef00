// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TaskServices.h"

#include "commands/CommandSet.h"
#include "core/RunJournal.h"

#include <ctime>

namespace ui {

// Prepares the services that tasks run on and hands out their command table. Old journals are
// pruned and killed runs tidied before the services get the folder; without a journal folder they
// get none.
TaskServices::TaskServices(core::CVimoLibrary& library, int cpuOption)
    : library_(library), services_(lists_, cpuOption) {
    if (const auto journals = core::JournalFolder()) {
        core::PruneJournals(*journals, std::time(nullptr));
        core::TidyAfterKilledRuns(*journals);
        services_.setTaskJournals(*journals);
    }
}

// Defined here, where CommandSet is a complete type, as unique_ptr needs in order to delete it.
TaskServices::~TaskServices() = default;

core::CommandTable TaskServices::Commands(std::optional<core::CommandTable> instead) {
    if (instead) {
        return std::move(*instead);
    }
    commandSet_ = std::make_unique<commands::CommandSet>(
        commands::CommandContext{library_, services_, lists_});
    return commandSet_->table();
}

} // namespace ui
