// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ReadFailure.h"

#include <cerrno>

namespace platform {

bool meansChangedMeanwhile(int error) {
    switch (error) {
    case 0:
    case ENOENT:  // removed
    case ENOTDIR: // a file put in its place, or in place of a folder on the way
    case ELOOP:   // a link put in its place (never followed)
    case EXDEV:   // now reached only through a link, or outside the folder it was reached beneath
    case ESTALE:  // another folder renamed into its name, or gone from a network file system
    case EINVAL:  // refused before any file system saw it (a name with no native form)
        return true;
    default:
        return false;
    }
}

// Kept apart from DustraReportReadFailure, so that the library's calls of it are always bound
// to the program's instance and never resolved inside the library.
void reportReadFailure(std::u16string_view path, int error) {
    if (meansChangedMeanwhile(error)) {
        return;
    }
    const int saved = errno;
    DustraReportReadFailure(path.data(), path.size(), error);
    errno = saved;
}

} // namespace platform
