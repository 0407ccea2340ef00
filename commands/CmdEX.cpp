#include "commands/CmdEX.h"

namespace commands {

void CCmdEX::Run(core::TaskRecord& task) { (void)task; }

} // namespace commands
