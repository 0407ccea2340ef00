// SPDX-License-Identifier: GPL-3.0-or-later
// The frame SZ and PK share: list the files directly in the task's folder, test every row,
// delete what was selected.
#pragma once

#include "commands/CommandContext.h"
#include "core/TaskRecord.h"
#include "core/WorkTable.h"

#include <functional>
#include <string_view>

namespace commands {

// Decides whether the file of one PrimaryList row goes.
using FileTest = std::function<bool(const WorkTable& rows, int row)>;

// The run of SZ and PK: list the files directly in the task's folder (hidden files left out,
// system files kept), show checkingPhase for every row while testing it, delete what passed.
// Nothing is deleted after a failed listing or an abort; a file replaced after its selection
// is kept.
void RunFileDeletion(CommandContext context, core::TaskRecord& task,
                     std::u16string_view checkingPhase, const FileTest& passes);

} // namespace commands
