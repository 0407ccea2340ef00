// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TaskQueue.h"

#include "core/Dispatcher.h"
#include "core/VimoLibrary.h"
#include "core/WorkTable.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace core {
namespace {

// A timetable value counts whole minutes of one day and ends at 86,340 for 23:59, so 86,400 is
// free to stand for midnight.
constexpr std::uint32_t kDaySeconds = 86400;
constexpr char16_t kSeparator = platform::kSeparator;

// The order in which the scheduler looks at the commands of a folder, and in which the pump
// recognises a row's 処理名.
constexpr CommandId kScheduleOrder[] = {
    CommandId::WF, CommandId::FF, CommandId::EM, CommandId::BL, CommandId::EX,
    CommandId::SZ, CommandId::TR, CommandId::PK, CommandId::SW,
};

// True for a command whose settings block is the bare CommandHead. The generic lambdas below test
// it with if constexpr, because fields such as includeSubfolders do not exist there and would not
// compile.
template <class Block> constexpr bool kIsHeadOnly = std::is_same_v<Block, settings::CommandHead>;

struct SubfolderRule {
    bool include = false;
    int depthLimit = 0; // 0: every level
};

// TR has no subfolder settings and is never queued for subfolders.
SubfolderRule subfolderRuleOf(const settings::FolderEntry& entry, CommandId command) {
    // For a head-only block the defaults stay as they are, and include = false keeps QueueFolder
    // from listing any subfolders.
    SubfolderRule rule;
    settings::visitCommandSettings(entry, command, [&rule](const auto& block) {
        if constexpr (!kIsHeadOnly<std::remove_cvref_t<decltype(block)>>) {
            rule.include = block.includeSubfolders != 0;
            rule.depthLimit = block.subfolderDepth;
        }
    });
    return rule;
}

// Reads a folder index back from its cell in PendingIndexList. Empty text, which FoldersMoved
// leaves for a running row of a deleted folder, gives nothing. Three digits allow up to 999;
// whether that folder is in use is checked later, in BuildTaskRecord.
std::optional<std::size_t> parseFolderIndex(std::u16string_view text) {
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    const auto value = platform::decimalValue(text);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*value);
}

// The folder's own name: its last component; the root names itself.
std::u16string_view folderNameOf(std::u16string_view path) {
    std::u16string_view trimmed = path;
    // Queued paths end with a separator, after which there is no name left to take, so one
    // separator is cut first.
    if (trimmed.size() > 1 && trimmed.back() == kSeparator) {
        trimmed.remove_suffix(1);
    }
    const std::u16string_view name = platform::nameOf(trimmed);
    return name.empty() ? path : name;
}

// A stored unit outside the table gives an empty text instead of a read past the array;
// sizeCompareText does the same.
std::u16string_view sizeUnitText(std::uint8_t unit) {
    constexpr std::u16string_view kUnits[] = {u"バイト", u"Kバイト", u"Mバイト", u"Gバイト"};
    return unit < std::size(kUnits) ? kUnits[unit] : std::u16string_view();
}

std::u16string_view sizeCompareText(std::uint8_t compare) {
    constexpr std::u16string_view kComparisons[] = {u"以下", u"同一", u"以上"};
    return compare < std::size(kComparisons) ? kComparisons[compare] : std::u16string_view();
}

// A folder path the queue takes: absolute, not the root, ending with a separator, short enough
// for a task's folderPath, and existing. Anything else is not queued.
std::optional<std::u16string> queueableFolder(std::u16string_view path) {
    // The empty test has to come first, since front() needs at least one character.
    if (path.empty() || path.front() != kSeparator ||
        platform::withoutTrailingSeparator(path).size() <= 1) {
        return std::nullopt;
    }
    std::u16string folder = platform::withTrailingSeparator(path);
    // Measured after the separator was added, so the limit applies to the text that is really
    // stored in the row.
    if (folder.size() > platform::kMaxPathLength) {
        DUSTRA_EVENT_LOG(platform::kEventError, static_cast<std::int32_t>(folder.size()), 0,
                         folder);
        return std::nullopt;
    }
    if (!platform::exists(folder)) {
        return std::nullopt;
    }
    return folder;
}

