// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file's contents so that a crash or a full disk never leaves it half written:
// the new bytes go to a temporary file beside it, which is flushed and renamed over it.
//
// Where the file system allows it the temporary file has no name while it is written and
// flushed, so a process killed then leaves nothing behind. It gets a name of the form
// ".<name>.tmp-XXXXXX" just before the rename, or from the start where the file system cannot
// hold nameless files; a process killed while such a name exists leaves the file behind, and
// removeStaleTemporaries() removes it later. A named temporary file is locked (flock) for as
// long as its save runs, which tells a left-over file from one still being written.
//
// Test points (TestPoint.h), each reached before the step that follows it: "save:created" (the
// temporary file exists, empty), "save:written" (it holds the bytes), "save:flushed" (they are
// on the disk), "save:staged" (it has its name and is closed), "save:renamed" (it replaced
// the target; the folder is not flushed yet).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The step at which a replacement stopped. The old file is as it was after every one but Done,
// and no temporary file is left behind.
enum class ReplaceStage {
    Done,
    // The path is a link whose target cannot be found (the error of resolving it).
    UnresolvedLink,
    // The target exists but is a folder, a pipe, a device... (EISDIR).
    NotRegular,
    // The target is a regular file we may not write (the error of the access check): a
    // read-only file stays read-only, as if it had been opened for writing in place.
    ReadOnly,
    // Describing the target, opening its folder or creating the temporary file failed.
    Prepare,
    // Writing, flushing, closing, naming or renaming the temporary file failed.
    Write,
};

// Replaces the contents of the file at nativePath with bytes, or creates it. A link is
// followed, so a file kept elsewhere through a link stays where it is and the link stays a
// link. The new file keeps the old one's mode and, where we may set it, its owner; a new file
// gets 0666 less the umask. Returns 0 or the errno of the failed step; stage, when given,
// tells which step that was.
int replaceFileContents(const std::string& nativePath, std::string_view bytes,
                        ReplaceStage* stage = nullptr);

// Removes the temporary files that replacements killed midway left in nativeFolder: regular
// files named as replaceFileContents names them whose lock no running save holds. Links are
// never followed, and names are resolved relative to the folder opened once. Returns how many
// files it removed (one it cannot open, lock or remove is left and not counted), or the
// negated errno when the folder cannot be opened or listed.
int removeStaleTemporaries(const std::string& nativeFolder);

} // namespace platform
