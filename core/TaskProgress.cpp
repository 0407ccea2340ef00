// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TaskProgress.h"

#include "platform/EventLog.h"
#include "platform/Text.h"

#include <chrono>
#include <thread>

namespace core {
namespace {

// Turns a phase text and the task's position and total into a status text, shows it and passes on
// stop requests. A table gives each phase its form, which decides both how the text is composed
// and whether a numeric count goes with it. Showing progress stores the text in the task first and
// looks at the stop flag before and after calling the status view, so callers must heed a false
// result.
enum class PhaseForm { Plain, Counted, Total };

struct PhaseEntry {
    std::u16string_view text;
    PhaseForm form;
};

// kStopping has no entry: StopRequested stores it directly, and ProgressText would give an empty
// text for it.
constexpr PhaseEntry kPhases[] = {
    {phase::kSearchingFiles, PhaseForm::Plain},
    {phase::kSearchingFolders, PhaseForm::Plain},
    {phase::kSortingFiles, PhaseForm::Plain},
    {phase::kDeletingFiles, PhaseForm::Counted},
    {phase::kDeletingFolders, PhaseForm::Counted},
    {phase::kMovingFiles, PhaseForm::Counted},
    {phase::kCheckingDuplicates, PhaseForm::Counted},
    {phase::kCheckingSameNames, PhaseForm::Counted},
    {phase::kCheckingDates, PhaseForm::Counted},
    {phase::kCheckingSizes, PhaseForm::Counted},
    {phase::kSearchingMusic, PhaseForm::Plain},
    {phase::kSearchingImages, PhaseForm::Plain},
    {phase::kSearchingVideos, PhaseForm::Plain},
    {phase::kSearchingOthers, PhaseForm::Plain},
    {phase::kReadingListFile, PhaseForm::Total},
    {phase::kCheckingEmptyFolders, PhaseForm::Plain},
    {phase::kWaitingForOthers, PhaseForm::Plain},
};

const PhaseEntry* phaseEntry(std::u16string_view phaseText) {
    const auto entry = std::find_if(std::begin(kPhases), std::end(kPhases),
                                    [&](const PhaseEntry& e) { return e.text == phaseText; });
    return entry == std::end(kPhases) ? nullptr : &*entry;
}

} // namespace

std::u16string ProgressText(std::u16string_view phaseText, std::int32_t position,
                            std::int32_t total) {
    const PhaseEntry* entry = phaseEntry(phaseText);
    if (entry == nullptr) {
        return {};
    }
    std::u16string text(entry->text);
    // Position 3 of 10 adds " 3/10". The position isn't capped here, unlike in PhaseCount.
    if (entry->form == PhaseForm::Counted) {
        text += u" " + platform::decimalText(position) + u"/" + platform::decimalText(total);
    } else if (entry->form == PhaseForm::Total) {
        text += u" " + platform::decimalText(total) + u"件";
    }
    constexpr std::size_t kCapacity = sizeof(TaskRecord::progressText) / sizeof(char16_t);
    // One unit stays free for the terminator StoreText writes.
    if (text.size() > kCapacity - 1) {
        text.resize(kCapacity - 1);
    }
    return text;
}

std::optional<ProgressCount> PhaseCount(std::u16string_view phaseText, std::int32_t position,
                                        std::int32_t total) {
    const PhaseEntry* entry = phaseEntry(phaseText);
    if (entry == nullptr || entry->form != PhaseForm::Counted || total <= 0 || position < 0) {
        return std::nullopt;
    }
    // Position 12 of 10 gives 10 of 10, so the count never passes its total.
    return ProgressCount{std::min(position, total), total};
}

bool StopRequested(TaskRecord& task) {
    // The flag is only read, never cleared, so later calls see the same request.
    if (task.abortRequested.load() == 0) {
        return false;
    }
    StoreText(task.progressText, phase::kStopping);
    return true;
}

bool ShowTaskProgress(TaskRecord& task, std::optional<std::u16string_view> phaseText) {
    if (!phaseText) {
        return true;
    }
    // Stored before the flag is checked, so that a stop request replaces this text and not the
    // other way round.
    StoreText(task.progressText, ProgressText(*phaseText, task.progressPos, task.progressTotal));
    if (StopRequested(task)) {
        return false;
    }
    if (task.statusView != nullptr) {
        task.statusView->showProgress(task.progressText,
                                      PhaseCount(*phaseText, task.progressPos, task.progressTotal));
        // The view may let the window run, where the stop is asked: seen here, not one step
        // later.
        return !StopRequested(task);
    }
    return true;
}

bool RunCatchingExceptions(TaskRecord& task, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception&) {
        task.result = kNoMemory;
        DUSTRA_EVENT_LOG(platform::kEventError, kNoMemory, 0);
        return false;
    }
}

bool RunQuietStep(TaskRecord& task, const std::function<bool()>& step) {
    return task.statusView != nullptr ? task.statusView->runQuietStep(step) : step();
}

void PauseBetweenSteps(int cpuOption) {
    if (cpuOption > 0) {
        // Option 1 sleeps 5 ms and anything higher 10 ms; zero and negative values don't sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(cpuOption == 1 ? 5 : 10));
    }
}

} // namespace core
