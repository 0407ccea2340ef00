// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CommandSet.h"

#include "core/TaskProgress.h"

namespace commands {

CommandSet::CommandSet(CommandContext context)
    : services_(context.services), wf_(context), ff_(context), em_(context), ex_(context),
      bl_(context), sz_(context), tr_(context), pk_(context), sw_(context) {}

core::CommandTable CommandSet::table() {
    const auto entry = [this](core::CommandId id, auto& command) {
        return std::pair{static_cast<std::int32_t>(id),
                         core::CommandEntry([this, id, &command](core::TaskRecord& task) {
                             // EndTask also after an exception, which ends only the task.
                             if (services_.BeginTask(task, id)) {
                                 static_cast<void>(core::RunCatchingExceptions(
                                     task, [&command, &task] { command.Run(task); }));
                             }
                             services_.EndTask();
                         })};
    };
    return {
        entry(core::CommandId::WF, wf_), entry(core::CommandId::FF, ff_),
        entry(core::CommandId::EM, em_), entry(core::CommandId::EX, ex_),
        entry(core::CommandId::BL, bl_), entry(core::CommandId::SZ, sz_),
        entry(core::CommandId::TR, tr_), entry(core::CommandId::PK, pk_),
        entry(core::CommandId::SW, sw_),
    };
}

} // namespace commands
