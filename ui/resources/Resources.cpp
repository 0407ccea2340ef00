// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/resources/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the registration routine, which lives in the global namespace, so
// it must be used outside of any namespace.
static void InitDustraResources() { Q_INIT_RESOURCE(dustra); }

namespace ui {

void InitResources() { InitDustraResources(); }

} // namespace ui
