#include "commands/CmdEM.h"

namespace commands {

void CCmdEM::Run(core::TaskRecord& task) { (void)task; }

} // namespace commands
