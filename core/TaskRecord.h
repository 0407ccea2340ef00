// SPDX-License-Identifier: GPL-3.0-or-later
// One run of one cleaning command on one folder: what it needs and what it reports.
#pragma once

#include "core/CopyableAtomic.h"
#include "settings/CommandId.h"
#include "settings/KeywordTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace core {

// The command numbers and names are the settings' (each folder's blocks are kept by command).
using settings::CommandCode;
using settings::CommandId;
using settings::CommandName;
using settings::CommandOfName;
using settings::IsCommand;
using settings::kFailedDone;
using settings::kSchedulerTick;

// How far a counted phase has come: the "position/total" its status text shows, as numbers.
struct ProgressCount {
    std::int64_t position = 0;
    std::int64_t total = 0;

    friend bool operator==(const ProgressCount&, const ProgressCount&) = default;
};

// Where a task's status text is shown: the 状態 cell of the execution list's first row.
class StatusView {
public:
    virtual ~StatusView() = default;
    // Writes text into the first row's status cell and repaints it at once.
    virtual void showStatus(std::u16string_view text) = 0;
    // The same for a progress text, with the count it shows as numbers (nothing for a text
    // without a count), for a view that draws the count (the window's progress bar). A view of
    // the text alone shows the text.
    virtual void showProgress(std::u16string_view text,
                              [[maybe_unused]] std::optional<ProgressCount> count) {
        showStatus(text);
    }
    // Runs a step that reports no progress while it works (a listing, a sort) and returns its
    // result. A view in the window's own thread runs the step on a thread of its own and keeps
    // taking the stop meanwhile, so that the step's stop flag is set while it works; a view
    // elsewhere runs it in place.
    [[nodiscard]] virtual bool runQuietStep(const std::function<bool()>& step) { return step(); }
};

inline constexpr std::size_t kPathUnits = 262;

// In memory only, never stored. The builder zero-fills it (TaskRecord{}) before filling it.
struct TaskRecord {
    std::int32_t result = 0; // 0 success, 1011 nothing found (also success), else an error code
    // Items deleted or moved. 64 bits: a task over a large tree deletes far more than the 65,535
    // a 16-bit count held before it wrapped.
    std::uint64_t doneCount = 0;
    // Items that could not be deleted, trashed or moved for a reason other than having changed
    // since they were selected (no permission, an I/O error, the trash refused).
    std::uint64_t failedCount = 0;
    char16_t folderPath[kPathUnits] = {}; // ends with a separator
    std::int32_t useRecycleBin = 0;
    std::int32_t includeReadOnly = 0;
    std::uint32_t sizeValue = 0;
    std::uint8_t sizeUnit = 0;    // 0 bytes, 1 KB, 2 MB, 3 GB
    std::uint8_t sizeCompare = 0; // 0 at most, 1 equal, 2 at least
    char16_t musicDestination[kPathUnits] = {};
    char16_t commonKeyword[kPathUnits] = {};
    settings::KeywordTable musicKeywords = {};
    char16_t imageDestination[kPathUnits] = {};
    settings::KeywordTable imageKeywords = {};
    char16_t videoDestination[kPathUnits] = {};
    settings::KeywordTable videoKeywords = {};
    char16_t otherDestination[kPathUnits] = {};
    settings::KeywordTable otherKeywords = {};
    char16_t sparePath[kPathUnits] = {};
    std::int32_t subfolderDepth = 0; // SW: 0 = all levels
    char16_t progressText[64] = {};
    // Set by the UI thread while a worker runs; read as a whole 32-bit value each time.
    CopyableAtomic<std::int32_t> abortRequested{0};
    std::int32_t musicEnabled = 0;
    std::int32_t imageEnabled = 0;
    std::int32_t videoEnabled = 0;
    std::int32_t otherEnabled = 0;
    std::int32_t dayCount = 0;
    char16_t infoText[64] = {};
    char16_t failedItem[kPathUnits] = {};
    std::int32_t progressPos = 0;
    std::int32_t progressTotal = 0;
    std::int32_t listedCount = 0;
    std::int32_t folderCount = 0;
    StatusView* statusView = nullptr;
    // The registered folder the task belongs to (a subfolder task's folder lies beneath it):
    // everything the task touches is reached beneath this folder. Empty: folderPath itself.
    char16_t registeredFolder[kPathUnits] = {};
};

} // namespace core