// Copies a settings text into the task's larger field: it always fits.
template <std::size_t To, std::size_t From>
void copyText(char16_t (&to)[To], const char16_t (&from)[From]) {
    static_assert(From < To, "the task's field holds every settings text with its terminator");
    settings::setFieldText(to, settings::fieldText(from));
}

// Cuts a shown text to the field, never between the halves of a surrogate pair.
template <std::size_t N> void copyShownText(char16_t (&to)[N], std::u16string_view text) {
    // One unit is kept for the terminator. With N = 8 and a text of 10 units, length starts at 7;
    // if text[6] is the first half of a pair, its second half at text[7] would be lost, so length
    // drops to 6.
    std::size_t length = std::min(text.size(), N - 1);
    if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 &&
        text[length - 1] <= 0xDBFF) {
        --length;
    }
    settings::setFieldText(to, text.substr(0, length));
}

// For a head-only block both flags keep the zeros of the fresh record.
void copyDeletionFlags(const settings::FolderEntry& entry, CommandId command, TaskRecord& task) {
    settings::visitCommandSettings(entry, command, [&task](const auto& block) {
        if constexpr (!kIsHeadOnly<std::remove_cvref_t<decltype(block)>>) {
            task.useRecycleBin = static_cast<std::int32_t>(block.useRecycleBin);
            task.includeReadOnly = static_cast<std::int32_t>(block.includeReadOnly);
        }
    });
}

// These come from the SZ, SW and PK blocks whatever the command is. The depth is therefore the one
// of SW, even in a task whose own command has a depth setting.
void copyThresholds(const settings::FolderEntry& entry, TaskRecord& task) {
    task.sizeValue = entry.sz.sizeValue;
    task.sizeUnit = entry.sz.sizeUnit;
    task.sizeCompare = entry.sz.sizeCompare;
    task.subfolderDepth = entry.sw.subfolderDepth;
    task.dayCount = entry.pk.dayCount;
}

// Only the value 1 selects the common table; any other value means the folder's own. The result
// refers to one of the arguments, so the table is copied only when the caller assigns it to the
// task.
const settings::KeywordTable& keywordsOf(std::uint32_t useCommon, const settings::KeywordTable& own,
                                         const settings::KeywordTable& common) {
    return useCommon == 1 ? common : own;
}

void copyMoveSettings(const settings::SettingsData& image, const settings::FolderEntry& entry,
                      TaskRecord& task) {
    copyText(task.musicDestination, entry.musicDestination);
    copyText(task.imageDestination, entry.imageDestination);
    copyText(task.videoDestination, entry.videoDestination);
    copyText(task.otherDestination, entry.otherDestination);
    copyText(task.commonKeyword, entry.commonKeyword);
    copyText(task.sparePath, entry.sparePath);
    task.musicEnabled = static_cast<std::int32_t>(entry.musicEnabled);
    task.imageEnabled = static_cast<std::int32_t>(entry.imageEnabled);
    task.videoEnabled = static_cast<std::int32_t>(entry.videoEnabled);
    task.otherEnabled = static_cast<std::int32_t>(entry.otherEnabled);
    task.musicKeywords =
        keywordsOf(entry.musicUseCommon, entry.musicKeywords, image.commonMusicKeywords);
    task.imageKeywords =
        keywordsOf(entry.imageUseCommon, entry.imageKeywords, image.commonImageKeywords);
    task.videoKeywords =
        keywordsOf(entry.videoUseCommon, entry.videoKeywords, image.commonVideoKeywords);
    task.otherKeywords =
        keywordsOf(entry.otherUseCommon, entry.otherKeywords, image.commonOtherKeywords);
}

// The stored count is capped at kMaxEntries, so a larger value in the settings cannot lead the
// loops and index checks beyond that limit.
std::size_t foldersInUse(const settings::SettingsData& image) {
    return std::min<std::size_t>(image.entryCount, settings::kMaxEntries);
}

} // namespace

