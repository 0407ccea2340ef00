// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunUndo.h"

#include "core/CrossDeviceMove.h"
#include "platform/FileDescriptor.h"
#include "platform/HeldFolder.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "platform/UserLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace core {
namespace {

constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The same item: device and inode, and the type where both name one (the first journal form
// recorded none for moves).
bool sameItem(const ItemIdentity& a, const ItemIdentity& b) {
    const bool typesKnown =
        a.type != ItemIdentity::Type::Other && b.type != ItemIdentity::Type::Other;
    return a.device == b.device && a.inode == b.inode && (!typesKnown || a.type == b.type);
}

// A folder an item's place lies in, reached from one of the run's folders. complete is false
// when the walk stopped at a missing step (fd and path then name the deepest folder reached).
struct Place {
    platform::FileDescriptor fd;
    std::string path;
    bool complete = false;
    int error = 0; // why the walk stopped, when not at a missing step
};

// The run's folder that holds path: its registered folder or spare path, never through a link
// at its last step; or, for where a move put an item, a destination folder, which may be a
// link the user chose.
struct Root {
    std::string path;
    bool followLink = false;
};

std::optional<Root> sourceRootOf(const JournalTask& task, const std::string& path) {
    if (LiesBeneath(task.folder, path)) {
        return Root{task.folder, false};
    }
    if (LiesBeneath(task.spare, path)) {
        return Root{task.spare, false};
    }
    return std::nullopt;
}

std::optional<Root> destinationRootOf(const JournalTask& task, const std::string& path) {
    const std::string* best = nullptr;
    for (const std::string& destination : task.destinations) {
        if (LiesBeneath(destination, path) &&
            (best == nullptr || destination.size() > best->size())) {
            best = &destination;
        }
    }
    if (best != nullptr) {
        return Root{*best, true};
    }
    return sourceRootOf(task, path);
}

class Undo {
public:
    Undo(const JournalRun& run, bool dryRun, const UndoLine& line,
         const UndoStopRequest& stopRequested)
        : run_(run), dryRun_(dryRun), line_(line), stopRequested_(stopRequested) {
        if (!dryRun_) {
            journal_.emplace(RunJournal::appendingTo(run_.path));
        }
    }

    UndoReport run() {
        report_.damaged = run_.damaged;
        if (journal_ && journal_->failed()) {
            report_.journalError = journal_->error();
            return std::move(report_);
        }
        for (auto action = run_.actions.rbegin(); action != run_.actions.rend(); ++action) {
            if (report_.journalError != 0) {
                break;
            }
            if (stopRequested_ && stopRequested_()) {
                report_.stopped = true;
                break;
            }
            undoOne(*action);
        }
        if (journal_) {
            journal_->endTask();
            if (journal_->failed() && report_.journalError == 0) {
                report_.journalError = journal_->error();
            }
            const bool allBack =
                std::none_of(run_.actions.begin(), run_.actions.end(),
                             [&](const JournalAction& a) { return a.undoable() && !isBack(a); });
            if (allBack && report_.journalError == 0 && !report_.stopped && !run_.undone) {
                report_.markedUndone = journal_->markUndone(std::time(nullptr));
                if (!report_.markedUndone) {
                    report_.journalError = journal_->error() != 0 ? journal_->error() : EIO;
                }
            }
        }
        return std::move(report_);
    }

private:
    void undoOne(const JournalAction& action) {
        if (action.kind == JournalAction::Kind::Delete) {
            if (action.state == JournalAction::State::Done) {
                report_.lost.push_back(action.path);
                tell({UndoStep::Kind::Lost, action.path, {}});
            }
            return;
        }
        if (!action.undoable() || action.task >= run_.tasks.size()) {
            return;
        }
        const JournalTask& task = run_.tasks[action.task];
        switch (action.kind) {
        case JournalAction::Kind::Trash:
            restore(action, task);
            break;
        case JournalAction::Kind::Move:
            moveBack(action, task);
            break;
        case JournalAction::Kind::MakeFolder:
            removeMadeFolder(action, task);
            break;
        case JournalAction::Kind::Attributes:
            putAttributesBack(action, task);
            break;
        case JournalAction::Kind::Delete:
            break;
        }
    }

    bool isBack(const JournalAction& action) const { return backNow_.contains(action.number); }

    void leave(const std::string& path, std::string reason) {
        report_.leftAlone.push_back({path, std::move(reason)});
    }

    void tell(const UndoStep& step) {
        if (line_) {
            line_(step);
        }
    }

    // Something came back (or would): counted, told and, in a real undo, recorded.
    void cameBack(const JournalAction& action, const UndoStep& step) {
        ++report_.putBack;
        settled(action);
        tell(step);
    }

    // Nothing is left to do for the action (its item never went, or it is back).
    void settled(const JournalAction& action) {
        backNow_.insert(action.number);
        if (journal_) {
            journal_->back(action.number);
        }
    }

    // Written before an item is put back; false (undo stops) when it could not be.
    bool intendUndo(const JournalAction& action) {
        if (!journal_ || journal_->willUndo(action.number)) {
            return true;
        }
        report_.journalError = journal_->error();
        return false;
    }

    // Walks from root down to the folder holding path, one step at a time and never through a
    // link; with create, a missing step is made (recorded for the action first).
    Place placeOf(const Root& root, const std::string& path, const JournalAction* createFor) {
        Place place;
        place.path = root.path;
        const int rootFd = rootFdOf(root);
        place.fd = platform::FileDescriptor(rootFd >= 0 ? ::openat(rootFd, ".", kStepFlags) : -1);
        if (!place.fd.isOpen()) {
            place.error = errno;
            return place;
        }
        std::string_view rest = std::string_view(path).substr(root.path.size() + 1);
        while (true) {
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) {
                place.complete = true;
                return place;
            }
            const std::string step(rest.substr(0, slash));
            platform::FileDescriptor next(::openat(place.fd.get(), step.c_str(), kStepFlags));
            if (!next.isOpen() && errno == ENOENT && createFor != nullptr) {
                const std::string made = place.path + "/" + step;
                if (journal_ && !journal_->willMakeFolderFor(createFor->number, made)) {
                    report_.journalError = journal_->error();
                    place.error = report_.journalError;
                    return place;
                }
                if (::mkdirat(place.fd.get(), step.c_str(), 0777) != 0 && errno != EEXIST) {
                    place.error = errno;
                    return place;
                }
                next = platform::FileDescriptor(::openat(place.fd.get(), step.c_str(), kStepFlags));
            }
            if (!next.isOpen()) {
                place.error = errno == ENOTDIR ? linkOrFile(place.fd.get(), step) : errno;
                if (place.error == ENOENT) {
                    place.error = 0; // a missing step: what lies below it would be made
                }
                return place;
            }
            place.fd = std::move(next);
            place.path += "/" + step;
            rest = rest.substr(slash + 1);
        }
    }

    static Place parentByPath(const std::string& path) {
        Place place;
        place.path = path.substr(0, path.rfind('/'));
        place.fd = platform::FileDescriptor(::open(place.path.empty() ? "/" : place.path.c_str(),
                                                   O_PATH | O_DIRECTORY | O_CLOEXEC));
        place.complete = place.fd.isOpen();
        place.error = place.complete ? 0 : errno;
        return place;
    }

    // Each of the run's folders is opened once for the whole undo.
    int rootFdOf(const Root& root) {
        auto held = roots_.find(root.path);
        if (held == roots_.end()) {
            const int flags = root.followLink ? (kStepFlags & ~O_NOFOLLOW) : kStepFlags;
            platform::FileDescriptor fd(::open(root.path.c_str(), flags));
            const int error = fd.isOpen() ? 0 : errno;
            held = roots_.emplace(root.path, std::make_pair(std::move(fd), error)).first;
        }
        const auto& [fd, error] = held->second;
        if (!fd.isOpen()) {
            errno = error;
        }
        return fd.get();
    }

    // The trash folders the rules choose for a place, once per file system.
    const std::vector<std::string>& trashFoldersOf(const Place& place) {
        struct stat status {};
        const std::uint64_t device =
            ::fstat(place.fd.get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_dev) : 0;
        auto known = trashFolders_.find(device);
        if (known == trashFolders_.end()) {
            known =
                trashFolders_.emplace(device, platform::trashFoldersFor(place.fd.get(), place.path))
                    .first;
        }
        return known->second;
    }

    // What files/<name> of a trash folder holds, read without following a link; each trash
    // folder's files/ is opened once.
    // error tells why nothing was found when that was not a missing name.
    std::optional<ItemIdentity> inTrash(const platform::TrashEntry& entry, int& error) {
        auto held = trashFiles_.find(entry.folder);
        if (held == trashFiles_.end()) {
            const platform::FileDescriptor folder(::open(entry.folder.c_str(), kStepFlags));
            platform::FileDescriptor files(
                folder.isOpen() ? ::openat(folder.get(), "files", kStepFlags) : -1);
            const int opened = files.isOpen() ? 0 : errno;
            held =
                trashFiles_.emplace(entry.folder, std::make_pair(std::move(files), opened)).first;
        }
        const auto& [files, opened] = held->second;
        error = opened == ENOENT ? 0 : opened;
        if (!files.isOpen()) {
            return std::nullopt;
        }
        auto found = platform::identityAt(files.get(), entry.name);
        error = found || errno == ENOENT ? 0 : errno;
        return found;
    }

    // O_NOFOLLOW reports a link as "not a folder": tell the two apart.
    static int linkOrFile(int folderFd, const std::string& name) {
        const auto identity = platform::identityAt(folderFd, name);
        return identity && identity->type == ItemIdentity::Type::Link ? ELOOP : ENOTDIR;
    }

    static std::string placeError(int error) {
        if (error == ELOOP) {
            return "its place is reached only through a link";
        }
        if (error == ENOTDIR) {
            return "a file stands where its folder was";
        }
        return platform::errorText(error);
    }

    // The item the name stands for in a complete place; nothing when the name is free.
    static std::optional<ItemIdentity> itemAt(const Place& place, const std::string& name) {
        if (!place.complete) {
            return std::nullopt;
        }
        return platform::identityAt(place.fd.get(), name);
    }

    void restore(const JournalAction& action, const JournalTask& task) {
        const auto root = sourceRootOf(task, action.path);
        if (!root) {
            leave(action.path, "it lies outside the run's registered folders");
            return;
        }
        const Place look = placeOf(*root, action.path, nullptr);
        if (look.error != 0) {
            leave(action.path, placeError(look.error));
            return;
        }
        const std::string name = nameOf(action.path);
        const std::vector<std::string> allowed =
            platform::trashFoldersFor(look.fd.get(), look.path);
        if (std::find(allowed.begin(), allowed.end(), action.trash.folder) == allowed.end()) {
            leave(action.path, "the journal names a trash folder that is not the one for it");
            return;
        }
        int trashError = 0;
        const std::optional<ItemIdentity> trashed = inTrash(action.trash, trashError);
        const bool known = action.identity.inode != 0;
        if (trashError != 0) {
            leave(action.path,
                  "its trash folder cannot be read: " + platform::errorText(trashError));
            return;
        }
        const std::optional<ItemIdentity> atPlace = itemAt(look, name);
        if (!trashed && known && atPlace && sameItem(*atPlace, action.identity)) {
            // Back already, by an undo that could not remove its trash record.
            settleRecordOf(action);
            return;
        }
        if (!trashed || (known && !sameItem(*trashed, action.identity))) {
            if (action.state == JournalAction::State::Intended && atPlace) {
                // The run ended before the item went: nothing to put back, and the record a
                // killed move may have left goes.
                if (!dryRun_) {
                    platform::removeOrphanRecord(action.trash, action.path);
                    settled(action);
                }
                return;
            }
            leave(action.path, trashed ? "the item in the trash is another one"
                                       : "it is no longer in the trash");
            return;
        }
        if (atPlace) {
            leave(action.path, "its place is taken");
            return;
        }
        const UndoStep step{UndoStep::Kind::Restore, action.path, {}};
        if (dryRun_) {
            cameBack(action, step);
            return;
        }
        if (!intendUndo(action)) {
            return;
        }
        const Place place = placeOf(*root, action.path, &action);
        if (!place.complete) {
            leave(action.path, placeError(place.error != 0 ? place.error : ENOENT));
            return;
        }
        platform::testPoint("undo:placed"); // the place is held: a swap now leads nowhere
        int recordError = 0;
        const int error = platform::restoreFromTrash(
            action.trash, known ? action.identity : *trashed, place.fd.get(), name, &recordError);
        if (error != 0) {
            leave(action.path, error == EEXIST ? "its place is taken" : platform::errorText(error));
            return;
        }
        if (recordError == 0) {
            cameBack(action, step);
            return;
        }
        // The item is back, its record in the trash is not gone: the action stays open, so that
        // the next undo removes the record.
        ++report_.putBack;
        tell(step);
        leave(action.trash.infoPath(),
              "back in place, but its trash record stays: " + platform::errorText(recordError));
    }

    void settleRecordOf(const JournalAction& action) {
        if (dryRun_) {
            return;
        }
        const int error = platform::removeOrphanRecord(action.trash, action.path);
        if (error == 0 || error == ENOENT) {
            settled(action);
            return;
        }
        leave(action.trash.infoPath(),
              "back in place, but its trash record stays: " + platform::errorText(error));
    }

    void moveBack(const JournalAction& action, const JournalTask& task) {
        const std::size_t leftBefore = report_.leftAlone.size();
        moveBackOrLeave(action, task);
        if (report_.leftAlone.size() != leftBefore) {
            movedAndLeft_.push_back(action.destination);
        }
    }

    void moveBackOrLeave(const JournalAction& action, const JournalTask& task) {
        const auto sourceRoot = sourceRootOf(task, action.path);
        const auto destinationRoot = destinationRootOf(task, action.destination);
        if (!sourceRoot || !destinationRoot) {
            leave(action.destination, "it lies outside the run's folders");
            return;
        }
        const Place from = placeOf(*destinationRoot, action.destination, nullptr);
        const Place look = placeOf(*sourceRoot, action.path, nullptr);
        if (look.error != 0) {
            leave(action.path, placeError(look.error));
            return;
        }
        const std::string name = nameOf(action.destination);
        const std::optional<ItemIdentity> there = itemAt(from, name);
        const bool sourceThere = itemAt(look, nameOf(action.path)).has_value();
        if (action.state == JournalAction::State::Intended && sourceThere) {
            settleUnfinishedMove(action, from, there);
            return;
        }
        const std::optional<ItemIdentity> expected =
            action.movedAs ? action.movedAs : (action.copy ? action.copy : action.identity);
        const bool isTheItem = there && (sameItem(*there, *expected) ||
                                         (action.copy && sameItem(*there, *action.copy)) ||
                                         sameItem(*there, action.identity));
        if (!isTheItem) {
            leave(action.destination, from.error != 0 ? placeError(from.error)
                                      : there         ? "it changed since the run"
                                                      : "it is no longer there");
            return;
        }
        if (sourceThere) {
            leave(action.path, "its place is taken");
            return;
        }
        const UndoStep step{UndoStep::Kind::MoveBack, action.destination, action.path};
        if (dryRun_) {
            cameBack(action, step);
            return;
        }
        if (!intendUndo(action)) {
            return;
        }
        Place to = placeOf(*sourceRoot, action.path, &action);
        if (!to.complete) {
            leave(action.path, placeError(to.error != 0 ? to.error : ENOENT));
            return;
        }
        platform::testPoint("undo:placed");
        const platform::HeldItem item(platform::FileDescriptor(::dup(from.fd.get())), name,
                                      platform::fromNativeName(action.destination));
        const platform::HeldItem place(std::move(to.fd), nameOf(action.path),
                                       platform::fromNativeName(action.path));
        int error = item.renameTo(place);
        if (error == EXDEV) {
            error = MoveAcrossFileSystems(item, place);
        }
        if (error != 0) {
            leave(action.destination,
                  error == EEXIST ? "its place is taken" : platform::errorText(error));
            return;
        }
        cameBack(action, step);
    }

    // A move whose completion is missing while its source is still there: it never happened,
    // or a move across file systems was killed after its copy was made; that copy goes.
    void settleUnfinishedMove(const JournalAction& action, const Place& from,
                              const std::optional<ItemIdentity>& there) {
        const bool leftCopy = action.copy && there && sameItem(*there, *action.copy);
        if (dryRun_) {
            return;
        }
        if (leftCopy && ::unlinkat(from.fd.get(), nameOf(action.destination).c_str(), 0) != 0) {
            leave(action.destination, platform::errorText(errno));
            return;
        }
        settled(action);
    }

    // Whether an item this undo leaves where the run moved it lies in folder.
    bool anyLeftBeneath(const std::string& folder) const {
        return std::any_of(movedAndLeft_.begin(), movedAndLeft_.end(),
                           [&](const std::string& path) { return LiesBeneath(folder, path); });
    }

    void removeMadeFolder(const JournalAction& action, const JournalTask& task) {
        const auto root = destinationRootOf(task, action.path);
        // A destination folder itself (or one on its way) was made from the setting's path,
        // and its parent is reached the same way.
        const Place place = root ? placeOf(*root, action.path, nullptr) : parentByPath(action.path);
        const std::string name = nameOf(action.path);
        const std::optional<ItemIdentity> there = itemAt(place, name);
        const bool ours =
            there && there->type == ItemIdentity::Type::Folder &&
            (action.state != JournalAction::State::Done || sameItem(*there, action.identity));
        if (!ours) {
            if (!dryRun_) {
                settled(action); // gone already, or no longer the folder the run made
            }
            return;
        }
        const UndoStep step{UndoStep::Kind::RemoveFolder, action.path, {}};
        if (dryRun_) {
            if (!anyLeftBeneath(action.path)) {
                tell(step);
            }
            return;
        }
        if (::unlinkat(place.fd.get(), name.c_str(), AT_REMOVEDIR) == 0) {
            settled(action);
            tell(step);
            return;
        }
        // It holds something else now: it stays. Only an item of this run still inside it
        // keeps the action open, so that the retry that brings that item back removes it.
        if (!anyLeftBeneath(action.path)) {
            settled(action);
        }
    }

    void putAttributesBack(const JournalAction& action, const JournalTask& task) {
        const auto root = destinationRootOf(task, action.path);
        if (!root) {
            leave(action.path, "it lies outside the run's folders");
            return;
        }
        Place place = placeOf(*root, action.path, nullptr);
        const std::string name = nameOf(action.path);
        const std::optional<ItemIdentity> there = itemAt(place, name);
        if (!there || !sameItem(*there, action.identity)) {
            if (!dryRun_) {
                settled(action); // the item is gone: nothing holds the attributes any more
            }
            return;
        }
        const UndoStep step{UndoStep::Kind::PutAttributes, action.path, {}};
        if (dryRun_) {
            cameBack(action, step);
            return;
        }
        if (!intendUndo(action)) {
            return;
        }
        const platform::HeldItem item(std::move(place.fd), name,
                                      platform::fromNativeName(action.path));
        if (const int error = item.restoreAttributes(action.mode, action.dosFlags); error != 0) {
            leave(action.path, platform::errorText(error));
            return;
        }
        cameBack(action, step);
    }

    const JournalRun& run_;
    bool dryRun_;
    const UndoLine& line_;
    const UndoStopRequest& stopRequested_;
    std::optional<RunJournal> journal_;
    std::unordered_set<ActionNumber> backNow_; // settled by this undo
    std::vector<std::string> movedAndLeft_;    // destinations of moves not put back
    std::map<std::string, std::pair<platform::FileDescriptor, int>> roots_;
    std::map<std::uint64_t, std::vector<std::string>> trashFolders_;
    std::map<std::string, std::pair<platform::FileDescriptor, int>> trashFiles_;
    UndoReport report_;
};

} // namespace

