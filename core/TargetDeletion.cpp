// SPDX-License-Identifier: GPL-3.0-or-later
// CCmnFunc's deletions: deleting the TargetList rows (files or folders, or into the trash),
// and removing a folder's thumbnail cache.
#include "core/CmnFunc.h"
#include "core/TargetRules.h"
#include "platform/FileSystem.h"
#include "platform/ParallelWork.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"
#include "platform/Trash.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace core {
namespace {

bool isReadOnly(const platform::EntryInfo& info) {
    return (info.attributes & platform::attr::kReadOnly) != 0;
}

// The read-only rule of every deletion: a read-only item goes only when the task includes
// read-only items.
bool mayDelete(const platform::EntryInfo& info, const TaskRecord& task) {
    return task.includeReadOnly != 0 || !isReadOnly(info);
}

CCmnFunc::FailedAction actionOf(const TaskRecord& task) {
    return task.useRecycleBin != 0 ? CCmnFunc::FailedAction::Trash : CCmnFunc::FailedAction::Delete;
}

} // namespace

// Deletes every TargetList row with deleteOne, counting what went and showing each step; an
// item that cannot be deleted is skipped. A stop request ends the pass before the next item:
// the rows after it stay on disk, and what went before is counted. The list is cleared
// afterwards.
template <typename DeleteOne>
bool CCmnFunc::deleteTargets(TaskRecord& task, std::u16string_view phaseText, DeleteOne deleteOne) {
    ensureScope(task);
    WorkTable& targets = lists_.TargetList;
    task.progressTotal = targets.count();
    task.progressPos = 0;
    for (int row = 0; row < targets.count() && !StopRequested(task) && !journalStopped(task);
         ++row) {
        const std::u16string path(targets.cell(row, target::kPath));
        if (!liesInTaskFolders(path, task, false)) {
            LogRefusedItem(path);
        } else if (deleteOne(path)) {
            ++task.doneCount;
        }
        ++task.progressPos;
        // A stop it reports ends the loop at its condition.
        static_cast<void>(ReportProgress(task, phaseText));
    }
    // The last item may be the one the journal refused: its failure goes into the task.
    static_cast<void>(journalStopped(task));
    targets.deleteAll();
    return true;
}

bool CCmnFunc::DeleteTargetFiles(TaskRecord& task, const ItemCheck& stillAsSelected,
                                 const DryRunNote& note) {
    if (dryRun_) {
        return pretendToDeleteFiles(task, stillAsSelected, note);
    }
    return deleteTargets(task, phase::kDeletingFiles, [&](const std::u16string& path) {
        return deleteFile(path, task, stillAsSelected, note);
    });
}

std::optional<CCmnFunc::Current> CCmnFunc::fileThatMayGo(std::u16string_view path,
                                                         const TaskRecord& task,
                                                         const ItemCheck& stillAsSelected) const {
    // The DOS read-only flag matters only when read-only files are left alone.
    auto current = currentItem(path, false, task.includeReadOnly == 0);
    if (!current || current->info.isFolder || !mayDelete(current->info, task) ||
        (stillAsSelected && !stillAsSelected(path, current->info))) {
        return std::nullopt;
    }
    return current;
}

bool CCmnFunc::pretendToDeleteFiles(TaskRecord& task, const ItemCheck& stillAsSelected,
                                    const DryRunNote& note) {
    ensureScope(task);
    const WorkTable& targets = lists_.TargetList;
    const auto count = static_cast<std::size_t>(targets.count());
    // Nothing is pretended while the disk is asked, so every answer is the one the real run
    // would get before its first deletion; what earlier items of this list pretended is
    // applied in order below.
    // A stop request leaves the rest unasked: the pass below ends before their turn.
    std::vector<char> mayGo(count, 0);
    platform::ParallelWork::forEachRange(count, 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end && task.abortRequested.load() == 0; ++row) {
            const std::u16string_view path = targets.cell(static_cast<int>(row), target::kPath);
            mayGo[row] = fileThatMayGo(path, task, stillAsSelected) ? 1 : 0;
        }
    });
    int row = 0;
    return deleteTargets(task, phase::kDeletingFiles, [&](const std::u16string& path) {
        if (mayGo[static_cast<std::size_t>(row++)] == 0 || dryRunState_.isGone(path)) {
            return false;
        }
        DryRunItem item;
        item.path = path;
        if (note) {
            item.duplicateOf = note(path);
        }
        reportDryRun(item);
        dryRunState_.markGone(path);
        return true;
    });
}

bool CCmnFunc::DeleteTargetFolders(TaskRecord& task, const ItemCheck& stillAsSelected) {
    return deleteTargets(task, phase::kDeletingFolders, [&](const std::u16string& path) {
        return deleteFolder(path, task, stillAsSelected);
    });
}

