// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide slot, alone in its file and exported by name, so that the copy linked into
// the file-list library is interposed by the program's copy and both use one instance.
#include "platform/MessageBox.h"

extern "C" {
__attribute__((visibility("default"))) platform::MessageBox* DustraProcessMessageBox = nullptr;
}