std::string UndoStepLine(const UndoStep& step) {
    switch (step.kind) {
    case UndoStep::Kind::Restore:
        return "restore " + step.path;
    case UndoStep::Kind::MoveBack:
        return "move back " + step.path + " -> " + step.movedBackTo;
    case UndoStep::Kind::RemoveFolder:
        return "remove folder " + step.path;
    case UndoStep::Kind::PutAttributes:
        return "put attributes back on " + step.path;
    case UndoStep::Kind::Lost:
        return "deleted for good " + step.path;
    }
    return step.path;
}

UndoReport UndoRun(const JournalRun& run, bool dryRun, const UndoLine& line,
                   const UndoStopRequest& stopRequested) {
    if (dryRun) {
        return Undo(run, dryRun, line, stopRequested).run();
    }
    // Undo moves items as a task does: one process acts on files at a time. A lock folder that
    // cannot be made lets undo go on (the task's rule, see CCmnFunc::BeginTask).
    const platform::UserLock acting = platform::UserLock::take(
        platform::kActingLock, {}, [&] { return stopRequested && stopRequested(); });
    if (!acting.held() && acting.error() == ECANCELED) {
        UndoReport report;
        report.stopped = true;
        return report;
    }
    return Undo(run, dryRun, line, stopRequested).run();
}

} // namespace core
