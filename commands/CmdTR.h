// SPDX-License-Identifier: GPL-3.0-or-later
// TR moves files and folders into four category folders (music, images, videos, other files) by
// keywords and extensions. It takes them from the task's folder and, when one is set, from the
// folder entry's spare path; it is the only command that moves instead of deleting.
#pragma once

#include "commands/CommandContext.h"
#include "commands/SelectedItems.h"
#include "core/TaskRecord.h"
#include "settings/KeywordTable.h"

#include <cstdint>
#include <string_view>

namespace commands {

class CCmdTR {
public:
    explicit CCmdTR(CommandContext context) : context_(context) {}

    // Collects the moves of the categories in the order music, images, videos, other, then
    // moves them all: files first, then the folders moved whole. An abort or a failed listing
    // before the moves moves nothing.
    void Run(core::TaskRecord& task);

    // Adds one category's moves to TargetList, each source recorded in selected: files on top
    // (so a later category's row comes before an earlier one's), folders at the end. A category
    // that is off or has no destination adds nothing. Nothing is added that would move an item
    // onto itself or a folder into itself. PrimaryList receives the category's listing; result
    // is 0 afterwards. False when a listing failed, or when the task is asked to stop (its
    // moves are then not to be made).
    [[nodiscard]] bool CollectCategory(std::int32_t enabled, std::u16string_view destination,
                                       const settings::KeywordTable& table, core::TaskRecord& task,
                                       SelectedItems& selected);

private:
    CommandContext context_;
};

} // namespace commands
