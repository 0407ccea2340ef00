// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TaskScope.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/ReadFailure.h"
#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace core {
namespace {

// N is taken from the array, so the read is bounded by the field's own size. A field that yields
// no text reads as empty, which counts as not set further down.
template <std::size_t N> std::u16string_view textOf(const char16_t (&field)[N]) {
    return platform::boundedText(field).value_or(u"");
}

// An unset folder stays empty rather than gaining a separator, so the later tests for empty still
// recognise it.
std::u16string folderText(std::u16string_view text) {
    return text.empty() ? std::u16string() : platform::withTrailingSeparator(text);
}

// A folder's native path without its trailing separator; empty when it has none or cannot
// be encoded.
std::string nativeFolderOf(std::u16string_view folder) {
    const std::u16string_view trimmed = platform::trimmedOfTrailingSeparators(folder);
    if (trimmed.empty()) {
        return {};
    }
    return platform::toNativeName(trimmed).value_or(std::string());
}

// The same as the journal names a folder: the root is no folder of a task's.
std::string journalPathOf(const std::string& native) {
    return native == "/" ? std::string() : native;
}

// /a/b and /a/b/ are the same folder here. Two empty texts are not: an unset folder matches
// nothing.
bool sameFolder(std::u16string_view a, std::u16string_view b) {
    return !a.empty() && !b.empty() &&
           platform::trimmedOfTrailingSeparators(a) == platform::trimmedOfTrailingSeparators(b);
}

// Creates every missing folder of a destination folder's own path (the user's setting, like
// the registered folder, so reached by its path), each with make when given.
int createFolderPath(std::u16string_view folder, const platform::FolderMaker& make) {
    // The search starts at 1 to pass over the root's separator. For /a/b/ the cuts are 2 and 4, so
    // /a/ is made first and then /a/b/. The text must end with a separator, or its last folder is
    // not reached.
    for (auto cut = folder.find(platform::kSeparator, 1); cut != std::u16string_view::npos;
         cut = folder.find(platform::kSeparator, cut + 1)) {
        const std::u16string_view prefix = folder.substr(0, cut + 1);
        if (platform::exists(prefix)) {
            continue;
        }
        // For the prefix /a/b/ this gives the parent /a/ and the name b; make is handed an open
        // parent and a single name, not a whole path.
        const std::u16string_view trimmed = platform::trimmedOfTrailingSeparators(prefix);
        const std::size_t slash = trimmed.rfind(platform::kSeparator);
        const auto parent = platform::toNativeName(trimmed.substr(0, slash + 1));
        const auto name = platform::toNativeName(trimmed.substr(slash + 1));
        if (!make || !parent || !name) {
            if (!platform::createFolder(prefix)) {
                // Kept before isFolder runs, which may change errno. A failed creation is forgiven
                // when the folder is there by now, for instance because another process made it in
                // between.
                const int error = errno;
                if (!platform::isFolder(prefix)) {
                    return error != 0 ? error : EIO;
                }
            }
            continue;
        }
        // The parent exists at this point: it is the root or was found or made in an earlier
        // round.
        const platform::FileDescriptor parentFd(
            ::open(parent->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parentFd.isOpen()) {
            return errno;
        }
        // EEXIST is no failure: the folder appeared after the exists test above.
        if (const int error = make(parentFd.get(), *name, trimmed); error != 0 && error != EEXIST) {
            return error;
        }
    }
    return 0;
}

} // namespace

// The order matters: the texts are kept first, then the registered folder is opened, then the
// task's folder through it, and the spare folder last. Destination folders are not opened here but
// at their first use in destinationFolderOf.
ScopeCheck TaskScope::open(const TaskRecord& task) {
    close();
    // Set before anything is opened: isFor tells which task the scope was opened for, not whether
    // its folders could be reached. It therefore still answers true after Missing or
    // NotARealFolder.
    opened_ = true;
    key_.registered = textOf(task.registeredFolder);
    key_.folder = textOf(task.folderPath);
    key_.spare = textOf(task.sparePath);
    key_.destinations[0] = textOf(task.musicDestination);
    key_.destinations[1] = textOf(task.imageDestination);
    key_.destinations[2] = textOf(task.videoDestination);
    key_.destinations[3] = textOf(task.otherDestination);
    taskFolder_ = folderText(key_.folder);
    // Without a registered folder, or with one of the same text, the task's own folder takes its
    // place, and all items are then reached from there.
    const bool ownFolder = key_.registered.empty() || key_.registered == key_.folder;
    registeredFolder_ = ownFolder ? taskFolder_ : folderText(key_.registered);
    spareFolder_ = folderText(key_.spare);
    for (std::size_t i = 0; i < std::size(destinations_); ++i) {
        destinations_[i] = folderText(key_.destinations[i]);
        destinationNatives_[i] = nativeFolderOf(destinations_[i]);
    }
    registeredNative_ = nativeFolderOf(registeredFolder_);
    spareNative_ = nativeFolderOf(spareFolder_);
    const std::u16string& registered = registeredFolder_;
    // The native name is empty when the text is empty or cannot be encoded; the text itself is
    // then tried, so that this case too ends in the error handling below.
    registered_ = registeredNative_.empty()
                      ? platform::HeldFolder::open(registered)
                      : platform::HeldFolder::openNative(registeredNative_, registered);
    if (!registered_.isOpen()) {
        const int error = errno;
        if (error == ENOENT) {
            return ScopeCheck::Missing;
        }
        // A link at the last step is not followed and shows up as one of these errors; ENOTDIR
        // also stands for something that is no folder.
        if (error == ELOOP || error == ENOTDIR) {
            return ScopeCheck::NotARealFolder;
        }
        // A folder that is there but cannot be opened (no permission, an I/O error) is said;
        // the task then finds nothing in it.
        platform::reportReadFailure(registered, error);
        return ScopeCheck::Missing;
    }
    // Both branches start from the folder already held, not from the full path, so that the task's
    // folder is surely the one beneath it.
    task_ = sameFolder(taskFolder_, registered)
                ? registered_.openBelow({}, registered)
                : platform::HeldFolder::openBeneath(registered_, taskFolder_);
    if (!task_.isOpen()) {
        // A scope that is not ready keeps no folder open, and registeredFd gives -1.
        registered_ = {};
        return ScopeCheck::NotARealFolder;
    }
    // A spare folder that cannot be opened does not stop the task: the scope is still Ready, and
    // sourceItem takes nothing from it.
    if (!spareNative_.empty()) {
        spare_ = platform::HeldFolder::openNative(spareNative_, spareFolder_);
    }
    return ScopeCheck::Ready;
}

// open calls this first, so no folder, text or held destination of an earlier task carries over
// into the next.
void TaskScope::close() {
    opened_ = false;
    key_ = {};
    registered_ = {};
    task_ = {};
    registeredNative_.clear();
    spareNative_.clear();
    for (std::string& native : destinationNatives_) {
        native.clear();
    }
    registeredFolder_.clear();
    taskFolder_.clear();
    spareFolder_.clear();
    spare_ = {};
    for (std::u16string& destination : destinations_) {
        destination.clear();
    }
    heldDestinations_.clear();
}

bool TaskScope::isFor(const TaskRecord& task) const {
    using platform::sameText;
    // opened_ is needed because a closed scope has an empty key, which would otherwise match a
    // record with no folders set.
    return opened_ && sameText(key_.folder, textOf(task.folderPath)) &&
           sameText(key_.registered, textOf(task.registeredFolder)) &&
           sameText(key_.spare, textOf(task.sparePath)) &&
           sameText(key_.destinations[0], textOf(task.musicDestination)) &&
           sameText(key_.destinations[1], textOf(task.imageDestination)) &&
           sameText(key_.destinations[2], textOf(task.videoDestination)) &&
           sameText(key_.destinations[3], textOf(task.otherDestination));
}

bool TaskScope::liesInTaskFolder(std::u16string_view path) const {
    return !taskFolder_.empty() && platform::HeldFolder::liesBelowText(taskFolder_, path);
}

bool TaskScope::liesInSpareFolder(std::u16string_view path) const {
    return !spareFolder_.empty() && platform::HeldFolder::liesBelowText(spareFolder_, path);
}

std::optional<platform::HeldItem> TaskScope::sourceItem(std::u16string_view path,
                                                        bool spareToo) const {
    // The folder's text ends with a separator, so /a/b/ does not match /a/bc/x. The longer size
    // rules out the folder itself, which is not an item of its own.
    const bool inTaskFolder = path.starts_with(taskFolder_) && path.size() > taskFolder_.size();
    if (inTaskFolder && registered_.isOpen()) {
        auto item = registered_.item(path);
        // The spare folder may overlap the task's folder. It gets a second try when it was asked
        // for and holds the path too; otherwise the first failure is returned with its errno
        // intact.
        if (item || !spareToo || !spare_.isOpen() || !spare_.contains(path)) {
            return item; // errno tells why it could not be reached
        }
    }
    if (spareToo && spare_.isOpen() && spare_.contains(path)) {
        return spare_.item(path);
    }
    // The path lies in no open folder the caller allowed.
    errno = EXDEV;
    return std::nullopt;
}

// Picks the destination with the longest matching text: with /m/ and /m/new/ set, /m/new/a goes to
// /m/new/. The pointer returned stays valid while further destinations are added, since a std::map
// does not move its entries, but not after close.
const platform::HeldFolder* TaskScope::destinationFolderOf(std::u16string_view path, bool create,
                                                           const platform::FolderMaker& make) {
    const std::u16string* best = nullptr;
    const std::string* bestNative = nullptr;
    for (std::size_t i = 0; i < std::size(destinations_); ++i) {
        const std::u16string& destination = destinations_[i];
        if (!destination.empty() && path.starts_with(destination) &&
            path.size() > destination.size() &&
            (best == nullptr || destination.size() > best->size())) {
            best = &destination;
            bestNative = &destinationNatives_[i];
        }
    }
    if (best == nullptr) {
        // A destination inside the task's own registered folder is reached beneath it.
        return registered_.contains(path) ? &registered_ : nullptr;
    }
    auto held = heldDestinations_.find(*best);
    if (held == heldDestinations_.end() || !held->second.isOpen()) {
        // An error in making the path is not final yet: the folder may open all the same. Should
        // it not, this error is reported instead of the one from opening, as it lies closer to the
        // cause.
        const int made = create ? createFolderPath(*best, make) : 0;
        // Unlike the registered folder, a destination may itself be a link, as it is the user's
        // own setting.
        constexpr auto follow = platform::HeldFolder::FinalLink::Follow;
        platform::HeldFolder folder =
            bestNative->empty() ? platform::HeldFolder::open(*best, follow)
                                : platform::HeldFolder::openNative(*bestNative, *best, follow);
        if (!folder.isOpen()) {
            if (made != 0) {
                errno = made;
            }
            return nullptr;
        }
        held = heldDestinations_.insert_or_assign(*best, std::move(folder)).first;
    }
    return &held->second;
}

std::optional<platform::HeldItem> TaskScope::destinationItem(std::u16string_view path,
                                                             bool createParents,
                                                             const platform::FolderMaker& make) {
    // destinationFolderOf sets no error when no folder holds the path. Clearing errno first keeps
    // a leftover value from being taken for the reason.
    errno = 0;
    const platform::HeldFolder* folder = destinationFolderOf(path, createParents, make);
    if (folder == nullptr) {
        // Outside every destination folder, or one that could not be made or opened.
        errno = errno != 0 ? errno : EXDEV;
        return std::nullopt;
    }
    if (createParents) {
        // Makes what is missing between the held folder and the item, so that the item's parent is
        // there when it is looked up.
        if (const int error = folder->createFolders(platform::folderOf(path), make)) {
            errno = error;
            return std::nullopt;
        }
    }
    return folder->item(path);
}

JournalTask TaskScope::journalTask() const {
    // The registered and spare paths keep their places even when empty, while empty destinations
    // are left out of the list. A destination at the root counts as empty here.
    JournalTask task{journalPathOf(registeredNative_), journalPathOf(spareNative_), {}};
    for (const std::string& destination : destinationNatives_) {
        if (std::string path = journalPathOf(destination); !path.empty()) {
            task.destinations.push_back(std::move(path));
        }
    }
    return task;
}

// Destination folders are not among those compared. An unset folder matches no path, as sameFolder
// refuses empty texts.
bool TaskScope::isOwnFolder(std::u16string_view path) const {
    return sameFolder(path, registeredFolder_) || sameFolder(path, taskFolder_) ||
           sameFolder(path, spareFolder_);
}

} // namespace core
