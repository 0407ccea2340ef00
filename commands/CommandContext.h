// What every cleaning command works with: the library binder, the shared services and the
// hidden dialog's work lists.
#pragma once

#include "core/CmnFunc.h"
#include "core/VimoLibrary.h"
#include "core/WorkLists.h"

namespace commands {

struct CommandContext {
    core::CVimoLibrary& library;
    core::CCmnFunc& services;
    core::CTempDialog& lists;
};

} // namespace commands
