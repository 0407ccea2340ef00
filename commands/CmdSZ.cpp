#include "commands/CmdSZ.h"

namespace commands {

void CCmdSZ::Run(core::TaskRecord& task) { (void)task; }

} // namespace commands
