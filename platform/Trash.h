// Moving items into the trash shared by freedesktop.org desktops (file managers, trash-cli):
// the item goes to files/ of a trash folder and a record of where it came from and when goes to
// info/ beside it, so any of those programs can list and restore it.
//
// Everything happens relative to open folders and never through a link: the item is named by
// its folder's descriptor and its own name, and every trash folder on the way is opened with
// O_NOFOLLOW. Nothing is copied; an item that cannot be renamed into a trash on its own file
// system stays where it is.
#pragma once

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

// Moves the item `name` inside the open folder `parentFd` into the trash; absolutePath is its
// absolute native path (bytes) for the record and must end with "/" and name. A link at the name
// is trashed as the link itself, never followed.
//
// The item goes to the home trash ($XDG_DATA_HOME/Trash, by default
// $HOME/.local/share/Trash) when it lies on the home trash's file system, else to the trash at
// the top of its own file system ($topdir/.Trash/$uid when an administrator provided a sticky
// $topdir/.Trash, else $topdir/.Trash-$uid). Missing trash folders are created with mode 0700.
//
// Returns 0 or the errno of the failure (ENOENT when neither $XDG_DATA_HOME nor $HOME is an
// absolute path, ELOOP for a trash folder that is a link, EPERM for a trash folder at a file
// system's top that another user owns); on a failure nothing is left behind (no record without
// its item, no item without its record). entry, when given, receives where the item went.
int moveToTrash(int parentFd, const std::string& name, const std::string& absolutePath,
                TrashEntry* entry = nullptr);

// Puts a trashed item back: renames files/<entry.name> of the trash folder to `name` inside the
// open folder parentFd without ever replacing anything there, then removes its record. The
// trash folder and its files/ are opened without following a link. 0, or the errno: EEXIST
// when the name is taken, ENOENT when the item is no longer in the trash.
int restoreFromTrash(const TrashEntry& entry, int parentFd, const std::string& name);

// The items of the trash folder whose record says they came from originalPath (an absolute
// native path), newest deletion first; for a run that ended before it noted where its item
// went.
std::vector<TrashEntry> trashEntriesFrom(const std::string& trashFolder,
                                         const std::string& originalPath);

// The home trash folder ($XDG_DATA_HOME/Trash or $HOME/.local/share/Trash), or nothing.
std::optional<std::string> homeTrashFolder();

} // namespace platform
