// SPDX-License-Identifier: GPL-3.0-or-later
// The front of the shared services: construction, options and hooks, the task scope and the
// items reached beneath it, and forwarding. Deletions are defined in
// TargetDeletion.cpp, moves in TargetMoves.cpp (see CmnFunc.h for the rest).
#include "core/CmnFunc.h"

#include "core/TargetRules.h"
#include "library/ErrorCodes.h"
#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/ParallelWork.h"
#include "platform/ReadFailure.h"
#include "platform/Text.h"

#include <algorithm>
#include <ctime>

namespace core {

// Hands the folders and files a listing or comparison could not read to the failure report.
class CCmnFunc::ReadFailures final : public platform::ReadFailureReport {
public:
    explicit ReadFailures(const CCmnFunc& services)
        : services_(services), previous_(platform::setReadFailureReport(this)) {}
    ~ReadFailures() override { platform::setReadFailureReport(previous_); }
    ReadFailures(const ReadFailures&) = delete;
    ReadFailures& operator=(const ReadFailures&) = delete;

    void readFailed(std::u16string_view path, int error) override {
        // The slot has written the event-log entry already. A report installed before these
        // services hears of it too.
        if (services_.failureReport_) {
            services_.failureReport_(FailedAction::Read, path, error);
        }
        if (previous_ != nullptr) {
            previous_->readFailed(path, error);
        }
    }

private:
    const CCmnFunc& services_;
    platform::ReadFailureReport* previous_;
};

CCmnFunc::CCmnFunc(CTempDialog& lists, int cpuOption)
    : lists_(lists), cpuOption_(0), readFailures_(std::make_unique<ReadFailures>(*this)) {
    setCpuOption(cpuOption);
}

CCmnFunc::~CCmnFunc() = default;

void CCmnFunc::setCpuOption(int cpuOption) {
    cpuOption_.store(std::clamp(cpuOption, 0, 2));
    // Paced runs are meant to use little of the machine: listings then read on one thread.
    platform::ParallelWork::setHelperLimit(
        cpuOption > 0 ? 0 : platform::ParallelWork::defaultHelperLimit());
}

bool CCmnFunc::ReportProgress(TaskRecord& task,
                              std::optional<std::u16string_view> phaseText) const {
    return ShowTaskProgress(task, phaseText);
}

void CCmnFunc::Pace() const { PauseBetweenSteps(cpuOption_.load()); }

bool CCmnFunc::foldersFitTheirFields(TaskRecord& task) {
    for (const char16_t* field :
         {task.folderPath, task.registeredFolder, task.sparePath, task.musicDestination,
          task.imageDestination, task.videoDestination, task.otherDestination}) {
        if (platform::boundedText(field, kPathUnits)) {
            continue;
        }
        const std::u16string text(field, kPathUnits);
        DUSTRA_EVENT_LOG(platform::kEventError, kTextTooLong, 0, text);
        task.result = kTextTooLong;
        StorePathText(task.failedItem, text);
        return false;
    }
    return true;
}

bool CCmnFunc::BeginTask(TaskRecord& task, std::optional<CommandId> command) {
    taskCommand_ = command;
    task_ = &task;
    failedItems_.store(0);
    if (!foldersFitTheirFields(task)) {
        return false;
    }
    if (!takeActingLock(task)) {
        return false;
    }
    if (!taskJournalFolder_.empty() && !dryRun_) {
        const std::u16string_view code =
            command ? CommandCode(static_cast<std::int32_t>(*command)) : std::u16string_view();
        taskJournal_ = std::make_unique<RunJournal>(
            taskJournalFolder_, std::string(code.begin(), code.end()), std::time(nullptr));
        journal_ = taskJournal_.get();
    }
    const ScopeCheck check = dryRunCheckOf(task, scope_.open(task));
    if (journal_ != nullptr) {
        journal_->beginTask(scope_.journalTask());
    }
    if (check == ScopeCheck::Missing && dryRun_ && IsGoneInDryRun(RegisteredFolderOf(task))) {
        // The real run's task finds no folder to list: nothing found.
        task.result = vimo::kNothingFound;
        return false;
    }
    if (check != ScopeCheck::NotARealFolder) {
        return true;
    }
    const std::u16string_view folder = TaskFolderOf(task);
    DUSTRA_EVENT_LOG(platform::kEventError, kNotARealFolder, 0, folder);
    task.result = kNotARealFolder;
    StorePathText(task.failedItem, folder);
    return false;
}

ScopeCheck CCmnFunc::dryRunCheckOf(const TaskRecord& task, ScopeCheck check) {
    if (!dryRun_ || check != ScopeCheck::Ready) {
        return check;
    }
    // An earlier step of this dry run removed the folder, which is still on disk: the real
    // run's task would meet no folder there, and must be met as it meets it.
    if (IsGoneInDryRun(RegisteredFolderOf(task))) {
        scope_.close();
        return ScopeCheck::Missing;
    }
    if (IsGoneInDryRun(TaskFolderOf(task))) {
        scope_.close();
        return ScopeCheck::NotARealFolder;
    }
    return check;
}

void CCmnFunc::EndTask() {
    scope_.close();
    if (task_ != nullptr) {
        task_->failedCount = failedItems_.load();
        task_ = nullptr;
    }
    if (journal_ != nullptr) {
        const bool failedBefore = journal_->failed();
        journal_->endTask();
        // Completions that could not be written leave their actions only intended: undo then
        // looks at the disk. Said all the same.
        if (!failedBefore && journal_->failed()) {
            reportFailure(FailedAction::Journal, platform::fromNativeName(journal_->path()),
                          journal_->error());
        }
    }
    if (taskJournal_) {
        journal_ = nullptr;
        taskJournal_.reset();
    }
    actingLock_.release();
}

bool CCmnFunc::takeActingLock(TaskRecord& task) {
    if (dryRun_ || actingLock_.held()) {
        return true;
    }
    // Asked about ten times a second while the task waits: the status view, which may let the
    // window or the scheduler pass a stop request on, sees the waiting text each time.
    const auto stopWaiting = [&task] { return !ShowTaskProgress(task, phase::kWaitingForOthers); };
    const auto waiting = [this] {
        if (waitReport_) {
            waitReport_();
        }
    };
    actingLock_ = platform::UserLock::take(platform::kActingLock, waiting, stopWaiting);
    if (actingLock_.held()) {
        return true;
    }
    if (actingLock_.error() == ECANCELED) {
        return false;
    }
    DUSTRA_EVENT_LOG(platform::kEventError, actingLock_.error(), 0,
                     platform::fromNativeName(platform::kActingLock));
    return true;
}

bool CCmnFunc::journalStopped(TaskRecord& task) {
    if (journal_ == nullptr || !journal_->failed()) {
        return false;
    }
    if (task.result != kJournalFailed) {
        const std::u16string path = platform::fromNativeName(journal_->path());
        task.result = kJournalFailed;
        StorePathText(task.failedItem, path);
        reportFailure(FailedAction::Journal, path, journal_->error());
    }
    return true;
}

void CCmnFunc::ensureScope(const TaskRecord& task) {
    if (!scope_.isFor(task)) {
        scope_.open(task);
    }
}

bool CCmnFunc::liesInTaskFolders(std::u16string_view path, const TaskRecord& task,
                                 bool spareToo) const {
    if (!scope_.isFor(task)) {
        return IsInside(path, TaskFolderOf(task)) ||
               (spareToo && IsInside(path, SparePathOf(task)));
    }
    return scope_.liesInTaskFolder(path) || (spareToo && scope_.liesInSpareFolder(path));
}

void CCmnFunc::reportFailure(FailedAction action, std::u16string_view path, int error) const {
    // An action the journal refused is said once, as the journal's failure (journalStopped).
    if (error == kJournalRefused) {
        return;
    }
    if (action == FailedAction::Delete || action == FailedAction::Trash ||
        action == FailedAction::Move) {
        failedItems_.fetch_add(1);
    }
    DUSTRA_EVENT_LOG(platform::kEventError, error, static_cast<std::int32_t>(action), path);
    if (failureReport_) {
        failureReport_(action, path, error);
    }
}

// An item gone or changed since it was selected is passed over; one the disk would not let
// us reach (no permission, an I/O error) is said.
void CCmnFunc::reportUnreachable(std::u16string_view path, int error) const {
    if (!platform::meansChangedMeanwhile(error)) {
        reportFailure(FailedAction::Read, path, error);
    }
}

void CCmnFunc::beforeAction(std::u16string_view path) const {
    if (beforeAction_) {
        beforeAction_(path);
    }
}

// The item path names, reached beneath the task's folders (never through a link), and what it
// is now, as a real run would find it: in a dry run an item the run has already deleted or
// moved is gone.
std::optional<CCmnFunc::Current> CCmnFunc::currentItem(std::u16string_view path, bool spareToo,
                                                       bool withDosFlags) const {
    if (dryRun_ && dryRunState_.isGone(path)) {
        return std::nullopt;
    }
    if (permitted_ && taskCommand_ == permittedCommand_ &&
        !permitted_->contains(std::u16string(platform::trimmedOfTrailingSeparators(path)))) {
        return std::nullopt;
    }
    auto item = scope_.sourceItem(path, spareToo);
    if (!item) {
        reportUnreachable(path, errno);
        return std::nullopt;
    }
    auto info = item->info(withDosFlags);
    if (!info) {
        reportUnreachable(path, errno);
        return std::nullopt;
    }
    return Current{std::move(*item), std::move(*info)};
}

void CCmnFunc::reportDryRun(const DryRunItem& item) const { dryRun_(item); }

void CCmnFunc::reportDryRunDeletion(std::u16string_view path) const {
    DryRunItem item;
    item.path = std::u16string(path);
    dryRun_(item);
}

int CCmnFunc::NextFreeName(std::u16string& path) {
    return nextFreeName(path, [](std::u16string_view name) { return platform::exists(name); });
}

int CCmnFunc::nextFreeName(std::u16string& path, const NameTaken& taken) {
    return StepToFreeName(path, taken);
}

bool CCmnFunc::ReadListFile(std::u16string_view path, TaskRecord& task,
                            std::int32_t* skippedLines) {
    return ReadListFileInto(lists_.PrimaryList, path, task, skippedLines, unreadableLineReport_);
}

bool CCmnFunc::ReadWholeListFile(std::u16string_view name, TaskRecord& task) {
    const std::optional<std::u16string> listFile = platform::DataPath(name, 3);
    if (!listFile) {
        task.result = kListFileNotOpened;
        return false;
    }
    std::int32_t skippedLines = 0;
    if (!ReadListFile(*listFile, task, &skippedLines)) {
        return false;
    }
    if (skippedLines > 0) {
        task.result = kListFileUnreadable;
        return false;
    }
    return true;
}

} // namespace core
