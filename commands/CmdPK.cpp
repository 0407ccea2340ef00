#include "commands/CmdPK.h"

namespace commands {

void CCmdPK::Run(core::TaskRecord& task) { (void)task; }

} // namespace commands
