// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/RunPreview.h"

#include "commands/CommandSet.h"
#include "core/CmnFunc.h"
#include "core/Dispatcher.h"
#include "core/TaskQueue.h"
#include "core/WorkLists.h"
#include "platform/FileSystem.h"

#include <memory>
#include <string_view>

namespace commands {
namespace {

// Whether a deletion goes into the trash: as the task's setting says, but for the thumbnail
// caches EM and TR remove beside the folders they handle, which always go for good
// (CCmnFunc::RemoveThumbnailCache). Those are the only files these two commands delete.
bool goesIntoTrash(const core::TaskRecord& task, core::CommandId command, bool folder) {
    const bool thumbnailCache =
        !folder && (command == core::CommandId::EM || command == core::CommandId::TR);
    return task.useRecycleBin != 0 && !thumbnailCache;
}

PreviewItem previewItemOf(const core::DryRunItem& item, const core::TaskRecord* task,
                          core::CommandId command) {
    PreviewItem preview;
    preview.action = item.action == core::DryRunItem::Action::Move ? PreviewItem::Action::Move
                                                                   : PreviewItem::Action::Delete;
    preview.path = item.path;
    preview.destination = item.destination;
    preview.kept = item.duplicateOf;
    preview.command = command;
    // The dry run changes nothing: the item is still there to be looked at.
    if (const auto info = platform::entryInfo(item.path, false)) {
        preview.folder = info->isFolder;
        preview.size = info->isFolder ? 0 : info->size;
    }
    preview.intoTrash = preview.action == PreviewItem::Action::Delete && task != nullptr &&
                        goesIntoTrash(*task, command, preview.folder);
    return preview;
}

} // namespace

// Passes a stop on to the task in hand at each status it shows.
class StoppingStatus final : public core::StatusView {
public:
    explicit StoppingStatus(const std::function<bool()>& stopRequested)
        : stopRequested_(stopRequested) {}
    void showStatus(std::u16string_view) override {
        if (task != nullptr && stopRequested_ && stopRequested_()) {
            task->abortRequested.store(1);
        }
    }
    core::TaskRecord* task = nullptr;

private:
    const std::function<bool()>& stopRequested_;
};

std::vector<PreviewItem> PreviewRun(core::CVimoLibrary& library,
                                    const settings::SettingsData& image, core::CommandId command,
                                    int cpuOption, const std::function<void(int)>& found,
                                    const std::function<bool()>& stopRequested) {
    const auto copy = std::make_unique<settings::SettingsData>(image);
    // The sorts alternate their direction; the run previewed starts from the same directions.
    const core::CVimoLibrary::SortDirections directions = library.SavedSortDirections();
    std::vector<PreviewItem> items;
    core::CTempDialog lists;
    core::CCmnFunc services(lists, cpuOption);
    StoppingStatus status(stopRequested);
    // Items are reported while their task runs, in this thread: status names that task.
    services.setDryRun([&](const core::DryRunItem& item) {
        items.push_back(previewItemOf(item, status.task, command));
        if (found) {
            found(static_cast<int>(items.size()));
        }
    });
    const CommandContext context{library, services, lists};
    CommandSet commandSet(context);

    constexpr int kInThisThread = 1;
    core::Dispatcher* dispatcherRef = nullptr;
    core::TaskQueue::Hooks queueHooks;
    queueHooks.runModeOption = [] { return kInThisThread; };
    queueHooks.completionPending = [&] {
        return dispatcherRef != nullptr && dispatcherRef->state() != core::Dispatcher::State::Idle;
    };
    core::TaskQueue queue(lists, *copy, library, queueHooks);
    core::Dispatcher::Hooks hooks;
    hooks.runModeOption = [] { return kInThisThread; };
    hooks.taskDone = [&](std::int32_t, core::TaskRecord&) { queue.TaskDoneMessage(); };
    core::Dispatcher dispatcher(lists, commandSet.table(), hooks, &library);
    dispatcherRef = &dispatcher;

    queue.QueueCommandMessage(static_cast<std::int32_t>(command));
    while (queue.Count() > 0 && !(stopRequested && stopRequested())) {
        queue.PumpMessage([&](std::int32_t id, core::TaskRecord& record) {
            status.task = &record;
            dispatcher.RunTaskMessage(id, record, &status);
            status.task = nullptr;
        });
    }
    library.RestoreSortDirections(directions);
    return items;
}

} // namespace commands