// The results are views of string literals, which is why a FolderRequest can hold one without
// owning the text.
std::u16string_view PendingRunMode(int runModeOption, QueueOrigin origin) {
    if (runModeOption == 1) {
        return u"1";
    }
    if (runModeOption == 2) {
        return u"2";
    }
    return origin == QueueOrigin::Scheduler ? u"1" : u"2";
}

std::u16string QueuedInfoText(const settings::FolderEntry& entry, CommandId command,
                              std::u16string_view path) {
    switch (command) {
    // A value of 10 with unit 1 and comparison 2 reads サイズ：10Kバイト以上.
    case CommandId::SZ:
        return u"サイズ：" + platform::decimalText(entry.sz.sizeValue) +
               std::u16string(sizeUnitText(entry.sz.sizeUnit)) +
               std::u16string(sizeCompareText(entry.sz.sizeCompare));
    case CommandId::TR:
        return u"共通キーワード：" + std::u16string(settings::fieldText(entry.commonKeyword));
    case CommandId::PK:
        return u"日付：" + platform::decimalText(entry.pk.dayCount);
    default:
        return u"フォルダ：" + std::u16string(folderNameOf(path));
    }
}

// Seconds do not enter the result: every tick between 14:30:00 and 14:30:59 sees 52,200.
std::uint32_t TimetableSeconds(CVimoLibrary& library, const LocalTime& time) {
    const auto hour = static_cast<std::uint16_t>(time.hour);
    const auto minute = static_cast<std::uint16_t>(time.minute);
    return library.dwGetTimeSecond(&hour, &minute, nullptr);
}

bool IsDue(const settings::CommandHead& head, std::uint32_t now, int currentMinute) {
    const std::uint32_t last = head.lastQueuedTime;
    if (last == 0) {
        // Only the minute is compared, not the hour. A start minute of 15 is met at the next
        // quarter past, and a command that gets no tick during that minute waits for the next
        // hour.
        return currentMinute == head.startMinute;
    }
    const auto interval = static_cast<std::uint32_t>(settings::intervalMinutesOf(head)) * 60u;
    // Past midnight: the wrapped subtraction fails unless the interval reaches into the new day.
    const bool dueAfterMidnight = last > now && last + interval - kDaySeconds <= now;
    // With an interval of 30 minutes (1,800 s), a command queued at 10:00 (36,000) is due from
    // 37,800. Queued at 23:50 (85,800), its sum is 87,600; less a day that is 1,200, so it is due
    // from 00:20 through the first test.
    return dueAfterMidnight || last + interval <= now;
}

// Options 1 to 3 fix the period. Any other value lets it shrink as the list grows: 99 rows give
// 1000 ms, 100 give 500, 200 give 100, and from 300 on the period is 0.
int PumpPeriodMs(int executeOption, int rowCount) {
    switch (executeOption) {
    case 1:
        return 1000;
    case 2:
        return 500;
    case 3:
        return 100;
    default:
        break;
    }
    if (rowCount < 100) {
        return 1000;
    }
    if (rowCount < 200) {
        return 500;
    }
    return rowCount < 300 ? 100 : 0;
}

std::optional<TaskRecord> BuildTaskRecord(const settings::SettingsData& image,
                                          std::size_t folderIndex, CommandId command,
                                          std::u16string_view path, std::u16string_view info) {
    if (folderIndex >= foldersInUse(image)) {
        return std::nullopt;
    }
    const settings::FolderEntry& entry = image.entries[folderIndex];
    const std::u16string folder =
        platform::withTrailingSeparator(settings::fieldText(entry.executionPath));
    // Since folder ends with a separator, a registered folder Music matches its subfolder
    // Music/Live but not its neighbour Music2. The empty test is needed because every path starts
    // with an empty text.
    if (folder.empty() || !path.starts_with(folder)) {
        return std::nullopt;
    }
    // Built in the value returned, not copied into it.
    std::optional<TaskRecord> built(std::in_place);
    TaskRecord& task = *built;
    // A path that does not fit makes the whole build fail rather than being cut, as a shortened
    // path would name another folder.
    if (!platform::copyToBuffer(path, task.folderPath, kPathUnits) ||
        !platform::copyToBuffer(folder, task.registeredFolder, kPathUnits)) {
        return std::nullopt;
    }
    copyShownText(task.infoText, info);
    copyDeletionFlags(entry, command, task);
    copyThresholds(entry, task);
    copyMoveSettings(image, entry, task);
    return built;
}

