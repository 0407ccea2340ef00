#include "commands/CmdBL.h"

namespace commands {

void CCmdBL::Run(core::TaskRecord& task) { (void)task; }

} // namespace commands
