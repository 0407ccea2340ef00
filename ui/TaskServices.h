// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's tasks run on: the hidden dialog's four work lists, the services on them and
// the commands. Each task that trashes or moves something keeps a journal, for 元に戻す; the
// journals of old and of killed runs are tidied first.
#pragma once

#include "core/CmnFunc.h"
#include "core/Dispatcher.h"
#include "core/WorkLists.h"

#include <memory>
#include <optional>

namespace commands {
class CommandSet;
}
namespace core {
class CVimoLibrary;
}

namespace ui {

class TaskServices {
public:
    TaskServices(core::CVimoLibrary& library, int cpuOption);
    ~TaskServices();
    TaskServices(const TaskServices&) = delete;
    TaskServices& operator=(const TaskServices&) = delete;

    core::CTempDialog& lists() { return lists_; }
    core::CCmnFunc& services() { return services_; }

    // The commands tasks run: instead when given (tests), otherwise the nine cleaning commands
    // on these services, which refer to them and live as long.
    core::CommandTable Commands(std::optional<core::CommandTable> instead);

private:
    core::CVimoLibrary& library_;
    core::CTempDialog lists_;
    core::CCmnFunc services_;
    std::unique_ptr<commands::CommandSet> commandSet_;
};

} // namespace ui
