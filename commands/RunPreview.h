// SPDX-License-Identifier: GPL-3.0-or-later
// What a by-hand run of a command would delete or move, found by a dry run of every task it
// would queue, for the user to look through (and untick) before anything changes.
#pragma once

#include "core/TaskRecord.h"
#include "core/VimoLibrary.h"
#include "settings/SettingsData.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace commands {

struct PreviewItem {
    enum class Action { Delete, Move };
    Action action = Action::Delete;
    std::u16string path;        // the item that would go, as the services name it
    std::u16string destination; // where a move would take it
    std::u16string kept;        // for a duplicate: the file that stays
    std::uint64_t size = 0;     // of a file; 0 for a folder or an item gone meanwhile
    // A deletion's way: into the trash (the task's ゴミ箱 setting) or for good.
    bool intoTrash = false;
    bool folder = false; // the item is a folder (a deletion's: an empty one)
    core::CommandId command = core::CommandId::WF; // the command whose task found it
};

// Dry-runs every task queueing command by hand for image's folders would make, in this thread,
// on a copy of image (the preview changes nothing, not even when a folder was last queued).
// cpuOption paces it as the run would be paced. The binder's sort directions are as before, so
// that the run then sorts as the preview did.
// found, when given, is told the count of items found so far; stopRequested, when given, is
// asked at every status the tasks show and ends the preview there (what it found so far is
// returned, and is then no whole preview).
std::vector<PreviewItem> PreviewRun(core::CVimoLibrary& library,
                                    const settings::SettingsData& image, core::CommandId command,
                                    int cpuOption, const std::function<void(int)>& found = {},
                                    const std::function<bool()>& stopRequested = {});

} // namespace commands