TaskQueue::TaskQueue(CTempDialog& lists, settings::SettingsData& image, CVimoLibrary& library,
                     Hooks hooks, Clock clock)
    : lists_(lists), image_(image), library_(library), hooks_(std::move(hooks)),
      clock_(std::move(clock)) {}

// A command given here is queued for all folders before the call returns, subfolder listings
// included; BeginQueueByHand is the way to spread that work.
void TaskQueue::QueueCommandMessage(std::int32_t command) {
    if (command == kSchedulerTick) {
        queueDueCommands();
        return;
    }
    if (!IsCommand(command)) {
        DUSTRA_EVENT_LOG(platform::kEventError, command, 0);
        return;
    }
    queueByHand(static_cast<CommandId>(command));
}

void TaskQueue::queueDueCommands() {
    // The tick is skipped without touching lastQueuedTime. A command whose interval runs out
    // meanwhile is still found by a later tick, but one waiting for its start minute may miss it
    // and wait another hour.
    if (hooks_.settingsDialogOpen && hooks_.settingsDialogOpen()) {
        return;
    }
    // The clock is read once, so all folders and commands of a tick are judged by the same time.
    const LocalTime time = clock_();
    const std::uint32_t seconds = TimetableSeconds(library_, time);
    // IsDue takes a lastQueuedTime of 0 as not yet queued, so midnight must not be stored as 0
    // below.
    const std::uint32_t now = seconds == 0 ? kDaySeconds : seconds;
    for (std::size_t index = 0; index < folderCount(); ++index) {
        settings::FolderEntry& entry = image_.entries[index];
        for (const CommandId command : kScheduleOrder) {
            settings::CommandHead* head = entry.head(command);
            if (head->execute == 0 || !IsDue(*head, now, time.minute)) {
                continue;
            }
            QueueFolder(index, command, settings::fieldText(entry.executionPath), true,
                        QueueOrigin::Scheduler);
            // Also when the folder is gone: the next attempt comes one interval later.
            head->lastQueuedTime = now;
        }
    }
}

void TaskQueue::queueByHand(CommandId command) {
    for (std::size_t index = 0; index < folderCount(); ++index) {
        queueFolderByHand(command, index);
    }
}

// folderIndex must be below folderCount(), because the entry is read here before QueueFolder makes
// its own check. The loop in queueByHand and the dropFinishedQueueings calls in ContinueQueueing
// see to that.
void TaskQueue::queueFolderByHand(CommandId command, std::size_t folderIndex) {
    const settings::FolderEntry& entry = image_.entries[folderIndex];
    if (entry.executes(command)) {
        QueueFolder(folderIndex, command, settings::fieldText(entry.executionPath), true,
                    QueueOrigin::ByHand);
    }
}

void TaskQueue::BeginQueueByHand(std::int32_t command) {
    if (!IsCommand(command)) {
        DUSTRA_EVENT_LOG(platform::kEventError, command, 0);
        return;
    }
    handQueueings_.push_back({static_cast<CommandId>(command), 0});
    // With no folders in use the new queueing is finished at once, and IsQueueing does not report
    // work that is not there.
    dropFinishedQueueings();
}

bool TaskQueue::ContinueQueueing(QueueSlice slice) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t folders = 0;
    // The number of folders may have fallen since the last slice, so a queueing can be finished
    // before it takes another one.
    dropFinishedQueueings();
    while (!handQueueings_.empty()) {
        // Copied before the call, which may clear the list through a hook and with it the
        // queueings.
        HandQueueing& current = handQueueings_.front();
        const CommandId command = current.command;
        // The step is taken before the call as well: current is not touched afterwards, and a hook
        // that came back into this method would go on with the next folder instead of repeating
        // this one.
        const std::size_t folderIndex = current.nextFolder++;
        queueFolderByHand(command, folderIndex);
        dropFinishedQueueings();
        // The budget is looked at only between folders. A single folder with a large tree is
        // listed to its end, even when that takes longer than the budget.
        if (slice.IsUsedUp(++folders, std::chrono::steady_clock::now() - start)) {
            break;
        }
    }
    return !handQueueings_.empty();
}

