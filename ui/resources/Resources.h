// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icons as Qt resources (paths in README.md beside this file).
#pragma once

namespace ui {

// Registers the icons. They live in a static library, whose resources are not registered on
// their own: the program calls this once before it loads the first icon.
void InitResources();

} // namespace ui
