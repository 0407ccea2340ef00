// SPDX-License-Identifier: GPL-3.0-or-later
// CCmnFunc's moves: moving the TargetList rows to their destinations under free names, never
// replacing anything, and removing the folders a move has emptied.
#include "core/CmnFunc.h"
#include "core/CrossDeviceMove.h"
#include "core/FreeNames.h"
#include "core/TargetRules.h"
#include "core/TaskProgress.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace core {
namespace {

bool sameFolder(std::u16string_view a, std::u16string_view b) {
    return !b.empty() &&
           platform::withoutTrailingSeparator(a) == platform::withoutTrailingSeparator(b);
}

// A folder moved to itself or below itself would never be emptied.
bool isFolderMoveIntoItself(std::u16string_view source, std::u16string_view destination) {
    return sameFolder(destination, source) || IsInside(destination, source);
}

} // namespace

bool CCmnFunc::MoveTargets(TaskRecord& task, const ItemCheck& stillAsSelected) {
    ensureScope(task);
    WorkTable& targets = lists_.TargetList;
    task.progressTotal = targets.count();
    task.progressPos = 0;
    // A stop request ends the moves before the next row: what moved stays moved and counted,
    // the rest stays where it is.
    for (int row = 0; row < targets.count() && !StopRequested(task) && !journalStopped(task);
         ++row) {
        if (targets.cell(row, target::kIsFolder) == u"1") {
            moveFolder(task, row, stillAsSelected);
        } else if (!moveFile(task, row, stillAsSelected)) {
            return false;
        }
    }
    // The last item may be the one the journal refused: its failure goes into the task.
    static_cast<void>(journalStopped(task));
    return true;
}

// A folder a move has emptied goes, with the thumbnail cache Windows leaves in it; the task's
// own folders (the registered folder and the spare path) always stay.
void CCmnFunc::removeEmptiedFolder(std::u16string_view folder, const TaskRecord& task) {
    if (folder.empty() || scope_.isOwnFolder(folder)) {
        return;
    }
    const std::u16string path = platform::withoutTrailingSeparator(folder);
    RemoveThumbnailCache(path, task);
    if (!dryRun_) {
        if (const auto current = currentItem(path, true, false);
            current && current->info.isFolder) {
            const int error = removeForGood(current->item, current->info, true);
            if (error == 0) {
                reportDone({ActionDone::Kind::Delete, path, {}, {}, {}});
            } else if (!MeansChanged(error, current->item)) {
                reportFailure(FailedAction::Delete, path, error);
            }
        }
        return;
    }
    if (dryRunState_.isEmptyFolder(path)) {
        reportDryRunDeletion(path);
        dryRunState_.markGone(path);
    }
}

// The folder's files have moved already: the destination takes the folder's attributes and
// the emptied source goes.
void CCmnFunc::moveFolder(TaskRecord& task, int row, const ItemCheck& stillAsSelected) {
    const WorkTable& targets = lists_.TargetList;
    const std::u16string source(targets.cell(row, target::kPath));
    const std::u16string destination(targets.cell(row, target::kDestination));
    --task.progressTotal;
    if (!liesInTaskFolders(source, task, true) || isFolderMoveIntoItself(source, destination)) {
        LogRefusedItem(source);
        return;
    }
    const auto current = currentItem(source, true, false);
    if (!current || !current->info.isFolder ||
        (stillAsSelected && !stillAsSelected(source, current->info))) {
        return;
    }
    if (!dryRun_) {
        if (const auto target = scope_.destinationItem(destination, false)) {
            if (const int error = copyAttributes(*target, current->item);
                error != 0 && !MeansChanged(error, *target)) {
                reportFailure(FailedAction::Move, destination, error);
            }
        }
    }
    removeEmptiedFolder(source, task);
}