bool TaskQueue::IsQueueing() const { return !handQueueings_.empty(); }

// Looking at the front is enough: a later queueing has not started and stands at folder 0, so it
// can be finished only when no folder is in use. In that case the loop removes them all.
void TaskQueue::dropFinishedQueueings() {
    while (!handQueueings_.empty() && handQueueings_.front().nextFolder >= folderCount()) {
        handQueueings_.pop_front();
    }
}

void TaskQueue::QueueFolder(std::size_t folderIndex, CommandId command, std::u16string_view path,
                            bool topLevel, QueueOrigin origin) {
    if (folderIndex >= folderCount() || !IsCommand(static_cast<std::int32_t>(command))) {
        return;
    }
    const std::optional<std::u16string> folder = queueableFolder(path);
    if (!folder) {
        return;
    }
    // Run mode and time of day are read once per call, so all rows of a tree carry the same values
    // even if the option or the minute changes while it is being listed.
    const int runModeOption = hooks_.runModeOption ? hooks_.runModeOption() : 0;
    const FolderRequest request{folderIndex, command, PendingRunMode(runModeOption, origin),
                                TimetableSeconds(library_, clock_())};
    const SubfolderRule rule = subfolderRuleOf(image_.entries[folderIndex], command);
    if (topLevel && rule.include) {
        WorkTable scratch; // one listing at a time, reused on every level
        queueTree(request, *folder, 1, scratch);
    }
    // The folder itself goes behind its subfolders. Its row is added even when their listing
    // failed.
    appendRow(request, *folder);
    notifyRowsChanged();
}

// Queues the subfolders of folder, which lie at level; each one's own subfolders come first.
void TaskQueue::queueTree(const FolderRequest& request, const std::u16string& folder, int level,
                          WorkTable& scratch) {
    const int depthLimit =
        subfolderRuleOf(image_.entries[request.folderIndex], request.command).depthLimit;
    // Direct subfolders are level 1. A limit of 2 therefore queues children and grandchildren, and
    // the call for level 3 returns before it lists anything.
    if (depthLimit != 0 && level > depthLimit) {
        return;
    }
    std::int32_t code = 0;
    ScopedListOptions options{};
    // A failed listing costs only the subfolders of this folder; the caller still appends the
    // folder itself and goes on with its siblings.
    if (!library_.GetFolderLST(&scratch, folder, true, false, &code, &options)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, code, 0, folder);
        return;
    }
    // The names are copied out before the recursion, because the calls below fill the same scratch
    // table again.
    std::vector<std::u16string> names;
    for (int row = 0; row < scratch.count(); ++row) {
        names.emplace_back(scratch.cell(row, listing::kName));
    }
    for (const std::u16string& name : names) {
        // folder already ends with a separator, so the name can simply be appended. The result
        // gets its own separator and the same checks as a top-level path.
        const std::optional<std::u16string> subfolder = queueableFolder(folder + name);
        if (!subfolder) {
            continue;
        }
        // Recursing before appending gives the order: if A holds B and B holds C, the rows are C,
        // B, A.
        queueTree(request, *subfolder, level + 1, scratch);
        appendRow(request, *subfolder);
    }
}

void TaskQueue::appendRow(const FolderRequest& request, const std::u16string& folder) {
    settings::FolderEntry& entry = image_.entries[request.folderIndex];
    QueuedRow row;
    row.shown.date = DateTimeText(clock_());
    row.shown.name = CommandName(static_cast<std::int32_t>(request.command));
    row.shown.info = QueuedInfoText(entry, request.command, folder);
    row.shown.status = kPendingStatus;
    row.shown.path = folder;

    // Both lists must grow under one lock hold. Row n of PendingIndexList has to belong to row n
    // of rows_, or a task would be built with another folder's settings.
    const std::lock_guard lock(PendingListLock);
    row.ticket = nextTicket_++;
    rows_.push_back(std::move(row));
    WorkTable& pendingList = lists_.PendingIndexList;
    const int pendingRow = pendingList.insertRow(
        pendingList.count(), platform::decimalText(static_cast<long long>(request.folderIndex)));
    pendingList.setCell(pendingRow, pending::kRunMode, request.runMode);
    // A queueing by hand also lands here and so moves the time from which the timetable counts the
    // next interval.
    entry.head(request.command)->lastQueuedTime = request.timeOfDay;
}

