// Replacing a file's contents so that a crash or a full disk never leaves it half written:
// the new bytes go to a temporary file beside it, which is flushed and renamed over it.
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
    // Describing the target or creating the temporary file failed.
    Prepare,
    // Writing, flushing, closing or renaming the temporary file failed.
    Write,
};

// Replaces the contents of the file at nativePath with bytes, or creates it. A link is
// followed, so a file kept elsewhere through a link stays where it is and the link stays a
// link. The new file keeps the old one's mode and, where we may set it, its owner; a new file
// gets 0666 less the umask. Returns 0 or the errno of the failed step; stage, when given,
// tells which step that was.
int replaceFileContents(const std::string& nativePath, std::string_view bytes,
                        ReplaceStage* stage = nullptr);

} // namespace platform
