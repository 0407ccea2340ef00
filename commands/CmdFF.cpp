#include "commands/CmdFF.h"

namespace commands {

void CCmdFF::Run(core::TaskRecord& task) { (void)task; }

} // namespace commands
