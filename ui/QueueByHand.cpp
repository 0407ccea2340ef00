// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QueueByHand.h"

#include "core/ExecutionRunner.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "ui/BackgroundWork.h"
#include "ui/PreviewDialog.h"

#include <QMainWindow>
#include <QStatusBar>
#include <algorithm>

namespace ui {
namespace {

constexpr std::u16string_view kPreviewCaption = u"実行前に確認";

void informOfPreview(std::u16string_view text) {
    platform::showMessage({std::u16string(kPreviewCaption), std::u16string(text),
                           platform::MessageIcon::Information});
}

} // namespace

// An empty result means the run may go ahead. The check for no folders comes first because any_of
// over an empty list is false and would give the second message, which asks for a switch on
// folders that do not exist.
std::u16string NothingToQueue(const settings::SettingsData& image, core::CommandId command) {
    const auto folders = image.entriesInUse();
    if (folders.empty()) {
        return u"処理するフォルダが登録されていません。機能設定（Ctrl+U）で登録してください。";
    }
    if (std::any_of(folders.begin(), folders.end(), [command](const settings::FolderEntry& entry) {
            return entry.executes(command);
        })) {
        return {};
    }
    const std::u16string_view code = core::CommandCode(static_cast<std::int32_t>(command));
    return std::u16string(code) +
           u"を実行するフォルダがありません。機能設定（Ctrl+U）でフォルダの" +
           std::u16string(code) + u"を有効にしてください。";
}

// chooser_ is kept as a reference, so the function object passed here must outlive this one.
QueueByHand::QueueByHand(Parts parts, const PreviewChooser& chooser)
    : parts_(parts), chooser_(chooser) {}

void QueueByHand::Queue(core::CommandId command) {
    if (const std::u16string nothing = NothingToQueue(parts_.image, command); !nothing.empty()) {
        parts_.window.statusBar()->showMessage(platform::toQString(nothing));
        return;
    }
    if (parts_.options.Get(settings::OptionIndex::Preview) == 1) {
        previewThenQueue(command);
        return;
    }
    parts_.runner.QueueCommandMessage(static_cast<std::int32_t>(command));
}

// The limit stays while tasks are still queued: with three queued, it is lifted only at the call
// that finds the count at 0. Without limitActive_ set, the services are left alone.
void QueueByHand::TaskFinished() {
    if (limitActive_ && parts_.runner.queue().Count() == 0) {
        parts_.services.setPermittedItems(std::nullopt);
        limitActive_ = false;
    }
}

void QueueByHand::previewThenQueue(core::CommandId command) {
    // The limit is set on the shared services, so starting a preview now would also restrict the
    // tasks already in the queue.
    if (parts_.runner.queue().Count() > 0) {
        informOfPreview(u"処理の実行中は確認できません。");
        return;
    }
    std::vector<commands::PreviewItem> items;
    bool stopped = false;
    // The work writes items and stopped through references to these locals, so they may be read
    // only once this call has returned.
    const bool ended = RunOffTheWindowThread(
        &parts_.window, platform::toQString(u"削除または移動する項目を調べています…"), 0,
        [&](WorkProgress& progress) {
            items = commands::PreviewRun(
                parts_.library, parts_.image, command, parts_.options.cpu(),
                [&progress](int found) { progress.done.store(found); },
                [&progress] { return progress.stopRequested.load(); });
            stopped = progress.stopRequested.load();
        });
    if (!ended) {
        informOfPreview(u"メモリ領域不足のため確認できませんでした。");
        return;
    }
    if (stopped) {
        return; // a preview cut short shows no list to run from
    }
    if (items.empty()) {
        informOfPreview(u"削除または移動する項目はありません。");
        return;
    }
    std::optional<core::CCmnFunc::ItemSet> ticked = choose(items);
    // No set means the dialog was not accepted, an empty one that every item was unticked; either
    // way nothing is queued and no limit is set.
    if (!ticked || ticked->empty()) {
        return;
    }
    // The limit holds until the queue this run makes has run out (see TaskFinished).
    parts_.services.setPermittedItems(std::move(ticked), command);
    // Limit and flag are both in place before the command is queued, so its first task already
    // runs limited and TaskFinished knows there is a limit to lift.
    limitActive_ = true;
    parts_.runner.QueueCommandMessage(static_cast<std::int32_t>(command));
}

std::optional<core::CCmnFunc::ItemSet>
QueueByHand::choose(const std::vector<commands::PreviewItem>& items) {
    if (chooser_) {
        return chooser_(items);
    }
    PreviewDialog dialog(items, &parts_.window);
    // Closing the dialog in any way but accepting it discards the ticks.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Ticked();
}

} // namespace ui
