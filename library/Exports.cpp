// SPDX-License-Identifier: GPL-3.0-or-later
// The shared library's own translation unit; the exported routines come from vimo_impl.
#include "library/VimoModule.h"
