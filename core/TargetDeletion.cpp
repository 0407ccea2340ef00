// CCmnFunc's deletions: deleting the TargetList rows (files or folders, or into the trash),
// trashing one item, and removing a folder's thumbnail cache.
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

// Whether an item has anything "reset to normal" would change.
bool needsReset(const platform::EntryInfo& info, std::uint32_t dosFlags) {
    return !info.isLink && ((info.mode & S_IWUSR) == 0 || dosFlags != 0);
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
    for (int row = 0; row < targets.count() && !StopRequested(task); ++row) {
        const std::u16string path(targets.cell(row, target::kPath));
        if (!IsInside(path, TaskFolderOf(task))) {
            LogRefusedItem(path);
        } else if (deleteOne(path)) {
            ++task.doneCount;
        }
        ++task.progressPos;
        ReportProgress(task, phaseText);
    }
    targets.deleteAll();
    return true;
}

bool CCmnFunc::DeleteTargetFiles(TaskRecord& task, const ItemCheck& stillAsSelected,
                                 const DryRunNote& note) {
    if (dryRun_) {
        return pretendToDeleteFiles(task, stillAsSelected, note);
    }
    return deleteTargets(task, phase::kDeletingFiles, [&](const std::u16string& path) {
        return deleteFile(path, task, stillAsSelected);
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

// A file or a link (as a link); never a folder, which would go with everything in it.
bool CCmnFunc::deleteFile(std::u16string_view path, TaskRecord& task,
                          const ItemCheck& stillAsSelected) {
    const auto current = fileThatMayGo(path, task, stillAsSelected);
    if (!current) {
        return false;
    }
    beforeAction(path);
    const platform::HeldItem& item = current->item;
    // "Reset to normal" first; put back if the item then stays, so a failed deletion leaves
    // it as it was.
    const std::uint32_t dosFlags = task.includeReadOnly != 0 && !current->info.isLink
                                       ? platform::readDosFlagsAt(item.parentFd(), item.name())
                                       : 0;
    const bool reset = task.includeReadOnly != 0 && needsReset(current->info, dosFlags) &&
                       item.resetToNormal() == 0;
    const int error = task.useRecycleBin != 0 ? trash(item) : removeForGood(item, false);
    if (error == 0) {
        return true;
    }
    if (reset) {
        item.restoreAttributes(current->info.mode, dosFlags);
    }
    if (!MeansChanged(error, item)) {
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
    const int error =
        task.useRecycleBin != 0 ? trash(current->item) : removeForGood(current->item, true);
    if (error != 0 && !MeansChanged(error, current->item)) {
        reportFailure(actionOf(task), path, error);
    }
    return error == 0;
}

int CCmnFunc::trash(const platform::HeldItem& item) const {
    const auto absolute = platform::toNativeName(item.path());
    if (!absolute) {
        return EILSEQ;
    }
    if (journal_ != nullptr) {
        journal_->willTrash(*absolute);
    }
    platform::TrashEntry entry;
    const int error = platform::moveToTrash(item.parentFd(), item.name(), *absolute, &entry);
    platform::testPoint("trash:moved"); // before the journal says where the item went
    if (error == 0 && journal_ != nullptr) {
        journal_->trashed(entry);
    }
    return error;
}

int CCmnFunc::removeForGood(const platform::HeldItem& item, bool folder) const {
    const int error = folder ? item.removeFolder() : item.removeFile();
    if (error == 0 && journal_ != nullptr) {
        journal_->deletedPermanently();
    }
    return error;
}

bool CCmnFunc::RecycleItem(std::u16string_view path, TaskRecord& task) {
    ensureScope(task);
    const std::u16string name = platform::withoutTrailingSeparator(path);
    const auto current = currentItem(name, false, true);
    if (!current || !mayDelete(current->info, task)) {
        return false;
    }
    if (dryRun_) {
        reportDryRunDeletion(name);
        dryRunState_.markGone(name);
        return true;
    }
    beforeAction(name);
    const int error = trash(current->item);
    if (error != 0 && !MeansChanged(error, current->item)) {
        reportFailure(FailedAction::Trash, name, error);
    }
    return error == 0;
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
    current->item.removeFile();
}

} // namespace core
