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

constexpr std::u16string_view kDelete = u"delete ";
constexpr std::u16string_view kSameAs = u"  same as ";
constexpr std::u16string_view kMove = u"move ";
constexpr std::u16string_view kArrow = u" -> ";

std::uint64_t sizeOf(std::u16string_view path) {
    const auto info = platform::entryInfo(path, false);
    return info ? info->size : 0;
}

// Turns the dry run's lines back into items. A move's source is the part before the first
// arrow that names an item on disk, as a name may hold an arrow itself.
class PreviewLines {
public:
    void take(std::u16string_view line) {
        if (line.starts_with(kSameAs) && !items_.empty()) {
            items_.back().kept = std::u16string(line.substr(kSameAs.size()));
        } else if (line.starts_with(kDelete)) {
            PreviewItem item;
            item.path = std::u16string(line.substr(kDelete.size()));
            item.size = sizeOf(item.path);
            items_.push_back(std::move(item));
        } else if (line.starts_with(kMove)) {
            takeMove(line.substr(kMove.size()));
        }
    }
    std::vector<PreviewItem> items() && { return std::move(items_); }

private:
    void takeMove(std::u16string_view rest) {
        std::size_t arrow = rest.find(kArrow);
        while (arrow != std::u16string_view::npos && !platform::exists(rest.substr(0, arrow))) {
            arrow = rest.find(kArrow, arrow + 1);
        }
        if (arrow == std::u16string_view::npos) {
            arrow = rest.find(kArrow);
        }
        if (arrow == std::u16string_view::npos) {
            return;
        }
        PreviewItem item;
        item.action = PreviewItem::Action::Move;
        item.path = std::u16string(rest.substr(0, arrow));
        item.destination = std::u16string(rest.substr(arrow + kArrow.size()));
        item.size = sizeOf(item.path);
        items_.push_back(std::move(item));
    }

    std::vector<PreviewItem> items_;
};

} // namespace

std::vector<PreviewItem> PreviewRun(core::CVimoLibrary& library,
                                    const settings::SettingsData& image, core::CommandId command,
                                    int cpuOption) {
    const auto copy = std::make_unique<settings::SettingsData>(image);
    // The sorts alternate their direction; the run previewed starts from the same directions.
    const core::CVimoLibrary::SortDirections directions = library.SavedSortDirections();
    PreviewLines lines;
    core::CTempDialog lists;
    core::CCmnFunc services(lists, cpuOption);
    services.setDryRun([&](std::u16string_view line) { lines.take(line); });
    const CommandContext context{library, services, lists};
    CommandSet commandSet(context);

    constexpr int kInThisThread = 1;
    core::CDispatcher* dispatcherRef = nullptr;
    core::CTaskQueue::Hooks queueHooks;
    queueHooks.runModeOption = [] { return kInThisThread; };
    queueHooks.completionPending = [&] {
        return dispatcherRef != nullptr && dispatcherRef->state() != core::CDispatcher::State::Idle;
    };
    core::CTaskQueue queue(lists, *copy, library, queueHooks);
    core::CDispatcher::Hooks hooks;
    hooks.runModeOption = [] { return kInThisThread; };
    hooks.taskDone = [&](std::int32_t, core::TaskRecord&) { queue.TaskDoneMessage(); };
    core::CDispatcher dispatcher(lists, commandSet.table(), hooks, &library);
    dispatcherRef = &dispatcher;

    queue.QueueCommandMessage(static_cast<std::int32_t>(command));
    while (queue.Count() > 0) {
        queue.PumpMessage([&](std::int32_t id, core::TaskRecord& record) {
            dispatcher.RunTaskMessage(id, record, nullptr);
        });
    }
    library.RestoreSortDirections(directions);
    return std::move(lines).items();
}

} // namespace commands
