#include "commands/CmdTR.h"

namespace commands {

void CCmdTR::Run(core::TaskRecord& task) { (void)task; }

} // namespace commands