bool CCmnFunc::couldHoldMovedItem(std::u16string_view folder) const {
    for (auto cut = folder.find(platform::kSeparator, 1); cut != std::u16string_view::npos;
         cut = folder.find(platform::kSeparator, cut + 1)) {
        const std::u16string_view step = folder.substr(0, cut);
        if (!dryRunState_.exists(step)) {
            return true; // this step and those below it would be made
        }
        const auto native = platform::nativePath(step);
        struct stat status {};
        // A destination folder may be reached through a link the user chose.
        if (!native || ::stat(native->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return false;
        }
    }
    return true;
}

// False only when no free name can be made for the destination.
bool CCmnFunc::moveFile(TaskRecord& task, int row, const ItemCheck& stillAsSelected) {
    const WorkTable& targets = lists_.TargetList;
    const std::u16string source(targets.cell(row, target::kPath));
    std::u16string destination(targets.cell(row, target::kDestination));
    if (!liesInTaskFolders(source, task, true)) {
        LogRefusedItem(source);
        return true;
    }
    if (dryRun_ ? !couldHoldMovedItemOrSay(destination) : !destinationReady(destination)) {
        // Outside every destination folder, reachable only through a link, or (reported)
        // a folder that could not be made or opened.
        LogRefusedItem(destination);
        ++task.progressPos;
        return true;
    }
    int found = kNameTaken;
    while (found == kNameTaken) {
        found = nextFreeName(destination, [this](std::u16string_view path) {
            if (dryRun_) {
                return dryRunState_.exists(path);
            }
            const auto item = scope_.destinationItem(path, false);
            return item && item->info(false).has_value();
        });
    }
    if (found == kNameFailed) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, found, 0, destination);
        task.result = kNoFreeName;
        StorePathText(task.failedItem, destination);
        return false;
    }
    ++task.progressPos;
    // Shown before the move: a stop asked meanwhile leaves this item where it is too.
    if (!ReportProgress(task, phase::kMovingFiles)) {
        return true;
    }
    const auto current = currentItem(source, true, false);
    if (!current || current->info.isFolder ||
        (stillAsSelected && !stillAsSelected(source, current->info))) {
        return true;
    }
    if (dryRun_) {
        DryRunItem item;
        item.action = DryRunItem::Action::Move;
        item.path = source;
        item.destination = destination;
        reportDryRun(item);
        dryRunState_.markGone(source);
        dryRunState_.markCreated(destination);
        ++task.doneCount;
        removeEmptiedFolder(platform::folderOf(source), task);
        return true;
    }
    beforeAction(source);
    const int error = moveItem(current->item, current->info, destination);
    if (error == 0) {
        ++task.doneCount;
        reportDone({ActionDone::Kind::Move, source, {}, {}, destination});
        removeEmptiedFolder(platform::folderOf(source), task);
    } else if (!MeansChanged(error, current->item)) {
        reportFailure(FailedAction::Move, source, error);
    }
    return true;
}

// A dry run says what the real run would: a file where a destination folder should be.
bool CCmnFunc::couldHoldMovedItemOrSay(std::u16string_view destination) {
    if (couldHoldMovedItem(platform::folderOf(destination))) {
        return true;
    }
    reportFailure(FailedAction::Move, destination, ENOTDIR);
    return false;
}

bool CCmnFunc::destinationReady(std::u16string_view destination) {
    const auto maker = [this](int parentFd, const std::string& name, std::u16string_view path) {
        return makeFolder(parentFd, name, path);
    };
    errno = 0;
    if (scope_.destinationItem(destination, true, maker)) {
        return true;
    }
    // Outside the destination folders, or a link on the way, is a refusal of the move's own;
    // anything else kept the item from its destination and is said.
    if (const int error = errno;
        error != 0 && error != EXDEV && error != ELOOP && error != kJournalRefused) {
        reportFailure(FailedAction::Move, destination, error);
    }
    return false;
}

int CCmnFunc::makeFolder(int parentFd, const std::string& name, std::u16string_view path) const {
    std::optional<ActionNumber> action;
    if (journal_ != nullptr) {
        const auto native = platform::toNativeName(platform::trimmedOfTrailingSeparators(path));
        if (!native) {
            return EILSEQ;
        }
        action = journal_->willMakeFolder(*native);
        if (!action) {
            return kJournalRefused;
        }
    }
    const int error = ::mkdirat(parentFd, name.c_str(), 0777) == 0 ? 0 : errno;
    if (journal_ != nullptr) {
        const auto made = platform::identityAt(parentFd, name);
        if (error == 0 && made) {
            journal_->done(*action, *made);
        } else {
            journal_->failed(*action, error != 0 ? error : ENOENT);
        }
    }
    return error;
}

int CCmnFunc::copyAttributes(const platform::HeldItem& to, const platform::HeldItem& from) const {
    std::optional<ActionNumber> action;
    if (journal_ != nullptr) {
        const auto before = to.info(false);
        const auto native = to.nativePath();
        if (!before || !native) {
            return before ? EILSEQ : errno;
        }
        action = journal_->willChangeAttributes(*native, IdentityOf(*before), before->mode & 07777,
                                                platform::readDosFlagsAt(to.parentFd(), to.name()));
        if (!action) {
            return kJournalRefused;
        }
    }
    const int error = to.copyAttributesFrom(from);
    settleAction(action, error);
    return error;
}

// Moves a file or a link without ever replacing the destination: a rename within one file
// system, otherwise a checked copy (see CrossDeviceMove.h) whose identity is journalled before
// the source goes. 0 or the errno.
int CCmnFunc::moveItem(const platform::HeldItem& source, const platform::EntryInfo& decided,
                       std::u16string_view destination) {
    const auto target = scope_.destinationItem(destination, false);
    if (!target) {
        return errno != 0 ? errno : EXDEV;
    }
    std::optional<ActionNumber> action;
    if (journal_ != nullptr) {
        const auto from = source.nativePath();
        const auto to = target->nativePath();
        if (!from || !to) {
            return EILSEQ;
        }
        action = journal_->willMove(*from, *to, IdentityOf(decided));
        if (!action) {
            return kJournalRefused;
        }
    }
    int error = source.renameTo(*target);
    if (error == EXDEV) {
        error = MoveAcrossFileSystems(source, *target, [&](const ItemIdentity& copy) {
            return action && !journal_->copied(*action, copy) ? kJournalRefused : 0;
        });
    }
    if (action) {
        const auto now = platform::identityAt(target->parentFd(), target->name());
        if (error == 0 && now) {
            journal_->done(*action, *now);
        } else {
            settleAction(action, error);
        }
    }
    return error;
}

} // namespace core