void TaskQueue::PumpMessage(const RunTask& runTask) {
    std::optional<BuiltTask> task;
    bool dropped = false;
    {
        const std::lock_guard lock(PendingListLock);
        const std::size_t before = rows_.size();
        if (const BuiltTask* first = firstTask()) {
            // The task is copied while the lock is held. During runTask a completion or Clear may
            // reset sent_, and runTask may change the record it receives without altering what the
            // next call sends.
            task.emplace(*first);
        }
        // firstTask returns nothing both for an empty list and for a dropped row; only the changed
        // size tells that the view must be informed.
        dropped = rows_.size() != before;
    }
    if (dropped) {
        notifyRowsChanged();
    }
    if (task && runTask) {
        runTask(task->command, task->record);
    }
}

const TaskQueue::BuiltTask* TaskQueue::firstTask() {
    if (rows_.empty()) {
        return nullptr;
    }
    const QueuedRow& first = rows_.front();
    // The ticket decides, not the texts, since two rows can look the same. Once the task is kept
    // here, later edits of the settings no longer reach it.
    if (sent_ && sent_->ticket == first.ticket) {
        return &*sent_;
    }
    const auto folderIndex =
        parseFolderIndex(lists_.PendingIndexList.cell(0, pending::kFolderIndex));
    // The command is recovered from the shown name, so that column is more than display text: it
    // must stay exactly what CommandName gave.
    const auto command = CommandOfName(first.shown.name);
    const std::optional<TaskRecord> record =
        folderIndex && command
            ? BuildTaskRecord(image_, *folderIndex, *command, first.shown.path, first.shown.info)
            : std::nullopt;
    if (!record) {
        // Its folder was removed or changed since: the row is not run, and the next one follows.
        DUSTRA_EVENT_LOG(platform::kEventError, folderIndex ? static_cast<int>(*folderIndex) : -1,
                         0, first.shown.path);
        // At most one row is dropped per call; the next pump message tries the row behind it.
        removeFirstRow();
        return nullptr;
    }
    // Made in place: a task record is some eleven kilobytes, copied once here.
    sent_.emplace(first.ticket, static_cast<std::int32_t>(*command), *record);
    return &*sent_;
}

void TaskQueue::TaskDoneMessage() {
    {
        const std::lock_guard lock(PendingListLock);
        // This comes before any look at the rows: after a clear, the first row may be a new one
        // that has not run. One completion uses up the flag.
        if (orphanedCompletion_) {
            orphanedCompletion_ = false;
            return;
        }
        if (rows_.empty()) {
            return;
        }
        // A completion does not say which task it belongs to; it is taken to be that of the first
        // row.
        removeFirstRow();
        if (!rows_.empty()) {
            rows_.front().shown.status = Dispatcher::kWorkingStatus;
        }
    }
    notifyRowsChanged();
}

void TaskQueue::Clear() {
    // The hook is asked before the lock is taken, so it may itself call methods that need the
    // lock.
    const bool completionPending = hooks_.completionPending && hooks_.completionPending();
    handQueueings_.clear();
    {
        const std::lock_guard lock(PendingListLock);
        // Joined with the old value so that a second clear before the completion arrives does not
        // lose the first one's mark.
        orphanedCompletion_ = orphanedCompletion_ || completionPending;
        rows_.clear();
        sent_.reset();
        lists_.PendingIndexList.deleteAll();
    }
    notifyRowsChanged();
}

