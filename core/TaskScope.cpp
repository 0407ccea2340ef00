#include "core/TaskScope.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <cerrno>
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
// the registered folder).
void createFolderPath(std::u16string_view folder) {
    for (auto cut = folder.find(platform::kSeparator, 1); cut != std::u16string_view::npos;
         cut = folder.find(platform::kSeparator, cut + 1)) {
        const std::u16string_view prefix = folder.substr(0, cut + 1);
        if (!platform::exists(prefix)) {
            platform::createFolder(prefix);
        }
    }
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
        return errno == ENOENT ? ScopeCheck::Missing : ScopeCheck::NotARealFolder;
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
        if (auto item = registered_.item(path)) {
            return item;
        }
    }
    if (spareToo && spare_.isOpen() && spare_.contains(path)) {
        return spare_.item(path);
    }
    errno = EXDEV;
    return std::nullopt;
}

const platform::HeldFolder* TaskScope::destinationFolderOf(std::u16string_view path, bool create) {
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
        if (create) {
            createFolderPath(*best);
        }
        platform::HeldFolder folder =
            platform::HeldFolder::open(*best, platform::HeldFolder::FinalLink::Follow);
        if (!folder.isOpen()) {
            return nullptr;
        }
        held = heldDestinations_.insert_or_assign(*best, std::move(folder)).first;
    }
    return &held->second;
}

std::optional<platform::HeldItem> TaskScope::destinationItem(std::u16string_view path,
                                                             bool createParents,
                                                             const platform::FolderMaker& make) {
    const platform::HeldFolder* folder = destinationFolderOf(path, createParents);
    if (folder == nullptr) {
        errno = EXDEV;
        return std::nullopt;
    }
    if (createParents) {
        folder->createFolders(platform::folderOf(path), make);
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
