// SPDX-License-Identifier: GPL-3.0-or-later
// Moving items into the trash shared by freedesktop.org desktops (file managers, trash-cli):
// the item goes to files/ of a trash folder and a record of where it came from and when goes to
// info/ beside it, so any of those programs can list and restore it.
//
// Everything happens relative to open folders and never through a link: the item is named by
// its folder's descriptor and its own name, and every trash folder on the way is opened with
// O_NOFOLLOW. Nothing is copied; an item that cannot be renamed into a trash on its own file
// system stays where it is.
#pragma once

#include "platform/ItemIdentity.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where one trashed item went, so that it can be found again (to put it back, for instance).
struct TrashEntry {
    // The trash folder's absolute native path, the one holding files/ and info/.
    std::string folder;
    // The item's name inside files/; its record is info/<name>.trashinfo.
    std::string name;

    std::string itemPath() const { return folder + "/files/" + name; }
    std::string infoPath() const { return folder + "/info/" + name + ".trashinfo"; }
};

// Told where an item is about to go before its record is written: 0 to go on, or an errno that
// stops the move with nothing done (the run journal writes its line here, and an action whose
// line could not be written is not taken). Told again, with another name, when the first name
// was taken meanwhile.
using TrashIntent = std::function<int(const TrashEntry& planned)>;

// Moves the item `name` inside the open folder `parentFd` into the trash; absolutePath is its
// absolute native path (bytes) for the record and must end with "/" and name. A link at the name
// is trashed as the link itself, never followed. decided is the item that was chosen: when the
// name stands for another item by now nothing happens (ESTALE); when the item that arrived in
// files/ is not the one decided (swapped in at the very moment of the rename) it is renamed back
// to its name and its record removed (kErrorSwapped). intent, when given, is told where the item
// is about to go before anything is written.
//
// The item goes to the home trash ($XDG_DATA_HOME/Trash, by default
// $HOME/.local/share/Trash) when it lies on the home trash's file system, else to the trash at
// the top of its own file system ($topdir/.Trash/$uid when an administrator provided a sticky
// $topdir/.Trash, else $topdir/.Trash-$uid). Missing trash folders are created with mode 0700.
//
// Returns 0 or the errno of the failure (ENOENT when neither $XDG_DATA_HOME nor $HOME is an
// absolute path, ELOOP for a trash folder that is a link, EPERM for a trash folder at a file
// system's top that another user owns, or what intent returned); on a failure nothing is left
// behind (no record without its item, no item without its record). entry, when given, receives
// where the item went; also on kErrorSwapped when the swapped item could not go back to its name
// (it stays in the trash with its record then).
int moveToTrash(int parentFd, const std::string& name, const std::string& absolutePath,
                const ItemIdentity& decided, TrashEntry* entry = nullptr,
                const TrashIntent& intent = {});

// The trash folders the rules above choose for an item inside the open folder folderFd, whose
// absolute native path is folderPath: the home trash's path when the folder lies on its file
// system, else the two a file system's top may hold ($topdir/.Trash/$uid, $topdir/.Trash-$uid).
// Creates nothing; empty when no rule applies (no home, no path down from the top).
std::vector<std::string> trashFoldersFor(int folderFd, const std::string& folderPath);

// Puts a trashed item back: renames files/<entry.name> of the trash folder to `name` inside the
// open folder parentFd without ever replacing anything there, then removes its record. The
// trash folder must be a real folder of this user (its last step, files/ and info/ are opened
// without following a link), and the item in files/ must be the one expected. 0, or the errno:
// EEXIST when the name is taken, ENOENT when the item is no longer in the trash, ESTALE when
// files/<entry.name> is another item, EPERM for a trash folder that is not this user's, ELOOP
// for a link in the place of the trash folder, files/ or info/.
// recordError, when given, receives 0 or the errno of removing the record once the item is back
// (a record left behind names an item the trash no longer holds).
int restoreFromTrash(const TrashEntry& entry, const ItemIdentity& expected, int parentFd,
                     const std::string& name, int* recordError = nullptr);

// Removes the record a killed move left behind: info/<entry.name>.trashinfo when files/ holds
// nothing of that name and the record's Path= names originalPath (an absolute native path).
// 0 when it went; ENOENT when there is no such record; EEXIST when the item is in files/ (the
// record is no orphan); ESTALE when the record names another path; EPERM for a trash folder that
// is not this user's or has no trash folder's name.
int removeOrphanRecord(const TrashEntry& entry, const std::string& originalPath);

// The home trash folder ($XDG_DATA_HOME/Trash or $HOME/.local/share/Trash), or nothing.
[[nodiscard]] std::optional<std::string> homeTrashFolder();

} // namespace platform