void TaskQueue::FoldersMoved(const std::vector<int>& newSlotOfOldSlot) {
    bool dropped = false;
    {
        const std::lock_guard lock(PendingListLock);
        WorkTable& pendingList = lists_.PendingIndexList;
        const bool firstSent = firstRowSent();
        std::deque<QueuedRow> keptRows;
        std::vector<std::pair<std::u16string, std::u16string>> keptPending; // index, run mode
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            const int listRow = static_cast<int>(row);
            const auto oldSlot = parseFolderIndex(pendingList.cell(listRow, pending::kFolderIndex));
            // With the slots {1, -1, 0}, rows of folder 0 get index 1, rows of folder 1 go and
            // rows of folder 2 get index 0. An index that is empty or beyond the vector counts as
            // deleted.
            const int newSlot =
                oldSlot && *oldSlot < newSlotOfOldSlot.size() ? newSlotOfOldSlot[*oldSlot] : -1;
            const bool running = row == 0 && firstSent;
            if (newSlot < 0 && !running) {
                dropped = true;
                continue;
            }
            // A running row of a deleted folder keeps no index: its task was built already,
            // and no later build may take another folder's settings for it.
            std::u16string index = newSlot < 0 ? std::u16string() : platform::decimalText(newSlot);
            keptPending.emplace_back(std::move(index),
                                     std::u16string(pendingList.cell(listRow, pending::kRunMode)));
            // The moved row keeps its ticket, so a task already sent still matches its row and is
            // not built again.
            keptRows.push_back(std::move(rows_[row]));
        }
        rows_ = std::move(keptRows);
        pendingList.deleteAll();
        for (const auto& [index, runMode] : keptPending) {
            const int listRow = pendingList.insertRow(pendingList.count(), index);
            pendingList.setCell(listRow, pending::kRunMode, runMode);
        }
    }
    // A changed index alone needs no repaint, because ExecutionRow does not show it.
    if (dropped) {
        notifyRowsChanged();
    }
}

void TaskQueue::SetFirstRowStatus(std::u16string_view status, std::optional<ProgressCount> progress,
                                  bool notify) {
    {
        const std::lock_guard lock(PendingListLock);
        // A running task may still report progress after the list was cleared; there is no row
        // left to show it.
        if (rows_.empty()) {
            return;
        }
        rows_.front().shown.status = status;
        // Assigned even when empty, so a text without numbers removes the count of the phase
        // before it.
        rows_.front().shown.progress = progress;
    }
    if (notify) {
        notifyRowsChanged();
    }
}

// Returns copies, so the caller can go through the rows without the lock while the queue changes.
std::vector<ExecutionRow> TaskQueue::Rows() const {
    const std::lock_guard lock(PendingListLock);
    std::vector<ExecutionRow> rows;
    rows.reserve(rows_.size());
    for (const QueuedRow& row : rows_) {
        rows.push_back(row.shown);
    }
    return rows;
}

std::optional<ExecutionRow> TaskQueue::Row(int index) const {
    const std::lock_guard lock(PendingListLock);
    // The negative test must come before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) {
        return std::nullopt;
    }
    return rows_[static_cast<std::size_t>(index)].shown;
}

int TaskQueue::Count() const {
    const std::lock_guard lock(PendingListLock);
    return static_cast<int>(rows_.size());
}

// The list must not be empty, as pop_front on an empty deque is undefined; both callers check
// that. sent_ goes too, because it belongs to the row being removed.
void TaskQueue::removeFirstRow() {
    rows_.pop_front();
    sent_.reset();
    lists_.PendingIndexList.deleteFirstRow();
}

bool TaskQueue::firstRowSent() const {
    return sent_ && !rows_.empty() && sent_->ticket == rows_.front().ticket;
}

// Must be called with PendingListLock released: a hook that reads Rows or Count locks it again,
// and std::mutex cannot be locked twice by one thread.
void TaskQueue::notifyRowsChanged() const {
    if (hooks_.rowsChanged) {
        hooks_.rowsChanged();
    }
}

// Computed anew on each call, because image_ is the live settings and folders can be added or
// removed between calls.
std::size_t TaskQueue::folderCount() const { return foldersInUse(image_); }

} // namespace core
