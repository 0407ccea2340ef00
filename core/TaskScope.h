// SPDX-License-Identifier: GPL-3.0-or-later
// The folders one task may act in, held open for the task's whole run: the registered folder
// (every item of the task is reached beneath it), the spare path TR also takes items from, and
// the destination folders TR moves into. Items are reached only through these, never by a path
// that something may have swapped meanwhile.
#pragma once

#include "core/RunJournal.h"
#include "core/TaskRecord.h"
#include "platform/HeldFolder.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class ScopeCheck {
    Ready,
    // The registered folder does not exist (the task then finds nothing, as before).
    Missing,
    // The registered folder is a link or no folder, or the task's folder is not a real folder
    // reached beneath it without a link: the task does nothing.
    NotARealFolder,
};

class TaskScope {
public:
    // Opens the folders of task: its registered folder (registeredFolder, or its own folder
    // when that is empty) without following a link at its last step, and checks that the
    // task's folder is a real folder beneath it, reached without a link.
    // The task's folder texts are read and converted to native names here, once: everything
    // below uses the folders held and the names kept.
    ScopeCheck open(const TaskRecord& task);
    void close();
    // Whether the scope was opened for this task's folders: the task's texts compared with
    // those kept from open, nothing built.
    [[nodiscard]] bool isFor(const TaskRecord& task) const;
    // The registered folder held open (O_PATH), or -1.
    int registeredFd() const { return registered_.isOpen() ? registered_.fd() : -1; }
    // The registered folder and the task's own folder held open (not open when the scope is
    // not ready). The task's folder is the registered folder itself or one beneath it.
    const platform::HeldFolder& registeredFolder() const { return registered_; }
    const platform::HeldFolder& taskFolder() const { return task_; }
    // The task's folder as text, ending with a separator (empty when the record holds none).
    const std::u16string& taskFolderText() const { return taskFolder_; }
    // Whether path lies beneath the task's folder as a text (see HeldFolder::contains).
    [[nodiscard]] bool liesInTaskFolder(std::u16string_view path) const;
    [[nodiscard]] bool liesInSpareFolder(std::u16string_view path) const;

    // The item at path beneath the task's folder, reached from the registered folder; or,
    // with spareToo, beneath the spare path. Nothing (errno set) otherwise.
    [[nodiscard]] std::optional<platform::HeldItem> sourceItem(std::u16string_view path,
                                                               bool spareToo = false) const;
    // The item at path beneath one of the task's destination folders (the longest that holds
    // it), or else beneath the registered folder when it lies there. With createParents, the
    // destination folder (by its path: it is the user's setting) and the missing folders beneath it
    // (never through a link) are made first.
    // make, when given, makes each missing folder beneath the destination folder.
    [[nodiscard]] std::optional<platform::HeldItem>
    destinationItem(std::u16string_view path, bool createParents,
                    const platform::FolderMaker& make = {});
    // The scope's folders as the run journal names them: the registered folder, the spare path
    // and the destination folders, as native paths.
    JournalTask journalTask() const;
    // Whether path is one of the folders the task must keep: its registered folder, its own
    // folder or the spare path.
    [[nodiscard]] bool isOwnFolder(std::u16string_view path) const;

private:
    const platform::HeldFolder* destinationFolderOf(std::u16string_view path, bool create,
                                                    const platform::FolderMaker& make);

    // The task's texts the scope was opened for, as the record held them.
    struct Key {
        std::u16string registered;
        std::u16string folder;
        std::u16string spare;
        std::u16string destinations[4];
    };
    bool opened_ = false;
    Key key_;
    platform::HeldFolder registered_;
    platform::HeldFolder task_;
    std::u16string registeredFolder_; // the folders' texts, each ending with a separator
    std::u16string taskFolder_;
    std::u16string spareFolder_;
    platform::HeldFolder spare_;
    std::u16string destinations_[4];
    // The native paths the journal names the folders by, without a trailing separator.
    std::string registeredNative_;
    std::string spareNative_;
    std::string destinationNatives_[4];
    std::map<std::u16string, platform::HeldFolder> heldDestinations_;
};

} // namespace core
