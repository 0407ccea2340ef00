// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunHistory.h"

#include "platform/FileDescriptor.h"
#include "platform/ItemIdentity.h"

#include <cerrno>
#include <fcntl.h>

namespace core {
namespace {

// Whether the trash still holds the item, looked at without following a link.
bool stillInTrash(const platform::TrashEntry& entry) {
    // O_PATH is enough for a folder that only serves as the start of further lookups, and it needs
    // no read permission on it. O_NOFOLLOW covers the last step of the path only.
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const platform::FileDescriptor folder(::open(entry.folder.c_str(), kFlags));
    const platform::FileDescriptor files(folder.isOpen() ? ::openat(folder.get(), "files", kFlags)
                                                         : -1);
    return files.isOpen() && platform::identityAt(files.get(), entry.name).has_value();
}

// The order of the tests matters: back leaves the state at Done, so a move with "done 4" and later
// "back 4" must be caught first to be told as undone and not as moved.
RunItem itemOf(const JournalAction& action) {
    RunItem item;
    item.kind = action.kind;
    item.path = action.path;
    if (action.back) {
        item.where = RunItem::Where::Undone;
        return item;
    }
    if (action.state == JournalAction::State::Failed) {
        item.where = RunItem::Where::Left;
        item.reason = platform::errorText(action.error);
        return item;
    }
    const bool done = action.state == JournalAction::State::Done;
    switch (action.kind) {
    // done is tested first, so the disk is looked at only for an action without its completion.
    case JournalAction::Kind::Trash:
        // A killed run may have moved the item without saying so: the trash tells.
        if (done || stillInTrash(action.trash)) {
            item.where = RunItem::Where::InTrash;
            item.now = action.trash.itemPath();
            return item;
        }
        break;
    case JournalAction::Kind::Delete:
        if (done) {
            item.where = RunItem::Where::DeletedForGood;
            return item;
        }
        break;
    case JournalAction::Kind::Move:
        if (done) {
            item.where = RunItem::Where::Moved;
            item.now = action.destination;
            return item;
        }
        break;
    case JournalAction::Kind::MakeFolder:
        if (done) {
            item.where = RunItem::Where::Made;
            return item;
        }
        break;
    case JournalAction::Kind::Attributes:
        if (done) {
            item.where = RunItem::Where::Changed;
            return item;
        }
        break;
    }
    // Reached by the breaks above, for an intended action that has no completion. For all kinds
    // but Trash the disk is not asked, so the reason speaks of a missing confirmation and not of a
    // failure.
    item.where = RunItem::Where::Left;
    item.reason = "the run ended before this was confirmed";
    return item;
}

} // namespace

std::vector<RunItem> RunItems(const JournalRun& run) {
    std::vector<RunItem> items;
    items.reserve(run.actions.size());
    // One item for each action, so an index into the result is also an index into run.actions.
    for (const JournalAction& action : run.actions) {
        items.push_back(itemOf(action));
    }
    return items;
}

std::string_view WhereText(RunItem::Where where) {
    switch (where) {
    case RunItem::Where::InTrash:
        return "in the trash";
    case RunItem::Where::Moved:
        return "moved";
    case RunItem::Where::DeletedForGood:
        return "deleted for good";
    case RunItem::Where::Made:
        return "made";
    case RunItem::Where::Changed:
        return "changed";
    case RunItem::Where::Undone:
        return "undone";
    case RunItem::Where::Left:
        return "left";
    }
    // For a value outside the enumerators. The switch has no default, so a compiler can warn when
    // a new enumerator lacks its text.
    return "left";
}

} // namespace core