// A file or a link (as a link); never a folder, which would go with everything in it. Nothing
// about the file itself changes: removing a name needs neither its write bit nor its DOS flags
// reset, so a second hard link elsewhere keeps its protection.
bool CCmnFunc::deleteFile(std::u16string_view path, TaskRecord& task,
                          const ItemCheck& stillAsSelected, const DryRunNote& note) {
    const auto current = fileThatMayGo(path, task, stillAsSelected);
    if (!current) {
        return false;
    }
    beforeAction(path);
    ActionDone done;
    done.path = std::u16string(path);
    const int error = task.useRecycleBin != 0 ? trash(current->item, current->info, &done.trashPath)
                                              : removeForGood(current->item, current->info, false);
    if (error == 0) {
        done.kind = task.useRecycleBin != 0 ? ActionDone::Kind::Trash : ActionDone::Kind::Delete;
        if (note) {
            done.duplicateOf = note(path);
        }
        reportDone(done);
        return true;
    }
    if (!MeansChanged(error, current->item)) {
        reportFailure(actionOf(task), path, error);
    }
    return false;
}

// A real folder: into the trash with what it holds, or removed when it is empty.
bool CCmnFunc::deleteFolder(std::u16string_view path, TaskRecord& task,
                            const ItemCheck& stillAsSelected) {
    // The DOS read-only flag matters only when read-only folders are left alone.
    const auto current = currentItem(path, false, task.includeReadOnly == 0);
    if (!current || !current->info.isFolder || !mayDelete(current->info, task)) {
        return false;
    }
    if (stillAsSelected && !stillAsSelected(path, current->info)) {
        return false;
    }
    if (dryRun_) {
        if (task.useRecycleBin == 0 && !dryRunState_.isEmptyFolder(path)) {
            return false;
        }
        reportDryRunDeletion(platform::withoutTrailingSeparator(path));
        dryRunState_.markGone(path);
        return true;
    }
    beforeAction(path);
    ActionDone done;
    done.path = platform::withoutTrailingSeparator(path);
    const int error = task.useRecycleBin != 0 ? trash(current->item, current->info, &done.trashPath)
                                              : removeForGood(current->item, current->info, true);
    if (error == 0) {
        done.kind = task.useRecycleBin != 0 ? ActionDone::Kind::Trash : ActionDone::Kind::Delete;
        reportDone(done);
    } else if (!MeansChanged(error, current->item)) {
        reportFailure(actionOf(task), path, error);
    }
    return error == 0;
}

int CCmnFunc::trash(const platform::HeldItem& item, const platform::EntryInfo& decided,
                    std::string* trashPath) const {
    const auto absolute = item.nativePath();
    if (!absolute) {
        return EILSEQ;
    }
    const ItemIdentity identity = IdentityOf(decided);
    // The intent names where the item is to go; an item whose intent could not be written
    // does not go.
    std::optional<ActionNumber> action;
    const auto intent = [&](const platform::TrashEntry& planned) {
        if (journal_ == nullptr) {
            return 0;
        }
        if (!action) {
            action = journal_->willTrash(*absolute, identity, planned);
            return action ? 0 : kJournalRefused;
        }
        return journal_->replanTrash(*action, *absolute, identity, planned) ? 0 : kJournalRefused;
    };
    platform::TrashEntry entry;
    const int error =
        platform::moveToTrash(item.parentFd(), item.name(), *absolute, identity, &entry, intent);
    platform::testPoint("trash:moved"); // before the journal says that the item went
    settleAction(action, error);
    if (error == 0 && trashPath != nullptr) {
        *trashPath = entry.itemPath();
    }
    return error;
}

int CCmnFunc::removeForGood(const platform::HeldItem& item, const platform::EntryInfo& decided,
                            bool folder) const {
    std::optional<ActionNumber> action;
    if (journal_ != nullptr) {
        const auto absolute = item.nativePath();
        if (!absolute) {
            return EILSEQ;
        }
        action = journal_->willDelete(*absolute, IdentityOf(decided));
        if (!action) {
            return kJournalRefused;
        }
    }
    const int error = folder ? item.removeFolder() : item.removeFile();
    settleAction(action, error);
    return error;
}

void CCmnFunc::settleAction(const std::optional<ActionNumber>& action, int error) const {
    if (journal_ == nullptr || !action) {
        return;
    }
    if (error == 0) {
        journal_->done(*action);
    } else {
        journal_->failed(*action, error);
    }
}

void CCmnFunc::reportDone(const ActionDone& done) const {
    if (actionReport_) {
        actionReport_(done);
    }
}

// The cache is looked up and deleted inside the folder reached beneath the task's folders: a
// folder replaced by a link never leads the deletion elsewhere.
void CCmnFunc::RemoveThumbnailCache(std::u16string_view folder, const TaskRecord& task) {
    ensureScope(task);
    const std::u16string path = platform::withTrailingSeparator(folder) + u"Thumbs.db";
    const auto current = currentItem(path, true, false);
    if (!current || !S_ISREG(current->info.mode)) {
        return;
    }
    if (dryRun_) {
        reportDryRunDeletion(path);
        dryRunState_.markGone(path);
        return;
    }
    const int error = removeForGood(current->item, current->info, false);
    if (error == 0) {
        reportDone({ActionDone::Kind::Delete, path, {}, {}, {}});
    } else if (!MeansChanged(error, current->item)) {
        reportFailure(FailedAction::Delete, path, error);
    }
}

} // namespace core
