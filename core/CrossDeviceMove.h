// SPDX-License-Identifier: GPL-3.0-or-later
// Moving one file or link to another file system: copy, check, then remove the source, each
// step relative to the two parent folders held open.
#pragma once

#include "platform/HeldFolder.h"
#include "platform/ItemIdentity.h"

#include <functional>

namespace core {

// The names a staged copy gets where the file system cannot stage without a name.
inline constexpr const char* kStagingPrefix = ".dustra-move-";

// Moves source to destination across file systems. The copy is staged without a visible name
// (O_TMPFILE) where the file system allows it, otherwise under a locked ".dustra-move-*" name;
// it takes destination's name only while that is free. The source is removed only when it is
// still the very file that was copied (inode, size, modification and change time) once the
// copy is on disk; otherwise the copy goes and the source stays. A link moves as a link. 0, or
// the errno of the failure (ESTALE when the source changed during the copy).
//
// beforeSourceGoes, when given, is told the copy's identity once the copy is on disk under its
// name and before the source is removed; a nonzero return keeps the source, removes the copy
// and is returned (the run journal records the copy there, so that a move killed at any step
// can be undone).
using CopyMade = std::function<int(const platform::ItemIdentity& copy)>;
int MoveAcrossFileSystems(const platform::HeldItem& source, const platform::HeldItem& destination,
                          const CopyMade& beforeSourceGoes = {});

// Removes the named staging files a killed move left in the folder: those of our form that no
// live move holds locked. Returns how many went.
int RemoveStaleStagingFiles(int folderFd);

} // namespace core
