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

template <std::size_t N> std::u16string_view textOf(const char16_t (&field)[N]) {
    return platform::boundedText(field).value_or(u"");
}

std::u16string folderText(std::u16string_view text) {
    return text.empty() ? std::u16string() : platform::withTrailingSeparator(text);
}

std::u16string registeredFolderOf(const TaskRecord& task) {
    const std::u16string_view registered = textOf(task.registeredFolder);
    return folderText(registered.empty() ? textOf(task.folderPath) : registered);
}

std::u16string keyOf(const TaskRecord& task) {
    std::u16string key = registeredFolderOf(task);
    for (std::u16string_view part :
         {textOf(task.folderPath), textOf(task.sparePath), textOf(task.musicDestination),
          textOf(task.imageDestination), textOf(task.videoDestination),
          textOf(task.otherDestination)}) {
        key += u'\0';
        key += part;
    }
    return key;
}

bool sameFolder(std::u16string_view a, std::u16string_view b) {
    return !a.empty() && !b.empty() &&
           platform::trimmedOfTrailingSeparators(a) == platform::trimmedOfTrailingSeparators(b);
}

// Creates every missing folder of a destination folder's own path (the user's setting, like
// the registered folder, so reached by its path), each with make when given.
int createFolderPath(std::u16string_view folder, const platform::FolderMaker& make) {
    for (auto cut = folder.find(platform::kSeparator, 1); cut != std::u16string_view::npos;
         cut = folder.find(platform::kSeparator, cut + 1)) {
        const std::u16string_view prefix = folder.substr(0, cut + 1);
        if (platform::exists(prefix)) {
            continue;
        }
        const std::u16string_view trimmed = platform::trimmedOfTrailingSeparators(prefix);
        const std::size_t slash = trimmed.rfind(platform::kSeparator);
        const auto parent = platform::toNativeName(trimmed.substr(0, slash + 1));
        const auto name = platform::toNativeName(trimmed.substr(slash + 1));
        if (!make || !parent || !name) {
            if (!platform::createFolder(prefix)) {
                const int error = errno;
                if (!platform::isFolder(prefix)) {
                    return error != 0 ? error : EIO;
                }
            }
            continue;
        }
        const platform::FileDescriptor parentFd(
            ::open(parent->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parentFd.isOpen()) {
            return errno;
        }
        if (const int error = make(parentFd.get(), *name, trimmed); error != 0 && error != EEXIST) {
            return error;
        }
    }
    return 0;
}

} // namespace

ScopeCheck TaskScope::open(const TaskRecord& task) {
    close();
    key_ = keyOf(task);
    const std::u16string registered = registeredFolderOf(task);
    registeredFolder_ = registered;
    taskFolder_ = folderText(textOf(task.folderPath));
    spareFolder_ = folderText(textOf(task.sparePath));
    registered_ = platform::HeldFolder::open(registered);
    if (!registered_.isOpen()) {
        const int error = errno;
        if (error == ENOENT) {
            return ScopeCheck::Missing;
        }
        if (error == ELOOP || error == ENOTDIR) {
            return ScopeCheck::NotARealFolder;
        }
        // A folder that is there but cannot be opened (no permission, an I/O error) is said;
        // the task then finds nothing in it.
        platform::reportReadFailure(registered, error);
        return ScopeCheck::Missing;
    }
    if (!sameFolder(taskFolder_, registered) &&
        !platform::HeldFolder::openBeneath(registered_, taskFolder_).isOpen()) {
        registered_ = {};
        return ScopeCheck::NotARealFolder;
    }
    if (!spareFolder_.empty()) {
        spare_ = platform::HeldFolder::open(spareFolder_);
    }
    destinations_[0] = folderText(textOf(task.musicDestination));
    destinations_[1] = folderText(textOf(task.imageDestination));
    destinations_[2] = folderText(textOf(task.videoDestination));
    destinations_[3] = folderText(textOf(task.otherDestination));
    return ScopeCheck::Ready;
}

void TaskScope::close() {
    key_.clear();
    registered_ = {};
    registeredFolder_.clear();
    taskFolder_.clear();
    spareFolder_.clear();
    spare_ = {};
    for (std::u16string& destination : destinations_) {
        destination.clear();
    }
    heldDestinations_.clear();
}

bool TaskScope::isFor(const TaskRecord& task) const { return !key_.empty() && key_ == keyOf(task); }

std::optional<platform::HeldItem> TaskScope::sourceItem(std::u16string_view path,
                                                        bool spareToo) const {
    const bool inTaskFolder = path.starts_with(taskFolder_) && path.size() > taskFolder_.size();
    if (inTaskFolder && registered_.isOpen()) {
        auto item = registered_.item(path);
        if (item || !spareToo || !spare_.isOpen() || !spare_.contains(path)) {
            return item; // errno tells why it could not be reached
        }
    }
    if (spareToo && spare_.isOpen() && spare_.contains(path)) {
        return spare_.item(path);
    }
    errno = EXDEV;
    return std::nullopt;
}

const platform::HeldFolder* TaskScope::destinationFolderOf(std::u16string_view path, bool create,
                                                           const platform::FolderMaker& make) {
    const std::u16string* best = nullptr;
    for (const std::u16string& destination : destinations_) {
        if (!destination.empty() && path.starts_with(destination) &&
            path.size() > destination.size() &&
            (best == nullptr || destination.size() > best->size())) {
            best = &destination;
        }
    }
    if (best == nullptr) {
        // A destination inside the task's own registered folder is reached beneath it.
        return registered_.contains(path) ? &registered_ : nullptr;
    }
    auto held = heldDestinations_.find(*best);
    if (held == heldDestinations_.end() || !held->second.isOpen()) {
        const int made = create ? createFolderPath(*best, make) : 0;
        platform::HeldFolder folder =
            platform::HeldFolder::open(*best, platform::HeldFolder::FinalLink::Follow);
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
    errno = 0;
    const platform::HeldFolder* folder = destinationFolderOf(path, createParents, make);
    if (folder == nullptr) {
        // Outside every destination folder, or one that could not be made or opened.
        errno = errno != 0 ? errno : EXDEV;
        return std::nullopt;
    }
    if (createParents) {
        if (const int error = folder->createFolders(platform::folderOf(path), make)) {
            errno = error;
            return std::nullopt;
        }
    }
    return folder->item(path);
}

namespace {

// A folder's native path without its trailing separator; empty when it has none.
std::string journalPathOf(std::u16string_view folder) {
    const std::u16string_view trimmed = platform::trimmedOfTrailingSeparators(folder);
    if (trimmed.empty() || trimmed == u"/") {
        return {};
    }
    return platform::toNativeName(trimmed).value_or(std::string());
}

} // namespace

JournalTask TaskScope::journalTask() const {
    JournalTask task{journalPathOf(registeredFolder_), journalPathOf(spareFolder_), {}};
    for (const std::u16string& destination : destinations_) {
        if (std::string path = journalPathOf(destination); !path.empty()) {
            task.destinations.push_back(std::move(path));
        }
    }
    return task;
}

bool TaskScope::isOwnFolder(std::u16string_view path) const {
    return sameFolder(path, registeredFolder_) || sameFolder(path, taskFolder_) ||
           sameFolder(path, spareFolder_);
}

} // namespace core
