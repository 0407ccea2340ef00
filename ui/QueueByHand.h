// SPDX-License-Identifier: GPL-3.0-or-later
// Queueing a command from the 操作 menu: a run that would queue nothing says why in the status
// bar; with 実行前に確認 on, what the run would delete or move is listed first and the run is
// limited to the items the user keeps ticked, until the queue it made has run out; otherwise the
// command is queued for every folder that has it switched on.
#pragma once

#include "commands/RunPreview.h"
#include "core/CmnFunc.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMainWindow;

namespace core {
class CVimoLibrary;
class ExecutionRunner;
} // namespace core
namespace settings {
class Options;
struct SettingsData;
} // namespace settings

namespace ui {

// How the items of a 実行前に確認 preview are chosen: the paths kept ticked, or nothing to run
// nothing.
using PreviewChooser = std::function<std::optional<core::CCmnFunc::ItemSet>(
    const std::vector<commands::PreviewItem>& items)>;

// Why a by-hand run of command would queue nothing (no folder registered, none with the command
// switched on); empty when it would queue something.
std::u16string NothingToQueue(const settings::SettingsData& image, core::CommandId command);

class QueueByHand {
public:
    struct Parts {
        QMainWindow& window;
        settings::Options& options;
        core::CVimoLibrary& library;
        settings::SettingsData& image;
        core::CCmnFunc& services;
        core::ExecutionRunner& runner;
    };
    // chooser: how the preview's items are chosen; the preview dialog while it is empty. It is
    // read at every preview, so it may be set later.
    QueueByHand(Parts parts, const PreviewChooser& chooser);

    void Queue(core::CommandId command);
    // After each task: the preview's limit ends once the queue it made has run out.
    void TaskFinished();

private:
    void previewThenQueue(core::CommandId command);
    std::optional<core::CCmnFunc::ItemSet> choose(const std::vector<commands::PreviewItem>& items);

    Parts parts_;
    const PreviewChooser& chooser_;
    bool limitActive_ = false; // a run is limited to the items ticked in a preview
};

} // namespace ui
