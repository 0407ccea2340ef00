// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OptionItems.h"

#include "platform/EventLog.h"
#include "settings/Options.h"
#include "ui/LogListView.h"
#include "ui/MainMenus.h"
#include "ui/WindowMenus.h"

#include <QAction>

namespace ui {
namespace {

using settings::OptionIndex;

// Ties four checkable commands to their stored options through one table that both wiring and
// display walk. A triggered action goes to toggle(), which flips the option, tells the callbacks
// and calls Refresh(), and Refresh() sets the marks, the document commands and the log's colouring
// from the stored values. The options are thus the one source of state, and the actions just
// mirror them.
struct OptionToggle {
    int commandId;
    OptionIndex option;
};
constexpr OptionToggle kOptionToggles[] = {
    {command::kWriteLog, OptionIndex::WriteLog},
    {command::kDateLog, OptionIndex::DateLog},
    {command::kColor, OptionIndex::Color},
    {command::kPreviewFirst, OptionIndex::Preview},
};

// Disabled while DATE_LOG is 1.
constexpr int kDocumentCommands[] = {command::kNew, command::kOpen, command::kSave,
                                     command::kSaveAs};

} // namespace

OptionItems::OptionItems(settings::Options& options, const WindowMenus& menus, CLogListView& log,
                         std::function<void()> dailyLogToggled, std::function<void()> changed)
    : options_(options), menus_(menus), log_(log), dailyLogToggled_(std::move(dailyLogToggled)),
      changed_(std::move(changed)) {
    for (const OptionToggle& item : kOptionToggles) {
        QAction* shown = menus_.action(item.commandId);
        // The connection lives as long as the action, not this object, so this object must still
        // exist whenever the action can be triggered.
        QObject::connect(shown, &QAction::triggered, shown,
                         [this, item] { toggle(item.commandId); });
    }
}

void OptionItems::Refresh() {
    for (const OptionToggle& item : kOptionToggles) {
        // setChecked() emits toggled but not triggered, so showing a mark here cannot start
        // another toggle().
        menus_.action(item.commandId)->setChecked(options_.Get(item.option) == 1);
    }
    const bool dailyLog = options_.dateLog() == 1;
    for (const int document : kDocumentCommands) {
        menus_.action(document)->setEnabled(!dailyLog);
    }
    log_.setColoured(options_.color() == 1);
}

void OptionItems::toggle(int commandId) {
    for (const OptionToggle& item : kOptionToggles) {
        if (item.commandId != commandId) {
            continue;
        }
        if (!options_.Toggle(item.option)) {
            DUSTRA_EVENT_LOG(platform::kStepFailed, commandId, 0);
        }
        if (item.option == OptionIndex::DateLog) {
            dailyLogToggled_();
        }
    }
    // Qt has already flipped the clicked action's own mark; reading the options back makes it
    // agree with the stored value even when Toggle() reported failure.
    Refresh();
    changed_();
}

} // namespace ui
