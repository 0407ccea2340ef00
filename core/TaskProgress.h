// SPDX-License-Identifier: GPL-3.0-or-later
// A task's progress: the phase texts a command reports, the status text made of them, storing
// a text into the task's fixed text fields, and the pauses of the CPU option.
#pragma once

#include "core/TaskRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The phase texts a command reports. The counted ones are shown with their position.
namespace phase {
inline constexpr std::u16string_view kSearchingFiles = u"ファイルを検索中です";
inline constexpr std::u16string_view kSearchingFolders = u"フォルダを検索中です";
inline constexpr std::u16string_view kSortingFiles = u"ファイルを並べ替えています";
inline constexpr std::u16string_view kDeletingFiles = u"ファイルを削除しています";
inline constexpr std::u16string_view kDeletingFolders = u"フォルダを削除しています";
inline constexpr std::u16string_view kMovingFiles = u"ファイルを移動しています";
inline constexpr std::u16string_view kCheckingDuplicates = u"重複ファイルをチェック中です";
inline constexpr std::u16string_view kCheckingSameNames = u"同名ファイルをチェック中です";
inline constexpr std::u16string_view kCheckingDates = u"削除日付に該当するファイルをチェック中です";
inline constexpr std::u16string_view kCheckingSizes =
    u"削除サイズに該当するファイルをチェック中です";
inline constexpr std::u16string_view kSearchingMusic = u"音楽系ファイルを検索中です";
inline constexpr std::u16string_view kSearchingImages = u"画像系ファイルを検索中です";
inline constexpr std::u16string_view kSearchingVideos = u"動画系ファイルを検索中です";
inline constexpr std::u16string_view kSearchingOthers = u"他系ファイルを検索中です";
inline constexpr std::u16string_view kReadingListFile = u"設定ファイルを取得中です";
inline constexpr std::u16string_view kCheckingEmptyFolders = u"空フォルダをチェックしています";
// Shown while the task waits for a task of another of the user's processes to end (see
// platform::kActingLock).
inline constexpr std::u16string_view kWaitingForOthers = u"他の処理の終了を待っています";
// Shown in place of the phase once the task is asked to stop.
inline constexpr std::u16string_view kStopping = u"処理を中断しています";
} // namespace phase

// The status text of a phase: the phase itself, "phase pos/total" or "phase total件"; empty
// for a text that is no phase. At most 63 units, the capacity of progressText.
std::u16string ProgressText(std::u16string_view phaseText, std::int32_t position,
                            std::int32_t total);

// The count a phase's status text shows, as numbers: for a counted phase with a total above 0
// and a position not below 0, the position (at most the total) and the total; nothing for any
// other phase, or a text that is no phase.
[[nodiscard]] std::optional<ProgressCount> PhaseCount(std::u16string_view phaseText,
                                                      std::int32_t position, std::int32_t total);

// Copies text into a fixed buffer, cut to its capacity (without splitting a surrogate pair)
// and terminated; the rest of the buffer is cleared.
template <std::size_t N> void StoreText(char16_t (&buffer)[N], std::u16string_view text) {
    std::size_t length = std::min(text.size(), N - 1);
    if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 &&
        text[length - 1] <= 0xDBFF) {
        --length;
    }
    std::fill(std::begin(buffer), std::end(buffer), u'\0');
    std::copy_n(text.data(), length, buffer);
}

// Copies a path into a fixed buffer for display. One that does not fit keeps its end, where the
// item's own name is, after "…" (and after a separator where one lies close enough), never
// its beginning cut short as if it named another item.
template <std::size_t N> void StorePathText(char16_t (&buffer)[N], std::u16string_view path) {
    if (path.size() < N) {
        StoreText(buffer, path);
        return;
    }
    std::u16string_view tail = path.substr(path.size() - (N - 2));
    if (tail.front() >= 0xDC00 && tail.front() <= 0xDFFF) {
        tail.remove_prefix(1); // the second half of a pair whose first half was cut
    }
    const std::size_t separator = tail.find(u'/');
    if (separator != std::u16string_view::npos && separator + 1 < tail.size() &&
        separator < N / 2) {
        tail.remove_prefix(separator);
    }
    StoreText(buffer, u"\u2026" + std::u16string(tail));
}

// Composes the status text into progressText and shows it in the status view with the count it
// shows (PhaseCount; without a view it is only composed). False, with progressText
// "処理を中断しています" and the view left as it was, when the task is asked to stop; also when the
// stop was asked while the view showed the text. Without a phase: true, nothing done.
[[nodiscard]] bool ShowTaskProgress(TaskRecord& task, std::optional<std::u16string_view> phaseText);

// Whether the task is asked to stop; then progressText becomes "処理を中断しています". Every
// loop that takes one item after another asks before each item, so that nothing is touched
// after the request: a stop ends the task within one item.
[[nodiscard]] bool StopRequested(TaskRecord& task);

// Runs a step that reports no progress of its own (a listing or a sort by the file-list
// library, which look at the task's stop flag) through the task's status view, so that a task
// in the window's thread still takes a stop while the step works. Returns the step's result.
[[nodiscard]] bool RunQuietStep(TaskRecord& task, const std::function<bool()>& step);

// The result code of a task whose work ran out of memory ("メモリ領域不足").
inline constexpr std::int32_t kNoMemory = 1010;

// Runs a task's work and keeps any exception from leaving the thread that runs it: the only
// ones the work raises are failed allocations (a new that fails, a work table past its 32-bit
// positions), and one ends the task with kNoMemory and an event-log entry instead of ending
// the program. False when the work ended by an exception.
[[nodiscard]] bool RunCatchingExceptions(TaskRecord& task, const std::function<void()>& work);

// Pauses between two steps by the CPU option (0 no pause, 1 and 2 short pauses).
void PauseBetweenSteps(int cpuOption);

} // namespace core
