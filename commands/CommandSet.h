// SPDX-License-Identifier: GPL-3.0-or-later
// The nine cleaning commands, one long-lived instance each, and the dispatcher's table of them.
#pragma once

#include "commands/CmdBL.h"
#include "commands/CmdEM.h"
#include "commands/CmdEX.h"
#include "commands/CmdFF.h"
#include "commands/CmdPK.h"
#include "commands/CmdSZ.h"
#include "commands/CmdTR.h"
#include "commands/CmdWF.h"
#include "commands/CommandContext.h"
#include "core/Dispatcher.h"

namespace commands {

class CommandSet {
public:
    explicit CommandSet(CommandContext context);
    CommandSet(const CommandSet&) = delete;
    CommandSet& operator=(const CommandSet&) = delete;

    // Each command's Run under its CommandId; the table refers to this set, which must outlive
    // the dispatcher that uses it. Every run holds its task's folders open for its whole
    // length, and a task whose folder is no longer a real folder beneath its registered folder
    // does nothing.
    core::CommandTable table();

private:
    core::CCmnFunc& services_;
    CCmdWF wf_;
    CCmdFF ff_;
    CCmdEM em_;
    CCmdEX ex_;
    CCmdBL bl_;
    CCmdSZ sz_;
    CCmdTR tr_;
    CCmdPK pk_;
    CCmdSW sw_;
};

} // namespace commands
