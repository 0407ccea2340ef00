// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TargetRules.h"

#include "platform/EventLog.h"
#include "platform/Text.h"

#include <cerrno>

namespace core {

// Answers, without keeping any state, which folders belong to a task, whether a path lies below
// one, and whether an error only means that the item changed.
bool IsInside(std::u16string_view path, std::u16string_view root) {
    return platform::HeldFolder::liesBeneath(root, path);
}

std::u16string_view TaskFolderOf(const TaskRecord& task) {
    return platform::boundedText(task.folderPath).value_or(u"");
}
std::u16string_view SparePathOf(const TaskRecord& task) {
    return platform::boundedText(task.sparePath).value_or(u"");
}
std::u16string_view RegisteredFolderOf(const TaskRecord& task) {
    const std::u16string_view registered =
        platform::boundedText(task.registeredFolder).value_or(u"");
    // An unterminated registeredFolder has been read as empty above, so it falls back to the
    // task's own folder too.
    return registered.empty() ? TaskFolderOf(task) : registered;
}

void LogRefusedItem(std::u16string_view path) {
    DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path);
}

bool MeansChanged(int error, const platform::HeldItem& item) {
    if (error == ENOENT) {
        return !item.info(false).has_value();
    }
    // These count without a second look at the item; other codes, such as EACCES, stay failures.
    return error == ENOTDIR || error == ELOOP || error == ENOTEMPTY || error == EEXIST ||
           error == ESTALE;
}

} // namespace core
