// SPDX-License-Identifier: GPL-3.0-or-later
// Named points inside multi-step file operations (a staged move, a safe save) at which a test
// can act, for instance kill its own process to see what a crash at that step leaves behind.
// Without a hook installed a point costs one relaxed load.
#pragma once

namespace platform {

using TestPointHook = void (*)(const char* name);

// Installs hook (nullptr removes it) for the whole process.
void setTestPointHook(TestPointHook hook);
// Calls the installed hook with name.
void testPoint(const char* name);

} // namespace platform
