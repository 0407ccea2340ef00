// SPDX-License-Identifier: GPL-3.0-or-later
// The rules deleting and moving TargetList rows share: which paths lie in the task's folders,
// the event log entry of a refused row, and which errors mean an item changed since it was
// selected.
#pragma once

#include "core/TaskRecord.h"
#include "platform/HeldFolder.h"

#include <string_view>

namespace core {

// True when path lies below root, with no "." or ".." step that could lead out of it.
[[nodiscard]] bool IsInside(std::u16string_view path, std::u16string_view root);

// The task's own folders; empty for a field without its terminator, which then contains
// nothing.
std::u16string_view TaskFolderOf(const TaskRecord& task);
std::u16string_view SparePathOf(const TaskRecord& task);
// The registered folder the task belongs to: registeredFolder, or its own folder when empty.
std::u16string_view RegisteredFolderOf(const TaskRecord& task);

// Logs a row that names something the task may not touch.
void LogRefusedItem(std::u16string_view path);

// Whether an action's error means the item is no longer what was selected (gone, replaced,
// refilled, changed while it was copied): it is then skipped without being a failure. "No
// such file" counts only while the item is really gone; the trash says it too when it has no
// home to go to.
[[nodiscard]] bool MeansChanged(int error, const platform::HeldItem& item);

} // namespace core
