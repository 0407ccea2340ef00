#include "core/RunUndo.h"

#include "core/CrossDeviceMove.h"
#include "platform/FileDescriptor.h"
#include "platform/HeldFolder.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace core {
namespace {

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Makes every missing folder of folder (an absolute path): a move may have emptied and removed
// the folders an item came from.
void makeFolders(const std::string& folder) {
    for (std::size_t cut = folder.find('/', 1);; cut = folder.find('/', cut + 1)) {
        ::mkdir(folder.substr(0, cut).c_str(), 0777);
        if (cut == std::string::npos) {
            return;
        }
    }
}

// The folder an item goes back into, its last step never through a link: a link put there
// since the run must not lead the item elsewhere.
platform::FileDescriptor openPlaceOf(const std::string& path) {
    return platform::FileDescriptor(
        ::open(parentOf(path).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::u16string textOf(const std::string& path) { return platform::fromNativeName(path); }

class Undo {
public:
    Undo(const JournalRun& run, bool dryRun, const UndoLine& line)
        : run_(run), dryRun_(dryRun), line_(line) {}

    UndoReport run() {
        for (auto action = run_.actions.rbegin(); action != run_.actions.rend(); ++action) {
            if (action->kind == JournalAction::Kind::Trash) {
                restore(*action);
            } else {
                moveBack(*action);
            }
        }
        return std::move(report_);
    }

private:
    void leave(const std::string& path, const std::string& reason) {
        report_.leftAlone.push_back({path, reason});
    }

    void putBack(const UndoStep& line) {
        ++report_.putBack;
        if (line_) {
            line_(line);
        }
    }

    // Where a trashed item went: as journalled, or for an action whose second line is missing
    // the newest record of it in the trash folders the run used.
    std::optional<platform::TrashEntry> trashEntryOf(const JournalAction& action) const {
        if (action.done) {
            return action.trashEntry;
        }
        std::set<std::string> folders;
        if (const auto home = platform::homeTrashFolder()) {
            folders.insert(*home);
        }
        for (const JournalAction& other : run_.actions) {
            if (other.done && other.kind == JournalAction::Kind::Trash) {
                folders.insert(other.trashEntry.folder);
            }
        }
        for (const std::string& folder : folders) {
            const auto entries = platform::trashEntriesFrom(folder, action.source);
            if (!entries.empty()) {
                return entries.front();
            }
        }
        return std::nullopt;
    }

    void restore(const JournalAction& action) {
        const auto entry = trashEntryOf(action);
        if (!entry || !exists(entry->itemPath())) {
            if (!action.done && exists(action.source)) {
                return; // the run ended before the item went
            }
            leave(action.source, "no longer in the trash");
            return;
        }
        if (exists(action.source)) {
            leave(action.source, "its place is taken");
            return;
        }
        if (dryRun_) {
            putBack({UndoStep::Kind::Restore, action.source, {}});
            return;
        }
        makeFolders(parentOf(action.source));
        const platform::FileDescriptor place = openPlaceOf(action.source);
        const int error =
            place.isOpen() ? platform::restoreFromTrash(*entry, place.get(), nameOf(action.source))
                           : errno;
        if (error != 0) {
            leave(action.source, std::strerror(error));
            return;
        }
        putBack({UndoStep::Kind::Restore, action.source, {}});
    }

    void moveBack(const JournalAction& action) {
        // The item is checked and moved by its name in its folder held open, so that a file
        // put at that name meanwhile is never the one moved back. The destination folder may
        // lie behind a link the user chose for it.
        platform::FileDescriptor from(
            ::open(parentOf(action.destination).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::string name = nameOf(action.destination);
        struct stat status {};
        if (!from.isOpen() ||
            ::fstatat(from.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!action.done && exists(action.source)) {
                return; // the run ended before the item moved
            }
            leave(action.destination, "no longer there");
            return;
        }
        const ItemIdentity now{static_cast<std::uint64_t>(status.st_dev),
                               static_cast<std::uint64_t>(status.st_ino)};
        if (now != (action.done ? action.movedAs : action.identity)) {
            leave(action.destination, "changed since the run");
            return;
        }
        if (exists(action.source)) {
            leave(action.source, "its place is taken");
            return;
        }
        const UndoStep line{UndoStep::Kind::MoveBack, action.destination, action.source};
        if (dryRun_) {
            putBack(line);
            return;
        }
        makeFolders(parentOf(action.source));
        platform::FileDescriptor to = openPlaceOf(action.source);
        if (!to.isOpen()) {
            leave(action.destination, std::strerror(errno));
            return;
        }
        const platform::HeldItem item(std::move(from), name, textOf(action.destination));
        const platform::HeldItem place(std::move(to), nameOf(action.source), textOf(action.source));
        int error = item.renameTo(place);
        if (error == EXDEV) {
            error = MoveAcrossFileSystems(item, place);
        }
        if (error != 0) {
            leave(action.destination, std::strerror(error));
            return;
        }
        putBack(line);
    }

    const JournalRun& run_;
    bool dryRun_;
    const UndoLine& line_;
    UndoReport report_;
};

} // namespace

std::string UndoStepLine(const UndoStep& step) {
    if (step.kind == UndoStep::Kind::Restore) {
        return "restore " + step.path;
    }
    return "move back " + step.path + " -> " + step.movedBackTo;
}

UndoReport UndoRun(const JournalRun& run, bool dryRun, const UndoLine& line) {
    return Undo(run, dryRun, line).run();
}

} // namespace core
